// Module handles and file names of loaded shared libraries.
#pragma once
#include "kvos/types.h"

extern "C" {
// The module handle of the shared library (or program) that holds `address`.
HMODULE KvModuleFromAddress(const void* address);
// The module's full path; returns its length, 0 on failure. A path that does
// not fit is cut to size - 1 characters (always terminated when size > 0), and
// the call returns size with ERROR_INSUFFICIENT_BUFFER, so a cut is seen.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
}
