/*
 * Finds the folder the running library was loaded from and, relative to it, the data and state
 * folders of an installed copy. The data folder decides whether a copy is installed at all, and
 * the state folder is only worked out once that test passes. Failures come back as empty strings.
 */
#include "kvappcore/installed_folders.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "kvos/module.h"

namespace kvappcore {
namespace {

// Links are resolved before ".." is applied: a libdir reached through a link
// (/lib -> usr/lib) has the parent of its target, not of the link.
std::string real_path(const std::string& path) {
  // With a null buffer realpath allocates the result, which must be released with free. It fails
  // for a path that does not exist, so a missing folder gives an empty string.
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  free(real);
  return out;
}

std::string with_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string library_folder() {
  char path[PATH_MAX];
  // The function's own address picks out the module that contains this code, which need not be the
  // main program.
  DWORD n = GetModuleFileNameA(KvModuleFromAddress(reinterpret_cast<const void*>(&library_folder)), path,
                               sizeof(path));
  // A length that fills the buffer is treated as a cut path and rejected.
  if (n == 0 || n >= sizeof(path)) return {};
  std::string real = real_path(path);
  size_t slash = real.rfind('/');
  return slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
}

std::string installed_data_folder(const std::string& libdir) {
  std::string lib = real_path(libdir);
  if (lib.empty()) return {};
  std::string data = real_path(lib + "/" KV_DATA_FROM_LIBDIR);
  // A missing data folder leaves an empty path here, for which stat fails, so the result is empty
  // too.
  return is_folder(data) ? with_slash(data) : std::string();
}

std::string installed_state_folder(const std::string& libdir) {
  if (installed_data_folder(libdir).empty()) return {};
  // The state folder may not exist yet, so realpath cannot resolve it. Only libdir is resolved,
  // and ".." is then removed from the text alone.
  std::filesystem::path state = std::filesystem::path(real_path(libdir)) / KV_STATE_FROM_LIBDIR;
  return with_slash(state.lexically_normal().string());
}

}  // namespace kvappcore
