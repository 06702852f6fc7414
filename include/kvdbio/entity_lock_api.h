// Entity check-out and check-in: the lock flag of an entity record, stamped
// with the time and the user, so that other users may read but not change
// the entity. Class 2 entities are never checked out. Outside network mode
// and SQL repositories every request succeeds at once.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvdbio/records.h"

// The operation number of the record lock, for the encyclopedia lock and the
// SQL library.
enum : uint16_t { KVNETID_RECORD_LOCK = 27 };

// Size of an in-use text buffer: at most 159 characters and a terminator.
enum : uint32_t { KV_IN_USE_TEXT_SIZE = 160 };

KV_EXTERN_C {

// 0 for class 2; else 1 when the record's lock flag is set.
KV_API int KV_STDCALL bCheckLockEntity(const EntityRecord* entity);

// Stamp the record (server time, the settings' user name) and set or clear its
// lock flag, in network mode or SQL mode and not for class 2. The record is
// only changed in memory.
KV_API void KV_STDCALL LockEntityRecord(EncyclopediaHandle* handle, EntityRecord* entity);
KV_API void KV_STDCALL UnlockEntityRecord(EncyclopediaHandle* handle, EntityRecord* entity);

// The in-use text "<type> <class> "<name>" <checked out by><user>" into out
// (KV_IN_USE_TEXT_SIZE bytes). Returns out, or null when the user name no
// longer fits.
KV_API char* KV_STDCALL BuildLockMessageGS(const char* name, uint16_t entityClass, uint16_t type,
                                           const char* user, char* out);
KV_API char* KV_STDCALL BuildLockMessage(void* ignored, const EntityRecord* entity, char* out);

// Check out (lock 1) or check in (lock 0) entity id. setOpen 1: the caller
// has the file set open and the encyclopedia locked; 0: the call locks (mode
// 2), opens, and closes and unlocks again. inUse (KV_IN_USE_TEXT_SIZE bytes,
// may be null) gets the in-use text of a refusal. 1 done or nothing to do, 0
// refused or failed.
KV_API int KV_STDCALL bRecordLockWithControlBlock(EncyclopediaHandle* handle, int setOpen,
                                                  int lock, uint16_t entityClass, uint32_t id,
                                                  char* inUse);
// The same on the global handle.
KV_API int KV_STDCALL bRecordLock(void* ignored, int setOpen, int lock, uint16_t entityClass,
                                  uint32_t id, char* inUse);

}  // KV_EXTERN_C
