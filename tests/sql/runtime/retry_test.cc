/*
 * Tests the wrappers that repeat a database call after a time-out, and the tick arithmetic behind
 * their pauses. A table describes every wrapper under test by a closure that scripts two time-outs
 * followed by success and then runs the wrapper once. One test lets the retries succeed; another
 * allows a single retry and expects the process to stop. The remaining tests cover errors that are
 * not retried, duplicate keys, limits and pauses, a missing callback and the wrap of the tick
 * count. Notices, log lines and the manual clock show what a wrapper did.
 */
#include "runtime/retry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "runtime/error_path.h"
#include "fatal_child.h"
#include "runtime/texts.h"
#include "runtime_fixture.h"

namespace {

using kvadoio::ConnectionIn;
using kvtest::Notice;

// Serves as the key of the script's rules and as part of the expected log lines, so both change
// together.
constexpr const char* kSelect = "SELECT ID, Name FROM Entity WHERE ID = 7";

// Two errors, as a server reports a lock time-out.
std::vector<kvado::ErrorRecord> TimeoutErrors() {
  // Two records instead of one show that the detail text lists all errors of the connection and
  // keeps their order.
  return {{DB_E_TIMEOUT, 1222, "HYT00", "Server", "Lock request time out period exceeded."},
          {DB_E_TIMEOUT, 3621, "01000", "Server", "The statement has been terminated."}};
}

// The expected level 4 text: a heading with the operation, the error code, the counter and the two
// ids from the fixture's block (4711 is IOId, 90001 is callItem), then four lines for each error
// record.
std::string RetryDetail(const char* operation, int counter, int limit) {
  return kvadoio::Sprintf("%s Error 0x80040e31 Retry %d of %d. (4711, 90001)", operation, counter, limit) +
         "\r\nNumber = 80040e31;\r\nNativeCode = 1222;\r\nSource = Server;\r\nDesc = Lock request time out "
         "period exceeded.\r\nNumber = 80040e31;\r\nNativeCode = 3621;\r\nSource = Server;\r\nDesc = The "
         "statement has been terminated.";
}

// The expected level 5 text, which arrives just before the detail. The limit is printed as it is
// configured.
std::string RetryNotice(int counter, int limit) {
  return kvadoio::Sprintf("The requested SQL action has timed out.  Retrying %d of %d.", counter, limit);
}

class Retry : public kvtest::RuntimeTest {
 public:
  Retry() {
    // The wrappers in the table work on different connections, from 1 to 4, so all four slots have
    // to be filled.
    for (int slot = 1; slot <= 4; ++slot) Open(slot);
  }

  // The script the cases write their rules into.
  kvado::scripted::Script* active = &script;

  kvado::CommandPtr StoredProcedure(int slot, const char* name) {
    kvado::CommandPtr command = kvado::Command::Create();
    command->SetActiveConnection(ConnectionIn(cb, slot));
    command->SetCommandText(name);
    command->SetCommandType(kvado::adCmdStoredProc);
    return command;
  }

  // A keyset recordset on the slot's connection with its row edited.
  kvado::RecordsetPtr EditedRow(int slot) {
    active->on_exact(kSelect).rows({{"ID", kvado::adInteger}, {"Name", kvado::adVarWChar, 32}},
                                   {{kvado::Value(int32_t(7)), kvado::Value("old")}});
    kvado::RecordsetPtr rs = kvado::Recordset::Create();
    rs->Open(kSelect, ConnectionIn(cb, slot), kvado::adOpenKeyset, kvado::adLockOptimistic, kvado::adCmdText);
    // Changing a field without updating leaves the row in edit mode, so the wrapper's update has
    // something to send.
    rs->PutCollect("Name", kvado::Value("new"));
    // Drops the line of the open, so the first thing in the log is the wrapper's own attempt.
    active->clear_log();
    return rs;
  }

