// Log files opened for appending: each write lands at the end of the file as
// it is then, so several processes appending to one file never overwrite each
// other's lines. System message texts and the free-memory probe.
#pragma once
#include "kvos/file.h"
#include "kvos/types.h"

enum : DWORD {
  FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100,
  FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200,
  FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
};

extern "C" {
// Opens an existing file for reading and appending; with `create`, a missing
// file is created empty first (never truncated). HFILE_ERROR and the last
// error (ERROR_FILE_NOT_FOUND when missing) on failure. Close with _lclose.
HFILE KvOpenForAppend(const char* path, BOOL create);
// The text of a last-error value. With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer`
// is a char** that receives a block to release with LocalFree. Returns the
// length, 0 on failure.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* arguments);
void* LocalFree(void* memory);
// The largest block that could be allocated now (a fixed large figure here).
size_t GlobalCompact(DWORD minFree);
}
