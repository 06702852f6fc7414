/*
 * Provides file handles, locks, copying, searching and temporary names on top of POSIX calls, with
 * errno translated into the thread's last error. A handle is a plain file descriptor; _lopen and
 * _lcreat record its path in a shared map, and _lclose removes it. _lwrite and LockFile look that
 * path up to decide whether an injected fault applies, so descriptors opened in other ways never
 * meet one. A search collects its matching names up front in a Finder, which lives until
 * FindClose.
 */
#include "kvos/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kvos/error.h"

namespace kvos {
namespace {

// Guards the path map and both fault plans below; the functions that take it hold it for
// bookkeeping only, not during file I/O.
std::mutex g_mutex;
std::map<int, std::string> g_paths;  // open handle -> path, for fault plans
std::string g_write_fault_part;
// One budget shared by all matching handles, not a budget for each file.
long g_write_fault_left = 0;
std::string g_lock_fault_part;
int g_lock_fault_count = 0;

DWORD error_from_errno(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return ERROR_LOCK_VIOLATION;
    case ENOSPC:
    case EIO:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Reads errno, so it must run before any other call that can change it. That is why failure paths
// call it ahead of close.
void set_errno_error() { SetLastError(error_from_errno(errno)); }

// When a file or folder is being made, a missing name is a missing parent folder.
void set_create_error() {
  SetLastError(errno == ENOENT ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : error_from_errno(errno));
}

// Assigning replaces an older entry, which matters because the system reuses descriptor numbers.
void remember(int fd, const char* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_paths[fd] = path;
}

void forget(int fd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_paths.erase(fd);
}

// How many of `bytes` the fault plan lets through for this handle.
long allowed_write(int fd, long bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_write_fault_part.empty()) return bytes;
  auto it = g_paths.find(fd);
  if (it == g_paths.end() || it->second.find(g_write_fault_part) == std::string::npos) return bytes;
  // The budget is used up across calls: with 10 bytes left, a write of 8 passes whole, the next
  // write of 8 gets 2, and later ones get 0.
  long n = bytes < g_write_fault_left ? bytes : g_write_fault_left;
  g_write_fault_left -= n;
  return n;
}

bool lock_fault(int fd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lock_fault_count <= 0) return false;
  auto it = g_paths.find(fd);
  if (it == g_paths.end() || it->second.find(g_lock_fault_part) == std::string::npos) return false;
  // Only a lock attempt on a matching path uses up one of the planned failures.
  --g_lock_fault_count;
  return true;
}

// Sets or clears a lock without waiting; a conflicting lock held elsewhere makes fcntl fail at
// once, and the errno becomes ERROR_LOCK_VIOLATION. To fcntl, a length of zero means up to the end
// of the file, however far it grows.
bool range_lock(int fd, short type, DWORD off_lo, DWORD off_hi, DWORD len_lo, DWORD len_hi) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  // The halves are joined in 64 bits before the cast: off_hi = 1 with off_lo = 0 gives offset
  // 4294967296.
  fl.l_start = static_cast<off_t>((uint64_t(off_hi) << 32) | off_lo);
  fl.l_len = static_cast<off_t>((uint64_t(len_hi) << 32) | len_lo);
  // Open-file-description locks require a zero l_pid; fcntl rejects other values with EINVAL.
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  set_errno_error();
  return false;
}

// State behind an HFIND: the sorted names that matched when the search began, and the index of the
// next one to report. Files created later do not appear.
struct Finder {
  std::string folder;
  std::string pattern;
  std::vector<std::string> names;
  size_t next = 0;
};

// Reports the next name that still exists and moves past it. Both the first and the following find
// calls use it, so ERROR_FILE_NOT_FOUND means no match at the start and the end of the list later
// on.
bool fill_find_data(Finder* f, WIN32_FIND_DATAA* data) {
  while (f->next < f->names.size()) {
    const std::string& name = f->names[f->next++];
    std::string full = f->folder + name;
    struct stat st {};
    // A file deleted since the listing, or a link whose target is missing, is skipped instead of
    // ending the search.
    if (stat(full.c_str(), &st) != 0) continue;
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // The read-only bit is added to FILE_ATTRIBUTE_NORMAL here, giving 0x81 for such a file, while
    // GetFileAttributesA returns 0x01.
    if (access(full.c_str(), W_OK) != 0) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    data->ftLastWriteTime = st.st_mtime;
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    std::snprintf(data->cFileName, sizeof(data->cFileName), "%s", name.c_str());
    return true;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

}  // namespace

void inject_write_fault(const std::string& path_part, long bytes_allowed) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_write_fault_part = path_part;
  g_write_fault_left = bytes_allowed;
}

