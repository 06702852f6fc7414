// The relationship-and-entity join cursor of a file repository, built from
// the relationship choosers and the entity lookup by ID.
//
// Both hops walk the one relationship index of the handle, so a two-hop walk
// repositions hop 1 on its current row (by its two IDs and relation) before
// it moves hop 1 on after hop 2's rows are used up.
#include <cstring>

#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/join_api.h"
#include "kvdbio/relation_api.h"

namespace kvdbio {
namespace {

// Relations of the hops that are not enabled: a kind-1 hop gives -1 at once,
// the masks of kinds 2 and 3 lose them.
int32_t check_hops(EncyclopediaHandle* h, RelAndEntQuery* q) {
  for (RelAndEntHop* hop : {&q->Hop1, &q->Hop2}) {
    uint32_t kind = hop->Kind;
    if (kind == 1) {
      if (bRelationEnabled(h, hop->Relation) == 0) return -1;
    } else if (kind == 2 || kind == 3) {
      ClearDisabledRelations(h, hop->RelationMask);
    }
  }
  return 0;
}

// The hop's target entity and, with it, its memo.
int32_t read_target(EncyclopediaHandle* h, RelAndEntHop* hop, uint16_t IOId) {
  EntityRecord* entity = hop->Entity;
  if (entity == nullptr) return 0;
  int32_t r = KVDBIO_FirstEntityByID(h, entity, hop->ID2, IOId);
  char* memo = hop->Memo;
  if (r == 0 && memo != nullptr) r = KVDBIO_ReadEntityMemo(h, memo, IOId);
  return r;
}

using Chooser = int32_t(KV_STDCALL*)(EncyclopediaHandle*, uint32_t*, uint16_t*, uint32_t*, char*,
                                     uint8_t*, int32_t, uint16_t);

// First or next relationship row of a hop, then its target. The hop's fields
// are packed: the chooser fills aligned copies.
int32_t hop_step(EncyclopediaHandle* h, RelAndEntHop* hop, Chooser chooser, uint16_t IOId) {
  uint32_t id1 = hop->ID1, id2 = hop->ID2;
  uint16_t relation = hop->Relation;
  int32_t r = chooser(h, &id2, &relation, &id1, hop->Sequence, hop->RelationMask,
                      static_cast<int32_t>(hop->Kind), IOId);
  hop->ID1 = id1;
  hop->ID2 = id2;
  hop->Relation = relation;
  if (r != 0) return r;
  return read_target(h, hop, IOId);
}

int32_t hop_first(EncyclopediaHandle* h, RelAndEntHop* hop, uint16_t IOId) {
  return hop_step(h, hop, KVDBIO_FirstRelationship, IOId);
}

int32_t hop_next(EncyclopediaHandle* h, RelAndEntHop* hop, uint16_t IOId) {
  int32_t r = hop_step(h, hop, KVDBIO_NextRelationship, IOId);
  return r == -4 ? -1 : r;
}

int32_t hop_reposition(EncyclopediaHandle* h, RelAndEntHop* hop, uint16_t IOId) {
  int32_t r = RepositionBy2IdsAndRel_E(h, hop->ID1, hop->ID2, hop->Relation, IOId);
  if (r != 0) return r;
  return read_target(h, hop, IOId);
}

// Hop 1 back on its row after hop 2 moved the index. Its entity and memo
// are the ones already read for that row, unless hop 2 read into the same
// buffers: then they are read again.
int32_t hop1_back(EncyclopediaHandle* h, RelAndEntQuery* q, uint16_t IOId) {
  RelAndEntHop& one = q->Hop1;
  const RelAndEntHop& two = q->Hop2;
  bool shared = (one.Entity != nullptr && one.Entity == two.Entity) ||
                (one.Memo != nullptr && one.Memo == two.Memo);
  if (shared) return hop_reposition(h, &one, IOId);
  return RepositionBy2IdsAndRel_E(h, one.ID1, one.ID2, one.Relation, IOId);
}

// Hop 2 from hop 1's target; when it has no rows, hop 1 moves on.
int32_t second_hop_from_here(EncyclopediaHandle* h, RelAndEntQuery* q, uint16_t IOId) {
  for (;;) {
    q->Hop2.ID1 = q->Hop1.ID2;
    int32_t r = hop_first(h, &q->Hop2, IOId);
    if (r != -1 && r != -2) return r;
    r = hop1_back(h, q, IOId);
    if (r != 0) return r;
    r = hop_next(h, &q->Hop1, IOId);
    if (r != 0) return r;
  }
}

int32_t walk_first(EncyclopediaHandle* h, RelAndEntQuery* q) {
  uint16_t IOId = q->IOId;
  int32_t r = hop_first(h, &q->Hop1, IOId);
  if (q->Hop2.Kind == 0 || r != 0) return r;
  return second_hop_from_here(h, q, IOId);
}

int32_t walk_next(EncyclopediaHandle* h, RelAndEntQuery* q) {
  uint16_t IOId = q->IOId;
  if (q->Hop2.Kind == 0) return hop_next(h, &q->Hop1, IOId);
  int32_t r = hop_next(h, &q->Hop2, IOId);
  if (r != -1) return r;
  for (;;) {
    // Hop 2's search moved the index off hop 1's row.
    r = hop1_back(h, q, IOId);
    if (r != 0) return r;
    r = hop_next(h, &q->Hop1, IOId);
    if (r != 0) return r;
    q->Hop2.ID1 = q->Hop1.ID2;
    r = hop_first(h, &q->Hop2, IOId);
    if (r != -1) return r;
  }
}

}  // namespace
}  // namespace kvdbio

extern "C" {

int32_t KV_STDCALL KVDBIO_FirstRelAndEnt(EncyclopediaHandle* h, RelAndEntQuery* query) {
  if (h == nullptr) return -2;
  int32_t r = query == nullptr ? -2 : kvdbio::check_hops(h, query);
  if (r == 0) r = h->sqlSwitch != 0 ? First_ADO_RelAndEnt(h, query) : kvdbio::walk_first(h, query);
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_NextRelAndEnt(EncyclopediaHandle* h, RelAndEntQuery* query) {
  if (h == nullptr) return -2;
  int32_t r = query == nullptr ? -2 : kvdbio::check_hops(h, query);
  if (r == 0) r = h->sqlSwitch != 0 ? Next_ADO_RelAndEnt(h, query) : kvdbio::walk_next(h, query);
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_RepoRelAndEnt(EncyclopediaHandle* h, RelAndEntQuery* query) {
  if (h == nullptr) return -2;
  int32_t r = query == nullptr ? -2 : kvdbio::check_hops(h, query);
  if (r == 0) {
    if (h->sqlSwitch != 0) {
      r = Repo_ADO_RelAndEnt(h, query);
    } else {
      RelAndEntHop* hop = query->Hop2.Kind != 0 ? &query->Hop2 : &query->Hop1;
      r = kvdbio::hop_reposition(h, hop, query->IOId);
    }
  }
  h->IoResult = r;
  return r;
}

int32_t KV_STDCALL KVDBIO_DoneRelAndEnt(EncyclopediaHandle* h, RelAndEntQuery* query) {
  if (h == nullptr) return -2;
  if (h->sqlSwitch != 0) return Done_ADO_RelAndEnt(h, query);
  return 0;
}

}  // extern "C"
