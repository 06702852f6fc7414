// Exports that exist to reach the SQL library, the few that the front library
// answers itself from the handle, and the compatibility exports that do
// nothing. In file mode (SQL switch clear) each pass-through gives a fixed
// answer; in SQL mode it forwards its arguments unchanged.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

struct PermissionNode;

KV_EXTERN_C {

// The global handle's SQL-repository flag; 0 without a global handle.
KV_API int32_t KV_STDCALL IsADORepo(void);

// The Overseer object for the handle's SQL path (always forwarded).
KV_API void* KV_STDCALL KVDBIO_GetOverseerReference(EncyclopediaHandle* h);
KV_API void* KV_STDCALL KVDBIO_GetZROverseerReference(EncyclopediaHandle* h, const char* user);

// Item-level permissions.
KV_API intptr_t KV_STDCALL KVDBIO_AddPermission(EncyclopediaHandle* h, int32_t category,
                                                const char* name, const char* text, int32_t state);
KV_API int32_t KV_STDCALL KVDBIO_SetPermissionStateByID(EncyclopediaHandle* h, int32_t category,
                                                        const char* name, int32_t state);
KV_API int32_t KV_STDCALL KVDBIO_GetPermissionStateByID(EncyclopediaHandle* h, int32_t category,
                                                        const char* name, int32_t* state);
KV_API PermissionNode* KV_STDCALL KVDBIO_WalkPermissions(EncyclopediaHandle* h, int32_t category,
                                                         PermissionNode* node, const char** name,
                                                         int32_t* state);
KV_API int32_t KV_STDCALL KVDBIO_IsEncyAvailableToUser(EncyclopediaHandle* h, uint32_t flag);

// Item-level access control. The texts of a file repository are fresh heap
// copies of an empty text, which the caller frees with free().
KV_API int32_t KV_STDCALL KVDBIO_ILAC_Enabled(EncyclopediaHandle* h);
KV_API char* KV_STDCALL KVDBIO_ILAC_NewItemDefaults_RO(EncyclopediaHandle* h);
KV_API char* KV_STDCALL KVDBIO_ILAC_NewItemDefaults_RW(EncyclopediaHandle* h);
KV_API char* KV_STDCALL KVDBIO_ILAC_GroupsInCatalog(EncyclopediaHandle* h);
KV_API char* KV_STDCALL KVDBIO_ILAC_GroupsActiveUserIsAMemberOf(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL KVDBIO_ILAC_IsActiveUserAbleToConfigureILACinKV(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL KVDBIO_IsActiveUserAdministrator(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL KVDBIO_ILAC_UpdateEncyclopediaILACState(EncyclopediaHandle* h,
                                                                  uint32_t* changed);

// The active audit id as a heap text the caller frees with free().
KV_API char* KV_STDCALL KVDBIO_GetActiveAuditID(EncyclopediaHandle* h);
// The connect string of the handle's SQL path; 1 when it fitted.
KV_API int32_t KV_STDCALL KVDBIO_GetConnectString(EncyclopediaHandle* h, char* buffer,
                                                  uint32_t size);
KV_API char* KV_STDCALL KVDBIO_GetNameOfAdministratorRole(EncyclopediaHandle* h, char* buffer,
                                                          uint32_t size);
KV_API char* KV_STDCALL KVDBIO_GetNameOfEveryoneGroup(EncyclopediaHandle* h, char* buffer,
                                                      uint32_t size);

// Application lock, special logs, properties.
KV_API int32_t KV_STDCALL KVDBIO_CriticalRegion(EncyclopediaHandle* h, uint32_t enter,
                                                uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_SpecialLog(EncyclopediaHandle* h, uint32_t number,
                                            const char* text);
// value: a buffer of 512 bytes.
KV_API int32_t KV_STDCALL KVDBIO_GetEncyProperty(EncyclopediaHandle* h, const char* name,
                                                 char* value);
KV_API int32_t KV_STDCALL KVDBIO_SetEncyProperty(EncyclopediaHandle* h, const char* name,
                                                 const char* value);

// The MetaData table and definitions.
KV_API int32_t KV_STDCALL KVDBIO_IsMetaDataUpdateRequired(EncyclopediaHandle* h,
                                                          uint32_t* required, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_UpdateMetaDataTable(EncyclopediaHandle* h, const char* xmlText,
                                                     uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_DeleteAllUndefinedDefs(EncyclopediaHandle* h, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_GetCountOfAllDefs(EncyclopediaHandle* h, uint32_t* count,
                                                   uint16_t IOId);

// History and workspaces (always forwarded). *length: the buffer's size on
// entry, the text's length on return.
KV_API int32_t KV_STDCALL KVDBIO_GetEntityChangeHistoryAsXML(EncyclopediaHandle* h,
                                                             const char* changeRequestId,
                                                             char* pathBuffer,
                                                             uint32_t* pathLength);
KV_API int32_t KV_STDCALL KVDBIO_SetWorkspaceID(EncyclopediaHandle* h, uint32_t wid);
KV_API uint32_t KV_STDCALL KVDBIO_GetWorkspaceID(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL KVDBIO_GetWorkspaceTree(EncyclopediaHandle* h, char* buffer,
                                                  uint32_t* length);
KV_API int32_t KV_STDCALL KVDBIO_GetWorkspaceName(EncyclopediaHandle* h, char* buffer,
                                                  uint32_t* length);
KV_API int32_t KV_STDCALL KVDBIO_WorkspaceEnabledEncy(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL KVDBIO_WorkspaceEnabledEncyConn(const char* connectString);
KV_API int32_t KV_STDCALL KVDBIO_DDLGen(const char* folder, const char* unused);

// Answered from the handle.
KV_API int32_t KV_STDCALL KVDBIO_AllowDirtyReads(EncyclopediaHandle* h);
KV_API uint32_t KV_STDCALL KVDBIO_IsWorkspaceReadOnly(EncyclopediaHandle* h);
// Keeps at most 39 characters; null empties the active change request.
KV_API int32_t KV_STDCALL KVDBIO_SetActiveCR(EncyclopediaHandle* h, const char* changeRequestId);
// Status bits: 1 Overseer link, 2 read-only encyclopedia or workspace
// (SQL validation may add 4, optimised reader).
KV_API int32_t KV_STDCALL KVDBIO_GetEncyStatus(EncyclopediaHandle* h, uint32_t* status);

// Compatibility exports; their arguments are ignored.
KV_API int32_t KV_STDCALL GetNewProjectAndVersionSave_E(EncyclopediaHandle* h, uint32_t a,
                                                        uint32_t b, uint32_t c, uint32_t d,
                                                        uint32_t e);
KV_API int32_t KV_STDCALL GetNewProjectAndVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
KV_API int32_t KV_STDCALL GetNewProjectAndVersionSave(uint32_t a, uint32_t b, uint32_t c,
                                                      uint32_t d, uint32_t e);
KV_API int32_t KV_STDCALL RepoConnected(void);
KV_API int16_t KV_STDCALL SaveToDb(uint32_t a, uint32_t b, uint32_t c);
KV_API void KV_STDCALL SetRepoStatusFunc(uint32_t a, uint32_t b);
// Takes whatever the caller passes (caller cleans up).
KV_API int32_t WriteLogF(...);
KV_API int32_t KV_STDCALL GetRepoDataSource(void);
KV_API int32_t KV_STDCALL GetRepoDataSource_E(EncyclopediaHandle* h);
KV_API int32_t KV_STDCALL iGetRepoDGXFileCount(void);
KV_API int32_t KV_STDCALL RepoIsTavikMsg(uint32_t a);
KV_API int32_t KV_STDCALL RepoTavikAcceleratorMsg(uint32_t a);
KV_API int32_t KV_STDCALL RepoKvodbLoadFileAs(uint32_t a, uint32_t b);
KV_API int32_t KV_STDCALL RepoKvodbUnLoadFile(uint32_t a);
KV_API int32_t KV_STDCALL CreateNewProjVer(uint32_t a, uint32_t b, uint32_t c);

}  // KV_EXTERN_C
