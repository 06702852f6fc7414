// Movable global memory blocks. A handle owns one block; GlobalLock gives its
// address and counts locks; GlobalFree releases it whatever the count.
#pragma once
#include <cstddef>
#include "kvos/types.h"

enum : UINT {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GMEM_SHARE = 0x2000,
  GMEM_DDESHARE = 0x2000,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
  GPTR = GMEM_FIXED | GMEM_ZEROINIT,
};

extern "C" {
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, size_t bytes, UINT flags);
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
// Returns null on success, the handle on failure (as the system does).
HGLOBAL GlobalFree(HGLOBAL mem);
size_t GlobalSize(HGLOBAL mem);
// The handle of a block from the address GlobalLock returned; null when unknown.
HGLOBAL GlobalHandle(const void* address);
}

namespace kvos {
// Test hook: make the next `count` allocations fail (0 turns it off).
void fail_next_global_allocs(int count);
}  // namespace kvos