void inject_lock_fault(const std::string& path_part, int count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lock_fault_part = path_part;
  g_lock_fault_count = count;
}

void clear_faults() {
  inject_write_fault("", 0);
  inject_lock_fault("", 0);
}

// Greedy with one step back to the last '*', so a pattern with many stars
// costs at most pattern length times name length.
bool wildcard_match(const char* p, const char* n) {
  // The casts are needed because tolower is undefined for negative char values other than EOF,
  // which bytes above 127 can be.
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      // The star first matches nothing, and this place is remembered. For "*ab" against "aab", the
      // first 'a' matches, 'b' fails on the second 'a', and the retry from there succeeds.
      star = p++;
      resume = n;
    } else if (*p != '\0' && (*p == '?' || same(*p, *n))) {
      ++p;
      ++n;
    } else if (star != nullptr) {
      // Lets the last star take one more character and tries the rest of the pattern again from
      // there.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  // With the name used up, only trailing stars may remain in the pattern, as they can match
  // nothing.
  return *p == '\0';
}

}  // namespace kvos

extern "C" {

HFILE _lopen(const char* path, int mode) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return HFILE_ERROR;
  }
  int access_bits = mode & 0x3;
  // An access value of 3 matches neither test and opens for reading only.
  int flags = access_bits == OF_WRITE ? O_WRONLY : access_bits == OF_READWRITE ? O_RDWR : O_RDONLY;
  int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) {
    kvos::set_errno_error();
    return HFILE_ERROR;
  }
  struct stat st {};
  // POSIX lets a directory be opened for reading, so it has to be refused here. This comes before
  // remember, so a refused descriptor never enters the map.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return HFILE_ERROR;
  }
  kvos::remember(fd, path);
  SetLastError(ERROR_SUCCESS);
  return fd;
}

HFILE _lcreat(const char* path, int attribute) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return HFILE_ERROR;
  }
  // The permissions count only when the file is created, and are reduced by the umask; an existing
  // file keeps its own. The returned handle can write even when the new file is read-only.
  mode_t perms = (attribute & 1) ? 0444 : 0666;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perms);
  if (fd < 0) {
    kvos::set_create_error();
    return HFILE_ERROR;
  }
  kvos::remember(fd, path);
  SetLastError(ERROR_SUCCESS);
  return fd;
}

// Loops because read may return less than asked, so a short count means end of file. An error
// after some bytes were read still returns HFILE_ERROR, with the file position already moved.
UINT _lread(HFILE file, void* buffer, UINT bytes) {
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < bytes) {
    ssize_t n = read(file, p + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      kvos::set_errno_error();
      return static_cast<UINT>(HFILE_ERROR);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<UINT>(done);
}

UINT _lwrite(HFILE file, const void* buffer, UINT bytes) {
  // The budget is charged here, before writing, even if the write itself then fails.
  long allowed = kvos::allowed_write(file, bytes);
  size_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < static_cast<size_t>(allowed)) {
    ssize_t n = write(file, p + done, static_cast<size_t>(allowed) - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      kvos::set_errno_error();
      return done > 0 ? static_cast<UINT>(done) : static_cast<UINT>(HFILE_ERROR);
    }
    done += static_cast<size_t>(n);
  }
  if (done < bytes) {
    SetLastError(ERROR_WRITE_FAULT);
    // With 8 bytes asked and 2 allowed, the call returns 2 and sets ERROR_WRITE_FAULT; with 0
    // allowed it returns HFILE_ERROR. Asking for 0 bytes returns 0 and is no failure.
    if (done == 0 && bytes > 0) return static_cast<UINT>(HFILE_ERROR);
  }
  return static_cast<UINT>(done);
}

long _llseek(HFILE file, long offset, int origin) {
  int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
  off_t r = lseek(file, offset, whence);
  if (r < 0) {
    kvos::set_errno_error();
    return HFILE_ERROR;
  }
  return static_cast<long>(r);
}

HFILE _lclose(HFILE file) {
  // Must come before close: once the number is free, another thread may open a file under it, and
  // a later forget would erase that file's entry.
  kvos::forget(file);
  if (close(file) != 0) {
    kvos::set_errno_error();
    return HFILE_ERROR;
  }
  return 0;
}

