// The general log, the encyclopedia log and IO.log, and the shared error reports.
//
// Several clients append to one encyclopedia log, from several processes.
// Every line is written through a file opened for appending, under a
// whole-file range lock held only for that write: a writer that finds the lock
// taken retries for up to 250 ms and then drops the line, counting it in the
// next counted line it manages to write.
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format_texts.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/clienttime.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/strings.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/log_api.h"
#include "kvos/append.h"
#include "kvos/clock.h"
#include "kvos/error.h"
#include "kvui/ui.h"
#include "kvui/window.h"
#include "strings_bridge.h"

namespace kvdbio {
namespace {

// Builds stamped lines, appends them to the general log, the encyclopedia log and IO.log, and
// spreads error reports over logs, box and screen. General and encyclopedia lines end in
// WriteLogEntryInner, which opens, locks, writes and closes the file for one line; with sqlSwitch
// set, encyclopedia lines go to the ADO library instead. IO.log is opened at its first line and
// stays open in g_ioLog until CloseIOLog. Lines with the count flag also maintain failedLogWrites
// in g_global, so a later line can show how many were lost.
constexpr int32_t kBusyRetryMs = 250;
HFILE g_ioLog = HFILE_ERROR;

// Bounded copy of a fixed field that may lack its terminator.
template <size_t N>
void field_text(char (&out)[N], const char* field, size_t width) {
  // One byte of out is kept for the terminator: a char[8] takes at most 7 characters, however wide
  // the field is.
  size_t n = strnlen(field, width < N - 1 ? width : N - 1);
  std::memcpy(out, field, n);
  out[n] = '\0';
}

struct LineStamp {
  char date[32];
  char time[32];
};

LineStamp stamp_now() {
  LineStamp s{};
  time_t t = KVGetClientTime();
  struct tm local {};
  // KVLocalTime returns 0 on success; otherwise both texts stay empty and the line is still
  // written.
  if (KVLocalTime(&t, &local) == 0) {
    GetNormalizedDate(&local, s.date, sizeof(s.date));
    GetNormalizedTime(&local, s.time, sizeof(s.time));
  }
  return s;
}

bool log_context_set() { return g_global != nullptr && g_global->logContext != nullptr; }

// Formats one line into out (kLogLineMax + 1 bytes); a longer line is cut,
// its line end kept.
int format_line(char* out, const LineStamp& s, const char* text, bool withCount) {
  char user[8] = "";
  char title[31] = "";  // the field may hold 30 characters without a terminator
  if (g_settings != nullptr) {
    field_text(user, g_settings->userName, sizeof(g_settings->userName));
    field_text(title, g_settings->appTitle, sizeof(g_settings->appTitle));
  }
  if (text == nullptr) text = "";
  int n;
  if (withCount) {
    // A blank stands in the count column while no write has failed, so the column is never missing
    // from a counted line.
    char count[16] = " ";
    if (log_context_set() && g_global->failedLogWrites != 0)
      std::snprintf(count, sizeof(count), "%u", g_global->failedLogWrites);
    n = std::snprintf(out, kLogLineMax + 1, "%s %s %7.7s %s %-10s %s\r\n", s.date, s.time, user,
                      count, title, text);
  } else {
    n = std::snprintf(out, kLogLineMax + 1, "%s %s %7.7s %-10s %s\r\n", s.date, s.time, user, title,
                      text);
  }
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  // snprintf returns the length the whole line needed, so a larger n means it was cut. Exactly
  // kLogLineMax still fits, as the buffer has one more byte for the terminator.
  if (n <= kLogLineMax) return n;
  // A cut line keeps its line end, so the next line of a shared log starts on
  // a line of its own.
  out[kLogLineMax - 2] = '\r';
  out[kLogLineMax - 1] = '\n';
  out[kLogLineMax] = '\0';
  return kLogLineMax;
}

bool write_all(HFILE file, const char* line, int length) {
  if (_llseek(file, 0, FILE_END) == HFILE_ERROR) return false;
  // A short write counts as a failure, not as a shorter line.
  return _lwrite(file, line, static_cast<UINT>(length)) == static_cast<UINT>(length);
}

// A counted line written clears the failed-writes count; one dropped adds to it.
void note_counted_write(bool written) {
  if (g_global == nullptr) return;
  if (written)
    g_global->failedLogWrites = 0;
  else
    ++g_global->failedLogWrites;
}

const char* ency_log_name() {
  return lpStringAddressUtil(g_settings != nullptr ? g_settings->stringTable : 0, kEncyLogNameId);
}

}  // namespace

TimeMs now_ms() {
  DWORD ticks = GetTickCount();
  // Splits the tick count: 12345 becomes 12 seconds and 345 milliseconds.
  return TimeMs{static_cast<int64_t>(ticks / 1000), static_cast<int32_t>(ticks % 1000)};
}

int32_t ElapsedMilliseconds(const TimeMs& later, const TimeMs& earlier) {
  int64_t seconds = later.seconds - earlier.seconds;
  // The result is held within 16-bit limits: 31 seconds or more gives 32767, less than -30 gives
  // -32768. In between the millisecond parts may borrow: 12 s 100 ms minus 11 s 900 ms is 1000 -
  // 800 = 200.
  if (seconds >= 31) return 32767;
  if (seconds < -30) return -32768;
  return static_cast<int32_t>(seconds * 1000 + (later.millis - earlier.millis));
}

void ElapsedTimeText(time_t later, time_t earlier, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  long d = static_cast<long>(later - earlier);
  long minutes = (d % 3600) / 60;
  long seconds = d % 60;
  // 3725 seconds gives 01:02:05. When the times are reversed, division leaves negative minutes and
  // seconds, which are made positive because they are printed as unsigned: -90 gives 00:01:30.
  std::snprintf(out, size, "%2.2ld:%2.2lu:%2.2lu", d / 3600,
                static_cast<unsigned long>(minutes < 0 ? -minutes : minutes),
                static_cast<unsigned long>(seconds < 0 ? -seconds : seconds));
}

}  // namespace kvdbio

