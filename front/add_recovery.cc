#include "add_recovery.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entity_write.h"
#include "kvdbio/log_api.h"
#include "kvdbio/records.h"
#include "kviolib/kviolib.h"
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
// did not finish (too many, or the index cannot be read).
std::vector<uint32_t> interrupted_tail(const EntityFiles& files, uint32_t count) {
  std::vector<uint32_t> tail;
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
    if (found == Indexed::kYes) return tail;
    tail.push_back(number);
    if (tail.size() > kMostInterrupted) return {};
  }
  // Nothing indexed before them: only the first add of the set may have died so.
  return tail.size() == 1 ? tail : std::vector<uint32_t>{};
}

}  // namespace

void RemoveInterruptedAdds(EncyclopediaHandle* h, const char* folder) {
  if (h == nullptr || folder == nullptr) return;
  const int savedError = iGetdbcerr();
  {
    EntityFiles files;
    uint32_t count = 0;
    if (files.open(h, WithSeparator(folder)) && dBsize(files.records, &count) == KVIO_OK) {
      for (uint32_t number : interrupted_tail(files, count)) {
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
    }
  }
  // What the callers see of the engine stays as it was.
  Setdbcerr(savedError);
}

}  // namespace kvdbio
