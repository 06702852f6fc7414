// Reorganisation of a file repository.
//
// The live set (ENTITY, RELATN) is opened in the global handle, a new set
// (_ENTITY, _RELATN) is created beside it and opened in a temporary handle.
// Live records are copied in record-number order, deleted ones left out,
// memos rewritten compactly and every index key added again. Only when the
// whole copy succeeded are the files swapped: the previous backups (names
// ending in an underscore) are deleted, the live files become the backups and
// the new files take the live names. A rename that fails during the swap
// moves back what was already moved, so the folder is either wholly as it was
// or wholly swapped.
//
// The whole run holds the encyclopedia lock in write mode, the caller's or
// its own, so that no add made meanwhile is left behind in the old files.
//
// When the folder has a GUID index, a full reorganisation rebuilds it beside
// the others (record numbers change) and swaps it with them.
//
// A memo that cannot be read stops the reorganisation, except one lost past
// the end of a memo file cut short: that file takes no writes any more, and
// only the copy can make the set whole again.
#include "kvdbio/reorg_api.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format_texts.h"
#include "globals.h"
#include "guid_index.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/strings.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/lock_api.h"
#include "kvdbio/log_api.h"
#include "kviolib/kviolib.h"
#include "kvos/file.h"
#include "kvos/memory.h"
#include "kvui/ui.h"
#include "property_names.h"
#include "query_support.h"
#include "record_format.h"
#include "reorg.h"
#include "strings_bridge.h"

