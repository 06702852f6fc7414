// Exports whose code is not written yet. Each stores -2 in the IoResult of
// the handle it is given and fails: with -2, or with the export's own failure
// value where -2 would read as success (a flag, a count, a file handle), with
// a null text or nothing where it returns no number. Remove a family's line
// at the bottom when its code lands.
#include <string_view>
#include <type_traits>

#include "kvadoio/kvadoio.h"

namespace {

void MarkFailed(EncyclopediaHandle* h) {
  if (h != nullptr) h->IoResult = -2;
}
// An interface pointer asked for stays null.
void MarkFailed(void** out) {
  if (out != nullptr) *out = nullptr;
}
template <typename T>
void MarkFailed(const T&) {}

// Exports whose failure is not -2.
constexpr long FailureOf(std::string_view name) {
  constexpr std::string_view kZero[] = {
      "bCheckIDNIdPath2_ADO",
      "KVADOIO_WorkspaceEnabledEncy",   "KVADOIO_WorkspaceEnabledEncyConn",
      "KVADOIO_GetWorkspaceID",         "KVADOIO_GetDeltaServerTime",
      "ddGetIdentityPath_ADO",          "KVADODBExists",
      "KVADOIO_SetEncyPellomStatus",
      "KVADOIO_bIsEncyPellomEnabled",   "KVADOIO_IsPellomDatabaseType",
      "ddGetIdentity_ADO",
  };
  constexpr std::string_view kMinusOne[] = {
      "KVADODBCreate", "KVADODBOpen", "KVADODBClose", "KVADODBUnLoadFile",
  };
  // The COM entry points and the statement export answer in HRESULTs.
  if (name == "DllGetClassObject") return static_cast<int32_t>(0x80040111u);  // CLASS_E_CLASSNOTAVAILABLE
  if (name == "DllCanUnloadNow") return 1;                                     // S_FALSE: keep it loaded
  if (name == "DllRegisterServer" || name == "DllUnregisterServer")
    return static_cast<int32_t>(0x80040201u);                                   // SELFREG_E_CLASS
  if (name == "KVADOIO_ExecuteSQL") return static_cast<int32_t>(0x80004005u);  // E_FAIL
  for (std::string_view n : kZero) {
    if (n == name) return 0;
  }
  for (std::string_view n : kMinusOne) {
    if (n == name) return -1;
  }
  return -2;
}

template <typename R, long Failure, typename... Args>
R NotBuilt(Args... args) {
  (MarkFailed(args), ...);
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(Failure);
  }
}

}  // namespace

#define KVADOIO_NOT_BUILT(ret, name, params, args)                    \
  KV_EXTERN_C KV_API ret KV_STDCALL name params {                     \
    return NotBuilt<ret, FailureOf(#name)> args;                      \
  }

KVADOIO_VALIDATION_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_CREATION_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_HISTORY_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_METADATA_EXPORTS(KVADOIO_NOT_BUILT)
// Of the workspace family: the two that read properties and the table names.
KVADOIO_NOT_BUILT(int32_t, KVADOIO_WorkspaceEnabledEncyConn, (const char* connectString), (connectString))
KVADOIO_NOT_BUILT(int32_t, KVADOIO_SetWorkspaceID, (EncyclopediaHandle * h, uint32_t wid), (h, wid))
KVADOIO_CLOCK_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_DIRTY_PAGE_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_MEMO_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_ENTITY_WRITE_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_ENTITY_DELETE_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_ENTITY_REPOSITION_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_RELATION_QUERY_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_RELATION_WRITE_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_JOIN_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_IDENTITY_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_ROW_LOCK_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_FILES_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_VIRTUAL_FILE_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_SCHEMA_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_APP_COM_SERVER_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_APP_OPTIMISED_SCHEMA_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_APP_RELATION_QUERY_EXPORTS(KVADOIO_NOT_BUILT)
KVADOIO_APP_IDENTITY_EXPORTS(KVADOIO_NOT_BUILT)
