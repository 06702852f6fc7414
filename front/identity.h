// Identity file routines used inside the front library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kvdbio/handle.h"

namespace kvdbio {

// KVOpenFile flags of a new identity file: create, then read and write.
constexpr uint32_t kIdentityCreateFlags = 14337;
// Where bCheckIDNId leaves the two older-format flags in the caller's
// encyclopedia record (u32 each).
constexpr size_t kCallerOlderFlag = 6170;
constexpr size_t kCallerOlder6Flag = 6721;

// Creates folder/DDIDENT.IDN: the signature and 32 empty slots stamped with
// the server time. 1 done, 0 failed (reported; no cut-off file is left).
int CreateIdentityFile(const char* folder);

// Drops the handle's cached block of entity identities (they are lost, never
// handed out): a block serves only the identity file it was reserved from.
void DropIdentityCache(EncyclopediaHandle* handle);

inline int bCreateIdentityFile(uint32_t /*ignored*/, const char* folder) {
  return CreateIdentityFile(folder);
}

}  // namespace kvdbio
