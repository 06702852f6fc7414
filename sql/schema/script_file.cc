/*
 * Builds a SQL script on disk from texts handed over one at a time. The handle carries the state
 * between calls: SetScriptPath names the file first, CreateScriptFile starts it afresh, and
 * AppendScriptText adds to its end. The two writers turn a failed file step into a message box and
 * -2, while SetScriptPath only answers false.
 */
#include "schema/script_file.h"

#include <cstring>
#include <new>

#include "kvadoio/control_block.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/strings.h"
#include "kvos/file.h"
#include "kvui/ui.h"

namespace kvadoio {

namespace {

enum : unsigned {
  kNoMemoryText = 28962,
  kCannotCreateText = 28963,
  kCannotWriteText = 28964,
  kCannotCloseText = 28965,
  kCannotOpenText = 28966,
  kCannotSeekText = 28967,
};

int Fail(unsigned text) {
  MessageBoxA(nullptr, KVXResGetLocalStringPtr(text), lpszProductName(), MB_OK);
  return -2;
}

// The path in the project-name field, or false when the field holds no
// terminated text.
bool ScriptPath(const EncyclopediaHandle* handle, std::string* path) {
  if (handle == nullptr) return false;
  // The search is bounded by the field's size, so a field without a zero is not read past its end.
  // An empty field gives an empty path and true.
  const void* end = std::memchr(handle->projectName, 0, sizeof handle->projectName);
  if (end == nullptr) return false;
  path->assign(handle->projectName, static_cast<const char*>(end));
  return true;
}

// Without a handle or control block the kind is 0, for which ScriptTerminator adds nothing.
int ServerKindOf(const EncyclopediaHandle* handle) {
  if (handle == nullptr || handle->controlBlock == nullptr) return 0;
  return handle->controlBlock->ServerKind;
}

bool WriteAll(HFILE file, const std::string& text) {
  if (text.empty()) return true;
  // A count below the requested one, as on a full disk, is a failure just like HFILE_ERROR.
  UINT written = _lwrite(file, text.data(), static_cast<UINT>(text.size()));
  return written != static_cast<UINT>(HFILE_ERROR) && written == text.size();
}

}  // namespace

const char* ScriptTerminator(int serverKind) {
  switch (serverKind) {
    case 1:
      return "\r\nGo\r\n";
    case 2:
      return ";\r\n\r\n";
    default:
      return "";
  }
}

bool SetScriptPath(EncyclopediaHandle* handle, const std::string& path) {
  // Strictly less, so that at least one zero stays behind the path for ScriptPath to find.
  if (handle == nullptr || path.size() >= sizeof handle->projectName) return false;
  std::memset(handle->projectName, 0, sizeof handle->projectName);
  std::memcpy(handle->projectName, path.data(), path.size());
  return true;
}

int CreateScriptFile(EncyclopediaHandle* handle, const std::string& text) {
  std::string copy;
  std::string path;
  try {
    // Copied before the old file is touched: running out of memory here leaves that script in
    // place.
    copy = text;
  } catch (const std::bad_alloc&) {
    return Fail(kNoMemoryText);
  }
  if (!ScriptPath(handle, &path)) return Fail(kCannotCreateText);
  // The exclusive open tells whether an old file exists and is free to be deleted; otherwise
  // _lcreat decides the outcome.
  HFILE old = _lopen(path.c_str(), OF_WRITE | OF_SHARE_EXCLUSIVE);
  if (old != HFILE_ERROR) {
    _lclose(old);
    DeleteFileA(path.c_str());
  }
  HFILE file = _lcreat(path.c_str(), 0);
  if (file == HFILE_ERROR) return Fail(kCannotCreateText);
  if (!WriteAll(file, copy)) {
    _lclose(file);
    return Fail(kCannotWriteText);
  }
  if (_lclose(file) == HFILE_ERROR) return Fail(kCannotCloseText);
  return 0;
}

int AppendScriptText(EncyclopediaHandle* handle, const std::string& text, int noTerminator) {
  std::string copy;
  std::string path;
  try {
    copy = text;
    // Text and terminator go out in one write: for kind 1, "SELECT 1" becomes 8 + 6 = 14 bytes.
    if (noTerminator == 0) copy += ScriptTerminator(ServerKindOf(handle));
  } catch (const std::bad_alloc&) {
    return Fail(kNoMemoryText);
  }
  if (!ScriptPath(handle, &path)) return Fail(kCannotOpenText);
  HFILE file = _lopen(path.c_str(), OF_WRITE | OF_SHARE_EXCLUSIVE);
  if (file == HFILE_ERROR) file = _lcreat(path.c_str(), 0);
  if (file == HFILE_ERROR) return Fail(kCannotOpenText);
  // An opened file is positioned at its start, where writing would overwrite the first statements.
  if (_llseek(file, 0, FILE_END) < 0) {
    _lclose(file);
    return Fail(kCannotSeekText);
  }
  if (!WriteAll(file, copy)) {
    _lclose(file);
    return Fail(kCannotWriteText);
  }
  if (_lclose(file) == HFILE_ERROR) return Fail(kCannotCloseText);
  return 0;
}

}  // namespace kvadoio
