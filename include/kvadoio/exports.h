// Every export of the SQL library that the front library calls, as X-macro
// lists, one list per family. Each entry is
//   X(result type, name, (parameter list), (argument names))
// kvadoio.h declares them from these lists; the stubs of the exports not
// written yet and the test recorder are generated from the same lists, so a
// signature lives in one place only.
//
// Conventions: the handle comes first unless an entry says otherwise, the
// caller's 16-bit call-site number (IOId) last. Arguments named "unused*" or
// "reserved" are not read by the SQL library. Texts are zero-terminated.
#pragma once
#include <cstdint>

#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"
#include "kvdbio/settings.h"
#include "kvos/file.h"
#include "kvos/guid.h"
#include "kvos/systemtime.h"
#include "kvos/types.h"

// Records declared by the families that fill them.
struct EntityRecord;    // 429 bytes, handed to the application
// Only named here, since the lists pass it by pointer; code that fills or reads it needs the full
// declaration. The four join calls (First, Next, Done and Repo) take just the handle and this
// description. They are therefore an exception to the rule that the call-site number comes last as
// an argument of its own.
struct RelAndEntQuery;  // the caller's 198-byte join description
// Also only named here. A query with this set covers several classes at once, which is why the EIM
// calls have no class argument while the EIS calls take one class with one TypeMask. The lists
// hold a single Done for the EIM queries, Done_ADO_Entity_EIM; the second list adds First and Next
// forms without the case flag but no Done of its own.
struct TypeMaskSet;     // three TypeMask pointers, classes 1 to 3 (null = none)

// TypeMask: uint8_t[types of the class]; RelationMask: uint8_t[188].

// Control block and the process-wide user and title.
#define KVADOIO_CONTROL_BLOCK_EXPORTS(X)                                                      \
  X(int32_t, KVADOIO_MallocControlBlock, (ControlBlock * *out), (out))                        \
  X(void, KVADOIO_FreeControlBlock, (ControlBlock * *block), (block))                         \
  X(void, KVADOIO_SetGlobals, (EncyclopediaHandle * h, const char* userId, const char* title), \
    (h, userId, title))

// SQL paths: project name, "|", connect string. No handle.
#define KVADOIO_CONNECT_STRING_EXPORTS(X)                                                   \
  X(int32_t, Get_ADO_ConnectString, (const char* sqlPath, char* buffer, uint32_t size),     \
    (sqlPath, buffer, size))                                                                \
  X(int32_t, Get_ADO_ProjectName, (const char* sqlPath, char* buffer, uint32_t size),       \
    (sqlPath, buffer, size))

// Selecting, opening and closing a SQL encyclopedia. Open and close take the
// file set's arguments for the same call in file mode; only the handle and the
// IOId are read.
#define KVADOIO_SESSION_EXPORTS(X)                                                            \
  X(int32_t, ADOSetEncyclopedia,                                                              \
    (EncyclopediaHandle * h, const char* sqlPath, uint8_t* typeTable3, uint8_t* typeTable1,   \
     uint32_t modeWord, uint32_t passedOn),                                                   \
    (h, sqlPath, typeTable3, typeTable1, modeWord, passedOn))                                 \
  X(int32_t, Open_ADO_Encyclopedia,                                                           \
    (const char* path, const char* entityBase, const char* relationBase,                      \
     EncyclopediaHandle* h, uint32_t dataFiles, uint16_t IOId),                               \
    (path, entityBase, relationBase, h, dataFiles, IOId))                                     \
  X(int32_t, Close_ADO_Encyclopedia,                                                          \
    (const char* entityBase, const char* relationBase, EncyclopediaHandle* h,                 \
     uint32_t dataFiles, uint16_t IOId),                                                      \
    (entityBase, relationBase, h, dataFiles, IOId))                                           \
  X(void, TotalClose_ADO_Databases, (EncyclopediaHandle * h, uint16_t IOId), (h, IOId))

// Transactions on the main and reader connections.
#define KVADOIO_TRANSACTION_EXPORTS(X)                                          \
  X(int32_t, KVADOIO_TransactionBegin, (EncyclopediaHandle * h), (h))           \
  X(int32_t, KVADOIO_TransactionCommit, (EncyclopediaHandle * h), (h))          \
  X(int32_t, KVADOIO_TransactionRollback, (EncyclopediaHandle * h), (h))

// Application locks in the database.
#define KVADOIO_APPLICATION_LOCK_EXPORTS(X)                                                 \
  X(int32_t, KVADOIO_CriticalRegion, (EncyclopediaHandle * h, uint32_t enter, uint16_t IOId), \
    (h, enter, IOId))

// Encyclopedia properties; values are shorter than 512 characters.
#define KVADOIO_PROPERTY_EXPORTS(X)                                                          \
  X(int32_t, KVADOIO_GetEncyProperty, (EncyclopediaHandle * h, const char* name, char* value), \
    (h, name, value))                                                                        \
  X(int32_t, KVADOIO_SetEncyProperty,                                                        \
    (EncyclopediaHandle * h, const char* name, const char* value), (h, name, value))

