/*
 * Drives the application locks against a scripted provider and compares three traces of each call:
 * the counters in the control block, the requests that reached the provider, and the notices the
 * callback received. The lock functions take 1 to lock and 0 to release, and the last argument is
 * an IOId that reappears in traces and warnings. The fixture supplies the handle, the control
 * block, the script and a clock that the tests move by hand. Tests that loop over cases clear the
 * log between cases, since whole logs are compared. Refused requests end the process, so that test
 * runs each case in a child and reads the outcome from files.
 */
#include "runtime/app_locks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fatal_child.h"
#include "lock_fixture.h"
#include "runtime/texts.h"

namespace {

using kvtest::LockTest;

class AppLocks : public LockTest {};

// One row pairs a singleThreadMode with an operation number and says whether a server lock is
// expected.
struct ModeCase {
  int32_t mode;
  uint32_t netId;
  bool locks;
};

// Whether SingleThread reaches the server, is counted, and is given back.
TEST_F(AppLocks, SingleThreadFollowsItsModeAndTheOperation) {
  // Neighbouring rows pin the rule: in mode 1 the operation decides, so 186 locks and 187 does
  // not. Mode 2 locks 187 and even 0, while mode 0 skips 47119, which mode 1 locks.
  const ModeCase cases[] = {
      {0, 186, false},  {1, 186, true},  {1, 187, false}, {1, 623, true},   {1, 625, true},
      {1, 629, true},   {1, 674, true},  {1, 8363, true}, {1, 8801, true},  {1, 47119, true},
      {2, 187, true},   {2, 0, true},    {0, 47119, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " netid " << c.netId);
    // Log and notices pile up over the loop, and the checks below compare them as a whole, so
    // leftovers of one row would fail the next.
    script.clear_log();
    kvtest::Notices().clear();
    GrantAppLocks();
    cb->singleThreadMode = c.mode;
    h.netId = c.netId;
    // Reset for each row, so that the expected value is 1 or 0 and not a running total.
    h.perfLockHolds = 0;
    EXPECT_EQ(kvadoio::SingleThreadLock(&h, 1, 8650), 0);
    // The unary plus yields a copy of the field: EXPECT_EQ takes its arguments by reference, and a
    // reference cannot bind to a packed field.
    EXPECT_EQ(+cb->singleThreadCount, c.locks ? 1 : 0);
    clock.advance(2340);
    // The release uses the same mode and netId as the take. Where the take was skipped the counter
    // is already 0, and it must stay there without the warning that a surplus release gives.
    EXPECT_EQ(kvadoio::SingleThreadLock(&h, 0, 8660), 0);
    EXPECT_EQ(+cb->singleThreadCount, 0);
    EXPECT_EQ(+h.IoResult, 0);
    EXPECT_TRUE(NoticesAt(1).empty()) << "a release after a lock not taken is no warning";
    std::vector<std::string> expected;
    if (c.locks) expected = {Request(1, "SingleThread"), Release(1, "SingleThread")};
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(+h.perfLockHolds, c.locks ? 1u : 0u);
  }
  // 8801 and 8802 are asked directly to show that a number next to a listed one does not count.
  EXPECT_TRUE(kvadoio::NetIdNeedsExclusiveLock(8801));
  EXPECT_FALSE(kvadoio::NetIdNeedsExclusiveLock(8802));
}

TEST_F(AppLocks, SingleThreadTracesAndTimesItsHold) {
  GrantAppLocks();
  cb->singleThreadMode = 2;
  h.netId = 625;
  // Starting at 10 proves that the hold time is added and not assigned: 10 + 1005 = 1015.
  h.perfMsHeld = 10;
  ASSERT_EQ(kvadoio::SingleThreadLock(&h, 1, 8650), 0);
  // The clock moves only between take and release. That is why the Get trace shows 0.000 secs
  // while the whole 1005 ms count as time held.
  clock.advance(1005);
  ASSERT_EQ(kvadoio::SingleThreadLock(&h, 0, 8660), 0);
  EXPECT_EQ(+h.perfMsHeld, 1015u);
  EXPECT_EQ(+h.perfLockHolds, 1u);
  EXPECT_EQ(Texts(99), (std::vector<std::string>{
                           "Begin AppLock: Get, Mode - Exclusive, Res - SingleThread, NetId - 625, IOId - 8650",
                           "Done AppLock: Get, Time - 0.000 secs, Mode - Exclusive, Res - SingleThread, NetId - "
                           "625, IOId - 8650",
                           "Begin AppLock: Release, Res - SingleThread, NetId - 625, IOId - 8660",
                           "Done AppLock: Release, Res - SingleThread, NetId - 625, IOId - 8660"}));
}

// One row per lock: the function, the counter it moves, the connection and resource its requests
// must name, and the warning for a surplus release.
struct NestingCase {
  const char* what;
  int32_t (*lock)(EncyclopediaHandle*, uint32_t, uint16_t);
  // A pointer to member lets one loop body read a different counter of the same block for each
  // row.
  int32_t ControlBlock::*counter;
  int connection;
  const char* resource;
  const char* warning;
};

// Only the first take and the last release reach the server; one release
// too many warns and leaves the counter at 0.
TEST_F(AppLocks, NestedTakesReachTheServerOnce) {
  // The first row goes through the exported function, wrapped in a lambda, and the others call the
  // internal functions. GetddIdentity is the one expected on connection 2.
  const NestingCase cases[] = {
      {"CriticalRegion", [](EncyclopediaHandle* x, uint32_t t, uint16_t io) { return KVADOIO_CriticalRegion(x, t, io); },
       &ControlBlock::criticalRegionCount, 1, "CriticalRegion",
       "Critical Region release called and count is already 0, IOId - 5."},
      {"SingleThread", &kvadoio::SingleThreadLock, &ControlBlock::singleThreadCount, 1, "SingleThread",
       "Single Thread release called and count is already 0, IOId - 5."},
      {"GetddIdentity", &kvadoio::GetddIdentityLock, &ControlBlock::getIdentityCount, 2, "GetddIdentity",
       "GetddIdentity release called and count is already 0, IOId - 5."},
  };
  // Mode 2 makes the SingleThread row lock whatever netId the handle holds.
  cb->singleThreadMode = 2;
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.what);
    script.clear_log();
    kvtest::Notices().clear();
    GrantAppLocks();
    // Each call passes its own IOId, 1 to 5, so the 5 in the warning can only come from the
    // surplus release.
    EXPECT_EQ(c.lock(&h, 1, 1), 0);
    EXPECT_EQ(c.lock(&h, 1, 2), 0);
    EXPECT_EQ(+cb->*c.counter, 2);
    // The counter falls from 2 to 1 here and nothing may be sent. The next release takes it to 0
    // and sends the single request to the server.
    EXPECT_EQ(c.lock(&h, 0, 3), 0);
    EXPECT_EQ(+cb->*c.counter, 1);
    EXPECT_EQ(c.lock(&h, 0, 4), 0);
    EXPECT_EQ(+cb->*c.counter, 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Request(c.connection, c.resource), Release(c.connection, c.resource)}));
    EXPECT_TRUE(NoticesAt(1).empty());
    // A surplus release still returns 0. It records its IOId and warns, but the counter must not
    // go to -1 and the log must keep its two entries.
    EXPECT_EQ(c.lock(&h, 0, 5), 0);
    EXPECT_EQ(+cb->*c.counter, 0);
    EXPECT_EQ(+cb->IOId, 5);
    EXPECT_EQ(Texts(1), std::vector<std::string>{c.warning});
    EXPECT_EQ(Sent().size(), 2u);
  }
}

