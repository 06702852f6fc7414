// Lock and open, close and unlock, in one call.
#include <cstring>
#include <string>

#include "globals.h"
#include "kvdbio/lock_api.h"
#include "lock.h"

using kvdbio::g_global;

namespace {
std::string HandlePath(const EncyclopediaHandle* h) {
  return std::string(h->encyPath, strnlen(h->encyPath, sizeof(h->encyPath)));
}
}  // namespace

KV_API int KV_STDCALL OpenLockEncyclopediaModeId_E(EncyclopediaHandle* handle, int mode,
                                                   uint16_t netId) {
  if (handle == nullptr) return 0;
  std::string path = HandlePath(handle);
  if (!bGetLockEncyclopediaPath_E(path.c_str(), 1, mode, netId, handle)) return 0;
  if (kvdbio::LockOpenFileSet(handle, mode)) return 1;
  bGetLockEncyclopediaPath_E(path.c_str(), 0, mode, netId, handle);
  return 0;
}

KV_API int KV_STDCALL CloseUnlockEncyclopediaModeId_E(EncyclopediaHandle* handle, int mode,
                                                      uint16_t netId) {
  if (handle == nullptr) return 1;
  kvdbio::LockCloseFileSet(handle);
  std::string path = HandlePath(handle);
  bGetLockEncyclopediaPath_E(path.c_str(), 0, mode, netId, handle);
  return 1;
}

KV_API int KV_STDCALL OpenLockEncyclopediaModeIdPath(const char* path, int mode, uint16_t netId) {
  EncyclopediaHandle* h = g_global;
  if (h == nullptr) return 0;
  if (path != nullptr && !kvdbio::LockSamePath(path, h->encyPath)) {
    if (h->openCount != 0) return 0;
    std::strncpy(h->encyPath, path, sizeof(h->encyPath) - 1);
    h->encyPath[sizeof(h->encyPath) - 1] = '\0';
  }
  return OpenLockEncyclopediaModeId_E(h, mode, netId);
}

KV_API int KV_STDCALL CloseUnlockEncyclopediaModeIdPath(const char*, int mode, uint16_t netId) {
  return CloseUnlockEncyclopediaModeId_E(g_global, mode, netId);
}