// Validation of a SQL encyclopedia and its status. The work buffer and its
// size (argument 9) are not read.
#define KVADOIO_VALIDATION_EXPORTS(X)                                                          \
  X(int32_t, ADO_Validate_Ency,                                                                \
    (EncyclopediaHandle * h, char* userId, uint32_t unused3, uint32_t modeWord,                \
     int32_t* readOnly, int32_t* lockReadOnly, int32_t* oldLayout, char* workBuffer,           \
     uint32_t unused9, int32_t* inventory, int32_t* older, int32_t* older6, uint32_t unused13, \
     uint32_t unused14, char* message, uint32_t readOnlyTestOnly),                             \
    (h, userId, unused3, modeWord, readOnly, lockReadOnly, oldLayout, workBuffer, unused9,     \
     inventory, older, older6, unused13, unused14, message, readOnlyTestOnly))                 \
  X(int32_t, ADO_GetEncyStatus, (EncyclopediaHandle * h, int32_t* status), (h, status))       \
  X(int32_t, bCheckIDNIdPath2_ADO, (EncyclopediaHandle * h, int32_t* older, int32_t* older6),  \
    (h, older, older6))

// Creation of a SQL encyclopedia. No handle.
#define KVADOIO_CREATION_EXPORTS(X)                                                         \
  X(int32_t, ADO_Create_Encyclopedia,                                                       \
    (uint32_t unused1, const char* sqlPath, uint32_t unused3, uint32_t unused4,             \
     uint32_t unused5, const char* folder, const char* file1, const char* file2,            \
     const char* file3, uint32_t passedOn, uint32_t modeWord, uint32_t registerFlags,       \
     uint32_t registerValue, uint32_t unused14),                                            \
    (unused1, sqlPath, unused3, unused4, unused5, folder, file1, file2, file3, passedOn,    \
     modeWord, registerFlags, registerValue, unused14))

// Special logs and the log table.
#define KVADOIO_LOG_EXPORTS(X)                                                                \
  X(int32_t, KVADOIO_SpecialLog, (EncyclopediaHandle * h, uint32_t number, const char* text),  \
    (h, number, text))                                                                        \
  X(int32_t, ADO_WriteEncyLogEntry,                                                           \
    (EncyclopediaHandle * h, GlobalSettings * settings, const char* table,                    \
     const char* message, uint32_t unused5),                                                  \
    (h, settings, table, message, unused5))

// The Overseer link and item-level access control. The Overseer references
// take an encyclopedia id (a SQL path or a connect string, which name the same
// encyclopedia), not a handle; the references are borrowed. Texts returned by
// KVADOIO_GetOVActiveAuditID are the caller's to free(); the ILAC texts belong
// to the control block. ADO_AddPermission: 1 added, 2 replaced, -1 category
// refused, 0 failed. The role and group names are copied only when they fit
// with their terminator (else null).
#define KVADOIO_ACCESS_EXPORTS(X)                                                                 \
  X(void*, KVADOIO_GetOverseerReference, (const char* encyclopediaId), (encyclopediaId))          \
  X(void*, KVADOIO_GetZROverseerReference, (const char* encyclopediaId, const char* user),        \
    (encyclopediaId, user))                                                                       \
  X(int32_t, KVADOIO_IsEncyAvailableToUser, (EncyclopediaHandle * h, uint32_t flag), (h, flag))   \
  X(char*, KVADOIO_GetOVActiveAuditID, (const char* encyclopediaId), (encyclopediaId))            \
  X(PermissionNode*, ADO_WalkPermissions,                                                         \
    (EncyclopediaHandle * h, int32_t category, PermissionNode* node, const char** name,           \
     int32_t* state),                                                                             \
    (h, category, node, name, state))                                                             \
  X(intptr_t, ADO_AddPermission,                                                                  \
    (EncyclopediaHandle * h, int32_t category, const char* name, const char* text,                \
     int32_t state),                                                                              \
    (h, category, name, text, state))                                                             \
  X(int32_t, ADO_SetPermissionStateByID,                                                          \
    (EncyclopediaHandle * h, int32_t category, const char* name, int32_t state),                  \
    (h, category, name, state))                                                                   \
  X(int32_t, ADO_GetPermissionStateByID,                                                          \
    (EncyclopediaHandle * h, int32_t category, const char* name, int32_t* state),                 \
    (h, category, name, state))                                                                   \
  X(int32_t, KVADOIO_ILAC_Enabled, (EncyclopediaHandle * h), (h))                                 \
  X(int32_t, KVADOIO_IsActiveUserAdministrator, (EncyclopediaHandle * h), (h))                    \
  X(int32_t, KVADOIO_ILAC_IsActiveUserAbleToConfigureILACinKV, (EncyclopediaHandle * h), (h))     \
  X(char*, KVADOIO_ILAC_NewItemDefaults_RO, (EncyclopediaHandle * h), (h))                        \
  X(char*, KVADOIO_ILAC_NewItemDefaults_RW, (EncyclopediaHandle * h), (h))                        \
  X(char*, KVADOIO_ILAC_GroupsInCatalog, (EncyclopediaHandle * h), (h))                           \
  X(char*, KVADOIO_ILAC_GroupsActiveUserIsAMemberOf, (EncyclopediaHandle * h), (h))               \
  X(int32_t, KVADOIO_ILAC_UpdateEncyclopediaILACState,                                            \
    (EncyclopediaHandle * h, uint32_t * changed), (h, changed))                                   \
  X(char*, KVADOIO_GetNameOfAdministratorRole,                                                    \
    (EncyclopediaHandle * reserved, char* buffer, uint32_t length), (reserved, buffer, length))   \
  X(char*, KVADOIO_GetNameOfEveryoneGroup,                                                        \
    (EncyclopediaHandle * reserved, char* buffer, uint32_t length), (reserved, buffer, length))

