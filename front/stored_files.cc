// Files kept in the encyclopedia: name rules, file handles, existence and
// deletion. In file mode they are ordinary files in the encyclopedia folder or
// below it.
#include "stored_files.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "dbcs.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/files_api.h"
#include "kvos/error.h"
#include "kvos/file.h"

namespace kvdbio {

namespace {

// The length test comes first, so a text shorter than the prefix is refused without comparing.
bool PrefixNoCase(const std::string& text, const std::string& prefix) {
  return prefix.size() <= text.size() &&
         iDBCSStrNICmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

// An absolute name bypasses the folder. With a null handle the folder is empty, so a relative name
// is resolved against the current directory. No separator is added here.
std::string DiskPath(const EncyclopediaHandle* handle, const std::string& name) {
  if (IsAbsoluteName(name.c_str())) return name;
  return EncyFolder(handle) + name;
}

// The longest path kept whole is 259 bytes; one of 260 is cut to its first 259 and the last byte
// of the buffer takes the terminator.
bool CopyPath(char* out, const std::string& path) {
  bool whole = path.size() < kMaxPath;
  size_t n = whole ? path.size() : kMaxPath - 1;
  std::memcpy(out, path.data(), n);
  out[n] = '\0';
  return whole;
}

bool IsAbsoluteName(const char* name) { return name != nullptr && name[0] == '/'; }

std::string EncyFolder(const EncyclopediaHandle* handle) {
  if (handle == nullptr) return std::string();
  // The bounded length keeps the read inside the field even when no terminator is found in it.
  return std::string(handle->encyPath, strnlen(handle->encyPath, sizeof(handle->encyPath)));
}

std::string WithSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + '/';
}

std::string EncyFolderForm(const char* path) {
  if (path == nullptr) return std::string();
  size_t n = strnlen(path, kMaxPath);
  // A length of kMaxPath means no terminator turned up in the first 260 bytes, so the path is
  // refused rather than cut.
  if (n == 0 || n >= kMaxPath) return std::string();
  std::string folder = WithSeparator(std::string(path, n));
  if (folder[0] != '/') {
    char cwd[kMaxPath];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return std::string();
    // With the current folder "/home/u", "ENCY" becomes "/home/u/ENCY/".
    folder = WithSeparator(cwd) + folder;
  }
  // Measured again because the separator and the current folder add length: an absolute path of
  // 259 bytes without a final separator grows to 260 and is refused.
  return folder.size() < kMaxPath ? folder : std::string();
}

std::string NameUnderFolder(const EncyclopediaHandle* handle, const char* path) {
  if (path == nullptr) return std::string();
  std::string given(path);
  std::string folder = EncyFolder(handle);
  // An empty folder is turned away first: it would be a prefix of any path, and back() below needs
  // at least one character.
  if (folder.empty() || !PrefixNoCase(given, folder)) return given;
  // With the folder "/data/ency/", "/DATA/Ency/Sub/A.DGX" gives "Sub/A.DGX"; the folder itself
  // gives an empty name.
  if (folder.back() == '/') return given.substr(folder.size());
  // "ENCY" must not match "ENCY2/A.DGX": the folder has to end at a separator.
  if (given.size() > folder.size() && given[folder.size()] == '/')
    return given.substr(folder.size() + 1);
  return given;
}

bool IsSafeStoredName(const char* name) {
  if (name == nullptr || IsAbsoluteName(name)) return false;
  const char* p = name;
  while (*p != '\0') {
    const char* end = std::strchr(p, '/');
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    // Only a whole component of two dots is refused: "a/../b" fails, while "a..b" and "..." pass.
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (end == nullptr) break;
    p = end + 1;
  }
  return true;
}

int FilePresent(const std::string& name, const std::string& folder) {
  std::string full = folder + name;
  // Presence means that the file can be opened for reading, so one that exists but refuses the
  // open counts as absent.
  HFILE f = _lopen(full.c_str(), OF_READ | OF_SHARE_DENY_NONE);
  if (f == HFILE_ERROR) return 0;
  _lclose(f);
  return 1;
}

int DeleteStored(EncyclopediaHandle* handle, const char* path, int multi, uint16_t IOId) {
  std::string name = NameUnderFolder(handle, path);
  // A name still absolute after the folder was stripped lies outside the encyclopedia, so it is
  // deleted on disk even for an SQL handle.
  if (IsSqlHandle(handle) && !IsAbsoluteName(name.c_str()))
    return Delete_ADO_Files_Data(handle, name.c_str(), multi, IOId);
  if (!DeleteFileA(DiskPath(handle, name).c_str())) return KVFILE_IO_FAILED;
  SetLastError(ERROR_SUCCESS);
  return KVFILE_OK;
}

}  // namespace kvdbio

using kvdbio::DiskPath;
using kvdbio::IsAbsoluteName;
using kvdbio::IsSqlHandle;
using kvdbio::NameUnderFolder;

extern "C" {

KV_API int KV_STDCALL KVDBIO_EncyFileCreate_FileHandle(EncyclopediaHandle* handle, const char* path,
                                                       int attributes) {
  SetLastError(ERROR_SUCCESS);
  std::string name = NameUnderFolder(handle, path);
  if (IsSqlHandle(handle)) return KVADODBCreate(handle, name.c_str(), attributes);
  HFILE f = _lcreat(DiskPath(handle, name).c_str(), attributes);
  // A successful create always leaves the last error clear; a failed one keeps its code for the
  // caller.
  if (f != HFILE_ERROR) SetLastError(ERROR_SUCCESS);
  return f;
}

KV_API int KV_STDCALL KVDBIO_EncyFileOpen_FileHandle(EncyclopediaHandle* handle, const char* path,
                                                     int mode) {
  std::string name = NameUnderFolder(handle, path);
  if (IsSqlHandle(handle)) return KVADODBOpen(handle, name.c_str(), mode);
  return _lopen(DiskPath(handle, name).c_str(), mode);
}

KV_API int KV_STDCALL KVDBIO_EncyFileClose_FileHandle(EncyclopediaHandle* handle, int file) {
  SetLastError(ERROR_SUCCESS);
  // The file number must come from a create or open made in the same mode, since sqlSwitch alone
  // decides which library closes it.
  if (IsSqlHandle(handle)) return KVADODBClose(handle, file);
  return _lclose(file);
}

KV_API int KV_STDCALL KVDBCreate(const char* path, int attributes) {
  return KVDBIO_EncyFileCreate_FileHandle(kvdbio::g_global, path, attributes);
}

KV_API int KV_STDCALL KVDBOpen(const char* path, int mode) {
  return KVDBIO_EncyFileOpen_FileHandle(kvdbio::g_global, path, mode);
}

KV_API int KV_STDCALL KVDBClose(int file) {
  return KVDBIO_EncyFileClose_FileHandle(kvdbio::g_global, file);
}

// A non-empty path wins over the one in the record. The existence test comes before deletion, so
// with both flags set nothing is deleted. For these two requests 0 means success and is not a file
// to close.
KV_API int KV_STDCALL KVOpenFile(const char* path, KVOpenFileRecord* record, uint32_t flags) {
  EncyclopediaHandle* global = kvdbio::g_global;
  std::string name;
  if (path != nullptr && *path != '\0')
    name = path;
  else if (record != nullptr)
    name.assign(record->path, strnlen(record->path, sizeof(record->path)));
  if (name.empty()) return HFILE_ERROR;

  if (flags & KVOF_EXIST) {
    if (!KVDBIO_EncyFileExists(global, name.c_str())) {
      if (record != nullptr) record->error = static_cast<uint16_t>(GetLastError());
      return HFILE_ERROR;
    }
    if (record != nullptr) kvdbio::CopyPath(record->path, name);
    return 0;
  }
  if (flags & KVOF_DELETE)
    return KVDBIO_EncyFileDelete(global, name.c_str(), 63646) != 0 ? HFILE_ERROR : 0;

  // Only the access and share bits go on to the open call; the action flags are dealt with here.
  int mode = static_cast<int>(flags & (KVOF_ACCESS_MASK | KVOF_SHARE_MASK));
  if (flags & KVOF_CREATE) {
    HFILE created = KVDBIO_EncyFileCreate_FileHandle(global, name.c_str(), 0);
    if (created == HFILE_ERROR) return HFILE_ERROR;
    // Create takes attributes but no share mode, so the new file is closed and opened again below
    // with the caller's share bits.
    KVDBIO_EncyFileClose_FileHandle(global, created);
    mode = (mode & ~KVOF_ACCESS_MASK) | KVOF_READWRITE;
  } else if (mode & KVOF_WRITE) {
    mode = (mode & ~KVOF_ACCESS_MASK) | KVOF_READWRITE;
  }
  HFILE f = KVDBIO_EncyFileOpen_FileHandle(global, name.c_str(), mode);
  if (record != nullptr) {
    if (f == HFILE_ERROR)
      record->error = static_cast<uint16_t>(GetLastError());
    else
      kvdbio::CopyPath(record->path, name);
  }
  return f;
}

KV_API int KV_STDCALL KVCloseFile(int file) {
  // Turns a close result of 0 into 1 and any other into 0, the reverse of KVDBClose, which passes
  // the result through.
  return KVDBIO_EncyFileClose_FileHandle(kvdbio::g_global, file) == 0 ? 1 : 0;
}

KV_API int KV_STDCALL KVDBIO_EncyFileExists_Where(EncyclopediaHandle* handle, const char* path,
                                                  int* where) {
  SetLastError(ERROR_SUCCESS);
  std::string name = NameUnderFolder(handle, path);
  if (IsSqlHandle(handle) && !IsAbsoluteName(name.c_str())) {
    if (where != nullptr) *where = 1;
    return KVADODBExists(handle, name.c_str());
  }
  std::string full;
  if (IsAbsoluteName(name.c_str())) {
    full = name;
  } else {
    // An empty folder gets no separator, so a bare name stays bare and ends in the branch below
    // that finds no '/'.
    full = kvdbio::WithSeparator(kvdbio::EncyFolder(handle)) + name;
  }
  size_t cut = full.rfind('/');
  std::string folder, file;
  if (cut == std::string::npos) {
    // A bare name with no folder to look in.
    if (handle != nullptr) handle->IoResult = KVFILE_BAD_CALL;
    // KVOpenFile copies this code into the record's error field.
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (where != nullptr) *where = 0;
    return 0;
  }
  // The folder keeps its '/' because FilePresent joins the two parts as they stand:
  // "/data/ency/Sub/A.DGX" splits into "/data/ency/Sub/" and "A.DGX".
  folder = full.substr(0, cut + 1);
  file = full.substr(cut + 1);
  if (where != nullptr) *where = 0;
  return kvdbio::FilePresent(file, folder);
}

KV_API int KV_STDCALL KVDBIO_EncyFileExists(EncyclopediaHandle* handle, const char* path) {
  return KVDBIO_EncyFileExists_Where(handle, path, nullptr);
}

KV_API int KV_STDCALL KVDBExists(const char* name, const char* folder) {
  std::string full = kvdbio::WithSeparator(folder != nullptr ? folder : "");
  full += name != nullptr ? name : "";
  return KVDBIO_EncyFileExists(kvdbio::g_global, full.c_str());
}

// Looks on disk only, whatever the mode of the global handle. The folder must bring its own
// separator: "/data" with "A.DGX" would look for "/dataA.DGX".
KV_API int KV_STDCALL bFilePresent(const char* name, const char* folder) {
  if (name == nullptr || *name == '\0') return 0;
  return kvdbio::FilePresent(name, folder != nullptr ? folder : "");
}

KV_API int KV_STDCALL bFileExist(const char* pattern) {
  if (pattern == nullptr) return 0;
  WIN32_FIND_DATAA data;
  HFIND find = FindFirstFileA(pattern, &data);
  if (find == nullptr) return 0;
  // One match is enough, so the search is closed without asking for the next.
  FindClose(find);
  return 1;
}


KV_API int KV_STDCALL KVDBIO_EncyFileDelete(EncyclopediaHandle* handle, const char* path,
                                            uint16_t IOId) {
  // The 0 stands for a single name; DeleteStored passes it on only in SQL mode.
  return kvdbio::DeleteStored(handle, path, 0, IOId);
}

// A file repository takes the pattern as a plain name.
KV_API int KV_STDCALL KVDBIO_EncyFileDeletePattern(EncyclopediaHandle* handle, const char* pattern,
                                                   uint16_t IOId) {
  return kvdbio::DeleteStored(handle, pattern, 1, IOId);
}

}  // extern "C"
