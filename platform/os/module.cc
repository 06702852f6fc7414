/*
 * Maps an address in the process to the module that contains it, and a module back to its file
 * path, by asking the dynamic linker. The base address handed out as the handle lies inside the
 * module, so the linker can look it up again.
 */
#include "kvos/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kvos/error.h"

extern "C" {

HMODULE KvModuleFromAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  char path[PATH_MAX];
  path[0] = '\0';
  Dl_info info{};
  if (module != nullptr && dladdr(module, &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] == '/') {
    strncpy(path, info.dli_fname, sizeof(path) - 1);
    path[sizeof(path) - 1] = '\0';
  } else {
    // Reached for a null module or when the linker gives no absolute name. readlink writes no
    // terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      buffer[0] = '\0';
      return 0;
    }
    path[n] = '\0';
  }
  if (module != nullptr && info.dli_fname != nullptr && info.dli_fname[0] != '/' &&
      info.dli_fname[0] != '\0') {
    char* full = realpath(info.dli_fname, nullptr);
    if (full != nullptr) {
      strncpy(path, full, sizeof(path) - 1);
      path[sizeof(path) - 1] = '\0';
      free(full);
    }
  }
  size_t len = strlen(path);
  // The terminator needs room too: with size 5, a path of 5 characters is cut to 4 and 5 is
  // returned.
  if (len >= size) {
    memcpy(buffer, path, size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(buffer, path, len + 1);
  return static_cast<DWORD>(len);
}

}  // extern "C"