// Change history.
#define KVADOIO_HISTORY_EXPORTS(X)                                                       \
  X(int32_t, KVADOIO_GetEntityChangeHistoryAsXML,                                        \
    (EncyclopediaHandle * h, const char* changeRequestId, char* pathBuffer,              \
     uint32_t* pathLength),                                                              \
    (h, changeRequestId, pathBuffer, pathLength))

// The MetaData table of the optimised schema.
#define KVADOIO_METADATA_EXPORTS(X)                                                            \
  X(int32_t, KVADOIO_IsMetaDataUpdateRequired,                                                 \
    (EncyclopediaHandle * h, uint32_t * required, uint16_t IOId), (h, required, IOId))         \
  X(int32_t, KVADOIO_UpdateMetaDataTable,                                                      \
    (EncyclopediaHandle * h, const char* xmlText, uint16_t IOId), (h, xmlText, IOId))

// Workspaces. Name and tree: *length is the buffer's size on entry and the
// text's length on return.
#define KVADOIO_WORKSPACE_EXPORTS(X)                                                           \
  X(int32_t, KVADOIO_WorkspaceEnabledEncy, (EncyclopediaHandle * h), (h))                      \
  X(int32_t, KVADOIO_WorkspaceEnabledEncyConn, (const char* connectString), (connectString))   \
  X(int32_t, KVADOIO_SetWorkspaceID, (EncyclopediaHandle * h, uint32_t wid), (h, wid))         \
  X(uint32_t, KVADOIO_GetWorkspaceID, (EncyclopediaHandle * h), (h))                           \
  X(int32_t, KVADOIO_GetWorkspaceName, (EncyclopediaHandle * h, char* buffer, uint32_t* length), \
    (h, buffer, length))                                                                       \
  X(int32_t, KVADOIO_GetWorkspaceTree, (EncyclopediaHandle * h, char* buffer, uint32_t* length), \
    (h, buffer, length))                                                                       \
  X(int32_t, KVADOIO_DeleteAllUndefinedDefs, (EncyclopediaHandle * h, uint16_t IOId), (h, IOId)) \
  X(int32_t, KVADOIO_GetCountOfAllDefs,                                                        \
    (EncyclopediaHandle * h, uint32_t * count, uint16_t IOId), (h, count, IOId))

// The server clock.
#define KVADOIO_CLOCK_EXPORTS(X)                                                            \
  X(int32_t, KVADOIO_GetDeltaServerTime, (EncyclopediaHandle * h, uint32_t reserved),       \
    (h, reserved))

