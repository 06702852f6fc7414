/*
 * Checks how a failure on a database connection ends the process, and which failures just return a
 * code. A fatal case runs in a child started by EXPECT_EXIT, so nothing it changes in memory
 * reaches the parent; its notices and the provider's log travel through files in a temporary
 * folder. The parent arranges script and connections, turns on the mirror, lets the child end,
 * then reads both files and resets for the next case. The other tests stay in one process and
 * cover plain catch codes, refused schema statements and the notify call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>

#include "runtime/error_path.h"
#include "runtime/error_sites.h"
#include "runtime/retry.h"
#include "runtime/texts.h"
#include "fatal_child.h"
#include "runtime_fixture.h"

// Leak checking at exit is off in a child that the fatal stop ends: it leaves
// everything allocated, as any process that ends does.
extern "C" int __lsan_is_turned_off() { return kvtest::g_stopping ? 1 : 0; }

namespace {

using kvadoio::ConnectionIn;
using kvtest::Notice;
using kvtest::ReadLines;
using kvtest::ReadNotices;
using kvtest::Stopping;
using kvtest::WriteNotice;
using kvtest::WritingBoxes;

std::string Heading(const char* where) {
  return kvadoio::FormatText<kvadoio::kFatalStopText>(1024, where);
}

// Two errors on the main connection, as a server reports a bad statement.
std::vector<kvado::ErrorRecord> SyntaxErrors() {
  // The order matters: the report quotes both records, but the error number and native code handed
  // to the callback come from the first one, so 102 is expected there and not 8180.
  return {{DB_E_ERRORSINCOMMAND, 102, "42000", "Server", "Incorrect syntax near 'FROM'."},
          {DB_E_ERRORSINCOMMAND, 8180, "42000", "Server", "Statement(s) could not be prepared."}};
}

const std::vector<std::string> kRollbacks = {"rollback #1", "rollback #2", "rollback #3", "rollback #4"};
// One release is expected for a resource whatever its counter says: Arrange sets singleThreadCount
// to 2, yet SingleThread appears once. GetddIdentity goes out on connection 2, the others on
// connection 1.
const std::vector<std::string> kReleases = {
    "execute #1 type=4 options=132 text=sp_releaseapplock ('SingleThread', 'Session')",
    "execute #1 type=4 options=132 text=sp_releaseapplock ('CriticalRegion', 'Session')",
    "execute #2 type=4 options=132 text=sp_releaseapplock ('GetddIdentity', 'Session')"};

// Keeps the parts in order, so comparing a log with Joined({kRollbacks, kReleases}) also proves
// that the rollbacks come before the lock releases.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class FatalStop : public kvtest::RuntimeTest {
 public:
  // mkdtemp writes the unique name into the pattern, which therefore has to be a writable array.
  // The callback is WriteNotice because notices kept in the child's memory would be lost when it
  // ends.
  FatalStop() {
    char pattern[] = "/tmp/kvadoio-fatal-XXXXXX";
    dir_ = mkdtemp(pattern);
    kvtest::g_noticePath = dir_ + "/notices";
    kvtest::g_cb = cb;
    cb->statusCallback = &WriteNotice;
  }
  ~FatalStop() override {
    kvtest::g_cb = nullptr;
    std::filesystem::remove_all(dir_);
  }

  // A fresh provider script for one death case; the lock counters set.
  void Arrange(kvado::scripted::Script& s) {
    s.on_prefix("sp_releaseapplock").always();
    cb->singleThreadCount = 2;
    cb->criticalRegionCount = 1;
    cb->getIdentityCount = 1;
  }

  // Four connections, each in a transaction, and a failed statement on the first.
  void LiveConnections(kvado::scripted::Script& s) {
    for (int slot = 1; slot <= 4; ++slot) Open(slot)->BeginTrans();
    s.on_exact(kBadStatement).fail(DB_E_ERRORSINCOMMAND, SyntaxErrors());
    // The exception is expected and dropped. What counts is that the two records stay in the
    // connection's Errors, where the fatal report finds them later.
    try {
      ConnectionIn(cb, 1)->Execute(kBadStatement, nullptr, 129);
    } catch (const kvcom::ComError&) {
    }
  }

  // From here on the provider's log also goes to the file.
  void Mirror(kvado::scripted::Script& s) { s.mirror_to(dir_ + "/provider.log"); }
  // Holds what was sent after Mirror, so the BeginTrans calls and the failed statement of
  // LiveConnections are absent from it.
  std::vector<std::string> ProviderLog() const { return ReadLines(dir_ + "/provider.log"); }
  std::vector<Notice> ChildNotices() const { return ReadNotices(kvtest::g_noticePath); }

  // Leaves the block and the files as the next case expects them.
  void Reset() {
    // Dropping the connections makes the next case open new ones under its own script, whose
    // numbering starts at #1 again.
    for (int slot = 1; slot <= 4; ++slot) kvadoio::StoreConnection(cb, slot, nullptr);
    // Files left over would mix this child's notices and statements with those of the next one.
    std::filesystem::remove(kvtest::g_noticePath);
    std::filesystem::remove(dir_ + "/provider.log");
    // The Oracle and no-callback cases change these two fields in the parent, so they have to be
    // put back here.
    cb->ServerKind = 1;
    cb->statusCallback = &WriteNotice;
  }

  static constexpr const char* kBadStatement = "SELECT Name FROM Entity WHERE ID = 7";

 private:
  std::string dir_;
};

constexpr const char* kMfc = "MfcErrorExConn : ERROR CONDITION!\r\n";
constexpr const char* kUnknown = "UnknownErrorExConn : ERROR CONDITION!\r\n";
// The two record layouts differ: this one follows the class-library and unknown headings and
// writes Number= without blanks, while kComErrors is the whole message of a COM error and writes
// "Number = ". In both, the last record has no line end.
const std::string kAdoErrors =
    "Number=80040e14;\r\n  NativeCode=102;\r\n Src=Server;\r\n Desc=Incorrect syntax near 'FROM'.\r\n"
    "Number=80040e14;\r\n  NativeCode=8180;\r\n Src=Server;\r\n Desc=Statement(s) could not be prepared.";
const std::string kComErrors =
    "Number = 80040e14;\r\nNativeCode = 102;\r\nSource = Server;\r\nDesc = Incorrect syntax near 'FROM'.\r\n"
    "Number = 80040e14;\r\nNativeCode = 8180;\r\nSource = Server;\r\nDesc = Statement(s) could not be "
    "prepared.";

// A class-library exception or anything else, with no connection in the slot,
// returns its catch code and shows nothing.
TEST_F(FatalStop, WithoutAConnectionOnlyTheCatchCodeComesBack) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int32_t code;
  };
  // Anything derived from std::exception gives 233, which includes bad_alloc; a thrown int gives
  // 236.
  const Case cases[] = {
      {"completes", [] {}, 0},
      {"runtime_error", [] { throw std::runtime_error("x"); }, 233},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 233},
      {"an int", [] { throw 42; }, 236},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The -1 makes a write visible: Guarded leaves it alone when the body completes and stores the
    // site number when the body throws.
    cb->ErrorSite = -1;
    EXPECT_EQ(kvadoio::Guarded(cb, kvadoio::site::kPropertyWrite, 1, c.body), c.code);
    EXPECT_EQ(cb->ErrorSite, c.code == 0 ? -1 : kvadoio::site::kPropertyWrite);
  }
  EXPECT_TRUE(ChildNotices().empty());
  EXPECT_TRUE(boxes.boxes.empty());
}

// One way to fail and the traces it must leave in the two files. Fields left out of an initializer
// keep an empty or zero value, so box is false unless a case sets it.
struct DeathCase {
  const char* what;
  bool live;                                  // four connections in transactions
  std::function<void(kvado::scripted::Script&, ControlBlock*)> arrange;  // before they open
  bool clearErrors;                           // the main connection's Errors emptied
  std::function<void()> body;                 // what the guarded step raises
  std::string message;                        // after the heading
  // Number and native code of the connection's first error. Both are 0 when its Errors collection
  // is empty, even though an exception was thrown.
  uint32_t lastError;
  int32_t lastNative;
  std::vector<std::string> sent;              // the provider's log from the failure on
  bool box = false;                           // no callback: a message box instead
};

TEST_F(FatalStop, EachFailureOnALiveConnectionEndsTheProcess) {
  kvcom::ComError plain(E_FAIL, "kvado.Connection", "The catalog is gone.");
  // With this property at 0 the stop sends no rollback, although four transactions are open; the
  // lock releases still go out.
  auto noDdl = [](kvado::scripted::Script& s, ControlBlock*) {
    s.set_property("Transaction DDL", kvado::Value(int32_t(0)));
  };
  auto oracle = [](kvado::scripted::Script&, ControlBlock* cb) { cb->ServerKind = 2; };
  auto noCallback = [](kvado::scripted::Script&, ControlBlock* cb) { cb->statusCallback = nullptr; };
  const std::vector<std::string> all = Joined({kRollbacks, kReleases});
  const DeathCase cases[] = {
      {"COM error without a connection", false, nullptr, false, [&] { throw plain; },
       "Number = 80004005\r\nMessage = " + kvcom::hresult_message(E_FAIL) +
           "\r\nSource = kvado.Connection\r\nDesc = The catalog is gone.",
       0x80004005u, 0, {}},
      {"COM error with the connection's errors", true, nullptr, false,
       [&] { throw kvcom::ComError(DB_E_ERRORSINCOMMAND, "Server", "Incorrect syntax near 'FROM'."); },
       kComErrors, 0x80040e14u, 102, all},
      {"class-library exception", true, nullptr, false, [] { throw std::runtime_error("vector"); },
       kMfc + kAdoErrors, 0x80040e14u, 102, all},
      {"out of memory", true, nullptr, false, [] { throw std::bad_alloc(); }, kMfc + kAdoErrors,
       0x80040e14u, 102, all},
      {"anything else", true, nullptr, false, [] { throw 42; }, kUnknown + kAdoErrors, 0x80040e14u, 102,
       all},
      {"a connection without errors", true, nullptr, true, [] { throw std::runtime_error("x"); }, kMfc, 0,
       0, all},
      {"no DDL transactions: no rollback", true, noDdl, false, [] { throw 42; }, kUnknown + kAdoErrors,
       0x80040e14u, 102, kReleases},
      {"Oracle: no lock release", true, oracle, false, [] { throw 42; }, kUnknown + kAdoErrors,
       0x80040e14u, 102, kRollbacks},
      {"no callback: a message box", true, noCallback, false, [] { throw std::runtime_error("x"); },
       kMfc + kAdoErrors, 0x80040e14u, 102, all, true},
  };
  for (const DeathCase& c : cases) {
    SCOPED_TRACE(c.what);
    kvado::scripted::Scope local;
    kvado::scripted::Script& s = local.script();
    Arrange(s);
    // This has to come before LiveConnections, so that the connections open under the changed
    // property or server kind.
    if (c.arrange) c.arrange(s, cb);
    if (c.live) LiveConnections(s);
    if (c.clearErrors) ConnectionIn(cb, 1)->Errors()->Clear();
    Mirror(s);
    // The body runs in the child, so the control block in the parent keeps its counters and
    // connections. WritingBoxes has to live inside the child too, as that is where a box would
    // appear. The empty pattern accepts whatever is on standard error.
    EXPECT_EXIT(
        {
          WritingBoxes sink;
          Stopping([&] { kvadoio::Guarded(cb, kvadoio::site::kAppLockRequestMain, 1, c.body); });
        },
        testing::ExitedWithCode(99), "");
    std::vector<Notice> notices = ChildNotices();
    std::string text = Heading("(344, 4711, 7, 90001, 1)") + c.message;
    if (c.box) {
      // A box arrives in the same notice file, marked by level -2. It is the sole entry: without a
      // callback there is no second notice with the counters.
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].level, -2);
      EXPECT_EQ(notices[0].c, 0x2010);
      EXPECT_EQ(notices[0].text, text);
    } else {
      ASSERT_EQ(notices.size(), 2u);
      EXPECT_EQ(notices[0].level, 3);
      EXPECT_EQ(notices[0].text, text);
      EXPECT_EQ(notices[0].a, 0);
      EXPECT_EQ(notices[0].b, 0);
      // The callback takes the error number as a signed value, so 0x80040e14 arrives negative; the
      // cast brings it back for the comparison.
      EXPECT_EQ(static_cast<uint32_t>(notices[0].c), c.lastError);
      EXPECT_EQ(notices[0].d, c.lastNative);
      EXPECT_EQ(notices[1].text, "0 0 0") << "lock counters cleared before the report";
    }
    EXPECT_EQ(ProviderLog(), c.sent);
    Reset();
  }
}

struct ExhaustionCase {
  int32_t count;
  int attempts;  // time-outs before the stop
};

// A count is the number of retries after the first attempt, so 0 gives one attempt and 2 gives
// three. A retry leaves a level 5 and a level 4 notice, and the stop adds two more: with a count
// of 2 that makes 2 * 2 + 2 = 6.
TEST_F(FatalStop, RetriesUsedUpEndTheProcess) {
  const std::string sql = "UPDATE Entity SET SeqNum = 2 WHERE ID = 7";
  const std::string attempt = "execute #1 type=1 options=129 text=" + sql;
  const ExhaustionCase cases[] = {{0, 1}, {2, 3}};
  for (const ExhaustionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "ADORetryCount " << c.count);
    kvado::scripted::Scope local;
    kvado::scripted::Script& s = local.script();
    Arrange(s);
    cb->ADORetryCount = c.count;
    for (int slot = 1; slot <= 4; ++slot) Open(slot)->BeginTrans();
    s.on_exact(sql).fail(DB_E_TIMEOUT).always();
    Mirror(s);
    EXPECT_EXIT(Stopping([&] { kvadoio::ExecuteSqlWithRetry(cb, ConnectionIn(cb, 1), sql, nullptr, 129); }),
                testing::ExitedWithCode(99), "");

    std::vector<Notice> notices = ChildNotices();
    ASSERT_EQ(notices.size(), static_cast<size_t>(2 * c.count + 2));
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(notices[2 * i].level, 5);
      EXPECT_EQ(notices[2 * i + 1].level, 4);
    }
    // The fatal notice follows the retry pairs, so with a count of 2 it sits at index 4, after
    // entries 0 to 3.
    const Notice& fatal = notices[2 * c.count];
    EXPECT_EQ(fatal.level, 3);
    EXPECT_EQ(fatal.text, Heading("(0, 4711, 7, 90001, 1)") +
                              kvadoio::Sprintf("Conn Execute Error 0x80040e31 Retried %d of %d.", c.count,
                                               c.count));
    EXPECT_EQ(static_cast<uint32_t>(fatal.c), 0x80040e31u);
    // The script fails the statement without error records, so there is no native code to report.
    EXPECT_EQ(fatal.d, 0);
    std::vector<std::string> attempts(static_cast<size_t>(c.attempts), attempt);
    EXPECT_EQ(ProviderLog(), Joined({attempts, kRollbacks, kReleases}));
    Reset();
  }
}

TEST_F(FatalStop, ASchemaStatementRefusedIsShownAndTheProcessGoesOn) {
  cb->statusCallback = nullptr;
  kvado::ConnectionPtr c = Open(1);
  const std::string secret = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
  const std::string statement = "CREATE CERTIFICATE KVSP_GetNextIdCert \n   ENCRYPTION BY PASSWORD = '" +
                                secret + "' \n   WITH SUBJECT = 'Certificate for KVSP_GetNextId'";
  script.on_exact("CREATE TABLE Demo (A int)").affected(0);
  // The server's own message repeats the password, so masking the statement text alone would not
  // be enough.
  script.on_exact(statement).fail(DB_E_ERRORSINCOMMAND,
                                  {{DB_E_ERRORSINCOMMAND, 15151, "42000", "Server",
                                    "The password '" + secret + "' does not meet the policy."}});
  EXPECT_EQ(kvadoio::ExecuteSchemaStatement("CREATE TABLE Demo (A int)", c), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(kvadoio::ExecuteSchemaStatement(statement, c, secret), -1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].type, static_cast<UINT>(MB_OK));
  std::string masked = statement;
  masked.replace(masked.find(secret), secret.size(), "***");
  EXPECT_EQ(boxes.boxes[0].text,
            kvadoio::FormatText<kvadoio::kSchemaStatementFailedText>(
                2048, "Server", "The password '***' does not meet the policy.", masked.c_str()));
  EXPECT_EQ(boxes.boxes[0].text.find(secret), std::string::npos);
  // Masking applies to the shown text; the provider must still receive the statement with the real
  // password, or the certificate would get the wrong one.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"execute #1 type=1 options=128 text=CREATE TABLE Demo (A int)",
                                              "execute #1 type=1 options=128 text=" + statement}));

  // The message is cut to 2,047 characters.
  const std::string huge = "CREATE VIEW V AS SELECT '" + std::string(3000, 'x') + "' AS A";
  script.on_exact(huge).fail(DB_E_ERRORSINCOMMAND);
  EXPECT_EQ(kvadoio::ExecuteSchemaStatement(huge, c), -1);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].text.size(), 2047u);
}

// The callback's answer, 17 from RecordNotice, is handed back to the caller, and the last two
// arguments arrive as 0. Without a callback or a control block the result is 0.
TEST_F(FatalStop, NotifyCallbackPassesTwoValuesAndTheAnswer) {
  cb->statusCallback = &kvtest::RecordNotice;
  EXPECT_EQ(kvadoio::NotifyCallback(cb, 99, "ConnectEncyclopedia", 5, 6), 17);
  ASSERT_EQ(kvtest::Notices().size(), 1u);
  const Notice& n = kvtest::Notices()[0];
  EXPECT_EQ(n.level, 99);
  EXPECT_EQ(n.text, "ConnectEncyclopedia");
  EXPECT_EQ(n.a, 5);
  EXPECT_EQ(n.b, 6);
  EXPECT_EQ(n.c, 0);
  EXPECT_EQ(n.d, 0);
  cb->statusCallback = nullptr;
  EXPECT_EQ(kvadoio::NotifyCallback(cb, 1, "warning"), 0);
  EXPECT_EQ(kvadoio::NotifyCallback(nullptr, 1, "warning"), 0);
}

}  // namespace
