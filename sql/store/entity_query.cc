/*
 * Runs entity queries by name, class and type, and single lookups by ID or KVGuid, behind exported
 * First, Next, Done and OneOf calls. A First pushes a slot on the query stack, builds the SQL and
 * opens it; the seek functions then walk the rows and compare names again on the client, because
 * the database may match more loosely. Next works on the innermost slot and Done pops it, so
 * nested queries must be ended in reverse order. The lookups use two fixed slots of the control
 * block with Done calls of their own. Finish copies a result code into the handle's IoResult.
 */
#include "store/entity_query.h"

#include <algorithm>
#include <cstring>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "runtime/control_block_internal.h"
#include "runtime/error_path.h"
#include "runtime/sql_text.h"
#include "store/entity_cursor.h"

namespace kvadoio::store {
namespace {

namespace site {
// Site numbers passed to Guarded; opening a query and seeking in it have separate ones.
constexpr int32_t kEictOpen = 8;
constexpr int32_t kEictSeek = 9;
constexpr int32_t kSetOpen = 10;
constexpr int32_t kSetSeek = 11;
constexpr int32_t kRerunOpen = 12;
constexpr int32_t kRerunSeek = 13;
constexpr int32_t kNextEict = 14;
constexpr int32_t kNextEis = 15;
constexpr int32_t kNextEim = 16;
constexpr int32_t kById = 23;
constexpr int32_t kByGuid = 241;
}  // namespace site

// A name of exactly 80 bytes is taken as a complete name, possibly padded with spaces; one of
// another length is a prefix to search for.
constexpr size_t kWholeName = 80;
// Exclusive upper limits for the types of classes 1, 2 and 3: class 1 has types 0 to 279, class 2
// has 0 to 1150 and class 3 has 0 to 1286.
constexpr uint32_t kTypesOfClass[3] = {280, 1151, 1287};

// An unknown class gets the limit of class 3, but IsTypeOfClass then rejects its types one by one,
// so no condition comes of it.
uint32_t TypesOfClass(uint32_t cls) { return cls == 1 || cls == 2 ? kTypesOfClass[cls - 1] : kTypesOfClass[2]; }

const char* Text(const char* name) { return name != nullptr ? name : ""; }

// SQL counts the prefix in characters while strlen counts bytes: a double-byte character followed
// by "AB" is 4 bytes but 3 characters.
size_t CharacterCount(const char* text) {
  size_t count = 0;
  for (const char* p = text; *p != '\0'; p = lpDBCSCharNext(p)) ++count;
  return count;
}

std::string RowName(const kvado::RecordsetPtr& rs) {
  kvado::Value v = rs->GetCollect("Name");
  // A null name becomes an empty one, which NamesAgree accepts for whatever name is wanted.
  return v.is_empty_or_null() ? std::string() : v.as_string(CP_ACP);
}

// Compares over the shorter of the two lengths, so a stored "CUST" agrees with "CUST" padded to 80
// bytes: 4 bytes are compared. The reverse holds too, a stored "CUSTOMER" agreeing with the prefix
// "CUST". It relies on the SQL condition for the length, and adds the test of case that the
// database may not make.
bool NamesAgree(const char* stored, size_t storedLength, const char* name, bool ignoreCase) {
  const size_t m = std::min(storedLength, strlen(name));
  if (m == 0) return true;
  return (ignoreCase ? iDBCSStrNICmp(stored, name, m) : strncmp(stored, name, m)) == 0;
}

// From the current row on, the first row whose Name column agrees is handed
// over (0); endResult when the rows run out first.
int32_t SeekNameMatch(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs,
                      const char* name, bool ignoreCase, bool reader, int32_t endResult) {
  while (!rs->IsEOF()) {
    const std::string stored = RowName(rs);
    if (NamesAgree(stored.c_str(), stored.size(), name, ignoreCase)) {
      // The cursor stays on the row handed over, so a later search has to step off it first.
      HandOverRow(h, record, rs, kMemoFromStack);
      return 0;
    }
    MoveNextRow(h->controlBlock, rs, reader);
  }
  return endResult;
}

// The next row after the current one whose name agrees and whose type is
// valid for its class; -4 when none. Each row looked at is read into the
// record, which keeps the last one read.
int32_t SeekValidRow(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs,
                     const char* name, bool ignoreCase, bool reader) {
  // Steps off the row that was handed over last. The test is needed because ADO raises an error on
  // a move past the end.
  if (!rs->IsEOF()) MoveNextRow(h->controlBlock, rs, reader);
  while (!rs->IsEOF()) {
    FetchEntityRow(h, record, rs, nullptr, false);
    h->lastClass = record->Class;
    h->lastType = record->Type;
    // The query may let through types that are not valid for their class, so the type is tested
    // here as well as the name.
    if (NamesAgree(record->Name, strlen(record->Name), name, ignoreCase) &&
        IsTypeOfClass(h, record->Class, record->Type)) {
      h->controlBlock->memoSource = kMemoFromStack;
      return 0;
    }
    MoveNextRow(h->controlBlock, rs, reader);
  }
  // The code differs from the -1 of a First that finds nothing, so a caller can tell a finished
  // query from an empty one.
  return -4;
}

// Opens sql into the slot of the current depth and hands over its first
// match: 0, -1 none, -2 failed (an open that failed leaves the slot empty).
int32_t OpenAndSeek(EncyclopediaHandle* h, EntityRecord* record, const std::string& sql, const char* name,
                    bool ignoreCase, bool reader, int32_t openSite, int32_t seekSite) {
  ControlBlock* cb = h->controlBlock;
  const int slot = reader ? kReaderConnection : kMainConnection;
  kvado::RecordsetPtr rs;
  if (Guarded(cb, openSite, slot, [&] {
        rs = OpenEntityRecordset(h, sql, reader);
        // Stored as soon as it is open, so that Done can find and close it whatever the seek then
        // gives.
        StoreCurrentEntityQuery(cb, rs);
      }) != 0) {
    StoreCurrentEntityQuery(cb, nullptr);
    return -2;
  }
  int32_t result = -2;
  if (Guarded(cb, seekSite, slot, [&] { result = SeekNameMatch(h, record, rs, name, ignoreCase, reader, -1); }) !=
      0) {
    EndFailedQuery(cb, rs);
    return -2;
  }
  // After -1 the recordset stays open at its end in the slot, so a following Next answers -4
  // without running the query again.
  return result;
}

bool Reader(const ControlBlock* cb) { return cb->IOId == kReaderIOId; }

// Selects one class and one type, so the name is the sole sort key needed. The name condition
// brings its own leading " AND ", or is empty for an empty name.
int32_t OpenEntityQueryEICT(EncyclopediaHandle* h, const char* name, uint16_t cls, uint16_t type,
                            EntityRecord* record) {
  const std::string table = EntityTableName(h);
  const std::string from = BuildEntityFromClause(h);
  std::string sql = "SELECT * FROM " + table + " " + from + " WHERE Class = " + std::to_string(cls) +
                    " AND Type = " + std::to_string(type) + NameCondition(h, NameForm::Eict, name, table, from);
  // A whole name is matched by equality, which leaves nothing to sort by.
  if (strlen(name) < kWholeName) sql += " ORDER BY Name";
  return OpenAndSeek(h, record, sql, name, false, Reader(h->controlBlock), site::kEictOpen, site::kEictSeek);
}

// Rows come grouped by class and type; Name is left out for a whole name, where it is the same in
// the rows selected.
std::string SetOrder(const char* name) {
  return strlen(name) == kWholeName ? " ORDER BY Class, Type" : " ORDER BY Class, Type, Name";
}

// Takes a class condition that starts with a space and has no WHERE or AND of its own. The joining
// word depends on the name: with one, the name condition opens the WHERE clause and AND follows;
// with an empty name the class condition opens it.
int32_t OpenEntityQueryBySet(EncyclopediaHandle* h, const char* name, const std::string& classCondition,
                             EntityRecord* record, bool ignoreCase) {
  const std::string table = EntityTableName(h);
  const std::string from = BuildEntityFromClause(h);
  const std::string nameCondition = NameCondition(h, NameForm::BySet, name, table, from);
  std::string sql = "SELECT * FROM " + table + " " + from + nameCondition +
                    (nameCondition.empty() ? " WHERE " : " AND ") + classCondition + SetOrder(name);
  return OpenAndSeek(h, record, sql, name, ignoreCase, Reader(h->controlBlock), site::kSetOpen, site::kSetSeek);
}

int32_t ReopenEntityQueryEIM(EncyclopediaHandle* h, const char* name, const std::string& classCondition,
                             EntityRecord* record) {
  const std::string table = EntityTableName(h);
  const std::string from = BuildEntityFromClause(h);
  // The Rerun form is a whole statement that ends in AND, not a fragment as in the other two
  // forms. An empty name yields nothing, so the statement up to WHERE is built here, and in both
  // cases the class condition can follow directly.
  std::string sql = NameCondition(h, NameForm::Rerun, name, table, from);
  if (sql.empty()) sql = "SELECT * FROM " + table + " " + from + " WHERE";
  sql += classCondition + SetOrder(name);
  return OpenAndSeek(h, record, sql, name, false, false, site::kRerunOpen, site::kRerunSeek);
}

// The IOId has to be stored before anything is opened or moved, since Reader and ReadSlot choose
// the connection from it. Null means there is no handle or no control block, and the caller must
// stop.
ControlBlock* Enter(EncyclopediaHandle* h, uint16_t IOId) {
  ControlBlock* cb = h != nullptr ? h->controlBlock : nullptr;
  if (cb != nullptr) cb->IOId = IOId;
  return cb;
}

int32_t Finish(EncyclopediaHandle* h, int32_t result) {
  // Callers come here with a null handle too, when Enter has refused it.
  if (h != nullptr) h->IoResult = result;
  return result;
}

// The innermost open query for a Next: null with *result set when the Next
// cannot go on (no query, refused, emptied by a failure).
kvado::RecordsetPtr QueryForNext(ControlBlock* cb, bool* empty, int32_t* result) {
  // An open recordset is returned for use. An empty slot gives null with *empty set, which invites
  // a re-run; a closed recordset or a depth without a slot gives null with *empty false, and -2 is
  // the final answer.
  bool inStack = false;
  kvado::RecordsetPtr rs = CurrentEntityQuery(cb, &inStack);
  *empty = inStack && rs == nullptr;
  *result = -2;
  if (rs != nullptr && rs->State() != kvado::adStateOpen) return nullptr;
  return rs;
}

// Moves the innermost query on to its next valid row; -2 after a failure,
// which ends the query.
int32_t NextValidRow(EncyclopediaHandle* h, EntityRecord* record, const kvado::RecordsetPtr& rs, const char* name,
                     bool ignoreCase, int32_t nextSite) {
  ControlBlock* cb = h->controlBlock;
  int32_t result = -2;
  // The move is made inside the guard together with the reading, so a failure in either ends the
  // query instead of leaving the cursor at an unknown row.
  if (Guarded(cb, nextSite, ReadSlot(cb),
              [&] { result = SeekValidRow(h, record, rs, name, ignoreCase, Reader(cb)); }) != 0) {
    EndFailedQuery(cb, rs);
    return -2;
  }
  return result;
}

int32_t FirstEim(EncyclopediaHandle* h, EntityRecord* record, const char* name, TypeMaskSet* masks,
                 uint16_t IOId, uint32_t ignoreCase);
// Continues the innermost query, or rebuilds it from the name and masks when its slot is empty.
// That is why name and masks must be passed again with the same values as in First.
int32_t NextEim(EncyclopediaHandle* h, EntityRecord* record, const char* name, TypeMaskSet* masks,
                uint16_t IOId, uint32_t ignoreCase) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return Finish(h, -2);
  name = Text(name);
  bool empty = false;
  int32_t result = -2;
  kvado::RecordsetPtr rs = QueryForNext(cb, &empty, &result);
  if (empty) {
    std::string condition, list;
    uint32_t firstClass = 0;
    // The re-run hands over its first match and leaves the cursor on it. NextValidRow below then
    // steps past that row, just as it would after a First. If the masks select nothing or the
    // re-run finds no row, the answer is -2.
    if (BuildClassMaskCondition(h, masks, condition, firstClass, list, "") == 0 ||
        ReopenEntityQueryEIM(h, name, condition, record) != 0)
      return Finish(h, -2);
    bool inStack = false;
    rs = CurrentEntityQuery(cb, &inStack);
  }
  if (rs == nullptr) return Finish(h, result);
  return Finish(h, NextValidRow(h, record, rs, name, ignoreCase != 0, site::kNextEim));
}

int32_t FirstEim(EncyclopediaHandle* h, EntityRecord* record, const char* name, TypeMaskSet* masks,
                 uint16_t IOId, uint32_t ignoreCase) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return Finish(h, -2);
  name = Text(name);
  // Pushed before the masks are examined, so a First that fails on them still owes its Done like
  // the others.
  if (PushEntityQuery(cb) < 0) return Finish(h, -2);
  std::string condition, list;
  uint32_t firstClass = 0;
  if (BuildClassMaskCondition(h, masks, condition, firstClass, list, "") == 0) return Finish(h, -2);
  int32_t result = OpenEntityQueryBySet(h, name, condition, record, ignoreCase != 0);
  // A full mask puts no type list in the SQL: for class 2 the condition is just "Class = 2", and a
  // row of type 1200 would pass although the types end at 1150. Such a first row is passed over by
  // going on as a Next, so this First can also answer -4.
  if (result == 0 && !IsTypeOfClass(h, record->Class, record->Type))
    return NextEim(h, record, name, masks, IOId, ignoreCase);
  return Finish(h, result);
}