TEST_F(AppLocks, OracleLocksTablesAndOnlyCountsIdentities) {
  // Oracle connections, so that the texts are checked as PL/SQL.
  for (int slot = 1; slot <= 4; ++slot) {
    kvado::ConnectionPtr c = kvado::Connection::Create();
    c->Open("Provider=MSDAORA.1;Data Source=orcl;User ID=kv;Password=secret");
    kvadoio::StoreConnection(cb, slot, c);
  }
  // The block and the handle each carry their own idea of the server, so both are switched to
  // Oracle.
  cb->ServerKind = 2;
  h.StoreType = 4;
  cb->singleThreadMode = 2;
  script.on_exact("lock table SingleThread in Exclusive mode").affected(0);
  script.on_exact("lock table CriticalRegion in Exclusive mode").affected(0);
  script.clear_log();
  // For Oracle the identity lock moves its counter to 1 and back without sending any SQL.
  EXPECT_EQ(kvadoio::GetddIdentityLock(&h, 1, 1), 0);
  EXPECT_EQ(+cb->getIdentityCount, 1);
  EXPECT_EQ(kvadoio::GetddIdentityLock(&h, 0, 1), 0);
  EXPECT_EQ(+cb->getIdentityCount, 0);
  EXPECT_TRUE(Sent().empty());

  // Taking this lock sends one "lock table" statement and releasing it sends nothing, because the
  // table lock ends with the surrounding transaction.
  EXPECT_EQ(kvadoio::SingleThreadLock(&h, 1, 8650), 0);
  EXPECT_EQ(kvadoio::SingleThreadLock(&h, 0, 8660), 0);
  // The take opens a transaction on another connection and locks the table there; the release
  // commits it, which frees the table.
  EXPECT_EQ(KVADOIO_CriticalRegion(&h, 1, 7), 0);
  EXPECT_EQ(KVADOIO_CriticalRegion(&h, 0, 7), 0);
  // SingleThread goes with the transaction; CriticalRegion has one of its own.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"execute #4 type=1 options=129 text=lock table SingleThread in Exclusive mode",
                                              "begin #7",
                                              "execute #7 type=1 options=129 text=lock table CriticalRegion in Exclusive mode",
                                              "commit #7"}));
  EXPECT_EQ(+cb->singleThreadCount, 0);
  EXPECT_EQ(+cb->criticalRegionCount, 0);
}

