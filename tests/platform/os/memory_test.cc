/*
 * Takes movable global memory through a whole life, from allocation and locking to growth, lookup
 * by address and release. It also hands the same calls foreign pointers and freed handles, and
 * expects a refusal by return value and last error.
 */
#include "kvos/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kvos/error.h"

namespace {

TEST(GlobalMemory, BlocksAreAlignedAndFoundFromTheirAddress) {
  HGLOBAL mem = GlobalAlloc(GHND, 100);
  ASSERT_NE(mem, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(mem));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(GlobalHandle(p), mem);
  EXPECT_EQ(GlobalSize(mem), 100u);
  // The 7s mark the old contents: after growth byte 99 must still be 7, while byte 100, the first
  // new one, is zeroed.
  std::memset(p, 7, 100);
  GlobalUnlock(mem);
  HGLOBAL grown = GlobalReAlloc(mem, 200, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(grown, nullptr);
  auto* q = static_cast<unsigned char*>(GlobalLock(grown));
  EXPECT_EQ(q[99], 7);
  EXPECT_EQ(q[100], 0);
  EXPECT_EQ(GlobalHandle(q), grown);
  EXPECT_EQ(GlobalFree(grown), nullptr);
}

TEST(GlobalMemory, ForeignAndFreedPointersAreRefusedWithoutTouchingThem) {
  // A handle record the caller made itself, not one of ours.
  struct {
    char before[8];
    char bytes[64];
  } own{};
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GlobalHandle(own.bytes), nullptr);
  // Address 8 lies in the unmapped first page, so a lookup that read a header near it would crash.
  EXPECT_EQ(GlobalHandle(reinterpret_cast<const void*>(uintptr_t{8})), nullptr);
  EXPECT_EQ(GlobalLock(own.bytes), nullptr);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(own.bytes), static_cast<HGLOBAL>(own.bytes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HGLOBAL mem = GlobalAlloc(GPTR, 16);
  ASSERT_NE(mem, nullptr);
  void* p = GlobalLock(mem);
  ASSERT_EQ(GlobalFree(mem), nullptr);
  EXPECT_EQ(GlobalHandle(p), nullptr) << "a freed block is gone";
  EXPECT_EQ(GlobalLock(mem), nullptr);
  EXPECT_EQ(GlobalFree(mem), mem) << "a second free is refused";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalSize(mem), 0u);
}

}  // namespace
