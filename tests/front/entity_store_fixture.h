// A new file repository in a fresh temporary folder, opened on a handle that
// is also the global handle, with helpers that write entities and
// relationships straight through the record engine (records, index keys and
// memos) or through the entity writers, and checks that walk every index
// against the records.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "box_recorder.h"
#include "entity_records.h"
#include "fileset.h"
#include "front_fixture.h"
#include "globals.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/kvdutils.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/handle.h"
#include "kvdbio/log_api.h"
#include "kvdbio/records.h"
#include "kvdbio/relation_api.h"
#include "kvdbio/settings.h"
#include "kviolib/kviolib.h"
#include "kviolib/testing.h"
#include "kvui/ui.h"
#include "record_format.h"

namespace kvtest {

// A RELATN record as read back.
struct RelationRow {
  uint32_t id1;
  uint16_t relation;
  uint32_t id2;
  std::string sequence;
  bool deleted;
  bool operator==(const RelationRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RelationRow& r) {
  return os << "(" << r.id1 << "," << r.relation << "," << r.id2 << ",'" << r.sequence << "'"
            << (r.deleted ? ",deleted" : "") << ")";
}

class EntityStoreTest : public FrontTest {
 protected:
  EntityStoreTest() : FrontTest("entity") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FrontTest::SetUp());
    ency_ = MakeFolder("ency");
    program_ = MakeFolder("prog");
    kvdbio::g_networkMode = 0;
    UseSettings();
    std::snprintf(settings_.programFolder, sizeof(settings_.programFolder), "%s",
                  program_.c_str());
    h_ = new EncyclopediaHandle();
    std::memset(static_cast<void*>(h_), 0, sizeof(*h_));
    h_->bKeyHasClass = 1;
    h_->lastClass = -1;
    h_->lastType = -1;
    h_->lockMode = 3;
    kvdbio::g_global = h_;
    KVClearEntityRules();
    kvappcore::clear_kvdesign_log();

