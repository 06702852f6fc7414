// Several processes add entities to one networked file repository at once,
// each add under the write lock as the application takes it. Nothing may be
// lost or doubled: every identity distinct, every index consistent with the
// records, and no lock left in the lock file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "entity_fixture.h"
#include "globals.h"
#include "identity.h"
#include "kvdbio/identity_api.h"
#include "kvdbio/lock_api.h"
#include "kvdbio/lock_file.h"
#include "kvos/clock.h"
#include "lock.h"

namespace kvtest {
namespace {

constexpr int kProcesses = 8;
constexpr int kAddsEach = 200;

class EntityLockStressTest : public EntityStoreTest {
 protected:
  void SetUp() override {
    EntityStoreTest::SetUp();
    saved_settings_ = kvdbio::g_settings;
    saved_network_ = kvdbio::g_networkMode;
    std::memset(&settings_, 0, sizeof(settings_));
    std::memcpy(settings_.lockSignature, "QRT5", 4);
    // Real processes and the real clock: retry often, wait long.
    settings_.lockRetryTotal = 30000;
    settings_.lockRetryInterval = 1;
    std::strcpy(settings_.userName, "parent");
    kvdbio::g_settings = &settings_;
    kvdbio::g_networkMode = 1;
    saved_clock_ = kvos::set_clock(nullptr);
    ASSERT_EQ(bCreateLockFile(folder_.c_str()), 1);
    ASSERT_EQ(kvdbio::CreateIdentityFile(folder_.c_str()), 1);
    ASSERT_EQ(Close_dB3_Databases_E(h_, 1), 0);  // the children write; reopened to check
  }
  void TearDown() override {
    kvos::set_clock(saved_clock_);
    kvdbio::g_networkMode = saved_network_;
    kvdbio::g_settings = saved_settings_;
    EntityStoreTest::TearDown();
  }

  // One writer: kAddsEach adds, each under its own write lock with the file
  // set opened inside it. Exit code: the number of failed steps (at most 255).
  [[noreturn]] void Writer(int n) {
    kvui::set_sink(nullptr);
    std::snprintf(settings_.userName, sizeof(settings_.userName), "user%d", n);
    EncyclopediaHandle h;
    std::memset(&h, 0, sizeof(h));
    std::snprintf(h.encyPath, sizeof(h.encyPath), "%s", folder_.c_str());
    h.bKeyHasClass = 1;
    h.lastClass = -1;
    h.lastType = -1;
    h.StoreType = 1;
    int failed = 0;
    for (int i = 0; i < kAddsEach && failed < 255; ++i) {
      if (OpenLockEncyclopediaModeId_E(&h, NETOPENREADWRITE, 40) != 1) {
        ++failed;
        continue;
      }
      uint32_t id = ddGetIdentityPath_E(&h, 0, 1);
      char name[32];
      std::snprintf(name, sizeof(name), "P%d-%03d", n, i);
      EntityRecord e = MakeEntity(id, 1, 5, name);
      Memo memo;
      if (id == 0 || KVDBIO_AddEntity(&h, &e, memo.get(), 41) != 0) ++failed;
      CloseUnlockEncyclopediaModeId_E(&h, NETOPENREADWRITE, 40);
    }
    _exit(failed);
  }

  LockFileHeader LockHeader() {
    LockFileHeader header{};
    std::ifstream in(kvdbio::LockFilePath(folder_.c_str()), std::ios::binary);
    in.read(reinterpret_cast<char*>(&header), sizeof(header));
    EXPECT_EQ(in.gcount(), 104);
    return header;
  }

  GlobalSettings settings_{};

 private:
  GlobalSettings* saved_settings_ = nullptr;
  int32_t saved_network_ = 0;
  kvos::Clock* saved_clock_ = nullptr;
};

TEST_F(EntityLockStressTest, EightWritersAddingTogetherLoseAndDoubleNothing) {
  std::vector<pid_t> pids;
  for (int n = 0; n < kProcesses; ++n) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) Writer(n);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed steps in writer " << pid;
  }

  LockFileHeader header = LockHeader();
  EXPECT_EQ(+header.write.count, 0);
  EXPECT_EQ(+header.read.count, 0);
  EXPECT_EQ(+header.update.count, 0);

  ASSERT_EQ(Open_dB3_Databases_E(folder_.c_str(), h_, 0, 0, 1), 0);
  std::map<uint32_t, Live> live = LiveRecords();  // one record per identity
  EXPECT_EQ(live.size(), static_cast<size_t>(kProcesses * kAddsEach));
  std::set<std::string> names;
  for (const auto& [id, record] : live) {
    EXPECT_NE(id, 0u);
    names.insert(std::string(record.record.NAME, 80));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses * kAddsEach));
  ExpectConsistent();
  EXPECT_EQ(Keys(h_->hEntityIdNdx).size(), static_cast<size_t>(kProcesses * kAddsEach));
}

}  // namespace
}  // namespace kvtest
