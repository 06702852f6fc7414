// The encyclopedia lock: three modes that nest per handle. In a file
// repository opened in network mode the lock lives in the lock file of the
// encyclopedia folder; in a SQL repository the outermost lock begins a
// transaction and the last unlock commits or rolls it back.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

// Lock modes (the handle's LockMode).
enum : uint32_t {
  KVLOCK_NONE = 0,
  NETOPENREAD = 1,       // shared with other readers and with one updater
  NETOPENUPDATE = 2,     // shared with readers, not with another updater or a writer
  NETOPENREADWRITE = 3,  // exclusive
  NETOPENNOLOCK = 4,     // read without locking: always granted, changes nothing
};

// Operation numbers with a meaning here: browser operations that hold a low
// mode and are asked to give it up when a higher one is wanted.
enum : uint16_t { KVNETID_BROWSER = 17, KVNETID_BROWSER2 = 47 };

KV_EXTERN_C {

// Lock (lock 1) or unlock (0) the encyclopedia at path in mode for the
// operation netId. commit 1 commits, 0 rolls back at the last unlock in SQL
// mode. 1 done, 0 refused or failed.
KV_API int KV_STDCALL bGetLockEncyclopediaPathCommitRollback(const char* path, int lock, int mode,
                                                             uint16_t netId,
                                                             EncyclopediaHandle* handle,
                                                             int commit);
KV_API int KV_STDCALL bGetLockEncyclopediaPath_E(const char* path, int lock, int mode,
                                                 uint16_t netId, EncyclopediaHandle* handle);
KV_API int KV_STDCALL bGetLockEncyclopediaPath(const char* path, int lock, int mode,
                                               uint16_t netId);
KV_API int KV_STDCALL bGetLockEncyclopedia(int lock, int mode, uint16_t netId);

// One run of the lock-file retry loop with the global handle, without
// nesting. reserved gets 0, error the last error code, result the loop's
// result. Returns 0.
KV_API int KV_STDCALL NetworkLock(const char* folder, int lock, int mode, uint16_t netId,
                                  const char* userName, uint32_t* reserved, uint16_t* error,
                                  uint16_t* result);

// Lock, then open the file set; 1 when both worked (a failed open unlocks).
KV_API int KV_STDCALL OpenLockEncyclopediaModeId_E(EncyclopediaHandle* handle, int mode,
                                                   uint16_t netId);
// Close the file set, then unlock; 1.
KV_API int KV_STDCALL CloseUnlockEncyclopediaModeId_E(EncyclopediaHandle* handle, int mode,
                                                      uint16_t netId);
KV_API int KV_STDCALL OpenLockEncyclopediaModeIdPath(const char* path, int mode, uint16_t netId);
KV_API int KV_STDCALL CloseUnlockEncyclopediaModeIdPath(const char* path, int mode,
                                                        uint16_t netId);

// 0 once the handle holds no lock, -8 when it still does after the total lock
// wait (at once when the settings give no total wait).
KV_API int KV_STDCALL iEncyclopediaAvailable(EncyclopediaHandle* handle);

// Network mode only: creates the lock file in folder with a fresh header. 1 done, 0 not.
KV_API int KV_STDCALL bCreateLockFile(const char* folder);

}  // KV_EXTERN_C
