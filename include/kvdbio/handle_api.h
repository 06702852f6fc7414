// Encyclopedia handles: allocation, reset, release, the global handle and the
// selection of an encyclopedia into a handle.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

KV_EXTERN_C {

// Allocates a zeroed handle with a new SQL control block. 0 and *out set, or
// -2 and *out null when either allocation fails.
KV_API int KV_STDCALL KVDBIO_MallocControlBlock(EncyclopediaHandle** out);
// Frees the handle and its control blocks; *handle becomes null.
KV_API void KV_STDCALL KVDBIO_FreeControlBlock(EncyclopediaHandle** handle);
// Resets the whole handle, attaches a new control block and applies the values
// as KVDBIO_ChangeControlBlockData does; returns its result.
KV_API int KV_STDCALL KVDBIO_InitializeControlBlock(EncyclopediaHandle* handle, uint32_t valueA,
                                                    uint32_t retryTotalMs, uint32_t valueC,
                                                    const char* userName, uint16_t logFlags,
                                                    uint32_t sqlSwitch, uint32_t overseerLink,
                                                    uint32_t sqlRepository,
                                                    StatusCallback callback);
KV_API int KV_STDCALL KVDBIO_ChangeControlBlockData(EncyclopediaHandle* handle, uint32_t valueA,
                                                    uint32_t retryTotalMs, uint32_t valueC,
                                                    const char* userName, uint16_t logFlags,
                                                    uint32_t sqlSwitch, uint32_t overseerLink,
                                                    uint32_t sqlRepository,
                                                    StatusCallback callback);

// The global handle, and its replacement (a null handle changes nothing);
// KVDBIO_SetControlBlock returns the previous one.
KV_API EncyclopediaHandle* KV_STDCALL KVDBIO_GetControlBlock(void);
KV_API EncyclopediaHandle* KV_STDCALL KVDBIO_SetControlBlock(EncyclopediaHandle* handle);
// The global handle's SQL switch.
KV_API uint32_t KV_STDCALL bADOdB3GControlBlock(void);

// Handles in movable global memory, for the older interface.
KV_API EncyclopediaHandle* KV_STDCALL InitKVdB3G(void);
KV_API void KV_STDCALL FreeKVdB3G(EncyclopediaHandle* handle);
KV_API int KV_STDCALL vInitdB3G(void);

KV_API int KV_STDCALL KVDBIOLogIn_E(EncyclopediaHandle* handle, uint32_t value);
KV_API int KV_STDCALL KVDBIOLogIn(uint32_t value);

// Stores the SQL path (project name, a bar, connect string) when it has 1 to
// 1,023 characters; anything else is ignored.
KV_API void KV_STDCALL KVDBIO_SetConnectString(EncyclopediaHandle* handle, const char* text);
// 1 when the path names an existing folder.
KV_API int KV_STDCALL KVDBIOIsDBasePath(const char* path);

// Selects an encyclopedia into the handle; IoResult tells the outcome.
KV_API void KV_STDCALL KVDBIO_InitialOpenEncy(const char* path, const char* selection,
                                              uint8_t* typeTable3, uint8_t* typeTable1,
                                              uint8_t* relationTable, uint32_t passedOn,
                                              EncyclopediaHandle* handle);
// The same on the global handle; always 1, the global handle's IoResult tells.
KV_API int KV_STDCALL KVDBIOSetEncyclopedia(const char* path, uint8_t* typeTable3,
                                            uint8_t* typeTable1, uint8_t* relationTable,
                                            uint32_t passedOn);

// Fields of the global handle.
KV_API char* KV_STDCALL lpMemoText(void);
KV_API uint32_t KV_STDCALL bKeyHasClass(void);
KV_API char* KV_STDCALL lpKeyExpression(void);
KV_API char* KV_STDCALL lpMemoKeyString(void);

}  // extern "C"