TEST_F(AppLocks, OtherServersOnlyCount) {
  cb->ServerKind = 0;
  cb->singleThreadMode = 2;
  script.clear_log();
  // The three functions share one signature, so a plain list of pointers will do. Each take and
  // release must succeed although no lock is requested.
  for (auto lock : {&kvadoio::SingleThreadLock, &kvadoio::GetddIdentityLock, &kvadoio::CriticalRegionLock}) {
    EXPECT_EQ(lock(&h, 1, 1), 0);
    EXPECT_EQ(lock(&h, 0, 1), 0);
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(+cb->singleThreadCount + cb->getIdentityCount + cb->criticalRegionCount, 0);
}

// The server's -1 is its time-out: retried like one, reported each time.
TEST_F(AppLocks, TimedOutRequestsAreRetried) {
  // Set up before GrantAppLocks, this answers the first three requests; the fourth gets the grant,
  // so the log shows three -1 results and one success.
  script.on_exact("sp_getapplock;1").return_value(kvado::Value(int32_t(-1))).times(3);
  GrantAppLocks();
  cb->singleThreadMode = 2;
  h.netId = 5;
  // The test never advances the clock itself, so the 0.075 secs expected below come from the three
  // retries, 25 ms each on average.
  EXPECT_EQ(kvadoio::SingleThreadLock(&h, 1, 8650), 0);
  EXPECT_EQ(+cb->singleThreadCount, 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{Request(1, "SingleThread", -1), Request(1, "SingleThread", -1),
                                              Request(1, "SingleThread", -1), Request(1, "SingleThread")}));
  EXPECT_EQ(Texts(5), (std::vector<std::string>{"The requested SQL action has timed out.  Retrying 1 of 3.",
                                                "The requested SQL action has timed out.  Retrying 2 of 3.",
                                                "The requested SQL action has timed out.  Retrying 3 of 3."}));
  // An ASSERT, because the next line reads the third element.
  ASSERT_EQ(Texts(4).size(), 3u);
  EXPECT_EQ(Texts(4)[2], "Cmd Execute Error 0x80040e31 Retry 3 of 3. (8650, 90001)");
  // The wait counts into the time the lock took.
  EXPECT_EQ(Texts(99)[1],
            "Done AppLock: Get, Time - 0.075 secs, Mode - Exclusive, Res - SingleThread, NetId - 5, IOId - 8650");
  // The command is prepared once and kept.
  EXPECT_EQ(script.entries("execute")[0].prepared, true);
  EXPECT_EQ(script.entries("execute")[0].timeout, 30);
  EXPECT_NE(kvadoio::CommandIn(cb, kvadoio::CachedCommand::AppLockMain), nullptr);
}