// Works on a slot that was never filled, because CloseQuietly accepts null.
void ReleaseFixedSlot(ControlBlock* cb, MemoSource which) {
  kvado::RecordsetPtr rs = which == kMemoFromId ? EntityByIdRecordset(cb) : EntityByGuidRecordset(cb);
  CloseQuietly(rs);
  if (which == kMemoFromId) {
    StoreEntityByIdRecordset(cb, nullptr);
  } else {
    StoreEntityByGuidRecordset(cb, nullptr);
  }
}

void NoteCallItem(EncyclopediaHandle* h, ControlBlock* cb, uint32_t id) {
  cb->callItem = id;
  // With workspaces off, callWorkspace keeps its former value.
  if (WorkspacesOn(h)) cb->callWorkspace = h->WID;
}

// One entity into a fixed slot, on the main connection: 0, -1 none, -2 failed
// (the slot then is closed and emptied).
int32_t LookUpOne(EncyclopediaHandle* h, EntityRecord* record, const std::string& where, MemoSource which,
                  int32_t errorSite) {
  ControlBlock* cb = h->controlBlock;
  auto store = [&](const kvado::RecordsetPtr& rs) {
    if (which == kMemoFromId) {
      StoreEntityByIdRecordset(cb, rs);
    } else {
      StoreEntityByGuidRecordset(cb, rs);
    }
  };
  const std::string sql = "SELECT * FROM " + EntityTableName(h) + " " + BuildEntityFromClause(h) + where;
  int32_t result = -2;
  if (Guarded(cb, errorSite, kMainConnection, [&] {
        // The previous lookup's recordset leaves the slot first, so it cannot be taken for the new
        // one if the open fails.
        store(nullptr);
        kvado::RecordsetPtr rs = OpenEntityRecordset(h, sql, false);
        store(rs);
        // From here the query itself has worked, and an empty result means no such entity, not a
        // failure.
        result = -1;
        if (!rs->IsEOF()) {
          HandOverRow(h, record, rs, which);
          result = 0;
        }
      }) != 0) {
    ReleaseFixedSlot(cb, which);
    return -2;
  }
  return result;
}

}  // namespace

