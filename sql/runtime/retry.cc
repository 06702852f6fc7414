/*
 * Runs ADO calls in a loop that absorbs provider time-outs. A wrapper picks a connection slot and
 * an operation name, then hands its call as a lambda to WithRetry, whose catch block asks
 * ShouldRetryAdoCall whether to go round again. The retry limit, the pause and the callback come
 * from the control block, while the counter lives in WithRetry's frame, so each wrapped call
 * starts again from zero. OpenRecordsetDirect stands apart: it makes one attempt and turns
 * exceptions into result codes.
 */
#include "runtime/retry.h"

#include "kvos/clock.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"

namespace kvadoio {
namespace {

// Switches off the limit test in ShouldRetryAdoCall; the counter still grows, and the messages
// then read "Retrying 3 of -1".
constexpr int32_t kNoLimit = -1;

// Repeats call while ShouldRetryAdoCall says so; a failure it refuses is
// raised again as it came.
template <class Call>
HRESULT WithRetry(ControlBlock* cb, const char* operation, int slot, bool duplicateIsDone, Call&& call) {
  // ShouldRetryAdoCall receives this by reference and adds one for each retry it grants.
  int32_t counter = 0;
  for (;;) {
    try {
      call();
      return S_OK;
    } catch (const kvcom::ComError& e) {
      // Tested before the retry decision, because ShouldRetryAdoCall would refuse this code and
      // the failure would be raised. The caller gets S_OK, but *affected holds whatever the failed
      // call left there.
      if (duplicateIsDone && e.Error() == DB_E_INTEGRITYVIOLATION) return S_OK;
      // The bare throw passes on the same exception object, with its source and description, so it
      // has to stay inside the catch block. Exceptions of other types are not caught here and
      // leave the loop directly.
      if (!ShouldRetryAdoCall(cb, e.Error(), operation, counter, slot)) throw;
    }
  }
}

// The lambda captures by reference, which holds because WithRetry finishes with it before
// returning. The command pointer is taken by value so that the object outlives repeated attempts.
HRESULT ExecuteCommand(ControlBlock* cb, int slot, kvado::CommandPtr command, long* affected,
                       const kvado::Value& parameters, long options) {
  return WithRetry(cb, "Cmd Execute", slot, false,
                   [&] { command->Execute(affected, parameters, options); });
}

HRESULT ExecuteSql(ControlBlock* cb, int slot, bool duplicateIsDone, kvado::ConnectionPtr connection,
                   const std::string& text, long* affected, long options) {
  return WithRetry(cb, "Conn Execute", slot, duplicateIsDone,
                   [&] { connection->Execute(text, affected, options); });
}

HRESULT OpenRecordset(ControlBlock* cb, const char* operation, int slot, kvado::RecordsetPtr rs,
                      const std::string& source, kvado::ConnectionPtr connection, long cursorType,
                      long lockType, long options) {
  return WithRetry(cb, operation, slot, false,
                   [&] { rs->Open(source, connection, cursorType, lockType, options); });
}

}  // namespace

// Unsigned subtraction works modulo 2^32, so a wrap between the two readings does no harm: start
// 0xFFFFFFFB and now 5 give 10.
uint32_t TickDifference(uint32_t now, uint32_t start) { return now - start; }

void WaitRetryInterval(const ControlBlock* cb) {
  uint32_t wait = static_cast<uint32_t>(cb->ADORetryWait);
  // Each pass sleeps only for what is left: with a wait of 25 and 16 ticks gone, the next Sleep
  // gets 9. A wait of 0 skips the loop.
  uint32_t start = GetTickCount();
  // Pauses on the tick source rather than spinning, so a test's manual clock
  // moves and a real wait costs no processor time.
  for (uint32_t waited = 0; waited < wait; waited = TickDifference(GetTickCount(), start))
    Sleep(wait - waited);
}

// Without a control block there is no limit, callback or wait to use, so the failure goes back to
// the caller. With ADORetryCount 2 a call runs at most three times: time-outs at counter 0 and 1
// are retried, and the one at 2 ends in FatalIoErrorExit. A count of 0 makes the first time-out
// fatal.
bool ShouldRetryAdoCall(ControlBlock* cb, HRESULT hr, const char* operation, int32_t& counter, int slot) {
  if (hr != DB_E_TIMEOUT || cb == nullptr) return false;
  const uint32_t code = static_cast<uint32_t>(DB_E_TIMEOUT);
  if (cb->ADORetryCount != kNoLimit && counter >= cb->ADORetryCount) {
    std::string text = Sprintf("%s Error 0x%08x Retried %d of %d.", operation, code, counter,
                               static_cast<int>(cb->ADORetryCount));
    // Recorded before the fatal exit, since control does not come back; the native code is cleared
    // so that none from an earlier error stands beside the time-out.
    cb->lastAdoError = code;
    cb->lastNativeError = 0;
    FatalIoErrorExit(text, cb);
  }
  // Counted before the messages are built, so the first retry is reported as 1.
  ++counter;
  std::string notice = Sprintf("The requested SQL action has timed out.  Retrying %d of %d.", counter,
                               static_cast<int>(cb->ADORetryCount));
  NotifyCallback(cb, kLevelRetryNotice, notice.c_str());
  std::string detail = Sprintf("%s Error 0x%08x Retry %d of %d. (%d, %u)", operation, code, counter,
                               static_cast<int>(cb->ADORetryCount), static_cast<int>(cb->IOId),
                               static_cast<unsigned>(cb->callItem));
  // Adds the provider's own error entries, one per line, and does so before the repeat, which may
  // replace them. An empty slot just leaves the detail text shorter.
  if (kvado::ConnectionPtr connection = ConnectionIn(cb, slot)) {
    kvado::ErrorsPtr errors = connection->Errors();
    for (long i = 0; i < errors->Count(); ++i) detail += "\r\n" + ErrorEntryText(*errors->Item(i));
  }
  NotifyCallback(cb, kLevelRetryDetail, detail.c_str());
  WaitRetryInterval(cb);
  return true;
}

HRESULT ExecuteCommandWithRetry(ControlBlock* cb, kvado::CommandPtr command, long* affected,
                                const kvado::Value& parameters, long options) {
  return ExecuteCommand(cb, kMainConnection, std::move(command), affected, parameters, options);
}

HRESULT ExecuteIdentityCommandWithRetry(ControlBlock* cb, kvado::CommandPtr command, long* affected,
                                        const kvado::Value& parameters, long options) {
  return ExecuteCommand(cb, kIdentityConnection, std::move(command), affected, parameters, options);
}

HRESULT ExecuteSqlWithRetry(ControlBlock* cb, kvado::ConnectionPtr connection, const std::string& text,
                            long* affected, long options) {
  return ExecuteSql(cb, kMainConnection, false, std::move(connection), text, affected, options);
}

// Running the same insert twice therefore succeeds both times: the second attempt's
// DB_E_INTEGRITYVIOLATION is turned into S_OK. Other integrity violations with that code are
// accepted as well.
HRESULT ExecuteSqlIgnoringDuplicate(ControlBlock* cb, kvado::ConnectionPtr connection,
                                    const std::string& text, long* affected, long options) {
  return ExecuteSql(cb, kMainConnection, true, std::move(connection), text, affected, options);
}

HRESULT ExecuteIdentitySqlWithRetry(ControlBlock* cb, kvado::ConnectionPtr connection,
                                    const std::string& text, long* affected, long options) {
  return ExecuteSql(cb, kIdentityConnection, false, std::move(connection), text, affected, options);
}

HRESULT ExecuteLockSqlWithRetry(ControlBlock* cb, int slot, const std::string& text, long* affected,
                                long options) {
  // The connection comes from the slot itself, so the statement and the errors shown in retry
  // messages belong to the same connection. The null test must precede ExecuteSql, which
  // dereferences the pointer.
  kvado::ConnectionPtr connection = ConnectionIn(cb, slot);
  if (connection == nullptr) throw kvcom::ComError(E_POINTER, "kvadoio", "The lock connection is not open.");
  return ExecuteSql(cb, slot, false, std::move(connection), text, affected, options);
}

HRESULT OpenRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs, const std::string& source,
                               kvado::ConnectionPtr connection, long cursorType, long lockType,
                               long options) {
  return OpenRecordset(cb, "Open Recordset", kMainConnection, std::move(rs), source,
                       std::move(connection), cursorType, lockType, options);
}

