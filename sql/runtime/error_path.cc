/*
 * Turns a failed database call into a report and ends the process. A reporter reads the Errors of
 * the connection in the given slot, saves the numbers of the first entry in the control block,
 * joins the entries into one text and hands it to FatalIoErrorExit. That function rolls back where
 * the provider allows it, releases the SQL Server application locks, clears the lock counters,
 * shows the text through the status callback or a message box, and exits. ExecuteSchemaStatement
 * stands apart: it shows a refused statement and returns -1 to its caller.
 */
#include "runtime/error_path.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kvui/ui.h"
#include "runtime/app_locks.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/texts.h"

namespace kvadoio {
namespace {

constexpr size_t kFatalHeadingSize = 1024;
constexpr size_t kSchemaMessageSize = 2048;
// A stored-procedure call that returns no records.
constexpr long kProcedureNoRecords = kvado::adCmdStoredProc | kvado::adExecuteNoRecords;

// Formats in two passes: the first measures, the second writes. The first pass uses up its
// argument list, so it works on a copy. For "%d" with 1234 it measures 4, the buffer gets 5 bytes
// to hold the terminator, and the result is cut back to 4. A formatting error or an empty result
// gives an empty string.
std::string VSprintf(const char* format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Numbers are shown as the 32-bit codes they are.
unsigned ErrorNumber(const kvado::Error& e) { return static_cast<uint32_t>(e.Number()); }

// cb must not be null. Callers get here with a connection found through it, and ConnectionIn finds
// none for a null block.
void KeepFirstError(ControlBlock* cb, const kvado::Error& e) {
  cb->lastAdoError = static_cast<uint32_t>(e.Number());
  cb->lastNativeError = static_cast<int32_t>(e.NativeError());
}

void ReleaseApplicationLock(const kvado::ConnectionPtr& connection, const char* name) {
  if (connection == nullptr) return;
  // A failure is swallowed, because the process is about to end and the remaining locks must still
  // get their turn.
  try {
    connection->Execute(ReleaseAppLockStatement(name), nullptr, kProcedureNoRecords);
  } catch (...) {
  }
}

// The statement as a message may show it.
std::string Masked(const std::string& statement, std::string_view secret) {
  if (secret.empty()) return statement;
  std::string out = statement;
  // The search resumes after the three asterisks, so a secret that is itself an asterisk cannot
  // match its own replacement and loop for ever.
  for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
    out.replace(at, secret.size(), "***");
  return out;
}

// Reports through AdoErrorExConn; should even that fail, the reporter's own
// fallback text ends the process.
void ReportWithPrefix(ControlBlock* cb, const char* prefix, int slot, const char* fallback) noexcept {
  try {
    AdoErrorExConn(cb, prefix, slot);
  } catch (...) {
    FatalIoErrorExit(fallback, cb);
  }
}

}  // namespace

std::string Sprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = VSprintf(format, ap);
  va_end(ap);
  return out;
}

int32_t NotifyCallback(const ControlBlock* cb, int32_t level, const char* text, int32_t a, int32_t b) {
  if (cb == nullptr) return 0;
  StatusCallback callback = cb->statusCallback;
  if (callback == nullptr) return 0;
  return callback(level, text, a, b, 0, 0);
}

std::string ErrorEntryText(const kvado::Error& e) {
  // A number such as -2147467259 is shown as 80004005, while the native code stays a signed
  // decimal.
  return Sprintf("Number = %08x;\r\nNativeCode = %d;\r\nSource = %s;\r\nDesc = %s", ErrorNumber(e),
                 static_cast<int>(e.NativeError()), e.Source().c_str(), e.Description().c_str());
}

void AdoErrorExConn(ControlBlock* cb, const char* prefix, int slot) noexcept {
  kvado::ConnectionPtr connection = ConnectionIn(cb, slot);
  // An empty slot has no errors to read, so the reporter returns and Guarded can hand its catch
  // code to the caller.
  if (connection == nullptr) return;
  std::string text;
  try {
    text = prefix;
    kvado::ErrorsPtr errors = connection->Errors();
    for (long i = 0; i < errors->Count(); ++i) {
      kvado::ErrorPtr e = errors->Item(i);
      if (i == 0) KeepFirstError(cb, *e);
      else text += "\r\n";
      text += Sprintf("Number=%08lx;\r\n  NativeCode=%d;\r\n Src=%s;\r\n Desc=%s",
                      static_cast<unsigned long>(ErrorNumber(*e)), static_cast<int>(e->NativeError()),
                      e->Source().c_str(), e->Description().c_str());
    }
  } catch (...) {
    FatalIoErrorExit("AdoErrorExConn : An ADO Error occured!\r\nUnable to log error due to an unknown Exception.",
                     cb);
  }
  FatalIoErrorExit(text, cb);
}

void MfcErrorExConn(const std::exception& /*error*/, ControlBlock* cb, int slot) noexcept {
  ReportWithPrefix(cb, "MfcErrorExConn : ERROR CONDITION!\r\n", slot,
                   "MfcErrorExConn : An ADO Error occured!\r\nUnable to log error due to an unknown Exception.");
}

void UnknownErrorExConn(ControlBlock* cb, int slot) noexcept {
  ReportWithPrefix(cb, "UnknownErrorExConn : ERROR CONDITION!\r\n", slot,
                   "UnknownErrorExConn : Unhandled Exception in Exception Handler!");
}

void ComErrorExConn(const kvcom::ComError& error, ControlBlock* cb, int slot) noexcept {
  std::string text;
  try {
    kvado::ConnectionPtr connection = ConnectionIn(cb, slot);
    kvado::ErrorsPtr errors = connection != nullptr ? connection->Errors() : nullptr;
    // The connection's own entries are preferred, as one failure may leave several. When the slot
    // is empty or the provider recorded nothing, the thrown error itself supplies the text and the
    // native code becomes 0.
    if (errors != nullptr && errors->Count() > 0) {
      for (long i = 0; i < errors->Count(); ++i) {
        kvado::ErrorPtr e = errors->Item(i);
        if (i == 0) KeepFirstError(cb, *e);
        else text += "\r\n";
        text += ErrorEntryText(*e);
      }
    } else {
      if (cb != nullptr) {
        cb->lastNativeError = 0;
        cb->lastAdoError = static_cast<uint32_t>(error.Error());
      }
      text = Sprintf("Number = %08x\r\nMessage = %s\r\nSource = %s\r\nDesc = %s",
                     static_cast<uint32_t>(error.Error()), error.ErrorMessage().c_str(),
                     error.Source().c_str(), error.Description().c_str());
    }
  } catch (...) {
    FatalIoErrorExit("An ADO Error occured!\r\nUnable to log error due to an unknown Exception.", cb);
  }
  FatalIoErrorExit(text, cb);
}

void FatalIoErrorExit(const std::string& message, ControlBlock* cb) noexcept {
  if (cb != nullptr) {
    kvado::ConnectionPtr main = ConnectionIn(cb, kMainConnection);
    if (main != nullptr) {
      // A provider that lacks the property, or fails to give it, leaves this at 0, and the
      // rollback below is skipped.
      int32_t transactionDdl = 0;
      try {
        transactionDdl = main->Properties()->Item("Transaction DDL")->Value().as_i4();
      } catch (...) {
      }
      if (transactionDdl != 0) {
        for (int slot = kMainConnection; slot <= kLockConnection; ++slot) {
          kvado::ConnectionPtr connection = ConnectionIn(cb, slot);
          if (connection == nullptr) continue;
          // A connection with no open transaction may refuse the rollback; the error is ignored so
          // that the loop reaches the remaining slots.
          try {
            connection->RollbackTrans();
          } catch (...) {
          }
        }
      }
    }
    // Released whatever the counters say: other users wait on these locks.
    if (cb->ServerKind == kServerSqlServer) {
      ReleaseApplicationLock(main, "SingleThread");
      ReleaseApplicationLock(main, "CriticalRegion");
      ReleaseApplicationLock(ConnectionIn(cb, kIdentityConnection), "GetddIdentity");
    }
    cb->singleThreadCount = 0;
    cb->criticalRegionCount = 0;
    cb->getIdentityCount = 0;
  }

  std::string text;
  try {
    // ErrorSite 281 with IOId 17 and zeros elsewhere gives (281, 17, 0, 0, 0).
    std::string where = cb == nullptr
                            ? std::string("(0, 0, 0, 0, 0)")
                            : Sprintf("(%d, %d, %u, %u, %d)", static_cast<int>(cb->ErrorSite),
                                      static_cast<int>(cb->IOId), static_cast<unsigned>(cb->callWorkspace),
                                      static_cast<unsigned>(cb->callItem),
                                      static_cast<int>(cb->singleThreadMode));
    text = FormatText<kFatalStopText>(kFatalHeadingSize, where.c_str()) + message;
  } catch (...) {
  }
  try {
    StatusCallback callback = cb != nullptr ? cb->statusCallback : nullptr;
    if (callback != nullptr) {
      // Unlike NotifyCallback, which passes zeros, the last two arguments carry the saved error
      // numbers. They arrive even if the formatting above failed and left the text empty.
      callback(kLevelFatal, text.c_str(), 0, 0, static_cast<int32_t>(cb->lastAdoError),
               cb->lastNativeError);
    } else {
      MessageBoxA(nullptr, text.c_str(), nullptr, MB_TASKMODAL | MB_ICONSTOP);
    }
  } catch (...) {
  }
  // Reached whatever the callback returns or throws.
  std::exit(kFatalExitCode);
}

int32_t ExecuteSchemaStatement(const std::string& statement, const kvado::ConnectionPtr& connection,
                               std::string_view secret) {
  // A COM error becomes -1, and a missing connection is thrown as one so that it is shown the same
  // way. Another kind of exception passes on to the caller.
  try {
    if (connection == nullptr) throw kvcom::ComError(E_POINTER, "kvadoio", "No connection is open.");
    connection->Execute(statement, nullptr, kvado::adExecuteNoRecords);
    return 0;
  } catch (const kvcom::ComError& e) {
    // The server may quote the statement back in its description.
    std::string source = Masked(e.Source(), secret);
    std::string description = Masked(e.Description(), secret);
    std::string shown = Masked(statement, secret);
    std::string message = FormatText<kSchemaStatementFailedText>(
        kSchemaMessageSize, source.c_str(), description.c_str(), shown.c_str());
    MessageBoxA(nullptr, message.c_str(), nullptr, MB_OK);
    return -1;
  }
}

}  // namespace kvadoio
