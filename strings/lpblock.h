// Length-prefixed global memory blocks, in which stored files travel between
// the application and the two libraries. Layout: a little-endian u32 n, then n
// data bytes (no terminator implied); the block is n + 4 bytes of global memory.
#pragma once
#include "kvos/memory.h"
#include "kvos/types.h"

// A block for n data bytes with the first word set; null when the allocation or
// the lock fails, or when n + 4 does not fit in 32 bits.
HGLOBAL AllocLengthPrefixedBlock(UINT flags, DWORD n);
void FreeLengthPrefixedBlock(HGLOBAL block);
// n, or 0 when the block cannot be locked or its word claims more bytes than
// the block holds.
DWORD GetLengthPrefixedBlockSize(HGLOBAL block);
// Locks the block and returns the address of its data, with n in *n; the block
// stays locked. Null (and *n untouched) when the lock fails or the stored
// length exceeds the block (last error ERROR_BAD_LENGTH); the block is then
// left unlocked.
BYTE* LockLengthPrefixedBlock(HGLOBAL block, DWORD* n);
void UnlockLengthPrefixedBlock(HGLOBAL block);
