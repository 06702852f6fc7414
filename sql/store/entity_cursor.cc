/*
 * Holds the recordset side of the entity queries: it composes the join to the link counters, opens
 * recordsets on the main or reader connection, and converts the current row into an EntityRecord.
 * The open queries live in a stack in the control block, whose depth is -1 when none is open.
 * PushEntityQuery claims a slot, StoreCurrentEntityQuery fills it, CurrentEntityQuery finds it
 * again and DoneEntityQuery gives it back. An empty slot and a slot with a closed recordset mean
 * different things to a later Next, so the two must not be exchanged.
 */
#include "store/entity_cursor.h"

#include <cstring>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "kvcom/variant.h"
#include "runtime/connect_string.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/retry.h"

namespace kvadoio::store {
namespace {

constexpr int32_t kSiteRowRead = 6;
constexpr int kEntityTable = 0;
constexpr int kRelationshipTable = 1;
constexpr int kEntityFlagsTable = 3;

// Column names of one fetch, in the order they are read.
constexpr const char* kEntityColumns[] = {"Name", "ID",   "Class",      "Type",   "ToArrow",  "FromArrow", "SeqNum",
                                          "Audit", "UpdateDate", "ToAssc", "FromAssc", "WID",   "WFlags"};
// Entry 0 is the join key and is not read into the record; the row reading uses entries 1 to 4.
constexpr const char* kNorvaColumns[] = {"DDID", "ToBeSentToNORVA", "SentToNORVA", "NORVALinkIn", "NORVALinkOut"};

// The length is bounded by the array, so a name that fills it without a closing zero is still read
// correctly.
std::string TableName(const EncyclopediaHandle* h, int index) {
  const char* name = h->tableNames[index];
  return std::string(name, strnlen(name, sizeof h->tableNames[index]));
}

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// The two store types have opposite defaults: Oracle gets a server cursor unless a client one is
// wanted, the others a client cursor unless a server one is wanted.
long CursorLocation(const EncyclopediaHandle* h) {
  if (h->StoreType == kStoreOracle) return h->clientCursorWanted != 0 ? kvado::adUseClient : kvado::adUseServer;
  return h->serverCursorWanted != 0 ? kvado::adUseServer : kvado::adUseClient;
}

// Null reads as 0, and just the low 16 bits are kept, so 65537 becomes 1.
uint16_t Word(const kvado::Value& v) { return v.is_empty_or_null() ? 0 : static_cast<uint16_t>(v.as_i4()); }
uint32_t Long(const kvado::Value& v) { return v.is_empty_or_null() ? 0 : static_cast<uint32_t>(v.as_i4()); }

// Bounded copy that never splits a double-byte character; the field's last
// byte stays the zero of the cleared record.
void CopyText(char* field, size_t bound, const kvado::Value& v) {
  if (v.is_empty_or_null()) return;
  std::string text = v.as_string(CP_ACP);
  DBCSStrNCpy(field, text.c_str(), bound);
}

// An association code whose bit 3 is set without bit 0 marks the arrow kind
// only; every other code lands in its nibble of the flag word.
uint16_t AssociationBits(uint16_t v, uint16_t kindOnly, int shift) {
  // Bits above the low nibble are ignored here. With shift 12, code 0x9 gives 0x9000, while 0x8
  // has bit 3 without bit 0 and gives kindOnly instead.
  if ((v & 0x8) != 0 && (v & 0x1) == 0) return kindOnly;
  return static_cast<uint16_t>((v & 0xF) << shift);
}

}  // namespace

bool IsOracle(const EncyclopediaHandle* h) { return h->StoreType == kStoreOracle; }
// The test is no result of the export that asks it.
bool WorkspacesOn(EncyclopediaHandle* h) {
  // The workspace test may write IoResult, so the value is saved and put back for the export that
  // is still running.
  const int32_t kept = h->IoResult;
  const bool on = KVADOIO_WorkspaceEnabledEncy(h) != 0;
  h->IoResult = kept;
  return on;
}
std::string EntityTableName(const EncyclopediaHandle* h) { return TableName(h, kEntityTable); }

long LockTypeForOpenMode(const EncyclopediaHandle* h) {
  return h->lockMode == 1 || h->lockMode == 4 ? kvado::adLockReadOnly : kvado::adLockOptimistic;
}

void BuildNorvaCountJoin(EncyclopediaHandle* h, std::string& from, std::string& where, const char* suffix,
                         const char* alias) {
  // When the counters are not wanted both strings stay as the caller passed them; otherwise where
  // is emptied first and from is appended to.
  if (h->norvaWanted == 0) return;
  where.clear();
  const std::string flags = TableName(h, kEntityFlagsTable);
  std::string source = flags;
  // With workspaces on, the counters are summed from the relationship table under the column names
  // that the row reading expects. Two rows of relation 138 and one of 140 for the same ID1 give
  // ToBeSentToNORVA 2 and SentToNORVA 1. GROUP BY leaves one row for an ID1, so the join does not
  // multiply entities.
  if (WorkspacesOn(h)) {
    source = "(\tSELECT \n\t\tSUM(CASE Relation WHEN 138 THEN 1 ELSE 0 END) AS ToBeSentToNORVA,\n"
             "\t\tSUM(CASE Relation WHEN 140 THEN 1 ELSE 0 END) AS SentToNORVA,\n"
             "\t\tSUM(CASE Relation WHEN 137 THEN 1 ELSE 0 END) AS NORVALinkIn,\n"
             "\t\tSUM(CASE Relation WHEN 136 THEN 1 ELSE 0 END) AS NORVALinkOut,\n"
             "\t\tID1 AS DDID\n\tFROM " +
             TableName(h, kRelationshipTable) +
             " \n\tWHERE Relation in (138,140,137,136) AND WFlags <> 4 \n\tGROUP BY ID1 \n) ";
  }
  // Oracle takes no AS before a table alias.
  const char* as = IsOracle(h) ? " " : " AS ";
  if (Empty(suffix) || Empty(alias)) {
    // Both dialects take the ANSI outer join; Oracle refuses (+) inside ON.
    from += " LEFT JOIN " + source + as + flags + " ON " + EntityTableName(h) + ".ID = " + flags + ".DDID ";
    return;
  }
  // Alias "a" with suffix "f" names the joined source "af".
  const std::string name = std::string(alias) + suffix;
  if (!IsOracle(h)) {
    from += " LEFT JOIN " + source + as + name + " ON " + alias + ".ID = " + name + ".DDID ";
    return;
  }
  // The aliased Oracle join is a comma list, so its condition must go into the caller's WHERE
  // clause, where (+) keeps entities that have no counters.
  from += (from.empty() ? " " : ", ") + source + " " + name + " ";
  where += (where.empty() ? " " : " AND ") + std::string(alias) + ".ID = " + name + ".DDID(+) ";
}

std::string BuildEntityFromClause(EncyclopediaHandle* h) {
  std::string from, where;
  // Null suffix and alias choose the ANSI join, which puts its condition in ON and leaves where
  // empty, so where can be dropped.
  BuildNorvaCountJoin(h, from, where, nullptr, nullptr);
  return from;
}

// Reads columns by name, with prefix put before each name, so the query must return them under
// those names. The association codes pack several fields into one number and are taken apart here;
// the flag word is gathered locally and stored after both codes are read.
void InternalizeEntityRow(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs,
                          const char* prefix, bool skipNorva) {
  const std::string pre = prefix != nullptr ? prefix : "";
  const bool workspaces = WorkspacesOn(h);
  auto column = [&](int entry) {
    // AUDIT is a reserved word in Oracle, and the column has another name there.
    std::string name = entry == 7 && IsOracle(h) ? "KVAudit" : kEntityColumns[entry];
    return rs->GetCollect(pre + name);
  };
  // Clearing first gives zero to whatever is not read below: the workspace fields when workspaces
  // are off, null texts, and the link flags after the early return.
  std::memset(record, 0, sizeof *record);
  uint16_t flags = 0;
  CopyText(record->Name, sizeof record->Name - 1, column(0));
  record->ID = Long(column(1));
  if (workspaces) {
    record->WID = Long(column(11));
    record->WFlags = Long(column(12));
  }
  record->Class = Word(column(2));
  record->Type = Word(column(3));
  record->TypeCopy = record->Type;
  if (Word(column(4)) != 0) flags |= 0x8000;
  if (Word(column(5)) != 0) flags |= 0x0800;
  record->SeqNum = Long(column(6));
  CopyText(record->Audit, sizeof record->Audit - 1, column(7));
  kvado::Value date = column(8);
  time_t seconds = 0;
  // A null date, or one that cannot be converted, leaves UpdateDate at 0.
  if (!date.is_empty_or_null() && kvcom::local_time_from_ole_date(date.as_date(), &seconds))
    record->UpdateDate = static_cast<uint32_t>(seconds);
  // The second byte of the code gives ToAssc and the low nibble goes to the top of the flag word.
  // Code 0x509 has 0x100 and 0x400 set, so ToAssc is 1 + 4 = 5, and its nibble 9 adds 0x9000.
  const uint16_t to = Word(column(9));
  if ((to & 0x100) != 0) record->ToAssc |= 1;
  if ((to & 0x200) != 0) record->ToAssc |= 2;
  if ((to & 0x400) != 0) record->ToAssc |= 4;
  flags |= AssociationBits(to, 0x0020, 12);
  const uint16_t fromCode = Word(column(10));
  // The high byte holds a digit as a character: 0x3102 has 0x31, which is 49, and 49 - 48 gives
  // FromAssc 1, while its nibble 2 adds 0x0200 to the flags. A zero high byte is skipped, since
  // subtracting 48 from it would wrap.
  if ((fromCode >> 8) != 0) record->FromAssc = static_cast<uint8_t>((fromCode >> 8) - 48);
  flags |= AssociationBits(fromCode, 0x0010, 8);
  record->Flags = flags;
  if (h->norvaWanted == 0 || skipNorva) return;
  // Prefixed counters carry an extra "f": prefix "a" reads "aID" for the entity but
  // "afSentToNORVA" for a counter.
  const std::string norva = pre.empty() ? "" : pre + "f";
  auto counted = [&](int entry) {
    kvado::Value v = rs->GetCollect(norva + kNorvaColumns[entry]);
    // An entity without a match in the outer join has null counters, which count as zero.
    return !v.is_empty_or_null() && v.as_i4() != 0;
  };
  record->NorvaSendFlags = (counted(1) ? 0x10u : 0u) | (counted(2) ? 0x20u : 0u);
  record->NorvaLinkFlags = static_cast<uint8_t>((counted(3) ? 0x08 : 0) | (counted(4) ? 0x10 : 0));
}

int32_t FetchEntityRow(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs,
                       const char* prefix, bool skipNorva) {
  int32_t caught = Guarded(h->controlBlock, kSiteRowRead, kMainConnection,
                           [&] { InternalizeEntityRow(h, record, rs, prefix, skipNorva); });
  return caught == 0 ? 0 : -2;
}

void HandOverRow(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs, MemoSource source) {
  FetchEntityRow(h, record, rs, nullptr, false);
  h->controlBlock->memoSource = source;
  // Both values come from the record, so the fetch has to run before them.
  h->lastClass = record->Class;
  h->lastType = record->Type;
}

int ReadSlot(const ControlBlock* cb) { return cb->IOId == kReaderIOId ? kReaderConnection : kMainConnection; }

kvado::RecordsetPtr OpenEntityRecordset(EncyclopediaHandle* h, const std::string& sql, bool reader) {
  ControlBlock* cb = h->controlBlock;
  kvado::RecordsetPtr rs = kvado::Recordset::Create();
  // ADO accepts a cursor location for a recordset only before it is opened.
  rs->SetCursorLocation(CursorLocation(h));
  const long lock = LockTypeForOpenMode(h);
  if (reader) {
    OpenReaderRecordsetWithRetry(cb, rs, sql, ConnectionIn(cb, kReaderConnection), kvado::adOpenForwardOnly, lock,
                                 kvado::adCmdText);
  } else {
    OpenRecordsetWithRetry(cb, rs, sql, ConnectionIn(cb, kMainConnection), kvado::adOpenForwardOnly, lock,
                           kvado::adCmdText);
  }
  return rs;
}

void MoveNextRow(ControlBlock* cb, const kvado::RecordsetPtr& rs, bool reader) {
  if (reader) {
    MoveNextReaderWithRetry(cb, rs);
  } else {
    MoveNextWithRetry(cb, rs);
  }
}

int32_t PushEntityQuery(ControlBlock* cb) {
  // The depth is raised before the limit test. With depth 63 a further push makes it 64 and is
  // refused, and the Done that follows brings it back to 63, the innermost real query.
  const int32_t depth = ++cb->entityStack.depth;
  if (depth >= kQueryStackSlots) {
    NotifyCallback(cb, kLevelWarning, "Missing Done for Entity Query", 0, 0);
    return -1;
  }
  // The slot's old recordset is let go without closing it.
  StoreStackRecordset(cb, QueryStackId::Entity, depth, nullptr);
  return depth;
}

kvado::RecordsetPtr CurrentEntityQuery(const ControlBlock* cb, bool* inStack) {
  const int32_t depth = cb->entityStack.depth;
  *inStack = depth >= 0 && depth < kQueryStackSlots;
  // Null alone is ambiguous; inStack tells an empty slot, which some Next calls may fill by
  // running the query again, from a depth that has no slot.
  return *inStack ? StackRecordset(cb, QueryStackId::Entity, depth) : nullptr;
}

void StoreCurrentEntityQuery(ControlBlock* cb, const kvado::RecordsetPtr& rs) {
  const int32_t depth = cb->entityStack.depth;
  // Past the stack the recordset is not kept, so a refused query cannot overwrite another one's
  // slot.
  if (depth >= 0 && depth < kQueryStackSlots) StoreStackRecordset(cb, QueryStackId::Entity, depth, rs);
}

void CloseQuietly(const kvado::RecordsetPtr& rs) noexcept {
  if (rs == nullptr) return;
  try {
    if (rs->State() == kvado::adStateOpen) rs->Close();
  } catch (...) {
    // The slot is released all the same.
  }
}

// QueryForNext tells this state from an empty slot by the recordset being present but not open.
// Without a recordset to keep, a new unopened one serves as the mark.
void EndFailedQuery(ControlBlock* cb, const kvado::RecordsetPtr& rs) {
  CloseQuietly(rs);
  // A closed recordset stays in the slot, so that no re-run starts over.
  StoreCurrentEntityQuery(cb, rs != nullptr ? rs : kvado::Recordset::Create());
}

int32_t DoneEntityQuery(EncyclopediaHandle* h, uint16_t IOId) {
  ControlBlock* cb = h != nullptr ? h->controlBlock : nullptr;
  if (cb == nullptr) return 0;
  cb->IOId = IOId;
  // A surplus Done stops here, so the depth cannot fall below -1.
  if (cb->entityStack.depth < 0) return 0;
  bool inStack = false;
  kvado::RecordsetPtr rs = CurrentEntityQuery(cb, &inStack);
  // A refused query has no slot to release; for it just the depth is lowered.
  if (inStack) {
    CloseQuietly(rs);
    StoreStackRecordset(cb, QueryStackId::Entity, cb->entityStack.depth, nullptr);
  }
  --cb->entityStack.depth;
  return 0;
}

}  // namespace kvadoio::store
