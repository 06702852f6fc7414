// SQL mode of the encyclopedia lock: the outermost lock begins a transaction,
// the last unlock commits or rolls it back, and a failed transaction call
// leaves the handle as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "kvdbio/lock_api.h"

namespace {

// Gives each test a zeroed handle in SQL mode and an empty recorder, so that the recorded names
// are those of the test's own lock calls.
class SqlLock : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrec::Reset();
    h = std::make_unique<EncyclopediaHandle>();
    // Nesting, mode, net ID and reentry guard must start at 0, since the tests compare them with
    // absolute values.
    std::memset(static_cast<void*>(h.get()), 0, sizeof(EncyclopediaHandle));
    std::strcpy(h->encyPath, "/proj/ency/");
    h->sqlSwitch = 1;
    saved_network = kvdbio::g_networkMode;
    kvdbio::g_networkMode = 0;  // the SQL branch does not depend on it
  }
  void TearDown() override {
    kvdbio::g_networkMode = saved_network;
    kvrec::Reset();
  }
  // lock is 1 to take and 0 to release; commit matters at the last unlock, where 0 asks for a
  // rollback.
  int Lock(int lock, int mode, uint16_t netId, int commit = 1) {
    return bGetLockEncyclopediaPathCommitRollback("/proj/ency/", lock, mode, netId, h.get(),
                                                  commit);
  }

  std::unique_ptr<EncyclopediaHandle> h;
  int32_t saved_network = 0;
};

// The inner lock with mode 1 and net ID 7 nests inside the outer one with mode 3 and net ID 98. It
// adds no transaction call, and the outer mode and ID stay in the handle until the last unlock
// clears them.
TEST_F(SqlLock, OnlyTheOutermostLockAndTheLastUnlockReachTheTransactions) {
  EXPECT_EQ(Lock(1, 3, 98), 1);
  EXPECT_EQ(Lock(1, 1, 7), 1);
  EXPECT_EQ(Lock(0, 1, 7), 1);
  EXPECT_EQ(kvrec::CallNames(), std::vector<std::string>{"KVADOIO_TransactionBegin"});
  EXPECT_EQ(kvrec::Calls()[0].raw[0], reinterpret_cast<uintptr_t>(h.get()));
  // The unary plus hands gtest a promoted copy, so no reference to the record's field is bound and
  // a byte prints as a number.
  EXPECT_EQ(+h->lockMode, 3u);
  EXPECT_EQ(+h->netId, 98u);
  EXPECT_EQ(Lock(0, 3, 98), 1);
  EXPECT_EQ(kvrec::CallNames(),
            (std::vector<std::string>{"KVADOIO_TransactionBegin", "KVADOIO_TransactionCommit"}));
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(+h->lockMode, 0u);
  EXPECT_EQ(+h->netId, 0u);
}

TEST_F(SqlLock, CommitZeroRollsBack) {
  ASSERT_EQ(Lock(1, 2, 5), 1);
  EXPECT_EQ(Lock(0, 2, 5, 0), 1);
  EXPECT_EQ(kvrec::CallNames(),
            (std::vector<std::string>{"KVADOIO_TransactionBegin", "KVADOIO_TransactionRollback"}));
}

TEST_F(SqlLock, AFailedBeginUndoesTheLock) {
  // The export's -2 comes back to the caller as 0, and the fields set for the lock, the reentry
  // guard included, must be 0 again.
  kvrec::SetResult("KVADOIO_TransactionBegin", -2);
  EXPECT_EQ(Lock(1, 3, 5), 0);
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(+h->lockMode, 0u);
  EXPECT_EQ(+h->netId, 0u);
  EXPECT_EQ(+h->lockReentryGuard, 0u);
}

// After the refused commit the nesting count is still 1 and the owner's mode and ID are kept, so
// the handle goes on describing a held lock.
TEST_F(SqlLock, AFailedCommitKeepsTheLockHeld) {
  ASSERT_EQ(Lock(1, 3, 5), 1);
  kvrec::SetResult("KVADOIO_TransactionCommit", -2);
  EXPECT_EQ(Lock(0, 3, 5), 0);
  EXPECT_EQ(+h->lockNesting, 1u);
  EXPECT_EQ(+h->lockMode, 3u);
  EXPECT_EQ(+h->netId, 5u);
}

// The call reports success with 1 but counts no nesting, so there is no transaction for a later
// unlock to end.
TEST_F(SqlLock, ModeFourNeverReachesTheSqlLibrary) {
  EXPECT_EQ(Lock(1, NETOPENNOLOCK, 5), 1);
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_TRUE(kvrec::Calls().empty());
}

}  // namespace
