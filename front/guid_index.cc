// The GUID index ENTITYG.NDX: key the entity's "GUID" property, blank-padded
// to 64 characters, record number into ENTITY.DBF. Only live class-1 and
// class-3 entities with a memo that holds a GUID are indexed. The entity
// writers keep it up to date while it is open; a rebuild makes it whole.
#include "kvdbio/guid_index_api.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "fileset.h"
#include "entity_write.h"
#include "globals.h"
#include "guid_index.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/kvdesign_status.h"
#include "kvappcore/strings.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/log_api.h"
#include "kvdbio/reorg_api.h"
#include "kviolib/kviolib.h"
#include "property_names.h"
#include "query_support.h"
#include "record_format.h"
#include "strings_bridge.h"

namespace kvdbio {

namespace {

constexpr const char* kGuidIndexName = "ENTITYG.NDX";
// Longest progress text shown before the percentage.
constexpr size_t kProgressTextMax = 122;
// Size of the report text of the missing mandatory properties.
constexpr int kMissingTextSize = 691;

void guid_index_path(const EncyclopediaHandle* h, char* out, size_t size) {
  out[0] = '\0';
  bounded_append(out, size, h->encyPath);
  bounded_append(out, size, kGuidIndexName);
}

// CLASS is right-aligned text five characters wide, so all five are compared, blanks included.
bool class_indexed(const EntityFileRecord& record) {
  return std::memcmp(record.CLASS, "    1", 5) == 0 || std::memcmp(record.CLASS, "    3", 5) == 0;
}

// Ten blanks in the memo reference mean that the entity has no memo.
bool has_memo(const EntityFileRecord& record) {
  return std::memcmp(record.DESCRIPTN, "          ", 10) != 0;
}

}  // namespace

// Gives every key the same width, as the index needs: a GUID of 36 characters gets 28 blanks, and
// one longer than 64 is cut. Writing and lookup must both use this form, or the keys would not
// match.
void pad_guid_key(const char* guid, char out[kGuidKeyLength + 1]) {
  size_t n = guid != nullptr ? strnlen(guid, kGuidKeyLength) : 0;
  std::memcpy(out, guid, n);
  std::memset(out + n, ' ', kGuidKeyLength - n);
  out[kGuidKeyLength] = '\0';
}

}  // namespace kvdbio

using kvdbio::g_global;

