// The existence test by ID, the iterator stubs, and the exports that bring an
// entity or relationship cursor back to a remembered row.
#include <cstring>

#include "globals.h"
#include "record_format.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/join_api.h"
#include "kvdbio/relation_api.h"

namespace kvdbio {
namespace {

// Both limits count the first row too. A walk that reaches its limit ends as not found, so a row
// beyond it is never reached.
constexpr int kRepositionRowsMax = 100000;
constexpr int kRelationWalkMax = 10000;

}  // namespace
}  // namespace kvdbio

using kvdbio::g_global;

extern "C" {

int32_t KV_STDCALL KVDBIO_EntityExistsByID(EncyclopediaHandle* h, uint32_t id, uint16_t IOId) {
  if (h == nullptr) return -2;
  int32_t r;
  if (h->sqlSwitch != 0) {
    r = KVADOIO_EntityExistsById(h, id, IOId);
  } else {
    // The row is read only because the lookup needs somewhere to put it. The return code alone is
    // the answer, and the row is dropped with the block.
    kvdbio::EntityScratchRow row;
    r = dB3_Entity_Via_Id_EE(h, row.raw, id, IOId);
  }
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_EntityIterator(EncyclopediaHandle* h, uint32_t, uint32_t, uint32_t,
                                         uint32_t, uint32_t, uint32_t) {
  if (h != nullptr) h->IoResult = 0;
  return 0;
}

int32_t KV_STDCALL KVDBIO_RelationshipIterator(EncyclopediaHandle* h, uint32_t, uint32_t, uint32_t,
                                               uint32_t, uint32_t, uint32_t) {
  if (h != nullptr) h->IoResult = -2;
  return -2;
}

// In a file repository the cursor is moved by reading: the same first and next calls a caller
// would make are repeated until the ID turns up, and the walk stops there, so a following
// KVDBIO_NextEntity with the same arguments goes on after that row. When the ID is not found, the
// cursor stays where the walk ended.
int32_t KV_STDCALL KVDBIO_RepositionEntity(EncyclopediaHandle* h, const char* name, uint16_t cls,
                                           uint16_t type, TypeMaskSet* masks, uint32_t id,
                                           uint16_t IOId) {
  if (h == nullptr) return -2;
  int32_t r;
  if (h->sqlSwitch != 0) {
    r = KVADOIO_RepositionEntity(h, name, cls, type, masks, id, IOId);
  } else {
    // A name is matched whole: blank-padded to the stored width (a longer one is cut).
    char exact[kvdbio::kEntityNameLength + 1] = "";
    // With no name text, exact stays empty and no padding is added, since a run of blanks would
    // itself be a name to match.
    size_t n = kvdbio::NameTextLength(name);
    if (n > 0) {
      std::memcpy(exact, name, n);
      std::memset(exact + n, ' ', kvdbio::kEntityNameLength - n);
      exact[kvdbio::kEntityNameLength] = '\0';
    }
    if (g_global != nullptr) g_global->IOId = IOId;
    EntityRecord scratch;
    // This stands unless the ID is met. The end of the rows, a failed read and the row limit all
    // come out as -1; the code in step is not passed on.
    r = -1;
    for (int row = 0; row < kvdbio::kRepositionRowsMax; ++row) {
      int32_t step = row == 0 ? KVDBIO_FirstEntity(h, &scratch, exact, cls, type, masks, IOId)
                              : KVDBIO_NextEntity(h, &scratch, exact, cls, type, masks, IOId);
      if (step != 0) break;
      if (scratch.ID == id) {
        r = 0;
        break;
      }
    }
  }
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL RepositionBy2IdsAndRel(uint32_t id1, uint32_t id2, uint16_t relation,
                                          uint16_t IOId) {
  if (g_global == nullptr) return -2;
  return RepositionBy2IdsAndRel_E(g_global, id1, id2, relation, IOId);
}

// The IDs arrive here as id2, id1 and are handed on as id1, id2. The result is turned round as
// well: 0 becomes 1, and any other code, such as -2 for no global handle, becomes 0.
int32_t KV_STDCALL bRepositionRelById(uint32_t id2, uint32_t id1, uint16_t relation, uint32_t,
                                      uint16_t IOId) {
  return RepositionBy2IdsAndRel(id1, id2, relation, IOId) == 0 ? 1 : 0;
}

int32_t KV_STDCALL bRepositionRelByIdSql(uint32_t id2, uint32_t id1, uint16_t relation,
                                         uint32_t unused, uint16_t IOId) {
  return bRepositionRelById(id2, id1, relation, unused, IOId);
}

// Walks the relationships of id1 that relationMask lets through, instead of seeking the row
// directly.
int32_t KV_STDCALL bRepositionRelById_old(uint32_t id2, uint32_t id1, uint16_t relation,
                                          uint8_t* relationMask, uint16_t IOId) {
  uint32_t foundId2 = 0;
  uint16_t foundRelation = 0;
  for (int row = 0; row < kvdbio::kRelationWalkMax; ++row) {
    int32_t r = row == 0 ? Get_First_dB3_Relationship(&foundId2, &foundRelation, id1, relationMask, IOId)
                         : Get_Next_dB3_Relationship(&foundId2, &foundRelation, id1, relationMask, IOId);
    if (r != 0) return 0;
    // Both parts must match, because the same two entities can be joined by more than one
    // relation.
    if (foundId2 == id2 && foundRelation == relation) return 1;
  }
  return 0;
}

}  // extern "C"
