// The encyclopedia lock of a SQL encyclopedia is a transaction on the main
// and reader connections, begun by the first lock and ended by the last; the
// front library counts the nesting. Update modes also hold SingleThread for
// the length of the transaction.
//
// A begin that fails after some connection has begun rolls that connection
// back, and a commit or rollback that fails is not counted as ended, so the
// lock depth the front library keeps matches what the server holds.
#include "kvadoio/kvadoio.h"
#include "kvos/clock.h"
#include "runtime/app_locks.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/error_sites.h"
#include "runtime/logs.h"
#include "runtime/retry.h"

namespace kvadoio {
namespace {

// The outermost-lock caller that reads uncommitted rows inside its transaction.
constexpr uint32_t kDirtyReadNetId = 98;
// The caller that may commit while it holds CriticalRegion.
constexpr uint32_t kCriticalRegionCommitNetId = 8793;

// Leaves the result in IoResult as well as returning it, so a later reader of the handle sees the
// outcome of the last call. With a null handle the result is only returned.
int32_t Done(EncyclopediaHandle* h, int32_t result) {
  if (h != nullptr) h->IoResult = result;
  return result;
}

ControlBlock* MainBlock(EncyclopediaHandle* h) { return h != nullptr ? h->controlBlock : nullptr; }

// A value of 0 is the provider's way of saying that it has no transactions. Begin and End ask the
// same question, so they skip the same server calls.
bool TransactionsSupported(const kvado::ConnectionPtr& main) {
  return main->Properties()->Item("Transaction DDL")->Value().as_i4() != 0;
}

// Sets the level on the main connection and then reads it back. A missing block or connection, a
// caught failure and a level that did not stick all give -2.
int32_t SetIsolation(EncyclopediaHandle* h, uint16_t IOId, long level, int32_t site, const char* warning) {
  ControlBlock* cb = MainBlock(h);
  if (cb == nullptr) return Done(h, -2);
  cb->IOId = IOId;
  kvado::ConnectionPtr main = ConnectionIn(cb, kMainConnection);
  if (main == nullptr) return Done(h, -2);
  // Oracle has no read-uncommitted level, so the request counts as done and the connection is left
  // alone.
  if (cb->ServerKind == kServerOracle) return Done(h, 0);
  if (Guarded(cb, site, kMainConnection, [&] { main->SetIsolationLevel(level); }) != 0) return Done(h, -2);
  // Setting the level without an error is not taken as proof. If the connection still reports
  // another level, the callback gets the warning and the caller gets -2.
  if (main->IsolationLevel() == level) return Done(h, 0);
  NotifyCallback(cb, kLevelWarning, warning);
  return Done(h, -2);
}

int32_t SetDirty(EncyclopediaHandle* h, uint16_t IOId) {
  return SetIsolation(h, IOId, kvado::adXactReadUncommitted, site::kReadUncommitted,
                      "Connection IsolationLevel not set to Uncommitted.");
}

int32_t SetClean(EncyclopediaHandle* h, uint16_t IOId) {
  return SetIsolation(h, IOId, kvado::adXactReadCommitted, site::kReadCommitted,
                      "Connection IsolationLevel not set to Committed.");
}

// Starts the server transactions, stamps the start times and takes SingleThread for modes 2 and 3,
// all under one guard. Without a main connection it answers 0 and begins nothing.
int32_t Begin(EncyclopediaHandle* h) {
  ControlBlock* cb = MainBlock(h);
  kvado::ConnectionPtr main = ConnectionIn(cb, kMainConnection);
  if (main == nullptr) return Done(h, 0);
  kvado::ConnectionPtr reader = ConnectionIn(cb, kReaderConnection);
  // These record how far the guarded steps came. If the reader's BeginTrans throws, mainBegun is
  // true and readerBegun false, so only the main connection is rolled back.
  bool mainBegun = false;
  bool readerBegun = false;
  int32_t locked = 0;
  int32_t caught = Guarded(cb, site::kTransactionBegin, kMainConnection, [&] {
    if (TransactionsSupported(main)) {
      // ADO applies a new isolation level at the next BeginTrans, so this must come before it. A
      // failure here does not stop the transaction; it begins at the level the connection has.
      if (h->netId == kDirtyReadNetId) SetDirty(h, static_cast<uint16_t>(h->netId));
      main->BeginTrans();
      mainBegun = true;
      if (reader != nullptr) {
        reader->BeginTrans();
        readerBegun = true;
      }
    }
    // One tick reading serves both the handle and the block, so their durations start from the
    // same moment.
    const uint32_t now = GetTickCount();
    h->startTick = now;
    cb->transactionStartTick = now;
    WriteIndentedIoLog(cb, Sprintf("TransactionBegin - spIds(%d, %d, %d, %d), last netid %d, mode %d, "
                                   "Isolation %d",
                                   static_cast<int>(cb->serverProcessIds[0]),
                                   static_cast<int>(cb->serverProcessIds[1]),
                                   static_cast<int>(cb->serverProcessIds[2]),
                                   static_cast<int>(cb->serverProcessIds[3]), static_cast<int>(h->netId),
                                   static_cast<int>(h->lockMode), static_cast<int>(main->IsolationLevel())));
    // A refused lock is reported by its return value and not by a throw, which is why the test
    // below looks at both caught and locked.
    if (h->lockMode == 2 || h->lockMode == 3) locked = SingleThreadLock(h, kTake, 8650);
  });
  if (caught == 0 && locked == 0) return Done(h, 0);
  // The caller will not count this lock, so the server must not hold it either.
  try {
    if (readerBegun) reader->RollbackTrans();
    if (mainBegun) main->RollbackTrans();
  } catch (...) {
  }
  return Done(h, -2);
}

enum class Ending { Commit, Rollback };

// Ends the transaction on the server first, then updates the counters, writes the log and releases
// SingleThread. A throw from the server call skips those later steps, so the lock stays held along
// with the transaction.
int32_t End(EncyclopediaHandle* h, Ending ending) {
  const bool commit = ending == Ending::Commit;
  ControlBlock* cb = MainBlock(h);
  if (h == nullptr) return -2;
  int32_t caught = 0;
  if (cb != nullptr) {
    kvado::ConnectionPtr main = ConnectionIn(cb, kMainConnection);
    kvado::ConnectionPtr reader = ConnectionIn(cb, kReaderConnection);
    if (main != nullptr) {
      caught = Guarded(cb, commit ? site::kTransactionCommit : site::kTransactionRollback, kMainConnection, [&] {
        if (TransactionsSupported(main)) {
          // Puts the connection back to read committed for the transactions that follow; by ADO's
          // rule the change waits for the next BeginTrans.
          if (h->netId == kDirtyReadNetId) SetClean(h, static_cast<uint16_t>(h->netId));
          if (commit) {
            main->CommitTrans();
            if (reader != nullptr) reader->CommitTrans();
          } else {
            main->RollbackTrans();
            if (reader != nullptr) reader->RollbackTrans();
          }
        }
        // Counted only once the server has ended the transaction.
        h->perfMsOpen += TickDifference(GetTickCount(), h->startTick);
        h->perfCloses += 1;
        // Measured from the block's start tick, while perfMsOpen uses the handle's. For the log,
        // 12007 ms is split into 12 and 007 and printed as 12.007 secs.
        const uint32_t ms = TickDifference(GetTickCount(), cb->transactionStartTick);
        WriteIndentedIoLog(cb, Sprintf("%s - last netid %d, mode %d, Isolation %d [%d.%03d secs]",
                                       commit ? "TransactionCommit" : "TransactionRollback",
                                       static_cast<int>(h->netId), static_cast<int>(h->lockMode),
                                       static_cast<int>(main->IsolationLevel()), static_cast<int>(ms / 1000),
                                       static_cast<int>(ms % 1000)));
        // Released after the server calls so that the lock covers the whole transaction. The count
        // is tested because modes other than 2 and 3 do not take the lock in Begin.
        if (cb->singleThreadCount > 0) SingleThreadLock(h, kRelease, commit ? 8660 : 8670);
      });
    }
    // A commit by net id 8793 with a region count of 1 raises no warning, but a rollback by the
    // same id does.
    const bool regionWarns =
        cb->criticalRegionCount > 0 && (!commit || h->netId != kCriticalRegionCommitNetId);
    // The thread count is read again after the release above, so a value over 0 means that a hold
    // is left. The warning does not change the result.
    if (cb->singleThreadCount > 0 || regionWarns) {
      std::string text = Sprintf("%s and App locks exist. Thread Count = %d, Critical Region = %d, Last NetId = %d.",
                                 commit ? "Commit" : "Rollback", static_cast<int>(cb->singleThreadCount),
                                 static_cast<int>(cb->criticalRegionCount), static_cast<int>(h->netId));
      NotifyCallback(cb, kLevelWarning, text.c_str());
    }
  }
  return Done(h, caught != 0 ? -2 : 0);
}

// Keeps exceptions from crossing the C interface, including those thrown outside the guarded
// steps, and turns them into -2.
int32_t Shielded(EncyclopediaHandle* h, int32_t (*step)(EncyclopediaHandle*)) noexcept {
  try {
    return step(h);
  } catch (...) {
    return Done(h, -2);
  }
}

}  // namespace
}  // namespace kvadoio

using kvadoio::Ending;

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_SetIsolationLevelDirty(EncyclopediaHandle* h, uint16_t IOId) {
  try {
    return kvadoio::SetDirty(h, IOId);
  } catch (...) {
    return kvadoio::Done(h, -2);
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_SetIsolationLevelClean(EncyclopediaHandle* h, uint16_t IOId) {
  try {
    return kvadoio::SetClean(h, IOId);
  } catch (...) {
    return kvadoio::Done(h, -2);
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_TransactionBegin(EncyclopediaHandle* h) {
  return kvadoio::Shielded(h, &kvadoio::Begin);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_TransactionCommit(EncyclopediaHandle* h) {
  // A lambda without captures converts to the plain function pointer Shielded takes, and it fixes
  // the ending.
  return kvadoio::Shielded(h, [](EncyclopediaHandle* x) { return kvadoio::End(x, Ending::Commit); });
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_TransactionRollback(EncyclopediaHandle* h) {
  return kvadoio::Shielded(h, [](EncyclopediaHandle* x) { return kvadoio::End(x, Ending::Rollback); });
}