  // A forward-only recordset of two rows on the slot's connection.
  kvado::RecordsetPtr TwoRows(int slot) {
    // Two rows are needed so that one move leads from ID 7 to ID 8 and does not run off the end.
    active->on_exact(kSelect).rows({{"ID", kvado::adInteger}, {"Name", kvado::adVarWChar, 32}},
                                   {{kvado::Value(int32_t(7)), kvado::Value("a")},
                                    {kvado::Value(int32_t(8)), kvado::Value("b")}});
    kvado::RecordsetPtr rs = kvado::Recordset::Create();
    rs->Open(kSelect, ConnectionIn(cb, slot), kvado::adOpenForwardOnly, kvado::adLockReadOnly,
             kvado::adCmdText);
    active->clear_log();
    return rs;
  }
};

struct WrapperCase {
  // The name appears in failure traces only. The operation is the wording the wrapper puts into
  // its retry detail, and several wrappers share one wording.
  const char* wrapper;
  const char* operation;
  int slot;
  // Scripts two time-outs and then success, and runs the wrapper once.
  std::function<HRESULT(Retry&, ControlBlock*)> run;
  // The line the provider logs for each attempt.
  std::string attempt;
};

// Goes through active and not through script, because the test for giving up points active at a
// new script for every case.
kvado::scripted::Script& ScriptOf(Retry& t) { return *t.active; }

// Builds the table from five local helpers: stored procedures, SQL text, opening, updating and
// moving. Each helper returns a closure that writes its rules, calls the wrapper and checks the
// outcome itself, so the tests need not know which kind of call they run. Nothing is scripted
// until a closure runs.
std::vector<WrapperCase> Wrappers() {
  using namespace kvadoio;
  const std::string sql = "UPDATE Entity SET SeqNum = 2 WHERE ID = 7";
  auto command = [](const char* name, int slot, bool identity) {
    // Captures by value, because the closure lives on in the returned table after this function's
    // locals are gone.
    return [=](Retry& t, ControlBlock* cb) {
      // Rules for the same text are used up in the order written: attempts one and two meet the
      // time-out, attempt three meets the success below.
      ScriptOf(t).on_exact(name).fail(DB_E_TIMEOUT, TimeoutErrors()).times(2);
      ScriptOf(t).on_exact(name).affected(1);
      long affected = 0;
      kvado::CommandPtr c = t.StoredProcedure(slot, name);
      // The two options add up to 4 + 128 = 132, the number expected in the log line of the
      // attempt.
      long options = kvado::adCmdStoredProc | kvado::adExecuteNoRecords;
      HRESULT hr = identity ? ExecuteIdentityCommandWithRetry(cb, c, &affected, kvado::Value(), options)
                            : ExecuteCommandWithRetry(cb, c, &affected, kvado::Value(), options);
      // Starts at 0, so a 1 shows that the count of the successful attempt reached the caller.
      EXPECT_EQ(affected, 1);
      return hr;
    };
  };
  auto text = [sql](int slot, std::function<HRESULT(ControlBlock*, kvado::ConnectionPtr, long*)> call) {
    return [=](Retry& t, ControlBlock* cb) {
      ScriptOf(t).on_exact(sql).fail(DB_E_TIMEOUT, TimeoutErrors()).times(2);
      ScriptOf(t).on_exact(sql).affected(1);
      long affected = 0;
      HRESULT hr = call(cb, ConnectionIn(cb, slot), &affected);
      EXPECT_EQ(affected, 1);
      return hr;
    };
  };
  // 1 + 128 = 129, as in the expected log lines for SQL text.
  const long noRecords = kvado::adCmdText | kvado::adExecuteNoRecords;
  auto open = [](int slot, auto wrapper) {
    return [=](Retry& t, ControlBlock* cb) {
      ScriptOf(t).on_exact(kSelect).fail(DB_E_TIMEOUT, TimeoutErrors()).times(2);
      ScriptOf(t).on_exact(kSelect).rows({{"ID", kvado::adInteger}}, {{kvado::Value(int32_t(7))}});
      kvado::RecordsetPtr rs = kvado::Recordset::Create();
      HRESULT hr = wrapper(cb, rs, kSelect, ConnectionIn(cb, slot), kvado::adOpenForwardOnly,
                           kvado::adLockReadOnly, kvado::adCmdText);
      EXPECT_EQ(rs->State(), kvado::adStateOpen);
      return hr;
    };
  };
  auto update = [](int slot, auto wrapper) {
    return [=](Retry& t, ControlBlock* cb) {
      kvado::RecordsetPtr rs = t.EditedRow(slot);
      // No rule for success is needed: a write that no rule matches goes through.
      ScriptOf(t).on_write("update").fail(DB_E_TIMEOUT, TimeoutErrors()).times(2);
      HRESULT hr = wrapper(cb, rs);
      // The pending edit must outlast the two failed updates, or the next attempt would have
      // nothing to send. It is gone once the update succeeds.
      EXPECT_EQ(rs->EditMode(), kvado::adEditNone);
      return hr;
    };
  };
  auto move = [](int slot, auto wrapper) {
    return [=](Retry& t, ControlBlock* cb) {
      kvado::RecordsetPtr rs = t.TwoRows(slot);
      // The argument is the row, not the connection: the reader wrapper on connection 3 uses the
      // same 1.
      ScriptOf(t).on_move_next(1).fail(DB_E_TIMEOUT, TimeoutErrors()).times(2);
      HRESULT hr = wrapper(cb, rs);
      // A failed move must leave the cursor in place. Three attempts together advance by exactly
      // one row, from 7 to 8.
      EXPECT_EQ(rs->GetCollect("ID").as_i4(), 8);
      return hr;
    };
  };
  const std::string opened = std::string("type=1 options=1 cursor=0 lock=1 location=2 text=") + kSelect;
  const std::string edited = std::string("source=") + kSelect + " values(Name='new')";
  return {
      {"ExecuteCommandWithRetry", "Cmd Execute", 1, command("EntityExistsById;1", 1, false),
       "execute #1 type=4 options=132 text=EntityExistsById;1"},
      {"ExecuteIdentityCommandWithRetry", "Cmd Execute", 2, command("GetNextId;1", 2, true),
       "execute #2 type=4 options=132 text=GetNextId;1"},
      {"ExecuteSqlWithRetry", "Conn Execute", 1,
       text(1, [=](ControlBlock* cb, kvado::ConnectionPtr c, long* n) {
         return ExecuteSqlWithRetry(cb, c, sql, n, noRecords);
       }),
       "execute #1 type=1 options=129 text=" + sql},
      {"ExecuteSqlIgnoringDuplicate", "Conn Execute", 1,
       text(1, [=](ControlBlock* cb, kvado::ConnectionPtr c, long* n) {
         return ExecuteSqlIgnoringDuplicate(cb, c, sql, n, noRecords);
       }),
       "execute #1 type=1 options=129 text=" + sql},
      {"ExecuteIdentitySqlWithRetry", "Conn Execute", 2,
       text(2, [=](ControlBlock* cb, kvado::ConnectionPtr c, long* n) {
         return ExecuteIdentitySqlWithRetry(cb, c, sql, n, noRecords);
       }),
       "execute #2 type=1 options=129 text=" + sql},
      {"ExecuteLockSqlWithRetry", "Conn Execute", 4,
       text(4, [=](ControlBlock* cb, kvado::ConnectionPtr, long* n) {
         return ExecuteLockSqlWithRetry(cb, 4, sql, n, noRecords);
       }),
       "execute #4 type=1 options=129 text=" + sql},
      {"OpenRecordsetWithRetry", "Open Recordset", 1, open(1, OpenRecordsetWithRetry), "open #1 " + opened},
      {"OpenIdentityRecordsetWithRetry", "Open Recordset2", 2, open(2, OpenIdentityRecordsetWithRetry),
       "open #2 " + opened},
      {"OpenReaderRecordsetWithRetry", "Open Recordset3", 3, open(3, OpenReaderRecordsetWithRetry),
       "open #3 " + opened},
      {"UpdateRecordsetWithRetry", "Update Recordset", 1, update(1, UpdateRecordsetWithRetry),
       "update #1 " + edited},
      {"UpdateIdentityRecordsetWithRetry", "Update Recordset", 2, update(2, UpdateIdentityRecordsetWithRetry),
       "update #2 " + edited},
      {"MoveNextWithRetry", "MoveNext Recordset", 1, move(1, MoveNextWithRetry),
       std::string("movenext #1 row=1 source=") + kSelect + " failed"},
      {"MoveNextReaderWithRetry", "MoveNext Recordset3", 3, move(3, MoveNextReaderWithRetry),
       std::string("movenext #3 row=1 source=") + kSelect + " failed"},
  };
}

TEST_F(Retry, EachWrapperRetriesTimeOutsThenSucceeds) {
  for (const WrapperCase& c : Wrappers()) {
    SCOPED_TRACE(c.wrapper);
    // The cases share one fixture object, so notices and log are emptied by hand for each of them.
    kvtest::Notices().clear();
    script.clear_log();
    DWORD before = clock.ticks();
    EXPECT_EQ(c.run(*this, cb), S_OK);

    std::vector<Notice> notices = kvtest::Notices();
    ASSERT_EQ(notices.size(), 4u);
    // Each retry gives a pair of notices, level 5 and then level 4. Retry 1 is at positions 0 and
    // 1, retry 2 at positions 2 and 3.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(notices[2 * i].level, 5);
      EXPECT_EQ(notices[2 * i].text, RetryNotice(i + 1, 3));
      EXPECT_EQ(notices[2 * i + 1].level, 4);
      EXPECT_EQ(notices[2 * i + 1].text, RetryDetail(c.operation, i + 1, 3));
    }
    // The fixture sets ADORetryWait to 25, and two pauses of 25 make 50 ticks.
    EXPECT_EQ(clock.ticks() - before, 50u) << "two pauses of ADORetryWait";

    std::vector<std::string> sent = Sent();
    // The two failed attempts come first and are compared; what the successful one logs is left
    // open, hence at least two.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], c.attempt);
    EXPECT_EQ(sent[1], c.attempt);
  }
  // Nothing left over means that all scripted time-outs really happened. The message is built only
  // on failure, so the first element is not read from an empty list.
  EXPECT_TRUE(script.unused().empty()) << script.unused()[0];
}

