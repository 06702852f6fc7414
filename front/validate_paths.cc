// Path tests and file lists of encyclopedia validation and creation.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "globals.h"
#include "kvappcore/strings.h"
#include "kvdbio/ency_api.h"
#include "kvdbio/files_api.h"
#include "kvdbio/open_record.h"
#include "kvos/file.h"
#include "stored_files.h"
#include "validate.h"

namespace kvdbio {
namespace {

// Calls fn(line, length) for each non-empty line of list until it returns true.
template <typename Fn>
bool AnyLine(const char* list, Fn fn) {
  // Each turn resumes at line + n, the break that ended the last line, and that sum is taken
  // before the call resets n. For "A\r\n\r\nB" the lengths come back as 1, 0 and 1. The blank line
  // is skipped by the n != 0 test, and the walk still moves on because the next call steps over
  // its break.
  uint32_t n = 0;
  for (const char* line = lpExtractLine(list, &n); line != nullptr;
       line = lpExtractLine(line + n, &n)) {
    // The line is not zero-terminated inside the list, so fn gets a copy cut to n characters.
    // Without the n != 0 test a blank line would make callers test the bare folder.
    if (n != 0 && fn(std::string(line, n))) return true;
  }
  return false;
}

// The callers run this before they test the path, so the buffer holds the path that decided the
// result when a walk stops early.
void SetScratch(char* scratch, const std::string& path) {
  if (scratch != nullptr) CopyPath(scratch, path);
}

// Both 1 (read-only) and 2 (writable) count as existing; only 0 means missing.
bool Exists(const std::string& path) { return iPathAccess(path.c_str()) != 0; }

// Creates folder + name through KVOpenFile and removes it again; 1 when it
// cannot be created.
int CannotCreate(const std::string& path) {
  // The same record serves both the create call and the later delete call.
  KVOpenFileRecord record{};
  int file = KVOpenFile(path.c_str(), &record, KVOF_CREATE | KVOF_READWRITE);
  if (file == HFILE_ERROR) return 1;
  // The handle is closed before the file is deleted by name. The result depends only on whether
  // the create call succeeded.
  KVCloseFile(file);
  KVOpenFile(path.c_str(), &record, KVOF_DELETE);
  return 0;
}

}  // namespace

// Returns its own copy, and a number without text gives an empty list instead of a null pointer.
// Callers that keep pointers into the text must hold the string in a variable, as
// bLockFileReadOnly does.
std::string ListText(unsigned id) {
  const char* text = lpStringAddressUtil(g_settings != nullptr ? g_settings->stringTable : 0, id);
  return text != nullptr ? text : "";
}

// Built from the two globals on each call, so it follows later changes to them. Any non-zero
// global sets its bit; with both modes on the word is 1 | 2 = 3.
uint32_t ModeWord() {
  uint32_t word = 0;
  if (g_networkMode != 0) word |= 1;
  if (g_summitMode != 0) word |= 2;
  return word;
}

int bIsFileRepositoryPath(const char* path) {
  if (path == nullptr) return 0;
  // strnlen reads at most kMaxPath characters, so an unterminated or overlong text is refused
  // without reading further. The limit applies before trailing slashes are dropped, so they count
  // towards the length.
  size_t n = strnlen(path, kMaxPath);
  if (n == 0 || n >= kMaxPath) return 0;
  std::string copy(path, n);
  // Folder names keep their case: the file system tells them apart.
  while (copy.size() > 1 && copy.back() == '/') copy.pop_back();
  // "/data//" is tested as "/data", while "/" stays as it is because the loop above keeps at least
  // one character. stat follows symbolic links, so a link to a folder also passes.
  struct stat st;
  return stat(copy.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// Judges by the read-only attribute alone and creates nothing. Whether new files can be made in a
// folder is the question bFolderNotWritable and CannotCreate answer by trying.
int iPathAccess(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1 : 2;
}

// The folder is joined to each name as it stands, so it must already end in its separator. A null
// folder leaves the bare names, which are then relative to the current directory.
int bCheckFileList(const char* folder, const char* list, char* scratch, int mode) {
  std::string base = folder != nullptr ? folder : "";
  // Mode 1 stops at the first file found and scratch names it. If none is found, scratch keeps the
  // last name tested, so it means something only when the result is 1.
  if (mode == 1) {
    return AnyLine(list, [&](const std::string& line) {
             SetScratch(scratch, base + line);
             return Exists(base + line);
           })
               ? 1
               : 0;
  }
  // Every mode other than 1 lands here. The walk looks for a missing file, so its answer is turned
  // round: a hit gives 0 with scratch naming the missing file. A list without any non-empty line
  // gives 1 here but 0 in mode 1, and leaves scratch untouched.
  return AnyLine(list, [&](const std::string& line) {
           SetScratch(scratch, base + line);
           return !Exists(base + line);
         })
             ? 0
             : 1;
}

// The callback returns false each time so that the walk reaches the end of the list. A name listed
// twice is counted twice.
int iCountListedFiles(const char* folder, const char* list) {
  std::string base = folder != nullptr ? folder : "";
  int count = 0;
  AnyLine(list, [&](const std::string& line) {
    if (Exists(base + line)) ++count;
    return false;
  });
  return count;
}

int bEncyFilesPresent(const char* folder, char* scratch) {
  // The order of the lists decides which file scratch names when several exist: name indexes come
  // first, then record files, then index files.
  for (unsigned id : {kListNameIndexes, kListRecordFiles, kListIndexFiles}) {
    if (bCheckFileList(folder, ListText(id).c_str(), scratch, 1)) return 1;
  }
  // Tested last, and skipped outside network mode, where a leftover lock file therefore does not
  // count as an encyclopedia file.
  if (g_networkMode != 0 && bCheckFileList(folder, ListText(kListNetworkFiles).c_str(), scratch, 1))
    return 1;
  return 0;
}

// Only access 1 is a hit, so missing files (0) and writable ones (2) are passed over. The network
// list is left out; bLockFileReadOnly covers the lock file.
int bAnyEncyFileReadOnly(const char* folder) {
  std::string base = folder != nullptr ? folder : "";
  for (unsigned id : {kListNameIndexes, kListRecordFiles, kListIndexFiles}) {
    if (AnyLine(ListText(id).c_str(),
                [&](const std::string& line) { return iPathAccess((base + line).c_str()) == 1; }))
      return 1;
  }
  return 0;
}

int bLockFileReadOnly(const char* folder, uint32_t* present) {
  // Unlike the list routines above, this one adds the separator itself, so the folder may come
  // with or without it.
  std::string path = WithSeparator(folder != nullptr ? folder : "");
  uint32_t n = 0;
  // The text is kept in a variable because line points into it and is used after the extraction
  // call.
  std::string list = ListText(kListNetworkFiles);
  const char* line = lpExtractLine(list.c_str(), &n);
  if (line != nullptr) path.append(line, n);
  // Only the first line of the list is used. The n != 0 test keeps an empty first line from
  // testing the folder itself, which would pass for a lock file.
  int access = line != nullptr && n != 0 ? iPathAccess(path.c_str()) : 0;
  if (present != nullptr) *present = access != 0 ? 1 : 0;
  // A result of 0 covers both a missing and a writable lock file; only *present tells them apart.
  return access == 1 ? 1 : 0;
}

// Tries the folder by really creating a file, as the read-only attribute does not show what
// permissions or the mount allow. The names run from "~TMP001.TMP" to "~TMP099.TMP", 11 characters
// each, which fit the 16-byte buffer with their terminator.
int bFolderNotWritable(const char* folder) {
  std::string base = folder != nullptr ? folder : "";
  for (int i = 1; i <= 99; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "~TMP%03d.TMP", i);
    std::string path = base + name;
    // A name already in use is skipped so that the unlink below removes only a file made here.
    if (Exists(path)) continue;
    // O_EXCL: a file that another client made meanwhile is never taken over.
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    // EEXIST means another client took the name between the test and the open, which says nothing
    // against the folder, so the answer is 0. Any other error, such as no permission or a missing
    // folder, gives 1.
    if (fd < 0) return errno == EEXIST ? 0 : 1;
    close(fd);
    unlink(path.c_str());
    return 0;
  }
  return 0;
}

// Both folders must end in their separator, since the name is appended directly. A null name or
// folder gives 0 before anything is copied.
int CopyNamedFile(uint32_t ignored, const char* name, const char* sourceFolder,
                  const char* targetFolder) {
  if (name == nullptr || sourceFolder == nullptr || targetFolder == nullptr) return 0;
  std::string source = std::string(sourceFolder) + name;
  std::string target = std::string(targetFolder) + name;
  // bCopyFile takes the target before the source, the reverse of this routine's own parameter
  // order.
  return bCopyFile(ignored, target.c_str(), source.c_str());
}

}  // namespace kvdbio

using namespace kvdbio;

// These routines sit outside the namespace with C linkage; the using directive above lets them
// reach CannotCreate and WithSeparator.
KV_EXTERN_C {

KV_API const char* KV_STDCALL lpExtractLine(const char* text, uint32_t* length) {
  // The length is cleared before any return, so a caller never reads a stale value after a null
  // result.
  if (length != nullptr) *length = 0;
  if (text == nullptr) return nullptr;
  const char* p = text;
  // At most one '\r' and one '\n' are skipped, so "\r\n" counts as a single break and a blank line
  // comes back as a non-null pointer with length 0. "A\n" gives "A" and then null, as nothing
  // follows the break.
  if (*p == '\r') ++p;
  if (*p == '\n') ++p;
  if (*p == '\0') return nullptr;
  const char* end = p;
  while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
  if (length != nullptr) *length = static_cast<uint32_t>(end - p);
  // The result points into the caller's text and is not terminated at the line's end, so it must
  // be used with the length and only while that text lives. To go on, pass the result plus the
  // length.
  return p;
}

KV_API int32_t KV_STDCALL bPathIsReadOnly(const char* folder) {
  // A null folder is reported as read-only, so a caller does not go on to write there. Otherwise
  // the name is appended without a separator, so the folder must bring its own.
  if (folder == nullptr) return 1;
  return CannotCreate(std::string(folder) + "{}");
}

KV_API int32_t KV_STDCALL bReadOnlyPreventsNewDGX(const char* folder) {
  // Same trial as bPathIsReadOnly, but with the .DGX extension and with the separator supplied by
  // WithSeparator.
  if (folder == nullptr) return 1;
  return CannotCreate(WithSeparator(folder) + "{}.DGX");
}

}  // KV_EXTERN_C
