// The exports that exist to reach the SQL library. With the handle's SQL
// switch set each forwards its arguments unchanged and returns what the SQL
// library returns (which keeps IoResult itself); with it clear each gives the
// fixed answer of a file repository. A null handle is never in SQL mode.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbcs.h"
#include "encyclopedia_id.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/dispatch_api.h"
#include "kviolib/kviolib.h"

namespace kvdbio {
namespace {

// Most exports here ask SqlMode first and either call the SQL library or record a fixed answer
// through SetResult. The Overseer references, the change history, the workspace calls and the DDL
// generation go to the SQL library whatever the switch says, and the last few answer mainly from
// handle fields. In file mode output arguments are often left unwritten while the return still
// reports success, so callers should initialise them.
bool SqlMode(const EncyclopediaHandle* h) { return h != nullptr && h->sqlSwitch != 0; }

// Accepts null because a null handle takes the file-mode branch, where this is called.
void SetResult(EncyclopediaHandle* h, int32_t result) {
  if (h != nullptr) h->IoResult = result;
}

// File-mode answer of the text exports: a fresh empty heap text.
char* EmptyHeapText() {
  // One byte, for the terminator alone. The caller frees it, and gets null when memory runs out.
  auto* text = static_cast<char*>(std::malloc(1));
  if (text != nullptr) text[0] = '\0';
  return text;
}

// The SQL library keeps its ILAC texts; the caller gets a copy of its own,
// freed with free like the file-mode text.
char* CallerCopy(const char* text) {
  // Null stays null, so the caller can tell "no text" from an empty one. The count includes the
  // terminator: "abc" takes 4 bytes.
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// Read-only flag of the caller's log context record.
constexpr size_t kLogContextReadOnly = 2293;

constexpr size_t kConnectStringBuffer = 1024;

}  // namespace
}  // namespace kvdbio

using kvdbio::CallerCopy;
using kvdbio::EmptyHeapText;
using kvdbio::SetResult;
using kvdbio::SqlMode;

KV_EXTERN_C KV_API int32_t KV_STDCALL IsADORepo(void) {
  // Answers from the global block and not from a handle, so it can differ from a given handle's
  // switch; 0 while there is no global block.
  return kvdbio::g_global != nullptr ? static_cast<int32_t>(kvdbio::g_global->sqlRepository) : 0;
}

KV_EXTERN_C KV_API void* KV_STDCALL KVDBIO_GetOverseerReference(EncyclopediaHandle* h) {
  // The SQL library takes the connect string of the SQL path as the id.
  return KVADOIO_GetOverseerReference(h != nullptr ? h->sqlPath : nullptr);
}

KV_EXTERN_C KV_API void* KV_STDCALL KVDBIO_GetZROverseerReference(EncyclopediaHandle* h,
                                                                 const char* user) {
  // The switch is not consulted; a null handle passes a null id on.
  return KVADOIO_GetZROverseerReference(h != nullptr ? h->sqlPath : nullptr, user);
}

KV_EXTERN_C KV_API intptr_t KV_STDCALL KVDBIO_AddPermission(EncyclopediaHandle* h,
                                                            int32_t category, const char* name,
                                                            const char* text, int32_t state) {
  // The file-mode answer leaves IoResult alone, unlike the permission exports that follow.
  if (SqlMode(h)) return ADO_AddPermission(h, category, name, text, state);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_SetPermissionStateByID(EncyclopediaHandle* h,
                                                                    int32_t category,
                                                                    const char* name,
                                                                    int32_t state) {
  // In file mode the new state is not kept anywhere, yet the call reports success.
  if (SqlMode(h)) return ADO_SetPermissionStateByID(h, category, name, state);
  SetResult(h, 0);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_GetPermissionStateByID(EncyclopediaHandle* h,
                                                                    int32_t category,
                                                                    const char* name,
                                                                    int32_t* state) {
  if (SqlMode(h)) return ADO_GetPermissionStateByID(h, category, name, state);
  // Success with state -1 is the file-mode answer, so the caller must look at the state and not
  // only at the return.
  if (state != nullptr) *state = -1;
  SetResult(h, 0);
  return 0;
}

KV_EXTERN_C KV_API PermissionNode* KV_STDCALL KVDBIO_WalkPermissions(EncyclopediaHandle* h,
                                                                     int32_t category,
                                                                     PermissionNode* node,
                                                                     const char** name,
                                                                     int32_t* state) {
  if (SqlMode(h)) return ADO_WalkPermissions(h, category, node, name, state);
  // A null node ends the walk at its first step. `name` is not written.
  if (state != nullptr) *state = -1;
  SetResult(h, 0);
  return nullptr;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_IsEncyAvailableToUser(EncyclopediaHandle* h,
                                                                   uint32_t flag) {
  if (SqlMode(h)) return KVADOIO_IsEncyAvailableToUser(h, flag);
  // The return and IoResult differ here: 1 says that the encyclopedia is available, 0 that no
  // error occurred.
  SetResult(h, 0);
  return 1;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_ILAC_Enabled(EncyclopediaHandle* h) {
  if (SqlMode(h)) return KVADOIO_ILAC_Enabled(h);
  SetResult(h, 0);
  return 0;
}

KV_EXTERN_C KV_API char* KV_STDCALL KVDBIO_ILAC_NewItemDefaults_RO(EncyclopediaHandle* h) {
  // This and the next three text exports share one ownership rule: in both modes the result is
  // heap memory that the caller releases with free. It may be null, from the library or for lack
  // of memory.
  if (SqlMode(h)) return CallerCopy(KVADOIO_ILAC_NewItemDefaults_RO(h));
  SetResult(h, 0);
  return EmptyHeapText();
}

KV_EXTERN_C KV_API char* KV_STDCALL KVDBIO_ILAC_NewItemDefaults_RW(EncyclopediaHandle* h) {
  if (SqlMode(h)) return CallerCopy(KVADOIO_ILAC_NewItemDefaults_RW(h));
  SetResult(h, 0);
  return EmptyHeapText();
}

KV_EXTERN_C KV_API char* KV_STDCALL KVDBIO_ILAC_GroupsInCatalog(EncyclopediaHandle* h) {
  if (SqlMode(h)) return CallerCopy(KVADOIO_ILAC_GroupsInCatalog(h));
  SetResult(h, 0);
  return EmptyHeapText();
}

KV_EXTERN_C KV_API char* KV_STDCALL KVDBIO_ILAC_GroupsActiveUserIsAMemberOf(EncyclopediaHandle* h) {
  if (SqlMode(h)) return CallerCopy(KVADOIO_ILAC_GroupsActiveUserIsAMemberOf(h));
  SetResult(h, 0);
  return EmptyHeapText();
}

KV_EXTERN_C KV_API int32_t KV_STDCALL
KVDBIO_ILAC_IsActiveUserAbleToConfigureILACinKV(EncyclopediaHandle* h) {
  // File mode answers 0, so nobody is reported as able to configure ILAC there;
  // KVDBIO_IsActiveUserAdministrator answers alike.
  if (SqlMode(h)) return KVADOIO_ILAC_IsActiveUserAbleToConfigureILACinKV(h);
  SetResult(h, 0);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_IsActiveUserAdministrator(EncyclopediaHandle* h) {
  if (SqlMode(h)) return KVADOIO_IsActiveUserAdministrator(h);
  SetResult(h, 0);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL
KVDBIO_ILAC_UpdateEncyclopediaILACState(EncyclopediaHandle* h, uint32_t* changed) {
  // `changed` is not written in file mode, so it keeps the value it had before the call.
  if (SqlMode(h)) return KVADOIO_ILAC_UpdateEncyclopediaILACState(h, changed);
  SetResult(h, 0);
  return 0;
}

KV_EXTERN_C KV_API char* KV_STDCALL KVDBIO_GetActiveAuditID(EncyclopediaHandle* h) {
  if (!SqlMode(h)) {
    SetResult(h, 0);
    return EmptyHeapText();
  }
  // Building the id allocates strings and may throw. An exception must not cross the C interface,
  // so it becomes a null return.
  try {
    char connect[kvdbio::kConnectStringBuffer] = {};
    // Only a return of 1 counts as a connect string; after anything else the buffer is emptied, so
    // that a partly written text cannot serve as the id.
    if (Get_ADO_ConnectString(h->sqlPath, connect, sizeof connect) != 1) connect[0] = '\0';
    connect[sizeof connect - 1] = '\0';
    // The connect string names the encyclopedia to the Overseer; its
    // credentials are no part of that name.
    std::string id = kvstrings::StripConnectCredentials(connect);
    return KVADOIO_GetOVActiveAuditID(id.c_str());
  } catch (...) {
    return nullptr;
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_GetConnectString(EncyclopediaHandle* h, char* buffer,
                                                              uint32_t size) {
  // File mode returns 1, the value that KVDBIO_GetActiveAuditID takes as success, without writing
  // the buffer.
  if (SqlMode(h)) return Get_ADO_ConnectString(h->sqlPath, buffer, size);
  SetResult(h, 0);
  return 1;
}

KV_EXTERN_C KV_API char* KV_STDCALL KVDBIO_GetNameOfAdministratorRole(EncyclopediaHandle* h,
                                                                      char* buffer,
                                                                      uint32_t size) {
  // In file mode the caller's own buffer comes back with its contents untouched;
  // KVDBIO_GetNameOfEveryoneGroup does the same.
  if (SqlMode(h)) return KVADOIO_GetNameOfAdministratorRole(h, buffer, size);
  SetResult(h, 0);
  return buffer;
}

KV_EXTERN_C KV_API char* KV_STDCALL KVDBIO_GetNameOfEveryoneGroup(EncyclopediaHandle* h,
                                                                  char* buffer, uint32_t size) {
  if (SqlMode(h)) return KVADOIO_GetNameOfEveryoneGroup(h, buffer, size);
  SetResult(h, 0);
  return buffer;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_CriticalRegion(EncyclopediaHandle* h, uint32_t enter,
                                                            uint16_t IOId) {
  // Here the front stores the SQL library's result in IoResult itself, so the two always agree
  // after the call.
  if (SqlMode(h)) {
    int32_t result = KVADOIO_CriticalRegion(h, enter, IOId);
    SetResult(h, result);
    return result;
  }
  // File mode enters no region: it notes the IOId and reports success, so the call gives no
  // exclusion between users of a file repository.
  if (h != nullptr) h->IOId = IOId;
  SetResult(h, 0);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_SpecialLog(EncyclopediaHandle* h, uint32_t number,
                                                        const char* text) {
  // Neither branch sets IoResult here, so logging in file mode does not disturb the result of an
  // earlier operation.
  if (SqlMode(h)) return KVADOIO_SpecialLog(h, number, text);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_GetEncyProperty(EncyclopediaHandle* h,
                                                             const char* name, char* value) {
  // Cleared before the SQL call and not after it, so that whatever the library puts into IoResult
  // stands. In file mode `value` is not written. KVDBIO_SetEncyProperty keeps the same order.
  SetResult(h, 0);
  if (SqlMode(h)) return KVADOIO_GetEncyProperty(h, name, value);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_SetEncyProperty(EncyclopediaHandle* h,
                                                             const char* name,
                                                             const char* value) {
  SetResult(h, 0);
  if (SqlMode(h)) return KVADOIO_SetEncyProperty(h, name, value);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_IsMetaDataUpdateRequired(EncyclopediaHandle* h,
                                                                      uint32_t* required,
                                                                      uint16_t IOId) {
  // The result is stored after the call in both modes, replacing anything the library left in
  // IoResult. In file mode it is 0 and `required` is not written. The three exports after this one
  // follow the same pattern.
  int32_t result = SqlMode(h) ? KVADOIO_IsMetaDataUpdateRequired(h, required, IOId) : 0;
  SetResult(h, result);
  return result;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_UpdateMetaDataTable(EncyclopediaHandle* h,
                                                                 const char* xmlText,
                                                                 uint16_t IOId) {
  int32_t result = SqlMode(h) ? KVADOIO_UpdateMetaDataTable(h, xmlText, IOId) : 0;
  SetResult(h, result);
  return result;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_DeleteAllUndefinedDefs(EncyclopediaHandle* h,
                                                                    uint16_t IOId) {
  int32_t result = SqlMode(h) ? KVADOIO_DeleteAllUndefinedDefs(h, IOId) : 0;
  SetResult(h, result);
  return result;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_GetCountOfAllDefs(EncyclopediaHandle* h,
                                                               uint32_t* count, uint16_t IOId) {
  // A return of 0 in file mode does not mean that `count` was filled.
  int32_t result = SqlMode(h) ? KVADOIO_GetCountOfAllDefs(h, count, IOId) : 0;
  SetResult(h, result);
  return result;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_GetEntityChangeHistoryAsXML(
    EncyclopediaHandle* h, const char* changeRequestId, char* pathBuffer, uint32_t* pathLength) {
  // Goes to the SQL library without a look at the switch, and IoResult is not set here.
  return KVADOIO_GetEntityChangeHistoryAsXML(h, changeRequestId, pathBuffer, pathLength);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_SetWorkspaceID(EncyclopediaHandle* h, uint32_t wid) {
  // The library is called first, even with a null handle. When it fails, the log context and the
  // open mode stay as they were.
  int32_t result = KVADOIO_SetWorkspaceID(h, wid);
  if (result != 0 || h == nullptr) return result;
  // Read after the workspace has changed, so the flags are those that hold for the new one. Either
  // is enough: readOnlyEncy 0 with workspaceReadOnly 1 gives 1.
  const uint32_t readOnly = (h->readOnlyEncy != 0 || h->workspaceReadOnly != 0) ? 1 : 0;
  if (h->logContext != nullptr) {
    // The offset 2293 is 4 * 573 + 1, no multiple of four, so the four bytes are copied instead of
    // being stored through an integer pointer.
    std::memcpy(h->logContext + kvdbio::kLogContextReadOnly, &readOnly, sizeof readOnly);
  }
  // Takes no handle, so the mode is not tied to `h`. It is set in both directions: moving to a
  // writable workspace lifts an earlier read-only mode.
  SetOpenMode(readOnly != 0 ? KVIO_MODE_READ_ONLY : KVIO_MODE_READ_WRITE);
  return 0;
}

KV_EXTERN_C KV_API uint32_t KV_STDCALL KVDBIO_GetWorkspaceID(EncyclopediaHandle* h) {
  return KVADOIO_GetWorkspaceID(h);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_GetWorkspaceTree(EncyclopediaHandle* h, char* buffer,
                                                              uint32_t* length) {
  return KVADOIO_GetWorkspaceTree(h, buffer, length);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_GetWorkspaceName(EncyclopediaHandle* h, char* buffer,
                                                              uint32_t* length) {
  return KVADOIO_GetWorkspaceName(h, buffer, length);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_WorkspaceEnabledEncy(EncyclopediaHandle* h) {
  return KVADOIO_WorkspaceEnabledEncy(h);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_WorkspaceEnabledEncyConn(const char* connectString) {
  return KVADOIO_WorkspaceEnabledEncyConn(connectString);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_DDLGen(const char* folder, const char* unused) {
  return KVADOIO_DDLGen(folder, unused);
}

// Answered from the handle alone.

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_AllowDirtyReads(EncyclopediaHandle* h) {
  // The null test and the comparison together form the condition, so a null handle gives 0.
  return h != nullptr && h->StoreType == 3 ? 1 : 0;
}

KV_EXTERN_C KV_API uint32_t KV_STDCALL KVDBIO_IsWorkspaceReadOnly(EncyclopediaHandle* h) {
  // Returns the stored flag as it is and does not count readOnlyEncy, which KVDBIO_GetEncyStatus
  // does.
  return h != nullptr ? h->workspaceReadOnly : 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_SetActiveCR(EncyclopediaHandle* h,
                                                         const char* changeRequestId) {
  if (h == nullptr) return -2;
  h->IoResult = 0;
  // Leaves the last byte of the field for the terminator. The whole field is zeroed before the
  // copy, so a null id clears the active change request and a shorter one leaves no trace of a
  // longer one.
  constexpr size_t kMax = sizeof h->activeCR - 1;
  std::memset(h->activeCR, 0, sizeof h->activeCR);
  if (changeRequestId != nullptr) {
    lpDBCSStrNCpyTerm(h->activeCR, changeRequestId, kMax);
    h->activeCR[kMax] = '\0';
  }
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL KVDBIO_GetEncyStatus(EncyclopediaHandle* h,
                                                           uint32_t* status) {
  if (status == nullptr || h == nullptr) return -1;
  *status = 0;
  // Without validation the handle's flags are not used in file mode: the answer is -1 with a
  // status of 0. In SQL mode the library is asked, and its status is returned when it reports 0;
  // otherwise the flags below are used.
  if (h->validated == 0) {
    if (!SqlMode(h)) return -1;
    // Signed and unsigned forms of one type may alias.
    if (ADO_GetEncyStatus(h, reinterpret_cast<int32_t*>(status)) == 0) return 0;
  }
  // The status is a set of bits: 1 for an Overseer link, 2 for read-only by either flag. A linked
  // encyclopedia in a read-only workspace gives 3.
  if (h->overseerLink != 0) *status |= 1;
  if (h->readOnlyEncy != 0 || h->workspaceReadOnly != 0) *status |= 2;
  return 0;
}
