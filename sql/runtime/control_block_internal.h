// Control-block helpers shared inside the SQL library.
//
// The block's reference slots (connections, recordsets, cached commands) hold
// either null or a pointer to a heap box that owns one shared reference to a
// data-access object. Storing a value releases the box that was there;
// KVADOIO_FreeControlBlock releases every box and closes nothing (a released
// object that nobody else holds closes itself, as a released COM object does).
// Only the accessors below touch the slots.
#pragma once
#include "kvadoio/control_block.h"
#include "kvado/ado.h"

namespace kvadoio {

// The process-wide user id and title that KVADOIO_SetGlobals keeps.
const char* ProcessUserId();
const char* ProcessAppTitle();

// The tick count at which the SingleThread lock was last taken; one for the
// process, set to 0 at every connect.
uint32_t& SingleThreadLockTick();

// Copies at most 7 characters of the user id and 29 of the title into the
// block and drops its permission trees of categories 0 to 4; a null block is
// ignored.
void SetControlBlockUser(ControlBlock* cb, const char* userId, const char* title);

// Destroys and frees the column catalogue; null is ignored.
void DestroyColumnCatalog(ControlBlock* cb);

// Connection slots 1 main, 2 identity and log, 3 reader, 4 lock (Oracle).
enum ConnectionSlot : int { kMainConnection = 1, kIdentityConnection = 2, kReaderConnection = 3,
                            kLockConnection = 4 };

enum class QueryStackId { Entity, Relation, Third };

// The cached commands, in their slot order.
enum class CachedCommand {
  LockEntityById,
  EntityExistsById,
  GetNextId,
  GetFileSize,
  AppLockMain,
  AppLockIdentity,
  DeleteById,
  DeleteByIds,
  DeleteRelation,
  DeleteRelations,
  WorkspacesCreate,
  LogEntityHistoryUpdate,
  LogFilesHistoryUpdate,
  GetHistoryLoggingStatus,
};

// Null for a null block, a slot outside 1 to 4 or an empty slot.
kvado::ConnectionPtr ConnectionIn(const ControlBlock* cb, int slot);
void StoreConnection(ControlBlock* cb, int slot, kvado::ConnectionPtr connection);

// index 0 to 63.
kvado::RecordsetPtr StackRecordset(const ControlBlock* cb, QueryStackId stack, int index);
void StoreStackRecordset(ControlBlock* cb, QueryStackId stack, int index, kvado::RecordsetPtr rs);
kvado::RecordsetPtr EntityByIdRecordset(const ControlBlock* cb);
void StoreEntityByIdRecordset(ControlBlock* cb, kvado::RecordsetPtr rs);
kvado::RecordsetPtr EntityByGuidRecordset(const ControlBlock* cb);
void StoreEntityByGuidRecordset(ControlBlock* cb, kvado::RecordsetPtr rs);

kvado::CommandPtr CommandIn(const ControlBlock* cb, CachedCommand which);
void StoreCommand(ControlBlock* cb, CachedCommand which, kvado::CommandPtr command);

// Releases every reference the block holds; the slots read null afterwards.
void ReleaseReferences(ControlBlock* cb);

}  // namespace kvadoio