// With one retry allowed, the second time-out of any wrapper is fatal.
TEST_F(Retry, EachWrapperGivesUpIntoTheFatalStop) {
  char pattern[] = "/tmp/kvadoio-retry-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  kvtest::g_noticePath = dir + "/notices";
  kvtest::g_cb = cb;
  cb->statusCallback = &kvtest::WriteNotice;
  // The first time-out uses up the one retry and the second ends the process, which matches the
  // two time-outs each closure scripts.
  cb->ADORetryCount = 1;
  for (const WrapperCase& c : Wrappers()) {
    SCOPED_TRACE(c.wrapper);
    // Every case gets its own script, with the four slots opened again under it, so the
    // connections belong to the script that the closure writes to.
    kvado::scripted::Scope local;
    active = &local.script();
    for (int slot = 1; slot <= 4; ++slot) Open(slot);
    EXPECT_EXIT(kvtest::Stopping([&] { c.run(*this, cb); }), testing::ExitedWithCode(99), "");
    std::vector<Notice> notices = kvtest::ReadNotices(kvtest::g_noticePath);
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0].text, RetryNotice(1, 1));
    EXPECT_EQ(notices[1].text, RetryDetail(c.operation, 1, 1));
    EXPECT_EQ(notices[2].level, 3);
    EXPECT_EQ(notices[2].text, kvadoio::FormatText<kvadoio::kFatalStopText>(1024, "(0, 4711, 7, 90001, 1)") +
                                   kvadoio::Sprintf("%s Error 0x80040e31 Retried 1 of 1.", c.operation));
    // The third number of the fatal notice carries the error code itself, as a signed value.
    EXPECT_EQ(static_cast<uint32_t>(notices[2].c), 0x80040e31u);
    // Removes the file so that the next case reads its own notices only, and so that the directory
    // is empty when it is removed at the end.
    std::remove(kvtest::g_noticePath.c_str());
    // Empties the slots while the local script still exists, so no connection in the block
    // outlives it.
    for (int slot = 1; slot <= 4; ++slot) kvadoio::StoreConnection(cb, slot, nullptr);
  }
  // The last local script is gone, so the pointer must return to the fixture's own.
  active = &script;
  kvtest::g_cb = nullptr;
  std::remove(dir.c_str());
}