namespace kvdbio {

BOOL (*g_reorgMoveFile)(const char* from, const char* to) = MoveFileA;

namespace {

constexpr size_t kPathMax = 1100;
constexpr size_t kSummaryMax = 2048;
// A cut memo ends with CR LF CR LF after its last "]]]", which must end here at the latest.
constexpr size_t kCutLimit = 32761;
constexpr size_t kMemoTextMax = KVIO_MEMO_BUFFER_SIZE - 1;

constexpr uint16_t kIoCreate = 38, kIoOpenLive = 39, kIoOpenNew = 40, kIoCloseOnFail = 41;
constexpr uint16_t kIoCloseLiveNoMemory = 42, kIoCloseNewNoMemory = 43;
constexpr uint16_t kIoCloseLive = 44, kIoCloseNew = 45;

std::string join(const char* folder, const char* name) {
  return std::string(folder != nullptr ? folder : "") + name;
}

bool file_exists(const char* folder, const char* name) {
  return GetFileAttributesA(join(folder, name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Engine failures of the copy are reported on the global handle, where the live set is open.
int32_t copy_failure(uint32_t n, int rc) { return engine_failure(g_global, n, rc); }

const char* nutl_text(unsigned id) {
  return lpStringAddressUtil(g_settings != nullptr ? g_settings->stringTable : 0, id);
}

// What one copy did, for the summary line.
struct CopyCounts {
  unsigned long read = 0;     // records read
  unsigned long kept = 0;     // live records copied (or re-indexed)
  unsigned long dropped = 0;  // deleted or unusable records left out
};

// What a reorganisation answers when the encyclopedia is in use elsewhere.
constexpr int32_t kInUse = -8;
constexpr uint16_t kReorgNetId = kIoCreate;

// The write lock for the whole run: the caller's own, or taken here and given
// back at the end. A caller that holds a lesser mode cannot have it.
class ExclusiveUse {
 public:
  ExclusiveUse(EncyclopediaHandle* h, const char* folder) : h_(h), folder_(folder) {
    if (h == nullptr) return;
    if (h->lockNesting > 0) {
      held_ = h->lockMode == NETOPENREADWRITE;
      return;
    }
    taken_ = held_ = bGetLockEncyclopediaPath_E(folder, 1, NETOPENREADWRITE, kReorgNetId, h) == 1;
  }
  ~ExclusiveUse() {
    if (taken_) bGetLockEncyclopediaPath_E(folder_, 0, NETOPENREADWRITE, kReorgNetId, h_);
  }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;
  bool held() const { return held_; }

 private:
  EncyclopediaHandle* h_;
  const char* folder_;
  bool held_ = false;
  bool taken_ = false;
};

// The fields of the global handle that opening the live set there overwrites.
struct SavedGlobalFiles {
  explicit SavedGlobalFiles(const EncyclopediaHandle& g)
      : files{g.hEntityDbf, g.hEntityIdNdx, g.hEntityNameNdx, g.hEntityDbt, g.hRelatnDbf,
              g.hRelatnNdx},
        guid(g.hGuidNdx),
        keyHasClass(g.bKeyHasClass),
        memo(g.memoBuffer),
        startTick(g.startTick) {
    std::memcpy(keyExpression, g.lpKeyExpression, sizeof(keyExpression));
  }
  void restore(EncyclopediaHandle* g) const {
    g->hEntityDbf = files[0];
    g->hEntityIdNdx = files[1];
    g->hEntityNameNdx = files[2];
    g->hEntityDbt = files[3];
    g->hRelatnDbf = files[4];
    g->hRelatnNdx = files[5];
    g->hGuidNdx = guid;
    g->bKeyHasClass = keyHasClass;
    g->memoBuffer = memo;
    g->startTick = startTick;
    std::memcpy(g->lpKeyExpression, keyExpression, sizeof(keyExpression));
  }
  uint32_t files[6];
  uint32_t guid;
  uint32_t keyHasClass;
  char* memo;
  uint32_t startTick;
  char keyExpression[sizeof(EncyclopediaHandle::lpKeyExpression)];
};

bool blank(const char* field, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (field[i] != ' ') return false;
  return true;
}

bool usable_class(const EntityFileRecord& r) {
  return std::memcmp(r.CLASS, "    1", 5) == 0 || std::memcmp(r.CLASS, "    2", 5) == 0 ||
         std::memcmp(r.CLASS, "    3", 5) == 0;
}

// Older entity layout: the name is 31 characters wide; widened to 80.
void convert_old_entity(char* record) {
  constexpr size_t kOldName = 31, kRest = sizeof(EntityFileRecord) - 80;
  std::memmove(record + 80, record + kOldName, kRest);
  std::memset(record + kOldName, ' ', 80 - kOldName);
}

// Older relationship layout: ID, ID2, RELATION; becomes ID, RELATION, ID2 and
// a blank SEQUENCE.
void convert_old_relation(char* record) {
  char old[25];
  std::memcpy(old, record, sizeof(old));
  std::memcpy(record + 10, old + 20, 5);
  std::memcpy(record + 15, old + 10, 10);
  std::memset(record + 25, ' ', 10);
}

// The two record sets and what the copy needs besides.
struct Copy {
  EncyclopediaHandle* live;
  EncyclopediaHandle* fresh;
  bool full;
  bool oldLayout;
  char* memo;              // work buffer of KVIO_MEMO_BUFFER_SIZE
  uint32_t guidIndex = 0;  // new GUID index, or 0
};

int32_t copy_entities(Copy& c, CopyCounts* counts) {
  char buffer[KVIO_MAX_RECORD_LENGTH];
  const char* guidName = lpPropertyName(kPropGuid);
  for (uint32_t number = 1;; ++number) {
    std::memset(buffer, ' ', sizeof(EntityFileRecord));
    uint8_t status = 0;
    int rc = dBgetr(c.live->hEntityDbf, number, buffer, &status);
    if (rc == KVIO_PAST_END) return 0;
    if (rc != KVIO_OK) return copy_failure(2000, rc);
    ++counts->read;
    if (c.oldLayout) convert_old_entity(buffer);
    auto* record = reinterpret_cast<EntityFileRecord*>(buffer);
    if (status != 0 || !usable_class(*record)) {
      ++counts->dropped;
      continue;
    }
    uint32_t newNumber = number;
    if (c.full) {
      bool hasGuid = false;
      char guid[kGuidKeyLength + 1] = "";
      if (!blank(record->DESCRIPTN, sizeof(record->DESCRIPTN))) {
        c.memo[0] = '\0';
        rc = dBgetm(c.live->hEntityDbt, record->DESCRIPTN, c.memo);
        if (rc != KVIO_OK && iGetdbcerr() == KVIO_E_MEMO_TOO_LONG) {
          cut_long_memo(c.memo);
        } else if (rc != KVIO_OK && iGetdbcerr() == KVIO_OP_GETM + KVIO_CAUSE_SHORT_FILE) {
          // Lost with the end of a cut memo file: reported, and the entity
          // goes on without it, so the new set is whole again.
          copy_failure(2010, rc);
          c.memo[0] = '\0';
        } else if (rc != KVIO_OK) {
          // Nothing may be lost: the reorganisation stops before the swap.
          return copy_failure(2010, rc);
        }
        std::memset(record->DESCRIPTN, ' ', sizeof(record->DESCRIPTN));
        if (c.memo[0] != '\0') {
          char reference[KVIO_MEMO_REF_LENGTH];
          std::memset(reference, ' ', sizeof(reference));
          rc = dBputm(c.fresh->hEntityDbt, c.memo, reference);
          if (rc != KVIO_OK) return copy_failure(2020, rc);
          std::memcpy(record->DESCRIPTN, reference, sizeof(reference));
          hasGuid = c.guidIndex != 0 && std::memcmp(record->CLASS, "    2", 5) != 0 &&
                    guidName != nullptr && GetAttributeValue(c.memo, guidName, guid, sizeof(guid));
        }
      }
      uint32_t size = 0;
      rc = dBsize(c.fresh->hEntityDbf, &size);
      if (rc == KVIO_OK) rc = dBputr(c.fresh->hEntityDbf, size + 1, buffer);
      if (rc != KVIO_OK) return copy_failure(2030, rc);
      newNumber = size + 1;
      if (hasGuid) {
        char key[kGuidKeyLength + 1];
        pad_guid_key(guid, key);
        rc = dBakey(c.guidIndex, key, newNumber);
        if (rc != KVIO_OK) return copy_failure(2560, rc);
      }
    }
    char key[kEntityNameKeyLength + 1];
    std::memcpy(key, record->CLASS, 5);
    std::memcpy(key + 5, record->TYPE, 5);
    std::memcpy(key + 10, record->NAME, 80);
    key[kEntityNameKeyLength] = '\0';
    rc = dBakey(c.fresh->hEntityNameNdx, key, newNumber);
    if (rc != KVIO_OK) return copy_failure(2040, rc);
    char id[kEntityIdKeyLength + 1];
    std::memcpy(id, record->ID, kEntityIdKeyLength);
    id[kEntityIdKeyLength] = '\0';
    rc = dBakey(c.fresh->hEntityIdNdx, id, newNumber);
    if (rc != KVIO_OK) return copy_failure(2050, rc);
    ++counts->kept;
  }
}

int32_t copy_relations(Copy& c, CopyCounts* counts) {
  char buffer[KVIO_MAX_RECORD_LENGTH];
  for (uint32_t number = 1;; ++number) {
    std::memset(buffer, ' ', sizeof(RelatnFileRecord));
    uint8_t status = 0;
    int rc = dBgetr(c.live->hRelatnDbf, number, buffer, &status);
    if (rc == KVIO_PAST_END) return 0;
    if (rc != KVIO_OK) return copy_failure(2200, rc);
    ++counts->read;
    if (c.oldLayout) convert_old_relation(buffer);
    if (status != 0) {
      ++counts->dropped;
      continue;
    }
    uint32_t newNumber = number;
    if (c.full) {
      uint32_t size = 0;
      rc = dBsize(c.fresh->hRelatnDbf, &size);
      if (rc == KVIO_OK) rc = dBputr(c.fresh->hRelatnDbf, size + 1, buffer);
      if (rc != KVIO_OK) return copy_failure(2210, rc);
      newNumber = size + 1;
    }
    char key[kRelatnKeyLength + 1];
    std::memcpy(key, buffer, kRelatnKeyLength);
    key[kRelatnKeyLength] = '\0';
    rc = dBakey(c.fresh->hRelatnNdx, key, newNumber);
    if (rc != KVIO_OK) return copy_failure(2220, rc);
    ++counts->kept;
  }
}

// A file of the new set and the error its writes are reported under.
struct NewFile {
  uint32_t handle;
  uint32_t error;
};

// dBbuild or dBflush on each file of the new set that is open; the first failure is reported.
template <size_t N>
int32_t on_new_files(int (*step)(uint32_t), const NewFile (&files)[N]) {
  for (const NewFile& f : files)
    if (f.handle != 0)
      if (int rc = step(f.handle); rc != KVIO_OK) return copy_failure(f.error, rc);
  return 0;
}

// The summary line of one copy: to the general log and, with a line feed, to the summary.
void summary_line(const char* builtin, const CopyCounts& counts, std::string* summary) {
  std::string line = TextFormat(builtin, counts.read, counts.kept, counts.dropped);
  WriteLog(line.c_str());
  std::string next = *summary + line + "\n";
  if (next.size() <= kSummaryMax) *summary = next;
}

// One file of the swap: its name before and after.
struct Move {
  std::string from;
  std::string to;
};

// Moves back, last first, what the swap already moved.
void undo_moves(const char* folder, const std::vector<Move>& done) {
  for (auto it = done.rbegin(); it != done.rend(); ++it)
    g_reorgMoveFile(join(folder, it->to.c_str()).c_str(), join(folder, it->from.c_str()).c_str());
}

// Steps 8 to 10: the old backups go, the live files become backups, the new
// files take the live names.
int32_t swap_files(const char* folder, bool full, bool guid) {
  static const char* const kDataFiles[] = {"ENTITY.DBF", "ENTITY.DBT", "RELATN.DBF"};
  static const char* const kNameIndexes[] = {"ENTITYC.NDX", "ENTITYN.NDX", "ENTITYT.NDX"};
  static const char* const kOtherIndexes[] = {"ENTITYI.NDX", "RELATNI.NDX"};
  auto backup = [](const std::string& live) {
    return live.substr(0, live.size() - 4) + "_" + live.substr(live.size() - 4);
  };
  std::vector<std::string> live;
  if (full)
    for (const char* n : kDataFiles) live.push_back(n);
  std::vector<std::string> names(std::begin(kNameIndexes), std::end(kNameIndexes));
  std::vector<std::string> others(std::begin(kOtherIndexes), std::end(kOtherIndexes));
  if (guid) others.push_back("ENTITYG.NDX");

  // Old backups (a missing one is no error).
  for (const std::string& n : live)
    if (Delete_dB3_File(folder, backup(n).c_str()) != 0) return -2;
  for (const auto* list : {&names, &others})
    for (const std::string& n : *list)
      if (Delete_dB3_File(folder, backup(n).c_str()) != 0) return -2;

  std::vector<Move> moves;
  for (const std::string& n : live) moves.push_back({n, backup(n)});
  for (const std::string& n : names)
    if (file_exists(folder, n.c_str())) moves.push_back({n, backup(n)});
  for (const std::string& n : others) moves.push_back({n, backup(n)});
  for (const std::string& n : live) moves.push_back({"_" + n, n});
  for (const std::string& n : names)
    if (file_exists(folder, ("_" + n).c_str())) moves.push_back({"_" + n, n});
  for (const std::string& n : others) moves.push_back({"_" + n, n});

  std::vector<Move> done;
  for (const Move& m : moves) {
    if (Rename_dB3_File(folder, m.from.c_str(), m.to.c_str()) != 0) {
      undo_moves(folder, done);
      return -2;
    }
    done.push_back(m);
  }
  return 0;
}

// The reorganisation; results go to resultHandle's IoResult (and the global one's).
int32_t reorganise(const char* folder, EncyclopediaHandle* resultHandle, bool refuseSql,
                   uint32_t dataFlag, uint32_t openDataFlag, uint32_t oldLayoutFlag,
                   char* summaryOut, uint32_t showFlag) {
  auto finish = [resultHandle](int32_t result) {
    if (g_global != nullptr) g_global->IoResult = result;
    if (resultHandle != nullptr) resultHandle->IoResult = result;
    return result;
  };
  ErrorLog(KVXResGetLocalStringPtr(5477));
  if (g_global == nullptr || folder == nullptr) return finish(-2);
  if (refuseSql && resultHandle != nullptr && resultHandle->sqlSwitch != 0) {
    ErrorLog(KVXResGetLocalStringPtr(5479));
    return finish(-2);
  }
  // Nobody else may write while the records are copied and the files swapped.
  EncyclopediaHandle* lockHolder = resultHandle != nullptr ? resultHandle : g_global;
  ExclusiveUse exclusive(lockHolder, folder);
  if (!exclusive.held()) {
    ErrorLog("The encyclopedia was not reorganised: another user has it in use.");
    return finish(kInUse);
  }
  const bool full = dataFlag != 0;
  if (int32_t r = Create_dB3_Set(folder, "_ENTITY", "_RELATN", 1, dataFlag, kIoCreate); r != 0)
    return finish(r);

  EncyclopediaHandle* g = g_global;
  const SavedGlobalFiles saved(*g);
  auto temp = std::make_unique<EncyclopediaHandle>();
  std::memset(static_cast<void*>(temp.get()), 0, sizeof(EncyclopediaHandle));
  bounded_copy(temp->encyPath, sizeof(temp->encyPath), folder, sizeof(temp->encyPath) - 1);
  temp->sqlSwitch = g->sqlSwitch;
  temp->sqlRepository = g->sqlRepository;
  temp->bKeyHasClass = 1;
  // Without new record files (index-only) the new set opens its indexes alone.
  const uint32_t newDataFiles = full && openDataFlag != 0 ? 1 : 0;

  int32_t r = Open_dB3_Encyclopedia(folder, "ENTITY", "RELATN", g, 1, kIoOpenLive);
  if (r != 0) {
    saved.restore(g);
    return finish(r);
  }
  r = Open_dB3_Encyclopedia(folder, "_ENTITY", "_RELATN", temp.get(), newDataFiles, kIoOpenNew);
  if (r != 0) {
    Close_dB3_Encyclopedia("ENTITY", "RELATN", g, 1, kIoCloseOnFail);
    saved.restore(g);
    return finish(r);
  }

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KVIO_MEMO_BUFFER_SIZE);
  char* memo = block != nullptr ? static_cast<char*>(GlobalLock(block)) : nullptr;
  if (memo == nullptr) {
    if (block != nullptr) GlobalFree(block);
    Close_dB3_Encyclopedia("ENTITY", "RELATN", g, 1, kIoCloseLiveNoMemory);
    Close_dB3_Encyclopedia("_ENTITY", "_RELATN", temp.get(), newDataFiles, kIoCloseNewNoMemory);
    saved.restore(g);
    OutofMemoryGlobal(4);
    return finish(-2);
  }
  g->memoBuffer = memo;

  Copy copy{g, temp.get(), full, oldLayoutFlag != 0, memo};
  // A GUID index keyed by record numbers must follow the new numbers.
  const bool guid = full && file_exists(folder, "ENTITYG.NDX");
  int32_t entityResult = 0;
  if (guid) {
    std::string path = join(folder, "_ENTITYG.NDX");
    int rc = dBicreat(path.c_str(), kGuidKeyExpr, kGuidKeyLength, 'C');
    if (rc == KVIO_OK) rc = dBiopen(path.c_str(), &copy.guidIndex);
    if (rc != KVIO_OK) entityResult = copy_failure(2500, rc);
  }
  // The new files are built in memory and written out whole at the end;
  // each file's failure is the error of the writes it holds.
  const NewFile entityFiles[] = {{temp->hEntityDbt, 2020},
                                 {temp->hEntityDbf, 2030},
                                 {temp->hEntityNameNdx, 2040},
                                 {temp->hEntityIdNdx, 2050},
                                 {copy.guidIndex, 2560}};
  const NewFile relationFiles[] = {{temp->hRelatnDbf, 2210}, {temp->hRelatnNdx, 2220}};
  if (entityResult == 0) entityResult = on_new_files(dBbuild, entityFiles);
  int32_t relationResult = entityResult == 0 ? on_new_files(dBbuild, relationFiles) : 0;

  std::string summary;
  CopyCounts entities, relations;
  // The entity line is written even when the copy could not start: the
  // summary then shows that nothing was copied.
  if (entityResult == 0 && relationResult == 0) entityResult = copy_entities(copy, &entities);
  summary_line(full ? texts::kEntitiesCopied : texts::kEntitiesIndexed, entities, &summary);
  if (entityResult == 0) entityResult = on_new_files(dBflush, entityFiles);
  if (entityResult == 0 && relationResult == 0) {
    relationResult = copy_relations(copy, &relations);
    summary_line(full ? texts::kRelationshipsCopied : texts::kRelationshipsIndexed, relations,
                 &summary);
  }
  if (entityResult == 0 && relationResult == 0) relationResult = on_new_files(dBflush, relationFiles);
  if (copy.guidIndex != 0 && dBiclose(copy.guidIndex) != KVIO_OK && entityResult == 0)
    entityResult = copy_failure(2590, iGetdbcerr());

  int32_t closes = Close_dB3_Encyclopedia("ENTITY", "RELATN", g, 1, kIoCloseLive);
  closes += Close_dB3_Encyclopedia("_ENTITY", "_RELATN", temp.get(), newDataFiles, kIoCloseNew);
  if (summaryOut != nullptr)
    bounded_copy(summaryOut, kKeyExpressionMax + 1, temp->lpKeyExpression,
                 sizeof(temp->lpKeyExpression));
  // The work buffer goes with the reorganisation; the global handle gets its own back.
  GlobalUnlock(block);
  GlobalFree(block);
  saved.restore(g);

  if (showFlag) {
    const char* text = full ? summary.c_str() : nutl_text(41095);
    iEncyMessageBox(nullptr, text, MB_ICONEXCLAMATION);
  }
  int32_t result = (relationResult != 0 ? relationResult : entityResult) + closes;
  if (result != 0) return finish(result);

  if (swap_files(folder, full, guid) != 0) return finish(-2);
  ErrorLog(KVXResGetLocalStringPtr(5478));
  return finish(0);
}

}  // namespace

void cut_long_memo(char* text) {
  size_t len = strnlen(text, kMemoTextMax);
  text[len] = '\0';
  size_t end = len < kCutLimit ? len : kCutLimit;
  // The last "]]]" that ends by the limit.
  size_t close = std::string::npos;
  for (size_t p = 0; p + 3 <= end; ++p)
    if (text[p] == ']' && text[p + 1] == ']' && text[p + 2] == ']') close = p;
  if (close == std::string::npos) {
    text[0] = '\0';
    return;
  }
  size_t cut = close + 3;
  // The last complete line after it, short of the next property's "[[[".
  size_t lineEnd = 0;
  for (size_t p = cut; p + 1 < len && p + 2 <= kMemoTextMax - 2; ++p) {
    if (text[p] == '[' && p + 2 < len && text[p + 1] == '[' && text[p + 2] == '[') break;
    if (text[p] == '\r' && text[p + 1] == '\n') lineEnd = p + 2;
  }
  if (lineEnd != 0) {
    std::memcpy(text + lineEnd, "\r\n", 3);
  } else {
    std::memcpy(text + cut, "\r\n\r\n", 5);
  }
}

}  // namespace kvdbio

using kvdbio::g_global;

extern "C" {

int32_t KV_STDCALL Delete_dB3_File(const char* folder, const char* name) {
  int32_t result = 0;
  if (name == nullptr) {
    result = -2;
  } else {
    std::string path = kvdbio::join(folder, name);
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(path.c_str())) {
      int32_t r = report_error_num(2300);
      if (g_global != nullptr) g_global->engineCode = r;
      result = -2;
    }
  }
  if (g_global != nullptr) g_global->IoResult = result;
  return result;
}

int32_t KV_STDCALL Rename_dB3_File(const char* folder, const char* oldName, const char* newName) {
  int32_t result = 0;
  if (oldName == nullptr || newName == nullptr ||
      !kvdbio::g_reorgMoveFile(kvdbio::join(folder, oldName).c_str(),
                               kvdbio::join(folder, newName).c_str())) {
    int32_t r = report_error_num(2310);
    if (g_global != nullptr) g_global->engineCode = r;
    result = -2;
  }
  if (g_global != nullptr) g_global->IoResult = result;
  return result;
}

int32_t KV_STDCALL Reorganize_dB3_Databases_Inner(const char* folder, uint32_t dataFlag,
                                                  uint32_t openDataFlag, uint32_t oldLayoutFlag,
                                                  char* summaryOut, uint32_t showFlag) {
  return kvdbio::reorganise(folder, nullptr, false, dataFlag, openDataFlag, oldLayoutFlag,
                            summaryOut, showFlag);
}

int32_t KV_STDCALL KVDBIO_ReorganizeDatabase(EncyclopediaHandle* h, uint32_t dataFlag,
                                             uint32_t openDataFlag, uint32_t oldLayoutFlag,
                                             char* summaryOut, uint32_t showFlag) {
  if (h == nullptr) return -2;
  return kvdbio::reorganise(h->encyPath, h, true, dataFlag, openDataFlag, oldLayoutFlag,
                            summaryOut, showFlag);
}

int32_t KV_STDCALL Reorganize_dB3_Databases(const char* folder, uint32_t dataFlag, uint32_t,
                                            char* summaryOut, uint32_t showFlag) {
  if (g_global == nullptr) return -2;
  int32_t result;
  if (g_global->sqlSwitch == 0)
    result = Reorganize_dB3_Databases_Inner(folder, dataFlag, 1, 0, summaryOut, showFlag);
  else
    result = KVDBIO_ReorganizeDatabase(g_global, dataFlag, 1, 0, summaryOut, showFlag);
  g_global->IoResult = result;
  return result;
}

}  // extern "C"
