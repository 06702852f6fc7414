/*
 * Checks global memory blocks that carry a four-byte length word in front of their data. Locking
 * yields the address after the word and the stored length, and each successful lock is paired with
 * an unlock before the block is freed.
 */
#include "lpblock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kvos/error.h"

namespace {

TEST(LengthPrefixedBlock, RoundTrip) {
  // Covers movable and fixed memory; with GPTR the handle is itself the pointer.
  for (UINT flags : {UINT{GMEM_MOVEABLE}, UINT{GHND}, UINT{GPTR}}) {
    HGLOBAL h = AllocLengthPrefixedBlock(flags, 10);
    ASSERT_NE(h, nullptr);
    // Ten data bytes plus the four of the length word.
    EXPECT_EQ(GlobalSize(h), 14u);
    DWORD n = 99;
    BYTE* data = LockLengthPrefixedBlock(h, &n);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(n, 10u);
    std::memcpy(data, "0123456789", 10);
    UnlockLengthPrefixedBlock(h);

    EXPECT_EQ(GetLengthPrefixedBlockSize(h), 10u);
    auto* raw = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(raw[0], 10);  // little-endian length word
    EXPECT_EQ(raw[1] | raw[2] | raw[3], 0);
    EXPECT_EQ(std::memcmp(raw + 4, "0123456789", 10), 0);
    GlobalUnlock(h);
    FreeLengthPrefixedBlock(h);
  }
}

TEST(LengthPrefixedBlock, EmptyBlock) {
  HGLOBAL h = AllocLengthPrefixedBlock(GHND, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 4u);
  EXPECT_EQ(GetLengthPrefixedBlockSize(h), 0u);
  DWORD n = 7;
  BYTE* data = LockLengthPrefixedBlock(h, &n);
  // Locks a second time to get the raw start, so two unlocks follow, one for each lock.
  EXPECT_EQ(data, static_cast<BYTE*>(GlobalLock(h)) + 4);
  GlobalUnlock(h);
  EXPECT_EQ(n, 0u);
  UnlockLengthPrefixedBlock(h);
  FreeLengthPrefixedBlock(h);
}

TEST(LengthPrefixedBlock, LengthTooLargeForAWord) {
  SetLastError(0);
  EXPECT_EQ(AllocLengthPrefixedBlock(GHND, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  // The smallest length that fails: adding 4 wraps a 32-bit size to exactly 0.
  EXPECT_EQ(AllocLengthPrefixedBlock(GHND, 0xFFFFFFFCu), nullptr);
}

// A block handed in whose word claims more bytes than it holds is refused, so
// no reader runs past its end.
TEST(LengthPrefixedBlock, StoredLengthBeyondTheBlockIsRefused) {
  struct Case {
    size_t bytes;
    DWORD word;
    bool ok;
  };
  // The word may claim at most the block size less 4: in 8 bytes, 4 is accepted and 5 refused.
  const Case cases[] = {{8, 4, true}, {8, 5, false}, {8, 0xFFFFFFFFu, false}, {4, 0, true}, {4, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    HGLOBAL h = GlobalAlloc(GHND, c.bytes);
    ASSERT_NE(h, nullptr);
    auto* raw = static_cast<BYTE*>(GlobalLock(h));
    std::memcpy(raw, &c.word, 4);
    GlobalUnlock(h);
    DWORD n = 123;
    SetLastError(0);
    BYTE* data = LockLengthPrefixedBlock(h, &n);
    if (c.ok) {
      EXPECT_NE(data, nullptr);
      EXPECT_EQ(n, c.word);
      EXPECT_EQ(GetLengthPrefixedBlockSize(h), c.word);
      UnlockLengthPrefixedBlock(h);
    } else {
      EXPECT_EQ(data, nullptr);
      // A refused lock leaves the caller's length as it was.
      EXPECT_EQ(n, 123u);
      EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
      EXPECT_EQ(GetLengthPrefixedBlockSize(h), 0u);
    }
    EXPECT_FALSE(GlobalUnlock(h));  // nothing left locked
    GlobalFree(h);
  }
}

TEST(LengthPrefixedBlock, ShortBlockAndBadHandle) {
  // Two bytes cannot even hold the length word.
  HGLOBAL h = GlobalAlloc(GHND, 2);
  DWORD n = 5;
  EXPECT_EQ(LockLengthPrefixedBlock(h, &n), nullptr);
  EXPECT_EQ(GetLengthPrefixedBlockSize(h), 0u);
  GlobalFree(h);
  EXPECT_EQ(LockLengthPrefixedBlock(nullptr, &n), nullptr);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(GetLengthPrefixedBlockSize(nullptr), 0u);
}

TEST(LengthPrefixedBlock, AllocationFailure) {
  kvos::fail_next_global_allocs(1);
  // The request itself is valid, so null can only come from the forced failure.
  EXPECT_EQ(AllocLengthPrefixedBlock(GHND, 16), nullptr);
  // Clears the forced failure so that it cannot reach a later test.
  kvos::fail_next_global_allocs(0);
}

}  // namespace
