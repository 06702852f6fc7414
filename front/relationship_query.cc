// Relationship queries of a file repository and their global-handle forms,
// choosers, repositioning and the older interface.
//
// RELATNI.NDX keys hold the whole relationship: ID1 "%10lu" (0-9), relation
// "%5u" (10-14), ID2 "%10lu" (15-24) and the sequence (25-34), so queries
// read keys only. A query keeps no state of its own: Next continues from the
// index position, one relationship query per handle at a time.
#include <cstdio>
#include <cstring>

#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/log_api.h"
#include "kvdbio/records.h"
#include "kvdbio/relation_api.h"
#include "kviolib/kviolib.h"
#include "kvui/ui.h"
#include "kvui/window.h"
#include "query_support.h"
#include "relationship_keys.h"

namespace kvdbio {
namespace {

// ID1 and relation of a key, as a search key: 15 characters.
void id_relation_key(uint32_t id1, uint16_t relation, char out[16]) {
  // ID1 12 with relation 7 gives "        12    7". These 15 characters are the start of each full
  // key of that pair, and the 16th byte holds the terminator.
  std::snprintf(out, 16, "%10lu%5u", static_cast<unsigned long>(id1),
                static_cast<unsigned>(relation));
}

// The sequence is copied with its padding, unlike parse_relatn_record, which trims it. The buffer
// needs 11 bytes; a null one means the caller does not want the sequence. id2 must not be null,
// which run_file has checked by then.
void deliver(const char* key, uint32_t* id2, char* sequence) {
  *id2 = relation_key_id2(key);
  if (sequence != nullptr) {
    std::memcpy(sequence, key + kRelationSequenceAt, kRelationSequenceLength);
    sequence[kRelationSequenceLength] = '\0';
  }
}

// Searches the index for ID1 and relation, reads back the key it landed on and compares the two.
// Returns 0 with the data, -1 if the pair has no relationship, or the result of engine_failure.
// The position left behind is where ers_next goes on.
int32_t ers_first(EncyclopediaHandle* h, uint32_t* id2, uint16_t relation, uint32_t id1,
                  char* sequence, uint16_t IOId) {
  enter_traced(h, "First_dB3_Relationship_ERS", id1, IOId);
  char search[16];
  id_relation_key(id1, relation, search);
  uint32_t number = 0;
  int rc = dBtkey(h->hRelatnNdx, search, &number);
  // Both results mean that no key can match, which is an ordinary empty answer and not a failure.
  if (rc == KVIO_NOT_FOUND || rc == KVIO_END_OF_INDEX) return -1;
  // A landing on the next greater key is let through, since the search text is shorter than a full
  // key. The comparison further down decides whether that key belongs to the pair. 4701 marks a
  // failed search, 4700 a failed read of the key.
  if (rc != KVIO_OK && rc != KVIO_NEXT_GREATER) return engine_failure(h, 4701, rc);
  char key[KVIO_MAX_KEY_LENGTH + 1] = "";
  rc = dBckey(h->hRelatnNdx, key, &number);
  if (rc != KVIO_OK) return engine_failure(h, 4700, rc);
  // Done before the comparison, so the handle's key scratch and record number describe the key
  // reached even when the answer is -1.
  keep_relation_key(h, key, number);
  // All 15 characters of ID1 and relation must agree. A search for ID1 12 and relation 7 that
  // lands on relation 9 of the same ID1 ends here with -1.
  if (std::memcmp(key, search, 15) != 0) return -1;
  deliver(key, id2, sequence);
  return 0;
}

// Takes one step in the index and tests whether the key still has the same ID1 and relation. Keys
// of one pair lie next to each other, so the first different key ends the run with -4. The caller
// must pass the values given to the First.
int32_t ers_next(EncyclopediaHandle* h, uint32_t* id2, uint16_t relation, uint32_t id1,
                 char* sequence, uint16_t IOId) {
  enter_traced(h, "Next_dB3_Relationship_ERS", id1, IOId);
  char key[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  int rc = dBnkey(h->hRelatnNdx, key, &number);
  if (rc == KVIO_END_OF_INDEX) return -4;
  if (rc != KVIO_OK) return engine_failure(h, 4800, rc);
  // The handle follows the index even when the new key turns out to lie past the run.
  keep_relation_key(h, key, number);
  if (relation_key_id1(key) != id1 || relation_key_relation(key) != relation) return -4;
  deliver(key, id2, sequence);
  return 0;
}

// The ERS First with its relation test, as each relation of an ES search runs it.
int32_t ers_first_enabled(EncyclopediaHandle* h, uint32_t* id2, uint16_t relation, uint32_t id1,
                          char* sequence, uint16_t IOId) {
  // A disabled relation gives the same -1 as one without relationships, so the search in es_first
  // and es_next simply moves on to the next relation.
  if (!bRelationEnabled(h, relation)) return -1;
  return ers_first(h, id2, relation, id1, sequence, IOId);
}

// Tries the relations wanted by the mask in ascending order, with one index search for each. With
// 5 and 9 in the mask it searches for 5, and for 9 only if 5 has nothing. relation is set before
// each search, so on success it names the relation that was found.
int32_t es_first(EncyclopediaHandle* h, uint32_t* id2, uint16_t* relation, uint32_t id1,
                 char* sequence, const uint8_t* mask, uint16_t IOId) {
  // The mask is required here, while the walk over all relationships takes a null mask as a wish
  // for every relation.
  if (mask == nullptr) return -2;
  *relation = kFirstRelation;
  for (int r = kFirstRelation; r < kRelationCount; ++r) {
    if (mask[r] == 0) continue;
    *relation = static_cast<uint16_t>(r);
    int32_t result = ers_first_enabled(h, id2, *relation, id1, sequence, IOId);
    // Only -1 keeps the loop going. Both a hit and an engine failure end it, so a failure is not
    // hidden by a later relation.
    if (result != -1) return result;
  }
  return -1;
}

// Continues an ES search. It finishes the relation the index stands on and then searches for the
// higher relations in the mask. The starting relation comes from the index and not from the
// caller's variable, so another query on the same handle in between would change where it resumes.
int32_t es_next(EncyclopediaHandle* h, uint32_t* id2, uint16_t* relation, uint32_t id1,
                char* sequence, const uint8_t* mask, uint16_t IOId) {
  if (mask == nullptr) return -2;
  char key[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  // Rereads the key at the current position without moving, to learn which relation was being
  // delivered.
  int rc = dBckey(h->hRelatnNdx, key, &number);
  if (rc != KVIO_OK) return engine_failure(h, 4200, rc);
  uint16_t r0 = relation_key_relation(key);
  *relation = r0;
  int32_t result = ers_next(h, id2, r0, id1, sequence, IOId);
  // -4 means that this relation is used up and the search goes on below; 0 or a failure is
  // returned at once.
  if (result != -1 && result != -4) return result;
  // Starts above the relation just finished, so none is delivered twice. With 5 and 9 in the mask
  // and 5 used up, the loop passes 6 to 8 and searches for 9.
  for (int r = r0 + 1; r < kRelationCount; ++r) {
    if (mask[r] == 0) continue;
    *relation = static_cast<uint16_t>(r);
    result = ers_first_enabled(h, id2, *relation, id1, sequence, IOId);
    if (result != -1) return result;
  }
  // A Next that runs out answers -4, where the First answers -1.
  return -4;
}

bool mask_wants(const uint8_t* mask, uint16_t relation) {
  // The range test comes first, because a relation read from a key can be larger than the mask has
  // entries.
  return mask == nullptr || (relation < kRelationCount && mask[relation] != 0);
}

// The relation walk from the index position: the next key whose relation the
// mask wants.
int32_t walk_next(EncyclopediaHandle* h, uint32_t* id2, uint16_t* relation, uint32_t* id1,
                  char* sequence, const uint8_t* mask) {
  char key[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  int rc = dBnkey(h->hRelatnNdx, key, &number);
  // On this first step, not-found and end-of-index both mean that nothing is left: the loop is
  // skipped and -4 returned. In the loop just the end of the index is accepted. Codes 4800 and
  // 4801 tell a failure of the first step from one of a later step.
  if (rc != KVIO_OK && rc != KVIO_NOT_FOUND && rc != KVIO_END_OF_INDEX)
    return engine_failure(h, 4800, rc);
  while (rc == KVIO_OK) {
    if (mask_wants(mask, relation_key_relation(key))) {
      // Keys the mask rejects are passed over without being noted, so the handle keeps the last
      // relationship delivered.
      keep_relation_key(h, key, number);
      *id1 = relation_key_id1(key);
      *relation = relation_key_relation(key);
      deliver(key, id2, sequence);
      return 0;
    }
    rc = dBnkey(h->hRelatnNdx, key, &number);
    if (rc != KVIO_OK && rc != KVIO_END_OF_INDEX) return engine_failure(h, 4801, rc);
  }
  return -4;
}

int32_t all_next(EncyclopediaHandle* h, uint32_t* id2, uint16_t* relation, uint32_t* id1,
                 char* sequence, const uint8_t* mask, uint16_t IOId) {
  // id1 is an output, but its incoming value is read for the trace, so the caller must have set it
  // to something.
  enter_traced(h, "Next_dB3_Relationship_All_ES", *id1, IOId);
  return walk_next(h, id2, relation, id1, sequence, mask);
}

int32_t all_first(EncyclopediaHandle* h, uint32_t* id2, uint16_t* relation, uint32_t* id1,
                  char* sequence, const uint8_t* mask, uint16_t IOId) {
  enter_traced(h, "First_dB3_Relationship_All_ES", *id1, IOId);
  // The walk has no search key. It begins by rewinding, after which the Next step is relied on to
  // bring the first key of the index.
  int rc = dBrewind(h->hRelatnNdx);
  if (rc != KVIO_OK) return engine_failure(h, 4701, rc);
  // The First runs the Next, which traces itself.
  return all_next(h, id2, relation, id1, sequence, mask, IOId);
}

// File forms: null outs and a null handle are refused; the result goes to IoResult.
template <typename Fn, typename... Args>
int32_t run_file(EncyclopediaHandle* h, bool outsGiven, Fn fn, Args... args) {
  // Without a handle there is nowhere to store a result, so -2 is just returned. With one, a
  // missing out pointer is recorded as -2 and fn is not called, which lets the query functions
  // above write through their out pointers unchecked.
  if (h == nullptr) return -2;
  int32_t r = outsGiven ? fn(h, args...) : -2;
  h->IoResult = r;
  return r;
}

// Decides whether a query goes to the ADO functions or to the index. A null handle counts as no,
// so it falls through to run_file, which refuses it with -2.
bool sql(const EncyclopediaHandle* h) { return h != nullptr && h->sqlSwitch != 0; }
// Reads a different member from sql(). It does not route queries; the OneOf and global forms use
// it to decide whether a Done call is needed.
bool sql_repository(const EncyclopediaHandle* h) { return h != nullptr && h->sqlRepository != 0; }

}  // namespace
}  // namespace kvdbio

using kvdbio::g_global;
using kvdbio::on_global;
using kvdbio::run_file;
using kvdbio::sql;
using kvdbio::sql_repository;

extern "C" {

// ---- ERS and ER ----

int32_t KV_STDCALL First_dB3_Relationship_ERS(EncyclopediaHandle* h, uint32_t* id2,
                                              uint16_t relation, uint32_t id1, char* sequence,
                                              uint16_t IOId) {
  // The handle is tested here and not left to run_file, because IoResult is written below before
  // run_file is reached.
  if (h == nullptr) return -2;
  // The relation test comes before the choice of repository, so a disabled relation gives -1 for
  // both kinds without a query being run.
  if (!bRelationEnabled(h, relation)) {
    h->IoResult = -1;
    return -1;
  }
  // The ADO result is returned as it is; IoResult is written here only on the other paths.
  if (sql(h)) return First_ADO_Relationship_ERS(h, id2, relation, id1, sequence, IOId);
  return run_file(h, id2 != nullptr, kvdbio::ers_first, id2, relation, id1, sequence, IOId);
}
int32_t KV_STDCALL Next_dB3_Relationship_ERS(EncyclopediaHandle* h, uint32_t* id2,
                                             uint16_t relation, uint32_t id1, char* sequence,
                                             uint16_t IOId) {
  // Unlike the First, this does not test whether the relation is enabled.
  if (sql(h)) return Next_ADO_Relationship_ERS(h, id2, relation, id1, sequence, IOId);
  return run_file(h, id2 != nullptr, kvdbio::ers_next, id2, relation, id1, sequence, IOId);
}
int32_t KV_STDCALL Done_dB3_Relationship_ERS(EncyclopediaHandle* h, uint32_t* id2,
                                             uint16_t relation, uint32_t id1, char* sequence,
                                             uint16_t IOId) {
  // For a file repository there is nothing to release, as the query lives entirely in the index
  // position. The answer is then 0, even for a null handle.
  if (sql(h)) return Done_ADO_Relationship_ERS(h, id2, relation, id1, sequence, IOId);
  return 0;
}
int32_t KV_STDCALL OneOf_dB3_Relationship_ERS(EncyclopediaHandle* h, uint32_t* id2,
                                              uint16_t relation, uint32_t id1, char* sequence,
                                              uint16_t IOId) {
  int32_t r = First_dB3_Relationship_ERS(h, id2, relation, id1, sequence, IOId);
  // The result of the Done is dropped, so the caller learns how the First went. The Done runs
  // after a failed First too.
  Done_dB3_Relationship_ERS(h, id2, relation, id1, sequence, IOId);
  return r;
}

int32_t KV_STDCALL First_dB3_Relationship_ER(EncyclopediaHandle* h, uint32_t* id2,
                                             uint16_t relation, uint32_t id1, uint16_t IOId) {
  // The null sequence makes deliver skip that part; otherwise the ER forms behave as the ERS forms
  // do.
  return First_dB3_Relationship_ERS(h, id2, relation, id1, nullptr, IOId);
}
int32_t KV_STDCALL Next_dB3_Relationship_ER(EncyclopediaHandle* h, uint32_t* id2,
                                            uint16_t relation, uint32_t id1, uint16_t IOId) {
  return Next_dB3_Relationship_ERS(h, id2, relation, id1, nullptr, IOId);
}
int32_t KV_STDCALL Done_dB3_Relationship_ER(EncyclopediaHandle* h, uint32_t* id2,
                                            uint16_t relation, uint32_t id1, uint16_t IOId) {
  return Done_dB3_Relationship_ERS(h, id2, relation, id1, nullptr, IOId);
}
int32_t KV_STDCALL OneOf_dB3_Relationship_ER(EncyclopediaHandle* h, uint32_t* id2,
                                             uint16_t relation, uint32_t id1, uint16_t IOId) {
  int32_t r = First_dB3_Relationship_ER(h, id2, relation, id1, IOId);
  // The Done is called for an SQL repository only, and its result is dropped in favour of the
  // First's.
  if (sql_repository(h)) Done_dB3_Relationship_ER(h, id2, relation, id1, IOId);
  return r;
}

// ---- ES and E ----

int32_t KV_STDCALL First_dB3_Relationship_ES(EncyclopediaHandle* h, uint32_t* id2,
                                             uint16_t* relation, uint32_t id1, char* sequence,
                                             uint8_t* relationMask, uint16_t IOId) {
  // relation is an output here, and the mask says which relations are wanted. On the file side a
  // null mask is refused with -2 by es_first, and that result still reaches IoResult through
  // run_file.
  if (sql(h))
    return First_ADO_Relationship_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  return run_file(h, id2 != nullptr && relation != nullptr, kvdbio::es_first, id2, relation, id1,
                  sequence, relationMask, IOId);
}
int32_t KV_STDCALL Next_dB3_Relationship_ES(EncyclopediaHandle* h, uint32_t* id2,
                                            uint16_t* relation, uint32_t id1, char* sequence,
                                            uint8_t* relationMask, uint16_t IOId) {
  if (sql(h))
    return Next_ADO_Relationship_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  // es_next takes its place from the index, so the call must follow a successful First or Next on
  // the same handle with the same id1 and mask.
  return run_file(h, id2 != nullptr && relation != nullptr, kvdbio::es_next, id2, relation, id1,
                  sequence, relationMask, IOId);
}
int32_t KV_STDCALL Done_dB3_Relationship_ES(EncyclopediaHandle* h, uint32_t* id2,
                                            uint16_t* relation, uint32_t id1, char* sequence,
                                            uint8_t* relationMask, uint16_t IOId) {
  if (sql(h))
    return Done_ADO_Relationship_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  // As with ERS, a file query holds nothing that needs releasing.
  return 0;
}
int32_t KV_STDCALL OneOf_dB3_Relationship_ES(EncyclopediaHandle* h, uint32_t* id2,
                                             uint16_t* relation, uint32_t id1, char* sequence,
                                             uint8_t* relationMask, uint16_t IOId) {
  int32_t r = First_dB3_Relationship_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  Done_dB3_Relationship_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  return r;
}

int32_t KV_STDCALL First_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t* id2,
                                            uint16_t* relation, uint32_t id1,
                                            uint8_t* relationMask, uint16_t IOId) {
  return First_dB3_Relationship_ES(h, id2, relation, id1, nullptr, relationMask, IOId);
}
int32_t KV_STDCALL Next_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t* id2,
                                           uint16_t* relation, uint32_t id1,
                                           uint8_t* relationMask, uint16_t IOId) {
  return Next_dB3_Relationship_ES(h, id2, relation, id1, nullptr, relationMask, IOId);
}
int32_t KV_STDCALL Done_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t* id2,
                                           uint16_t* relation, uint32_t id1,
                                           uint8_t* relationMask, uint16_t IOId) {
  return Done_dB3_Relationship_ES(h, id2, relation, id1, nullptr, relationMask, IOId);
}
int32_t KV_STDCALL OneOf_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t* id2,
                                            uint16_t* relation, uint32_t id1,
                                            uint8_t* relationMask, uint16_t IOId) {
  int32_t r = First_dB3_Relationship_E(h, id2, relation, id1, relationMask, IOId);
  // Follows the same rule as the ER form: a Done for an SQL repository only, with the First's
  // result returned.
  if (sql_repository(h)) Done_dB3_Relationship_E(h, id2, relation, id1, relationMask, IOId);
  return r;
}

