// The failure paths the scripted provider plays for tests of the SQL library:
// moves, transaction calls and closes that fail, per-connection properties,
// oversize parameters, the log mirrored to a file and the texts written out.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "hr_of.h"
#include "kvado/ado.h"
#include "kvado/scripted.h"

namespace {

using namespace kvado;
using kvado_test::hr_of;

// The Provider part decides which folder the texts go to (sqlserver or oracle in
// CommandTextsAreWrittenByDialect), and the password is there so that log lines can be seen to
// show it as ***.
constexpr const char* kSqlServer = "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;Password=pw";
constexpr const char* kOracle = "Provider=OraOLEDB.Oracle.1;Data Source=ora;Password=pw";

// Lives as a local of one test: the folder exists from construction to the end of the test body,
// and whatever the provider wrote below it goes with it.
class TempFolder {
 public:
  TempFolder() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char tmpl[] = "/tmp/kvado-scripted-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads through the stream buffer in one go. A file that cannot be opened gives an empty string,
// so a missing log shows up as a mismatch with the expected text and not as an exception.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The texts of the .sql files in one folder, sorted.
std::multiset<std::string> texts_in(const std::string& folder) {
  // A multiset keeps repeats, so one statement written three times counts as three, and its
  // ordering makes the result independent of file names and readdir order.
  std::multiset<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The length test must come first: for a name shorter than four characters size() - 4 would
    // wrap round and compare would throw. It also drops "." and "..".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sql") == 0) out.insert(read_file(folder + "/" + name));
  }
  closedir(d);
  return out;
}

// Installs a scripted provider for the length of one test. scope must stay declared before script,
// since members are initialised in order and script refers into scope. Connections are numbered in
// the order they are opened, and the expected log lines rely on those numbers.
class ScriptedFailures : public ::testing::Test {
 protected:
  scripted::Scope scope;
  scripted::Script& script = scope.script();
  ConnectionPtr open(const char* cs = kSqlServer) {
    ConnectionPtr c = Connection::Create();
    c->Open(cs);
    return c;
  }
  // The text has to stay the same as the one in script_entities, which is matched exactly.
  RecordsetPtr entities(const ConnectionPtr& c, long cursor = adOpenForwardOnly) {
    RecordsetPtr rs = Recordset::Create();
    rs->Open("SELECT ID FROM Entity", c, cursor, adLockReadOnly, adCmdText);
    return rs;
  }
  // IDs run from 1 to rows, so a row's ID equals its position: with 3 rows, a rule for row 2
  // concerns the row whose ID is 2. The rule answers without limit, so several recordsets can be
  // opened from one call.
  void script_entities(int rows) {
    std::vector<Row> r;
    for (int i = 1; i <= rows; ++i) r.push_back({Value(int32_t(i))});
    script.on_exact("SELECT ID FROM Entity").always().rows({{"ID", adInteger}}, r);
  }
};

// A move rule is keyed to the row being left, not the one being reached. The first move, off row
// 1, passes; the next two fail on row 2; the third try from there finds the rule used up and
// reaches row 3. The sequence is repeated for three cursor types, which must behave alike.
TEST_F(ScriptedFailures, MoveNextFailsLeavingTheNamedRowUntilTheRuleIsUsedUp) {
  script_entities(3);
  script.on_move_next(2, "FROM Entity").fail(DB_E_TIMEOUT).times(2);
  for (long cursor : {adOpenForwardOnly, adOpenKeyset, adOpenStatic}) {
    SCOPED_TRACE(cursor);
    // Rows and rules carry over between passes, but the count of movenext entries below must cover
    // this cursor alone.
    script.clear_log();
    ConnectionPtr c = open();
    RecordsetPtr rs = entities(c, cursor);
    rs->MoveNext();  // leaves row 1
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(hr_of([&] { rs->MoveNext(); }), DB_E_TIMEOUT);
      EXPECT_EQ(rs->GetCollect("ID").as_i4(), 2);  // still on the row it failed to leave
      // Still one after the second failure: the list holds the errors of the latest call and does
      // not grow.
      ASSERT_EQ(c->Errors()->Count(), 1);
      EXPECT_EQ(c->Errors()->Item(0)->Number(), DB_E_TIMEOUT);
    }
    rs->MoveNext();
    EXPECT_EQ(rs->GetCollect("ID").as_i4(), 3);
    rs->MoveNext();
    EXPECT_TRUE(rs->IsEOF());
    std::vector<scripted::LogEntry> moves = script.entries("movenext");
    // Five moves were made and two failed; moves that succeed leave no entry.
    ASSERT_EQ(moves.size(), 2u);
    // The connection number is taken from the entry because each pass opens another connection in
    // the same scope.
    EXPECT_EQ(moves[0].line(), "movenext #" + std::to_string(moves[0].connection) +
                                   " row=2 source=SELECT ID FROM Entity failed");
    // The next recordset meets the next rule, if any: a used-up rule no longer fails.
    script.on_move_next(2, "FROM Entity").fail(DB_E_TIMEOUT).times(2);
  }
}