// Entity queries by name, class and type, by id and by GUID.
#define KVADOIO_ENTITY_QUERY_EXPORTS(X)                                                        \
  X(int32_t, First_ADO_Entity_EICT,                                                            \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, uint16_t cls,            \
     uint16_t type, uint16_t IOId),                                                            \
    (h, record, name, cls, type, IOId))                                                        \
  X(int32_t, Next_ADO_Entity_EICT,                                                             \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, uint16_t cls,            \
     uint16_t type, uint16_t IOId),                                                            \
    (h, record, name, cls, type, IOId))                                                        \
  X(int32_t, Done_ADO_Entity_EICT,                                                             \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, uint16_t cls,            \
     uint16_t type, uint16_t IOId),                                                            \
    (h, record, name, cls, type, IOId))                                                        \
  X(int32_t, First_ADO_Entity_EIS,                                                             \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, uint16_t cls,            \
     uint8_t* typeMask, uint16_t IOId),                                                        \
    (h, record, name, cls, typeMask, IOId))                                                    \
  X(int32_t, Next_ADO_Entity_EIS,                                                              \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, uint16_t cls,            \
     uint8_t* typeMask, uint16_t IOId),                                                        \
    (h, record, name, cls, typeMask, IOId))                                                    \
  X(int32_t, Done_ADO_Entity_EIS,                                                              \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, uint16_t cls,            \
     uint8_t* typeMask, uint16_t IOId),                                                        \
    (h, record, name, cls, typeMask, IOId))                                                    \
  X(int32_t, First_ADO_Entity_EIM_IgnoreCase,                                                  \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, TypeMaskSet* masks,         \
     uint16_t IOId, uint32_t ignoreCase),                                                      \
    (h, record, name, masks, IOId, ignoreCase))                                                \
  X(int32_t, Next_ADO_Entity_EIM_IgnoreCase,                                                   \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, TypeMaskSet* masks,         \
     uint16_t IOId, uint32_t ignoreCase),                                                      \
    (h, record, name, masks, IOId, ignoreCase))                                                \
  X(int32_t, Done_ADO_Entity_EIM,                                                              \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, TypeMaskSet* masks,         \
     uint16_t IOId),                                                                           \
    (h, record, name, masks, IOId))                                                            \
  X(int32_t, ADO_Entity_Via_Id_EI,                                                             \
    (EncyclopediaHandle * h, EntityRecord * record, uint32_t id, uint16_t IOId),               \
    (h, record, id, IOId))                                                                     \
  X(int32_t, Done_ADO_Entity_Via_Id_EI,                                                        \
    (EncyclopediaHandle * h, EntityRecord * record, uint32_t id, uint16_t IOId),               \
    (h, record, id, IOId))                                                                     \
  X(int32_t, ADO_Entity_Via_Guid,                                                              \
    (EncyclopediaHandle * h, EntityRecord * record, const char* guid, uint16_t IOId),          \
    (h, record, guid, IOId))                                                                   \
  X(int32_t, Done_ADO_Entity_Via_Guid,                                                         \
    (EncyclopediaHandle * h, EntityRecord * record, const char* guid, uint16_t IOId),          \
    (h, record, guid, IOId))

// Dirty entity pages and type masks.
#define KVADOIO_DIRTY_PAGE_EXPORTS(X)                                                         \
  X(int32_t, First_ADO_NEntity_EIS_Dirty,                                                     \
    (EncyclopediaHandle * h, EntityRecord * record, uint16_t cls, uint8_t * typeMask,         \
     const char* name, int32_t pageSize, uint16_t startType, const char* startName,           \
     uint32_t startId, uint16_t IOId),                                                        \
    (h, record, cls, typeMask, name, pageSize, startType, startName, startId, IOId))          \
  X(int32_t, Next_ADO_NEntity_EIS_Dirty,                                                      \
    (EncyclopediaHandle * h, EntityRecord * record, uint16_t cls, uint8_t * typeMask,         \
     const char* name, int32_t pageSize, uint16_t startType, const char* startName,           \
     uint32_t startId, uint16_t IOId),                                                        \
    (h, record, cls, typeMask, name, pageSize, startType, startName, startId, IOId))          \
  X(int32_t, Done_ADO_NEntity_EIS_Dirty,                                                      \
    (EncyclopediaHandle * h, EntityRecord * record, uint16_t cls, uint8_t * typeMask,         \
     const char* name, int32_t pageSize, uint16_t startType, const char* startName,           \
     uint32_t startId, uint16_t IOId),                                                        \
    (h, record, cls, typeMask, name, pageSize, startType, startName, startId, IOId))          \
  X(int32_t, Set_ADO_Entity_Type_Mask_E,                                                      \
    (EncyclopediaHandle * h, uint16_t cls, uint8_t * typeMask, uint16_t IOId),                \
    (h, cls, typeMask, IOId))

// Memo of the entity last handed over; the buffer holds 32,766 bytes.
#define KVADOIO_MEMO_EXPORTS(X) \
  X(int32_t, ADO_Memo_G, (EncyclopediaHandle * h, char* buffer, uint16_t IOId), (h, buffer, IOId))

// Entity add and change.
#define KVADOIO_ENTITY_WRITE_EXPORTS(X)                                                       \
  X(int32_t, KVADOIO_Add_Entity,                                                              \
    (EncyclopediaHandle * h, EntityRecord * record, const char* memo, uint16_t IOId),         \
    (h, record, memo, IOId))                                                                  \
  X(int32_t, Change_ADO_Entity_EI,                                                            \
    (EncyclopediaHandle * h, EntityRecord * record, uint32_t memoFlag, const char* memo,      \
     uint16_t IOId),                                                                          \
    (h, record, memoFlag, memo, IOId))                                                        \
  X(int32_t, Change_ADO_EntityXML_EI,                                                         \
    (EncyclopediaHandle * h, uint32_t id, const char* xml, uint16_t IOId), (h, id, xml, IOId))

