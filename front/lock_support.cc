// What the lock code needs from the rest of the front library: texts, logs,
// boxes, window state, paths and the file set.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbcs.h"
#include "globals.h"
#include "kvappcore/strings.h"
#include "kvos/error.h"
#include "kvui/ui.h"
#include "lock.h"

namespace kvdbio {

std::string LockText(unsigned id) {
  uint32_t table = g_settings != nullptr ? g_settings->stringTable : 0;
  const char* text = lpStringAddressUtil(table, id);
  return text != nullptr ? text : "";
}

std::string LockFormat(unsigned id, ...) {
  std::string format = LockText(id);
  char buffer[4096];
  va_list args;
  va_start(args, id);
  std::vsnprintf(buffer, sizeof(buffer), format.c_str(), args);
  va_end(args);
  return buffer;
}

// The log lines stay with the debugger output until the shared logs are
// linked in here.
void LockLogLine(const char* format, ...) {
  if (g_settings == nullptr || (g_settings->debugFlags & 0x8000) == 0) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  LockNetworkLog(buffer);
}

namespace {
void Debug(const char* kind, const std::string& text) {
  OutputDebugStringA((std::string(kind) + text + "\n").c_str());
}
}  // namespace

void LockNetworkLog(const std::string& text) { Debug("network: ", text); }
void LockIoLog(const std::string& text) { Debug("io: ", text); }
void LockErrorLog(const std::string& text) { Debug("error: ", text); }
void LockGeneralLog(const std::string& text) { Debug("log: ", text); }
void LockEncyLog(const std::string& text) { Debug("ency: ", text); }

void LockErrorReport(const std::string& text) {
  if (g_networkMode != 0) LockNetworkLog(text);
  LockErrorLog(text);
  if (g_settings != nullptr && (g_settings->debugFlags & 0x0010) != 0)
    LockMessageBox(text, MB_ICONSTOP);
}

void LockFileError(const std::string& file, unsigned id, bool withSystemText) {
  std::string text = file + ": " + LockText(id);
  if (withSystemText) text += " - " + LockSystemText(GetLastError());
  LockGeneralLog(text);
  LockErrorLog(text);
  LockMessageBox(text, MB_ICONSTOP);
}

void LockQaMessage(const std::string& text) { Debug("qa: ", text); }

int LockMessageBox(const std::string& text, UINT flags) {
  return MessageBoxA(nullptr, text.c_str(), "", flags & ~static_cast<UINT>(MB_TASKMODAL));
}

int LockMessageBoxId(unsigned id, UINT flags) { return LockMessageBox(LockText(id), flags); }

bool LockWindowEnabled(void* window) { return window != nullptr; }

std::string LockElapsedText(long later, long earlier) {
  long d = later - earlier;
  char text[64];
  std::snprintf(text, sizeof(text), "%2.2ld:%2.2lu:%2.2lu", d / 3600,
                static_cast<unsigned long>(std::labs((d % 3600) / 60)),
                static_cast<unsigned long>(std::labs(d % 60)));
  return text;
}

std::string LockSystemText(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory is available.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the device.";
    case ERROR_READ_FAULT: return "The system cannot read from the device.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion "
             "of the file.";
    default: {
      char text[64];
      std::snprintf(text, sizeof(text), "System error %u.", static_cast<unsigned>(code));
      return text;
    }
  }
}

bool LockSamePath(const char* a, const char* b) {
  return iDBCSStrICmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

}  // namespace kvdbio