using kvdbio::g_global;
using kvdbio::g_settings;

int32_t NetworkLogLine(const void*, const char* text) { return NetworkLog(text); }

void LockErrorReport(const char* text) {
  // In network mode the text is written twice to the encyclopedia log: here as a counted line, and
  // by ErrorLog as a plain one that also raises the error count.
  if (kvdbio::g_networkMode != 0) NetworkLog(text);
  ErrorLog(text);
  if (g_settings != nullptr && (g_settings->debugFlags & 0x0010))
    iEncyMessageBox(nullptr, text, MB_ICONSTOP);
}

void vOperationStartHook() {}
void vOperationEndHook() {}

extern "C" {

int32_t KV_STDCALL WriteLogEntryInner(const char* path, const char* text, int32_t countFlag) {
  if (path == nullptr || *path == '\0') return 0;
  // Taken before the retries, so the line carries the time of the call even if it is written
  // later.
  kvdbio::LineStamp stamp = kvdbio::stamp_now();
  kvdbio::TimeMs start = kvdbio::now_ms();
  for (;;) {
    if (kvdbio::ElapsedMilliseconds(kvdbio::now_ms(), start) >= kvdbio::kBusyRetryMs) break;
    HFILE file = KvOpenForAppend(path, FALSE);
    if (file == HFILE_ERROR) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) break;  // not busy: drop the line at once
      // A file is created only when it was reported missing; other open errors end the loop above.
      file = KvOpenForAppend(path, TRUE);
      if (file == HFILE_ERROR) break;
    }
    if (!LockFile(file, 0, 0, 0, 0)) {
      // Another writer holds the file: try again shortly.
      _lclose(file);
      // The file was closed before this pause and is opened afresh on the next round, so no handle
      // is kept while waiting.
      Sleep(1);
      continue;
    }
    char line[kvdbio::kLogLineMax + 1];
    // Formatted once the lock is held, and before note_counted_write clears the count, so the line
    // shows the failures up to this moment.
    int length = kvdbio::format_line(line, stamp, text, countFlag == 1);
    bool ok = kvdbio::write_all(file, line, length);
    UnlockFile(file, 0, 0, 0, 0);
    // A failed close makes the line count as failed too, although the write itself had succeeded.
    if (_lclose(file) == HFILE_ERROR) ok = false;
    if (countFlag == 1) kvdbio::note_counted_write(ok);
    return ok ? 1 : 0;
  }
  // Reached when the file could not be opened or the retry time ran out; the line is lost and a
  // counted one is recorded as such.
  if (countFlag == 1 && kvdbio::log_context_set()) kvdbio::note_counted_write(false);
  return 0;
}

