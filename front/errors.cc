// Reports of record-engine failures by number, and the library's message boxes.
#include <cstdio>
#include <string>

#include "format_texts.h"

#include "globals.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/strings.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/log_api.h"
#include "kviolib/kviolib.h"
#include "kvui/ui.h"
#include "kvui/window.h"

namespace kvdbio {
namespace {

// Engine error codes that mean the memory ran out.
bool is_out_of_memory(int code) {
  switch (code) {
    case 1602: case 1609: case 1210: case 1220: case 1303: case 1403: case 2502:
    case 3301: case 3401: case 2703: case 4303: case 4404: case 4406:
      return true;
    default:
      return false;
  }
}

}  // namespace
}  // namespace kvdbio

using kvdbio::g_global;
using kvdbio::g_settings;

extern "C" {

// Picks one of three reports by the global handle's engine code. Code 0 means the caller found the
// failure, and the result is -1. KVIO_FAILED with an out-of-memory error goes to
// OutofMemoryGlobal, anything else to a box naming both engine numbers, and these two return the
// engine's error. Without a global handle the first report is used.
int32_t KV_STDCALL report_error_num(uint32_t errorNumber) {
  char number[16];
  // The formats take the number as text; the largest, 4294967295, has 10 digits and fits.
  std::snprintf(number, sizeof(number), "%u", static_cast<unsigned>(errorNumber));
  int engineCode = g_global != nullptr ? g_global->engineCode : 0;
  unsigned IOId = g_global != nullptr ? g_global->IOId : 0;
  std::string message;
  if (engineCode == 0) {
    // A failure the caller found, not the engine.
    message = kvdbio::TextFormat(kvdbio::texts::kRepositoryError, number, IOId);
    const char* text = message.c_str();
    WriteLog(text);
    ErrorLog(text);
    iEncyMessageBox(nullptr, text, MB_ICONSTOP);
    if (kvdbio::g_networkMode != 0 && g_settings != nullptr && (g_settings->networkLogOptions & 1u))
      NetworkLog(text);
    return -1;
  }
  // Read once, before the logs and the box run, so the number reported is also the number
  // returned.
  int engineError = iGetdbcerr();
  if (engineCode == KVIO_FAILED && kvdbio::is_out_of_memory(engineError)) {
    message = kvdbio::TextFormat(kvdbio::texts::kRepositoryOutOfMemory, engineError, IOId);
    const char* text = message.c_str();
    WriteLog(text);
    ErrorLog(text);
    OutofMemoryGlobal(1);
    return engineError;
  }
  message =
      kvdbio::TextFormat(kvdbio::texts::kRepositoryEngineError, number, engineCode, engineError, IOId);
  const char* text = message.c_str();
  WriteLog(text);
  ErrorLog(text);
  iEncyMessageBox(nullptr, text, MB_ICONSTOP);
  return engineError;
}

int32_t KV_STDCALL report_error_num_ex(uint32_t errorNumber, int32_t engineCode) {
  // Stored first because report_error_num chooses its report by this code.
  if (g_global != nullptr) g_global->engineCode = engineCode;
  return report_error_num(errorNumber);
}

int32_t KV_STDCALL get_error_num(void) { return iGetdbcerr(); }

int32_t KV_STDCALL iEncyMessageBox(HWND owner, const char* text, UINT flags) {
  HWND main = g_global != nullptr ? static_cast<HWND>(g_global->mainWindow) : nullptr;
  BOOL wasEnabled = main != nullptr ? IsWindowEnabled(main) : FALSE;
  if (flags & MB_TASKMODAL) {
    // Task modality is replaced here by disabling the main window and making it the owner, so the
    // flag is taken out before the call.
    flags &= ~static_cast<UINT>(MB_TASKMODAL);
    if (main != nullptr) EnableWindow(main, FALSE);
    owner = main;
  } else if (owner == nullptr) {
    owner = GetFocus();
  }
  int result = KVCheckMessageBox(owner, text != nullptr ? text : "", lpszProductName(), flags);
  // Puts back the state found on entry: a main window that an outer box had already disabled stays
  // disabled.
  if (main != nullptr) EnableWindow(main, wasEnabled);
  return result;
}

int32_t KV_STDCALL iEncyMessageBoxId(HWND owner, uint32_t stringId, UINT flags) {
  char text[144];
  GetStringUtil(g_settings != nullptr ? g_settings->stringTable : 0, stringId, text, sizeof(text));
  return iEncyMessageBox(owner, text, flags);
}

}  // extern "C"
