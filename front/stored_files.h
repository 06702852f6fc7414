// Name rules of the files kept in an encyclopedia.
#pragma once
#include <string>

#include "kvdbio/handle.h"

namespace kvdbio {

constexpr size_t kMaxPath = 260;

// A name is absolute when it starts with the separator.
bool IsAbsoluteName(const char* name);

// The part of `path` under the handle's encyclopedia folder, in the case of
// `path`. The folder matches only as a prefix (compared without regard to
// case) that ends at a separator; the separator after a folder that does not
// end in one is skipped. A path outside the folder is returned whole.
std::string NameUnderFolder(const EncyclopediaHandle* handle, const char* path);

// A name taken from stored data (a memo property, a Files row) is used only
// when it stays inside the encyclopedia: not absolute, no ".." component.
bool IsSafeStoredName(const char* name);

// The folder with one separator appended when it lacks one (an empty folder
// stays empty, so a relative name stays relative).
std::string WithSeparator(const std::string& folder);

// True when the handle's calls go to the SQL library.
inline bool IsSqlHandle(const EncyclopediaHandle* handle) {
  return handle != nullptr && handle->sqlSwitch != 0;
}

// An encyclopedia folder in the one form every export keeps: ending in '/',
// a relative one taken under the current folder. Empty when refused: null,
// empty, or too long for a path (a folder cut to fit would be another one).
std::string EncyFolderForm(const char* path);

// The handle's encyclopedia folder (empty for a null handle).
std::string EncyFolder(const EncyclopediaHandle* handle);

// The disk path of a name: relative names live in the encyclopedia folder,
// joined as they stand (the folder ends in a separator once validated).
std::string DiskPath(const EncyclopediaHandle* handle, const std::string& name);

// Copies a path into a 260-byte buffer; false when it had to be cut.
bool CopyPath(char* out, const std::string& path);

// 1 when folder followed by name opens for reading (closed at once).
int FilePresent(const std::string& name, const std::string& folder);

}  // namespace kvdbio
