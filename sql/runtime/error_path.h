// The error path of the SQL library: the guard that every database operation
// runs under, the reporters that collect the provider's error details, the
// status callback, and the fatal stop that rolls back, releases the
// application locks and ends the process with exit code 99.
//
// Catch codes: 234 a COM error (kvcom::ComError), 233 any other exception of
// the C++ library (std::exception, std::bad_alloc included), 236 anything
// else. 235, a processor fault, is never caught: nothing is recoverable after
// one here, and the process is left to end as the system ends it.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "kvado/ado.h"
#include "kvadoio/control_block.h"
#include "kvcom/hresult.h"

namespace kvadoio {

enum CatchCode : int32_t {
  kCatchClassLibrary = 233,
  kCatchComError = 234,
  kCatchProcessorFault = 235,
  kCatchOther = 236,
};

enum CallbackLevel : int32_t {
  kLevelInformation = 0,
  kLevelWarning = 1,
  kLevelFatal = 3,
  kLevelRetryDetail = 4,
  kLevelRetryNotice = 5,
  kLevelTrace = 99,
};

constexpr int kFatalExitCode = 99;

std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Calls the block's callback with (level, text, a, b, 0, 0); 0 without one.
int32_t NotifyCallback(const ControlBlock* cb, int32_t level, const char* text, int32_t a = 0,
                       int32_t b = 0);

// One error of a connection's Errors as the COM-error and retry texts show it.
std::string ErrorEntryText(const kvado::Error& e);

// The reporters. Each names the connection slot the failing step used; a
// reporter returns only when that slot is empty, except ComErrorExConn, which
// always ends the process.
[[noreturn]] void ComErrorExConn(const kvcom::ComError& error, ControlBlock* cb, int slot) noexcept;
void MfcErrorExConn(const std::exception& error, ControlBlock* cb, int slot) noexcept;
void UnknownErrorExConn(ControlBlock* cb, int slot) noexcept;
void AdoErrorExConn(ControlBlock* cb, const char* prefix, int slot) noexcept;

// The fatal stop; never returns.
[[noreturn]] void FatalIoErrorExit(const std::string& message, ControlBlock* cb) noexcept;

// Runs one schema statement without records; a refused statement is shown in
// a message box (with secret, when given, masked) and gives -1, else 0.
int32_t ExecuteSchemaStatement(const std::string& statement, const kvado::ConnectionPtr& connection,
                               std::string_view secret = {});

// Runs body under the four handlers: 0 when it completes, else the catch code
// after the step's site is recorded and its reporter has run (a COM error, or
// any failure while the slot holds a connection, ends the process there).
template <class Body>
int32_t Guarded(ControlBlock* cb, int32_t errorSite, int slot, Body&& body) noexcept {
  auto mark = [&] {
    if (cb != nullptr) cb->ErrorSite = errorSite;
  };
  try {
    body();
    return 0;
  } catch (const kvcom::ComError& e) {
    mark();
    ComErrorExConn(e, cb, slot);
  } catch (const std::exception& e) {
    mark();
    MfcErrorExConn(e, cb, slot);
    return kCatchClassLibrary;
  } catch (...) {
    mark();
    UnknownErrorExConn(cb, slot);
    return kCatchOther;
  }
}

}  // namespace kvadoio
