/*
 * Serialises work between database sessions with counted locks. SingleThreadLock,
 * CriticalRegionLock and GetddIdentityLock each wrap their server work in a take and a release
 * lambda and hand both to NestedLock, which decides from the counter whether one has to run. On
 * SQL Server a take goes through RequestAppLock and its cached command, a release through
 * ReleaseOn as a statement of its own. Callers must pair takes and releases on the same handle,
 * because the counters live in its control block. Results are also left in the handle's IoResult.
 */
#include "runtime/app_locks.h"

#include <array>

#include "kvadoio/kvadoio.h"
#include "kvos/clock.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/error_sites.h"
#include "runtime/logs.h"
#include "runtime/retry.h"

namespace kvadoio {
namespace {

constexpr long kTextNoRecords = kvado::adCmdText | kvado::adExecuteNoRecords;
// Asking for no records means no recordset has to be closed before RETURN_VALUE can be read.
constexpr long kProcedureNoRecords = kvado::adCmdStoredProc | kvado::adExecuteNoRecords;
constexpr const char* kExclusive = "Exclusive";
// A session-owned lock outlives commits and rollbacks, so it has to be released explicitly, and
// the release must name this same owner.
constexpr const char* kSession = "Session";
constexpr const char* kSingleThread = "SingleThread";

// When any handle of the process last took SingleThread.
uint32_t g_singleThreadTick = 0;

// Accepts a null handle, because the lock functions come here with one when MainBlock finds no
// control block.
int32_t Done(EncyclopediaHandle* h, int32_t result) {
  if (h != nullptr) h->IoResult = result;
  return result;
}

struct Seconds {
  int whole;
  int thousandths;
};
// Splits milliseconds for a "%d.%03d" format: 1050 becomes {1, 50} and prints as 1.050. The
// padding to three digits matters, since without it the same value would read 1.50.
Seconds SecondsOf(uint32_t ms) { return {static_cast<int>(ms / 1000), static_cast<int>(ms % 1000)}; }

// What one lock does at the server, and where a failure is reported.
struct ServerStep {
  int32_t site;
  int slot;
};

// The nesting rule every lock shares. take() and release() run the server
// step under the handlers of its site and give 0 when it went through.
template <class Take, class Release>
int32_t NestedLock(EncyclopediaHandle* h, ControlBlock* cb, int32_t& counter, bool take, uint16_t IOId,
                   const char* lockName, bool serverActs, ServerStep takeStep, ServerStep releaseStep,
                   Take&& takeAction, Release&& releaseAction) {
  cb->IOId = IOId;
  // This test stands before the serverActs branch so that a stray release cannot push the counter
  // below 0 on servers where the lock merely counts. It draws a warning but still gives 0.
  if (!take && counter <= 0) {
    std::string text = Sprintf("%s release called and count is already %d, IOId - %d.", lockName,
                               static_cast<int>(counter), static_cast<int>(IOId));
    NotifyCallback(cb, kLevelWarning, text.c_str());
    return Done(h, 0);
  }
  if (!serverActs) {
    counter += take ? 1 : -1;
    return Done(h, 0);
  }
  // Take, take, release, release moves the counter 0, 1, 2, 1, 0. The two middle steps end here or
  // in the next branch without a call to the server.
  if (take && counter > 0) {
    ++counter;
    return Done(h, 0);
  }
  if (!take && counter > 1) {
    --counter;
    return Done(h, 0);
  }
  int32_t result = 0;
  const ServerStep& step = take ? takeStep : releaseStep;
  int32_t caught = Guarded(cb, step.site, step.slot, [&] { result = take ? takeAction() : releaseAction(); });
  // The counter moves only after the server step went through. A failed take leaves it at 0, so
  // the next take asks the server again; a failed release leaves it at 1, so the release can be
  // repeated.
  if (caught != 0 || result != 0) return Done(h, -2);
  counter = take ? 1 : 0;
  return Done(h, 0);
}

ControlBlock* MainBlock(EncyclopediaHandle* h) { return h != nullptr ? h->controlBlock : nullptr; }

// Builds the sp_getapplock command on first use, caches it per connection, then fills in the
// arguments and runs it until the lock is granted or refused. Set-up and request run under
// separate error sites, so a report tells which of the two failed. Either failure gives -2.
int32_t RequestAppLock(EncyclopediaHandle* h, int slot, const char* resource, const char* mode,
                       const char* owner, uint16_t IOId) {
  ControlBlock* cb = MainBlock(h);
  if (cb == nullptr) return Done(h, -2);
  const bool main = slot == kMainConnection;
  const CachedCommand which = main ? CachedCommand::AppLockMain : CachedCommand::AppLockIdentity;
  cb->IOId = IOId;
  kvado::CommandPtr command = CommandIn(cb, which);
  if (command == nullptr) {
    int32_t caught = Guarded(cb, main ? site::kAppLockSetUpMain : site::kAppLockSetUpIdentity, slot, [&] {
      kvado::CommandPtr c = kvado::Command::Create();
      c->SetCommandType(kvado::adCmdStoredProc);
      c->SetCommandText("sp_getapplock;1");
      c->SetCommandTimeout(cb->ADOTimeOut);
      c->SetPrepared(true);
      c->SetActiveConnection(ConnectionIn(cb, slot));
      kvado::ParametersPtr p = c->Parameters();
      // The return value has to be the first parameter appended, because the provider binds the
      // parameters of a procedure by position.
      p->Append(c->CreateParameter("RETURN_VALUE", kvado::adInteger, kvado::adParamReturnValue, 4));
      p->Append(c->CreateParameter("@Resource", kvado::adVarChar, kvado::adParamInput, 255));
      p->Append(c->CreateParameter("@LockMode", kvado::adVarChar, kvado::adParamInput, 32));
      p->Append(c->CreateParameter("@LockOwner", kvado::adVarChar, kvado::adParamInput, 32));
      p->Append(c->CreateParameter("@LockTimeout", kvado::adInteger, kvado::adParamInput, 4));
      // Stored only once every parameter is in place, so a failure half-way through leaves the
      // cache empty and the next call builds the command afresh.
      StoreCommand(cb, which, c);
      command = c;
    });
    if (caught != 0) return Done(h, -2);
  }
  int32_t caught = Guarded(cb, main ? site::kAppLockRequestMain : site::kAppLockRequestIdentity, slot, [&] {
    kvado::ParametersPtr p = command->Parameters();
    p->Item("@Resource")->SetValue(kvado::Value(resource));
    p->Item("@LockMode")->SetValue(kvado::Value(mode));
    p->Item("@LockOwner")->SetValue(kvado::Value(owner));
    // ADOTimeOut is in seconds and @LockTimeout in milliseconds: 30 becomes 30000. It is set on
    // each request, as are the other arguments, because the cached command still holds those of
    // the request before.
    p->Item("@LockTimeout")->SetValue(kvado::Value(static_cast<int32_t>(cb->ADOTimeOut * 1000)));
    int32_t counter = 0;
    for (;;) {
      if (main)
        ExecuteCommandWithRetry(cb, command, nullptr, kvado::Value(), kProcedureNoRecords);
      else
        ExecuteIdentityCommandWithRetry(cb, command, nullptr, kvado::Value(), kProcedureNoRecords);
      const int32_t granted = p->Item("RETURN_VALUE")->Value().as_i4();
      // 0 means granted at once and 1 granted after a wait, so both count as success. Of the
      // negative codes only -1 can lead to another turn; -3, for example, goes straight to the
      // throw.
      if (granted >= 0) return;
      // -1: the server waited out the time-out; anything lower is a refusal.
      if (granted == -1 && ShouldRetryAdoCall(cb, DB_E_TIMEOUT, "Cmd Execute", counter, slot)) continue;
      // Leaves the loop by an exception so that the surrounding Guarded reports the refusal under
      // the request site, and the function then gives -2.
      throw kvcom::ComError(E_FAIL, "sp_getapplock",
                            Sprintf("The lock %s was refused (%d).", resource, static_cast<int>(granted)));
    }
  });
  return Done(h, caught == 0 ? 0 : -2);
}

// Must run on the connection that took the lock, because a session lock belongs to that
// connection's session. It gives 0 whenever it returns, so only an exception can signal a failure
// to NestedLock.
int32_t ReleaseOn(ControlBlock* cb, int slot, const char* resource) {
  const std::string text = ReleaseAppLockStatement(resource);
  if (slot == kIdentityConnection)
    ExecuteIdentitySqlWithRetry(cb, ConnectionIn(cb, slot), text, nullptr, kProcedureNoRecords);
  else
    ExecuteSqlWithRetry(cb, ConnectionIn(cb, slot), text, nullptr, kProcedureNoRecords);
  return 0;
}

// On Oracle the resource name doubles as a table name: "SingleThread" gives "lock table
// SingleThread in Exclusive mode". A table of that name must therefore exist.
std::string LockTableStatement(const char* resource) {
  return Sprintf("lock table %s in %s mode", resource, kExclusive);
}

}  // namespace

std::string ReleaseAppLockStatement(const char* resource) {
  return Sprintf("sp_releaseapplock ('%s', '%s')", resource, kSession);
}

bool NetIdNeedsExclusiveLock(uint32_t netId) {
  // The size is written out, so a ninth number does not compile until the 8 is raised. Removing a
  // number without lowering it leaves a 0 at the end, and a netId of 0 would then count as listed.
  constexpr std::array<uint32_t, 8> kNetIds = {186, 623, 625, 629, 674, 8363, 8801, 47119};
  for (uint32_t n : kNetIds)
    if (n == netId) return true;
  return false;
}

int32_t AcquireAppLock(EncyclopediaHandle* h, const char* resource, const char* mode, const char* owner,
                       uint16_t IOId) {
  return RequestAppLock(h, kMainConnection, resource, mode, owner, IOId);
}

int32_t AcquireIdentityAppLock(EncyclopediaHandle* h, const char* resource, const char* mode,
                               const char* owner, uint16_t IOId) {
  return RequestAppLock(h, kIdentityConnection, resource, mode, owner, IOId);
}

// Mode 0 takes no lock, mode 1 locks only for the listed netIds, and other modes lock for every
// netId. The skipped case leaves the counter alone, so singleThreadMode and netId must be the same
// at the release as at the take, or the counter ends up unbalanced.
int32_t SingleThreadLock(EncyclopediaHandle* h, uint32_t take, uint16_t IOId) {
  ControlBlock* cb = MainBlock(h);
  if (cb == nullptr) return Done(h, -2);
  if (cb->singleThreadMode == 0 || (cb->singleThreadMode == 1 && !NetIdNeedsExclusiveLock(h->netId))) {
    cb->IOId = IOId;
    return Done(h, 0);
  }
  const int netId = static_cast<int>(h->netId);
  const int io = static_cast<int>(IOId);
  const bool oracle = cb->ServerKind == kServerOracle;
  auto takeAction = [&]() -> int32_t {
    WriteIndentedIoLog(cb, Sprintf("Begin AppLock: %s, Mode - %s, Res - %s, NetId - %d, IOId - %d", "Get",
                                   kExclusive, kSingleThread, netId, io));
    const uint32_t start = GetTickCount();
    if (oracle) {
      ExecuteSqlWithRetry(cb, ConnectionIn(cb, kMainConnection), LockTableStatement(kSingleThread), nullptr,
                          kTextNoRecords);
    } else if (AcquireAppLock(h, kSingleThread, kExclusive, kSession, IOId) != 0) {
      return -2;
    }
    // One tick ends the wait measured from start and begins the holding time that the release adds
    // up.
    g_singleThreadTick = GetTickCount();
    const Seconds waited = SecondsOf(TickDifference(g_singleThreadTick, start));
    WriteIndentedIoLog(cb, Sprintf("Done AppLock: %s, Time - %d.%03d secs, Mode - %s, Res - %s, NetId - %d, "
                                   "IOId - %d",
                                   "Get", waited.whole, waited.thousandths, kExclusive, kSingleThread, netId,
                                   io));
    return 0;
  };
  auto releaseAction = [&]() -> int32_t {
    WriteIndentedIoLog(cb, Sprintf("Begin AppLock: %s, Res - %s, NetId - %d, IOId - %d", "Release",
                                   kSingleThread, netId, io));
    // On Oracle the end of the transaction gives the table lock back.
    if (!oracle) ReleaseOn(cb, kMainConnection, kSingleThread);
    // Reached only by the outermost release, so a nested set of takes counts as one hold. A
    // release that throws in ReleaseOn leaves both totals unchanged.
    h->perfMsHeld += TickDifference(GetTickCount(), g_singleThreadTick);
    h->perfLockHolds += 1;
    WriteIndentedIoLog(cb, Sprintf("Done AppLock: %s, Res - %s, NetId - %d, IOId - %d", "Release",
                                   kSingleThread, netId, io));
    return 0;
  };
  const bool serverActs = cb->ServerKind == kServerSqlServer || oracle;
  return NestedLock(h, cb, cb->singleThreadCount, take != 0, IOId,
                    "Single Thread", serverActs,
                    {site::kSingleThreadTake, kMainConnection}, {site::kSingleThreadRelease, kMainConnection},
                    takeAction, releaseAction);
}

// On SQL Server the region is an application lock on the main connection. On Oracle it is a table
// lock inside a transaction on the separate lock connection, so that beginning and ending the
// region does not touch a transaction open on the main one.
int32_t CriticalRegionLock(EncyclopediaHandle* h, uint32_t enter, uint16_t IOId) {
  ControlBlock* cb = MainBlock(h);
  if (cb == nullptr) return Done(h, -2);
  const bool oracle = cb->ServerKind == kServerOracle;
  const int slot = oracle ? kLockConnection : kMainConnection;
  auto takeAction = [&]() -> int32_t {
    if (!oracle) return AcquireAppLock(h, "CriticalRegion", kExclusive, kSession, IOId) == 0 ? 0 : -2;
    kvado::ConnectionPtr lock = ConnectionIn(cb, kLockConnection);
    if (lock == nullptr) throw kvcom::ComError(E_POINTER, "kvadoio", "The lock connection is not open.");
    // The table lock lasts only as long as its transaction, so the transaction must be open before
    // the lock statement runs.
    lock->BeginTrans();
    ExecuteLockSqlWithRetry(cb, kLockConnection, LockTableStatement("CriticalRegion"), nullptr,
                            kTextNoRecords);
    return 0;
  };
  auto releaseAction = [&]() -> int32_t {
    if (!oracle) return ReleaseOn(cb, kMainConnection, "CriticalRegion");
    kvado::ConnectionPtr lock = ConnectionIn(cb, kLockConnection);
    if (lock == nullptr) throw kvcom::ComError(E_POINTER, "kvadoio", "The lock connection is not open.");
    // The commit is the release: it ends the transaction that holds the table lock.
    lock->CommitTrans();
    return 0;
  };
  const bool serverActs = cb->ServerKind == kServerSqlServer || oracle;
  return NestedLock(h, cb, cb->criticalRegionCount, enter != 0, IOId,
                    "Critical Region", serverActs,
                    {site::kCriticalRegionTake, slot}, {site::kCriticalRegionRelease, slot}, takeAction,
                    releaseAction);
}

// Both steps use the identity connection, so the lock is independent of the main connection's
// session. On servers other than SQL Server only getIdentityCount changes.
int32_t GetddIdentityLock(EncyclopediaHandle* h, uint32_t take, uint16_t IOId) {
  ControlBlock* cb = MainBlock(h);
  if (cb == nullptr) return Done(h, -2);
  auto takeAction = [&]() -> int32_t {
    return AcquireIdentityAppLock(h, "GetddIdentity", kExclusive, kSession, IOId) == 0 ? 0 : -2;
  };
  auto releaseAction = [&]() -> int32_t { return ReleaseOn(cb, kIdentityConnection, "GetddIdentity"); };
  return NestedLock(h, cb, cb->getIdentityCount, take != 0, IOId,
                    "GetddIdentity",
                    cb->ServerKind == kServerSqlServer, {site::kIdentityLockTake, kIdentityConnection},
                    {site::kIdentityLockRelease, kIdentityConnection}, takeAction, releaseAction);
}

}  // namespace kvadoio

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_CriticalRegion(EncyclopediaHandle* h, uint32_t enter,
                                                             uint16_t IOId) {
  // No exception may cross the exported C interface, so whatever escapes the lock code becomes -2
  // here, in the handle as well when there is one.
  try {
    return kvadoio::CriticalRegionLock(h, enter, IOId);
  } catch (...) {
    if (h != nullptr) h->IoResult = -2;
    return -2;
  }
}