int32_t KV_STDCALL WriteEncyLogEntryInner(EncyclopediaHandle* h, const char* fileName,
                                          const char* text, int32_t countFlag) {
  if (h == nullptr) return 0;
  // These encyclopedias have their log written by the ADO library, so no path is built and no file
  // lock is taken here.
  if (h->sqlSwitch != 0)
    return ADO_WriteEncyLogEntry(h, g_settings, fileName, text, static_cast<uint32_t>(countFlag));
  char path[261];
  kvdbio::bounded_copy(path, sizeof(path), h->encyPath, sizeof(h->encyPath));
  // No separator is added, so the folder text must already end with one.
  kvdbio::bounded_append(path, sizeof(path), fileName != nullptr ? fileName : "");
  return WriteLogEntryInner(path, text, countFlag);
}

void KV_STDCALL WriteLog(const char* text) {
  if (g_settings == nullptr || (g_settings->generalLog & 1u) == 0) return;
  char path[516 + 260];
  // The folder is limited to 516 bytes with its terminator, which leaves at least 260 for the file
  // name.
  kvdbio::bounded_copy(path, 516, g_settings->logFolder, sizeof(g_settings->logFolder));
  kvdbio::bounded_append(path, sizeof(path), KVXResGetLocalStringPtr(kvdbio::kGeneralLogNameId));
  WriteLogEntryInner(path, text, 0);
}

void KV_STDCALL WriteEncycLog(const char* text) {
  if (!kvdbio::log_context_set() || g_global->encyPath[0] == '\0') return;
  WriteEncyLogEntryInner(g_global, kvdbio::ency_log_name(), text, 0);
}

void KV_STDCALL ErrorLog(const char* text) {
  if (!kvdbio::log_context_set()) return;
  uint8_t* count = g_global->logContext + kvdbio::kLogContextErrorCount;
  uint32_t n;
  // Copied out and back with memcpy, because the counter lies in a byte array and need not be
  // aligned for a 32-bit access.
  std::memcpy(&n, count, sizeof(n));
  ++n;
  std::memcpy(count, &n, sizeof(n));
  // The error has been counted by now even if there is no folder to log it in.
  if (g_global->encyPath[0] != '\0')
    WriteEncyLogEntryInner(g_global, kvdbio::ency_log_name(), text, 0);
}

int32_t KV_STDCALL NetworkLog(const char* text) {
  // The last argument makes this a counted line. The function returns 0 whether or not the line
  // was written.
  if (kvdbio::log_context_set()) WriteEncyLogEntryInner(g_global, kvdbio::ency_log_name(), text, 1);
  return 0;
}

void LockLog(const char* format, ...) {
  if (g_settings == nullptr || (g_settings->debugFlags & 0x8000u) == 0 || format == nullptr) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  // Text beyond 511 characters is cut.
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  NetworkLog(text);
}

int32_t KV_STDCALL IOLog(const char* text) {
  if (!kvdbio::log_context_set()) return 0;
  // The 8 extra bytes hold the file name and its terminator, even after a folder that fills its
  // 261 bytes.
  char path[261 + 8];
  const char* folder = g_settings != nullptr ? g_settings->programFolder : "";
  kvdbio::bounded_copy(path, 261, folder, g_settings != nullptr ? sizeof(g_settings->programFolder) : 1);
  kvdbio::bounded_append(path, sizeof(path), "IO.log");
  WriteIOLogEntryInner(path, text);
  return 0;
}

void IOLogFormatted(const char* format, ...) {
  if (format == nullptr) return;
  char text[kvdbio::kLogLineMax + 1];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  IOLog(text);
}