// Returns a fragment or a statement depending on form, and an empty string for an empty name,
// which leaves names unrestricted. A whole name is tested by equality and a shorter one by
// comparing the leading characters of the column. For "CUST" the SQL Server test has the shape
// LEFT(Name, 4) = literal, and Oracle uses SUBSTR(Name, 1, 4).
std::string NameCondition(const EncyclopediaHandle* h, NameForm form, const char* name, const std::string& table,
                          const std::string& from) {
  const size_t n = strlen(name);
  if (n == 0) return {};
  const bool oracle = IsOracle(h);
  const std::string rerun = "SELECT * FROM " + table + " " + from + " WHERE ";
  // Puts the connecting words around the test: AND before it for Eict, WHERE before it for BySet,
  // and a complete SELECT before and AND after it for Rerun.
  auto shape = [&](const std::string& test) {
    switch (form) {
      case NameForm::Eict:
        return " AND " + test;
      case NameForm::BySet:
        return "WHERE " + test;
      case NameForm::Rerun:
        break;
    }
    return rerun + test + " AND";
  };
  if (n == kWholeName) {
    std::string whole(name);
    // Drops the padding. For a name of nothing but spaces find_last_not_of gives npos, npos + 1
    // wraps to 0, and the whole text is erased.
    whole.erase(whole.find_last_not_of(' ') + 1);
    // Oracle stores an empty string as null, and a comparison with null is never true, so an
    // all-blank name needs its own test.
    if (oracle && whole.empty()) return shape("Name is Null");
    return shape("Name = " + UnicodeLiteral(whole));
  }
  const std::string count = std::to_string(CharacterCount(name));
  const std::string literal = UnicodeLiteral(name);
  if (!oracle) return shape("LEFT(Name, " + count + ") = " + literal);
  // Oracle compares the set queries' prefix without regard to case.
  if (form == NameForm::BySet) return shape("UPPER(SUBSTR(Name, 1, " + count + ")) = UPPER(" + literal + ")");
  return shape("SUBSTR(Name, 1, " + count + ") = " + literal);
}