// Entity deletes; the id list ends with a 0 entry.
#define KVADOIO_ENTITY_DELETE_EXPORTS(X)                                                    \
  X(int32_t, Delete_ADO_Entity_E, (EncyclopediaHandle * h, uint32_t id, uint16_t IOId),     \
    (h, id, IOId))                                                                          \
  X(int32_t, Delete_ADO_Entities_E, (EncyclopediaHandle * h, const uint32_t* ids, uint16_t IOId), \
    (h, ids, IOId))

// Entity repositioning.
#define KVADOIO_ENTITY_REPOSITION_EXPORTS(X)                                                \
  X(int32_t, KVADOIO_RepositionEntity,                                                      \
    (EncyclopediaHandle * h, const char* name, uint16_t cls, uint16_t type, TypeMaskSet* masks, \
     uint32_t id, uint16_t IOId),                                                           \
    (h, name, cls, type, masks, id, IOId))

// Relationship queries (kinds: 1 ERS, 2 All_ES, 3 ES) and repositioning.
#define KVADOIO_RELATION_QUERY_EXPORTS(X)                                                       \
  X(int32_t, Check_ADO_Relationship_E,                                                          \
    (EncyclopediaHandle * h, uint32_t id1, uint32_t id2, uint16_t relation, uint16_t IOId),     \
    (h, id1, id2, relation, IOId))                                                              \
  X(int32_t, First_ADO_Relationship_ERS,                                                        \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t relation, uint32_t id1,                \
     char* sequence, uint16_t IOId),                                                            \
    (h, id2Out, relation, id1, sequence, IOId))                                                 \
  X(int32_t, Next_ADO_Relationship_ERS,                                                         \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t relation, uint32_t id1,                \
     char* sequence, uint16_t IOId),                                                            \
    (h, id2Out, relation, id1, sequence, IOId))                                                 \
  X(int32_t, Done_ADO_Relationship_ERS,                                                         \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t relation, uint32_t id1,                \
     char* sequence, uint16_t IOId),                                                            \
    (h, id2Out, relation, id1, sequence, IOId))                                                 \
  X(int32_t, First_ADO_Relationship_ES,                                                         \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t * relationOut, uint32_t id1,           \
     char* sequence, uint8_t* relationMask, uint16_t IOId),                                     \
    (h, id2Out, relationOut, id1, sequence, relationMask, IOId))                                \
  X(int32_t, Next_ADO_Relationship_ES,                                                          \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t * relationOut, uint32_t id1,           \
     char* sequence, uint8_t* relationMask, uint16_t IOId),                                     \
    (h, id2Out, relationOut, id1, sequence, relationMask, IOId))                                \
  X(int32_t, Done_ADO_Relationship_ES,                                                          \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t * relationOut, uint32_t id1,           \
     char* sequence, uint8_t* relationMask, uint16_t IOId),                                     \
    (h, id2Out, relationOut, id1, sequence, relationMask, IOId))                                \
  X(int32_t, First_ADO_Relationship_All_ES,                                                     \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t * relationOut, uint32_t * id1Out,      \
     char* sequence, uint8_t* relationMask, uint16_t IOId),                                     \
    (h, id2Out, relationOut, id1Out, sequence, relationMask, IOId))                             \
  X(int32_t, Next_ADO_Relationship_All_ES,                                                      \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t * relationOut, uint32_t * id1Out,      \
     char* sequence, uint8_t* relationMask, uint16_t IOId),                                     \
    (h, id2Out, relationOut, id1Out, sequence, relationMask, IOId))                             \
  X(int32_t, Done_ADO_Relationship_All_ES,                                                      \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t * relationOut, uint32_t * id1Out,      \
     char* sequence, uint8_t* relationMask, uint16_t IOId),                                     \
    (h, id2Out, relationOut, id1Out, sequence, relationMask, IOId))                             \
  X(int32_t, KVADOIO_RepositionRelationship,                                                    \
    (EncyclopediaHandle * h, uint32_t id2, uint16_t relation, uint32_t id1, char* sequence,     \
     uint8_t* relationMask, int32_t kind, uint16_t IOId),                                       \
    (h, id2, relation, id1, sequence, relationMask, kind, IOId))

// Relationship writes; list deletes end at the first 0 in either id list.
#define KVADOIO_RELATION_WRITE_EXPORTS(X)                                                       \
  X(int32_t, Add_ADO_Relationship_ES1,                                                          \
    (EncyclopediaHandle * h, uint32_t id1, uint32_t id2, uint16_t relation, int32_t sequence,   \
     uint16_t IOId),                                                                            \
    (h, id1, id2, relation, sequence, IOId))                                                    \
  X(int32_t, Delete_ADO_Relationship_Spec_E,                                                    \
    (EncyclopediaHandle * h, uint32_t id1, uint32_t id2, uint16_t relation, uint16_t IOId),     \
    (h, id1, id2, relation, IOId))                                                              \
  X(int32_t, Delete_ADO_Relationships_Spec_E,                                                   \
    (EncyclopediaHandle * h, const uint32_t* id1List, const uint32_t* id2List,                  \
     const uint16_t* relationList, uint16_t IOId),                                              \
    (h, id1List, id2List, relationList, IOId))