// Both rule arguments have to fit: leaving row 1 of Entity passes although a rule for row 1
// exists, because that rule asks for "Relation" in the source text.
TEST_F(ScriptedFailures, MoveNextRulesNameTheSourceAndTheRow) {
  script_entities(3);
  script.on_exact("SELECT ID FROM Relation").always().rows({{"ID", adInteger}}, {{Value(int32_t(1))}, {Value(int32_t(2))}});
  script.on_move_next(1, "Relation").fail(E_FAIL).always();
  ConnectionPtr c = open();
  RecordsetPtr rs = entities(c);
  rs->MoveNext();
  rs->MoveNext();
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 3);
  RecordsetPtr rel = Recordset::Create();
  rel->Open("SELECT ID FROM Relation", c, adOpenForwardOnly, adLockReadOnly, adCmdText);
  EXPECT_EQ(hr_of([&] { rel->MoveNext(); }), E_FAIL);
  // Failing again shows two things: always() does not wear out, and the first failure left the
  // recordset on row 1, as the rule would not match any other row.
  EXPECT_EQ(hr_of([&] { rel->MoveNext(); }), E_FAIL);
  EXPECT_TRUE(script.unused().empty());
}

struct TransactionCase {
  const char* name;
  // Returns a reference so that fail() is applied to the rule held by the script. The lambdas
  // spell out the return type for the same reason; a deduced one would be a copy.
  std::function<scripted::Rule&(scripted::Script&)> rule;
  // Runs everything up to and including the failing call, so commit and rollback begin a
  // transaction first.
  std::function<void(Connection&)> call;
  bool in_transaction_after;  // what the connection holds after the failed call
  const char* line;
};

TEST_F(ScriptedFailures, TransactionCallsFailOnRequest) {
  const TransactionCase cases[] = {
      {"begin", [](scripted::Script& s) -> scripted::Rule& { return s.on_begin(); },
       [](Connection& c) { c.BeginTrans(); }, false, "begin #1 failed"},
      {"commit", [](scripted::Script& s) -> scripted::Rule& { return s.on_commit(); },
       [](Connection& c) { c.BeginTrans(); c.CommitTrans(); }, true, "commit #1 failed"},
      {"rollback", [](scripted::Script& s) -> scripted::Rule& { return s.on_rollback(); },
       [](Connection& c) { c.BeginTrans(); c.RollbackTrans(); }, false, "rollback #1 failed"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new scope for each case hides the fixture's and starts numbering again, which is why every
    // expected line says #1.
    scripted::Scope fresh;
    tc.rule(fresh.script()).fail(E_FAIL, {{E_FAIL, 1205, "40001", "Server", "deadlock victim"}});
    ConnectionPtr c = Connection::Create();
    c->Open(kSqlServer);
    EXPECT_EQ(hr_of([&] { tc.call(*c); }), E_FAIL);
    // The outcomes differ: a failed begin starts nothing, a failed commit leaves the transaction
    // open, and a failed rollback ends it all the same.
    EXPECT_EQ(c->InTransaction(), tc.in_transaction_after);
    ASSERT_EQ(c->Errors()->Count(), 1);
    EXPECT_EQ(c->Errors()->Item(0)->NativeError(), 1205);
    EXPECT_EQ(fresh.script().lines().back(), tc.line);
    // Used up: the same call goes through now.
    if (!c->InTransaction()) c->BeginTrans();
    // In the commit case the transaction is still open, so this is the retry itself; in the other
    // two a new one has just been started by the line above.
    c->CommitTrans();
    EXPECT_EQ(fresh.script().lines().back(), "commit #1");
  }
}

TEST_F(ScriptedFailures, TransactionRulesCanNameOneConnection) {
  // The argument is the connection number, here that of reader, the second one opened below.
  script.on_commit(2).fail(E_FAIL).always();
  ConnectionPtr main = open(), reader = open();
  main->BeginTrans();
  reader->BeginTrans();
  main->CommitTrans();
  EXPECT_EQ(hr_of([&] { reader->CommitTrans(); }), E_FAIL);
  // Only the last two lines matter; the connects and begins come before them.
  std::vector<std::string> lines = script.lines();
  std::vector<std::string> tail(lines.end() - 2, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"commit #1", "commit #2 failed"}));
}