// The range test stands before the table access and keeps the index within the types of the class.
// An entry of typeTable1 spans 9 elements and bit 0 of the first one marks a valid type; an entry
// of typeTable3 spans 14 and the second one must be nonzero. Type 5 thus looks at element 45 or
// 71. Without a table the range alone decides, as it does for class 2.
bool IsTypeOfClass(const EncyclopediaHandle* h, uint32_t cls, uint32_t type) {
  switch (cls) {
    case 1:
      return type < kTypesOfClass[0] && (h->typeTable1 == nullptr || (h->typeTable1[type * 9] & 1) != 0);
    case 2:
      return type <= 1150;
    case 3:
      return type < kTypesOfClass[2] && (h->typeTable3 == nullptr || h->typeTable3[type * 14 + 1] != 0);
    default:
      return false;
  }
}

// Turns a mask with one byte for a type into a SQL condition, a list and a count. Types 3 and 7 of
// class 1 give " Type IN (3,7)", "3,7," and 2; type 3 alone gives " Type = 3", "3," and 1. The
// mask must have as many bytes as TypesOfClass gives, 1287 for an unknown class. On -2 nothing was
// selected and the condition is not usable.
int32_t BuildTypeSetCondition(const EncyclopediaHandle* h, uint32_t cls, const uint8_t* mask,
                              std::string& condition, std::string& list, int32_t& count, const char* alias,
                              uint32_t firstType) {
  count = 0;
  list.clear();
  condition = " ";
  if (mask == nullptr) return -2;
  const uint32_t types = TypesOfClass(cls);
  std::string numbers;
  uint32_t k = 0;
  for (uint32_t t = firstType; t < types; ++t) {
    // A marked type that is not valid for the class is left out, so it does not count towards a
    // full mask either.
    if (mask[t] == 0 || !IsTypeOfClass(h, cls, t)) continue;
    if (k++ != 0) numbers += ",";
    numbers += std::to_string(t);
    list += std::to_string(t) + ",";
  }
  // When the whole class is selected the empty condition means no restriction by type. This needs
  // firstType 0 and a valid type at each number; otherwise the types are listed.
  if (k == types) {
    condition.clear();
    list.clear();
    count = static_cast<int32_t>(k);
    return 0;
  }
  if (k == 0) return -2;
  if (alias != nullptr && *alias != '\0') condition += std::string(alias) + ".";
  condition += k == 1 ? "Type = " + numbers : "Type IN (" + numbers + ")";
  count = static_cast<int32_t>(k);
  return 0;
}

