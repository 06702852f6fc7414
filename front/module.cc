// Module start-up of the front library: the shared library's constructor and
// destructor stand in for the system's load and unload notices.
#include <cstring>

#include "globals.h"
#include "kvappcore/strings.h"
#include "kvdbio/kv_api.h"
#include "kvos/module.h"
#include "text.h"

namespace kvdbio {
namespace {

constexpr int32_t kClass3Types = 1287;

__attribute__((constructor)) void OnLoad() {
  g_module = KvModuleFromAddress(reinterpret_cast<const void*>(&OnLoad));
  char path[256];
  if (GetModuleFileNameA(g_module, path, sizeof(path)) != 0) {
    // The texts by number are looked for beside this library.
    if (const char* slash = lpDBCSStrRChr(path, '/'); slash != nullptr) {
      path[slash - path + 1] = '\0';
      KVXResSetStringtablePath(path);
    }
  }
  g_class3MaskSize = kClass3Types;
}

__attribute__((destructor)) void OnUnload() { ReleaseGlobals(); }

}  // namespace
}  // namespace kvdbio
