// Process-wide settings, modes and caller context of the front library.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvdbio/settings.h"

KV_EXTERN_C {

// Creates the settings record (lock timings and log options from the settings
// file, locale values from its [intl] section) and a new global handle, which
// it returns; null when memory runs out.
KV_API EncyclopediaHandle* KV_STDCALL vKVDBIO_InitGlobal(void);

// Caller context: log context, main window, the caller's encyclopedia record
// and the application title (title followed by suffix, at most 29 characters).
KV_API void KV_STDCALL KVDBSetGlobals_E(EncyclopediaHandle* handle, const uint8_t* encyRecord,
                                        uint8_t* logContext, const char* title,
                                        const char* suffix, void* mainWindow);
// The same on the global handle; returns the title field of the settings record.
KV_API char* KV_STDCALL KVDBSetGlobals(const uint8_t* encyRecord, uint8_t* logContext,
                                       const char* title, const char* suffix, void* mainWindow);
KV_API void KV_STDCALL KVDBSetGlobalEncyclopediaPath(const char* path);

KV_API int32_t KV_STDCALL KVDBIO_SetNetworkVersion(int32_t flag);
KV_API int32_t KV_STDCALL KVDBIO_SetSummitVersion(int32_t flag);
KV_API int KV_STDCALL IsNetworkLogVersion(void);

// Notes a change of the global handle's encyclopedia: told to the user
// interface at the last close of its file set, or at once when it is closed.
KV_API void KV_STDCALL KVDBIO_NoteEncyChange(void);

// Writes closes, time opening (file mode) or in transactions (SQL mode), time
// open, lock holds, time held, lock waits and time waited; returns the last.
KV_API uint32_t KV_STDCALL vKVDBIO_GetPerformanceData(EncyclopediaHandle* handle,
                                                      uint32_t* closes, uint32_t* msOpening,
                                                      uint32_t* msOpen, uint32_t* lockHolds,
                                                      uint32_t* msHeld, uint32_t* lockWaits,
                                                      uint32_t* msWaited);

// A new GUID's text (36 characters), cut to size - 1 and terminated; 1, or 0
// when no GUID could be made or size is 0 (buffer untouched).
KV_API int KV_STDCALL bGetStringGUID(char* buffer, int size);

KV_API int KV_STDCALL DBLogOut_E(EncyclopediaHandle* handle);
KV_API int KV_STDCALL DBLogOut(void);

}  // extern "C"
