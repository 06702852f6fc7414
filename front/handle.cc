// Encyclopedia handles: allocation, reset, release, selection, the global handle.

#include <cstring>
#include <string>

#include "globals.h"
#include "handle_internal.h"
#include "identity.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/strings.h"
#include "kvdbio/handle_api.h"
#include "kvos/memory.h"
#include "text.h"
#include "stored_files.h"
#include "validate.h"

namespace kvdbio {
namespace {

// Longest folder a file-repository selection keeps (fields at 146 and 1170).
constexpr size_t kFolderMax = 259;
// Longest SQL path (field at 2147).
constexpr size_t kSqlPathMax = sizeof(EncyclopediaHandle::sqlPath) - 1;
// Title used when the settings record does not exist yet (cressa).
constexpr unsigned kDefaultTitleText = 48535;

}  // namespace

// Every handle the library makes lives in fixed global memory, so the global
// handle and the older interface's handles can be freed with
// KVDBIO_FreeControlBlock, and any handle with FreeKVdB3G.
EncyclopediaHandle* AllocHandle() {
  HGLOBAL mem = GlobalAlloc(GPTR, sizeof(EncyclopediaHandle));
  if (mem == nullptr) return nullptr;
  auto* h = static_cast<EncyclopediaHandle*>(GlobalLock(mem));
  if (h == nullptr) GlobalFree(mem);
  return h;
}

void FreeHandle(EncyclopediaHandle* h) {
  if (h == nullptr) return;
  HGLOBAL mem = GlobalHandle(h);
  if (mem != nullptr) GlobalFree(mem);
}

void StoreKeyExpression(EncyclopediaHandle* handle, const char* text) {
  if (handle == nullptr) return;
  CopyTextCut(handle->lpKeyExpression, text, kKeyExpressionMax);
}

}  // namespace kvdbio

using namespace kvdbio;

