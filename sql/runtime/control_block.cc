// Allocation and release of the control block, and the process-wide user id
// and title that every new block receives.
#include "kvadoio/control_block.h"

#include <cstdlib>
#include <cstring>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "runtime/control_block_internal.h"

namespace kvadoio {
namespace {

char g_userId[kUserIdMax + 1] = "";
char g_appTitle[kAppTitleMax + 1] = "";

// Copies at most max bytes of src and a terminator into dst (max + 1 bytes),
// never leaving half a double-byte character.
void CopyBounded(char* dst, const char* src, size_t max) {
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  lpDBCSStrNCpyTerm(dst, src, max);
  dst[max] = '\0';
}

}  // namespace

const char* ProcessUserId() { return g_userId; }
const char* ProcessAppTitle() { return g_appTitle; }

void FreePermissionTrees(ControlBlock* /*cb*/) {
  // Nothing builds permission trees yet; every root stays null.
}

void DestroyColumnCatalog(ControlBlock* /*cb*/) {
  // Nothing builds a column catalogue yet; the pointer stays null.
}

void SetControlBlockUser(ControlBlock* cb, const char* userId, const char* title) {
  if (cb == nullptr) return;
  CopyBounded(cb->userId, userId, kUserIdMax);
  CopyBounded(cb->appTitle, title, kAppTitleMax);
  FreePermissionTrees(cb);
}

}  // namespace kvadoio

// The out pointers may lie unaligned inside the packed handle, so they are
// read and written bytewise.
KV_EXTERN_C KV_API int32_t KV_STDCALL KVADOIO_MallocControlBlock(ControlBlock** out) {
  try {
    if (out == nullptr) return -2;
    ControlBlock* cb = nullptr;
    std::memcpy(out, &cb, sizeof cb);
    cb = static_cast<ControlBlock*>(std::calloc(1, sizeof(ControlBlock)));
    if (cb == nullptr) return -2;
    kvadoio::SetControlBlockUser(cb, kvadoio::ProcessUserId(), kvadoio::ProcessAppTitle());
    std::memcpy(out, &cb, sizeof cb);
    return 0;
  } catch (...) {
    return -2;
  }
}

KV_EXTERN_C KV_API void KV_STDCALL KVADOIO_FreeControlBlock(ControlBlock** block) {
  try {
    if (block == nullptr) return;
    ControlBlock* cb = nullptr;
    std::memcpy(&cb, block, sizeof cb);
    kvadoio::FreePermissionTrees(cb);
    if (cb != nullptr) {
      for (int i = 0; i < kAccessTexts; ++i) {
        std::free(cb->accessTexts[i]);
        cb->accessTexts[i] = nullptr;
      }
      kvadoio::DestroyColumnCatalog(cb);
      std::free(cb);
    }
    cb = nullptr;
    std::memcpy(block, &cb, sizeof cb);
  } catch (...) {
  }
}

KV_EXTERN_C KV_API void KV_STDCALL KVADOIO_SetGlobals(EncyclopediaHandle* h, const char* userId,
                                                      const char* title) {
  try {
    kvadoio::CopyBounded(kvadoio::g_userId, userId, kUserIdMax);
    kvadoio::CopyBounded(kvadoio::g_appTitle, title, kAppTitleMax);
    if (h != nullptr) {
      kvadoio::SetControlBlockUser(h->controlBlock, kvadoio::ProcessUserId(),
                                   kvadoio::ProcessAppTitle());
    }
  } catch (...) {
  }
}
