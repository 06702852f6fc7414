// The encyclopedia lock of a handle.
//
// States per handle: no lock (nesting 0, mode 0, NetId 0) -> outermost lock
// (nesting 1, the mode and NetId of that request) -> nested locks and unlocks
// move the count only -> last unlock (nesting 0, mode and NetId 0). Only the
// outermost lock and the last unlock act: on the lock file in a networked
// file repository, on a transaction in a SQL repository. A failed act leaves
// the handle as it was before the request. A request that arrives while
// another request of the same handle is in progress (through the user
// interface while the retry loop yields) is refused.
#include <cstring>
#include <string>

#include "add_recovery.h"
#include "format_texts.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_clock.h"
#include "kvdbio/files_api.h"
#include "kvdbio/lock_api.h"
#include "kvos/clock.h"
#include "kvos/file.h"
#include "kvui/kvidlg.h"
#include "kvui/ui.h"
#include "lock.h"
#include "stored_files.h"

namespace kvdbio {
namespace {

constexpr unsigned kStrBrowserHolds = 41099;
constexpr unsigned kErrCreate = 40517;

bool IsBrowser(uint32_t netId) { return netId == KVNETID_BROWSER || netId == KVNETID_BROWSER2; }

const char* UserName() { return g_settings != nullptr ? g_settings->userName : ""; }

const char* NestedText(uint32_t mode) {
  return mode == NETOPENREAD        ? texts::kNestedRead
         : mode == NETOPENREADWRITE ? texts::kNestedWrite
                                    : texts::kNestedUpdate;
}

const char* UnbalancedText(uint32_t mode) {
  return mode == NETOPENREAD        ? texts::kUnbalancedRead
         : mode == NETOPENREADWRITE ? texts::kUnbalancedWrite
                                    : texts::kUnbalancedUpdate;
}

void TraceNested(const EncyclopediaHandle* h, bool lock, uint32_t mode, uint16_t netId) {
  uint16_t net = g_settings != nullptr ? g_settings->networkLogOptions : 0;
  uint16_t io = g_settings != nullptr ? g_settings->ioLogOptions : 0;
  bool higher = mode > h->lockMode;
  bool toNetwork = (net & 8) != 0 || ((net & 4) != 0 && higher);
  bool toIo = (io & 4) != 0;
  if (!toNetwork && !toIo) return;
  std::string text = TextFormat(NestedText(mode), lock ? "lock  " : "unlock", static_cast<int>(netId),
                                static_cast<int>(h->lockMode), static_cast<int>(h->netId));
  if (toNetwork) LockNetworkLog(text);
  if (toIo) LockIoLog(text);
  LockQaMessage(text);
}

// Clears the handle's re-entry guard on every way out of a request.
struct ReentryGuard {
  explicit ReentryGuard(EncyclopediaHandle* handle) : h(handle) { h->lockReentryGuard = 1; }
  ~ReentryGuard() { h->lockReentryGuard = 0; }
  EncyclopediaHandle* h;
};

int LockRequest(const char* path, bool lock, uint32_t mode, uint16_t netId, EncyclopediaHandle* h,
                bool commit) {
  if (h == nullptr) return 0;
  if ((h->sqlSwitch == 0 && g_networkMode == 0) || mode == NETOPENNOLOCK) return 1;
  const char* verb = lock ? "Lock" : "Unlock";
  LockLogLine("Request %s mode %d by %d.  Lock count = %d", verb, static_cast<int>(mode), netId,
              static_cast<int>(h->lockNesting));

  // A browser that holds a low mode is asked to give the encyclopedia up.
  auto browserInTheWay = [&] {
    return h->lockNesting >= 1 && mode > h->lockMode && IsBrowser(h->netId);
  };
  if (browserInTheWay()) {
    LockLogLine("Requesting browser free ency. %s mode %d by %d.  Lock count = %d", verb,
                static_cast<int>(mode), netId, static_cast<int>(h->lockNesting));
    for (int i = 0; i < 5; ++i) KVUI_CloseUnlockEncy();
    LockLogLine("Requested browser free ency. %s mode %d by %d.  Lock count = %d", verb,
                static_cast<int>(mode), netId, static_cast<int>(h->lockNesting));
    if (browserInTheWay()) {
      LockMessageBoxId(kStrBrowserHolds, MB_TASKMODAL | MB_ICONEXCLAMATION);
      return 0;
    }
  }

  if (h->lockReentryGuard != 0) return 0;
  ReentryGuard guard(h);

  const uint32_t savedMode = h->lockMode;
  const uint32_t savedNetId = h->netId;
  uint32_t actMode = mode;
  uint32_t actNetId = netId;
  if (lock) {
    ++h->lockNesting;
    if (h->lockNesting > 1) {
      TraceNested(h, true, mode, netId);
      return 1;
    }
    h->lockMode = mode;
    h->netId = netId;
  } else {
    if (h->lockNesting < 1) {
      LockErrorReport(TextFormat(UnbalancedText(mode), static_cast<int>(netId),
                                 static_cast<int>(h->lockMode), static_cast<int>(h->netId)));
      return 1;
    }
    --h->lockNesting;
    if (h->lockNesting > 0) {
      TraceNested(h, false, mode, netId);
      return 1;
    }
    actMode = h->lockMode;
    actNetId = h->netId;
  }

  bool ok = false;
  if (h->sqlSwitch != 0) {
    if (lock) {
      ok = KVADOIO_TransactionBegin(h) == 0;
    } else {
      ok = (commit ? KVADOIO_TransactionCommit(h) : KVADOIO_TransactionRollback(h)) == 0;
      if (ok) {
        h->lockMode = 0;
        h->netId = 0;
      }
    }
  } else {
    if (!lock) {
      h->lockMode = 0;
      h->netId = 0;
    }
    DWORD error = 0;
    ok = LockRetryLoop(h, path, lock, actMode, static_cast<uint16_t>(actNetId), UserName(),
                       &error) == 1;
    // The first writer after one that died mid-add clears what it left.
    if (ok && lock && (mode == NETOPENUPDATE || mode == NETOPENREADWRITE))
      RemoveInterruptedAdds(h, path != nullptr ? path : h->encyPath);
  }
  if (ok) return 1;
  if (lock)
    --h->lockNesting;
  else
    ++h->lockNesting;
  h->lockMode = savedMode;
  h->netId = savedNetId;
  return 0;
}

}  // namespace
}  // namespace kvdbio