// ---- The relation walk ----

int32_t KV_STDCALL First_dB3_Relationship_All_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                 uint16_t* relation, uint32_t* id1, char* sequence,
                                                 uint8_t* relationMask, uint16_t IOId) {
  if (sql(h))
    return First_ADO_Relationship_All_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  // id1 is an output as well, since the walk is not tied to one entity, so it joins the pointers
  // that must be given. A null relationMask is allowed and selects every relation.
  return run_file(h, id2 != nullptr && relation != nullptr && id1 != nullptr, kvdbio::all_first,
                  id2, relation, id1, sequence, relationMask, IOId);
}
int32_t KV_STDCALL Next_dB3_Relationship_All_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                uint16_t* relation, uint32_t* id1, char* sequence,
                                                uint8_t* relationMask, uint16_t IOId) {
  if (sql(h))
    return Next_ADO_Relationship_All_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  // Each call moves on from the index position until a wanted relation turns up, so a sparse mask
  // can make one call read many keys. The end of the index gives -4.
  return run_file(h, id2 != nullptr && relation != nullptr && id1 != nullptr, kvdbio::all_next,
                  id2, relation, id1, sequence, relationMask, IOId);
}
int32_t KV_STDCALL Done_dB3_Relationship_All_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                uint16_t* relation, uint32_t* id1, char* sequence,
                                                uint8_t* relationMask, uint16_t IOId) {
  if (sql(h))
    return Done_ADO_Relationship_All_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  return 0;
}
int32_t KV_STDCALL First_dB3_Relationship_All_E(EncyclopediaHandle* h, uint32_t* id2,
                                                uint16_t* relation, uint32_t* id1,
                                                uint8_t* relationMask, uint16_t IOId) {
  // A file-repository form only.
  return run_file(h, id2 != nullptr && relation != nullptr && id1 != nullptr, kvdbio::all_first,
                  id2, relation, id1, static_cast<char*>(nullptr), relationMask, IOId);
}
int32_t KV_STDCALL Next_dB3_Relationship_All_E(EncyclopediaHandle* h, uint32_t* id2,
                                               uint16_t* relation, uint32_t* id1,
                                               uint8_t* relationMask, uint16_t IOId) {
  return Next_dB3_Relationship_All_ES(h, id2, relation, id1, nullptr, relationMask, IOId);
}
int32_t KV_STDCALL Done_dB3_Relationship_All_E(EncyclopediaHandle* h, uint32_t* id2,
                                               uint16_t* relation, uint32_t* id1,
                                               uint8_t* relationMask, uint16_t IOId) {
  return Done_dB3_Relationship_All_ES(h, id2, relation, id1, nullptr, relationMask, IOId);
}

