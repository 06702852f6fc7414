// Files as the system calls them: numbered handles opened by path, reads and
// writes that report how much moved, byte-range locks, copy, delete, find and
// temporary names. Paths are POSIX paths.
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK): two handles
// opened separately exclude each other even inside one process, and a lock
// never waits; callers poll.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "kvos/types.h"

using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;

enum : int {
  OF_READ = 0x0000,
  OF_WRITE = 0x0001,
  OF_READWRITE = 0x0002,
  OF_SHARE_COMPAT = 0x0000,
  OF_SHARE_EXCLUSIVE = 0x0010,
  OF_SHARE_DENY_WRITE = 0x0020,
  OF_SHARE_DENY_READ = 0x0030,
  OF_SHARE_DENY_NONE = 0x0040,
  OF_DELETE = 0x0200,
  OF_CREATE = 0x1000,
  OF_EXIST = 0x4000,
};

enum : int { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

enum : DWORD {
  FILE_ATTRIBUTE_READONLY = 0x01,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
};

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  time_t ftLastWriteTime;
  DWORD nFileSizeLow;
  char cFileName[260];
};

using HFIND = void*;
#define INVALID_HANDLE_VALUE_FIND (static_cast<HFIND>(nullptr))

extern "C" {
// Opens an existing file; mode bits 0-1 are the access (OF_READ, OF_WRITE,
// OF_READWRITE); sharing bits are accepted and not enforced.
HFILE _lopen(const char* path, int mode);
// Creates or truncates a file for reading and writing; attribute 1 makes it read-only.
HFILE _lcreat(const char* path, int attribute);
// Bytes read or written, HFILE_ERROR on failure. A write that moved fewer
// bytes than asked returns the smaller count: callers must compare.
UINT _lread(HFILE file, void* buffer, UINT bytes);
UINT _lwrite(HFILE file, const void* buffer, UINT bytes);
long _llseek(HFILE file, long offset, int origin);
HFILE _lclose(HFILE file);
DWORD GetFileSize(HFILE file, DWORD* high);
BOOL FlushFileBuffers(HFILE file);

BOOL LockFile(HFILE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low, DWORD bytes_high);
BOOL UnlockFile(HFILE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low,
                DWORD bytes_high);

BOOL CopyFileA(const char* from, const char* to, BOOL fail_if_exists);
BOOL DeleteFileA(const char* path);
BOOL MoveFileA(const char* from, const char* to);
BOOL CreateDirectoryA(const char* path, void* security);
BOOL RemoveDirectoryA(const char* path);
DWORD GetFileAttributesA(const char* path);
BOOL SetFileAttributesA(const char* path, DWORD attributes);
// Last-write time of a file, seconds since the epoch; FALSE when missing.
BOOL KvGetFileTime(const char* path, time_t* written);
BOOL KvSetFileTime(const char* path, time_t written);

// Wildcards '*' and '?' in the last component only; names compare without
// regard to case, as on the original file system.
HFIND FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HFIND find, WIN32_FIND_DATAA* data);
BOOL FindClose(HFIND find);

// Creates a new empty file folder/<prefix><hex>.TMP and writes its path into
// out (260 bytes); returns the number used, 0 on failure.
UINT GetTempFileNameA(const char* folder, const char* prefix, UINT unique, char* out);
DWORD GetTempPathA(DWORD size, char* buffer);
}

namespace kvos {

// Fault injection for tests: writes to files whose path contains `path_part`
// fail after `bytes_allowed` more bytes (a short write, then HFILE_ERROR).
// An empty part clears the plan.
void inject_write_fault(const std::string& path_part, long bytes_allowed);
// Locks on files whose path contains `path_part` fail with ERROR_LOCK_VIOLATION
// the next `count` times.
void inject_lock_fault(const std::string& path_part, int count);
void clear_faults();

// Case-insensitive wildcard match of one name against a pattern.
bool wildcard_match(const char* pattern, const char* name);

}  // namespace kvos
