// RELATNI.NDX key texts: ID1 "%10lu" (0-9), relation "%5u" (10-14), ID2
// "%10lu" (15-24), sequence (25-34).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kvdbio/handle.h"
#include "kvdbio/records.h"

namespace kvdbio {

constexpr int kFirstRelation = 2;  // codes 2 to 187 are in use
constexpr int kRelationAt = 10;
constexpr int kRelationId2At = 15;
constexpr int kRelationSequenceAt = 25;
constexpr int kRelationSequenceLength = 10;
constexpr int kRelationPairLength = 25;  // ID1, relation and ID2
constexpr int kRelationKeyLength = 35;

inline uint32_t relation_key_id1(const char* key) { return Num_Char_To_DWord(key, 10); }
inline uint16_t relation_key_relation(const char* key) {
  return Num_Char_To_Word(key + kRelationAt, 5);
}
inline uint32_t relation_key_id2(const char* key) {
  return Num_Char_To_DWord(key + kRelationId2At, 10);
}

// ID1 + relation + ID2: 25 characters and a terminator.
inline void relation_pair_key(uint32_t id1, uint16_t relation, uint32_t id2,
                              char out[kRelationPairLength + 1]) {
  std::snprintf(out, kRelationPairLength + 1, "%10lu%5u%10lu", static_cast<unsigned long>(id1),
                static_cast<unsigned>(relation), static_cast<unsigned long>(id2));
}

// The key read back: its start goes to the handle's key scratch, its record
// number to the current relationship record.
inline void keep_relation_key(EncyclopediaHandle* h, const char* key, uint32_t number) {
  size_t n = strnlen(key, sizeof(h->keyScratch) - 1);
  std::memcpy(h->keyScratch, key, n);
  h->keyScratch[n] = '\0';
  h->curRelationRec = number;
}

}  // namespace kvdbio