// The digit in the operation name is what tells this open from the main and reader ones in the
// retry detail.
HRESULT OpenIdentityRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs,
                                       const std::string& source, kvado::ConnectionPtr connection,
                                       long cursorType, long lockType, long options) {
  return OpenRecordset(cb, "Open Recordset2", kIdentityConnection, std::move(rs), source,
                       std::move(connection), cursorType, lockType, options);
}

HRESULT OpenReaderRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs,
                                     const std::string& source, kvado::ConnectionPtr connection,
                                     long cursorType, long lockType, long options) {
  return OpenRecordset(cb, "Open Recordset3", kReaderConnection, std::move(rs), source,
                       std::move(connection), cursorType, lockType, options);
}

HRESULT UpdateRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs) {
  return WithRetry(cb, "Update Recordset", kMainConnection, false, [&] { rs->Update(); });
}

HRESULT UpdateIdentityRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs) {
  return WithRetry(cb, "Update Recordset", kIdentityConnection, false, [&] { rs->Update(); });
}

// Uses the same slot as OpenRecordsetWithRetry, so time-outs while opening and while reading show
// errors from the same connection.
HRESULT MoveNextWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs) {
  return WithRetry(cb, "MoveNext Recordset", kMainConnection, false, [&] { rs->MoveNext(); });
}

HRESULT MoveNextReaderWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs) {
  return WithRetry(cb, "MoveNext Recordset3", kReaderConnection, false, [&] { rs->MoveNext(); });
}

// Being noexcept, it must convert whatever is thrown, or the program would terminate. A ComError
// keeps its own code, so a time-out comes back as DB_E_TIMEOUT; anything else becomes E_FAIL.
HRESULT OpenRecordsetDirect(kvado::RecordsetPtr rs, const std::string& source,
                            kvado::ConnectionPtr connection, long cursorType, long lockType,
                            long options) noexcept {
  try {
    rs->Open(source, connection, cursorType, lockType, options);
    return S_OK;
  } catch (const kvcom::ComError& e) {
    return e.Error();
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kvadoio