TEST_F(ScriptedFailures, FailedClosesStillClose) {
  script_entities(2);
  // Neither rule gives a count, so each is good for one failure. The second connection and
  // recordset further down therefore close normally.
  script.on_close().fail(E_FAIL);
  script.on_recordset_close("Entity").fail(DB_E_ERRORSOCCURRED);
  ConnectionPtr c = open();
  RecordsetPtr rs = entities(c);
  // The recordset's failure is also reported in the error list of its connection, checked below
  // while that connection is still open.
  EXPECT_EQ(hr_of([&] { rs->Close(); }), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(rs->State(), adStateClosed);
  EXPECT_EQ(c->Errors()->Count(), 1);
  EXPECT_EQ(hr_of([&] { c->Close(); }), E_FAIL);
  EXPECT_EQ(c->State(), adStateClosed);
  std::vector<std::string> lines = script.lines();
  std::vector<std::string> tail(lines.end() - 2, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"rsclose #1 source=SELECT ID FROM Entity failed", "close #1 failed"}));
  // Closes that no rule names succeed and leave no recordset line.
  RecordsetPtr again = Recordset::Create();
  ConnectionPtr c2 = open();
  again->Open("SELECT ID FROM Entity", c2, adOpenForwardOnly, adLockReadOnly, adCmdText);
  again->Close();
  c2->Close();
  EXPECT_EQ(script.lines().back(), "close #2");
  EXPECT_TRUE(script.unused().empty());
}

// A property set without a number reaches all three connections, while one set for connection 2
// replaces the built-in value there and leaves 1 and 3 as they were.
TEST_F(ScriptedFailures, PropertiesPerConnection) {
  script.set_property("Transaction DDL", Value(int32_t(1)));
  script.set_property("DBMS Name", Value("Oracle"), 2);
  script.set_property("Current Catalog", Value("reader"), 2);
  ConnectionPtr first = open(), second = open(), third = open();
  EXPECT_EQ(first->Properties()->Item("DBMS Name")->Value().as_string(), "Scripted");
  EXPECT_EQ(second->Properties()->Item("DBMS Name")->Value().as_string(), "Oracle");
  EXPECT_EQ(second->Properties()->Item("Current Catalog")->Value().as_string(), "reader");
  // A property scripted for another connection is absent here, not present with an empty value.
  EXPECT_FALSE(first->Properties()->has("Current Catalog"));
  EXPECT_EQ(third->Properties()->Item("DBMS Name")->Value().as_string(), "Scripted");
  for (const auto& c : {first, second, third}) EXPECT_EQ(c->Properties()->Item("Transaction DDL")->Value().as_i4(), 1);
}

struct SizeCase {
  DataTypeEnum type;
  ParameterDirectionEnum direction;
  long size;
  Value value;
  bool refused;
};

