/*
 * Holds the application's log, quiet and user settings and records messages in memory so that they
 * can be read back. The writers append to one shared log under a mutex and also send the text to
 * the debug output; readers take a snapshot and may clear the log between steps.
 */
#include "kvappcore/kvdesign_io.h"

#include <atomic>
#include <mutex>

#include "kvappcore/strings.h"
#include "kvos/error.h"
#include "kvui/ui.h"

namespace kvappcore {
namespace {

std::mutex g_mutex;
// Switches the application may set from any thread.
std::atomic<WORD> g_ioLogValue{0};
std::atomic<BOOL> g_quiet{FALSE};
std::string g_authUser;
KvdesignLog g_log;

}  // namespace

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
KvdesignLog kvdesign_log() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_log;
}

void clear_kvdesign_log() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log = KvdesignLog{};
}

}  // namespace kvappcore

using kvappcore::g_log;
using kvappcore::g_mutex;

extern "C" {

WORD wGetIOLogValue(void) { return kvappcore::g_ioLogValue; }
void KVSetIOLogValue(WORD value) { kvappcore::g_ioLogValue = value; }
BOOL KVRunQuiet(void) { return kvappcore::g_quiet; }
void KVSetRunQuiet(BOOL quiet) { kvappcore::g_quiet = quiet; }
// The pointer refers to the stored string and holds only until the next KVSetAuthUser call changes
// it.
const char* lpstrKVGetAuthUser(void) { return kvappcore::g_authUser.c_str(); }
void KVSetAuthUser(const char* user) { kvappcore::g_authUser = user != nullptr ? user : ""; }
const char* lpszProductName(void) { return "KV Design"; }

int KVCheckMessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
  return MessageBoxA(owner, text, caption, flags);
}

const char* lpStringAddress(UINT id) { return KVXResGetLocalStringPtr(id); }

void QAMessageOrErrorLog(const char* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A null text is still recorded, as an empty entry, so the number of entries matches the number
  // of calls.
  g_log.qa.emplace_back(text != nullptr ? text : "");
  OutputDebugStringA(text);
}

void WriteAnyLog(const char* logName, const char* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Name and text become one entry: "io" and "open" are kept as "io: open".
  g_log.anyLog.push_back(std::string(logName != nullptr ? logName : "") + ": " +
                         (text != nullptr ? text : ""));
  OutputDebugStringA(text);
}

void IMFFinalCloseEncy(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only the number of calls is kept; nothing is closed here.
  ++g_log.finalCloses;
}

}  // extern "C"
