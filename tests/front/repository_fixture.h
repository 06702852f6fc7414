// A file repository on real files in a fresh folder, filled straight through
// the record engine (records, memos and index keys, as the entity and
// relationship writers store them), and a scan of everything it holds.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "entity_records.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/guid_index_api.h"
#include "kviolib/kviolib.h"
#include "kviolib/testing.h"
#include "log_fixture.h"
#include "record_format.h"

namespace kvtest {

// Keeps the status panel's texts besides the boxes.
class StatusSink : public RecordingSink {
 public:
  void status_text(const std::string& text, int) override { statuses.push_back(text); }
  std::vector<std::string> statuses;
};

// What a repository holds, by value, independent of record numbers.
struct RepositoryScan {
  // Live entity records by ID: the record text without its memo reference, and the memo.
  std::map<uint32_t, std::pair<std::string, std::string>> entities;
  // Live relationship records.
  std::multimap<std::string, int> relations;
  // Index keys, each with the ID (or relationship text) of the record it points at.
  std::vector<std::pair<std::string, std::string>> nameKeys, idKeys, relationKeys, guidKeys;
  uint32_t entityRecords = 0, relationRecords = 0;

  bool operator==(const RepositoryScan& o) const {
    return entities == o.entities && relations == o.relations && nameKeys == o.nameKeys &&
           idKeys == o.idKeys && relationKeys == o.relationKeys && guidKeys == o.guidKeys;
  }
};

class RepositoryTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    kvui::set_sink(&status_);
    global_.bKeyHasClass = 1;
    ASSERT_EQ(Create_dB3_Databases(ency_.c_str(), 0, 0, 5), 0);
    Open();
  }
  void TearDown() override {
    kvio::testing::clear_write_fault();
    while (global_.openCount > 0) Close_dB3_Databases_E(&global_, 0);
    kvui::set_sink(&sink_);
    LogTest::TearDown();
  }

  void Open() { ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &global_, 0, 0, 1), 0); }
  void Close() { Close_dB3_Databases_E(&global_, 2); }
  std::string File(const char* name) const { return ency_ + name; }

  static std::string Guid(uint32_t id) {
    char text[64];
    std::snprintf(text, sizeof(text), "{%08X-0000-4000-8000-%012X}", id, id * 7);
    return text;
  }
  static std::string MemoWithGuid(uint32_t id, const std::string& more = "") {
    return "[[[GUID]]]\r\n" + Guid(id) + "\r\n" + more;
  }

  // Appends an entity as the writer stores it; returns its record number.
  uint32_t AddEntity(uint32_t id, int cls, int type, const std::string& name,
                     const std::string& memo, const char* classText = nullptr) {
    EntityFileRecord r;
    std::memset(&r, ' ', sizeof(r));
    std::memcpy(r.NAME, name.data(), name.size());
    char text[32];
    std::snprintf(text, sizeof(text), "%10u", id);
    std::memcpy(r.ID, text, 10);
    std::snprintf(text, sizeof(text), "%5d", cls);
    std::memcpy(r.CLASS, classText != nullptr ? classText : text, 5);
    std::snprintf(text, sizeof(text), "%5d", type);
    std::memcpy(r.TYPE, text, 5);
    std::memcpy(r.NUMBER, "    0", 5);
    r.TOARROW = 'F';
    r.FROMARROW = 'F';
    std::memcpy(r.UPDATDATE, "20260615", 8);
    std::memcpy(r.UPDATTIME, "123456", 6);
    if (!memo.empty()) {
      EXPECT_EQ(dBputm(global_.hEntityDbt, memo.c_str(), r.DESCRIPTN), 0);
    }
    uint32_t size = 0;
    EXPECT_EQ(dBsize(global_.hEntityDbf, &size), 0);
    EXPECT_EQ(dBputr(global_.hEntityDbf, size + 1, reinterpret_cast<char*>(&r)), 0);
    char key[91];
    kvdbio::entity_name_key(static_cast<uint16_t>(cls), static_cast<uint16_t>(type), name.c_str(),
                            key);
    if (classText != nullptr) std::memcpy(key, classText, 5);
    EXPECT_EQ(dBakey(global_.hEntityNameNdx, key, size + 1), 0);
    std::snprintf(text, sizeof(text), "%10u", id);
    EXPECT_EQ(dBakey(global_.hEntityIdNdx, text, size + 1), 0);
    return size + 1;
  }

  // Deletes an entity as the writer does: keys removed, record marked.
  void DeleteEntity(uint32_t number) { RemoveEntityRecord(&global_, number); }

  // Stores (id1, relation, id2) and its inverse; returns the forward record number.
  uint32_t AddRelation(uint32_t id1, uint16_t relation, uint32_t id2, const char* sequence = "") {
    uint32_t first = AppendRelationHalf(&global_, id1, relation, id2, sequence);
    AppendRelationHalf(&global_, id2, static_cast<uint16_t>(relation ^ 1), id1, sequence);
    return first;
  }

  void DeleteRelationRecord(uint32_t number) {
    char r[36] = {};
    uint8_t status = 0;
    ASSERT_EQ(dBgetr(global_.hRelatnDbf, number, r, &status), 0);
    ASSERT_EQ(dBrmvkey(global_.hRelatnNdx, r, number), 0);
    ASSERT_EQ(dBdelete(global_.hRelatnDbf, number), 0);
  }

  // Every key of an index, each with `target` of the record it points at.
  template <typename Target>
  static std::vector<std::pair<std::string, std::string>> Keys(uint32_t index, Target target) {
    std::vector<std::pair<std::string, std::string>> out;
    EXPECT_EQ(dBrewind(index), 0);
    char key[KVIO_MAX_KEY_LENGTH + 1];
    uint32_t number = 0;
    while (dBnkey(index, key, &number) == 0) out.push_back({key, target(number)});
    return out;
  }

  // Scans the repository through the open file set of the global handle.
  RepositoryScan Scan() {
    RepositoryScan s;
    dBsize(global_.hEntityDbf, &s.entityRecords);
    dBsize(global_.hRelatnDbf, &s.relationRecords);
    auto entityId = [this](uint32_t number) {
      EntityFileRecord r;
      uint8_t status = 0;
      if (dBgetr(global_.hEntityDbf, number, reinterpret_cast<char*>(&r), &status) != 0)
        return std::string("?");
      return std::string(r.ID, 10) + (status ? "(deleted)" : "");
    };
    auto relation = [this](uint32_t number) {
      char r[36] = {};
      uint8_t status = 0;
      if (dBgetr(global_.hRelatnDbf, number, r, &status) != 0) return std::string("?");
      return std::string(r, 35) + (status ? "(deleted)" : "");
    };
    std::vector<char> memo(KVIO_MEMO_BUFFER_SIZE);
    for (uint32_t n = 1; n <= s.entityRecords; ++n) {
      EntityFileRecord r;
      uint8_t status = 0;
      EXPECT_EQ(dBgetr(global_.hEntityDbf, n, reinterpret_cast<char*>(&r), &status), 0);
      if (status != 0) continue;
      memo[0] = '\0';
      if (std::string(r.DESCRIPTN, 10) != std::string(10, ' ')) {
        EXPECT_EQ(dBgetm(global_.hEntityDbt, r.DESCRIPTN, memo.data()), 0);
      }
      uint32_t id = static_cast<uint32_t>(std::stoul(std::string(r.ID, 10)));
      s.entities[id] = {std::string(reinterpret_cast<char*>(&r), 138), memo.data()};
    }
    for (uint32_t n = 1; n <= s.relationRecords; ++n) {
      char r[36] = {};
      uint8_t status = 0;
      EXPECT_EQ(dBgetr(global_.hRelatnDbf, n, r, &status), 0);
      if (status == 0) s.relations.insert({std::string(r, 35), 0});
    }
    s.nameKeys = Keys(global_.hEntityNameNdx, entityId);
    s.idKeys = Keys(global_.hEntityIdNdx, entityId);
    s.relationKeys = Keys(global_.hRelatnNdx, relation);
    if (global_.hGuidNdx != 0) s.guidKeys = Keys(global_.hGuidNdx, entityId);
    return s;
  }

  StatusSink status_;
};

}  // namespace kvtest
