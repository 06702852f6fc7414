// Entity add, change and delete.
//
// A file-repository entity is one ENTITY.DBF record, its memo in ENTITY.DBT
// (DESCRIPTN holds the block reference) and three index keys: the name key
// (class + type + name, or the name alone in an ENTITYN index), the ID key in
// ENTITYI and, when the GUID index is open, the memo's GUID in ENTITYG. Every
// write keeps the four in step; a write that fails half-way takes back what
// it did where it can, so the entity stays findable as it was.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbcs.h"
#include "entity_permission.h"
#include "entity_write.h"
#include "fileset.h"
#include "format_texts.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/ostrel_types.h"
#include "kvappcore/strings.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/files_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/log_api.h"
#include "kvdbio/relation_api.h"
#include "kviolib/kviolib.h"
#include "property_names.h"
#include "query_support.h"
#include "record_format.h"


namespace kvdbio {

void RecordNameKey(bool keyHasClass, const EntityFileRecord& r, char out[91]) {
  char name[80];
  std::memcpy(name, r.NAME, sizeof(name));
  // Only a trailing lead byte of a name that fills the field is cut.
  char text[81];
  std::memcpy(text, name, 80);
  text[80] = '\0';
  if (bEndsInLeadByte(text, 80)) name[79] = ' ';
  size_t at = 0;
  if (keyHasClass) {
    std::memcpy(out, r.CLASS, 5);
    std::memcpy(out + 5, r.TYPE, 5);
    at = 10;
  }
  std::memcpy(out + at, name, 80);
  out[at + 80] = '\0';
}

namespace {

constexpr uint16_t kDebugMemoChecks = 0x0008;   // wKVDesignDebugFlags2
constexpr uint16_t kIoLogCalls = 0x0002;        // I/O log options
constexpr uint16_t kNetLogEntityWrites = 0x0010;  // network log options
constexpr int kMissingTextSize = 691;
constexpr uint16_t kOOClass = 3, kOOClassType = 26;
constexpr uint16_t kNoGuidClass = 2;

// One memo text outside every caller's buffer.
using MemoText = std::unique_ptr<char[]>;
MemoText new_memo_text() {
  MemoText t(new char[kMemoBufferSize]);
  t[0] = '\0';
  return t;
}

// Keeps an engine result as the engine code (the handle's and the global
// one, which the error report reads); true when it is 0.
bool engine(EncyclopediaHandle* h, int rc) {
  h->engineCode = rc;
  if (g_global != nullptr) g_global->engineCode = rc;
  return rc == KVIO_OK;
}

// Reports error n; the report's value becomes the engine code.
int32_t report(EncyclopediaHandle* h, uint32_t n) {
  int32_t r = report_error_num(n);
  h->engineCode = r;
  if (g_global != nullptr) g_global->engineCode = r;
  return r;
}

// Reports error n and fails with -2.
int32_t fail(EncyclopediaHandle* h, uint32_t n) {
  report(h, n);
  h->IoResult = -2;
  return -2;
}

// A missed key: -1 when the engine says there is none at or after it, else -2.
int32_t fail_missed(EncyclopediaHandle* h, uint32_t n) {
  report(h, n);
  int code = iGetdbcerr();
  int32_t result = code == KVIO_NOT_FOUND || code == KVIO_END_OF_INDEX ? -1 : -2;
  h->IoResult = result;
  return result;
}

void io_log(const char* name, uint32_t id, uint16_t IOId) {
  if (g_settings != nullptr && (g_settings->ioLogOptions & kIoLogCalls))
    IOLogFormatted("%s %u %u", name, static_cast<unsigned>(id), static_cast<unsigned>(IOId));
}

void count_call(EncyclopediaHandle* h, uint16_t IOId) {
  ++g_ioCallCount;
  h->IOId = IOId;
}

bool locked(const EncyclopediaHandle* h) { return h->lockMode == 3 || h->lockMode == 2; }

void qa_line(const char* text) { QAMessageOrErrorLog(text); }

// Lock-log line from a text that takes the entity's ID.
void lock_log_id(const char* builtin, uint32_t id) {
  if (g_settings == nullptr || !(g_settings->networkLogOptions & kNetLogEntityWrites)) return;
  LockLog("%s", TextFormat(builtin, static_cast<unsigned>(id)).c_str());
}

// The warning of a change made without the encyclopedia lock.
void warn_change_unlocked(const EncyclopediaHandle* h, uint16_t IOId) {
  if (locked(h)) return;
  qa_line(TextFormat(texts::kChangeWithoutLock, static_cast<int>(h->lockMode),
                     static_cast<int>(IOId))
              .c_str());
}

// A write refused before anything was written: to the QA and the error log.
void refusal_line(const char* text) {
  qa_line(text);
  ErrorLog(text);
}

void refuse_too_long(EncyclopediaHandle* h, const char* what) {
  char text[256];
  std::snprintf(text, sizeof(text),
                "Refused to %s an Entity record: its memo is longer than %d characters. (%u)",
                what, kMemoTextMax, static_cast<unsigned>(h->IOId));
  refusal_line(text);
  h->IoResult = -2;
}

// Longer than the memo buffer takes: refused before anything is written.
bool memo_too_long(EncyclopediaHandle* h, const char* memo, const char* what) {
  if (memo == nullptr || strnlen(memo, kMemoTextMax + 1) <= static_cast<size_t>(kMemoTextMax))
    return false;
  refuse_too_long(h, what);
  return true;
}

// Every entity but those of class 2 carries a GUID. A memo too long to take
// the one it needs is refused as too long, before anything is written.
bool no_room_for_guid(EncyclopediaHandle* h, uint16_t entityClass, const char* memo,
                      const char* what) {
  if (entityClass == kNoGuidClass || memo == nullptr) return false;
  char value[kGuidKeyLength + 1];
  if (GetAttributeValue(memo, lpPropertyName(kPropGuid), value, sizeof(value))) return false;
  refuse_too_long(h, what);
  return true;
}

bool file_set_open(const EncyclopediaHandle* h) {
  return h->openCount > 0 && h->memoBuffer != nullptr;
}

// An ID of 0 or one that ENTITYI already holds would make a second entity
// under that ID, which lookups by ID never find: refused before anything is
// written. -2 refused, -1 free, or an engine failure of the seek.
int32_t id_in_use(EncyclopediaHandle* h, const EntityFileRecord& r) {
  const unsigned id = static_cast<unsigned>(Num_Char_To_DWord(r.ID, 10));
  char text[160];
  if (id == 0) {
    std::snprintf(text, sizeof(text), "Refused to add an Entity record with ID 0. (%u)",
                  static_cast<unsigned>(h->IOId));
    refusal_line(text);
    return -2;
  }
  char key[11];
  entity_id_key(id, key);
  uint32_t number = 0;
  int rc = dBtkey(h->hEntityIdNdx, key, &number);
  if (rc == KVIO_NOT_FOUND || rc == KVIO_NEXT_GREATER || rc == KVIO_END_OF_INDEX) return -1;
  if (rc != KVIO_OK) {
    engine(h, rc);
    return fail(h, 4302);
  }
  std::snprintf(text, sizeof(text),
                "Refused to add an Entity record: ID %u is already in use (record %u). (%u)", id,
                static_cast<unsigned>(number), static_cast<unsigned>(h->IOId));
  refusal_line(text);
  return -2;
}

void name_key(const EncyclopediaHandle* h, const EntityFileRecord& r, char out[91]) {
  RecordNameKey(h->bKeyHasClass != 0, r, out);
}

void id_key(const EntityFileRecord& r, char out[11]) {
  std::memcpy(out, r.ID, 10);
  out[10] = '\0';
}

// The memo's GUID, blank-padded to the GUID key length; false when it has none.
bool guid_key(const char* memo, char out[kGuidKeyLength + 1]) {
  char value[kGuidKeyLength + 1];
  if (!GetAttributeValue(memo, lpPropertyName(kPropGuid), value, sizeof(value))) return false;
  LStrLenCpy(out, value, kGuidKeyLength);
  out[kGuidKeyLength] = '\0';
  return true;
}

uint16_t record_class(const EntityFileRecord& r) { return Num_Char_To_Word(r.CLASS, 5); }
uint16_t record_type(const EntityFileRecord& r) { return Num_Char_To_Word(r.TYPE, 5); }

void blank_record(EntityFileRecord* r) { std::memset(r, ' ', sizeof(*r)); }

// The report-only memo checks of the debug flags.
void debug_memo_checks(const EntityFileRecord& r, const char* memo) {
  if (!(wKVDesignDebugFlags2() & kDebugMemoChecks)) return;
  int code = 0, second = 0, count = 0;
  char text[160];
  if (!bMemoFormOK(memo, &code, &second)) {
    std::snprintf(text, sizeof(text),
                  "An ill-formed memo buffer has been written to the encyclopedia.\n(Code %d)", code);
    ReportMemoProblem(text, "", &r, memo);
  } else if (bMemoHasDuplicates(memo, &count)) {
    std::snprintf(text, sizeof(text), "A memo buffer has been written with %d duplicated properties.",
                  count);
    ReportMemoProblem(text, "", &r, memo);
  }
}

// Writes memo through the handle's memo buffer into ref (in and out).
bool put_memo(EncyclopediaHandle* h, const char* memo, char ref[KVIO_MEMO_REF_LENGTH]) {
  if (memo != h->memoBuffer) std::memcpy(h->memoBuffer, memo, std::strlen(memo) + 1);
  char reference[KVIO_MEMO_REF_LENGTH + 1];
  std::memcpy(reference, ref, KVIO_MEMO_REF_LENGTH);
  reference[KVIO_MEMO_REF_LENGTH] = '\0';
  if (!engine(h, dBputm(h->hEntityDbt, h->memoBuffer, reference))) return false;
  std::memcpy(ref, reference, KVIO_MEMO_REF_LENGTH);
  return true;
}

constexpr char kBlankReference[KVIO_MEMO_REF_LENGTH + 1] = "          ";

// The memo at ref as stored, without a report; false when it cannot be read.
bool read_memo_quietly(EncyclopediaHandle* h, const char* ref, char* buffer) {
  buffer[0] = '\0';
  if (std::memcmp(ref, kBlankReference, KVIO_MEMO_REF_LENGTH) == 0) return true;
  char reference[KVIO_MEMO_REF_LENGTH + 1];
  std::memcpy(reference, ref, KVIO_MEMO_REF_LENGTH);
  reference[KVIO_MEMO_REF_LENGTH] = '\0';
  return dBgetm(h->hEntityDbt, reference, buffer) == KVIO_OK;
}

// An ENTITYI seek of the record's ID: its record number, or the failure result.
struct Located {
  int32_t result = 0;  // 0 found
  uint32_t number = 0;
  EntityFileRecord record;
};
Located locate(EncyclopediaHandle* h, const char* key10, uint32_t missed, uint32_t readError,
               uint32_t deleted) {
  Located at;
  char key[11];
  std::memcpy(key, key10, 10);
  key[10] = '\0';
  int rc = dBtkey(h->hEntityIdNdx, key, &at.number);
  engine(h, rc);
  if (rc != KVIO_OK) {
    at.result = fail_missed(h, missed);
    return at;
  }
  uint8_t status = 0;
  if (!engine(h, dBgetr(h->hEntityDbf, at.number, reinterpret_cast<char*>(&at.record), &status))) {
    at.result = fail(h, readError);
    return at;
  }
  h->deletedMark = status;
  if (status != 0) {
    engine(h, 0);
    at.result = fail(h, deleted);
  }
  return at;
}

// The steps a write has done to the record, memo and index files. When a
// later step fails they are undone, last first, so the entity stays as it
// was; add, change and delete all keep their steps here.
class UndoSteps {
 public:
  explicit UndoSteps(EncyclopediaHandle* h) : h_(h) {}
  UndoSteps(const UndoSteps&) = delete;
  UndoSteps& operator=(const UndoSteps&) = delete;

