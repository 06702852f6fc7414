// Files kept in the encyclopedia: whole-file reads and writes, times, import,
// export, generated names and copies. A relative name of a SQL encyclopedia is
// a row of its Files table; everything else is a file on disk.
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "file_deps.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/special_folders.h"
#include "kvappcore/strings.h"
#include "kvdbio/files_api.h"
#include "kvdbio/identity_api.h"
#include "kvos/error.h"
#include "kvos/file.h"
#include "kvos/memory.h"
#include "lpblock.h"
#include "stored_files.h"

namespace kvdbio {
namespace {

constexpr unsigned kExcludedFromImports = 48533;
constexpr uint16_t kFileTimeIOId = 345;
constexpr UINT kCopyBlock = 512;
// Each try of a generated name uses up a number; a folder that already holds
// this many of them is taken as a failure rather than searched on.
constexpr int kMaxNameTries = 100000;

// Both conditions are needed: an absolute name is a disk file even when the encyclopedia is a SQL
// one.
bool SqlName(const EncyclopediaHandle* handle, const std::string& name) {
  return IsSqlHandle(handle) && !IsAbsoluteName(name.c_str());
}

// The slash stays on the result, so "a/b.txt" gives "a/", and a name without a slash gives an
// empty string.
std::string FolderOf(const std::string& path) {
  size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Makes a new empty temporary file beside target (its name into temp),
// refusing a target that exists but cannot be written.
bool TemporaryBeside(const std::string& target, char (&temp)[kMaxPath]) {
  struct stat st {};
  // A rename needs write permission on the folder, not on the file it replaces, so without this
  // check a write-protected target would be replaced. A target that does not exist yet passes.
  if (stat(target.c_str(), &st) == 0 && access(target.c_str(), W_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::string folder = FolderOf(target);
  // The temporary file must be in the target's own folder, since rename cannot move a file to
  // another file system. The 0 makes GetTempFileNameA create the file as well as choose its name.
  if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "~", 0, temp) == 0) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// Fills a temporary file beside target and renames it over target only when
// the filling succeeded, so a failed write or copy never leaves a cut-off file
// where a whole one was. fill gets the temporary's path and returns
// ERROR_SUCCESS or the error to report.
template <class Fill>
bool ReplaceThroughTemporary(const std::string& target, Fill fill) {
  // WriteWholeFile and CopyOver share this path and differ only in fill. The temporary file exists
  // before fill runs, so fill must overwrite it, and from here on it is either renamed or deleted.
  char temp[kMaxPath];
  if (!TemporaryBeside(target, temp)) return false;
  DWORD err = fill(temp);
  if (err == ERROR_SUCCESS && rename(temp, target.c_str()) != 0)
    err = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  if (err != ERROR_SUCCESS) {
    // Deleting can change the last error, so the code to report is set afterwards.
    DeleteFileA(temp);
    SetLastError(err);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// The last error of a failed call, or `fallback` when the call left none.
DWORD FailureCode(DWORD fallback) {
  // Keeps a failure from being returned as ERROR_SUCCESS, which ReplaceThroughTemporary would take
  // as leave to rename.
  DWORD err = GetLastError();
  return err != ERROR_SUCCESS ? err : fallback;
}

int WriteWholeFile(const std::string& disk, const void* data, UINT size) {
  bool ok = ReplaceThroughTemporary(disk, [&](const char* temp) -> DWORD {
    HFILE f = _lcreat(temp, 0);
    if (f == HFILE_ERROR) return FailureCode(ERROR_WRITE_FAULT);
    UINT written = _lwrite(f, data, size);
    // The failure value is tested first because, as an unsigned number, it is the largest there is
    // and would not look like a short write. Writing 600 of 1000 bytes gives ERROR_BAD_LENGTH.
    DWORD err = written == static_cast<UINT>(HFILE_ERROR) ? FailureCode(ERROR_WRITE_FAULT)
                : written != size                        ? static_cast<DWORD>(ERROR_BAD_LENGTH)
                                                         : static_cast<DWORD>(ERROR_SUCCESS);
    // A close can be the first call to show that data was not stored, so it counts as a write
    // fault unless an earlier error is already held.
    if (_lclose(f) != 0 && err == ERROR_SUCCESS) err = ERROR_WRITE_FAULT;
    return err;
  });
  return ok ? KVFILE_OK : KVFILE_IO_FAILED;
}

bool CopyOver(const std::string& source, const std::string& target) {
  return ReplaceThroughTemporary(target, [&](const char* temp) -> DWORD {
    // FALSE lets the copy overwrite, which it must, as the temporary file already exists.
    return CopyFileA(source.c_str(), temp, FALSE) ? static_cast<DWORD>(ERROR_SUCCESS)
                                                  : FailureCode(ERROR_WRITE_FAULT);
  });
}

// Zero stands for a file that could not be examined; no error is returned beside it.
time_t StatTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

std::string ExcludedImportName(const EncyclopediaHandle* handle) {
  char text[kMaxPath] = {};
  // The handle decides which text source supplies the name, so it must not be null here; the
  // import loop checks that before calling.
  if (handle->templateWanted != 0) {
    KVXResGetLocalString(kExcludedFromImports, text, sizeof(text));
  } else {
    GetStringUtil(g_settings != nullptr ? g_settings->stringTable : 0, kExcludedFromImports, text,
                  sizeof(text));
  }
  return text;
}

// The generated name of one number; false when it does not fit, or when the
// extension would make it a path rather than a name in the folder.
bool FormatName(char* out, uint16_t kind, uint32_t number, const char* extension) {
  // For kind 1 the extension is ignored: number 42 gives "D0000042.DGX". Other kinds give
  // "P0000042.TXT" for "TXT", and "P0000042." for a null extension. Seven digits are a minimum, so
  // 12345678 is written in full.
  if (kind != 1 && extension != nullptr && std::strchr(extension, '/') != nullptr) return false;
  int n = kind == 1 ? snprintf(out, kMaxPath, "D%07lu.DGX", static_cast<unsigned long>(number))
                    : snprintf(out, kMaxPath, "P%07lu.%s", static_cast<unsigned long>(number),
                               extension != nullptr ? extension : "");
  // snprintf returns the length the whole name would have had, so a result of kMaxPath or more
  // means the name was cut.
  return n > 0 && static_cast<size_t>(n) < kMaxPath;
}

// One side of a copy: a file of the encyclopedia or a plain disk file.
// A target on disk is written under a temporary name beside it and takes its
// name only when the whole copy closed cleanly, so a failed copy never leaves
// a cut-off file in place of the one that was there.
struct CopySide {
  // There is no destructor that closes the file, so whoever opens a side has to call Close on each
  // way out.
  explicit CopySide(EncyclopediaHandle* h) : handle(h) {}
  EncyclopediaHandle* handle;  // null: opened through KVOpenFile
  HFILE file = HFILE_ERROR;
  std::string temp;   // disk target: the temporary file written
  std::string final;  // disk target: the name it takes at the end

  // Where a target goes on disk, or empty when the SQL library keeps it.
  std::string DiskTarget(const char* path) const {
    // A side without a handle still has its target name resolved against the global encyclopedia.
    EncyclopediaHandle* h = handle != nullptr ? handle : g_global;
    std::string name = NameUnderFolder(h, path);
    if (name.empty()) return std::string();
    if (IsSqlHandle(h)) return std::string();
    return DiskPath(h, name);
  }

  bool Open(const char* path, bool target) {
    // Only targets take the temporary route. An empty result sends a target to the same openers
    // that sources use.
    std::string disk = target ? DiskTarget(path) : std::string();
    if (!disk.empty()) {
      char name[kMaxPath];
      if (!TemporaryBeside(disk, name)) return false;
      // The file was already created by TemporaryBeside, so it is opened, not created, and is
      // still empty.
      file = _lopen(name, OF_READWRITE);
      if (file == HFILE_ERROR) {
        DeleteFileA(name);
        return false;
      }
      // Set only after the open succeeded: a non-empty temp is how Close knows that a rename or a
      // delete is due.
      temp = name;
      final = disk;
      return true;
    }
    if (handle != nullptr) {
      file = target ? KVDBIO_EncyFileCreate_FileHandle(handle, path, 0)
                    : KVDBIO_EncyFileOpen_FileHandle(handle, path, OF_READ);
    } else {
      KVOpenFileRecord record{};
      file = KVOpenFile(path, &record, target ? (KVOF_CREATE | KVOF_WRITE) : KVOF_READ);
    }
    return file != HFILE_ERROR;
  }
  // True when the file closed cleanly (for a SQL file: was stored back; for a
  // disk target: took its name). A copy that failed passes complete = false.
  bool Close(bool complete = true) {
    if (file == HFILE_ERROR) return true;
    HFILE f = file;
    // Cleared before closing, so a second Close finds nothing open and returns true without
    // touching the handle again.
    file = HFILE_ERROR;
    if (!temp.empty()) {
      // The order carries the rule: the file is closed first in any case, and the rename is
      // reached only after a clean close of a complete copy. Anything else deletes the temporary
      // file.
      bool ok = _lclose(f) == 0 && complete && rename(temp.c_str(), final.c_str()) == 0;
      if (!ok) DeleteFileA(temp.c_str());
      temp.clear();
      return ok;
    }
    // The two close calls signal success differently, the first with 0 and the second with 1.
    if (handle != nullptr) return KVDBIO_EncyFileClose_FileHandle(handle, f) == 0;
    return KVCloseFile(f) == 1;
  }
};

// Returns 1 for a whole copy and 0 after reporting a failure. The source is opened first, so a
// missing source never leads to a target being created.
int CopyFileBlocks(CopySide& source, CopySide& target, const char* source_path,
                   const char* target_path, bool logs, bool box, bool screen) {
  if (!source.Open(source_path, false)) {
    ReportFileError(source_path, kMsgFileOpen, logs, box, screen);
    return 0;
  }
  if (!target.Open(target_path, true)) {
    ReportFileError(target_path, kMsgFileOpen, logs, box, screen);
    source.Close();
    return 0;
  }
  char block[kCopyBlock];
  for (;;) {
    UINT got = _lread(source.file, block, kCopyBlock);
    if (got == static_cast<UINT>(HFILE_ERROR)) {
      ReportFileError(source_path, kMsgFileRead, logs, box, screen);
      source.Close();
      target.Close(false);
      return 0;
    }
    if (got > 0 && _lwrite(target.file, block, got) != got) {
      ReportFileError(target_path, kMsgFileWrite, logs, box, screen);
      source.Close();
      target.Close(false);
      return 0;
    }
    // A block that is not full marks the end. A file of 1300 bytes is read as 512, 512 and 276;
    // one of 1024 needs a third read that returns 0, for which the write above is skipped.
    if (got < kCopyBlock) break;
  }
  source.Close();
  // The target takes its name or is stored back during Close, so a failure here means the copy
  // failed even though each write succeeded.
  if (!target.Close()) {
    ReportFileError(target_path, kMsgFileWrite, logs, box, screen);
    return 0;
  }
  return 1;
}

}  // namespace
}  // namespace kvdbio

using kvdbio::DiskPath;
using kvdbio::EncyFolder;
using kvdbio::IsAbsoluteName;
using kvdbio::IsSqlHandle;
using kvdbio::kMaxPath;
using kvdbio::NameUnderFolder;
using kvdbio::SqlName;
using kvdbio::WithSeparator;

extern "C" {

// size works both ways: on entry it is the room in buffer, on success the number of bytes read. A
// null buffer asks for the size alone. For a disk file, date and IOId are not used.
KV_API int KV_STDCALL KVDBIO_EncyFileRead_Old(EncyclopediaHandle* handle, const char* path,
                                              void* buffer, uint32_t* size, SYSTEMTIME* date,
                                              uint16_t IOId) {
  std::string name = NameUnderFolder(handle, path);
  if (SqlName(handle, name))
    return Read_ADO_Files_Data(handle, name.c_str(), buffer, size, date, IOId);
  if (size == nullptr) return KVFILE_BAD_CALL;
  HFILE f = _lopen(DiskPath(handle, name).c_str(), OF_READ);
  if (f == HFILE_ERROR) return KVFILE_NOT_FOUND;
  DWORD file_size = GetFileSize(f, nullptr);
  if (buffer == nullptr) {
    _lclose(f);
    *size = file_size;
    SetLastError(ERROR_SUCCESS);
    return KVFILE_OK;
  }
  // A buffer too small is refused before anything is read: room for 100 bytes and a file of 250
  // gives ERROR_BAD_LENGTH, and *size stays 100.
  if (*size < file_size) {
    _lclose(f);
    SetLastError(ERROR_BAD_LENGTH);
    return KVFILE_IO_FAILED;
  }
  // An empty file skips the read and succeeds with a size of 0.
  UINT got = file_size == 0 ? 0 : _lread(f, buffer, file_size);
  // The failure value must be tested before the length, because as an unsigned number it is never
  // below file_size and would pass as a full read.
  DWORD err = got == static_cast<UINT>(HFILE_ERROR) ? GetLastError()
              : got < file_size                      ? static_cast<DWORD>(ERROR_BAD_LENGTH)
                                                     : static_cast<DWORD>(ERROR_SUCCESS);
  _lclose(f);
  // The error was taken before the close and is put back after it, since closing may change the
  // last error.
  SetLastError(err);
  if (err != ERROR_SUCCESS) return KVFILE_IO_FAILED;
  *size = got;
  return KVFILE_OK;
}

// A disk file is read in two passes through KVDBIO_EncyFileRead_Old, the first for the size and
// the second for the bytes. On success the caller owns the block; on failure *block is not written
// for a disk file.
KV_API int KV_STDCALL KVDBIO_EncyFileRead(EncyclopediaHandle* handle, const char* path,
                                          HGLOBAL* block, SYSTEMTIME* date, uint16_t IOId) {
  std::string name = NameUnderFolder(handle, path);
  if (SqlName(handle, name)) return Read_ADO_Files_hData(handle, name.c_str(), block, date, IOId);
  if (block == nullptr) return KVFILE_BAD_CALL;
  uint32_t size = 0;
  int r = KVDBIO_EncyFileRead_Old(handle, path, nullptr, &size, date, IOId);
  if (r != KVFILE_OK) return r;
  HGLOBAL mem = AllocLengthPrefixedBlock(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (mem == nullptr) {
    SetLastError(ERROR_INVALID_BLOCK);
    return KVFILE_BAD_CALL;
  }
  DWORD room = 0;
  void* data = LockLengthPrefixedBlock(mem, &room);
  // room comes in as the block's own length and limits the read, so a file that grew between the
  // two passes fails instead of overrunning the block.
  r = data != nullptr ? KVDBIO_EncyFileRead_Old(handle, path, data, &room, date, IOId)
                      : KVFILE_IO_FAILED;
  UnlockLengthPrefixedBlock(mem);
  if (r != KVFILE_OK) {
    FreeLengthPrefixedBlock(mem);
    return KVFILE_IO_FAILED;
  }
  *block = mem;
  return KVFILE_OK;
}

KV_API int KV_STDCALL KVDBIO_EncyFileWrite_Old(EncyclopediaHandle* handle, const char* path,
                                               const void* data, int32_t size, uint16_t IOId) {
  std::string name = NameUnderFolder(handle, path);
  if (SqlName(handle, name)) return Write_ADO_Files_Data(handle, name.c_str(), data, size, IOId);
  if (data == nullptr) return KVFILE_BAD_CALL;
  // An empty disk file cannot be written this way: a size of 0 is refused like a negative one, and
  // the existing file stays as it was.
  if (size <= 0) {
    SetLastError(ERROR_BAD_LENGTH);
    return KVFILE_IO_FAILED;
  }
  return kvdbio::WriteWholeFile(DiskPath(handle, name), data, static_cast<UINT>(size));
}

KV_API int KV_STDCALL KVDBIO_EncyFileWrite(EncyclopediaHandle* handle, const char* path,
                                           HGLOBAL block, uint16_t IOId) {
  std::string name = NameUnderFolder(handle, path);
  if (SqlName(handle, name)) return Write_ADO_Files_hData(handle, name.c_str(), block, IOId);
  DWORD size = 0;
  // The length kept in the block is the size to write, so the caller passes none. For a disk file
  // the block is only locked and unlocked and remains the caller's.
  void* data = block != nullptr ? LockLengthPrefixedBlock(block, &size) : nullptr;
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_BLOCK);
    return KVFILE_BAD_CALL;
  }
  // A larger size would turn negative in the int32_t parameter. The check sits inside the
  // expression so that the unlock below is reached either way.
  int r = size > static_cast<uint32_t>(INT32_MAX)
              ? KVFILE_BAD_CALL
              : KVDBIO_EncyFileWrite_Old(handle, path, data, static_cast<int32_t>(size), IOId);
  UnlockLengthPrefixedBlock(block);
  return r;
}

KV_API time_t KV_STDCALL KVDBIO_FileTime(EncyclopediaHandle* handle, const char* path) {
  std::string name = NameUnderFolder(handle, path);
  if (SqlName(handle, name)) {
    // The library fills a 32-bit time, which is widened on return; a result other than 0 from it
    // becomes time 0.
    uint32_t t = 0;
    return KVADO_GetFileDateTime(handle, name.c_str(), &t, kvdbio::kFileTimeIOId) == 0 ? static_cast<time_t>(t) : 0;
  }
  std::string full = name;
  if (!IsAbsoluteName(name.c_str())) {
    full = WithSeparator(EncyFolder(handle)) + name;
    // Without any slash the name would be looked up in the process's current directory, so an
    // encyclopedia without a folder is reported as an error instead.
    if (full.find('/') == std::string::npos) {
      if (handle != nullptr) handle->IoResult = KVFILE_BAD_CALL;
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
  }
  return kvdbio::StatTime(full);
}

KV_API time_t KV_STDCALL KVDBFileTime(const char* path) {
  return path != nullptr ? kvdbio::StatTime(path) : 0;
}

KV_API int KV_STDCALL KVDBIO_EncyDiagramFileLoad(EncyclopediaHandle* handle, uint32_t reserved,
                                                 const char* source, const char* stored) {
  if (IsSqlHandle(handle)) {
    int r = KVADODBLoadDGXFile(handle, reserved, source, stored);
    // IoResult is updated on the SQL route only; the disk route answers through its return value
    // and the last error.
    handle->IoResult = r;
    return r;
  }
  if (source == nullptr || stored == nullptr || *stored == '\0' ||
      !kvdbio::CopyOver(source, EncyFolder(handle) + stored)) {
    // Replaces whatever error CopyOver left, so callers see the same code for a bad argument and
    // for a failed copy.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return KVFILE_BAD_CALL;
  }
  SetLastError(ERROR_SUCCESS);
  return KVFILE_OK;
}

KV_API int KV_STDCALL KVDBIO_EncyFileImport(EncyclopediaHandle* handle, const char* file,
                                            const char* source_folder, const char* new_name,
                                            const char* target_folder) {
  if (IsSqlHandle(handle))
    return KVADODBFileLoad(handle, file, source_folder, new_name, target_folder);
  if (file == nullptr || *file == '\0') return KVFILE_BAD_CALL;
  // With source folder "/in", file "a.txt", new name "b.txt", target folder "sub" and encyclopedia
  // folder "/ency", "/in/a.txt" is copied to "/ency/sub/b.txt". Without a new name the file keeps
  // its own.
  std::string source = WithSeparator(source_folder != nullptr ? source_folder : "") + file;
  std::string target = WithSeparator(EncyFolder(handle));
  if (target_folder != nullptr && *target_folder != '\0') target += WithSeparator(target_folder);
  target += (new_name != nullptr && *new_name != '\0') ? new_name : file;
  if (!kvdbio::CopyOver(source, target)) return KVFILE_IO_FAILED;
  SetLastError(ERROR_SUCCESS);
  return KVFILE_OK;
}

KV_API int KV_STDCALL KVDBIO_EncyFileImportAllOfPattern(EncyclopediaHandle* handle,
                                                        const char* source_folder,
                                                        const char* pattern,
                                                        const char* target_folder) {
  if (handle == nullptr) return 0;
  std::string folder = source_folder != nullptr ? source_folder : "";
  bool sub = pattern != nullptr && *pattern != '\0' && target_folder != nullptr &&
             *target_folder != '\0';
  if (sub) folder += std::string(target_folder) + '/';
  std::string search = folder + (pattern != nullptr ? pattern : "");
  std::string excluded = kvdbio::ExcludedImportName(handle);
  int imported = 0;
  WIN32_FIND_DATAA found;
  HFIND find = FindFirstFileA(search.c_str(), &found);
  for (bool more = find != nullptr; more; more = FindNextFileA(find, &found) != FALSE) {
    if ((found.dwFileAttributes & (0x20 | FILE_ATTRIBUTE_NORMAL)) == 0) continue;
    // Compared without regard to case, so a different spelling of the excluded name is skipped
    // too.
    if (strcasecmp(found.cFileName, excluded.c_str()) == 0) continue;
    // The first failed import ends the loop. Files imported before it stay and are counted, so the
    // returned number alone does not show whether the run was complete.
    if (KVDBIO_EncyFileImport(handle, found.cFileName, folder.c_str(), nullptr, target_folder) !=
        KVFILE_OK)
      break;
    ++imported;
  }
  if (find != nullptr) FindClose(find);
  // Here IoResult holds a count of files, not one of the KVFILE codes.
  handle->IoResult = imported;
  return imported;
}

// target_name and target_folder are read and, after a successful disk copy, written back, so each
// must be a buffer of kMaxPath bytes. An empty folder selects the temporary folder and an empty
// name a generated one.
KV_API int KV_STDCALL KVDBIO_EncyFileExport(EncyclopediaHandle* handle, const char* stored,
                                            char* target_name, char* target_folder) {
  SetLastError(ERROR_SUCCESS);
  std::string name = NameUnderFolder(handle, stored);
  if (IsSqlHandle(handle))
    return KVADODBUnLoadFile(handle, name.c_str(), target_name, target_folder);
  if (stored == nullptr || target_name == nullptr || target_folder == nullptr)
    return KVFILE_BAD_CALL;
  // The length is bounded, so a buffer without a terminator is not read past kMaxPath.
  std::string folder(target_folder, strnlen(target_folder, kMaxPath));
  if (folder.empty()) {
    char special[kMaxPath];
    if (!KVDUtils_SpecialFolderLocation(KV_FOLDER_TEMPORARY, special, sizeof(special)))
      return KVFILE_IO_FAILED;
    folder = special;
  }
  folder = WithSeparator(folder);
  std::string target;
  bool temporary = false;
  if (target_name[0] != '\0') {
    target = folder + std::string(target_name, strnlen(target_name, kMaxPath));
  } else {
    char temp[kMaxPath];
    if (GetTempFileNameA(folder.c_str(), "~", 0, temp) == 0) return KVFILE_IO_FAILED;
    target = temp;
    // GetTempFileNameA has already created this file, so each failure from here on has to delete
    // it. A file the caller named is never deleted.
    temporary = true;
  }
  // Both answers go back in 260-byte buffers.
  if (folder.size() >= kMaxPath || target.size() - folder.size() >= kMaxPath) {
    if (temporary) DeleteFileA(target.c_str());
    SetLastError(ERROR_BAD_LENGTH);
    return KVFILE_BAD_CALL;
  }
  // A named target is replaced only by a whole copy.
  bool copied = temporary ? CopyFileA(DiskPath(handle, name).c_str(), target.c_str(), FALSE) != FALSE
                          : kvdbio::CopyOver(DiskPath(handle, name), target);
  if (!copied) {
    DWORD err = GetLastError();
    if (temporary) DeleteFileA(target.c_str());
    SetLastError(err);
    return KVFILE_IO_FAILED;
  }
  kvdbio::CopyPath(target_folder, folder);
  // target was built with folder at its front, so cutting off that length leaves the bare name.
  kvdbio::CopyPath(target_name, target.substr(folder.size()));
  SetLastError(ERROR_SUCCESS);
  return KVFILE_OK;
}

KV_API int KV_STDCALL KVDBDeleteTempFile(const char* name, const char* folder) {
  // The parts are joined without adding a slash, so folder must end in one, as the folder returned
  // by KVDBIO_EncyFileExport does.
  std::string path = std::string(folder != nullptr ? folder : "") + (name != nullptr ? name : "");
  return DeleteFileA(path.c_str());
}

KV_API int KV_STDCALL KVDBDelete(const char* path) {
  SetLastError(ERROR_SUCCESS);
  if (path == nullptr) return -1;
  EncyclopediaHandle* global = kvdbio::g_global;
  // Without a global SQL repository the path is used exactly as given. With one, sqlSwitch sends
  // the delete to the library; otherwise the path is taken under the encyclopedia folder.
  if (global == nullptr || global->sqlRepository == 0) return remove(path);
  if (global->sqlSwitch != 0) return KVADODBDelete(global, path);
  return remove((EncyFolder(global) + path).c_str());
}

// out needs room for kMaxPath bytes. It receives the name without its folder, and is left empty
// when no number, no fitting name or no free name is found.
KV_API char* KV_STDCALL GenerateFileNamePath_E(EncyclopediaHandle* handle, char* out,
                                               uint16_t kind, const char* extension) {
  if (out == nullptr) return nullptr;
  out[0] = '\0';
  bool bare = kvdbio::g_global != nullptr && kvdbio::g_global->sqlSwitch != 0;
  std::string folder = WithSeparator(EncyFolder(handle));
  char name[kMaxPath];
  for (int tries = 0; tries < kvdbio::kMaxNameTries; ++tries) {
    // Each pass draws another number, so a name already in use is passed over and not tried again
    // in this call.
    uint32_t number = ddGetIdentityPath_E(handle, kind, 1);
    if (number == 0 || !kvdbio::FormatName(name, kind, number, extension)) return out;
    std::string test = bare ? std::string(name) : folder + name;
    if (!KVDBIO_EncyFileExists(handle, test.c_str())) {
      // The name was only found to be free; no file is created to hold it, so the caller has to
      // create it.
      std::memcpy(out, name, std::strlen(name) + 1);
      return out;
    }
  }
  return out;
}

KV_API char* KV_STDCALL GenerateFileNamePath(const char* path, char* out, uint16_t kind,
                                             const char* extension) {
  if (out == nullptr) return nullptr;
  out[0] = '\0';
  if (path == nullptr) return out;
  char name[kMaxPath];
  for (int tries = 0; tries < kvdbio::kMaxNameTries; ++tries) {
    uint32_t number = ddGetIdentityPath(path, kind, 1);
    if (number == 0 || !kvdbio::FormatName(name, kind, number, extension)) return out;
    // path is put straight before the name, so it must end in a slash for the test to look inside
    // that folder.
    if (!bFileExist((std::string(path) + name).c_str())) {
      std::memcpy(out, name, std::strlen(name) + 1);
      return out;
    }
  }
  return out;
}

KV_API char* KV_STDCALL GenerateFileName(char* out, uint16_t kind, const char* extension) {
  return GenerateFileNamePath_E(kvdbio::g_global, out, kind, extension);
}

// The target comes before the source in these parameters, while CopyFileBlocks takes the source
// first, so the order is turned round in the call.
KV_API int KV_STDCALL bCopyFileSelectiveReporting(uint32_t /*not_used*/, const char* target,
                                                  const char* source, int to_logs, int to_box,
                                                  int to_screen) {
  kvdbio::CopySide from{nullptr};
  kvdbio::CopySide to{nullptr};
  return kvdbio::CopyFileBlocks(from, to, source, target, to_logs != 0, to_box != 0,
                                to_screen != 0);
}

KV_API int KV_STDCALL bCopyFile(uint32_t not_used, const char* target, const char* source) {
  // Failures go to the logs and the message box, not to the screen.
  return bCopyFileSelectiveReporting(not_used, target, source, 1, 1, 0);
}

KV_API int KV_STDCALL bCopyFileEx(EncyclopediaHandle* handle, uint32_t /*not_used*/,
                                  const char* target, const char* source, int direction) {
  // Direction 1 copies from outside into the encyclopedia, 3 within it and 4 out of it. Any other
  // value treats both sides as plain files, and so does a null handle.
  bool ency_source = direction == 3 || direction == 4;
  bool ency_target = direction == 1 || direction == 3;
  kvdbio::CopySide from{ency_source ? handle : nullptr};
  kvdbio::CopySide to{ency_target ? handle : nullptr};
  return kvdbio::CopyFileBlocks(from, to, source, target, true, true, false);
}

}  // extern "C"