extern "C" {

// Returns 0 without opening anything in SQL mode, and also when the index is already open.
int32_t KV_STDCALL OpenGUIDIndex(EncyclopediaHandle* h) {
  if (h == nullptr) return -2;
  if (h->sqlSwitch != 0) return 0;
  int32_t result = 0;
  // Opened once: a second open would lose the first engine handle.
  if (h->hGuidNdx == 0) {
    char path[1100];
    kvdbio::guid_index_path(h, path, sizeof(path));
    uint32_t handle = 0;
    int rc = dBiopen(path, &handle);
    if (rc == KVIO_OK) {
      h->hGuidNdx = handle;
    } else {
      kvdbio::engine_failure(h, 2520, rc);
      result = -2;
    }
  }
  h->IoResult = result;
  return result;
}

int32_t KV_STDCALL CloseGUIDIndex(EncyclopediaHandle* h) {
  if (h == nullptr) return -2;
  if (h->sqlSwitch != 0 || h->hGuidNdx == 0) return 0;
  int rc = dBiclose(h->hGuidNdx);
  // The handle stays set after a failed close, so the index still counts as open.
  if (rc != KVIO_OK) {
    kvdbio::engine_failure(h, 2590, rc);
    return -2;
  }
  h->hGuidNdx = 0;
  return 0;
}

// Rebuilds the index from nothing: closes and deletes the old file, creates a new one, walks the
// entity records by number and adds a key for each live entity with a GUID. The entity record and
// memo files have to be open in the handle already. Any engine failure gives -2; an entity without
// a GUID does not.
int32_t KV_STDCALL IndexOnGUIDWithProgress(EncyclopediaHandle* h, const char* progress) {
  using kvdbio::engine_failure;
  if (h == nullptr) return -2;
  if (h->sqlSwitch != 0) {
    h->IoResult = 0;
    return 0;
  }
  int savedMode = iQueryOpenMode();
  SetOpenMode(KVIO_MODE_READ_WRITE);
  auto finish = [h, savedMode](int32_t result) {
    // The open mode goes back on every path, also when the walk never began.
    SetOpenMode(savedMode);
    h->IoResult = result;
    return result;
  };

  // The index has to be closed before its file can be deleted and created anew.
  if (CloseGUIDIndex(h) != 0) return finish(-2);
  if (Delete_dB3_File(h->encyPath, kvdbio::kGuidIndexName) != 0) return finish(-2);
  char path[1100];
  kvdbio::guid_index_path(h, path, sizeof(path));
  int rc = dBicreat(path, kvdbio::kGuidKeyExpr, kvdbio::kGuidKeyLength, 'C');
  if (rc != KVIO_OK) {
    engine_failure(h, 2500, rc);
    return finish(-2);
  }
  if (int32_t opened = OpenGUIDIndex(h); opened != 0) return finish(opened);
  // Built from the sorted keys at the end, each page written once.
  rc = dBbuild(h->hGuidNdx);
  if (rc != KVIO_OK) {
    engine_failure(h, 2560, rc);
    return finish(-2);
  }

  // The count serves only the percentage. The walk itself ends when the engine answers
  // KVIO_PAST_END, and with a count of 0 no progress is shown, which also avoids a division by
  // zero.
  uint32_t count = 0;
  dBsize(h->hEntityDbf, &count);
  h->curEntityRec = 0;

  // The memo buffer of the open file set, or one of our own.
  std::vector<char> ownBuffer;
  char* memo = h->memoBuffer;
  if (memo == nullptr) {
    ownBuffer.assign(KVIO_MEMO_BUFFER_SIZE, '\0');
    memo = ownBuffer.data();
  }
  const char* guidName = lpPropertyName(kPropGuid);
  char prefix[kvdbio::kProgressTextMax + 1] = "";
  if (progress != nullptr) kvdbio::bounded_copy(prefix, sizeof(prefix), progress, kvdbio::kProgressTextMax);
  // Starting at -1 shows the progress at record 1, where 1 / 100 is 0, and then at records 100,
  // 200 and so on.
  long lastShown = -1;
  bool failed = false;

  for (uint32_t number = 1;; ++number) {
    EntityFileRecord record;
    uint8_t status = 0;
    rc = dBgetr(h->hEntityDbf, number, reinterpret_cast<char*>(&record), &status);
    if (rc == KVIO_PAST_END) break;
    if (rc != KVIO_OK) {
      engine_failure(h, 2530, rc);
      failed = true;
      break;
    }
    h->curEntityRec = number;
    if (progress != nullptr && count > 0 && static_cast<long>(number / 100) > lastShown) {
      lastShown = static_cast<long>(number / 100);
      char text[kvdbio::kProgressTextMax + 16];
      // Record 100 of 400 shows 25%. The product is taken in 64 bits because number * 100 would
      // overflow 32 bits above record 42,949,672.
      std::snprintf(text, sizeof(text), "%s%d%%", prefix,
                    static_cast<int>(static_cast<uint64_t>(number) * 100 / count));
      SetStatusInfoTextEx(text);
    }
    // Deleted records, other classes and entities without a memo are left out before the memo is
    // read.
    if (status != 0 || !kvdbio::class_indexed(record) || !kvdbio::has_memo(record)) continue;
    rc = dBgetm(h->hEntityDbt, record.DESCRIPTN, memo);
    if (rc != KVIO_OK) {
      engine_failure(h, 2540, rc);
      failed = true;
      break;
    }
    char value[kvdbio::kGuidKeyLength + 1];
    if (guidName != nullptr && GetAttributeValue(memo, guidName, value, sizeof(value))) {
      char key[kvdbio::kGuidKeyLength + 1];
      kvdbio::pad_guid_key(value, key);
      // The key carries the record number, which dB3_Entity_Via_Guid later uses to read the entity
      // directly.
      rc = dBakey(h->hGuidNdx, key, number);
      if (rc != KVIO_OK) {
        engine_failure(h, 2560, rc);
        failed = true;
        break;
      }
      continue;
    }
    // An entity without a GUID is not indexed and does not stop the rebuild. It is reported only
    // if the check names missing mandatory properties.
    char missing[kvdbio::kMissingTextSize] = "";
    int entityClass = Num_Char_To_Word(record.CLASS, 5);
    int type = Num_Char_To_Word(record.TYPE, 5);
    CheckMissingMandatoryProperties(entityClass, type, memo, missing, sizeof(missing));
    if (missing[0] != '\0')
      kvdbio::ReportMemoProblem(KVXResGetLocalStringPtr(5480), missing, &record, memo);
  }
  // What the walk collected goes to the file also when it ended on an error.
  rc = dBflush(h->hGuidNdx);
  // A failed flush makes the whole rebuild fail, even when each record was read without error.
  if (rc != KVIO_OK) {
    engine_failure(h, 2560, rc);
    failed = true;
  }
  return finish(failed ? -2 : 0);
}

int32_t KV_STDCALL IndexOnGUID(EncyclopediaHandle* h) {
  int32_t result = IndexOnGUIDWithProgress(h, nullptr);
  if (h != nullptr) h->IoResult = result;
  return result;
}

// Looks the padded key up in the index and reads the record it points to into row. The result is 0
// when found, -1 when no entity has this GUID and -2 on a failure or a missing argument. The index
// is not opened here: with hGuidNdx 0 the answer is -2, so OpenGUIDIndex has to come first.
int32_t KV_STDCALL dB3_Entity_Via_Guid(EncyclopediaHandle* h, EntityFileRecord* row,
                                       const char* guid, uint16_t IOId) {
  if (h == nullptr) return -2;
  if (kvdbio::g_settings != nullptr && (kvdbio::g_settings->ioLogOptions & 2u) != 0)
    IOLogFormatted("%s '%s' %u", "dB3_Entity_Via_Guid", guid != nullptr ? guid : "",
                   static_cast<unsigned>(IOId));
  ++kvdbio::g_ioCallCount;
  h->IOId = IOId;
  if (row == nullptr || guid == nullptr || h->hGuidNdx == 0) return -2;
  char key[kvdbio::kGuidKeyLength + 1];
  kvdbio::pad_guid_key(guid, key);
  uint32_t number = 0;
  int rc = dBtkey(h->hGuidNdx, key, &number);
  // Stopping at the next greater key is no match either: its record belongs to another GUID.
  if (rc == KVIO_NOT_FOUND || rc == KVIO_NEXT_GREATER || rc == KVIO_END_OF_INDEX) return -1;
  if (rc != KVIO_OK) {
    kvdbio::engine_failure(h, 2601, rc);
    return -2;
  }
  uint8_t status = 0;
  rc = dBgetr(h->hEntityDbf, number, reinterpret_cast<char*>(row), &status);
  if (rc != KVIO_OK) {
    kvdbio::engine_failure(h, 2600, rc);
    return -2;
  }
  // A record marked as deleted is still returned with 0; the caller can tell it by deletedMark.
  h->deletedMark = status;
  kvdbio::note_current_entity(h, number, reinterpret_cast<const char*>(row));
  return 0;
}

// Finds an entity by GUID in either mode. In file mode the row is read first and then converted
// into record, so a null record gives -2 even when the GUID exists.
int32_t KV_STDCALL KVDBIO_EntityByGuid(EncyclopediaHandle* h, EntityRecord* record,
                                       const char* guid, uint16_t IOId) {
  if (h == nullptr) return -2;
  int32_t result;
  if (h->sqlSwitch != 0) {
    result = ADO_Entity_Via_Guid(h, record, guid, IOId);
  } else {
    EntityFileRecord row;
    std::memset(&row, ' ', sizeof(row));
    result = dB3_Entity_Via_Guid(h, &row, guid, IOId);
    if (result == 0) {
      if (record != nullptr)
        Internalize_dB3_Entity(record, &row, IOId);
      else
        result = -2;
    }
  }
  h->IoResult = result;
  return result;
}

// Ends a lookup in SQL mode; in file mode a lookup leaves nothing to end.
int32_t KV_STDCALL KVDBIO_DoneEntityByGuid(EncyclopediaHandle* h, EntityRecord* record,
                                           const char* guid, uint16_t IOId) {
  if (h == nullptr) return -2;
  if (h->sqlSwitch != 0) return Done_ADO_Entity_Via_Guid(h, record, guid, IOId);
  return 0;
}

int32_t KV_STDCALL KVDBIO_OneOfEntityByGuid(EncyclopediaHandle* h, EntityRecord* record,
                                            const char* guid, uint16_t IOId) {
  int32_t result = KVDBIO_EntityByGuid(h, record, guid, IOId);
  // Runs whether or not the lookup succeeded, and its own result is dropped in favour of the
  // lookup's.
  KVDBIO_DoneEntityByGuid(h, record, guid, IOId);
  return result;
}

}  // extern "C"