  // A step done, with what takes it back.
  void Done(std::function<void()> undo) { steps_.push_back(std::move(undo)); }
  // Adds key to index (a step undone by removing it); false when it failed.
  bool AddKey(uint32_t index, const char* key, uint32_t number) {
    if (!engine(h_, dBakey(index, key, number))) return false;
    Done([index, k = std::string(key), number] { dBrmvkey(index, k.c_str(), number); });
    return true;
  }
  // Removes key from index (a step undone by adding it back); false when it failed.
  bool RemoveKey(uint32_t index, const char* key, uint32_t number) {
    if (!engine(h_, dBrmvkey(index, key, number))) return false;
    Done([index, k = std::string(key), number] { dBakey(index, k.c_str(), number); });
    return true;
  }
  // A step failed with `result`, already reported: every step done is undone,
  // last first, and the result is passed on.
  int32_t Fail(int32_t result) {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) (*step)();
    steps_.clear();
    return result;
  }

 private:
  EncyclopediaHandle* h_;
  std::vector<std::function<void()>> steps_;
};

}  // namespace
}  // namespace kvdbio

using namespace kvdbio;

extern "C" {

int32_t KV_STDCALL Add_dB3_Entity_EE(EncyclopediaHandle* h, EntityFileRecord* record,
                                     const char* memo, uint16_t IOId) {
  if (h == nullptr) return -2;
  if (record == nullptr) {
    h->IoResult = -2;
    return -2;
  }
  io_log("Add_dB3_Entity_EE", Num_Char_To_DWord(record->ID, 10), IOId);
  count_call(h, IOId);
  if (memo == nullptr) memo = "";
  if (memo_too_long(h, memo, "add")) return -2;
  if (!file_set_open(h)) {
    h->IoResult = -2;
    return -2;
  }
  if (int32_t r = id_in_use(h, *record); r != -1) {
    h->IoResult = -2;
    return -2;
  }
  const uint16_t entityClass = record_class(*record);
  debug_memo_checks(*record, memo);

  // A new entity always gets memo blocks of its own, whatever DESCRIPTN held.
  std::memset(record->DESCRIPTN, ' ', sizeof(record->DESCRIPTN));
  if (!put_memo(h, memo, record->DESCRIPTN)) return report(h, 2063);

  uint32_t count = 0;
  if (!engine(h, dBsize(h->hEntityDbf, &count))) return fail(h, 4300);
  const uint32_t number = count + 1;
  h->curEntityRec = number;
  UndoSteps undo(h);
  if (!engine(h, dBputr(h->hEntityDbf, number, reinterpret_cast<const char*>(record))))
    return fail(h, 4300);
  undo.Done([h, number] { dBdelete(h->hEntityDbf, number); });
  note_current_entity(h, number, reinterpret_cast<const char*>(record));
  h->deletedMark = 0;

  char nkey[91], ikey[11], gkey[kGuidKeyLength + 1];
  name_key(h, *record, nkey);
  id_key(*record, ikey);
  if (!undo.AddKey(h->hEntityNameNdx, nkey, number)) return undo.Fail(fail(h, 4301));
  if (!undo.AddKey(h->hEntityIdNdx, ikey, number)) return undo.Fail(fail(h, 4302));
  if (h->hGuidNdx != 0 && entityClass != kNoGuidClass && guid_key(memo, gkey) &&
      !undo.AddKey(h->hGuidNdx, gkey, number))
    return undo.Fail(fail(h, 4303));
  h->IoResult = 0;
  return 0;
}

int32_t KV_STDCALL KVDBIO_AddEntity(EncyclopediaHandle* h, EntityRecord* entity, char* memo,
                                    uint16_t IOId) {
  if (h == nullptr) return -2;
  h->IOId = IOId;
  if (entity == nullptr) {
    h->IoResult = -2;
    return -2;
  }
  // A null memo is an empty one, completed in a buffer of our own.
  MemoText own;
  if (memo == nullptr) {
    own = new_memo_text();
    memo = own.get();
  }
  if (memo_too_long(h, memo, "add")) return -2;
  EntityName name(entity->Name);
  if (CheckEntityWritePermission(h, entity->Class, entity->Type, name.text, "add") != 0) return -2;

  char text[512];
  if (entity->Name[80] != '\0') {
    std::snprintf(text, sizeof(text),
                  "Added an Entity record with a name of length greater than 80 characters (%s %s "
                  "\"%s\")",
                  lpGetMajorTypeName(entity->Class), lpGetMinorTypeName(entity->Class, entity->Type),
                  name.text);
    qa_line(text);
  }
  if (!locked(h)) {
    std::snprintf(text, sizeof(text), "Add an Entity record without encyclopedia lock. (%d, %d)",
                  static_cast<int>(h->lockMode), static_cast<int>(IOId));
    qa_line(text);
  }

  if (entity->Class != kNoGuidClass) {
    PlugGUIDAndASGUIDIfNeeded(entity->Class, entity->Type, memo, TRUE);
    if (no_room_for_guid(h, entity->Class, memo, "add")) return -2;
    if (entity->Type != 0 && !(entity->ToAssc & 0x4u)) {
      InstallPropertyDefaults(entity->Class, entity->Type, memo);
      InstallMandatoryPropertiesIfNeeded(memo);
      if (wKVDesignDebugFlags2() & kDebugMemoChecks) {
        char missing[kMissingTextSize];
        CheckMissingMandatoryProperties(entity->Class, entity->Type, memo, missing,
                                        kMissingTextSize);
        if (missing[0] != '\0')
          ReportEntityMemoProblem(KVXResGetLocalStringPtr(5481), missing, entity, memo);
        if (entity->Class == 3) {
          static const char kBlankName[81] =
              "                                                                                ";
          const BYTE* entry = lpDictionaryForMinorType(lpGetCurrAttrData(), 3, entity->Type);
          if (std::memcmp(entity->Name, kBlankName, 81) == 0 &&
              (entry == nullptr || !(entry[5] & 0x02)))
            ReportEntityMemoProblem(KVXResGetLocalStringPtr(5482), "", entity, memo);
        }
      }
    }
  }

  // The caller's text loses the class and type attributes for the store.
  MemoText saved;
  if (memo[0] != '\0') {
    saved = new_memo_text();
    std::memcpy(saved.get(), memo, std::strlen(memo) + 1);
    DropClassTypeAttributes(memo);
  }

  int32_t result;
  if (h->sqlSwitch != 0) {
    result = KVADOIO_Add_Entity(h, entity, memo, IOId);
    h->IoResult = result;
    return result;
  }
  EntityFileRecord record;
  blank_record(&record);
  Externalize_dB3_Entity(entity, &record, IOId);
  result = Add_dB3_Entity_EE(h, &record, memo, IOId);
  h->IoResult = result;
  if (saved) std::memcpy(memo, saved.get(), std::strlen(saved.get()) + 1);
  return result;
}

int32_t KV_STDCALL Add_dB3_Entity_GI(EntityRecord* entity, char* memo, uint16_t IOId) {
  return KVDBIO_AddEntity(g_global, entity, memo, IOId);
}

int32_t KV_STDCALL Change_dB3_Entity_EE(EncyclopediaHandle* h, EntityFileRecord* record,
                                        uint32_t memoFlag, const char* memo, uint16_t IOId) {
  if (h == nullptr) return -2;
  if (record == nullptr) {
    h->IoResult = -2;
    return -2;
  }
  io_log("Change_dB3_Entity_EE", Num_Char_To_DWord(record->ID, 10), IOId);
  count_call(h, IOId);
  if (memo == nullptr) memoFlag = 0;  // no text: the memo stays
  if (memoFlag != 0 && memo_too_long(h, memo, "change")) return -2;
  if (!file_set_open(h)) {
    h->IoResult = -2;
    return -2;
  }

  Located at = locate(h, record->ID, 4500, 4501, 4502);
  if (at.result != 0) return at.result;
  const EntityFileRecord& old = at.record;
  const uint32_t number = at.number;
  h->curEntityRec = number;
  const uint16_t oldClass = record_class(old), newClass = record_class(*record);
  const uint16_t oldType = record_type(old), newType = record_type(*record);
  if (oldClass != newClass || oldType != newType) {
    // The stored entity's own class and type must be writable too.
    char oldName[81];
    LStrCpyLen(oldName, old.NAME, 80);
    if (CheckEntityWritePermission(h, oldClass, oldType, oldName, "change") != 0) return -2;
  }

  char oldNameKey[91];
  name_key(h, old, oldNameKey);

  // The old memo goes into a buffer of its own: the new text may sit in the
  // handle's memo buffer. It is kept to be written back when a later step
  // fails after the new text went into the old memo's blocks.
  char oldGuid[kGuidKeyLength + 1] = "";
  bool oldHasGuid = false;
  MemoText oldMemo;
  if (h->hGuidNdx != 0 && oldClass != kNoGuidClass && memoFlag != 0) {
    oldMemo = new_memo_text();
    if (ReadMemoAt(h, old.DESCRIPTN, oldMemo.get(), 4506) != 0) {
      h->IoResult = -2;
      return -2;
    }
    oldHasGuid = guid_key(oldMemo.get(), oldGuid);
    if (!oldHasGuid) return fail(h, 4507);
  } else if (memoFlag != 0) {
    oldMemo = new_memo_text();
    if (!read_memo_quietly(h, old.DESCRIPTN, oldMemo.get())) oldMemo.reset();
  }

  char newGuid[kGuidKeyLength + 1] = "";
  bool newHasGuid = false;
  if (h->hGuidNdx != 0 && newClass != kNoGuidClass && memoFlag != 0) {
    newHasGuid = guid_key(memo, newGuid);
    if (!newHasGuid) return fail(h, 4508);
  }

  char ref[KVIO_MEMO_REF_LENGTH];
  std::memcpy(ref, old.DESCRIPTN, sizeof(ref));
  if (memoFlag != 0) {
    if (newType != 0 && newClass != kNoGuidClass && record->TOASSC[2] != '1') {
      char missing[kMissingTextSize];
      CheckMissingMandatoryProperties(newClass, newType, memo, missing, kMissingTextSize);
      if (missing[0] != '\0')
        ReportMemoProblem(KVXResGetLocalStringPtr(5486), missing, record, memo);
    }
    debug_memo_checks(*record, memo);
  }
  // The engine rewrites a memo in place when it fits in the old blocks.
  const bool inPlace = memoFlag != 0 && oldMemo &&
                       std::memcmp(old.DESCRIPTN, kBlankReference, KVIO_MEMO_REF_LENGTH) != 0;
  auto restore_memo = [&] {
    if (!inPlace || std::memcmp(ref, old.DESCRIPTN, KVIO_MEMO_REF_LENGTH) != 0) return;
    char back[KVIO_MEMO_REF_LENGTH + 1];
    std::memcpy(back, old.DESCRIPTN, KVIO_MEMO_REF_LENGTH);
    back[KVIO_MEMO_REF_LENGTH] = '\0';
    dBputm(h->hEntityDbt, oldMemo.get(), back);
  };
  UndoSteps undo(h);
  if (memoFlag != 0) {
    // A write into the old blocks that failed half-way is taken back too.
    undo.Done(restore_memo);
    if (!put_memo(h, memo, ref)) return undo.Fail(report(h, 2063));
  }

  char newNameKey[91];
  name_key(h, *record, newNameKey);
  const bool nameChanged = std::memcmp(record->NAME, old.NAME, 80) != 0 ||
                           std::memcmp(record->CLASS, old.CLASS, 5) != 0 ||
                           std::memcmp(record->TYPE, old.TYPE, 5) != 0;
  if (nameChanged) {
    if (!undo.RemoveKey(h->hEntityNameNdx, oldNameKey, number)) return undo.Fail(fail(h, 4503));
    if (!undo.AddKey(h->hEntityNameNdx, newNameKey, number)) return undo.Fail(fail(h, 4504));
  }

  if (memoFlag != 0 && h->hGuidNdx != 0) {
    const bool same = oldHasGuid && newHasGuid && std::strcmp(oldGuid, newGuid) == 0;
    if (oldHasGuid && !same && !undo.RemoveKey(h->hGuidNdx, oldGuid, number))
      return undo.Fail(fail(h, 4509));
    if (newHasGuid && !same && !undo.AddKey(h->hGuidNdx, newGuid, number))
      return undo.Fail(fail(h, 4510));
  }

  std::memcpy(record->DESCRIPTN, ref, sizeof(record->DESCRIPTN));
  if (!engine(h, dBupdr(h->hEntityDbf, number, reinterpret_cast<const char*>(record))))
    return undo.Fail(fail(h, 4505));
  note_current_entity(h, number, reinterpret_cast<const char*>(record));
  h->IoResult = 0;
  return 0;
}

int32_t KV_STDCALL KVDBIO_ChangeEntity(EncyclopediaHandle* h, EntityRecord* entity,
                                       uint32_t memoFlag, char* memo, uint16_t IOId) {
  if (h == nullptr) return -2;
  h->IOId = IOId;
  if (entity == nullptr) {
    h->IoResult = -2;
    return -2;
  }
  if (memoFlag != 0 && memo_too_long(h, memo, "change")) return -2;
  EntityName name(entity->Name);
  if (CheckEntityWritePermission(h, entity->Class, entity->Type, name.text, "change", memo) != 0)
    return -2;
  lock_log_id(texts::kChangeEntityLine, entity->ID);
  warn_change_unlocked(h, IOId);
  MemoText saved;
  if (memoFlag != 0 && memo != nullptr && memo[0] != '\0') {
    saved = new_memo_text();
    std::memcpy(saved.get(), memo, std::strlen(memo) + 1);
    DropClassTypeAttributes(memo);
  }
  if (entity->Class != kNoGuidClass && memoFlag != 0 && memo != nullptr) {
    PlugGUIDAndASGUIDIfNeeded(entity->Class, entity->Type, memo, FALSE);
    if (no_room_for_guid(h, entity->Class, memo, "change")) {
      if (saved) std::memcpy(memo, saved.get(), std::strlen(saved.get()) + 1);
      return -2;
    }
  }

  int32_t result;
  if (h->sqlSwitch != 0) {
    result = Change_ADO_Entity_EI(h, entity, memoFlag, memo, IOId);
    h->IoResult = result;
    return result;
  }
  EntityFileRecord record;
  blank_record(&record);
  Externalize_dB3_Entity(entity, &record, IOId);
  result = Change_dB3_Entity_EE(h, &record, memoFlag, memo, IOId);
  h->IoResult = result;
  if (saved) std::memcpy(memo, saved.get(), std::strlen(saved.get()) + 1);
  return result;
}

int32_t KV_STDCALL Change_dB3_Entity_GI(EntityRecord* entity, uint32_t memoFlag, char* memo,
                                        uint16_t IOId) {
  return KVDBIO_ChangeEntity(g_global, entity, memoFlag, memo, IOId);
}

int32_t KV_STDCALL KVDBIO_ChangeEntityXML(EncyclopediaHandle* h, uint32_t id, const char* xml,
                                          uint16_t IOId) {
  if (h == nullptr) return -2;
  h->IOId = IOId;
  lock_log_id(texts::kChangeEntityLine, id);
  warn_change_unlocked(h, IOId);
  if (h->sqlSwitch == 0) return h->IoResult;
  int32_t result = Change_ADO_EntityXML_EI(h, id, xml, IOId);
  h->IoResult = result;
  return result;
}

}  // extern "C"