// The relationship-and-entity join cursor.
#define KVADOIO_JOIN_EXPORTS(X)                                                                \
  X(int32_t, First_ADO_RelAndEnt, (EncyclopediaHandle * h, RelAndEntQuery * query), (h, query)) \
  X(int32_t, Next_ADO_RelAndEnt, (EncyclopediaHandle * h, RelAndEntQuery * query), (h, query))  \
  X(int32_t, Done_ADO_RelAndEnt, (EncyclopediaHandle * h, RelAndEntQuery * query), (h, query))  \
  X(int32_t, Repo_ADO_RelAndEnt, (EncyclopediaHandle * h, RelAndEntQuery * query), (h, query))

// Identity allocation: the first identity of the block, 0 when none.
#define KVADOIO_IDENTITY_EXPORTS(X)                                                            \
  X(uint32_t, ddGetIdentityPath_ADO,                                                           \
    (const char* path, EncyclopediaHandle* h, uint32_t group, uint32_t count),                 \
    (path, h, group, count))

// Entity existence and row locks.
#define KVADOIO_ROW_LOCK_EXPORTS(X)                                                             \
  X(int32_t, KVADOIO_EntityExistsById, (EncyclopediaHandle * h, uint32_t id, uint16_t IOId),    \
    (h, id, IOId))                                                                              \
  X(int32_t, KVADOIO_LockEntityById,                                                            \
    (EncyclopediaHandle * h, uint32_t lock, uint32_t id, const char* audit, uint16_t IOId),     \
    (h, lock, id, audit, IOId))

// The Files table. Blocks are length-prefixed global memory.
#define KVADOIO_FILES_EXPORTS(X)                                                                \
  X(int32_t, Read_ADO_Files_Data,                                                               \
    (EncyclopediaHandle * h, const char* name, void* buffer, uint32_t* size, SYSTEMTIME* date,  \
     uint16_t IOId),                                                                            \
    (h, name, buffer, size, date, IOId))                                                        \
  X(int32_t, Read_ADO_Files_hData,                                                              \
    (EncyclopediaHandle * h, const char* name, HGLOBAL* block, SYSTEMTIME* date, uint16_t IOId), \
    (h, name, block, date, IOId))                                                               \
  X(int32_t, Write_ADO_Files_Data,                                                              \
    (EncyclopediaHandle * h, const char* name, const void* data, int32_t size, uint16_t IOId),  \
    (h, name, data, size, IOId))                                                                \
  X(int32_t, Write_ADO_Files_hData,                                                             \
    (EncyclopediaHandle * h, const char* name, HGLOBAL block, uint16_t IOId),                   \
    (h, name, block, IOId))                                                                     \
  X(int32_t, Delete_ADO_Files_Data,                                                             \
    (EncyclopediaHandle * h, const char* name, uint32_t multi, uint16_t IOId),                  \
    (h, name, multi, IOId))                                                                     \
  X(int32_t, KVADO_GetFileDateTime,                                                             \
    (EncyclopediaHandle * h, const char* name, uint32_t* time, uint16_t IOId),                  \
    (h, name, time, IOId))

// Stored files reached through temporary disk files.
#define KVADOIO_VIRTUAL_FILE_EXPORTS(X)                                                          \
  X(HFILE, KVADODBCreate, (EncyclopediaHandle * h, const char* name, int32_t attribute),         \
    (h, name, attribute))                                                                        \
  X(HFILE, KVADODBOpen, (EncyclopediaHandle * h, const char* name, int32_t mode), (h, name, mode)) \
  X(int32_t, KVADODBClose, (EncyclopediaHandle * h, HFILE file), (h, file))                      \
  X(int32_t, KVADODBDelete, (EncyclopediaHandle * h, const char* name), (h, name))               \
  X(int32_t, KVADODBExists, (EncyclopediaHandle * h, const char* name), (h, name))               \
  X(int32_t, KVADODBUnLoadFile,                                                                  \
    (EncyclopediaHandle * h, const char* name, char* targetName, char* targetPath),              \
    (h, name, targetName, targetPath))                                                           \
  X(int32_t, KVADODBLoadDGXFile,                                                                 \
    (EncyclopediaHandle * h, uint32_t reserved, const char* sourcePath, const char* storedName), \
    (h, reserved, sourcePath, storedName))                                                       \
  X(int32_t, KVADODBFileLoad,                                                                    \
    (EncyclopediaHandle * h, const char* fileName, const char* sourceFolder,                     \
     const char* newName, const char* targetFolder),                                             \
    (h, fileName, sourceFolder, newName, targetFolder))

// Schema scripts. No handle.
#define KVADOIO_SCHEMA_EXPORTS(X)                                                        \
  X(int32_t, KVADOIO_DDLGen, (const char* folder, const char* unused2), (folder, unused2))