// ---- Global handle ----

int32_t KV_STDCALL First_dB3_Relationship_GRS(uint32_t* id2, uint16_t relation, uint32_t id1,
                                              char* sequence, uint16_t IOId) {
  // The global forms run the handle forms on g_global and pass the result through on_global. If
  // g_global is null, the handle form answers -2.
  return on_global(First_dB3_Relationship_ERS(g_global, id2, relation, id1, sequence, IOId));
}
// The sequence comes second here, while the First takes it after id1. The call below puts the
// arguments back into the order of the ERS form.
int32_t KV_STDCALL Next_dB3_Relationship_GRS(uint32_t* id2, char* sequence, uint16_t relation,
                                             uint32_t id1, uint16_t IOId) {
  return on_global(Next_dB3_Relationship_ERS(g_global, id2, relation, id1, sequence, IOId));
}
// The sequence parameter is accepted but not used; the ERS form gets null in its place. Without an
// SQL repository the answer is 0, and on_global is not called.
int32_t KV_STDCALL Done_dB3_Relationship_GRS(uint32_t* id2, char*, uint16_t relation, uint32_t id1,
                                             uint16_t IOId) {
  if (!sql_repository(g_global)) return 0;
  return on_global(Done_dB3_Relationship_ERS(g_global, id2, relation, id1, nullptr, IOId));
}
int32_t KV_STDCALL OneOf_dB3_Relationship_GRS(uint32_t* id2, uint16_t relation, uint32_t id1,
                                              char* sequence, uint16_t IOId) {
  int32_t r = First_dB3_Relationship_GRS(id2, relation, id1, sequence, IOId);
  if (sql_repository(g_global)) Done_dB3_Relationship_GRS(id2, sequence, relation, id1, IOId);
  // The First has already passed this result through on_global, but the Done may have passed its
  // own since. Repeating it makes the First's result the last one handed over.
  return on_global(r);
}
int32_t KV_STDCALL First_dB3_Relationship_GR(uint32_t* id2, uint16_t relation, uint32_t id1,
                                             uint16_t IOId) {
  return on_global(First_dB3_Relationship_ER(g_global, id2, relation, id1, IOId));
}
int32_t KV_STDCALL Next_dB3_Relationship_GR(uint32_t* id2, uint16_t relation, uint32_t id1,
                                            uint16_t IOId) {
  return on_global(Next_dB3_Relationship_ER(g_global, id2, relation, id1, IOId));
}
int32_t KV_STDCALL Done_dB3_Relationship_GR(uint32_t* id2, uint16_t relation, uint32_t id1,
                                            uint16_t IOId) {
  // There is no repository test here as in the GRS form. With the SQL switch off, the ERS form it
  // ends in returns 0 by itself.
  return on_global(Done_dB3_Relationship_ER(g_global, id2, relation, id1, IOId));
}
int32_t KV_STDCALL OneOf_dB3_Relationship_GR(uint32_t* id2, uint16_t relation, uint32_t id1,
                                             uint16_t IOId) {
  int32_t r = First_dB3_Relationship_GR(id2, relation, id1, IOId);
  if (sql_repository(g_global)) Done_dB3_Relationship_GR(id2, relation, id1, IOId);
  // Repeated for the same reason as in the GRS form: the First's result has to be the last one
  // on_global receives.
  return on_global(r);
}
int32_t KV_STDCALL First_dB3_Relationship_GS(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                             char* sequence, uint8_t* relationMask,
                                             uint16_t IOId) {
  return on_global(
      First_dB3_Relationship_ES(g_global, id2, relation, id1, sequence, relationMask, IOId));
}
int32_t KV_STDCALL Next_dB3_Relationship_GS(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                            char* sequence, uint8_t* relationMask, uint16_t IOId) {
  return on_global(
      Next_dB3_Relationship_ES(g_global, id2, relation, id1, sequence, relationMask, IOId));
}
int32_t KV_STDCALL Done_dB3_Relationship_GS(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                            char* sequence, uint8_t* relationMask, uint16_t IOId) {
  // This early 0 also covers a missing global handle, for which sql_repository answers false.
  if (!sql_repository(g_global)) return 0;
  return on_global(
      Done_dB3_Relationship_ES(g_global, id2, relation, id1, sequence, relationMask, IOId));
}
int32_t KV_STDCALL OneOf_dB3_Relationship_GS(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                             char* sequence, uint8_t* relationMask,
                                             uint16_t IOId) {
  int32_t r = First_dB3_Relationship_GS(id2, relation, id1, sequence, relationMask, IOId);
  if (sql_repository(g_global))
    Done_dB3_Relationship_GS(id2, relation, id1, sequence, relationMask, IOId);
  // Hands over the First's result once more, after a Done that may have passed on its own.
  return on_global(r);
}
int32_t KV_STDCALL First_dB3_Relationship_G(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                            uint8_t* relationMask, uint16_t IOId) {
  return on_global(First_dB3_Relationship_E(g_global, id2, relation, id1, relationMask, IOId));
}
int32_t KV_STDCALL Next_dB3_Relationship_G(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                           uint8_t* relationMask, uint16_t IOId) {
  return on_global(Next_dB3_Relationship_E(g_global, id2, relation, id1, relationMask, IOId));
}
int32_t KV_STDCALL Done_dB3_Relationship_G(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                           uint8_t* relationMask, uint16_t IOId) {
  // The same early way out as in the GS form, taken before any call that uses the handle.
  if (!sql_repository(g_global)) return 0;
  return on_global(Done_dB3_Relationship_E(g_global, id2, relation, id1, relationMask, IOId));
}
int32_t KV_STDCALL OneOf_dB3_Relationship_G(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                            uint8_t* relationMask, uint16_t IOId) {
  int32_t r = First_dB3_Relationship_G(id2, relation, id1, relationMask, IOId);
  if (sql_repository(g_global)) Done_dB3_Relationship_G(id2, relation, id1, relationMask, IOId);
  return on_global(r);
}