// The size counts characters for text and bytes for binary: "abcde" fits 5, "abcdef" does not, and
// two accented letters fit 2 although they take more bytes. The check covers input and
// input/output parameters. Size 0 sets no limit, null fits any size, and for an integer the size
// is ignored, so 123456 passes with size 1.
TEST_F(ScriptedFailures, OversizeInputParametersAreRefusedBeforeAnythingIsSent) {
  const SizeCase cases[] = {
      {adVarWChar, adParamInput, 5, Value("abcde"), false},
      {adVarWChar, adParamInput, 5, Value("abcdef"), true},
      {adVarChar, adParamInput, 3, Value("abcd"), true},
      {adVarWChar, adParamInput, 2, Value(std::u16string(u"\u00e9\u00e8")), false},  // characters, not bytes
      {adChar, adParamInputOutput, 1, Value("xy"), true},
      {adLongVarWChar, adParamInput, 4, Value("12345"), true},
      {adVarBinary, adParamInput, 2, Value::bytes(std::vector<uint8_t>{1, 2, 3}), true},
      {adVarBinary, adParamInput, 3, Value::bytes(std::vector<uint8_t>{1, 2, 3}), false},
      {adVarWChar, adParamOutput, 2, Value("longer than two"), false},  // not sent
      {adVarWChar, adParamInput, 0, Value("no size given"), false},
      {adVarWChar, adParamInput, 2, Value::null(), false},
      {adInteger, adParamInput, 1, Value(int32_t(123456)), false},
  };
  script.on_exact("SetName;1").always();
  ConnectionPtr c = open();
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.type) + " size " + std::to_string(tc.size) + " " + tc.value.debug_string());
    // Lets the count of execute entries below be exactly 0 or 1 for the current case.
    script.clear_log();
    CommandPtr cmd = Command::Create();
    cmd->SetActiveConnection(c);
    cmd->SetCommandType(adCmdStoredProc);
    cmd->SetCommandText("SetName;1");
    cmd->Parameters()->Append(cmd->CreateParameter("@p", tc.type, tc.direction, tc.size, tc.value));
    HRESULT hr = hr_of([&] { cmd->Execute(nullptr, Value(), adExecuteNoRecords); });
    EXPECT_EQ(hr, tc.refused ? HRESULT(adErrDataConversion) : S_OK);
    // No entry at all for a refused command: the check comes before the command is logged as sent.
    EXPECT_EQ(script.entries("execute").size(), tc.refused ? 0u : 1u);
    if (tc.refused) {
      ASSERT_EQ(c->Errors()->Count(), 1);
      // The description names the offending parameter in quotes.
      EXPECT_NE(c->Errors()->Item(0)->Description().find("\"@p\""), std::string::npos);
    } else if (tc.direction != adParamOutput) {
      // Sent as given, never cut.
      EXPECT_EQ(script.entries("execute").at(0).params_in.at(0).value.debug_string(), tc.value.debug_string());
    }
  }
}

