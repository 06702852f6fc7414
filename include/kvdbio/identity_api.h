// Identities: entity ids handed out from blocks cached in the handle, other
// counters by slot number, the encyclopedia version and the format check of
// the identity file. A number result of 0 means failure (no identity is 0).
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

KV_EXTERN_C {

// Count 0: the slot's last value; count n: reserves n numbers and returns the
// first. The path is the encyclopedia folder.
KV_API uint32_t KV_STDCALL ddGetIdentityPath_inner(const char* path, uint16_t slot, uint16_t count);
KV_API uint32_t KV_STDCALL ddGetIdentityPath_inner_E(EncyclopediaHandle* handle, uint16_t slot,
                                                     uint16_t count);
// Slot 0 through the handle's cache of identities.
KV_API uint32_t KV_STDCALL ddGetIdentityPath_E(EncyclopediaHandle* handle, uint16_t slot,
                                               uint16_t count);
// Slot 0 through the global handle's cache.
KV_API uint32_t KV_STDCALL ddGetIdentityPath(const char* path, uint16_t slot, uint16_t count);
KV_API uint32_t KV_STDCALL ddGetIdentity(uint16_t slot, uint16_t count);
KV_API uint32_t KV_STDCALL ddGetEntityId(void);

KV_API uint32_t KV_STDCALL ddGetEncyVersion(const char* path);
KV_API uint32_t KV_STDCALL ddSetEncyVersion(const char* path, uint32_t version);

// Format check: 1 accepted (current or older format; the flags say which
// older one), 0 refused (a message was shown).
KV_API int KV_STDCALL bCheckIDNIdPath(const char* folder, int32_t* older, int32_t* older6);
KV_API int KV_STDCALL KVDBIO_EncyVersionCheck(EncyclopediaHandle* handle, int32_t* older,
                                              int32_t* older6);
KV_API int KV_STDCALL bCheckIDNId(void);

}  // KV_EXTERN_C