// ---- Choosers ----

}  // extern "C"

namespace {

// The queries a chooser step runs for each kind: the first or the next ones.
struct RelationshipSteps {
  // The pointer types are taken from the First functions, yet the same table also holds the Next
  // functions. The First and Next of a kind must therefore keep identical signatures, or kNext no
  // longer compiles.
  decltype(&First_dB3_Relationship_ERS) byRelation;  // kind 1
  decltype(&First_dB3_Relationship_All_ES) anyEnd;   // kind 2
  decltype(&First_dB3_Relationship_ES) fromId;       // kind 3
};

// Runs the First or Next function that belongs to kind, depending on the table passed in. Kind 1
// has both ID1 and relation given, kind 2 has neither, and kind 3 has ID1 given. Another kind, or
// a null relation or id1, gives -2.
int32_t ChooseRelationship(const RelationshipSteps& steps, EncyclopediaHandle* h, uint32_t* id2,
                           uint16_t* relation, uint32_t* id1, char* sequence,
                           uint8_t* relationMask, int32_t kind, uint16_t IOId) {
  if (h == nullptr) return -2;
  // This changes the caller's own array: entries of disabled relations are zero afterwards. It
  // happens on each First and Next call, before the other arguments are tested. A null mask stays
  // null.
  ClearDisabledRelations(h, relationMask);
  int32_t r = -2;
  if (relation == nullptr || id1 == nullptr) {
    r = -2;
  } else if (kind == 1) {
    // relation and id1 are inputs for kind 1 and are passed by value. The test matters most for a
    // Next, whose ERS form does not check the relation itself.
    r = bRelationEnabled(h, *relation)
            ? steps.byRelation(h, id2, *relation, *id1, sequence, IOId)
            : -1;
  } else if (kind == 2) {
    // Both pointers are passed on, because the walk reports the ID1 and relation of each
    // relationship it finds.
    r = steps.anyEnd(h, id2, relation, id1, sequence, relationMask, IOId);
  } else if (kind == 3) {
    // id1 goes in by value and stays as the caller set it, while relation is filled in by the
    // search.
    r = steps.fromId(h, id2, relation, *id1, sequence, relationMask, IOId);
  }
  // Stored here so that IoResult also covers the cases decided in this function, such as an
  // unknown kind or a disabled relation.
  h->IoResult = r;
  return r;
}

}  // namespace

