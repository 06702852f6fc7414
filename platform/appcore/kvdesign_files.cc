/*
 * Holds a process-wide read-only switch and copies the files of one folder that match a pattern
 * into another. The switch is only stored and reported here; the copy does not consult it.
 */
#include "kvappcore/kvdesign_files.h"

#include <atomic>
#include <string>

#include "kvos/file.h"

namespace {
std::atomic<BOOL> g_readOnlyVersion{FALSE};
}  // namespace

extern "C" {

BOOL IsReadonlyVersion(void) { return g_readOnlyVersion; }

// Any nonzero value is stored as TRUE, so readers can compare with TRUE.
void KVSetReadonlyVersion(BOOL readOnly) { g_readOnlyVersion = readOnly != FALSE ? TRUE : FALSE; }

BOOL bCopyAllFilesOfPattern(const char* sourceFolder, const char* targetFolder,
                            const char* pattern) {
  if (sourceFolder == nullptr || targetFolder == nullptr || pattern == nullptr) return FALSE;
  // Folder and file name are joined without adding a separator, so both folder arguments must
  // already end in one.
  std::string source = sourceFolder;
  std::string target = targetFolder;
  std::string match = pattern;
  // "*.*" stands for all files, including names without a dot, so it is widened to "*".
  if (match == "*.*") match = "*";
  WIN32_FIND_DATAA found;
  HFIND find = FindFirstFileA((source + match).c_str(), &found);
  // Nothing to copy counts as success.
  if (find == nullptr) return TRUE;
  BOOL ok = TRUE;
  do {
    // In a do-while, continue goes to the loop condition, so the search still advances past a
    // directory.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // FALSE lets the copy replace an existing target. One failed copy makes the result FALSE, but
    // the remaining files are still tried.
    if (!CopyFileA((source + found.cFileName).c_str(), (target + found.cFileName).c_str(), FALSE))
      ok = FALSE;
  } while (FindNextFileA(find, &found) != FALSE);
  FindClose(find);
  return ok;
}

}  // extern "C"