// The second list: exports that other modules of the application call, never
// the front library (whose forwarding keeps to the list above). Same form;
// HRESULT results are int32_t, class and interface ids GUIDs.
#define KVADOIO_APP_CONNECT_STRING_EXPORTS(X)                                              \
  X(int32_t, Get_ADO_ConnectStringValue,                                                   \
    (const char* connect, const char* key, char* buffer, uint32_t size),                   \
    (connect, key, buffer, size))

// Dirty reads on connection 1 and back.
#define KVADOIO_APP_ISOLATION_EXPORTS(X)                                                         \
  X(int32_t, KVADOIO_SetIsolationLevelDirty, (EncyclopediaHandle * h, uint16_t IOId), (h, IOId)) \
  X(int32_t, KVADOIO_SetIsolationLevelClean, (EncyclopediaHandle * h, uint16_t IOId), (h, IOId))

// A property of an encyclopedia no handle has opened.
#define KVADOIO_APP_PROPERTY_EXPORTS(X)                                                                  \
  X(int32_t, ADO_GetEncyPropertyWithConnectString, (const char* connect, const char* name, char* value), \
    (connect, name, value))

// The in-process COM server of the history class.
#define KVADOIO_APP_COM_SERVER_EXPORTS(X)                                                            \
  X(int32_t, DllGetClassObject, (const GUID& clsid, const GUID& iid, void** out), (clsid, iid, out)) \
  X(int32_t, DllCanUnloadNow, (), ())                                                                \
  X(int32_t, DllRegisterServer, (), ())                                                              \
  X(int32_t, DllUnregisterServer, (), ())

// The optimised schema and a statement on the main connection.
#define KVADOIO_APP_OPTIMISED_SCHEMA_EXPORTS(X)                                                \
  X(int32_t, KVADOIO_SetEncyPellomStatus, (EncyclopediaHandle * h, int32_t kind), (h, kind))   \
  X(int32_t, KVADOIO_bIsEncyPellomEnabled, (EncyclopediaHandle * h), (h))                      \
  X(int32_t, KVADOIO_IsPellomDatabaseType, (EncyclopediaHandle * h), (h))                      \
  X(int32_t, ADO_SetPellomEncySchema, (EncyclopediaHandle * h), (h))                           \
  X(int32_t, KVADOIO_ExecuteSQL, (EncyclopediaHandle * h, const char* sqlText), (h, sqlText))

// Entity queries: one row, and the mask query without its case flag.
#define KVADOIO_APP_ENTITY_QUERY_EXPORTS(X)                                                    \
  X(int32_t, OneOf_ADO_Entity_EICT,                                                            \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, uint16_t cls,            \
     uint16_t type, uint16_t IOId),                                                            \
    (h, record, name, cls, type, IOId))                                                        \
  X(int32_t, OneOf_ADO_Entity_EIS,                                                             \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, uint16_t cls,            \
     uint8_t* typeMask, uint16_t IOId),                                                        \
    (h, record, name, cls, typeMask, IOId))                                                    \
  X(int32_t, OneOf_ADO_Entity_EIM,                                                             \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, TypeMaskSet* masks,      \
     uint16_t IOId),                                                                           \
    (h, record, name, masks, IOId))                                                            \
  X(int32_t, First_ADO_Entity_EIM,                                                             \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, TypeMaskSet* masks,      \
     uint16_t IOId),                                                                           \
    (h, record, name, masks, IOId))                                                            \
  X(int32_t, Next_ADO_Entity_EIM,                                                              \
    (EncyclopediaHandle * h, EntityRecord * record, const char* name, TypeMaskSet* masks,      \
     uint16_t IOId),                                                                           \
    (h, record, name, masks, IOId))

// Relationship queries: one row, and repositioning.
#define KVADOIO_APP_RELATION_QUERY_EXPORTS(X)                                                    \
  X(int32_t, OneOf_ADO_Relationship_ERS,                                                         \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t relation, uint32_t id1,                 \
     char* sequence, uint16_t IOId),                                                             \
    (h, id2Out, relation, id1, sequence, IOId))                                                  \
  X(int32_t, OneOf_ADO_Relationship_ER,                                                          \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t relation, uint32_t id1, uint16_t IOId), \
    (h, id2Out, relation, id1, IOId))                                                            \
  X(int32_t, OneOf_ADO_Relationship_ES,                                                          \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t * relationOut, uint32_t id1,            \
     char* sequence, uint8_t* relationMask, uint16_t IOId),                                      \
    (h, id2Out, relationOut, id1, sequence, relationMask, IOId))                                 \
  X(int32_t, OneOf_ADO_Relationship_E,                                                           \
    (EncyclopediaHandle * h, uint32_t * id2Out, uint16_t * relationOut, uint32_t id1,            \
     uint8_t* relationMask, uint16_t IOId),                                                      \
    (h, id2Out, relationOut, id1, relationMask, IOId))                                           \
  X(int32_t, ADO_Reposition_Relationship_ERS,                                                    \
    (EncyclopediaHandle * h, uint32_t id2, uint16_t relation, uint32_t id1, char* sequence,      \
     uint16_t IOId),                                                                             \
    (h, id2, relation, id1, sequence, IOId))                                                     \
  X(int32_t, ADO_Reposition_Relationship_ES,                                                     \
    (EncyclopediaHandle * h, uint32_t id2, uint16_t relation, uint32_t id1, char* sequence,      \
     uint8_t* relationMask, uint16_t IOId),                                                      \
    (h, id2, relation, id1, sequence, relationMask, IOId))                                       \
  X(int32_t, ADO_Reposition_Relationship_All_ES,                                                 \
    (EncyclopediaHandle * h, uint32_t id2, uint16_t relation, uint32_t id1, char* sequence,      \
     uint8_t* relationMask, uint16_t IOId),                                                      \
    (h, id2, relation, id1, sequence, relationMask, IOId))

