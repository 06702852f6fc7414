// A fresh file repository on disk with its file set open on a handle, and a
// check that walks every index against the records.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "globals.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/kvdutils.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/relation_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/handle.h"
#include "kvdbio/records.h"
#include "kviolib/kviolib.h"
#include "kviolib/testing.h"
#include "kvui/ui.h"

namespace kvwrite {

// Keeps every message box text and answers OK.
class QuietBoxes : public kvui::Sink {
 public:
  // The replaced sink is kept so that the destructor can put it back; nested instances must
  // therefore be destroyed in reverse order of construction.
  QuietBoxes() { previous_ = kvui::set_sink(this); }
  ~QuietBoxes() override { kvui::set_sink(previous_); }
  int message_box(HWND, const std::string& text, const std::string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::vector<std::string> texts;

 private:
  kvui::Sink* previous_ = nullptr;
};

inline EntityRecord MakeEntity(uint32_t id, uint16_t cls, uint16_t type, const char* name) {
  EntityRecord e;
  // Fields that are not set below, such as ToAssc, stay 0, so a test that needs one sets it after
  // this call.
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
  // The size gives room for 32765 characters and the terminating null.
  std::vector<char> bytes = std::vector<char>(32766, '\0');
  explicit Memo(const std::string& text = "") { set(text); }
  // The terminator is copied too, so text may have at most 32765 characters. Bytes behind it keep
  // what an earlier, longer text left there; str() stops at the first null and does not show them.
  void set(const std::string& text) { std::memcpy(bytes.data(), text.c_str(), text.size() + 1); }
  char* get() { return bytes.data(); }
  std::string str() const { return bytes.data(); }
};

inline std::string Prop(const std::string& name, const std::string& value) {
  // The markup adds 10 characters to name and value: Prop("Size", "3") gives
  // "[[[Size]]]\r\n3\r\n", which is 15 characters long.
  return "[[[" + name + "]]]\r\n" + value + "\r\n";
}

class EntityStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X characters, so this must be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/kv-entity-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    folder_ = root_ + "/";
    h_ = new EncyclopediaHandle();
    // Zeroed fields matter later: openCount 0 ends the close loop in TearDown, and hGuidNdx 0
    // tells ExpectConsistent that there is no GUID index to check.
    std::memset(h_, 0, sizeof(*h_));
    h_->bKeyHasClass = 1;
    h_->lastClass = -1;
    h_->lastType = -1;
    saved_global_ = kvdbio::g_global;
    kvdbio::g_global = h_;
    KVClearEntityRules();
    kvappcore::clear_kvdesign_log();
    ASSERT_EQ(Create_dB3_Databases(folder_.c_str(), 0, 0, 1), 0);
    ASSERT_EQ(Open_dB3_Databases_E(folder_.c_str(), h_, 0, 0, 1), 0);
    h_->lockMode = 3;
  }
  void TearDown() override {
    // The fault goes first, so that closing the file set can write again.
    kvio::testing::clear_write_fault();
    while (h_->openCount > 0) Close_dB3_Databases_E(h_, 1);
    KVClearEntityRules();
    kvappcore::set_settings_text_for_test(nullptr);
    // The global pointer is restored before the handle is deleted, so it does not point at freed
    // memory.
    kvdbio::g_global = saved_global_;
    delete h_;
    std::error_code ec;
    // The error_code form reports a failed removal through ec instead of throwing out of TearDown.
    std::filesystem::remove_all(root_, ec);
  }

  // Opens a new GUID index beside the file set.
  void OpenGuidIndex() {
    std::string path = folder_ + "ENTITYG.NDX";
    ASSERT_EQ(dBicreat(path.c_str(), "GUID", 64, 'C'), 0);
    uint32_t index = 0;
    ASSERT_EQ(dBiopen(path.c_str(), &index), 0);
    // A nonzero index handle switches on the GUID checks in ExpectConsistent. The index starts
    // empty, so open it before adding records whose GUIDs are to be found in it.
    h_->hGuidNdx = index;
  }

