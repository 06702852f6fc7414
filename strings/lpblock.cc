/*
 * Allocates, measures and locks global memory blocks that carry their data length in their first
 * four bytes. Allocation writes that length, and both the size query and the lock check it against
 * GlobalSize before using it. A successful lock stays held until the caller unlocks it.
 */
#include "lpblock.h"

#include <cstdint>

#include "kvos/error.h"

namespace {

constexpr size_t kPrefix = 4;

DWORD read_word(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

void write_word(BYTE* p, DWORD n) {
  p[0] = static_cast<BYTE>(n);
  p[1] = static_cast<BYTE>(n >> 8);
  p[2] = static_cast<BYTE>(n >> 16);
  p[3] = static_cast<BYTE>(n >> 24);
}

// The stored length, when the block really holds that many bytes behind it.
bool stored_length(HGLOBAL block, const BYTE* p, DWORD* n) {
  size_t size = GlobalSize(block);
  if (size < kPrefix) return false;
  DWORD stored = read_word(p);
  // The test above keeps this subtraction from wrapping. A 10-byte block accepts lengths up to 6;
  // a shorter length passes too, since GlobalSize may exceed the size requested.
  if (stored > size - kPrefix) return false;
  *n = stored;
  return true;
}

}  // namespace

HGLOBAL AllocLengthPrefixedBlock(UINT flags, DWORD n) {
  // The largest n accepted is 4294967291, for which n + 4 is exactly UINT32_MAX.
  if (n > UINT32_MAX - kPrefix) {
    SetLastError(ERROR_BAD_LENGTH);
    return nullptr;
  }
  HGLOBAL block = GlobalAlloc(flags, static_cast<size_t>(n) + kPrefix);
  if (block == nullptr) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  if (p == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  write_word(p, n);
  GlobalUnlock(block);
  return block;
}

void FreeLengthPrefixedBlock(HGLOBAL block) { GlobalFree(block); }

DWORD GetLengthPrefixedBlockSize(HGLOBAL block) {
  auto* p = static_cast<const BYTE*>(GlobalLock(block));
  if (p == nullptr) return 0;
  DWORD n = 0;
  if (!stored_length(block, p, &n)) SetLastError(ERROR_BAD_LENGTH);
  GlobalUnlock(block);
  return n;
}

BYTE* LockLengthPrefixedBlock(HGLOBAL block, DWORD* n) {
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  if (p == nullptr) return nullptr;
  DWORD stored = 0;
  if (!stored_length(block, p, &stored)) {
    // The caller gets no pointer here, so the lock is released before returning.
    GlobalUnlock(block);
    SetLastError(ERROR_BAD_LENGTH);
    return nullptr;
  }
  if (n != nullptr) *n = stored;
  return p + kPrefix;
}

void UnlockLengthPrefixedBlock(HGLOBAL block) { GlobalUnlock(block); }
