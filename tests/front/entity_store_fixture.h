// A new file repository in a fresh temporary folder, opened on a handle that
// is also the global handle, with helpers that write entities and
// relationships straight through the record engine (records, index keys and
// memos), as the entity writers store them.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileset.h"
#include "globals.h"
#include "kvappcore/kvdesign_io.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/log_api.h"
#include "kvdbio/records.h"
#include "kvdbio/settings.h"
#include "kviolib/kviolib.h"
#include "kvui/ui.h"
#include "record_format.h"

namespace kvtest {

// Keeps every message box and answers OK.
class StoreBoxes : public kvui::Sink {
 public:
  int message_box(HWND, const std::string& text, const std::string& caption, UINT) override {
    texts.push_back(text);
    captions.push_back(caption);
    return IDOK;
  }
  std::vector<std::string> texts;
  std::vector<std::string> captions;
};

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

class EntityStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-query-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ency_ = root_ + "/ency/";
    program_ = root_ + "/prog/";
    std::filesystem::create_directories(ency_);
    std::filesystem::create_directories(program_);

    saved_global_ = kvdbio::g_global;
    saved_settings_ = kvdbio::g_settings;
    saved_network_ = kvdbio::g_networkMode;
    saved_sink_ = kvui::set_sink(&boxes_);
    kvdbio::g_networkMode = 0;
    std::memset(static_cast<void*>(&settings_), 0, sizeof(settings_));
    std::snprintf(settings_.programFolder, sizeof(settings_.programFolder), "%s",
                  program_.c_str());
    kvdbio::g_settings = &settings_;
    h_ = new EncyclopediaHandle();
    std::memset(static_cast<void*>(h_), 0, sizeof(*h_));
    h_->bKeyHasClass = 1;
    h_->lockMode = 3;
    kvdbio::g_global = h_;
    kvappcore::clear_kvdesign_log();

    ASSERT_EQ(Create_dB3_Set(ency_.c_str(), "ENTITY", "RELATN", 0, 1, 1), 0);
    ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), h_, 0, 0, 1), 0);
  }

  void TearDown() override {
    if (h_->openCount > 0) KVDBIO_FinalCloseEncy(h_, 1);
    KVSetIOLogValue(0);
    CloseIOLog();
    kvui::set_sink(saved_sink_);
    kvdbio::g_global = saved_global_;
    kvdbio::g_settings = saved_settings_;
    kvdbio::g_networkMode = saved_network_;
    delete h_;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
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

  // Deletes an entity the way the writers do: the record is marked deleted
  // and both of its keys are removed.
  void RemoveEntity(uint32_t number) {
    char row[148];
    uint8_t status = 0;
    ASSERT_EQ(dBgetr(h_->hEntityDbf, number, row, &status), 0);
    const auto* r = reinterpret_cast<const EntityFileRecord*>(row);
    char key[91];
    std::memcpy(key, r->CLASS, 5);
    std::memcpy(key + 5, r->TYPE, 5);
    std::memcpy(key + 10, r->NAME, 80);
    key[90] = '\0';
    EXPECT_EQ(dBrmvkey(h_->hEntityNameNdx, key, number), 0);
    char idKey[11];
    std::memcpy(idKey, r->ID, 10);
    idKey[10] = '\0';
    EXPECT_EQ(dBrmvkey(h_->hEntityIdNdx, idKey, number), 0);
    EXPECT_EQ(dBdelete(h_->hEntityDbf, number), 0);
  }

  // One half of a relationship, without its inverse.
  uint32_t PutRelationHalf(uint32_t id1, uint16_t relation, uint32_t id2,
                           const std::string& sequence = "") {
    kvdbio::RelatnFields f;
    f.id1 = id1;
    f.relation = relation;
    f.id2 = id2;
    std::snprintf(f.sequence, sizeof(f.sequence), "%s", sequence.c_str());
    RelatnFileRecord r;
    kvdbio::format_relatn_record(f, &r);
    uint32_t count = 0;
    EXPECT_EQ(dBsize(h_->hRelatnDbf, &count), 0);
    EXPECT_EQ(dBputr(h_->hRelatnDbf, count + 1, reinterpret_cast<const char*>(&r)), 0);
    char key[36];
    std::memcpy(key, &r, 35);
    key[35] = '\0';
    EXPECT_EQ(dBakey(h_->hRelatnNdx, key, count + 1), 0);
    return count + 1;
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

  std::string IoLogText() const {
    std::ifstream in(program_ + "IO.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Traces the entity and relationship calls into IO.log from now on.
  void TraceCalls() {
    settings_.ioLogOptions = 2;
    h_->logContext = log_context_;
  }

  std::string root_, ency_, program_;
  EncyclopediaHandle* h_ = nullptr;
  GlobalSettings settings_;
  StoreBoxes boxes_;
  uint8_t log_context_[2400] = {};

 private:
  EncyclopediaHandle* saved_global_ = nullptr;
  GlobalSettings* saved_settings_ = nullptr;
  int32_t saved_network_ = 0;
  kvui::Sink* saved_sink_ = nullptr;
};

}  // namespace kvtest
