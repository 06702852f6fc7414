// Combined and positioned reads: the relationship-and-entity join cursor (one
// or two hops, each delivering its target entity and memo), the dirty-page
// scan of one class by name from a remembered start entity, the existence
// test by ID, and the exports that bring a cursor back to a remembered row.
// In SQL mode they forward to the SQL library.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"
#include "kvdbio/records.h"

#pragma pack(push, 1)
// One hop of a join (46 bytes in the 32-bit layout).
struct RelAndEntHop {
  uint32_t ID1;            // 0   in: the start entity (kinds 1, 3); out: ID1 of the row
  uint16_t Relation;       // 4   in: the relation (kind 1); out: the row's relation
  uint32_t ID2;            // 6   out: the target entity
  char* Sequence;          // 10  11-byte sequence buffer or null (file repository only)
  uint8_t* RelationMask;   // 14  RelationMask or null
  uint32_t Kind;           // 18  0 no hop (hop 2 only), 1 ERS, 2 All_ES, 3 ES
  EntityRecord* Entity;    // 22  target entity record, or null: none read
  char* Memo;              // 26  32,766-byte memo buffer, or null; read only with Entity
  uint8_t reserved[16];    // 30
};

// The caller's join block (198 bytes in the 32-bit layout). The file
// repository uses IOId and the two hops; the rest belongs to the SQL cursor.
struct RelAndEntQuery {
  uint32_t PageSize;        // 0
  uint16_t IOId;            // 4
  uint32_t RowsRead;        // 6
  uint32_t Variant;         // 10  1 = reader variant (SQL)
  RelAndEntHop Hop1;        // 14
  RelAndEntHop Hop2;        // 60
  RelAndEntHop SavedHop1;   // 106
  RelAndEntHop SavedHop2;   // 152
};
#pragma pack(pop)

KV_EXTERN_C {
KV_API int32_t KV_STDCALL KVDBIO_FirstRelAndEnt(EncyclopediaHandle* h, RelAndEntQuery* query);
KV_API int32_t KV_STDCALL KVDBIO_NextRelAndEnt(EncyclopediaHandle* h, RelAndEntQuery* query);
KV_API int32_t KV_STDCALL KVDBIO_RepoRelAndEnt(EncyclopediaHandle* h, RelAndEntQuery* query);
KV_API int32_t KV_STDCALL KVDBIO_DoneRelAndEnt(EncyclopediaHandle* h, RelAndEntQuery* query);

// Dirty pages: the entities of one class whose types are set in the mask and
// whose names begin with the prefix, by type and name, from the start entity
// (start type, start name, start ID; ID 0: from the start name).
KV_API int32_t KV_STDCALL KVDBIO_FirstNEntity_Dirty(EncyclopediaHandle* h, EntityRecord* record,
                                                    uint16_t cls, uint8_t* typeMask,
                                                    const char* name, int32_t pageSize,
                                                    uint16_t startType, const char* startName,
                                                    uint32_t startId, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_NextNEntity_Dirty(EncyclopediaHandle* h, EntityRecord* record,
                                                   uint16_t cls, uint8_t* typeMask,
                                                   const char* name, int32_t pageSize,
                                                   uint16_t startType, const char* startName,
                                                   uint32_t startId, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_DoneNEntity_Dirty(EncyclopediaHandle* h, EntityRecord* record,
                                                   uint16_t cls, uint8_t* typeMask,
                                                   const char* name, int32_t pageSize,
                                                   uint16_t startType, const char* startName,
                                                   uint32_t startId, uint16_t IOId);
// File repository: row is a 148-byte ENTITY record.
KV_API int32_t KV_STDCALL First_dB3_NEntity_EECT(EncyclopediaHandle* h, char* row, uint16_t cls,
                                                 const char* name, uint32_t unused, uint16_t type,
                                                 const char* startName, uint32_t startId,
                                                 uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_NEntity_EECT(EncyclopediaHandle* h, char* row, uint16_t cls,
                                                const char* name, uint16_t type, uint16_t IOId);

// 0 when the entity exists, -1 when not.
KV_API int32_t KV_STDCALL KVDBIO_EntityExistsByID(EncyclopediaHandle* h, uint32_t id,
                                                  uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_EntityIterator(EncyclopediaHandle* h, uint32_t a, uint32_t b,
                                                uint32_t c, uint32_t d, uint32_t e, uint32_t f);
KV_API int32_t KV_STDCALL KVDBIO_RelationshipIterator(EncyclopediaHandle* h, uint32_t a,
                                                      uint32_t b, uint32_t c, uint32_t d,
                                                      uint32_t e, uint32_t f);

// Leaves the entity query on the entity with that ID among the rows of the
// query (name, class, type, masks as KVDBIO_FirstEntity): 0, or -1 when it is
// not among them. A name of 1 to 79 characters matches that exact name only.
KV_API int32_t KV_STDCALL KVDBIO_RepositionEntity(EncyclopediaHandle* h, const char* name,
                                                  uint16_t cls, uint16_t type, TypeMaskSet* masks,
                                                  uint32_t id, uint16_t IOId);
// On the global handle.
KV_API int32_t KV_STDCALL RepositionBy2IdsAndRel(uint32_t id1, uint32_t id2, uint16_t relation,
                                                 uint16_t IOId);
// 1 when repositioned, else 0.
KV_API int32_t KV_STDCALL bRepositionRelById(uint32_t id2, uint32_t id1, uint16_t relation,
                                             uint32_t unused, uint16_t IOId);
KV_API int32_t KV_STDCALL bRepositionRelByIdSql(uint32_t id2, uint32_t id1, uint16_t relation,
                                                uint32_t unused, uint16_t IOId);
KV_API int32_t KV_STDCALL bRepositionRelById_old(uint32_t id2, uint32_t id1, uint16_t relation,
                                                 uint8_t* relationMask, uint16_t IOId);
}
