// Inner routines of the logs that the lock, record-lock and creation code share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace kvdbio {

// Offsets in the caller's log context record.
constexpr size_t kLogContextErrorCount = 2273;
constexpr size_t kLogContextReadOnly = 2293;
constexpr size_t kLogContextSignatureFlag = 2305;

// Text ids of the log file names.
constexpr unsigned kGeneralLogNameId = 49251;  // cressa
constexpr unsigned kEncyLogNameId = 48609;     // kvnutl

// Longest formatted log line, its line end included.
constexpr int kLogLineMax = 1023;

// A time in seconds and milliseconds, as the busy retry measures it.
struct TimeMs {
  int64_t seconds;
  int32_t millis;
};
TimeMs now_ms();
// later - earlier in milliseconds, saturated: 32767 when the seconds differ by
// 31 or more, -32768 when by less than -30.
int32_t ElapsedMilliseconds(const TimeMs& later, const TimeMs& earlier);
// later - earlier as "HH:MM:SS" ("%2.2ld:%2.2lu:%2.2lu"), into out of size bytes.
void ElapsedTimeText(time_t later, time_t earlier, char* out, size_t size);

}  // namespace kvdbio

// The same as NetworkLog; the first argument is not read.
int32_t NetworkLogLine(const void* ignored, const char* text);
// A lock failure: network log in network mode, error log, and a box when the
// debug flags ask for it.
void LockErrorReport(const char* text);
// Called around record-lock, creation and reposition work; they do nothing.
void vOperationStartHook();
void vOperationEndHook();