// The heading holds the numbers that identify the stopping site, among them the IOId 8650. The
// list is the exact provider log: the refused request once, as -3 is not retried like -1, then the
// release of all three locks.
struct RefusalCase {
  const char* what;
  int32_t (*lock)(EncyclopediaHandle*, uint32_t, uint16_t);
  const char* heading;
  std::vector<std::string> sent;
};

// A refused request ends the process at its site, releasing what is held.
TEST_F(AppLocks, RefusedRequestsStopAtTheirSite) {
  // mkdtemp writes the final name into its argument, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/kvadoio-applock-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // Path, block and callback are set before the child starts, because it works on what the parent
  // has prepared.
  kvtest::g_noticePath = dir + "/notices";
  kvtest::g_cb = cb;
  cb->statusCallback = &kvtest::WriteNotice;
  cb->singleThreadMode = 2;
  const RefusalCase cases[] = {
      {"main", &kvadoio::SingleThreadLock, "(344, 8650, 7, 90001, 2)",
       {Request(1, "SingleThread", -3),
        Release(1, "SingleThread"), Release(1, "CriticalRegion"), Release(2, "GetddIdentity")}},
      {"identity", &kvadoio::GetddIdentityLock, "(364, 8650, 7, 90001, 2)",
       {Request(2, "GetddIdentity", -3),
        Release(1, "SingleThread"), Release(1, "CriticalRegion"), Release(2, "GetddIdentity")}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Notices are appended to the file, so one left by the previous case would be read again as
    // part of this one.
    std::filesystem::remove(kvtest::g_noticePath);
    std::filesystem::remove(dir + "/provider.log");
    script.on_exact("sp_getapplock;1").return_value(kvado::Value(int32_t(-3)));
    script.on_prefix("sp_releaseapplock").always();
    script.mirror_to(dir + "/provider.log");
    // Whatever the child changes in the block or the script is lost to the parent, hence the two
    // files read below.
    EXPECT_EXIT(kvtest::Stopping([&] { c.lock(&h, 1, 8650); }), testing::ExitedWithCode(99), "");
    std::vector<kvtest::Notice> notices = kvtest::ReadNotices(kvtest::g_noticePath);
    // The last two notices are the level 3 text and the counters that WriteNotice adds after it.
    // With fewer than two, the unsigned size() - 2 would wrap around.
    ASSERT_GE(notices.size(), 2u);
    const kvtest::Notice& fatal = notices[notices.size() - 2];
    EXPECT_EQ(fatal.level, 3);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(fatal.text.rfind(kvadoio::FormatText<kvadoio::kFatalStopText>(1024, c.heading), 0), 0u) << fatal.text;
    EXPECT_NE(fatal.text.find("(-3)"), std::string::npos);
    // The three numbers are the SingleThread, CriticalRegion and GetddIdentity counters, in that
    // order.
    EXPECT_EQ(notices.back().text, "0 0 0") << "counters cleared by the stop";
    std::vector<std::string> sent = kvtest::ReadLines(dir + "/provider.log");
    EXPECT_EQ(sent, c.sent);
    script.clear_log();
  }
  // The pointer is global and would otherwise outlast this test's use of the block.
  kvtest::g_cb = nullptr;
  std::filesystem::remove_all(dir);
}

}  // namespace