TEST_F(Retry, OtherFailuresAreRaisedAtOnce) {
  const std::string sql = "DELETE FROM Entity WHERE ID = 7";
  script.on_exact(sql).fail(DB_E_ERRORSINCOMMAND);
  try {
    kvadoio::ExecuteSqlWithRetry(cb, ConnectionIn(cb, 1), sql, nullptr, 129);
    ADD_FAILURE() << "no exception";
  } catch (const kvcom::ComError& e) {
    EXPECT_EQ(e.Error(), DB_E_ERRORSINCOMMAND);
  }
  EXPECT_TRUE(kvtest::Notices().empty());
  // The fixture's clock starts at 1000, so an unchanged reading proves that no pause was taken.
  EXPECT_EQ(clock.ticks(), 1000u);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(Retry, ADuplicateKeyIsDoneOnlyWhereIgnored) {
  const std::string sql = "INSERT INTO Entity_Flags (ID) VALUES (7)";
  // Two failures for two calls: neither call may retry, so each of them uses up one.
  script.on_exact(sql).fail(DB_E_INTEGRITYVIOLATION).times(2);
  EXPECT_EQ(kvadoio::ExecuteSqlIgnoringDuplicate(cb, ConnectionIn(cb, 1), sql, nullptr, 129), S_OK);
  try {
    kvadoio::ExecuteSqlWithRetry(cb, ConnectionIn(cb, 1), sql, nullptr, 129);
    ADD_FAILURE() << "no exception";
  } catch (const kvcom::ComError& e) {
    EXPECT_EQ(e.Error(), DB_E_INTEGRITYVIOLATION);
  }
  EXPECT_TRUE(kvtest::Notices().empty());
}

struct LimitCase {
  int32_t count;
  int32_t wait;
  // Must not exceed count unless count is -1. One time-out more would lead to the fatal stop and
  // end the test program.
  int timeouts;
};

// Unlimited retries show -1 as their limit; a wait of 0 retries at once; each
// call counts its own retries.
TEST_F(Retry, LimitsAndPausesPerCall) {
  const std::string sql = "UPDATE Entity SET Audit = 'x' WHERE ID = 7";
  const LimitCase cases[] = {{-1, 25, 6}, {3, 0, 3}, {2, 10, 2}};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " wait " << c.wait);
    cb->ADORetryCount = c.count;
    cb->ADORetryWait = c.wait;
    // The second call must start again at retry 1. A counter carried over would show in the
    // notices or reach the limit too early.
    for (int call = 0; call < 2; ++call) {
      kvtest::Notices().clear();
      DWORD before = clock.ticks();
      script.on_exact(sql).fail(DB_E_TIMEOUT).times(c.timeouts);
      script.on_exact(sql).affected(1);
      EXPECT_EQ(kvadoio::ExecuteSqlWithRetry(cb, ConnectionIn(cb, 1), sql, nullptr, 129), S_OK);
      std::vector<Notice> notices = NoticesAt(5);
      ASSERT_EQ(notices.size(), static_cast<size_t>(c.timeouts));
      for (int i = 0; i < c.timeouts; ++i) EXPECT_EQ(notices[i].text, RetryNotice(i + 1, c.count));
      // The three cases give 6 x 25 = 150, 3 x 0 = 0 and 2 x 10 = 20 ticks.
      EXPECT_EQ(clock.ticks() - before, static_cast<DWORD>(c.wait * c.timeouts));
    }
  }
}

