// Adding, deleting and checking relationships in a file repository.
//
// Every relationship is stored as a pair: (ID1, r, ID2) and its inverse
// (ID2, r XOR 1, ID1), each a RELATN record with its RELATNI key, both with
// the same sequence. A pair is never stored twice, whatever its sequence. A
// failed write takes back what it wrote, so no half pair is left behind.
#include <cstdio>
#include <cstring>

#include "entity_permission.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_io.h"
#include "kvdbio/records.h"
#include "kvdbio/relation_api.h"
#include "kviolib/kviolib.h"
#include "query_support.h"
#include "relationship_keys.h"

namespace kvdbio {
namespace {

// Lock modes under which relationships may be written (update and write).
bool write_locked(const EncyclopediaHandle* h) { return h->lockMode == 3 || h->lockMode == 2; }

void lock_warning(const EncyclopediaHandle* h, const char* what, uint16_t IOId) {
  if (write_locked(h)) return;
  char text[128];
  std::snprintf(text, sizeof(text), "%s a Relation record without encyclopedia lock. (%d, %d)",
                what, static_cast<int>(h->lockMode), static_cast<int>(IOId));
  QAMessageOrErrorLog(text);
}

// The sequence column of the SQL store is a number.
int32_t sequence_number(const char* sequence) {
  if (sequence == nullptr) return 0;
  return static_cast<int32_t>(
      Num_Char_To_DWord(sequence, static_cast<int32_t>(strnlen(sequence, kRelationSequenceLength))));
}

enum class Added { kExisting, kNew };

// Adds one half; *added tells whether a record was written.
int32_t add_one(EncyclopediaHandle* h, uint32_t id1, uint32_t id2, uint16_t relation,
                const char* sequence, uint16_t IOId, Added* added) {
  *added = Added::kExisting;
  enter_traced(h, "Add_dB3_Relationship_ES1", id1, IOId);
  lock_warning(h, "Add", IOId);
  if (h->sqlSwitch != 0) {
    int32_t r = Add_ADO_Relationship_ES1(h, id1, id2, relation, sequence_number(sequence), IOId);
    h->IoResult = r;
    return r;
  }
  char record[kRelationKeyLength + 1];
  relation_pair_key(id1, relation, id2, record);
  uint32_t number = 0;
  int rc = dBtkey(h->hRelatnNdx, record, &number);
  if (rc == KVIO_OK) return 0;
  if (rc == KVIO_NEXT_GREATER) {
    char found[kRelationKeyLength + 1];
    uint8_t status = 0;
    rc = dBgetr(h->hRelatnDbf, number, found, &status);
    if (rc != KVIO_OK) return engine_failure(h, 4899, rc);
    if (std::memcmp(found, record, kRelationPairLength) == 0) return 0;
  } else if (rc != KVIO_NOT_FOUND && rc != KVIO_END_OF_INDEX) {
    return engine_failure(h, 4899, rc);
  }
  // The sequence: 10 blanks with the caller's first characters over them.
  std::memset(record + kRelationPairLength, ' ', kRelationSequenceLength);
  if (sequence != nullptr)
    std::memcpy(record + kRelationPairLength, sequence, strnlen(sequence, kRelationSequenceLength));
  record[kRelationKeyLength] = '\0';
  uint32_t count = 0;
  rc = dBsize(h->hRelatnDbf, &count);
  if (rc != KVIO_OK) return engine_failure(h, 4900, rc);
  number = count + 1;
  h->curRelationRec = number;
  rc = dBputr(h->hRelatnDbf, number, record);
  if (rc != KVIO_OK) return engine_failure(h, 4900, rc);
  rc = dBakey(h->hRelatnNdx, record, number);
  if (rc != KVIO_OK) {
    // A record without its key is never read; mark it deleted all the same.
    int32_t r = engine_failure(h, 4901, rc);
    dBdelete(h->hRelatnDbf, number);
    return r;
  }
  *added = Added::kNew;
  return 0;
}

// Takes back a half that this call added: its key and its record.
void take_back(EncyclopediaHandle* h, uint32_t id1, uint32_t id2, uint16_t relation) {
  char search[kRelationPairLength + 1];
  relation_pair_key(id1, relation, id2, search);
  uint32_t number = 0;
  if (dBtkey(h->hRelatnNdx, search, &number) != KVIO_OK) return;
  char key[KVIO_MAX_KEY_LENGTH + 1] = "";
  if (dBckey(h->hRelatnNdx, key, &number) != KVIO_OK) return;
  if (dBrmvkey(h->hRelatnNdx, key, number) == KVIO_OK) dBdelete(h->hRelatnDbf, number);
}

// Removes the key under the index position and its record. A record that
// cannot be marked deleted gets its key back: a live record without a key
// would come back at the next reorganisation.
int32_t remove_current(EncyclopediaHandle* h, const char* key, uint32_t number) {
  int rc = dBrmvkey(h->hRelatnNdx, key, number);
  if (rc != KVIO_OK) return engine_failure(h, 5002, rc);
  rc = dBdelete(h->hRelatnDbf, number);
  if (rc != KVIO_OK) {
    int32_t r = engine_failure(h, 5003, rc);
    dBakey(h->hRelatnNdx, key, number);
    return r;
  }
  return 0;
}

int32_t delete_file(EncyclopediaHandle* h, uint32_t id1, uint32_t id2, uint16_t relation) {
  char search[kRelationPairLength + 1];
  if (relation != 0)
    relation_pair_key(id1, relation, id2, search);
  else
    std::snprintf(search, sizeof(search), "%10lu", static_cast<unsigned long>(id1));
  const size_t searchLength = std::strlen(search);
  char key[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  // Positions on the first key at or after the search key and reads it; false
  // at the end of the matches (r 0) or after a report (r -2).
  auto seek = [&](int32_t* r) {
    *r = 0;
    int rc = dBtkey(h->hRelatnNdx, search, &number);
    if (rc == KVIO_NEXT_GREATER || rc == KVIO_NOT_FOUND || rc == KVIO_END_OF_INDEX) return false;
    if (rc == KVIO_OK) rc = dBckey(h->hRelatnNdx, key, &number);
    if (rc != KVIO_OK) {
      *r = engine_failure(h, 5000, rc);
      return false;
    }
    return true;
  };
  int32_t r = 0;
  if (!seek(&r)) return r;
  for (;;) {
    if (std::memcmp(key, search, searchLength) != 0) return 0;
    if (relation_key_id2(key) != id2) {
      // Another partner of ID1 (relation 0 searches ID1 alone).
      int rc = dBnkey(h->hRelatnNdx, key, &number);
      if (rc == KVIO_END_OF_INDEX) return 0;
      if (rc != KVIO_OK) return engine_failure(h, 5000, rc);
      continue;
    }
    r = remove_current(h, key, number);
    if (r != 0) return r;
    // The inverse: ID2, relation XOR 1, ID1 and the same sequence.
    char inverse[kRelationKeyLength + 1];
    relation_pair_key(id2, static_cast<uint16_t>(relation_key_relation(key) ^ 1u),
                      relation_key_id1(key), inverse);
    std::memcpy(inverse + kRelationPairLength, key + kRelationSequenceAt, kRelationSequenceLength);
    inverse[kRelationKeyLength] = '\0';
    uint32_t inverseNumber = 0;
    int rc = dBtkey(h->hRelatnNdx, inverse, &inverseNumber);
    if (rc != KVIO_OK) return engine_failure(h, 5008, rc);
    r = remove_current(h, inverse, inverseNumber);
    if (r != 0) return r;
    // Go on from where the removed key was.
    if (!seek(&r)) return r;
  }
}

int32_t check_file(EncyclopediaHandle* h, uint32_t id1, uint32_t id2, uint16_t relation) {
  char key[kRelationPairLength + 1];
  relation_pair_key(id1, relation, id2, key);
  uint32_t number = 0;
  int rc = dBtkey(h->hRelatnNdx, key, &number);
  if (rc == KVIO_NOT_FOUND || rc == KVIO_END_OF_INDEX) return -1;
  if (rc != KVIO_OK && rc != KVIO_NEXT_GREATER) return -2;
  char record[kRelationKeyLength + 1];
  uint8_t status = 0;
  rc = dBgetr(h->hRelatnDbf, number, record, &status);
  if (rc != KVIO_OK) return engine_failure(h, 5100, rc);
  if (status != 0) return caller_failure(h, 5101);
  return std::memcmp(record, key, kRelationPairLength) == 0 ? 0 : -1;
}

}  // namespace
}  // namespace kvdbio

using kvdbio::g_global;
using kvdbio::on_global;

extern "C" {

int32_t KV_STDCALL KVDBIO_AddRelationship(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                          uint16_t relation, const char* sequence, uint16_t IOId) {
  if (h == nullptr) return -2;
  if (relation >= kRelationCount) {
    h->IoResult = -2;
    return -2;
  }
  // A read-only entity at either end refuses the pair.
  if (kvdbio::CheckRelationshipWritePermission(h, id1, id2, "add") != 0) return -2;
  using kvdbio::Added;
  Added forward = Added::kExisting, backward = Added::kExisting;
  const uint16_t inverse = static_cast<uint16_t>(relation ^ 1u);
  int32_t r = kvdbio::add_one(h, id1, id2, relation, sequence, IOId, &forward);
  if (r == 0) {
    r = kvdbio::add_one(h, id2, id1, inverse, sequence, IOId, &backward);
    if (r != 0 && forward == Added::kNew) kvdbio::take_back(h, id1, id2, relation);
  }
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL Add_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                          uint16_t relation, uint16_t IOId) {
  return KVDBIO_AddRelationship(h, id1, id2, relation, nullptr, IOId);
}

int32_t KV_STDCALL Add_dB3_Relationship_GS(uint32_t id1, uint32_t id2, uint16_t relation,
                                           const char* sequence, uint16_t IOId) {
  return on_global(KVDBIO_AddRelationship(g_global, id1, id2, relation, sequence, IOId));
}

int32_t KV_STDCALL Add_dB3_Relationship_G(uint32_t id1, uint32_t id2, uint16_t relation,
                                          uint16_t IOId) {
  return on_global(KVDBIO_AddRelationship(g_global, id1, id2, relation, nullptr, IOId));
}

int32_t KV_STDCALL Add_dB3_Relationship(uint32_t id1, uint32_t id2, uint16_t relation,
                                        uint16_t IOId) {
  if (g_global != nullptr) g_global->IOId = IOId;
  return on_global(Add_dB3_Relationship_G(id1, id2, relation, IOId));
}

int32_t KV_STDCALL KVDBIO_DeleteRelationship(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                             uint16_t relation, uint16_t IOId) {
  if (h == nullptr) return -2;
  kvdbio::enter_traced(h, "KVDBIO_DeleteRelationship", id1, IOId);
  kvdbio::lock_warning(h, "Delete", IOId);
  int32_t r;
  if (kvdbio::CheckRelationshipWritePermission(h, id1, id2, "delete") != 0)
    r = -2;
  else if (h->sqlSwitch != 0)
    r = Delete_ADO_Relationship_Spec_E(h, id1, id2, relation, IOId);
  else if (relation >= kRelationCount)
    r = -2;
  else
    r = kvdbio::delete_file(h, id1, id2, relation);
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_DeleteRelationships(EncyclopediaHandle* h, const uint32_t* id1List,
                                              const uint32_t* id2List,
                                              const uint16_t* relationList, uint16_t IOId) {
  if (h == nullptr) return -2;
  if (kvdbio::io_trace_on())
    IOLogFormatted("%s %u %u", "KVDBIO_DeleteRelationships", 0u, static_cast<unsigned>(IOId));
  if (g_global != nullptr) g_global->IOId = IOId;
  kvdbio::lock_warning(h, "Delete", IOId);
  int32_t r = 0;
  if (id1List == nullptr || id2List == nullptr || relationList == nullptr) {
    r = -2;
  } else if (h->sqlSwitch != 0) {
    // The SQL library deletes the whole list: every pair is checked first.
    for (size_t i = 0; r == 0 && id1List[i] != 0 && id2List[i] != 0; ++i)
      r = kvdbio::CheckRelationshipWritePermission(h, id1List[i], id2List[i], "delete");
    if (r == 0) r = Delete_ADO_Relationships_Spec_E(h, id1List, id2List, relationList, IOId);
  } else {
    for (size_t i = 0; id1List[i] != 0 && id2List[i] != 0; ++i) {
      r = KVDBIO_DeleteRelationship(h, id1List[i], id2List[i], relationList[i], IOId);
      if (r != 0) break;
    }
  }
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_CheckRelationship(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                            uint16_t relation, uint16_t IOId) {
  if (h == nullptr) return -2;
  if (h->sqlSwitch != 0) return Check_ADO_Relationship_E(h, id1, id2, relation, IOId);
  kvdbio::enter_traced(h, "Check_dB3_Relationship_E", id1, IOId);
  int32_t r = kvdbio::check_file(h, id1, id2, relation);
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL Check_dB3_Relationship_G(uint32_t id1, uint32_t id2, uint16_t relation,
                                            uint16_t IOId) {
  return on_global(KVDBIO_CheckRelationship(g_global, id1, id2, relation, IOId));
}

int32_t KV_STDCALL Check_dB3_Relationship(uint32_t id1, uint32_t id2, uint16_t relation,
                                          uint16_t IOId) {
  if (g_global != nullptr) g_global->IOId = IOId;
  return on_global(Check_dB3_Relationship_G(id1, id2, relation, IOId));
}

}  // extern "C"