// Joins the conditions of the classes with OR and returns 0 when no class is usable, 2 for exactly
// one and 1 for several. Types 3 and 7 of class 1 with the whole of class 2 give " (Class = 1 AND
// Type IN (3,7) OR Class = 2)". firstClass is then 1 and firstList "3,7,"; an empty firstList
// beside a nonzero firstClass means the whole class.
int32_t BuildClassMaskCondition(const EncyclopediaHandle* h, const TypeMaskSet* masks, std::string& condition,
                                uint32_t& firstClass, std::string& firstList, const char* alias) {
  condition.clear();
  firstClass = 0;
  firstList.clear();
  int usable = 0;
  const std::string prefix = alias != nullptr && *alias != '\0' ? std::string(alias) + "." : "";
  for (uint32_t cls = 1; masks != nullptr && cls <= 3; ++cls) {
    std::string types, list;
    int32_t count = 0;
    // A class with no mask, or with a mask that selects nothing, drops out without failing the
    // others.
    if (masks->mask[cls - 1] == nullptr ||
        BuildTypeSetCondition(h, cls, masks->mask[cls - 1], types, list, count, alias, 0) != 0)
      continue;
    condition += usable == 0 ? " (" : " OR ";
    condition += prefix + "Class = " + std::to_string(cls) + (types.empty() ? "" : " AND" + types);
    if (usable++ == 0) {
      firstClass = cls;
      firstList = list;
    }
  }
  // The outer brackets are needed because callers put a name test and AND in front, and AND binds
  // tighter than OR. With no usable class the text is a lone bracket, so the result 0 must be
  // checked before it is used.
  condition += ")";
  return usable == 0 ? 0 : usable == 1 ? 2 : 1;
}

}  // namespace kvadoio::store