extern "C" {

int32_t KV_STDCALL KVDBIO_FirstRelationship(EncyclopediaHandle* h, uint32_t* id2,
                                            uint16_t* relation, uint32_t* id1, char* sequence,
                                            uint8_t* relationMask, int32_t kind, uint16_t IOId) {
  static constexpr RelationshipSteps kFirst = {
      First_dB3_Relationship_ERS, First_dB3_Relationship_All_ES, First_dB3_Relationship_ES};
  return ChooseRelationship(kFirst, h, id2, relation, id1, sequence, relationMask, kind, IOId);
}

int32_t KV_STDCALL KVDBIO_NextRelationship(EncyclopediaHandle* h, uint32_t* id2,
                                           uint16_t* relation, uint32_t* id1, char* sequence,
                                           uint8_t* relationMask, int32_t kind, uint16_t IOId) {
  static constexpr RelationshipSteps kNext = {
      Next_dB3_Relationship_ERS, Next_dB3_Relationship_All_ES, Next_dB3_Relationship_ES};
  return ChooseRelationship(kNext, h, id2, relation, id1, sequence, relationMask, kind, IOId);
}

// Passes the Done on by kind. Unlike the First and Next it leaves the mask alone and does not
// write IoResult itself, not even when it refuses the arguments with -2.
int32_t KV_STDCALL KVDBIO_DoneRelationship(EncyclopediaHandle* h, uint32_t* id2,
                                           uint16_t* relation, uint32_t* id1, char* sequence,
                                           uint8_t* relationMask, int32_t kind, uint16_t IOId) {
  if (h == nullptr || relation == nullptr || id1 == nullptr) return -2;
  if (kind == 1) return Done_dB3_Relationship_ERS(h, id2, *relation, *id1, sequence, IOId);
  if (kind == 2)
    return Done_dB3_Relationship_All_ES(h, id2, relation, id1, sequence, relationMask, IOId);
  if (kind == 3)
    return Done_dB3_Relationship_ES(h, id2, relation, *id1, sequence, relationMask, IOId);
  return -2;
}

int32_t KV_STDCALL KVDBIO_OneOfRelationship(EncyclopediaHandle* h, uint32_t* id2,
                                            uint16_t* relation, uint32_t* id1, char* sequence,
                                            uint8_t* relationMask, int32_t kind, uint16_t IOId) {
  if (h == nullptr) return -2;
  ClearDisabledRelations(h, relationMask);
  // This start value is also the answer for kind 2, which has no OneOf form, and for unknown
  // kinds.
  int32_t r = -2;
  if (relation == nullptr || id1 == nullptr) {
    r = -2;
  } else if (kind == 1) {
    r = bRelationEnabled(h, *relation)
            ? OneOf_dB3_Relationship_ERS(h, id2, *relation, *id1, sequence, IOId)
            : -1;
  } else if (kind == 3) {
    r = OneOf_dB3_Relationship_ES(h, id2, relation, *id1, sequence, relationMask, IOId);
  }
  h->IoResult = r;
  return r;
}

// ---- Repositioning ----

int32_t KV_STDCALL RepositionBy2IdsAndRel_E(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                            uint16_t relation, uint16_t IOId) {
  if (h == nullptr) return -2;
  kvdbio::enter_traced(h, "RepositionBy2IdsAndRel_E", id1, IOId);
  char key[kvdbio::kRelationPairLength + 1];
  kvdbio::relation_pair_key(id1, relation, id2, key);
  uint32_t number = 0;
  int rc = dBtkey(h->hRelatnNdx, key, &number);
  // Stored before the result is looked at, so the handle's record number changes even if the
  // search fails.
  h->curRelationRec = number;
  int32_t r = 0;
  // An exact hit, a next greater key and the end of the index all count as success, so 0 does not
  // prove that the relationship exists. Other results are failures, except with id1 0, where they
  // are ignored and 0 is returned.
  if (rc != KVIO_OK && rc != KVIO_NEXT_GREATER && rc != KVIO_END_OF_INDEX && id1 != 0)
    r = kvdbio::engine_failure(h, 4704, rc);
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_RepositionRelationship(EncyclopediaHandle* h, uint32_t id1,
                                                 uint16_t relation, uint32_t id2, char* sequence,
                                                 uint8_t* relationMask, int32_t kind,
                                                 uint16_t IOId) {
  if (h == nullptr) return -2;
  // The argument orders differ: the ADO function takes id2, relation, id1, while the file form
  // takes id1, id2, relation. The file form has no use for the sequence, mask and kind.
  int32_t r =
      sql(h) ? KVADOIO_RepositionRelationship(h, id2, relation, id1, sequence, relationMask, kind,
                                              IOId)
             : RepositionBy2IdsAndRel_E(h, id1, id2, relation, IOId);
  h->IoResult = r;
  return r;
}

// Reads ID1, ID2 and relation again from the key at the index position, without moving it. It
// serves file repositories only; with the SQL switch on it answers -2.
int32_t KV_STDCALL KVDBIO_ReGetLastRelationshipData(EncyclopediaHandle* h, uint32_t* id1,
                                                    uint32_t* id2, uint16_t* relation,
                                                    uint16_t IOId) {
  if (h == nullptr) return -2;
  if (sql(h) || id1 == nullptr || id2 == nullptr || relation == nullptr) {
    h->IoResult = -2;
    return -2;
  }
  // The incoming value of id2 is read for the trace, although id2 is an output, so the caller must
  // have set it.
  kvdbio::enter_traced(h, "KVDBIO_ReGetLastRelationshipData", *id2, IOId);
  char key[KVIO_MAX_KEY_LENGTH + 1] = "";
  uint32_t number = 0;
  int32_t r = -2;
  // If the key cannot be read, the three outputs keep their old values and the result is -2,
  // without a call to engine_failure.
  if (dBckey(h->hRelatnNdx, key, &number) == KVIO_OK) {
    *id1 = kvdbio::relation_key_id1(key);
    *id2 = kvdbio::relation_key_id2(key);
    *relation = kvdbio::relation_key_relation(key);
    r = 0;
  }
  h->IoResult = r;
  return r;
}

// ---- Older interface ----

int32_t KV_STDCALL Get_First_dB3_Relationship(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                              uint8_t* relationMask, uint16_t IOId) {
  // Tested first because the next line writes to the global handle.
  if (g_global == nullptr) return -2;
  g_global->IOId = IOId;
  return on_global(First_dB3_Relationship_G(id2, relation, id1, relationMask, IOId));
}

// Like the global Next, but passes over relationships equal to the one the caller already holds.
// id2 and relation are therefore inputs too: they must still contain what the previous call
// delivered, or repeats are not recognised.
int32_t KV_STDCALL Get_Next_dB3_Relationship(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                             uint8_t* relationMask, uint16_t IOId) {
  if (g_global == nullptr) return -2;
  g_global->IOId = IOId;
  // Checked here because both are read just below, before any called function could refuse them.
  if (id2 == nullptr || relation == nullptr) return on_global(-2);
  const uint32_t previousId2 = *id2;
  const uint16_t previousRelation = *relation;
  int32_t r = Next_dB3_Relationship_G(id2, relation, id1, relationMask, IOId);
  // Keys with the same ID1, relation and ID2 can still differ in their sequence, which this form
  // does not deliver. With 12/7/34 stored under two sequences, the second is skipped. A different
  // relationship or a non-zero result ends the loop.
  while (r == 0 && *id2 == previousId2 && *relation == previousRelation) {
    // With this debug bit set, each skipped repeat is logged and shown in a message box, which
    // holds up the loop until it is closed.
    if (kvdbio::g_settings != nullptr && (kvdbio::g_settings->debugFlags & 0x0800u) != 0) {
      char text[128];
      std::snprintf(text, sizeof(text), "Duplicate Relation found ID1 = %.3lu, ID2 = %.3lu, rel = %u",
                    static_cast<unsigned long>(id1), static_cast<unsigned long>(*id2),
                    static_cast<unsigned>(*relation));
      ErrorLog(text);
      MessageBoxA(GetFocus(), text, "KV Debug", MB_OK);
    }
    r = Next_dB3_Relationship_G(id2, relation, id1, relationMask, IOId);
  }
  // After skipped repeats this is the result of the last step, so a run of repeats at the end of
  // the query gives the end result and not 0.
  return on_global(r);
}

int32_t KV_STDCALL Get_Done_dB3_Relationship(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                             uint8_t* relationMask, uint16_t IOId) {
  // Goes straight to the handle form, so IOId is not stored and on_global is not called. A null
  // global handle gives 0 here, where the older First and Next give -2.
  return Done_dB3_Relationship_E(g_global, id2, relation, id1, relationMask, IOId);
}

int32_t KV_STDCALL Get_OneOf_dB3_Relationship(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                              uint8_t* relationMask, uint16_t IOId) {
  int32_t r = Get_First_dB3_Relationship(id2, relation, id1, relationMask, IOId);
  // sql_repository is false for a null handle, so after a First refused with -2 for that reason no
  // Done is run.
  if (sql_repository(g_global)) Get_Done_dB3_Relationship(id2, relation, id1, relationMask, IOId);
  return on_global(r);
}

}  // extern "C"
