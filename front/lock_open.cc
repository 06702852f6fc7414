// Lock and open, close and unlock, in one call.
#include <cstring>
#include <string>

#include "globals.h"
#include "kvdbio/lock_api.h"
#include "lock.h"
#include "stored_files.h"

using kvdbio::g_global;

using kvdbio::EncyFolder;

// Ties the lock file to the file set. Opening takes the lock first and gives it back when the
// files fail to open; closing runs the other way round, so that the files are closed before the
// count in the lock file drops. The path forms work on the process-wide g_global handle and hand
// over to the handle forms.
KV_API int KV_STDCALL OpenLockEncyclopediaModeId_E(EncyclopediaHandle* handle, int mode,
                                                   uint16_t netId) {
  if (handle == nullptr) return 0;
  std::string path = EncyFolder(handle);
  if (!bGetLockEncyclopediaPath_E(path.c_str(), 1, mode, netId, handle)) return 0;
  if (kvdbio::LockOpenFileSet(handle, mode)) return 1;
  bGetLockEncyclopediaPath_E(path.c_str(), 0, mode, netId, handle);
  return 0;
}

KV_API int KV_STDCALL CloseUnlockEncyclopediaModeId_E(EncyclopediaHandle* handle, int mode,
                                                      uint16_t netId) {
  if (handle == nullptr) return 1;
  kvdbio::LockCloseFileSet(handle);
  std::string path = EncyFolder(handle);
  bGetLockEncyclopediaPath_E(path.c_str(), 0, mode, netId, handle);
  return 1;
}

KV_API int KV_STDCALL OpenLockEncyclopediaModeIdPath(const char* path, int mode, uint16_t netId) {
  EncyclopediaHandle* h = g_global;
  if (h == nullptr) return 0;
  if (path != nullptr) {
    std::string folder = kvdbio::EncyFolderForm(path);
    if (folder.empty()) return 0;
    if (!kvdbio::LockSamePath(folder.c_str(), h->encyPath)) {
      // While files are open the handle must keep its folder, so a different path is refused.
      if (h->openCount != 0) return 0;
      std::memcpy(h->encyPath, folder.c_str(), folder.size() + 1);
    }
  }
  return OpenLockEncyclopediaModeId_E(h, mode, netId);
}

// The unlock goes to the folder stored in the handle, whatever path is passed.
KV_API int KV_STDCALL CloseUnlockEncyclopediaModeIdPath(const char*, int mode, uint16_t netId) {
  return CloseUnlockEncyclopediaModeId_E(g_global, mode, netId);
}