extern "C" {

int KV_STDCALL KVDBIO_MallocControlBlock(EncyclopediaHandle** out) {
  if (out == nullptr) return -2;
  *out = nullptr;
  EncyclopediaHandle* h = AllocHandle();
  if (h == nullptr) return -2;
  if (KVADOIO_MallocControlBlock(&h->controlBlock) != 0 || h->controlBlock == nullptr) {
    FreeHandle(h);
    return -2;
  }
  h->IoResult = 0;
  *out = h;
  return 0;
}

void KV_STDCALL KVDBIO_FreeControlBlock(EncyclopediaHandle** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  EncyclopediaHandle* h = *handle;
  KVADOIO_FreeControlBlock(&h->controlBlock);
  // A pre-open block still attached would otherwise be lost with the handle.
  if (h->preOpenCb != nullptr) KVADOIO_FreeControlBlock(&h->preOpenCb);
  if (g_global == h) g_global = nullptr;
  DropIdentityCache(h);
  FreeHandle(h);
  *handle = nullptr;
}

int KV_STDCALL KVDBIO_InitializeControlBlock(EncyclopediaHandle* handle, uint32_t valueA,
                                             uint32_t retryTotalMs, uint32_t valueC,
                                             const char* userName, uint16_t logFlags,
                                             uint32_t sqlSwitch, uint32_t overseerLink,
                                             uint32_t sqlRepository, StatusCallback callback) {
  if (handle == nullptr) return -2;
  // A SQL encyclopedia still connected through this handle is closed here,
  // before its control block goes, so no connection or transaction is left
  // behind; the close also frees the block.
  if (handle->controlBlock != nullptr) TotalClose_ADO_Databases(handle, 0);
  if (handle->preOpenCb != nullptr) KVADOIO_FreeControlBlock(&handle->preOpenCb);
  std::memset(static_cast<void*>(handle), 0, sizeof(EncyclopediaHandle));
  KVADOIO_MallocControlBlock(&handle->controlBlock);
  return KVDBIO_ChangeControlBlockData(handle, valueA, retryTotalMs, valueC, userName, logFlags,
                                       sqlSwitch, overseerLink, sqlRepository, callback);
}

int KV_STDCALL KVDBIO_ChangeControlBlockData(EncyclopediaHandle* handle, uint32_t valueA,
                                             uint32_t retryTotalMs, uint32_t valueC,
                                             const char* userName, uint16_t logFlags,
                                             uint32_t sqlSwitch, uint32_t overseerLink,
                                             uint32_t sqlRepository, StatusCallback callback) {
  if (handle == nullptr) return -2;
  const char* user = userName != nullptr ? userName : "";
  if (g_settings != nullptr) {
    g_settings->lockValueA = valueA;
    g_settings->lockRetryTotal = retryTotalMs;
    g_settings->lockValueC = valueC;
    CopyTextCut(g_settings->userName, user, sizeof(g_settings->userName) - 1);
    g_settings->debugFlags = logFlags;
  }
  handle->sqlSwitch = sqlSwitch;
  handle->overseerLink = overseerLink;
  handle->sqlRepository = sqlRepository;
  handle->statusCallback = callback;
  handle->IoResult = 0;
  handle->engineCode = 0;
  DropIdentityCache(handle);
  handle->schemaChecked = 0;
  handle->serverCursorWanted = 0;
  handle->lastClass = -1;
  handle->lastType = -1;
  handle->bKeyHasClass = 1;
  const char* title =
      g_settings != nullptr ? g_settings->appTitle : KVXResGetLocalStringPtr(kDefaultTitleText);
  // The SQL library keeps the user and title without a result to pass on.
  KVADOIO_SetGlobals(handle, user, title);
  return 0;
}

EncyclopediaHandle* KV_STDCALL KVDBIO_GetControlBlock(void) { return g_global; }

EncyclopediaHandle* KV_STDCALL KVDBIO_SetControlBlock(EncyclopediaHandle* handle) {
  EncyclopediaHandle* previous = g_global;
  if (handle != nullptr) g_global = handle;
  return previous;
}

uint32_t KV_STDCALL bADOdB3GControlBlock(void) {
  return g_global != nullptr ? g_global->sqlSwitch : 0;
}

EncyclopediaHandle* KV_STDCALL InitKVdB3G(void) {
  HGLOBAL mem = GlobalAlloc(GHND, sizeof(EncyclopediaHandle));
  if (mem == nullptr) return nullptr;
  auto* h = static_cast<EncyclopediaHandle*>(GlobalLock(mem));
  if (h == nullptr) {
    GlobalFree(mem);
    return nullptr;
  }
  h->bKeyHasClass = 1;
  h->lockReentryGuard = 0;
  return h;
}

void KV_STDCALL FreeKVdB3G(EncyclopediaHandle* handle) {
  if (handle == nullptr) return;
  HGLOBAL mem = GlobalHandle(handle);
  if (mem == nullptr) return;
  if (g_global == handle) g_global = nullptr;
  GlobalUnlock(mem);
  GlobalFree(mem);
}

int KV_STDCALL vInitdB3G(void) {
  if (g_global != nullptr) {
    g_global->openCount = 0;
    g_global->bKeyHasClass = 1;
    g_global->lockReentryGuard = 0;
  }
  return 0;
}

int KV_STDCALL KVDBIOLogIn_E(EncyclopediaHandle*, uint32_t) { return 1; }

int KV_STDCALL KVDBIOLogIn(uint32_t value) { return KVDBIOLogIn_E(g_global, value); }

void KV_STDCALL KVDBIO_SetConnectString(EncyclopediaHandle* handle, const char* text) {
  if (handle == nullptr || text == nullptr) return;
  size_t n = strnlen(text, kSqlPathMax + 1);
  if (n == 0 || n > kSqlPathMax) return;
  std::memcpy(handle->sqlPath, text, n + 1);
}

int KV_STDCALL KVDBIOIsDBasePath(const char* path) { return bIsFileRepositoryPath(path); }

void KV_STDCALL KVDBIO_InitialOpenEncy(const char* path, const char* selection,
                                       uint8_t* typeTable3, uint8_t* typeTable1,
                                       uint8_t* relationTable, uint32_t passedOn,
                                       EncyclopediaHandle* handle) {
  if (handle == nullptr) return;
  // A file repository is selected by its folder in the one form every export
  // keeps; an empty folder would select the current one.
  std::string normal = handle->sqlSwitch == 0 ? EncyFolderForm(path) : std::string();
  if (handle->sqlSwitch == 0 && normal.empty()) {
    handle->IoResult = -2;
    return;
  }
  const char* folder = handle->sqlSwitch == 0 ? normal.c_str() : path != nullptr ? path : "";
  // Another encyclopedia may not replace one whose file set is open.
  if (folder[0] != '\0' && handle->encyPath[0] != '\0' && handle->openCount != 0 &&
      iDBCSStrICmp(handle->encyPath, folder) != 0) {
    handle->IoResult = -2;
    return;
  }
  CopyTextCut(handle->selectionText, selection, sizeof(handle->selectionText) - 1);
  // Identities cached from the encyclopedia selected before are not the new one's.
  if (handle->sqlSwitch != 0 || std::strncmp(handle->encyPath, folder, sizeof(handle->encyPath)) != 0)
    DropIdentityCache(handle);
  if (handle->sqlSwitch == 0) {
    handle->StoreType = 1;
    CopyTextCut(handle->encyPath, folder, kFolderMax);
    CopyTextCut(handle->projectName, folder, kFolderMax);
    handle->selected = 1;
    handle->typeTable1 = typeTable1;
    handle->typeTable3 = typeTable3;
    handle->relationTable = relationTable;
    handle->lockMode = 0;
    handle->netId = 0;
    handle->lockNesting = 0;
    handle->schemaChecked = 0;
    handle->IoResult = 0;
    return;
  }
  uint32_t modeWord = 0;
  if (g_networkMode != 0) modeWord |= 1;
  if (g_summitMode != 0) {
    modeWord |= 2;
    handle->overseerLink = 1;
  }
  handle->IoResult =
      ADOSetEncyclopedia(handle, handle->sqlPath, typeTable3, typeTable1, modeWord, passedOn);
  handle->lockNesting = 0;
  handle->relationTable = relationTable;
}

int KV_STDCALL KVDBIOSetEncyclopedia(const char* path, uint8_t* typeTable3, uint8_t* typeTable1,
                                     uint8_t* relationTable, uint32_t passedOn) {
  KVDBIO_InitialOpenEncy(path, "", typeTable3, typeTable1, relationTable, passedOn, g_global);
  if (g_global != nullptr) g_global->lockNesting = 0;
  return 1;
}

char* KV_STDCALL lpMemoText(void) { return g_global != nullptr ? g_global->memoBuffer : nullptr; }

uint32_t KV_STDCALL bKeyHasClass(void) { return g_global != nullptr ? g_global->bKeyHasClass : 0; }

char* KV_STDCALL lpKeyExpression(void) {
  return g_global != nullptr ? g_global->lpKeyExpression : nullptr;
}

char* KV_STDCALL lpMemoKeyString(void) { return g_global != nullptr ? g_global->memoRef : nullptr; }

}  // extern "C"