    ASSERT_EQ(Create_dB3_Databases(ency_.c_str(), 0, 0, 1), 0);
    ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), h_, 0, 0, 1), 0);
  }

  void TearDown() override {
    kvio::testing::clear_write_fault();
    while (h_ != nullptr && h_->openCount > 0) Close_dB3_Databases_E(h_, 1);
    KVSetIOLogValue(0);
    CloseIOLog();
    KVClearEntityRules();
    kvappcore::set_settings_text_for_test(nullptr);
    FrontTest::TearDown();
    delete h_;
  }

  // Writes an entity record, its two index keys and its memo; returns the
  // record number.
  uint32_t PutEntity(uint32_t id, uint16_t cls, uint16_t type, const std::string& name,
                     const std::string& memo = "") {
    EntityRecord e;
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    std::snprintf(e.Name, sizeof(e.Name), "%s", name.c_str());
    e.ID = id;
    e.Class = cls;
    e.Type = type;
    e.TypeCopy = type;
    e.UpdateDate = 1781526896;
    std::memcpy(e.Audit, "TESTER", 7);
    EntityFileRecord r;
    std::memset(&r, ' ', sizeof(r));
    Externalize_dB3_Entity(&e, &r, 1);
    std::memset(r.DESCRIPTN, ' ', sizeof(r.DESCRIPTN));
    if (!memo.empty()) {
      EXPECT_EQ(dBputm(h_->hEntityDbt, memo.c_str(), r.DESCRIPTN), 0);
    }
    uint32_t count = 0;
    EXPECT_EQ(dBsize(h_->hEntityDbf, &count), 0);
    uint32_t number = count + 1;
    EXPECT_EQ(dBputr(h_->hEntityDbf, number, reinterpret_cast<const char*>(&r)), 0);
    char key[91];
    kvdbio::entity_name_key(cls, type, name.c_str(), key);
    EXPECT_EQ(dBakey(h_->hEntityNameNdx, key, number), 0);
    char idKey[11];
    kvdbio::entity_id_key(id, idKey);
    EXPECT_EQ(dBakey(h_->hEntityIdNdx, idKey, number), 0);
    return number;
  }

  // Deletes an entity the way the writers do.
  void RemoveEntity(uint32_t number) { RemoveEntityRecord(h_, number); }

  // One half of a relationship, without its inverse.
  uint32_t PutRelationHalf(uint32_t id1, uint16_t relation, uint32_t id2,
                           const std::string& sequence = "") {
    return AppendRelationHalf(h_, id1, relation, id2, sequence.c_str());
  }

  // Every RELATN record in file order.
  std::vector<RelationRow> RelationRecords() {
    std::vector<RelationRow> rows;
    uint32_t count = 0;
    EXPECT_EQ(dBsize(h_->hRelatnDbf, &count), 0);
    for (uint32_t n = 1; n <= count; ++n) {
      RelatnFileRecord r;
      uint8_t status = 0;
      EXPECT_EQ(dBgetr(h_->hRelatnDbf, n, reinterpret_cast<char*>(&r), &status), 0);
      kvdbio::RelatnFields f;
      kvdbio::parse_relatn_record(r, &f);
      rows.push_back({f.id1, f.relation, f.id2, f.sequence, status != 0});
    }
    return rows;
  }

  // Every RELATNI key in index order, as (id1, relation, id2).
  std::vector<std::string> RelationKeys() {
    std::vector<std::string> keys;
    EXPECT_EQ(dBrewind(h_->hRelatnNdx), 0);
    char key[KVIO_MAX_KEY_LENGTH + 1];
    uint32_t number = 0;
    while (dBnkey(h_->hRelatnNdx, key, &number) == 0) {
      kvdbio::RelatnFields f;
      kvdbio::parse_relatn_record(*reinterpret_cast<const RelatnFileRecord*>(key), &f);
      keys.push_back(std::to_string(f.id1) + "," + std::to_string(f.relation) + "," +
                     std::to_string(f.id2));
    }
    return keys;
  }

  std::string IoLogText() const { return Read(program_ + "IO.log"); }

  // Traces the entity and relationship calls into IO.log from now on.
  void TraceCalls() {
    settings_.ioLogOptions = 2;
    h_->logContext = log_context_;
  }


  // Opens a new GUID index beside the file set.
  void OpenGuidIndex() {
    std::string path = ency_ + "ENTITYG.NDX";
    ASSERT_EQ(dBicreat(path.c_str(), "GUID", 64, 'C'), 0);
    uint32_t index = 0;
    ASSERT_EQ(dBiopen(path.c_str(), &index), 0);
    h_->hGuidNdx = index;
  }

  int32_t Add(uint32_t id, uint16_t cls, uint16_t type, const char* name, const std::string& memo) {
    EntityRecord e = MakeEntity(id, cls, type, name);
    Memo m(memo);
    return KVDBIO_AddEntity(h_, &e, m.get(), 7);
  }

  // Adds a relationship and its inverse straight into RELATN.
  void PutRelation(uint32_t id1, uint16_t rel, uint32_t id2) {
    PutRelationHalf(id1, rel, id2);
    PutRelationHalf(id2, static_cast<uint16_t>(rel ^ 1), id1);
  }

  struct Live {
    EntityFileRecord record;
    std::string memo;
  };
  // Live records by ID.
  std::map<uint32_t, Live> LiveRecords() {
    std::map<uint32_t, Live> out;
    uint32_t count = 0;
    EXPECT_EQ(dBsize(h_->hEntityDbf, &count), 0);
    for (uint32_t n = 1; n <= count; ++n) {
      Live live;
      uint8_t status = 0;
      EXPECT_EQ(dBgetr(h_->hEntityDbf, n, reinterpret_cast<char*>(&live.record), &status), 0);
      if (status != 0) continue;
      std::vector<char> memo(32766, '\0');
      char ref[11];
      std::memcpy(ref, live.record.DESCRIPTN, 10);
      ref[10] = '\0';
      if (std::string(ref) != std::string(10, ' ')) {
        EXPECT_EQ(dBgetm(h_->hEntityDbt, ref, memo.data()), 0);
      }
      live.memo = memo.data();
      uint32_t id = Num_Char_To_DWord(live.record.ID, 10);
      EXPECT_EQ(out.count(id), 0u) << "two live records with ID " << id;
      out[id] = live;
    }
    return out;
  }

  static std::string GuidOf(const std::string& memo) {
    char value[65];
    if (!GetAttributeValue(memo.c_str(), "GUID", value, sizeof(value))) return "";
    std::string v = value;
    v.resize(64, ' ');
    return v;
  }

  // Each index holds exactly one key per live record, the key its fields
  // give, pointing at that record.
  void ExpectConsistent() {
    uint32_t count = 0;
    ASSERT_EQ(dBsize(h_->hEntityDbf, &count), 0);
    std::multimap<std::string, uint32_t> wantName, wantId, wantGuid;
    for (uint32_t n = 1; n <= count; ++n) {
      EntityFileRecord r;
      uint8_t status = 0;
      ASSERT_EQ(dBgetr(h_->hEntityDbf, n, reinterpret_cast<char*>(&r), &status), 0);
      if (status != 0) continue;
      wantName.emplace(std::string(r.CLASS, 5) + std::string(r.TYPE, 5) + std::string(r.NAME, 80), n);
      wantId.emplace(std::string(r.ID, 10), n);
      if (h_->hGuidNdx != 0 && Num_Char_To_Word(r.CLASS, 5) != 2) {
        std::vector<char> memo(32766, '\0');
        char ref[11];
        std::memcpy(ref, r.DESCRIPTN, 10);
        ref[10] = '\0';
        ASSERT_EQ(dBgetm(h_->hEntityDbt, ref, memo.data()), 0);
        std::string g = GuidOf(memo.data());
        if (!g.empty()) wantGuid.emplace(g, n);
      }
    }
    EXPECT_EQ(IndexKeys(h_->hEntityNameNdx), wantName);
    EXPECT_EQ(IndexKeys(h_->hEntityIdNdx), wantId);
    if (h_->hGuidNdx != 0) {
      EXPECT_EQ(IndexKeys(h_->hGuidNdx), wantGuid);
    }
  }

  // Every file of the encyclopedia folder, by name.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(ency_))
      out[entry.path().filename().string()] = Read(entry.path().string());
    return out;
  }

  std::string ency_, program_;  // each ends in '/'
  EncyclopediaHandle* h_ = nullptr;
  BoxRecorder boxes_;
  uint8_t log_context_[2400] = {};
};

}  // namespace kvtest