namespace kvdbio {
namespace {

// SQL mode: the class and type of the entity to delete, asked only while some
// class and type is read only.
int32_t check_sql_delete(EncyclopediaHandle* h, uint32_t id) {
  if (!bAnyReadonlyClassType()) return 0;
  EntityRecord scratch;
  std::memset(&scratch, 0, sizeof(scratch));
  int32_t lastClass = h->lastClass, lastType = h->lastType;
  int32_t rc = ADO_Entity_Via_Id_EI(h, &scratch, id, h->IOId);
  Done_ADO_Entity_Via_Id_EI(h, &scratch, id, h->IOId);
  h->lastClass = lastClass;
  h->lastType = lastType;
  if (rc != 0) return 0;
  return CheckEntityWritePermission(h, scratch.Class, scratch.Type, EntityName(scratch.Name).text,
                                    "delete");
}

// File mode: every entity at the other end of a relationship of id must be
// writable, since the delete takes the relationship from it too.
int32_t check_related(EncyclopediaHandle* h, uint32_t id, const char* key10) {
  if (!bAnyReadonlyClassType()) return 0;
  char key[11];
  std::memcpy(key, key10, 10);
  key[10] = '\0';
  uint32_t number = 0;
  char found[KVIO_MAX_KEY_LENGTH + 1];
  if (dBtkey(h->hRelatnNdx, key, &number) != KVIO_OK) return 0;
  if (dBckey(h->hRelatnNdx, found, &number) != KVIO_OK) return 0;
  while (std::memcmp(found, key, 10) == 0) {
    uint32_t other = Num_Char_To_DWord(found + 15, 10);
    if (CheckRelationshipWritePermission(h, id, other, "delete") != 0) return -2;
    if (dBnkey(h->hRelatnNdx, found, &number) != KVIO_OK) return 0;
  }
  return 0;
}

}  // namespace
}  // namespace kvdbio