  int32_t Add(uint32_t id, uint16_t cls, uint16_t type, const char* name, const std::string& memo) {
    EntityRecord e = MakeEntity(id, cls, type, name);
    Memo m(memo);
    return KVDBIO_AddEntity(h_, &e, m.get(), 7);
  }

  // Adds a relationship and its inverse straight into RELATN.
  void PutRelation(uint32_t id1, uint16_t rel, uint32_t id2) {
    // The second pass swaps the IDs and flips the lowest bit of the relation: (1, 8, 2) is
    // followed by (2, 9, 1).
    for (int pass = 0; pass < 2; ++pass) {
      // Widths 10, 5, 10 and 10 make 35 characters plus the null. The largest 32-bit and 16-bit
      // numbers have 10 and 5 digits, so the columns cannot shift, and the same text serves as
      // record and as key.
      char rec[36];
      std::snprintf(rec, sizeof(rec), "%10u%5u%10u%-10s", pass ? id2 : id1,
                    static_cast<unsigned>(pass ? rel ^ 1 : rel), pass ? id1 : id2, "");
      // The count is read again in each pass because the first one has appended a record.
      uint32_t count = 0;
      ASSERT_EQ(dBsize(h_->hRelatnDbf, &count), 0);
      ASSERT_EQ(dBputr(h_->hRelatnDbf, count + 1, rec), 0);
      ASSERT_EQ(dBakey(h_->hRelatnNdx, rec, count + 1), 0);
    }
  }

  // Every key of an index: text -> record numbers.
  std::multimap<std::string, uint32_t> Keys(uint32_t index) {
    std::multimap<std::string, uint32_t> out;
    EXPECT_EQ(dBrewind(index), 0);
    char key[KVIO_MAX_KEY_LENGTH + 1];
    uint32_t number = 0;
    while (dBnkey(index, key, &number) == 0) out.emplace(key, number);
    return out;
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
      // Deleted records still count in dBsize and keep their numbers, so they have to be skipped
      // here.
      if (status != 0) continue;
      std::vector<char> memo(32766, '\0');
      char ref[11];
      std::memcpy(ref, live.record.DESCRIPTN, 10);
      ref[10] = '\0';
      // A blank reference means that the entity has no memo; live.memo then stays empty.
      if (std::string(ref) != std::string(10, ' ')) {
        EXPECT_EQ(dBgetm(h_->hEntityDbt, ref, memo.data()), 0);
      }
      live.memo = memo.data();
      uint32_t id = Num_Char_To_DWord(live.record.ID, 10);
      // The map would silently overwrite a second record with the same ID, so duplicates are
      // reported before the assignment.
      EXPECT_EQ(out.count(id), 0u) << "two live records with ID " << id;
      out[id] = live;
    }
    return out;
  }

  static std::string GuidOf(const std::string& memo) {
    char value[65];
    if (!GetAttributeValue(memo.c_str(), "GUID", value, sizeof(value))) return "";
    std::string v = value;
    // Padding to the key width of 64 lets the result be compared directly with keys read from the
    // GUID index.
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
      // Class 2 entities get no GUID, so no key is expected for them.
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
    // Multimaps compare element by element, and equal keys keep their insertion order. The wanted
    // keys go in by rising record number, so the index must also return duplicate keys in that
    // order.
    EXPECT_EQ(Keys(h_->hEntityNameNdx), wantName);
    EXPECT_EQ(Keys(h_->hEntityIdNdx), wantId);
    if (h_->hGuidNdx != 0) {
      EXPECT_EQ(Keys(h_->hGuidNdx), wantGuid);
    }
  }

  // Every file of the folder, by name.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      out[entry.path().filename().string()] = s.str();
    }
    return out;
  }

  std::string root_;
  std::string folder_;  // ends in '/'
  EncyclopediaHandle* h_ = nullptr;
  EncyclopediaHandle* saved_global_ = nullptr;
  // As a member it is in place before SetUp and until after TearDown, so boxes raised while files
  // are closed are caught too.
  QuietBoxes boxes_;
};

}  // namespace kvwrite