// Identity allocation without a path: the first identity of the block, 0 when none.
#define KVADOIO_APP_IDENTITY_EXPORTS(X)                                                    \
  X(uint32_t, ddGetIdentity_ADO, (EncyclopediaHandle * h, uint32_t group, uint32_t count), \
    (h, group, count))

// Joins the families of the second list. It is not part of KVADOIO_ALL_EXPORTS, so code that needs
// every export must expand both lists. A new family takes effect only once it is named here. Keep
// names distinct across the two lists, or a generator that writes one definition per entry would
// define the same function twice.
#define KVADOIO_APPLICATION_EXPORTS(X)      \
  KVADOIO_APP_CONNECT_STRING_EXPORTS(X)     \
  KVADOIO_APP_ISOLATION_EXPORTS(X)          \
  KVADOIO_APP_PROPERTY_EXPORTS(X)           \
  KVADOIO_APP_COM_SERVER_EXPORTS(X)         \
  KVADOIO_APP_OPTIMISED_SCHEMA_EXPORTS(X)   \
  KVADOIO_APP_ENTITY_QUERY_EXPORTS(X)       \
  KVADOIO_APP_RELATION_QUERY_EXPORTS(X)     \
  KVADOIO_APP_IDENTITY_EXPORTS(X)

// Expands X once per export, in the order below. X must take four arguments; the parentheses round
// the parameter and argument lists keep their inner commas from splitting them. With an X that
// writes type, name, parameters and a semicolon, the KVADOIO_GetWorkspaceID entry becomes uint32_t
// KVADOIO_GetWorkspaceID(EncyclopediaHandle * h); and a forwarding X can put the fourth argument
// straight after the name to form the call. Each line but the last needs its backslash, and a //
// comment between them would swallow the rest, since lines are joined before comments are removed.
#define KVADOIO_ALL_EXPORTS(X)             \
  KVADOIO_CONTROL_BLOCK_EXPORTS(X)         \
  KVADOIO_CONNECT_STRING_EXPORTS(X)        \
  KVADOIO_SESSION_EXPORTS(X)               \
  KVADOIO_TRANSACTION_EXPORTS(X)           \
  KVADOIO_APPLICATION_LOCK_EXPORTS(X)      \
  KVADOIO_PROPERTY_EXPORTS(X)              \
  KVADOIO_VALIDATION_EXPORTS(X)            \
  KVADOIO_CREATION_EXPORTS(X)              \
  KVADOIO_LOG_EXPORTS(X)                   \
  KVADOIO_ACCESS_EXPORTS(X)                \
  KVADOIO_HISTORY_EXPORTS(X)               \
  KVADOIO_METADATA_EXPORTS(X)              \
  KVADOIO_WORKSPACE_EXPORTS(X)             \
  KVADOIO_CLOCK_EXPORTS(X)                 \
  KVADOIO_ENTITY_QUERY_EXPORTS(X)          \
  KVADOIO_DIRTY_PAGE_EXPORTS(X)            \
  KVADOIO_MEMO_EXPORTS(X)                  \
  KVADOIO_ENTITY_WRITE_EXPORTS(X)          \
  KVADOIO_ENTITY_DELETE_EXPORTS(X)         \
  KVADOIO_ENTITY_REPOSITION_EXPORTS(X)     \
  KVADOIO_RELATION_QUERY_EXPORTS(X)        \
  KVADOIO_RELATION_WRITE_EXPORTS(X)        \
  KVADOIO_JOIN_EXPORTS(X)                  \
  KVADOIO_IDENTITY_EXPORTS(X)              \
  KVADOIO_ROW_LOCK_EXPORTS(X)              \
  KVADOIO_FILES_EXPORTS(X)                 \
  KVADOIO_VIRTUAL_FILE_EXPORTS(X)          \
  KVADOIO_SCHEMA_EXPORTS(X)
