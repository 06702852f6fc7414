// Named locks in the database that keep the users of one encyclopedia apart:
// SingleThread (update transactions), CriticalRegion (sections the
// application marks) and GetddIdentity (identity allocation). On SQL Server
// they are session application locks; on Oracle the first two are exclusive
// table locks and the third only counts. Each nests through its counter in
// the control block, and only the steps from 0 to 1 and from 1 to 0 reach
// the server.
#pragma once
#include <cstdint>
#include <string>

#include "kvdbio/handle.h"

namespace kvadoio {

enum LockStep : uint32_t { kRelease = 0, kTake = 1 };

// "sp_releaseapplock ('<resource>', 'Session')", run as a stored procedure.
std::string ReleaseAppLockStatement(const char* resource);

// Operations whose transactions SingleThread mode 1 serialises.
bool NetIdNeedsExclusiveLock(uint32_t netId);

// Each gives 0 or -2, also in the handle's IoResult.
int32_t SingleThreadLock(EncyclopediaHandle* h, uint32_t take, uint16_t IOId);
int32_t GetddIdentityLock(EncyclopediaHandle* h, uint32_t take, uint16_t IOId);
int32_t CriticalRegionLock(EncyclopediaHandle* h, uint32_t enter, uint16_t IOId);

// sp_getapplock through the command cached for connection 1 (AcquireAppLock)
// or 2; 0 when granted. A time-out is retried as a timed-out call; a refusal
// raises a COM error for the caller's guard.
int32_t AcquireAppLock(EncyclopediaHandle* h, const char* resource, const char* mode, const char* owner,
                       uint16_t IOId);
int32_t AcquireIdentityAppLock(EncyclopediaHandle* h, const char* resource, const char* mode,
                               const char* owner, uint16_t IOId);

}  // namespace kvadoio
