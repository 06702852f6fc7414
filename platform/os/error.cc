/*
 * Keeps one last-error value per thread and writes debug text to standard error when enabled.
 */
#include "kvos/error.h"

#include <cstdio>
#include <cstdlib>

namespace {
thread_local DWORD t_last_error = 0;
}

extern "C" {
DWORD GetLastError(void) { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }
void OutputDebugStringA(const char* text) {
  // The environment is read once, on the first call; later changes have no effect.
  static const bool enabled = std::getenv("KV_DEBUG_OUTPUT") != nullptr;
  if (enabled && text != nullptr) std::fputs(text, stderr);
}
}
