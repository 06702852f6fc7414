// Database calls that wait out other users' locks: each wrapper repeats its
// call after the provider's time-out (0x80040E31), pausing ADORetryWait
// milliseconds between attempts and reporting each retry through the status
// callback, up to ADORetryCount retries (-1: no limit) before the fatal stop.
// Any other failure is raised at once, for the caller's guard to report.
//
// Each wrapper takes the control block, then the object and the arguments of
// the call; it returns the call's result code (never negative) and keeps its
// own reference to the object for the duration. The connection slot it names
// is the one whose errors the retry messages show.
#pragma once
#include <cstdint>
#include <string>

#include "kvado/ado.h"
#include "kvadoio/control_block.h"
#include "kvcom/hresult.h"

namespace kvadoio {

// Whether a failed call is to be repeated: true after the retry has been
// counted, reported and waited for; false when the failure is not a time-out.
// Does not return once the retries are used up.
bool ShouldRetryAdoCall(ControlBlock* cb, HRESULT hr, const char* operation, int32_t& counter,
                        int slot);
void WaitRetryInterval(const ControlBlock* cb);
// Milliseconds from start to now on a tick counter that wraps at 2^32.
uint32_t TickDifference(uint32_t now, uint32_t start);

HRESULT ExecuteCommandWithRetry(ControlBlock* cb, kvado::CommandPtr command, long* affected,
                                const kvado::Value& parameters, long options);
HRESULT ExecuteIdentityCommandWithRetry(ControlBlock* cb, kvado::CommandPtr command, long* affected,
                                        const kvado::Value& parameters, long options);
HRESULT ExecuteSqlWithRetry(ControlBlock* cb, kvado::ConnectionPtr connection, const std::string& text,
                            long* affected, long options);
// As ExecuteSqlWithRetry; an integrity violation (a duplicate key) counts as done.
HRESULT ExecuteSqlIgnoringDuplicate(ControlBlock* cb, kvado::ConnectionPtr connection,
                                    const std::string& text, long* affected, long options);
HRESULT ExecuteIdentitySqlWithRetry(ControlBlock* cb, kvado::ConnectionPtr connection,
                                    const std::string& text, long* affected, long options);
// On the connection of the slot given (the Oracle lock connection).
HRESULT ExecuteLockSqlWithRetry(ControlBlock* cb, int slot, const std::string& text, long* affected,
                                long options);
HRESULT OpenRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs, const std::string& source,
                               kvado::ConnectionPtr connection, long cursorType, long lockType,
                               long options);
HRESULT OpenIdentityRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs,
                                       const std::string& source, kvado::ConnectionPtr connection,
                                       long cursorType, long lockType, long options);
HRESULT OpenReaderRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs,
                                     const std::string& source, kvado::ConnectionPtr connection,
                                     long cursorType, long lockType, long options);
HRESULT UpdateRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs);
HRESULT UpdateIdentityRecordsetWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs);
HRESULT MoveNextWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs);
HRESULT MoveNextReaderWithRetry(ControlBlock* cb, kvado::RecordsetPtr rs);

// Opens once, without retry; the caller raises a negative result.
HRESULT OpenRecordsetDirect(kvado::RecordsetPtr rs, const std::string& source,
                            kvado::ConnectionPtr connection, long cursorType, long lockType,
                            long options) noexcept;

}  // namespace kvadoio