using namespace kvadoio;         // NOLINT: the exports below are thin entry points
using namespace kvadoio::store;  // NOLINT

KV_EXTERN_C KV_API int32_t KV_STDCALL First_ADO_Entity_EICT(EncyclopediaHandle* h, EntityRecord* record,
                                                            const char* name, uint16_t cls, uint16_t type,
                                                            uint16_t IOId) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return Finish(h, -2);
  // A refused push has still raised the depth, so this outcome also needs its Done.
  if (PushEntityQuery(cb) < 0) return Finish(h, -2);
  return Finish(h, OpenEntityQueryEICT(h, Text(name), cls, type, record));
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Next_ADO_Entity_EICT(EncyclopediaHandle* h, EntityRecord* record,
                                                           const char* name, uint16_t cls, uint16_t type,
                                                           uint16_t IOId) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return Finish(h, -2);
  name = Text(name);
  bool empty = false;
  int32_t result = -2;
  kvado::RecordsetPtr rs = QueryForNext(cb, &empty, &result);
  if (empty) {
    // An empty slot is filled by running the query again, and its first match only places the
    // cursor: the step below goes on to the one after it. When the re-run finds nothing its -1 is
    // passed on, unlike in NextEim.
    result = OpenEntityQueryEICT(h, name, cls, type, record);
    if (result != 0) return Finish(h, result);
    bool inStack = false;
    rs = CurrentEntityQuery(cb, &inStack);
  }
  if (rs == nullptr) return Finish(h, result);
  if (Guarded(cb, site::kNextEict, ReadSlot(cb), [&] {
        // Moving off the last row comes first, or the seek would hand the same row over again.
        if (!rs->IsEOF()) MoveNextRow(cb, rs, Reader(cb));
        result = SeekNameMatch(h, record, rs, name, false, Reader(cb), -4);
      }) != 0) {
    EndFailedQuery(cb, rs);
    result = -2;
  }
  return Finish(h, result);
}

