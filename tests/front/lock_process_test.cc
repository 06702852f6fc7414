// Several processes on one encyclopedia folder, each with its own view of
// the lock file.
#include <gtest/gtest.h>

#include "lock_fixture.h"

namespace kvtest {
namespace {

// Sets real child processes against each other and against handles of this process, with the lock
// file as their only common state. LockHolderProcess forks a child that asks for the lock, reports
// the result through a pipe and then waits for an order. Locked() blocks until that report
// arrives, so calling it before the next step fixes the order of the requests. Waits are short and
// run on the real clock, since a manual clock in one process cannot move time in another.
class LockProcessTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    // Real time here: the peers are real processes.
    kvos::set_clock(nullptr);
    settings_.lockRetryTotal = 100;
    settings_.lockRetryInterval = 10;
  }
};

// Refused children stay alive waiting for an order and are ended by their destructors; they hold
// no count, so the file reaches 0/0/0 without them.
TEST_F(LockProcessTest, ReadersInSeveralProcessesShareAndExcludeAWriter) {
  LockHolderProcess a(folder_, 1, "ann");
  ASSERT_EQ(a.Locked(), 1);
  LockHolderProcess b(folder_, 1, "bob");
  ASSERT_EQ(b.Locked(), 1);
  LockHolderProcess u(folder_, 2, "una");
  ASSERT_EQ(u.Locked(), 1);  // two readers and one updater together
  EXPECT_EQ(Counts(), "0/2/1");
  LockHolderProcess u2(folder_, 2, "ulf");
  EXPECT_EQ(u2.Locked(), 0);  // a second updater is refused
  LockHolderProcess w(folder_, 3, "wes");
  EXPECT_EQ(w.Locked(), 0);  // a writer too
  EXPECT_EQ(a.Unlock(), 1);
  EXPECT_EQ(b.Unlock(), 1);
  EXPECT_EQ(u.Unlock(), 1);
  EXPECT_EQ(Counts(), "0/0/0");
  LockHolderProcess w2(folder_, 3, "wes");
  EXPECT_EQ(w2.Locked(), 1);
  EXPECT_EQ(+Header().write.count, 1);
  EXPECT_STREQ(Header().write.holder, "wes");
  EXPECT_EQ(w2.Unlock(), 1);
}

TEST_F(LockProcessTest, AWriterInAnotherProcessExcludesEveryMode) {
  LockHolderProcess w(folder_, 3, "wes", 44);
  ASSERT_EQ(w.Locked(), 1);
  for (int mode : {1, 2, 3}) {
    // Emptied in each round so that the single box belongs to the mode just tried.
    ui_.boxes.clear();
    EXPECT_EQ(Lock(NewHandle(), mode), 0) << "mode " << mode;
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_NE(ui_.boxes[0].find("by wes"), std::string::npos) << ui_.boxes[0];
    EXPECT_NE(ui_.boxes[0].find("mode W, operation 44"), std::string::npos) << ui_.boxes[0];
  }
  EXPECT_EQ(w.Unlock(), 1);
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(Lock(h, 3), 1);
  EXPECT_EQ(Unlock(h, 3), 1);
}

// The updater shares with the reader, yet refuses both a writer and a second updater; the refused
// requests must leave nothing in the counts.
TEST_F(LockProcessTest, AnUpdaterInAnotherProcessLetsReadersInButNotAWriter) {
  LockHolderProcess u(folder_, 2, "una");
  ASSERT_EQ(u.Locked(), 1);
  EncyclopediaHandle* r = NewHandle();
  EXPECT_EQ(Lock(r, 1), 1);
  EXPECT_EQ(Lock(NewHandle(), 3), 0);
  EXPECT_EQ(Lock(NewHandle(), 2), 0);
  EXPECT_EQ(Unlock(r, 1), 1);
  EXPECT_EQ(u.Unlock(), 1);
  EXPECT_EQ(Counts(), "0/0/0");
}

TEST_F(LockProcessTest, AHolderThatDiesLeavesItsCountUntilTheHeaderIsRewritten) {
  {
    LockHolderProcess w(folder_, 3, "dead");
    ASSERT_EQ(w.Locked(), 1);
    // The grant is a number stored in the file, not something the system releases at process exit,
    // so it outlives the child.
    w.Die();
  }
  EXPECT_EQ(Counts(), "1/0/0");
  EXPECT_EQ(Lock(NewHandle(), 1), 0);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_NE(ui_.boxes[0].find("dead"), std::string::npos) << ui_.boxes[0];
  // The administrator's rewrite of the header clears what the dead left.
  ASSERT_EQ(bCreateLockFile(folder_.c_str()), 1);
  EXPECT_EQ(Counts(), "0/0/0");
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(Lock(h, 3), 1);
  EXPECT_EQ(Unlock(h, 3), 1);
}

TEST_F(LockProcessTest, ManyProcessesTakingTheWriteLockInTurnNeverOverlap) {
  // Each child takes mode 3 repeatedly and counts, inside the lock, how many
  // holders the lock file shows; any value but 1 is an overlap.
  settings_.lockRetryTotal = 5000;
  constexpr int kChildren = 4;
  constexpr int kRounds = 25;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      // The recording sink would only fill the child's own copy of ui_, which the parent never
      // sees.
      kvui::set_sink(nullptr);
      int bad = 0;
      EncyclopediaHandle h{};
      std::snprintf(h.encyPath, sizeof(h.encyPath), "%s", folder_.c_str());
      for (int i = 0; i < kRounds; ++i) {
        if (bGetLockEncyclopediaPath_E(folder_.c_str(), 1, 3, 5, &h) != 1) {
          ++bad;
          // Without a grant there is nothing to release, and an unlock here would be unbalanced.
          continue;
        }
        // Zeroed first, so a failed read shows a write count of 0 and is counted as bad too.
        LockFileHeader header{};
        std::ifstream in(LockPath(), std::ios::binary);
        in.read(reinterpret_cast<char*>(&header), sizeof(header));
        if (header.write.count != 1 || header.read.count != 0 || header.update.count != 0) ++bad;
        if (bGetLockEncyclopediaPath_E(folder_.c_str(), 0, 3, 5, &h) != 1) ++bad;
      }
      // _exit ends the child without returning into the test runner or running the parent's
      // fixture teardown. Assertions made here would not reach the parent, so the exit status
      // carries the verdict.
      _exit(bad == 0 ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED comes first because a child killed by a signal has no exit status to compare.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Counts(), "0/0/0");
}

}  // namespace
}  // namespace kvtest
