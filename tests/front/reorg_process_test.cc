// Reorganisation of a networked file repository beside other processes: it
// runs only while it holds the encyclopedia in write mode, and no add that a
// writer in another process confirmed is left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entity_records.h"
#include "identity.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/identity_api.h"
#include "kvdbio/reorg_api.h"
#include "kviolib/kviolib.h"
#include "lock_fixture.h"

namespace kvtest {
namespace {

// Gives each test a repository with an identity file, and two views to compare: the raw files, and
// the entity ids reachable through the index.
class ReorgProcessTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseRepository(100, 5));
    ASSERT_EQ(kvdbio::CreateIdentityFile(folder_.c_str()), 1);
    // The handles made in FoundIds and in the writer process set the same value, so all of them
    // treat the entity keys alike.
    global_->bKeyHasClass = 1;
  }

  // Every file but the lock file, by name: its size and a hash of its bytes.
  std::map<std::string, std::pair<size_t, size_t>> Files() const {
    std::map<std::string, std::pair<size_t, size_t>> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path().extension() == ".LCK") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes{std::istreambuf_iterator<char>(in), {}};
      // Size and hash stand in for the contents. They are compared only within one run, which is
      // all std::hash promises.
      out[entry.path().filename().string()] = {bytes.size(), std::hash<std::string>{}(bytes)};
    }
    return out;
  }

  // The IDs of the live records of ENTITY.DBF that ENTITYI finds.
  std::set<uint32_t> FoundIds() {
    EncyclopediaHandle* h = NewHandle();
    h->bKeyHasClass = 1;
    std::set<uint32_t> ids;
    EXPECT_EQ(Open_dB3_Databases_E(folder_.c_str(), h, 0, 0, 1), 0);
    // Starts from the index and fetches each record by its number. An id counts only if the record
    // can be read and is not deleted, so a lost key and a lost record both show up as a missing
    // id.
    for (const auto& [key, number] : IndexKeys(h->hEntityIdNdx)) {
      EntityFileRecord r;
      uint8_t deleted = 0;
      if (dBgetr(h->hEntityDbf, number, reinterpret_cast<char*>(&r), &deleted) == 0 && !deleted)
        ids.insert(static_cast<uint32_t>(std::stoul(key)));
    }
    Close_dB3_Databases_E(h, 1);
    return ids;
  }
};

TEST_F(ReorgProcessTest, ItRunsOnlyWithTheWriteLock) {
  // Even a reader blocks the run, be it another process or the caller itself; only the caller's
  // own write lock, or no lock at all, lets it through.
  struct Case {
    const char* who;
    int otherMode;  // held by another process, 0 none
    int ownMode;    // held by the caller on the global handle, 0 none
    int32_t result;
  } cases[] = {
      {"another process writes", 3, 0, -8},
      {"another process updates", 2, 0, -8},
      {"another process reads", 1, 0, -8},
      {"the caller reads", 0, 1, -8},
      {"the caller writes", 0, 3, 0},
      {"nobody", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    std::unique_ptr<LockHolderProcess> other;
    if (c.otherMode != 0) {
      other = std::make_unique<LockHolderProcess>(folder_, c.otherMode, "other");
      // The other process must hold its lock before the reorganisation starts, or the case would
      // test nothing.
      ASSERT_EQ(other->Locked(), 1);
    }
    if (c.ownMode != 0) {
      ASSERT_EQ(Lock(global_, c.ownMode), 1);
    }
    // Taken after the caller's own lock, so the later comparison also shows that this lock is
    // still held.
    const std::string before = Counts();
    auto files = Files();
    EXPECT_EQ(Reorganize_dB3_Databases(folder_.c_str(), 1, 0, nullptr, 0), c.result);
    // The unary plus passes a copy of the field, as EXPECT_EQ takes its arguments by reference.
    EXPECT_EQ(+global_->IoResult, c.result);
    if (c.result != 0) {
      EXPECT_EQ(Files(), files) << "nothing touched";
    }
    EXPECT_EQ(Counts(), before) << "the lock it took is given back";
    if (c.ownMode != 0) {
      EXPECT_EQ(Unlock(global_, c.ownMode), 1);
    }
    if (other) {
      EXPECT_EQ(other->Unlock(), 1);
    }
  }
  EXPECT_EQ(Counts(), "0/0/0");
}

TEST_F(ReorgProcessTest, AddsConfirmedBesideReorganisationsAreAllKept) {
  // Set before the fork so that the writer inherits the same retry values.
  settings_.lockRetryTotal = 30000;
  settings_.lockRetryInterval = 1;
  constexpr int kAdds = 150;
  // The writer reports each confirmed id through this pipe. 150 ids of 4 bytes make 600 bytes,
  // which fit the default pipe buffer on Linux, so the parent can wait for the exit before it
  // reads.
  int confirmed[2];
  ASSERT_EQ(pipe(confirmed), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(confirmed[0]);
    kvui::set_sink(nullptr);
    EncyclopediaHandle* h = NewHandle();
    h->bKeyHasClass = 1;
    h->lastClass = h->lastType = -1;
    for (int i = 0; i < kAdds; ++i) {
      // A lock not obtained skips this add for good; the count of 150 at the end would then fail.
      if (OpenLockEncyclopediaModeId_E(h, NETOPENREADWRITE, 40) != 1) continue;
      EntityRecord e = MakeEntity(ddGetIdentityPath_E(h, 0, 1), 1, 5, ("W" + std::to_string(i)).c_str());
      Memo memo;
      uint32_t id = e.ID;
      int32_t r = KVDBIO_AddEntity(h, &e, memo.get(), 41);
      CloseUnlockEncyclopediaModeId_E(h, NETOPENREADWRITE, 40);
      // An id is sent only after the add returned 0, so every id in the pipe is one that must
      // survive.
      if (r == 0 && write(confirmed[1], &id, sizeof(id)) != sizeof(id)) _exit(3);
    }
    // _exit keeps the child from running the exit handlers and flushing the buffers it copied from
    // the test process.
    _exit(0);
  }
  // Without this close the parent would hold a write end itself, and its read loop would never see
  // the end of the pipe.
  close(confirmed[1]);
  // Reorganise again and again while the writer adds, then once more.
  int reorganisations = 0;
  std::set<uint32_t> ids;
  for (;;) {
    // A refused run is expected while the writer holds the lock, so only the successful ones are
    // counted.
    if (Reorganize_dB3_Databases(folder_.c_str(), 1, 0, nullptr, 0) == 0) ++reorganisations;
    int status = 0;
    // WNOHANG returns at once while the writer is still running, and the loop goes straight on to
    // the next run.
    if (waitpid(writer, &status, WNOHANG) == writer) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      break;
    }
  }
  uint32_t id = 0;
  while (read(confirmed[0], &id, sizeof(id)) == sizeof(id)) ids.insert(id);
  close(confirmed[0]);
  // The writer has gone, so nothing holds the lock and this run has to succeed.
  ASSERT_EQ(Reorganize_dB3_Databases(folder_.c_str(), 1, 0, nullptr, 0), 0);
  EXPECT_GT(reorganisations, 0);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kAdds));
  // Equal sets rule out both a lost add and an entity that was never confirmed.
  EXPECT_EQ(FoundIds(), ids);
  EXPECT_EQ(Counts(), "0/0/0");
}

}  // namespace
}  // namespace kvtest
