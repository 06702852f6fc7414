// Relationships: (ID1, relation, ID2) with a sequence text of up to 10
// characters, always stored with the inverse (ID2, relation XOR 1, ID1).
//
// Query forms: ERS (ID1 and one relation), ER (ERS without sequence buffer),
// ES (ID1 and the relations set in a RelationMask), E (ES without sequence
// buffer), All_ES (every relationship whose relation is set in the mask; null
// = every relation), All_E. G forms work on the global handle. Chooser kinds:
// 1 ERS, 2 All_ES, 3 ES. Sequence buffers hold 11 bytes. Results: 0 a row,
// -1 none, -4 end of a Next range, -2 failure.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

// Declares the exported calls that walk, add, delete and check links between entities, on a handle
// passed in or on the global one. A walk begins with a First call, and Next goes on from the
// current index position, so code that moves that position in between has to reposition before the
// next Next. What the query fixes is passed by value and what can differ from row to row by
// pointer: relation becomes a pointer in the mask forms, id1 also in the All forms. The choosers
// take both by pointer, so one signature fits all three kinds. Adding (5, 12, 9) also stores (9,
// 13, 5), since 12 XOR 1 is 13.
KV_EXTERN_C {

KV_API int32_t KV_STDCALL First_dB3_Relationship_ERS(EncyclopediaHandle* h, uint32_t* id2,
                                                     uint16_t relation, uint32_t id1,
                                                     char* sequence, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_ERS(EncyclopediaHandle* h, uint32_t* id2,
                                                    uint16_t relation, uint32_t id1,
                                                    char* sequence, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_ERS(EncyclopediaHandle* h, uint32_t* id2,
                                                    uint16_t relation, uint32_t id1,
                                                    char* sequence, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Relationship_ERS(EncyclopediaHandle* h, uint32_t* id2,
                                                     uint16_t relation, uint32_t id1,
                                                     char* sequence, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Relationship_ER(EncyclopediaHandle* h, uint32_t* id2,
                                                    uint16_t relation, uint32_t id1, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_ER(EncyclopediaHandle* h, uint32_t* id2,
                                                   uint16_t relation, uint32_t id1, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_ER(EncyclopediaHandle* h, uint32_t* id2,
                                                   uint16_t relation, uint32_t id1, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Relationship_ER(EncyclopediaHandle* h, uint32_t* id2,
                                                    uint16_t relation, uint32_t id1, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Relationship_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                    uint16_t* relation, uint32_t id1,
                                                    char* sequence, uint8_t* relationMask,
                                                    uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                   uint16_t* relation, uint32_t id1,
                                                   char* sequence, uint8_t* relationMask,
                                                   uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                   uint16_t* relation, uint32_t id1,
                                                   char* sequence, uint8_t* relationMask,
                                                   uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Relationship_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                    uint16_t* relation, uint32_t id1,
                                                    char* sequence, uint8_t* relationMask,
                                                    uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t* id2,
                                                   uint16_t* relation, uint32_t id1,
                                                   uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t* id2,
                                                  uint16_t* relation, uint32_t id1,
                                                  uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t* id2,
                                                  uint16_t* relation, uint32_t id1,
                                                  uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t* id2,
                                                   uint16_t* relation, uint32_t id1,
                                                   uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Relationship_All_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                        uint16_t* relation, uint32_t* id1,
                                                        char* sequence, uint8_t* relationMask,
                                                        uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_All_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                       uint16_t* relation, uint32_t* id1,
                                                       char* sequence, uint8_t* relationMask,
                                                       uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_All_ES(EncyclopediaHandle* h, uint32_t* id2,
                                                       uint16_t* relation, uint32_t* id1,
                                                       char* sequence, uint8_t* relationMask,
                                                       uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Relationship_All_E(EncyclopediaHandle* h, uint32_t* id2,
                                                       uint16_t* relation, uint32_t* id1,
                                                       uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_All_E(EncyclopediaHandle* h, uint32_t* id2,
                                                      uint16_t* relation, uint32_t* id1,
                                                      uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_All_E(EncyclopediaHandle* h, uint32_t* id2,
                                                      uint16_t* relation, uint32_t* id1,
                                                      uint8_t* relationMask, uint16_t IOId);

// Global handle. Next and Done of GRS take the sequence buffer second.
KV_API int32_t KV_STDCALL First_dB3_Relationship_GRS(uint32_t* id2, uint16_t relation, uint32_t id1,
                                                     char* sequence, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_GRS(uint32_t* id2, char* sequence,
                                                    uint16_t relation, uint32_t id1, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_GRS(uint32_t* id2, char* sequence,
                                                    uint16_t relation, uint32_t id1, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Relationship_GRS(uint32_t* id2, uint16_t relation, uint32_t id1,
                                                     char* sequence, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Relationship_GR(uint32_t* id2, uint16_t relation, uint32_t id1,
                                                    uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_GR(uint32_t* id2, uint16_t relation, uint32_t id1,
                                                   uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_GR(uint32_t* id2, uint16_t relation, uint32_t id1,
                                                   uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Relationship_GR(uint32_t* id2, uint16_t relation, uint32_t id1,
                                                    uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Relationship_GS(uint32_t* id2, uint16_t* relation,
                                                    uint32_t id1, char* sequence,
                                                    uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_GS(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                                   char* sequence, uint8_t* relationMask,
                                                   uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_GS(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                                   char* sequence, uint8_t* relationMask,
                                                   uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Relationship_GS(uint32_t* id2, uint16_t* relation,
                                                    uint32_t id1, char* sequence,
                                                    uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL First_dB3_Relationship_G(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                                   uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Next_dB3_Relationship_G(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                                  uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL Done_dB3_Relationship_G(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                                  uint8_t* relationMask, uint16_t IOId);
KV_API int32_t KV_STDCALL OneOf_dB3_Relationship_G(uint32_t* id2, uint16_t* relation, uint32_t id1,
                                                   uint8_t* relationMask, uint16_t IOId);

// Choosers by kind (1 ERS, 2 All_ES, 3 ES); relations that are not enabled are
// first cleared from the mask.
KV_API int32_t KV_STDCALL KVDBIO_FirstRelationship(EncyclopediaHandle* h, uint32_t* id2,
                                                   uint16_t* relation, uint32_t* id1,
                                                   char* sequence, uint8_t* relationMask,
                                                   int32_t kind, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_NextRelationship(EncyclopediaHandle* h, uint32_t* id2,
                                                  uint16_t* relation, uint32_t* id1,
                                                  char* sequence, uint8_t* relationMask,
                                                  int32_t kind, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_DoneRelationship(EncyclopediaHandle* h, uint32_t* id2,
                                                  uint16_t* relation, uint32_t* id1,
                                                  char* sequence, uint8_t* relationMask,
                                                  int32_t kind, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_OneOfRelationship(EncyclopediaHandle* h, uint32_t* id2,
                                                   uint16_t* relation, uint32_t* id1,
                                                   char* sequence, uint8_t* relationMask,
                                                   int32_t kind, uint16_t IOId);

// Writes and checks. Adding stores the pair (never twice, whatever the
// sequence); deleting removes both halves; relation 0 deletes every relation
// from ID1 to ID2. List deletes end at the first 0 in either ID list.
KV_API int32_t KV_STDCALL KVDBIO_AddRelationship(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                                 uint16_t relation, const char* sequence,
                                                 uint16_t IOId);
KV_API int32_t KV_STDCALL Add_dB3_Relationship_E(EncyclopediaHandle* h, uint32_t id1, uint32_t id2,
                                                 uint16_t relation, uint16_t IOId);
KV_API int32_t KV_STDCALL Add_dB3_Relationship_GS(uint32_t id1, uint32_t id2, uint16_t relation,
                                                  const char* sequence, uint16_t IOId);
KV_API int32_t KV_STDCALL Add_dB3_Relationship_G(uint32_t id1, uint32_t id2, uint16_t relation,
                                                 uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_DeleteRelationship(EncyclopediaHandle* h, uint32_t id1,
                                                    uint32_t id2, uint16_t relation, uint16_t IOId);
KV_API int32_t KV_STDCALL KVDBIO_DeleteRelationships(EncyclopediaHandle* h, const uint32_t* id1List,
                                                     const uint32_t* id2List,
                                                     const uint16_t* relationList, uint16_t IOId);
// 0 when (ID1, relation, ID2) exists, -1 when not.
KV_API int32_t KV_STDCALL KVDBIO_CheckRelationship(EncyclopediaHandle* h, uint32_t id1,
                                                   uint32_t id2, uint16_t relation, uint16_t IOId);
KV_API int32_t KV_STDCALL Check_dB3_Relationship_G(uint32_t id1, uint32_t id2, uint16_t relation,
                                                   uint16_t IOId);

// Positions the relationship index so that a following Next continues there.
KV_API int32_t KV_STDCALL KVDBIO_RepositionRelationship(EncyclopediaHandle* h, uint32_t id1,
                                                        uint16_t relation, uint32_t id2,
                                                        char* sequence, uint8_t* relationMask,
                                                        int32_t kind, uint16_t IOId);
KV_API int32_t KV_STDCALL RepositionBy2IdsAndRel_E(EncyclopediaHandle* h, uint32_t id1,
                                                   uint32_t id2, uint16_t relation, uint16_t IOId);
// The relationship under the index position (file repository only).
KV_API int32_t KV_STDCALL KVDBIO_ReGetLastRelationshipData(EncyclopediaHandle* h, uint32_t* id1,
                                                           uint32_t* id2, uint16_t* relation,
                                                           uint16_t IOId);

// Older interface on the global handle. Get_Next skips rows that repeat the
// previous ID2 and relation.
KV_API int32_t KV_STDCALL Get_First_dB3_Relationship(uint32_t* id2, uint16_t* relation,
                                                     uint32_t id1, uint8_t* relationMask,
                                                     uint16_t IOId);
KV_API int32_t KV_STDCALL Get_Next_dB3_Relationship(uint32_t* id2, uint16_t* relation,
                                                    uint32_t id1, uint8_t* relationMask,
                                                    uint16_t IOId);
KV_API int32_t KV_STDCALL Get_OneOf_dB3_Relationship(uint32_t* id2, uint16_t* relation,
                                                     uint32_t id1, uint8_t* relationMask,
                                                     uint16_t IOId);
KV_API int32_t KV_STDCALL Get_Done_dB3_Relationship(uint32_t* id2, uint16_t* relation,
                                                    uint32_t id1, uint8_t* relationMask,
                                                    uint16_t IOId);
KV_API int32_t KV_STDCALL Add_dB3_Relationship(uint32_t id1, uint32_t id2, uint16_t relation,
                                               uint16_t IOId);
KV_API int32_t KV_STDCALL Check_dB3_Relationship(uint32_t id1, uint32_t id2, uint16_t relation,
                                                 uint16_t IOId);
}