DWORD GetFileSize(HFILE file, DWORD* high) {
  struct stat st {};
  if (fstat(file, &st) != 0) {
    kvos::set_errno_error();
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A file of 4294967301 bytes stores 1 here and returns 5.
  if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HFILE file) {
  if (fsync(file) != 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  return TRUE;
}

BOOL LockFile(HFILE file, DWORD off_lo, DWORD off_hi, DWORD len_lo, DWORD len_hi) {
  // Checked before the real lock, so an injected failure leaves nothing locked.
  if (kvos::lock_fault(file)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  return kvos::range_lock(file, F_WRLCK, off_lo, off_hi, len_lo, len_hi) ? TRUE : FALSE;
}

BOOL UnlockFile(HFILE file, DWORD off_lo, DWORD off_hi, DWORD len_lo, DWORD len_hi) {
  return kvos::range_lock(file, F_UNLCK, off_lo, off_hi, len_lo, len_hi) ? TRUE : FALSE;
}

// Copies contents, then times, working on raw descriptors. The order matters: both files are open
// and known to differ before the target is emptied.
BOOL CopyFileA(const char* from, const char* to, BOOL fail_if_exists) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  struct stat st {};
  if (fstat(in, &st) != 0) {
    kvos::set_errno_error();
    close(in);
    return FALSE;
  }
  // Not truncated at open: a copy onto the source itself must not empty it.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0);
  // The source's permission bits are used only if the target is created, and the umask still
  // applies.
  int out = open(to, flags, st.st_mode & 0777 ? st.st_mode & 0777 : 0666);
  if (out < 0) {
    kvos::set_errno_error();
    close(in);
    return FALSE;
  }
  struct stat out_st {};
  // Device and inode identify a file whatever its name, so a hard link or symbolic link to the
  // source is caught too, before the truncation below.
  if (fstat(out, &out_st) != 0 || (out_st.st_dev == st.st_dev && out_st.st_ino == st.st_ino)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    close(out);
    close(in);
    return FALSE;
  }
  if (ftruncate(out, 0) != 0) {
    kvos::set_errno_error();
    close(out);
    close(in);
    return FALSE;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ssize_t w = 0;
    // write may take only part of the block: if 40000 of 65536 bytes go out, the next round sends
    // the remaining 25536.
    while (w < n) {
      ssize_t k = write(out, buf + w, static_cast<size_t>(n - w));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        // A write that returns 0 sets no errno, so one is supplied for the translation below.
        if (k == 0) errno = ENOSPC;
        ok = false;
        break;
      }
      w += k;
    }
    if (!ok) break;
  }
  // Done before the closes, which could change errno.
  if (!ok) kvos::set_errno_error();
  close(in);
  // Some file systems report a write error only at close, so this counts as a failed copy. An
  // earlier error is kept as the reported one.
  if (close(out) != 0 && ok) {
    kvos::set_errno_error();
    ok = false;
  }
  if (ok) {
    // Set after closing, so that the copy's own writes do not replace the source's times. The
    // result is ignored: a copy with a new time still succeeds.
    struct utimbuf times {st.st_atime, st.st_mtime};
    utime(to, &times);
  } else {
    // Removes the incomplete target, even when a file stood there before, since its contents are
    // gone by now.
    unlink(to);
  }
  return ok ? TRUE : FALSE;
}

BOOL DeleteFileA(const char* path) {
  if (unlink(path) != 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileA(const char* from, const char* to) {
  // One step, so a file that appears at `to` meanwhile is never replaced.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return TRUE;
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // These two codes can mean that the no-replace flag or the call itself is unsupported, which
  // leads to the fallback; others are final.
  if (errno != EINVAL && errno != ENOSYS) {
    kvos::set_errno_error();
    return FALSE;
  }
  // A file system without the no-replace rename: check, then rename.
  struct stat st {};
  // lstat does not follow links, so a link with a missing target still counts as an existing name.
  if (lstat(to, &st) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (rename(from, to) != 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(const char* path, void*) {
  if (mkdir(path, 0777) != 0) {
    // Handled apart because the general translation would give ERROR_FILE_EXISTS.
    if (errno == EEXIST)
      SetLastError(ERROR_ALREADY_EXISTS);
    else
      kvos::set_create_error();
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(const char* path) {
  if (rmdir(path) != 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(const char* path) {
  struct stat st {};
  if (path == nullptr || stat(path, &st) != 0) {
    kvos::set_errno_error();
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD a = S_ISDIR(st.st_mode) ? static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY) : 0u;
  // Both tests are needed: access can succeed for root on a file without write bits, and it can
  // fail on a file that has them but belongs to another user.
  if ((st.st_mode & 0222) == 0 || access(path, W_OK) != 0) a |= FILE_ATTRIBUTE_READONLY;
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
  struct stat st {};
  if (stat(path, &st) != 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  mode_t m = st.st_mode & 07777;
  // Read-only clears all three write bits, but lifting it gives back the owner's alone: 0666
  // becomes 0444, then 0644.
  m = (attributes & FILE_ATTRIBUTE_READONLY) ? (m & ~0222) : (m | 0200);
  if (chmod(path, m) != 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  return TRUE;
}

BOOL KvGetFileTime(const char* path, time_t* written) {
  struct stat st {};
  if (stat(path, &st) != 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  if (written != nullptr) *written = st.st_mtime;
  return TRUE;
}

BOOL KvSetFileTime(const char* path, time_t written) {
  // The access time is set to the same value.
  struct utimbuf times {written, written};
  if (utime(path, &times) != 0) {
    kvos::set_errno_error();
    return FALSE;
  }
  return TRUE;
}

HFIND FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string p(pattern);
  size_t slash = p.rfind('/');
  auto* f = new kvos::Finder;
  f->folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  f->pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  DIR* dir = opendir(f->folder.empty() ? "." : f->folder.c_str());
  if (dir == nullptr) {
    kvos::set_errno_error();
    delete f;
    return nullptr;
  }
  // As the system does, a pattern ending in ".*" also finds names without an
  // extension ("*.*" finds every name).
  bool bare_ok = f->pattern.size() >= 2 && f->pattern.compare(f->pattern.size() - 2, 2, ".*") == 0;
  // For "read*.*" this is "read*", which finds "README" although the full pattern needs a dot.
  std::string bare = bare_ok ? f->pattern.substr(0, f->pattern.size() - 2) : std::string();
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (kvos::wildcard_match(f->pattern.c_str(), e->d_name) ||
        (bare_ok && std::strchr(e->d_name, '.') == nullptr &&
         kvos::wildcard_match(bare.c_str(), e->d_name)))
      f->names.emplace_back(e->d_name);
  }
  closedir(dir);
  // readdir gives names in no fixed order; sorting makes the results repeatable.
  std::sort(f->names.begin(), f->names.end());
  if (!kvos::fill_find_data(f, data)) {
    delete f;
    return nullptr;
  }
  return f;
}

BOOL FindNextFileA(HFIND find, WIN32_FIND_DATAA* data) {
  if (find == nullptr || data == nullptr) return FALSE;
  return kvos::fill_find_data(static_cast<kvos::Finder*>(find), data) ? TRUE : FALSE;
}

BOOL FindClose(HFIND find) {
  delete static_cast<kvos::Finder*>(find);
  return TRUE;
}

UINT GetTempFileNameA(const char* folder, const char* prefix, UINT unique, char* out) {
  if (folder == nullptr || out == nullptr) return 0;
  std::string dir(folder);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string pre = prefix != nullptr ? std::string(prefix).substr(0, 3) : std::string();
  // Starting from the process id and the time spreads callers out, so they seldom try the same
  // names. A caller's own number is used unmasked.
  UINT n = unique != 0 ? unique : (static_cast<UINT>(getpid()) ^ static_cast<UINT>(time(nullptr))) & 0xFFFF;
  // Runs through the 16-bit numbers, wrapping from 0xFFFF to 0; zero is skipped because it is the
  // failure result.
  for (int tries = 0; tries < 65536; ++tries, n = (n + 1) & 0xFFFF) {
    if (n == 0) continue;
    char path[4096];
    std::snprintf(path, sizeof(path), "%s%s%X.TMP", dir.c_str(), pre.c_str(), n);
    // The caller's buffer holds 260 bytes with the terminator, so 259 characters is the longest
    // path accepted.
    if (std::strlen(path) >= 260) {
      SetLastError(ERROR_BAD_LENGTH);
      return 0;
    }
    // With a number given by the caller, only the name is built; no file is created or checked.
    if (unique != 0) {
      std::memcpy(out, path, std::strlen(path) + 1);
      return n;
    }
    // O_EXCL makes the creation itself the test for a free name, so two processes cannot both get
    // the same one.
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      std::memcpy(out, path, std::strlen(path) + 1);
      return n;
    }
    if (errno != EEXIST) {
      kvos::set_errno_error();
      return 0;
    }
  }
  return 0;
}

DWORD GetTempPathA(DWORD size, char* buffer) {
  const char* t = getenv("TMPDIR");
  std::string dir = (t != nullptr && *t != '\0') ? t : "/tmp";
  if (dir.back() != '/') dir += '/';
  // Too small a buffer returns the size needed with the terminator, success the length without it:
  // for "/tmp/" that is 6 and 5.
  if (buffer == nullptr || size <= dir.size()) return static_cast<DWORD>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}

}  // extern "C"