// A process that dies after sending leaves what it sent in the mirrored file.
TEST_F(ScriptedFailures, MirroredLogOutlivesTheProcess) {
  // Created in the parent, which also removes it. The child leaves through _exit and runs no
  // destructor, so the folder is still there when the log is read.
  TempFolder dir;
  std::string path = dir.path() + "/provider.log";
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes where this process reads
  EXPECT_EXIT(
      {
        scripted::Scope inner;
        inner.script().mirror_to(path);
        inner.script().on_prefix("UPDATE").fail(DB_E_TIMEOUT);
        ConnectionPtr c = Connection::Create();
        c->Open(kSqlServer);
        c->BeginTrans();
        try {
          c->Execute("UPDATE Entity SET Name = N'x' WHERE ID = 1", nullptr, adCmdText | adExecuteNoRecords);
        } catch (...) {
          // The code 99 proves that the statement failed as scripted; had it gone through, the
          // child would exit with 0.
          _exit(99);  // no destructors, no flush: the way a fatal stop leaves
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(99), "");
  // The execute line is present although the call failed, and nothing follows it because the child
  // neither rolled back nor closed. The options value 129 is adCmdText (1) plus adExecuteNoRecords
  // (128).
  EXPECT_EQ(read_file(path),
            "connect #1 Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;Password=***\n"
            "begin #1\n"
            "execute #1 type=1 options=129 text=UPDATE Entity SET Name = N'x' WHERE ID = 1\n");
}

TEST_F(ScriptedFailures, MirrorAppendsAndFailsClearlyOnABadPath) {
  TempFolder dir;
  std::string path = dir.path() + "/log";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the mirror opens it.
  std::ofstream(path) << "earlier\n";
  script.mirror_to(path);
  ConnectionPtr c = open();
  c->Close();
  // Read while the mirror is still in use, so lines must reach the file as they are logged and not
  // when the scope ends.
  EXPECT_EQ(read_file(path), "earlier\nconnect #1 Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;Password=***\nclose #1\n");
  // The error comes from mirror_to itself, not from a later call that has something to log.
  EXPECT_EQ(hr_of([&] { script.mirror_to(dir.path() + "/no/such/folder/log"); }), E_FAIL);
}

TEST_F(ScriptedFailures, CommandTextsAreWrittenByDialect) {
  TempFolder dir;
  script.write_texts_to(dir.path());
  script.on_exact("SELECT ID FROM Entity").always().rows({{"ID", adInteger}});
  script.on_exact("SELECT 1 FROM DUAL").always().rows({{"A", adInteger}});
  script.on_exact("GetName;1").always();
  // The first two get a dialect from their provider; the third string names a driver that has
  // none.
  ConnectionPtr ss = open(kSqlServer), ora = open(kOracle), other = open("Driver=SQLite3;Database=x");
  ss->Execute("SELECT ID FROM Entity");
  ss->Execute("SELECT ID FROM Entity");
  // Opening a recordset counts as sending too. With the two Execute calls above, that makes three
  // files with the same text.
  entities(ss);
  ora->Execute("SELECT 1 FROM DUAL");
  other->Execute("SELECT ID FROM Entity");  // no dialect: not written
  CommandPtr cmd = Command::Create();  // a procedure name is no statement
  cmd->SetActiveConnection(ss);
  cmd->SetCommandType(adCmdStoredProc);
  cmd->SetCommandText("GetName;1");
  cmd->Execute();
  EXPECT_EQ(texts_in(dir.path() + "/sqlserver"), (std::multiset<std::string>{
                                                     "SELECT ID FROM Entity\n", "SELECT ID FROM Entity\n",
                                                     "SELECT ID FROM Entity\n"}));
  EXPECT_EQ(texts_in(dir.path() + "/oracle"), (std::multiset<std::string>{"SELECT 1 FROM DUAL\n"}));
  // Unmatched texts are written too: they were sent.
  EXPECT_EQ(hr_of([&] { ss->Execute("SELECT 2"); }), E_UNEXPECTED);
  EXPECT_EQ(texts_in(dir.path() + "/sqlserver").count("SELECT 2\n"), 1u);
  // An empty path turns the writing off. The statement after it adds no file, so the count stays
  // at 4: three SELECT ID texts and one SELECT 2.
  script.write_texts_to("");
  ss->Execute("SELECT ID FROM Entity");
  EXPECT_EQ(texts_in(dir.path() + "/sqlserver").size(), 4u);
}

TEST_F(ScriptedFailures, TextsGoBelowTheFolderTheEnvironmentNames) {
  TempFolder dir;
  const char* before = getenv("KV_SQL_TEXTS");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = before ? before : "";
  setenv("KV_SQL_TEXTS", dir.path().c_str(), 1);
  {
    // Made after the variable is set; the fixture's own scope already existed before that.
    scripted::Scope inner;
    inner.script().on_exact("SELECT 1 FROM DUAL").rows({{"A", adInteger}});
    ConnectionPtr c = Connection::Create();
    c->Open(kOracle);
    c->Execute("SELECT 1 FROM DUAL");
  }
  // Here before is only tested for null, which keeps a variable that was unset apart from one that
  // was empty. Without the restore, later tests in this process would write their texts to a
  // removed folder.
  if (before) setenv("KV_SQL_TEXTS", saved.c_str(), 1); else unsetenv("KV_SQL_TEXTS");
  // Folders named by the environment get an extra "scripted" level, which write_texts_to does not
  // add.
  EXPECT_EQ(texts_in(dir.path() + "/scripted/oracle"), (std::multiset<std::string>{"SELECT 1 FROM DUAL\n"}));
}

}  // namespace
