// Entity records, memo buffers and index keys as the entity tests build and
// read them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvdbio/records.h"
#include "kvdbio/handle.h"
#include "kviolib/kviolib.h"
#include "record_format.h"

namespace kvtest {

inline EntityRecord MakeEntity(uint32_t id, uint16_t cls, uint16_t type, const char* name) {
  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  e.ID = id;
  e.Class = cls;
  e.Type = type;
  e.TypeCopy = type;
  std::snprintf(e.Name, sizeof(e.Name), "%s", name);
  std::snprintf(e.Audit, sizeof(e.Audit), "tester");
  e.UpdateDate = 1700000000;
  return e;
}

// A memo buffer of the size the interface works with.
struct Memo {
  std::vector<char> bytes = std::vector<char>(32766, '\0');
  explicit Memo(const std::string& text = "") { set(text); }
  void set(const std::string& text) { std::memcpy(bytes.data(), text.c_str(), text.size() + 1); }
  char* get() { return bytes.data(); }
  std::string str() const { return bytes.data(); }
};

inline std::string Prop(const std::string& name, const std::string& value) {
  return "[[[" + name + "]]]\r\n" + value + "\r\n";
}

// Every key of an index: text -> record numbers.
inline std::multimap<std::string, uint32_t> IndexKeys(uint32_t index) {
  std::multimap<std::string, uint32_t> out;
  EXPECT_EQ(dBrewind(index), 0);
  char key[KVIO_MAX_KEY_LENGTH + 1];
  uint32_t number = 0;
  while (dBnkey(index, key, &number) == 0) out.emplace(key, number);
  return out;
}

// The name and ID keys that the live records of the handle's ENTITY.DBF
// give, each with its record number.
struct LiveKeys {
  std::multimap<std::string, uint32_t> name, id;
};
inline LiveKeys KeysOfLiveRecords(const EncyclopediaHandle* h) {
  LiveKeys keys;
  uint32_t count = 0;
  EXPECT_EQ(dBsize(h->hEntityDbf, &count), 0);
  for (uint32_t n = 1; n <= count; ++n) {
    EntityFileRecord r;
    uint8_t deleted = 0;
    EXPECT_EQ(dBgetr(h->hEntityDbf, n, reinterpret_cast<char*>(&r), &deleted), 0);
    if (deleted != 0) continue;
    keys.name.emplace(std::string(r.CLASS, 5) + std::string(r.TYPE, 5) + std::string(r.NAME, 80), n);
    keys.id.emplace(std::string(r.ID, 10), n);
  }
  return keys;
}

// Appends one RELATN record and its key, as the relationship writers store
// each half of a relationship; returns its record number.
inline uint32_t AppendRelationHalf(EncyclopediaHandle* h, uint32_t id1, uint16_t relation,
                                   uint32_t id2, const char* sequence = "") {
  kvdbio::RelatnFields f;
  f.id1 = id1;
  f.relation = relation;
  f.id2 = id2;
  std::snprintf(f.sequence, sizeof(f.sequence), "%s", sequence);
  RelatnFileRecord r;
  kvdbio::format_relatn_record(f, &r);
  uint32_t count = 0;
  EXPECT_EQ(dBsize(h->hRelatnDbf, &count), 0);
  EXPECT_EQ(dBputr(h->hRelatnDbf, count + 1, reinterpret_cast<const char*>(&r)), 0);
  char key[36];
  std::memcpy(key, &r, 35);
  key[35] = '\0';
  EXPECT_EQ(dBakey(h->hRelatnNdx, key, count + 1), 0);
  return count + 1;
}

// Deletes an entity the way the writers do: both of its keys are removed and
// the record is marked deleted.
inline void RemoveEntityRecord(EncyclopediaHandle* h, uint32_t number) {
  EntityFileRecord r;
  uint8_t status = 0;
  ASSERT_EQ(dBgetr(h->hEntityDbf, number, reinterpret_cast<char*>(&r), &status), 0);
  char key[91];
  std::memcpy(key, r.CLASS, 5);
  std::memcpy(key + 5, r.TYPE, 5);
  std::memcpy(key + 10, r.NAME, 80);
  key[90] = '\0';
  ASSERT_EQ(dBrmvkey(h->hEntityNameNdx, key, number), 0);
  char idKey[11];
  std::memcpy(idKey, r.ID, 10);
  idKey[10] = '\0';
  ASSERT_EQ(dBrmvkey(h->hEntityIdNdx, idKey, number), 0);
  ASSERT_EQ(dBdelete(h->hEntityDbf, number), 0);
}

}  // namespace kvtest
