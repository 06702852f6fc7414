// The application core library (kvdesign), the calls of the file set and the
// logs: the I/O log and quiet switches, the product name, message boxes, the
// string source, the QA and named logs and the final-close notice. Switches
// are plain setters and getters.
#pragma once
#include <string>
#include <vector>

#include "kvos/types.h"

extern "C" {
// I/O log options the application chose (bits: see the front library's settings).
WORD wGetIOLogValue(void);
void KVSetIOLogValue(WORD value);
// Nonzero when the program runs without a user: no message boxes.
BOOL KVRunQuiet(void);
void KVSetRunQuiet(BOOL quiet);
// The user the application authenticated; "" until it names one (null clears).
const char* lpstrKVGetAuthUser(void);
void KVSetAuthUser(const char* user);
const char* lpszProductName(void);
// A message box shown the way the application shows all of its boxes.
int KVCheckMessageBox(HWND owner, const char* text, const char* caption, UINT flags);
// Texts of the application's own string source.
const char* lpStringAddress(UINT id);
// A line for the QA log, or the error log when no QA run is going on.
void QAMessageOrErrorLog(const char* text);
// A line for one of the application's named logs.
void WriteAnyLog(const char* logName, const char* text);
// The application's own work at the final close of an encyclopedia.
void IMFFinalCloseEncy(void);
}

namespace kvappcore {
// What the calls above were given, for tests; cleared by clear_kvdesign_log().
struct KvdesignLog {
  std::vector<std::string> qa;             // QAMessageOrErrorLog
  std::vector<std::string> anyLog;         // WriteAnyLog: "name: text"
  int finalCloses = 0;                     // IMFFinalCloseEncy
};
KvdesignLog kvdesign_log();
void clear_kvdesign_log();
}  // namespace kvappcore