// Just the handle and IOId matter; the other parameters are not used. The innermost query is
// ended, whichever First opened it, and IoResult keeps its value.
KV_EXTERN_C KV_API int32_t KV_STDCALL Done_ADO_Entity_EICT(EncyclopediaHandle* h, EntityRecord*, const char*,
                                                           uint16_t, uint16_t, uint16_t IOId) {
  return DoneEntityQuery(h, IOId);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL First_ADO_Entity_EIS(EncyclopediaHandle* h, EntityRecord* record,
                                                           const char* name, uint16_t cls, uint8_t* typeMask,
                                                           uint16_t IOId) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return Finish(h, -2);
  if (PushEntityQuery(cb) < 0) return Finish(h, -2);
  std::string types, list;
  int32_t count = 0;
  // A null mask, or one without a valid type for the class, fails before any SQL runs.
  if (BuildTypeSetCondition(h, cls, typeMask, types, list, count, "", 0) != 0) return Finish(h, -2);
  std::string condition = " Class = " + std::to_string(cls);
  // An empty text means that the mask covers the whole class, so the class test stands alone.
  if (!types.empty()) condition += " AND" + types;
  return Finish(h, OpenEntityQueryBySet(h, Text(name), condition, record, false));
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Next_ADO_Entity_EIS(EncyclopediaHandle* h, EntityRecord* record,
                                                          const char* name, uint16_t, uint8_t*, uint16_t IOId) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return Finish(h, -2);
  bool empty = false;
  int32_t result = -2;
  kvado::RecordsetPtr rs = QueryForNext(cb, &empty, &result);
  // Class and mask are not used here, so an emptied slot is not run again as in the other two
  // kinds of query; it answers -2.
  if (rs == nullptr) return Finish(h, result);
  return Finish(h, NextValidRow(h, record, rs, Text(name), false, site::kNextEis));
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Done_ADO_Entity_EIS(EncyclopediaHandle* h, EntityRecord*, const char*,
                                                          uint16_t, uint8_t*, uint16_t IOId) {
  return DoneEntityQuery(h, IOId);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL First_ADO_Entity_EIM_IgnoreCase(EncyclopediaHandle* h, EntityRecord* record,
                                                                      const char* name, TypeMaskSet* masks,
                                                                      uint16_t IOId, uint32_t ignoreCase) {
  return FirstEim(h, record, name, masks, IOId, ignoreCase);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Next_ADO_Entity_EIM_IgnoreCase(EncyclopediaHandle* h, EntityRecord* record,
                                                                     const char* name, TypeMaskSet* masks,
                                                                     uint16_t IOId, uint32_t ignoreCase) {
  return NextEim(h, record, name, masks, IOId, ignoreCase);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Done_ADO_Entity_EIM(EncyclopediaHandle* h, EntityRecord*, const char*,
                                                          TypeMaskSet*, uint16_t IOId) {
  return DoneEntityQuery(h, IOId);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL First_ADO_Entity_EIM(EncyclopediaHandle* h, EntityRecord* record,
                                                           const char* name, TypeMaskSet* masks, uint16_t IOId) {
  // ignoreCase 0 makes the client comparison exact, whatever the database has let through.
  return FirstEim(h, record, name, masks, IOId, 0);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Next_ADO_Entity_EIM(EncyclopediaHandle* h, EntityRecord* record,
                                                          const char* name, TypeMaskSet* masks, uint16_t IOId) {
  return NextEim(h, record, name, masks, IOId, 0);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL OneOf_ADO_Entity_EICT(EncyclopediaHandle* h, EntityRecord* record,
                                                            const char* name, uint16_t cls, uint16_t type,
                                                            uint16_t IOId) {
  const int32_t result = First_ADO_Entity_EICT(h, record, name, cls, type, IOId);
  // Done is called whatever First answered, because First has raised the depth even on failure.
  DoneEntityQuery(h, IOId);
  // Reports the answer of First; the 0 that Done returns is dropped.
  return Finish(h, result);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL OneOf_ADO_Entity_EIS(EncyclopediaHandle* h, EntityRecord* record,
                                                           const char* name, uint16_t cls, uint8_t* typeMask,
                                                           uint16_t IOId) {
  const int32_t result = First_ADO_Entity_EIS(h, record, name, cls, typeMask, IOId);
  DoneEntityQuery(h, IOId);
  return Finish(h, result);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL OneOf_ADO_Entity_EIM(EncyclopediaHandle* h, EntityRecord* record,
                                                           const char* name, TypeMaskSet* masks, uint16_t IOId) {
  const int32_t result = FirstEim(h, record, name, masks, IOId, 0);
  DoneEntityQuery(h, IOId);
  return Finish(h, result);
}

KV_EXTERN_C KV_API int32_t KV_STDCALL ADO_Entity_Via_Id_EI(EncyclopediaHandle* h, EntityRecord* record,
                                                           uint32_t id, uint16_t IOId) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return Finish(h, -2);
  NoteCallItem(h, cb, id);
  // Id 0 is answered without a query: the fixed slot and IoResult stay as they were, though the
  // call item has been noted.
  if (id == 0) return -1;
  return Finish(h, LookUpOne(h, record, " WHERE ID = " + std::to_string(id), kMemoFromId, site::kById));
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Done_ADO_Entity_Via_Id_EI(EncyclopediaHandle* h, EntityRecord*, uint32_t id,
                                                                uint16_t IOId) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return 0;
  NoteCallItem(h, cb, id);
  // The slot is released whatever id is passed; the id is merely noted in the control block.
  ReleaseFixedSlot(cb, kMemoFromId);
  return 0;
}

KV_EXTERN_C KV_API int32_t KV_STDCALL ADO_Entity_Via_Guid(EncyclopediaHandle* h, EntityRecord* record,
                                                          const char* guid, uint16_t IOId) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return Finish(h, -2);
  // A null guid is looked up as an empty text. This lookup has a slot apart from the one by ID, so
  // one result of each kind can be held at the same time.
  return Finish(h, LookUpOne(h, record, " WHERE KVGuid = " + UnicodeLiteral(Text(guid)), kMemoFromGuid,
                             site::kByGuid));
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Done_ADO_Entity_Via_Guid(EncyclopediaHandle* h, EntityRecord*, const char*,
                                                               uint16_t IOId) {
  ControlBlock* cb = Enter(h, IOId);
  if (cb == nullptr) return 0;
  ReleaseFixedSlot(cb, kMemoFromGuid);
  return 0;
}