int32_t KV_STDCALL WriteIOLogEntryInner(const char* path, const char* text) {
  kvdbio::LineStamp stamp = kvdbio::stamp_now();
  // Once the file is open, path is not looked at; another path takes effect only after CloseIOLog.
  if (kvdbio::g_ioLog == HFILE_ERROR) {
    if (path == nullptr || *path == '\0') return 0;
    HFILE file = KvOpenForAppend(path, FALSE);
    if (file == HFILE_ERROR) file = KvOpenForAppend(path, TRUE);
    if (file == HFILE_ERROR) return 0;
    kvdbio::g_ioLog = file;
  }
  char line[kvdbio::kLogLineMax + 1];
  int length = kvdbio::format_line(line, stamp, text, false);
  // Unlike the other logs, this one is written without a range lock and without retries.
  return kvdbio::write_all(kvdbio::g_ioLog, line, length) ? 1 : 0;
}

int32_t KV_STDCALL CloseIOLog(void) {
  if (kvdbio::g_ioLog != HFILE_ERROR) {
    _lclose(kvdbio::g_ioLog);
    // Marks the file as closed, so the next line opens it again and a second close does nothing.
    kvdbio::g_ioLog = HFILE_ERROR;
  }
  return 0;
}

int32_t KV_STDCALL KVDBIO_GetDeltaServerTime(EncyclopediaHandle* h, uint32_t argument) {
  // Only an encyclopedia with sqlSwitch set has a time difference to ask for; a null handle or a
  // file-based one gives 0.
  if (h != nullptr && h->sqlSwitch != 0) return KVADOIO_GetDeltaServerTime(h, argument);
  return 0;
}

int32_t KV_STDCALL OutofMemoryGlobal(int32_t code) {
  size_t largest = GlobalCompact(0);
  char text[100];
  // The temporary string lives until the end of this statement, so its pointer is valid for the
  // copy. The text is held to the buffer size.
  kvdbio::bounded_copy(text, sizeof(text),
                       kvdbio::TextFormat(kvdbio::texts::kOutOfMemory, static_cast<int>(code),
                                          static_cast<unsigned long>(largest))
                           .c_str(),
                       sizeof(text));
  WriteLog(text);
  ErrorLog(text);
  MessageBeep(0);
  iEncyMessageBox(nullptr, text, MB_ICONSTOP);
  return 1;
}

}  // extern "C"

namespace kvdbio {
namespace {

// The file-error report; systemText is appended after " - " when given.
void file_error_report(const char* fileName, uint32_t messageId, bool toLogs, bool toBox,
                       bool toScreen, const char* systemText) {
  char text[kLogLineMax + 1];
  bounded_copy(text, sizeof(text),
               TextFormat(texts::kFileErrorReport, fileName != nullptr ? fileName : "",
                          lpStringAddress(messageId))
                   .c_str(),
               sizeof(text));
  if (systemText != nullptr) {
    // The separator and system text are cut at the end of the buffer, so a long file name shortens
    // them.
    bounded_append(text, sizeof(text), " - ");
    bounded_append(text, sizeof(text), systemText);
  }
  if (toLogs) {
    // ErrorLog also raises the error count, so a report kept out of the logs is not counted
    // either.
    WriteLog(text);
    ErrorLog(text);
  }
  if (toBox) iEncyMessageBox(GetFocus(), text, MB_ICONSTOP);
  if (toScreen) ScrnPrintLine(text);
}

}  // namespace
}  // namespace kvdbio

extern "C" {

int32_t KV_STDCALL FileErrorSelectiveReporting(const char* fileName, uint32_t messageId,
                                               int32_t toLogs, int32_t toBox, int32_t toScreen) {
  kvdbio::file_error_report(fileName, messageId, toLogs != 0, toBox != 0, toScreen != 0, nullptr);
  return 1;
}

int32_t KV_STDCALL FileError(const char* fileName, uint32_t messageId) {
  // The usual report goes to both logs and a box, not to the screen.
  return FileErrorSelectiveReporting(fileName, messageId, 1, 1, 0);
}

int32_t KV_STDCALL FileErrorWithText(const char* fileName, uint32_t messageId) {
  char* system = nullptr;
  // The last error is read before any other call can replace it. Callers such as LockFileAttempt
  // rely on this when they set the code themselves just before reporting.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, GetLastError(), 1024, reinterpret_cast<char*>(&system), 0, nullptr);
  kvdbio::file_error_report(fileName, messageId, true, true, false,
                            system != nullptr ? system : "");
  // Freed only after the report, which reads the text directly from this buffer.
  if (system != nullptr) LocalFree(system);
  return 1;
}

}  // extern "C"