TEST_F(Retry, WithoutACallbackRetriesStillHappen) {
  cb->statusCallback = nullptr;
  const std::string sql = "UPDATE Entity SET SeqNum = 3 WHERE ID = 7";
  script.on_exact(sql).fail(DB_E_TIMEOUT).times(2);
  script.on_exact(sql).affected(1);
  EXPECT_EQ(kvadoio::ExecuteSqlWithRetry(cb, ConnectionIn(cb, 1), sql, nullptr, 129), S_OK);
  // Two time-outs and the attempt that succeeds.
  EXPECT_EQ(Sent().size(), 3u);
  EXPECT_TRUE(kvtest::Notices().empty());
}

struct TickCase {
  uint32_t now, start, difference;
};

TEST(TickDifference, WrapsModulo32Bits) {
  // The subtraction is unsigned. With now 5 and start 0xFFFFFFFB, 5 ticks lead up to the wrap and
  // 5 follow it, giving 10. A start later than now does not turn negative but gives a very large
  // number.
  const TickCase cases[] = {
      {1100, 1000, 100},
      {5, 0xFFFFFFFBu, 10},
      {0, 0xFFFFFF00u, 0x100},  // a tick count of 0 is a tick like any other
      {0, 10, 0xFFFFFFF6u},
      {7, 7, 0},
  };
  for (const TickCase& c : cases) EXPECT_EQ(kvadoio::TickDifference(c.now, c.start), c.difference);
}

TEST(WaitRetryInterval, WaitsAcrossTheWrapOfTheTickCount) {
  kvos::ManualClock clock(0xFFFFFFF0u);
  kvos::Clock* previous = kvos::set_clock(&clock);
  ControlBlock cb{};
  cb.ADORetryWait = 25;
  kvadoio::WaitRetryInterval(&cb);
  // The start lies 16 ticks before the wrap, so a wait of 25 ends at 25 - 16 = 9. Comparing
  // against a computed end tick would have ended the wait at once.
  EXPECT_EQ(clock.ticks(), 9u);
  // There is no fixture here to restore the clock, and the local one is about to go out of scope.
  kvos::set_clock(previous);
}

}  // namespace
