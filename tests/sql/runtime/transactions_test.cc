/*
 * Runs transaction begin, commit and rollback and the two isolation setters against a scripted
 * provider, then compares the statements it logged, the notices raised and the counters left in
 * `h` and `cb`. A case sets the single-thread mode, lock mode and net id, calls begin and one of
 * the two ends, and reads the results back. Log and notices pile up across calls, so loops clear
 * them before a case starts. A failing step ends the process, so those cases run in a child that
 * leaves its notices and provider log in files for the parent to read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fatal_child.h"
#include "lock_fixture.h"
#include "runtime/texts.h"

namespace {

using kvadoio::ConnectionIn;
using kvtest::LockTest;

class Transactions : public LockTest {
 public:
  Transactions() {
    GrantAppLocks();
    // These ids come back in the begin trace as spIds(51, 52, 53, 0); the fourth place is not set
    // here.
    cb->serverProcessIds[0] = 51;
    cb->serverProcessIds[1] = 52;
    cb->serverProcessIds[2] = 53;
    // Tests compare the whole log, so lines left by the setup have to be gone before the first
    // call.
    script.clear_log();
  }
};

// `sent` is the complete provider log in order: a missing, extra or misplaced statement fails the
// case.
struct EndCase {
  const char* what;
  int32_t mode;       // SingleThread mode
  uint32_t lockMode;
  uint32_t netId;
  bool commit;
  std::vector<std::string> sent;
};

// The application lock is requested after both begins and released after both ends, so it is still
// held while the commits or rollbacks run. Mode 2 takes it for lock mode 2; mode 1 takes it for
// net id 186 but not for 187.
TEST_F(Transactions, FirstLockBeginsOnBothConnectionsAndTheLastEndsThem) {
  const std::string take = Request(1, "SingleThread");
  const std::string give = Release(1, "SingleThread");
  const EndCase cases[] = {
      {"read mode takes no lock", 2, 1, 186, true, {"begin #1", "begin #3", "commit #1", "commit #3"}},
      {"update, mode 2", 2, 2, 187, true, {"begin #1", "begin #3", take, "commit #1", "commit #3", give}},
      {"update, mode 1, listed", 1, 3, 186, false, {"begin #1", "begin #3", take, "rollback #1", "rollback #3", give}},
      {"update, mode 1, not listed", 1, 3, 187, true, {"begin #1", "begin #3", "commit #1", "commit #3"}},
      {"update, mode 0", 0, 3, 186, true, {"begin #1", "begin #3", "commit #1", "commit #3"}},
      {"dirty reads inside", 0, 1, 98, true,
       {"isolation #1 level=256", "begin #1", "begin #3", "isolation #1 level=4096", "commit #1", "commit #3"}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    script.clear_log();
    kvtest::Notices().clear();
    cb->singleThreadMode = c.mode;
    h.lockMode = c.lockMode;
    h.netId = c.netId;
    // Starting values other than zero tell adding from overwriting: 4 closes become 5, and 100 ms
    // plus the 1005 ms the clock advances become 1105.
    h.perfCloses = 4;
    h.perfMsOpen = 100;
    ASSERT_EQ(KVADOIO_TransactionBegin(&h), 0);
    // Net id 98 reads dirty: the level is 256 while the transaction is open and returns to 4096
    // before the commits are sent.
    if (c.netId == 98) {
      EXPECT_EQ(ConnectionIn(cb, 1)->IsolationLevel(), 256);
    }
    clock.advance(1005);
    ASSERT_EQ(c.commit ? KVADOIO_TransactionCommit(&h) : KVADOIO_TransactionRollback(&h), 0);
    EXPECT_EQ(+h.IoResult, 0);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(ConnectionIn(cb, 1)->IsolationLevel(), 4096);
    EXPECT_EQ(+cb->singleThreadCount, 0);
    EXPECT_EQ(+h.perfCloses, 5u);
    EXPECT_EQ(+h.perfMsOpen, 1105u);
    EXPECT_TRUE(NoticesAt(1).empty());
  }
}

// The clock counts milliseconds and the trace prints seconds with three decimals, so 1005 shows as
// 1.005 and 42 as 0.042. Traces are notices of level 99.
TEST_F(Transactions, TracesNameTheServerProcessesAndTheSeconds) {
  h.lockMode = 1;
  h.netId = 77;
  ASSERT_EQ(KVADOIO_TransactionBegin(&h), 0);
  clock.advance(1005);
  ASSERT_EQ(KVADOIO_TransactionCommit(&h), 0);
  ASSERT_EQ(KVADOIO_TransactionBegin(&h), 0);
  clock.advance(42);
  ASSERT_EQ(KVADOIO_TransactionRollback(&h), 0);
  EXPECT_EQ(Texts(99),
            (std::vector<std::string>{
                "TransactionBegin - spIds(51, 52, 53, 0), last netid 77, mode 1, Isolation 4096",
                "TransactionCommit - last netid 77, mode 1, Isolation 4096 [1.005 secs]",
                "TransactionBegin - spIds(51, 52, 53, 0), last netid 77, mode 1, Isolation 4096",
                "TransactionRollback - last netid 77, mode 1, Isolation 4096 [0.042 secs]"}));
}

// Without transaction support only the time, the trace and the lock remain.
TEST_F(Transactions, AProviderWithoutTransactionsOnlyLocksAndTimes) {
  // Has to be set before the connections are opened again, so that the ones under test come from a
  // provider reporting 0.
  script.set_property("Transaction DDL", kvado::Value(int32_t(0)));
  for (int slot = 1; slot <= 3; ++slot) Open(slot);
  script.clear_log();
  cb->singleThreadMode = 2;
  // Lock mode 3 with single-thread mode 2 makes the lock due, so the log holds a request and a
  // release but no begin or commit.
  h.lockMode = 3;
  ASSERT_EQ(KVADOIO_TransactionBegin(&h), 0);
  clock.advance(10);
  ASSERT_EQ(KVADOIO_TransactionCommit(&h), 0);
  // The reopened main connection is the provider's fourth.
  EXPECT_EQ(Sent(), (std::vector<std::string>{Request(4, "SingleThread"), Release(4, "SingleThread")}));
  EXPECT_EQ(+h.perfCloses, 1u);
}

// Covers a handle without its `cb` and one whose main connection is gone. Both get 0 from the
// calls, and no close is counted.
TEST_F(Transactions, WithoutAMainConnectionNothingHappens) {
  EncyclopediaHandle bare{};
  EXPECT_EQ(KVADOIO_TransactionBegin(&bare), 0);
  EXPECT_EQ(KVADOIO_TransactionCommit(&bare), 0);
  EXPECT_EQ(KVADOIO_TransactionRollback(&bare), 0);
  EXPECT_EQ(+bare.perfCloses, 0u);
  kvadoio::StoreConnection(cb, 1, nullptr);
  script.clear_log();
  // The warning about a held critical region does not depend on a connection: commit still raises
  // it, while begin adds none.
  cb->criticalRegionCount = 1;
  h.netId = 3;
  EXPECT_EQ(KVADOIO_TransactionBegin(&h), 0);
  EXPECT_EQ(KVADOIO_TransactionCommit(&h), 0);
  EXPECT_EQ(+h.perfCloses, 0u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Texts(1), std::vector<std::string>{
                          "Commit and App locks exist. Thread Count = 0, Critical Region = 1, Last NetId = 3."});
}

struct WarningCase {
  bool commit;
  uint32_t netId;
  bool warns;
};

// The exemption needs both a commit and net id 8793. A rollback with 8793 warns, and so does a
// commit with the neighbouring 8792.
TEST_F(Transactions, EndingWhileCriticalRegionIsHeldWarnsExceptOneCommit) {
  const WarningCase cases[] = {{true, 8793, false}, {false, 8793, true}, {true, 8792, true}};
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.commit ? "commit " : "rollback ") << c.netId);
    kvtest::Notices().clear();
    cb->criticalRegionCount = 1;
    h.lockMode = 1;
    h.netId = c.netId;
    ASSERT_EQ(KVADOIO_TransactionBegin(&h), 0);
    ASSERT_EQ(c.commit ? KVADOIO_TransactionCommit(&h) : KVADOIO_TransactionRollback(&h), 0);
    std::vector<std::string> expected;
    if (c.warns)
      expected.push_back(kvadoio::Sprintf("%s and App locks exist. Thread Count = 0, Critical Region = 1, Last NetId = %d.",
                                          c.commit ? "Commit" : "Rollback", static_cast<int>(c.netId)));
    EXPECT_EQ(Texts(1), expected);
  }
}

struct IsolationCase {
  const char* what;
  // Both setters share this signature; the number passed second ends up in `cb->IOId`.
  int32_t (*set)(EncyclopediaHandle*, uint16_t);
  long level;
  int32_t site;
  const char* warning;
};

TEST_F(Transactions, IsolationLevelsOfTheMainConnection) {
  const IsolationCase cases[] = {
      {"dirty", &KVADOIO_SetIsolationLevelDirty, 256, 501, "Connection IsolationLevel not set to Uncommitted."},
      {"clean", &KVADOIO_SetIsolationLevelClean, 4096, 502, "Connection IsolationLevel not set to Committed."},
  };
  for (const IsolationCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh script per case numbers connections from 1 again, so the main connection is #1 in
    // both rounds.
    kvado::scripted::Scope local;
    kvado::scripted::Script& s = local.script();
    kvtest::Notices().clear();
    for (int slot = 1; slot <= 3; ++slot) Open(slot);
    // The other level first, so that taking this one is a change.
    ConnectionIn(cb, 1)->SetIsolationLevel(c.level == 256 ? 4096 : 256);
    s.clear_log();
    EXPECT_EQ(c.set(&h, 61), 0);
    EXPECT_EQ(+cb->IOId, 61);
    EXPECT_EQ(ConnectionIn(cb, 1)->IsolationLevel(), c.level);
    EXPECT_EQ(s.lines(), std::vector<std::string>{"isolation #1 level=" + std::to_string(c.level)});

    // A provider that keeps its level: a warning and -2.
    ConnectionIn(cb, 1)->SetIsolationLevel(c.level == 256 ? 4096 : 256);
    // The setter has to notice that the level did not change; the refusal shows up as -2 in the
    // result and in `h.IoResult`.
    s.refuse_isolation(c.level);
    EXPECT_EQ(c.set(&h, 62), -2);
    EXPECT_EQ(+h.IoResult, -2);
    EXPECT_EQ(Texts(1), std::vector<std::string>{c.warning});

    // Oracle: nothing is done.
    s.clear_log();
    // The provider still refuses the level here, so the 0 shows that the setter never tried it.
    cb->ServerKind = 2;
    EXPECT_EQ(c.set(&h, 63), 0);
    EXPECT_TRUE(s.lines().empty());
    cb->ServerKind = 1;

    // Without a main connection the setter fails, yet it has already stored the caller's number in
    // `cb->IOId`.
    kvadoio::StoreConnection(cb, 1, nullptr);
    EXPECT_EQ(c.set(&h, 64), -2);
    EXPECT_EQ(+cb->IOId, 64);
  }
  EncyclopediaHandle bare{};
  EXPECT_EQ(KVADOIO_SetIsolationLevelDirty(&bare, 1), -2);
  EXPECT_EQ(KVADOIO_SetIsolationLevelClean(nullptr, 1), -2);
}

struct FailedStepCase {
  const char* what;
  // The first number differs by step (3 begin, 4 commit, 5 rollback); the second is the `cb->IOId`
  // set in the loop, not the 12 in `h.IOId`.
  const char* heading;
  std::vector<std::string> sent;
};

// A failed begin, commit or rollback is reported at its site and stops the
// process; the stop rolls back whatever the server still holds, and nothing
// more.
TEST_F(Transactions, FailedStepsStopAtTheirSite) {
  char pattern[] = "/tmp/kvadoio-transaction-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  kvtest::g_noticePath = dir + "/notices";
  kvtest::g_cb = cb;
  cb->statusCallback = &kvtest::WriteNotice;
  h.lockMode = 1;
  h.IOId = 12;
  const FailedStepCase cases[] = {
      {"begin", "(3, 4711, 7, 90001, 1)", {"begin #1", "begin #3 failed", "rollback #1"}},
      {"commit", "(4, 4711, 7, 90001, 1)", {"commit #1", "commit #3 failed", "rollback #3"}},
      {"rollback", "(5, 4711, 7, 90001, 1)", {"rollback #1", "rollback #3 failed"}},
  };
  for (const FailedStepCase& c : cases) {
    SCOPED_TRACE(c.what);
    kvado::scripted::Scope local;
    kvado::scripted::Script& s = local.script();
    for (int slot = 1; slot <= 3; ++slot) Open(slot);
    // Both files are removed so that a case reads only what its own child wrote.
    std::filesystem::remove(kvtest::g_noticePath);
    std::filesystem::remove(dir + "/provider.log");
    const std::string step = c.what;
    if (step == "begin") s.on_begin(3).fail(E_FAIL);
    else if (step == "commit") s.on_commit(3).fail(E_FAIL);
    else s.on_rollback(3).fail(E_FAIL);
    s.on_prefix("sp_releaseapplock").always();
    cb->IOId = 4711;
    // Commit and rollback need an open transaction. It is begun before mirroring starts, which
    // keeps its begin lines out of the file and out of `sent`.
    if (step != "begin") {
      ASSERT_EQ(KVADOIO_TransactionBegin(&h), 0);
    }
    s.mirror_to(dir + "/provider.log");
    // EXPECT_EXIT runs this in a child process, whose memory the parent cannot see; exit code 99
    // is part of the expectation.
    EXPECT_EXIT(kvtest::Stopping([&] {
                  if (step == "begin") KVADOIO_TransactionBegin(&h);
                  else if (step == "commit") KVADOIO_TransactionCommit(&h);
                  else KVADOIO_TransactionRollback(&h);
                }),
                testing::ExitedWithCode(99), "");
    std::vector<kvtest::Notice> notices = kvtest::ReadNotices(kvtest::g_noticePath);
    ASSERT_FALSE(notices.empty());
    // The fatal notice is the last but one; the notice after it is not compared.
    const kvtest::Notice& fatal = notices[notices.size() - 2];
    EXPECT_EQ(fatal.level, 3);
    // Finding the text at position 0 makes this a prefix test, so details after the heading may
    // vary.
    EXPECT_EQ(fatal.text.rfind(kvadoio::FormatText<kvadoio::kFatalStopText>(1024, c.heading), 0), 0u) << fatal.text;
    std::vector<std::string> sent;
    // Execute lines are dropped, leaving the transaction steps. After a failed commit on #3 only
    // #3 is rolled back, because #1 has already committed.
    for (const std::string& line : kvtest::ReadLines(dir + "/provider.log"))
      if (line.rfind("execute", 0) != 0) sent.push_back(line);
    EXPECT_EQ(sent, c.sent);
    for (int slot = 1; slot <= 3; ++slot) kvadoio::StoreConnection(cb, slot, nullptr);
  }
  // `g_cb` outlives the test, so it must not keep pointing at the fixture's `cb`.
  kvtest::g_cb = nullptr;
  std::filesystem::remove_all(dir);
}

}  // namespace
