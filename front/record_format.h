// Field tables, index files and key texts of a file repository.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "kviolib/kviolib.h"
#include "kvdbio/records.h"

namespace kvdbio {

constexpr int kEntityFieldCount = 13;

// Width of the NAME field; a name prefix in a search is at most this long.
constexpr size_t kEntityNameLength = 80;
// The CLASS and TYPE fields that lead a name-index key.
constexpr size_t kClassTypeLength = 10;
inline size_t NameTextLength(const char* text) {
  return text != nullptr ? strnlen(text, kEntityNameLength) : 0;
}

// The scratch space an ENTITY row is read into before it becomes an entity
// record: 200 bytes, blank like a fresh record.
struct EntityScratchRow {
  union {
    char raw[200];
    EntityFileRecord record;
  };
  EntityScratchRow() { std::memset(raw, ' ', sizeof(raw)); }
};

// An entity record's name as text: at most its first 80 characters.
struct EntityName {
  char text[kEntityNameLength + 1];
  explicit EntityName(const char* name) {
    std::snprintf(text, sizeof(text), "%.80s", name != nullptr ? name : "");
  }
};

// The number of types of a class; any class other than 1 or 2 counts as class 3.
inline int TypeCount(uint16_t entityClass) {
  if (entityClass == 1) return kClass1TypeCount;
  if (entityClass == 2) return kClass2TypeCount;
  return kClass3TypeCount;
}
constexpr int kRelatnFieldCount = 4;
extern const FieldDescriptor kEntityFields[kEntityFieldCount];
extern const FieldDescriptor kRelatnFields[kRelatnFieldCount];

// Index key expressions and lengths.
constexpr const char* kEntityNameKeyExpr = "CLASS+TYPE+NAME";
constexpr int kEntityNameKeyLength = 90;
constexpr const char* kEntityIdKeyExpr = "STR(ID,10)";
constexpr int kEntityIdKeyLength = 10;
constexpr const char* kRelatnKeyExpr = "STR(ID,10)+STR(RELATION,5)+STR(ID2,10)+SEQUENCE";
constexpr int kRelatnKeyLength = 35;
constexpr const char* kGuidKeyExpr = "GUID";
constexpr int kGuidKeyLength = 64;

// A relationship as the RELATN record and key carry it.
struct RelatnFields {
  uint32_t id1 = 0;
  uint16_t relation = 0;
  uint32_t id2 = 0;
  char sequence[11] = {};  // without trailing blanks, terminated
};

// Writes the 35 characters of a RELATN record (= its RELATNI key); no terminator.
void format_relatn_record(const RelatnFields& in, RelatnFileRecord* out);
void parse_relatn_record(const RelatnFileRecord& in, RelatnFields* out);

// Key texts, terminated: out holds length + 1 bytes.
// ENTITYT: CLASS (5) + TYPE (5) + NAME (80, blank-padded).
void entity_name_key(uint16_t entityClass, uint16_t type, const char* name, char out[91]);
// ENTITYI: "%10lu".
void entity_id_key(uint32_t id, char out[11]);

// The value of a number field of n characters: its digits, blanks and other
// bytes passed over, negated when a minus sign is among them. Inline, so that
// a row's fields of known width are read without a call each.
inline uint32_t number_field(const char* text, int32_t n) {
  uint32_t v = 0;
  bool negative = false;
  if (text == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) {
    // One test for the common case: a digit, or the blank a number is padded with.
    uint32_t digit = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) - '0';
    if (digit <= 9)
      v = v * 10u + digit;
    else
      negative = negative || text[i] == '-';
  }
  return negative ? 0u - v : v;
}
inline uint16_t word_field(const char* text, int32_t n) {
  return static_cast<uint16_t>(number_field(text, n));
}

}  // namespace kvdbio
