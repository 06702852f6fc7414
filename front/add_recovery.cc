#include "add_recovery.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entity_write.h"
#include "guid_index.h"
#include "kvappcore/kvdesign.h"
#include "kvdbio/log_api.h"
#include "kvdbio/records.h"
#include "kviolib/kviolib.h"
#include "property_names.h"
#include "record_format.h"
#include "stored_files.h"

namespace kvdbio {
namespace {

// The record, name index and ID index of the entity set: the handle's own
// when its file set is open, else opened here and closed again.
struct EntityFiles {
  uint32_t records = 0, names = 0, ids = 0;
  bool keyHasClass = true;
  bool own = false;
  // The memo file and GUID index, opened here only when needed.
  uint32_t memos = 0, guids = 0;
  bool ownMemos = false, ownGuids = false;

  // Both, or false when the folder has no GUID index.
  bool open_guid_index(const EncyclopediaHandle* h, const std::string& folder) {
    if (h->hGuidNdx != 0) {
      guids = h->hGuidNdx;
    } else if (dBiopen((folder + "ENTITYG.NDX").c_str(), &guids) == KVIO_OK) {
      ownGuids = true;
    } else {
      return false;
    }
    if (h->openCount > 0 && h->hEntityDbt != 0) {
      memos = h->hEntityDbt;
      return true;
    }
    ownMemos = dBmopen((folder + "ENTITY.DBT").c_str(), &memos) == KVIO_OK;
    return ownMemos;
  }

  bool open(const EncyclopediaHandle* h, const std::string& folder) {
    if (h->openCount > 0 && h->hEntityDbf != 0 && h->hEntityNameNdx != 0 && h->hEntityIdNdx != 0) {
      records = h->hEntityDbf;
      names = h->hEntityNameNdx;
      ids = h->hEntityIdNdx;
      keyHasClass = h->bKeyHasClass != 0;
      return true;
    }
    own = true;
    if (dBopen((folder + "ENTITY.DBF").c_str(), &records) != KVIO_OK) return false;
    // The name index that opening the set would take.
    static const char* const kNameIndexes[] = {"ENTITYN.NDX", "ENTITYC.NDX", "ENTITYT.NDX"};
    for (const char* name : kNameIndexes) {
      if (dBiopen((folder + name).c_str(), &names) == KVIO_OK) {
        keyHasClass = name != kNameIndexes[0];
        break;
      }
      names = 0;
    }
    return names != 0 && dBiopen((folder + "ENTITYI.NDX").c_str(), &ids) == KVIO_OK;
  }

