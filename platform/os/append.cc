/*
 * Opens files for appending, turns error codes into message text and supplies the calls that
 * release that text and report free memory. An append handle is made in steps: the file is created
 * if asked for, opened through _lopen, then switched to append mode, and a failed step leaves its
 * reason in the thread's last error. Message text comes from a fixed table with a numbered
 * fallback, and a block allocated for it comes from malloc, so it must go back through LocalFree.
 */
#include "kvos/append.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvos/error.h"

namespace {

const char* message_of(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory is available.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the device.";
    case ERROR_READ_FAULT: return "The system cannot read from the device.";
    case ERROR_SHARING_VIOLATION: return "The file is in use by another process.";
    case ERROR_LOCK_VIOLATION: return "Another process has locked a portion of the file.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_ALREADY_EXISTS: return "The file already exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

HFILE KvOpenForAppend(const char* path, BOOL create) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return HFILE_ERROR;
  }
  // _lopen does not create files, so a missing one has to exist before that call. This descriptor
  // is closed again because _lopen opens its own.
  if (create) {
    // O_CREAT without O_TRUNC: a file another process made meanwhile stays.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
      return HFILE_ERROR;
    }
    close(fd);
  }
  // Opened through _lopen so the file takes part in the fault plans.
  HFILE file = _lopen(path, OF_READWRITE);
  if (file == HFILE_ERROR) return HFILE_ERROR;
  // F_SETFL replaces the status flags as a set, so the current ones are read first and O_APPEND is
  // added to them.
  int flags = fcntl(file, F_GETFL);
  if (flags < 0 || fcntl(file, F_SETFL, flags | O_APPEND) != 0) {
    // _lclose also drops the path that _lopen recorded. The error is set after it, since a failing
    // _lclose would overwrite the value.
    _lclose(file);
    SetLastError(ERROR_GEN_FAILURE);
    return HFILE_ERROR;
  }
  return file;
}

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size,
                     void*) {
  if (buffer == nullptr) return 0;
  const char* known = message_of(messageId);
  std::string text = known != nullptr ? known : "Error " + std::to_string(messageId) + ".";
  // In this mode buffer is really the address of a char*, and size is ignored. The returned length
  // leaves out the terminator.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    char* block = static_cast<char*>(std::malloc(text.size() + 1));
    if (block == nullptr) return 0;
    std::memcpy(block, text.c_str(), text.size() + 1);
    *reinterpret_cast<char**>(buffer) = block;
    return static_cast<DWORD>(text.size());
  }
  if (size == 0) return 0;
  // One byte is kept for the terminator: with size 5, "Access is denied." gives n = 4 and the
  // buffer holds "Acce".
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

void* LocalFree(void* memory) {
  std::free(memory);
  return nullptr;
}

size_t GlobalCompact(DWORD) { return 0x7FFFFFFF; }

}  // extern "C"
