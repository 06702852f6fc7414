// Entity cursors: the entity query stack of the control block, the two fixed
// lookup slots, and the reading of one row into the caller's EntityRecord.
//
// Every entity query is a forward-only recordset on the main connection, or
// on the reader connection for IOId 458. A First pushes the stack whatever its
// outcome, so each First owes one Done. The stack holds 64 queries; a deeper
// First is refused and never touches storage past the 64th slot, but it still
// raises the depth so that its Done pairs with it. A query whose move failed
// keeps a closed recordset in its slot: it answers -2 from then on and is
// never re-run, so no row reaches the caller twice.
#pragma once
#include <cstdint>
#include <string>

#include "kvado/ado.h"
#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"
#include "kvdbio/records.h"

namespace kvadoio::store {

constexpr uint16_t kReaderIOId = 458;

// Where the row of the last entity handed over lies.
enum MemoSource : int32_t { kMemoFromStack = 1, kMemoFromId = 2, kMemoFromGuid = 3 };

bool IsOracle(const EncyclopediaHandle* h);
bool WorkspacesOn(EncyclopediaHandle* h);
std::string EntityTableName(const EncyclopediaHandle* h);

// 1 read-only for lock modes 1 and 4, else 3 optimistic.
long LockTypeForOpenMode(const EncyclopediaHandle* h);

// The text between the entity table and the WHERE clause: the join to the
// link counters when the handle asks for them, else empty.
std::string BuildEntityFromClause(EncyclopediaHandle* h);
// Adds the join to the link counters to from (and, for an aliased Oracle
// join, its outer-join condition to where). Nothing when the handle does not
// ask for the counters.
void BuildNorvaCountJoin(EncyclopediaHandle* h, std::string& from, std::string& where, const char* suffix,
                         const char* alias);

// Reads the current row by column name; raises what the row reading raises.
void InternalizeEntityRow(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs,
                          const char* prefix, bool skipNorva);
// InternalizeEntityRow under the guard: 0, or -2 once a failure was reported.
int32_t FetchEntityRow(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs,
                       const char* prefix, bool skipNorva);

// The row handed to the caller: fetched, the memo source and the handle's
// last class and type set.
void HandOverRow(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs, MemoSource source);

// Connection slot that the current IOId reads through.
int ReadSlot(const ControlBlock* cb);

// A new recordset with the cursor settings of every entity query, opened on
// the main connection, or the reader connection when reader is set.
kvado::RecordsetPtr OpenEntityRecordset(EncyclopediaHandle* h, const std::string& sql, bool reader);
// One step forward through the wrapper of the connection read.
void MoveNextRow(ControlBlock* cb, const kvado::RecordsetPtr& rs, bool reader);

// Raises the depth; the new depth, or -1 when it lies past the 64 slots (the
// refusal is logged). The slot at the new depth is emptied.
int32_t PushEntityQuery(ControlBlock* cb);
// The recordset of the innermost query; null when none is open or its slot
// is empty. inStack is false at depth -1 or past the 64 slots.
kvado::RecordsetPtr CurrentEntityQuery(const ControlBlock* cb, bool* inStack);
void StoreCurrentEntityQuery(ControlBlock* cb, const kvado::RecordsetPtr& rs);
// Closes the query after a failed move; it answers -2 from then on.
void EndFailedQuery(ControlBlock* cb, const kvado::RecordsetPtr& rs);
// Closes (when open) and releases the innermost query, lowers the depth; 0.
int32_t DoneEntityQuery(EncyclopediaHandle* h, uint16_t IOId);
// Closes a recordset when open; a failure while closing is swallowed.
void CloseQuietly(const kvado::RecordsetPtr& rs) noexcept;

}  // namespace kvadoio::store