using kvdbio::g_global;

KV_API int KV_STDCALL bGetLockEncyclopediaPathCommitRollback(const char* path, int lock, int mode,
                                                             uint16_t netId,
                                                             EncyclopediaHandle* handle,
                                                             int commit) {
  return kvdbio::LockRequest(path, lock != 0, static_cast<uint32_t>(mode), netId, handle,
                             commit != 0);
}

KV_API int KV_STDCALL bGetLockEncyclopediaPath_E(const char* path, int lock, int mode,
                                                 uint16_t netId, EncyclopediaHandle* handle) {
  return bGetLockEncyclopediaPathCommitRollback(path, lock, mode, netId, handle, 1);
}

KV_API int KV_STDCALL bGetLockEncyclopediaPath(const char* path, int lock, int mode,
                                               uint16_t netId) {
  return bGetLockEncyclopediaPath_E(path, lock, mode, netId, g_global);
}

KV_API int KV_STDCALL bGetLockEncyclopedia(int lock, int mode, uint16_t netId) {
  if (g_global == nullptr) return 0;
  std::string path = kvdbio::EncyFolder(g_global);
  return bGetLockEncyclopediaPath_E(path.c_str(), lock, mode, netId, g_global);
}

KV_API int KV_STDCALL NetworkLock(const char* folder, int lock, int mode, uint16_t netId,
                                  const char* userName, uint32_t* reserved, uint16_t* error,
                                  uint16_t* result) {
  if (reserved != nullptr) *reserved = 0;
  char user[8] = {};
  if (userName != nullptr) std::strncpy(user, userName, 7);
  DWORD code = 0;
  int r = 0;
  if (g_global != nullptr)
    r = kvdbio::LockRetryLoop(g_global, folder, lock != 0, static_cast<uint32_t>(mode), netId,
                              user, &code);
  if (error != nullptr) *error = static_cast<uint16_t>(code);
  if (result != nullptr) *result = static_cast<uint16_t>(r);
  return 0;
}

KV_API int KV_STDCALL iEncyclopediaAvailable(EncyclopediaHandle* handle) {
  using kvdbio::g_settings;
  DWORD total = g_settings != nullptr ? g_settings->lockRetryTotal : 0;
  if (total == 0) return -8;
  if (handle == nullptr) return 0;
  DWORD interval = g_settings->lockRetryInterval;
  DWORD start = GetTickCount();
  DWORD previous = start;
  for (;;) {
    if (handle->lockNesting == 0) return 0;
    if (dwMilliDiffClockTick(start, GetTickCount()) >= total) return -8;
    kvdbio::WaitYielding(previous, interval);
    // With no interval to wait, still give the user interface its turn.
    if (interval == 0) KVUI_VBYield();
    previous = GetTickCount();
  }
}

KV_API int KV_STDCALL bCreateLockFile(const char* folder) {
  if (kvdbio::g_networkMode == 0) return 0;
  std::string path = kvdbio::LockFilePath(folder);
  KVOpenFileRecord record{};
  int file = KVOpenFile(path.c_str(), &record, kvdbio::kLockFileCreateFlags);
  if (file == HFILE_ERROR) {
    kvdbio::LockFileError(path, kvdbio::kErrCreate, false);
    return 0;
  }
  bool ok = kvdbio::WriteFreshLockHeader(file, path);
  KVCloseFile(file);
  return ok ? 1 : 0;
}
