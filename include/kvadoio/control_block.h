// The SQL library's per-encyclopedia record. It hangs off the encyclopedia
// handle (main block at 1778, pre-open block at 1774) and belongs to kvadoio
// alone; the front library only allocates and frees it through kvadoio.
// Fields are in their fixed order and widths; references take the platform's
// pointer width. The 32-bit record is 1,835 bytes; the tail after the last
// field is unused.
//
// Each reference slot (recordsets, connections, commands) is null or points at
// a small heap box owning one shared reference to a data-access object. The
// block owns the boxes: storing a new value releases the old box, and
// KVADOIO_FreeControlBlock releases them all without closing anything first.
// Inside kvadoio only the accessors of runtime/control_block_internal.h read
// or write them.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"

struct PermissionNode;
struct ColumnCatalog;

constexpr int kQueryStackSlots = 64;
constexpr int kCachedCommands = 14;
constexpr int kConnections = 4;
constexpr int kPermissionCategories = 6;
constexpr int kAccessTexts = 4;

#pragma pack(push, 1)
// One stack of open query cursors; depth is the top slot, -1 when empty.
struct QueryStack {
  int32_t depth;
  void* slots[kQueryStackSlots];  // recordset references
};

struct ControlBlock {
  QueryStack entityStack;
  void* entityById;                   // recordset of the last entity read by id
  void* entityByGuid;                 // recordset of the last entity read by GUID
  QueryStack relationStack;
  QueryStack thirdStack;              // reset and released like the others; unused
  void* connections[kConnections];    // main, identity and log, reader, lock (Oracle)
  int32_t memoSource;                 // 1 entity stack top, 2 by id, 3 by GUID
  void* commands[kCachedCommands];    // prepared once, reused until close
  int32_t ErrorSite;
  uint16_t IOId;
  uint32_t logTableGuard;
  int32_t singleThreadMode;
  int32_t ADOTimeOut;
  int32_t ADORetryCount;
  int32_t ADORetryWait;
  int32_t ADORetryDelay;
  char userId[8];
  char appTitle[30];
  StatusCallback statusCallback;
  uint32_t callItem;
  uint32_t callWorkspace;
  int32_t singleThreadCount;
  int32_t criticalRegionCount;
  int32_t getIdentityCount;
  int32_t readOnlySource;
  int32_t serverProcessIds[kConnections];
  char LogTransFullFilePath[260];
  char LogCmdFullFilePath[260];
  int32_t specialLogFailures;
  uint32_t transactionStartTick;
  uint32_t lastAdoError;
  int32_t lastNativeError;
  PermissionNode* permissionRoots[kPermissionCategories];
  char* accessTexts[kAccessTexts];    // RO defaults, RW defaults, catalog groups, user's groups
  uint32_t accessConfigurable;
  uint32_t accessFactsLoaded;
  int32_t ServerKind;                 // 1 SQL Server, 2 Oracle, 0 other
  int16_t entityHistoryOn;
  int16_t fileHistoryOn;
  uint32_t userIsAdministrator;
  int32_t serverClockOffset;          // server minus local time, seconds
  ColumnCatalog* columnCatalog;
  uint8_t reserved[255];
};
#pragma pack(pop)

// Lengths of the process-wide texts that every new control block receives.
constexpr int kUserIdMax = 7;
constexpr int kAppTitleMax = 29;