  ~EntityFiles() {
    if (ownGuids) dBiclose(guids);
    if (ownMemos) dBmclose(memos);
    if (!own) return;
    if (ids != 0) dBiclose(ids);
    if (names != 0) dBiclose(names);
    if (records != 0) dBclose(records);
  }
};

// Each writer that dies leaves one such record and the next writer clears
// it, so a longer run of records that ENTITYI does not find is damage to the
// index, for validation and reorganisation: it is left alone.
constexpr size_t kMostInterrupted = 4;

enum class Indexed { kYes, kNo, kUnknown };

// Whether ENTITYI holds the record's ID key for this very record.
Indexed indexed(uint32_t ids, const char* key, uint32_t number) {
  uint32_t at = 0;
  int rc = dBtkey(ids, key, &at);
  if (rc == KVIO_NOT_FOUND || rc == KVIO_NEXT_GREATER || rc == KVIO_END_OF_INDEX)
    return Indexed::kNo;
  if (rc != KVIO_OK) return Indexed::kUnknown;
  char found[KVIO_MAX_KEY_LENGTH + 1];
  for (;;) {
    if (at == number) return Indexed::kYes;
    rc = dBnkey(ids, found, &at);
    if (rc == KVIO_END_OF_INDEX) return Indexed::kNo;
    if (rc != KVIO_OK) return Indexed::kUnknown;
    if (std::strcmp(found, key) != 0) return Indexed::kNo;
  }
}

// The live records at the end of the file that ENTITYI does not find, last
// first; empty when there are none or when they do not look like adds that
// did not finish (too many, or the index cannot be read). `whole` gets the
// live record before them that ENTITYI finds, or 0.
std::vector<uint32_t> interrupted_tail(const EntityFiles& files, uint32_t count,
                                       uint32_t* whole) {
  std::vector<uint32_t> tail;
  *whole = 0;
  for (uint32_t number = count; number >= 1; --number) {
    EntityFileRecord r;
    uint8_t status = 0;
    if (dBgetr(files.records, number, reinterpret_cast<char*>(&r), &status) != KVIO_OK) return {};
    if (status != 0) return tail;
    char idKey[kEntityIdKeyLength + 1];
    std::memcpy(idKey, r.ID, kEntityIdKeyLength);
    idKey[kEntityIdKeyLength] = '\0';
    Indexed found = indexed(files.ids, idKey, number);
    if (found == Indexed::kUnknown) return {};
    if (found == Indexed::kYes) {
      *whole = number;
      return tail;
    }
    tail.push_back(number);
    if (tail.size() > kMostInterrupted) return {};
  }
  // Nothing indexed before them: only the first add of the set may have died so.
  return tail.size() == 1 ? tail : std::vector<uint32_t>{};
}

// An add whose ID key is in has done all but perhaps its GUID key, the last
// step: that key is added when the folder has a GUID index and lacks it.
void complete_guid_key(EntityFiles& files, const EncyclopediaHandle* h, const std::string& folder,
                       uint32_t number) {
  EntityFileRecord r;
  uint8_t status = 0;
  if (dBgetr(files.records, number, reinterpret_cast<char*>(&r), &status) != KVIO_OK) return;
  char reference[KVIO_MEMO_REF_LENGTH + 1];
  std::memcpy(reference, r.DESCRIPTN, KVIO_MEMO_REF_LENGTH);
  reference[KVIO_MEMO_REF_LENGTH] = '\0';
  if (Num_Char_To_Word(r.CLASS, 5) == 2 || std::strspn(reference, " ") == KVIO_MEMO_REF_LENGTH)
    return;
  if (!files.open_guid_index(h, folder)) return;
  std::vector<char> memo(KVIO_MEMO_BUFFER_SIZE);
  char guid[kGuidKeyLength + 1];
  if (dBgetm(files.memos, reference, memo.data()) != KVIO_OK ||
      !GetAttributeValue(memo.data(), lpPropertyName(kPropGuid), guid, sizeof(guid)))
    return;
  char key[kGuidKeyLength + 1];
  pad_guid_key(guid, key);
  if (indexed(files.guids, key, number) != Indexed::kNo) return;
  if (dBakey(files.guids, key, number) != KVIO_OK) return;
  char text[200];
  std::snprintf(text, sizeof(text),
                "Added the GUID key of an Entity record whose add did not finish (ID %u, record %u).",
                static_cast<unsigned>(Num_Char_To_DWord(r.ID, 10)), static_cast<unsigned>(number));
  ErrorLog(text);
}

}  // namespace

void RemoveInterruptedAdds(EncyclopediaHandle* h, const char* folder) {
  if (h == nullptr || folder == nullptr) return;
  const int savedError = iGetdbcerr();
  {
    EntityFiles files;
    uint32_t count = 0;
    const std::string where = WithSeparator(folder);
    uint32_t whole = 0;
    if (files.open(h, where) && dBsize(files.records, &count) == KVIO_OK) {
      for (uint32_t number : interrupted_tail(files, count, &whole)) {
        EntityFileRecord r;
        uint8_t status = 0;
        if (dBgetr(files.records, number, reinterpret_cast<char*>(&r), &status) != KVIO_OK) break;
        // The name key may or may not have been added before the writer died.
        char nameKey[kEntityNameKeyLength + 1];
        RecordNameKey(files.keyHasClass, r, nameKey);
        dBrmvkey(files.names, nameKey, number);
        if (dBdelete(files.records, number) != KVIO_OK) break;
        char text[200];
        std::snprintf(text, sizeof(text),
                      "Removed an Entity record whose add did not finish (ID %u, record %u).",
                      static_cast<unsigned>(Num_Char_To_DWord(r.ID, 10)),
                      static_cast<unsigned>(number));
        ErrorLog(text);
      }
      if (whole != 0) complete_guid_key(files, h, where, whole);
    }
  }
  // What the callers see of the engine stays as it was.
  Setdbcerr(savedError);
}

}  // namespace kvdbio