extern "C" {

int32_t KV_STDCALL KVDBIO_DeleteEntity(EncyclopediaHandle* h, uint32_t id, uint16_t IOId) {
  if (h == nullptr) return -2;
  io_log("KVDBIO_DeleteEntity", id, IOId);
  count_call(h, IOId);
  lock_log_id(texts::kDeleteEntityLine, id);
  if (!locked(h)) {
    char text[160];
    std::snprintf(text, sizeof(text), "Delete an Entity record without encyclopedia lock. (%d, %d)",
                  static_cast<int>(h->lockMode), static_cast<int>(IOId));
    qa_line(text);
  }

  if (h->sqlSwitch != 0) {
    if (check_sql_delete(h, id) != 0) return -2;
    int32_t result = Delete_ADO_Entity_E(h, id, IOId);
    h->IoResult = result;
    if (result == 0) {
      try {
        char pattern[32];
        std::snprintf(pattern, sizeof(pattern), "DEF%010d.*", static_cast<int>(id));
        KVDBIO_EncyFileDeletePattern(h, pattern, 8638);
      } catch (...) {
        // The entity is gone; its stored files are only tidied up.
      }
      h->IoResult = result;
    }
    return result;
  }

  if (!file_set_open(h)) {
    h->IoResult = -2;
    return -2;
  }
  char key[11];
  entity_id_key(id, key);
  Located at = locate(h, key, 4400, 4401, 4402);
  if (at.result != 0) return at.result;
  const EntityFileRecord& record = at.record;
  const uint32_t number = at.number;
  h->curEntityRec = number;
  std::memcpy(h->memoRef, record.DESCRIPTN, sizeof(h->memoRef));
  if (std::memcmp(record.ID, key, 10) != 0) {
    engine(h, 0);
    return fail(h, 4403);
  }
  const uint16_t entityClass = record_class(record);
  {
    char name[81];
    LStrCpyLen(name, record.NAME, 80);
    if (CheckEntityWritePermission(h, entityClass, record_type(record), name, "delete") != 0)
      return -2;
  }
  if (check_related(h, id, key) != 0) return -2;

  // The GUID is read before any key goes, so a failed read changes nothing.
  char gkey[kGuidKeyLength + 1] = "";
  const bool withGuid = h->hGuidNdx != 0 && entityClass != kNoGuidClass;
  if (withGuid) {
    MemoText memo = new_memo_text();
    if (ReadMemoAt(h, record.DESCRIPTN, memo.get(), 2064) != 0) {
      h->IoResult = -2;
      return -2;
    }
    if (!guid_key(memo.get(), gkey)) {
      engine(h, 0);
      return fail(h, 4410);
    }
  }

  char nkey[91];
  name_key(h, record, nkey);
  UndoSteps undo(h);
  if (!undo.RemoveKey(h->hEntityIdNdx, key, number)) return undo.Fail(fail(h, 4404));
  if (!undo.RemoveKey(h->hEntityNameNdx, nkey, number)) return undo.Fail(fail(h, 4405));
  if (withGuid && !undo.RemoveKey(h->hGuidNdx, gkey, number)) return undo.Fail(fail(h, 4412));
  if (!engine(h, dBdelete(h->hEntityDbf, number))) return undo.Fail(fail(h, 4406));

  // Relationships from this entity, each with its inverse. A failure that
  // leaves the key found in place stops the loop.
  char previous[sizeof(RelatnFileRecord)] = {};
  bool havePrevious = false, lastFailed = false;
  for (;;) {
    uint32_t rel = 0;
    int rc = dBtkey(h->hRelatnNdx, key, &rel);
    if (rc != KVIO_OK && rc != KVIO_NEXT_GREATER) break;
    RelatnFileRecord r;
    uint8_t status = 0;
    if (!engine(h, dBgetr(h->hRelatnDbf, rel, reinterpret_cast<char*>(&r), &status)))
      return fail(h, 4407);
    if (status != 0) {
      engine(h, 0);
      return fail(h, 4408);
    }
    if (std::memcmp(r.ID, key, 10) != 0) break;
    if (havePrevious && std::memcmp(previous, &r, sizeof(r)) == 0) {
      // The last delete left this key in place: going on would never end.
      if (lastFailed) {
        h->IoResult = -2;
        return -2;
      }
      engine(h, 0);
      return fail(h, 4409);
    }
    std::memcpy(previous, &r, sizeof(r));
    havePrevious = true;
    const uint32_t id2 = Num_Char_To_DWord(r.ID2, 10);
    lastFailed = KVDBIO_DeleteRelationship(h, id, id2, 0, IOId) != 0;
    if (lastFailed) report(h, 4409);
  }
  h->IoResult = 0;
  return 0;
}

int32_t KV_STDCALL KVDBIO_DeleteEntities(EncyclopediaHandle* h, const uint32_t* ids,
                                         uint16_t IOId) {
  if (h == nullptr) return -2;
  io_log("KVDBIO_DeleteEntities", ids != nullptr ? ids[0] : 0, IOId);
  h->IOId = IOId;
  if (h->sqlSwitch != 0) {
    int32_t result = Delete_ADO_Entities_E(h, ids, IOId);
    h->IoResult = result;
    return result;
  }
  if (ids == nullptr) {
    h->IoResult = -2;
    return -2;
  }
  int32_t result = 0;
  for (const uint32_t* p = ids; *p != 0 && result == 0; ++p) result = KVDBIO_DeleteEntity(h, *p, IOId);
  h->IoResult = result;
  return result;
}

int32_t KV_STDCALL Delete_dB3_Entity_G(uint32_t id, uint16_t IOId) {
  return KVDBIO_DeleteEntity(g_global, id, IOId);
}

int32_t KV_STDCALL Add_dB3_Entity(EntityRecord* entity, char* memo, uint16_t IOId) {
  if (g_global == nullptr) return -2;
  g_global->IOId = IOId;
  if (entity != nullptr && entity->Class == kOOClass && entity->Type == kOOClassType) {
    AddOOClassName(EntityName(entity->Name).text);
  }
  int32_t result = KVDBIO_AddEntity(g_global, entity, memo, IOId);
  g_global->IoResult = result;
  return result;
}

int32_t KV_STDCALL Change_dB3_Entity(EntityRecord* entity, uint32_t memoFlag, char* memo,
                                     uint16_t IOId) {
  if (g_global == nullptr) return -2;
  g_global->IOId = IOId;
  int32_t result = Change_dB3_Entity_GI(entity, memoFlag, memo, IOId);
  g_global->IoResult = result;
  return result;
}

int32_t KV_STDCALL Delete_dB3_Entity(uint32_t id, uint16_t IOId) {
  if (g_global == nullptr) return -2;
  g_global->IOId = IOId;
  EntityRecord entity;
  std::memset(&entity, 0, sizeof(entity));
  if (KVDBIO_FirstEntityByID(g_global, &entity, id, 0) == 0 && entity.Class == kOOClass &&
      entity.Type == kOOClassType) {
    DeleteOOClassName(EntityName(entity.Name).text);
  }
  int32_t result = Delete_dB3_Entity_G(id, IOId);
  g_global->IoResult = result;
  return result;
}

}  // extern "C"
