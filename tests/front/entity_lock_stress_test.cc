// Several processes add entities to one networked file repository at once,
// each add under the write lock as the application takes it. Nothing may be
// lost or doubled: every identity distinct, every index consistent with the
// records, and no lock left in the lock file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entity_records.h"
#include "identity.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/identity_api.h"
#include "kviolib/kviolib.h"
#include "lock_fixture.h"

namespace kvtest {
namespace {

constexpr int kProcesses = 8;
constexpr int kAddsEach = 200;
constexpr size_t kTotal = kProcesses * kAddsEach;

class EntityLockStressTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    // Retry often, wait long.
    ASSERT_NO_FATAL_FAILURE(UseRepository(30000, 1));
    ASSERT_EQ(kvdbio::CreateIdentityFile(folder_.c_str()), 1);
  }

  // One writer: kAddsEach adds, each under its own write lock with the file
  // set opened inside it. Exit code: the number of failed steps (at most 255).
  [[noreturn]] void Writer(int n) {
    kvui::set_sink(nullptr);
    char user[8];
    std::snprintf(user, sizeof(user), "user%d", n);
    SetUser(user);
    EncyclopediaHandle* h = NewHandle();
    h->bKeyHasClass = 1;
    h->lastClass = -1;
    h->lastType = -1;
    int failed = 0;
    for (int i = 0; i < kAddsEach && failed < 255; ++i) {
      if (OpenLockEncyclopediaModeId_E(h, NETOPENREADWRITE, 40) != 1) {
        ++failed;
        continue;
      }
      EntityRecord e;
      std::memset(&e, 0, sizeof(e));
      e.ID = ddGetIdentityPath_E(h, 0, 1);
      e.Class = 1;
      e.Type = e.TypeCopy = 5;
      std::snprintf(e.Name, sizeof(e.Name), "P%d-%03d", n, i);
      std::vector<char> memo(32766, '\0');
      if (e.ID == 0 || KVDBIO_AddEntity(h, &e, memo.data(), 41) != 0) ++failed;
      CloseUnlockEncyclopediaModeId_E(h, NETOPENREADWRITE, 40);
    }
    _exit(failed);
  }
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
  EXPECT_EQ(Counts(), "0/0/0");

  EncyclopediaHandle* h = NewHandle();
  h->bKeyHasClass = 1;
  ASSERT_EQ(Open_dB3_Databases_E(folder_.c_str(), h, 0, 0, 1), 0);
  uint32_t count = 0;
  ASSERT_EQ(dBsize(h->hEntityDbf, &count), 0);
  EXPECT_EQ(count, kTotal);
  std::set<uint32_t> ids;
  std::set<std::string> names;
  std::multimap<std::string, uint32_t> wantName, wantId;
  for (uint32_t n = 1; n <= count; ++n) {
    EntityFileRecord r;
    uint8_t deleted = 0;
    ASSERT_EQ(dBgetr(h->hEntityDbf, n, reinterpret_cast<char*>(&r), &deleted), 0);
    EXPECT_EQ(deleted, 0) << n;
    std::string id(r.ID, 10);
    ids.insert(static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 10)));
    names.emplace(r.NAME, 80);
    wantName.emplace(std::string(r.CLASS, 5) + std::string(r.TYPE, 5) + std::string(r.NAME, 80), n);
    wantId.emplace(id, n);
  }
  EXPECT_EQ(ids.size(), kTotal);
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_EQ(names.size(), kTotal);
  // Each index holds one key per record, the key its fields give.
  EXPECT_EQ(IndexKeys(h->hEntityNameNdx), wantName);
  EXPECT_EQ(IndexKeys(h->hEntityIdNdx), wantId);
  EXPECT_TRUE(IndexKeys(h->hRelatnNdx).empty());
  Close_dB3_Databases_E(h, 1);
}

}  // namespace
}  // namespace kvtest
