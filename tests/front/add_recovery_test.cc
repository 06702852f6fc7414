// A writer that dies in the middle of an add, at every write the add makes:
// the next process to take the encyclopedia for writing finds every live
// record in every index, and the entity either whole or gone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "entity_records.h"
#include "identity.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/guid_index_api.h"
#include "kviolib/kviolib.h"
#include "kviolib/testing.h"
#include "lock_fixture.h"

namespace kvtest {
namespace {

class AddRecoveryTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseRepository(2000, 1));
  }

  EncyclopediaHandle* Writer() {
    EncyclopediaHandle* h = NewHandle();
    h->bKeyHasClass = 1;
    h->lastClass = h->lastType = -1;
    return h;
  }

  // The GUID key of each live record, from its memo.
  static std::multimap<std::string, uint32_t> GuidKeys(EncyclopediaHandle* h, const LiveKeys& live) {
    std::multimap<std::string, uint32_t> keys;
    for (const auto& [id, number] : live.id) {
      EntityFileRecord r;
      uint8_t deleted = 0;
      EXPECT_EQ(dBgetr(h->hEntityDbf, number, reinterpret_cast<char*>(&r), &deleted), 0);
      std::vector<char> memo(KVIO_MEMO_BUFFER_SIZE);
      EXPECT_EQ(dBgetm(h->hEntityDbt, std::string(r.DESCRIPTN, 10).c_str(), memo.data()), 0);
      char guid[65];
      if (!GetAttributeValue(memo.data(), "GUID", guid, sizeof(guid))) continue;
      std::string key = guid;
      key.resize(64, ' ');
      keys.emplace(key, number);
    }
    return keys;
  }

  // In a child process: the add of entity `id` under the write lock, with
  // every write to the entity files after the first `writes` lost, as when
  // the process dies there. Exit code 0 when the add returned 0.
  int DyingAdd(uint32_t id, long writes) {
    pid_t pid = fork();
    if (pid == 0) {
      kvui::set_sink(nullptr);
      EncyclopediaHandle* h = Writer();
      if (OpenLockEncyclopediaModeId_E(h, NETOPENREADWRITE, 40) != 1) _exit(2);
      if (OpenGUIDIndex(h) != 0) _exit(2);
      EntityRecord e = MakeEntity(id, 1, 5, ("Entity " + std::to_string(id)).c_str());
      Memo memo("[[[Notes]]]\r\n" + std::string(700, 'n') + "\r\n");
      kvio::testing::set_write_fault("ENTITY", writes, 0);
      int32_t r = KVDBIO_AddEntity(h, &e, memo.get(), 41);
      kvio::testing::clear_write_fault();
      // Dies without closing; the lock file alone is let go.
      bGetLockEncyclopediaPath_E(folder_.c_str(), 0, NETOPENREADWRITE, 40, h);
      _exit(r == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(AddRecoveryTest, TheNextWriterRemovesAnAddThatDidNotFinish) {
  ASSERT_EQ(dBicreat((folder_ + "ENTITYG.NDX").c_str(), "GUID", 64, 'C'), KVIO_OK);
  bool completed = false;
  for (long writes = 0; writes < 24 && !completed; ++writes) {
    SCOPED_TRACE("writes before the death: " + std::to_string(writes));
    const uint32_t id = static_cast<uint32_t>(100 + writes);
    int added = DyingAdd(id, writes);
    ASSERT_TRUE(added == 0 || added == 1) << added;
    completed = added == 0;

    EncyclopediaHandle* h = Writer();
    ASSERT_EQ(OpenLockEncyclopediaModeId_E(h, NETOPENREADWRITE, 42), 1);
    // Every live record is in both indexes, under the keys its fields give.
    LiveKeys want = KeysOfLiveRecords(h);
    EXPECT_EQ(IndexKeys(h->hEntityNameNdx), want.name);
    EXPECT_EQ(IndexKeys(h->hEntityIdNdx), want.id);
    ASSERT_EQ(OpenGUIDIndex(h), 0);
    EXPECT_EQ(IndexKeys(h->hGuidNdx), GuidKeys(h, want));
    // Kept whole when its keys were all in (its add had done everything),
    // else gone; there when its add returned 0.
    char key[11];
    std::snprintf(key, sizeof(key), "%10u", id);
    const size_t live = want.id.count(key);
    EXPECT_LE(live, 1u);
    if (completed) {
      EXPECT_EQ(live, 1u);
    }
    EntityRecord e{};
    EXPECT_EQ(KVDBIO_FirstEntityByID(h, &e, id, 43), live == 1 ? 0 : -1);
    ASSERT_EQ(CloseUnlockEncyclopediaModeId_E(h, NETOPENREADWRITE, 42), 1);
  }
  EXPECT_TRUE(completed) << "an add with every write in place returns 0";
  EXPECT_EQ(Counts(), "0/0/0");
}

TEST_F(AddRecoveryTest, MoreUnindexedRecordsThanDeadWritersLeaveAreLeftAlone) {
  // Five whole entities, then ENTITYI made again empty: damage, not adds
  // that did not finish.
  EncyclopediaHandle* h = Writer();
  ASSERT_EQ(OpenLockEncyclopediaModeId_E(h, NETOPENREADWRITE, 42), 1);
  for (uint32_t id = 1; id <= 5; ++id) {
    EntityRecord e = MakeEntity(id, 1, 5, ("Entity " + std::to_string(id)).c_str());
    Memo memo;
    ASSERT_EQ(KVDBIO_AddEntity(h, &e, memo.get(), 41), 0);
  }
  ASSERT_EQ(CloseUnlockEncyclopediaModeId_E(h, NETOPENREADWRITE, 42), 1);
  ASSERT_EQ(dBicreat((folder_ + "ENTITYI.NDX").c_str(), "STR(ID,10)", 10, 'C'), KVIO_OK);
  auto read = [this](const char* name) {
    std::ifstream in(folder_ + name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  const std::string records = read("ENTITY.DBF"), names = read("ENTITYT.NDX");
  ASSERT_EQ(OpenLockEncyclopediaModeId_E(h, NETOPENREADWRITE, 42), 1);
  ASSERT_EQ(CloseUnlockEncyclopediaModeId_E(h, NETOPENREADWRITE, 42), 1);
  EXPECT_EQ(read("ENTITY.DBF"), records);
  EXPECT_EQ(read("ENTITYT.NDX"), names);
}

}  // namespace
}  // namespace kvtest
