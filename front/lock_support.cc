// What the lock code needs from the rest of the front library: texts, logs,
// boxes, window state, paths and the file set.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbcs.h"
#include "globals.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/strings.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/log_api.h"
#include "kvos/append.h"
#include "kvos/error.h"
#include "kvui/window.h"
#include "lock.h"
#include "log.h"

namespace kvdbio {

// Adapts the library's string, log, box and file-set functions to the forms the lock code uses.
// Most wrappers just pass a std::string on as a C string; others turn a null text into an empty
// one or a status code into a yes or no. The logging functions hold no state here: the settings
// and handle they depend on are process-wide.
std::string LockText(unsigned id) {
  uint32_t table = g_settings != nullptr ? g_settings->stringTable : 0;
  const char* text = lpStringAddressUtil(table, id);
  return text != nullptr ? text : "";
}

void LockLogLine(const char* format, ...) {
  // LockLog tests the same bit; testing it here first avoids formatting text that would be thrown
  // away.
  if (g_settings == nullptr || (g_settings->debugFlags & 0x8000) == 0) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  // Passed as an argument, not as the format, so a percent sign in the finished text is not
  // interpreted again.
  LockLog("%s", buffer);
}

void LockNetworkLog(const std::string& text) { NetworkLogLine(nullptr, text.c_str()); }
void LockIoLog(const std::string& text) { IOLog(text.c_str()); }
void LockErrorLog(const std::string& text) { ErrorLog(text.c_str()); }
void LockGeneralLog(const std::string& text) { WriteLog(text.c_str()); }
void LockEncyLog(const std::string& text) { WriteEncycLog(text.c_str()); }
// The leading :: is essential: without it the call would convert the text back to std::string and
// recurse into this function.
void LockErrorReport(const std::string& text) { ::LockErrorReport(text.c_str()); }

void LockFileError(const std::string& file, unsigned id, bool withSystemText) {
  if (withSystemText)
    FileErrorWithText(file.c_str(), id);
  else
    FileError(file.c_str(), id);
}

void LockQaMessage(const std::string& text) { QAMessageOrErrorLog(text.c_str()); }

int LockMessageBox(const std::string& text, UINT flags) {
  return iEncyMessageBox(nullptr, text.c_str(), flags);
}

int LockMessageBoxId(unsigned id, UINT flags) { return iEncyMessageBoxId(nullptr, id, flags); }

bool LockWindowEnabled(void* window) { return IsWindowEnabled(window) != FALSE; }

std::string LockElapsedText(long later, long earlier) {
  char text[64];
  ElapsedTimeText(static_cast<time_t>(later), static_cast<time_t>(earlier), text, sizeof(text));
  return text;
}

std::string LockSystemText(DWORD code) {
  char* text = nullptr;
  // The system allocates the buffer and stores its address in text. Inserts are ignored because
  // there are no arguments to fill placeholders such as %1.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 1024, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  // The buffer belongs to the caller and is released only after its text was copied.
  if (text != nullptr) LocalFree(text);
  return out;
}

int LockOpenFileSet(EncyclopediaHandle* h, int mode) {
  // The length is bounded by the field, which may be full and lack a terminator.
  std::string path(h->encyPath, strnlen(h->encyPath, sizeof(h->encyPath)));
  // The open call reports success as 0; callers here expect 1.
  return Open_dB3_Databases_E(path.c_str(), h, mode, 31, 111) == 0 ? 1 : 0;
}

void LockCloseFileSet(EncyclopediaHandle* h) { Close_dB3_Databases_E(h, 111); }

bool LockSamePath(const char* a, const char* b) {
  // Null compares as an empty path.
  return iDBCSStrICmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

}  // namespace kvdbio
