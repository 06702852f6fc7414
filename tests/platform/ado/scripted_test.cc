/*
 * Checks the basic contract of the scripted provider that stands in for a database behind the
 * ADO-style classes. A test adds rules to the script, then works through ordinary connections,
 * commands and recordsets; each call is matched against the rules, answered or failed accordingly,
 * and written to a log that the test reads back. Rules must be in place before the call they
 * answer, and a command without a usable rule is an error. Failures are seen twice, as the thrown
 * error and in the connection's error list. The scope object decides how long the scripted
 * provider is the current one, and the last tests check what holds when it ends or was never made.
 */
#include "kvado/scripted.h"

#include <gtest/gtest.h>

#include "hr_of.h"
#include "kvado/ado.h"

namespace {

using namespace kvado;
using kvado_test::hr_of;
using scripted::Column;

// scope has to be declared before script, which is a reference into it, and it must exist before
// the first connection is created.
class Scripted : public ::testing::Test {
 protected:
  scripted::Scope scope;
  scripted::Script& script = scope.script();
  // The password in the default string is a distinctive word, so that a log test can search every
  // line for it.
  ConnectionPtr open(const std::string& cs = "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;User ID=u;Password=s3cret") {
    ConnectionPtr c = Connection::Create();
    c->Open(cs);
    return c;
  }
};

// One rule of each kind, each met by a different text. The exact rule needs the whole text, the
// prefix rule ignores the WHERE part, and the regular expression is anchored at both ends.
TEST_F(Scripted, MatchesExactPrefixAndRegexInOrder) {
  script.on_exact("SELECT 1").rows({{"A", adInteger}}, {{Value(int32_t(1))}});
  script.on_prefix("DELETE FROM Files").affected(3);
  script.on_regex("^UPDATE Entity SET .* WHERE ID = [0-9]+$").affected(1);
  ConnectionPtr c = open();
  RecordsetPtr rs = c->Execute("SELECT 1");
  ASSERT_EQ(rs->State(), adStateOpen);
  // The column was scripted as "A": field names are found regardless of case.
  EXPECT_EQ(rs->Fields()->Item("a")->Value().as_i4(), 1);
  long n = 0;
  c->Execute("DELETE FROM Files WHERE UPPER(Name) = N'X'", &n, adCmdText | adExecuteNoRecords);
  EXPECT_EQ(n, 3);
  // The number 129 is adCmdText | adExecuteNoRecords (1 + 128), as spelled out in the call above.
  // Such a call still returns a recordset object, but a closed one.
  RecordsetPtr none = c->Execute("UPDATE Entity SET Name = N'a' WHERE ID = 12", &n, 129);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(none->State(), adStateClosed);
  EXPECT_TRUE(script.unused().empty());
}

// Rules for the same text are tried in the order they were added, and used-up ones are passed
// over. For X the first two calls time out, the third reaches the second rule and reports 5 rows,
// and the fourth finds nothing left.
TEST_F(Scripted, CountsOnceTimesAndAlways) {
  script.on_exact("X").fail(DB_E_TIMEOUT).times(2);
  script.on_exact("X").affected(5);
  script.on_exact("Y").always().affected(1);
  script.on_exact("Z").affected(1);  // once by default
  ConnectionPtr c = open();
  long n = 0;
  EXPECT_EQ(hr_of([&] { c->Execute("X", &n, 129); }), DB_E_TIMEOUT);
  EXPECT_EQ(hr_of([&] { c->Execute("X", &n, 129); }), DB_E_TIMEOUT);
  c->Execute("X", &n, 129);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(hr_of([&] { c->Execute("X", &n, 129); }), E_UNEXPECTED);  // all used up
  for (int i = 0; i < 5; ++i) c->Execute("Y", &n, 129);
  c->Execute("Z", &n, 129);
  // A rule without times() or always() answers one call, so the second Z counts as unscripted.
  EXPECT_EQ(hr_of([&] { c->Execute("Z", &n, 129); }), E_UNEXPECTED);
}

TEST_F(Scripted, UnscriptedCommandIsAnErrorThatNamesIt) {
  ConnectionPtr c = open();
  try {
    c->Execute("SELECT * FROM Nowhere");
    // Reached only if nothing was thrown; without it the test would pass when the command wrongly
    // succeeds.
    FAIL() << "an unscripted command must fail";
  } catch (const kvcom::ComError& e) {
    EXPECT_EQ(e.Error(), E_UNEXPECTED);
    EXPECT_NE(e.Description().find("SELECT * FROM Nowhere"), std::string::npos);
  }
  ASSERT_EQ(c->Errors()->Count(), 1);
  EXPECT_NE(c->Errors()->Item(0)->Description().find("SELECT * FROM Nowhere"), std::string::npos);
  // The text is logged under a kind of its own, so that a test can tell it from commands that were
  // answered.
  EXPECT_EQ(script.entries("unmatched").size(), 1u);
}

// The thrown error takes its description from the first entry of the list, while the connection
// keeps both entries in the given order.
TEST_F(Scripted, FailureFillsErrorsWithTheScriptedList) {
  script.on_prefix("INSERT").fail(DB_E_INTEGRITYVIOLATION,
                                  {{DB_E_INTEGRITYVIOLATION, 2627, "23000", "Server", "Violation of PRIMARY KEY"},
                                   {DB_E_INTEGRITYVIOLATION, 3621, "01000", "Server", "The statement has been terminated."}});
  ConnectionPtr c = open();
  try {
    c->Execute("INSERT INTO Entity VALUES (1)", nullptr, 129);
    FAIL();
  } catch (const kvcom::ComError& e) {
    EXPECT_EQ(e.Error(), DB_E_INTEGRITYVIOLATION);
    EXPECT_EQ(e.Description(), "Violation of PRIMARY KEY");
  }
  ErrorsPtr errs = c->Errors();
  ASSERT_EQ(errs->Count(), 2);
  EXPECT_EQ(errs->Item(0)->Number(), DB_E_INTEGRITYVIOLATION);
  EXPECT_EQ(errs->Item(0)->NativeError(), 2627);
  EXPECT_EQ(errs->Item(0)->SQLState(), "23000");
  EXPECT_EQ(errs->Item(1)->Description(), "The statement has been terminated.");
  // The next call clears them.
  script.on_exact("SELECT 2").rows({{"B", adInteger}});
  c->Execute("SELECT 2");
  // errs was fetched before this call and is now empty, so it is the connection's live list and
  // not a snapshot. Whatever is needed from it must be read before the next command.
  EXPECT_EQ(errs->Count(), 0);
}

TEST_F(Scripted, LogsConnectionsTransactionsAndIsolationWithoutPasswords) {
  // A refused level raises no error. The setter returns normally and the old level stays, so a
  // caller has to read the level back to find out.
  script.refuse_isolation(adXactReadUncommitted);
  ConnectionPtr main = open();
  ConnectionPtr reader = open();
  main->BeginTrans();
  main->CommitTrans();
  main->BeginTrans();
  main->RollbackTrans();
  reader->SetIsolationLevel(adXactReadUncommitted);
  EXPECT_EQ(reader->IsolationLevel(), adXactReadCommitted);  // not taken
  main->SetIsolationLevel(adXactSerializable);
  EXPECT_EQ(main->IsolationLevel(), adXactSerializable);
  reader->Close();
  // Entries stand in call order across both connections, with the number telling them apart. The
  // levels are the numeric ADO values: 256 for read uncommitted and 1048576 for serializable.
  std::vector<std::string> expected = {
      "connect #1 Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;User ID=u;Password=***",
      "connect #2 Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;User ID=u;Password=***",
      "begin #1", "commit #1", "begin #1", "rollback #1",
      "isolation #2 level=256 refused", "isolation #1 level=1048576", "close #2"};
  EXPECT_EQ(script.lines(), expected);
  for (const auto& l : script.lines()) EXPECT_EQ(l.find("s3cret"), std::string::npos);
}

// After opening, the string is given back without its password unless it asks for Persist Security
// Info=True.
TEST_F(Scripted, ConnectionStringKeepsNoPassword) {
  ConnectionPtr c = open();
  EXPECT_EQ(c->ConnectionString(), "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db;User ID=u");
  ConnectionPtr kept = open("Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True");
  EXPECT_EQ(kept->ConnectionString(), "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True");
  // Braces protect the semicolon, so the parts are A=1, PWD={x;y}, B=a and b. The second is
  // dropped as a password and the last because it has no equals sign, which leaves "A=1;B=a".
  EXPECT_EQ(without_password("A=1;PWD={x;y};B=a;b"), "A=1;B=a");
}

TEST_F(Scripted, OpenCanBeMadeToFail) {
  // The rule looks for this piece anywhere in the connection string, so the second Open, with a
  // different catalog, is not affected.
  script.on_connect("Initial Catalog=gone").fail(E_FAIL, {{E_FAIL, 4060, "42000", "Server", "Cannot open database"}});
  ConnectionPtr c = Connection::Create();
  EXPECT_EQ(hr_of([&] { c->Open("Provider=SQLOLEDB.1;Initial Catalog=gone;Password=pw"); }), E_FAIL);
  EXPECT_EQ(c->State(), adStateClosed);
  ASSERT_EQ(c->Errors()->Count(), 1);
  EXPECT_EQ(c->Errors()->Item(0)->NativeError(), 4060);
  // A failed attempt is logged too and takes a connection number.
  EXPECT_EQ(script.lines().back(), "connect #1 Provider=SQLOLEDB.1;Initial Catalog=gone;Password=*** failed");
  // The same object can be opened again after a failure.
  c->Open("Provider=SQLOLEDB.1;Initial Catalog=here");
  EXPECT_EQ(c->State(), adStateOpen);
}

// The script supplies the output parameter and the return value, and Execute stores them in the
// command's own parameter objects, where the caller picks them up. The command must declare a
// parameter for each.
TEST_F(Scripted, StoredProcedureParametersInAndOut) {
  script.on_exact("EntityExistsById;1").output("@paramExists", Value(int32_t(1))).return_value(Value(int32_t(0)));
  ConnectionPtr c = open();
  CommandPtr cmd = Command::Create();
  cmd->SetActiveConnection(c);
  cmd->SetCommandType(adCmdStoredProc);
  cmd->SetCommandTimeout(45);
  cmd->SetPrepared(true);
  cmd->Parameters()->Append(cmd->CreateParameter("RETURN_VALUE", adInteger, adParamReturnValue, 4));
  cmd->Parameters()->Append(cmd->CreateParameter("@paramID", adInteger, adParamInput, 4, Value(int32_t(0))));
  cmd->Parameters()->Append(cmd->CreateParameter("@paramExists", adInteger, adParamOutput, 4, Value(int32_t(0))));
  cmd->SetCommandText("EntityExistsById;1");
  // Declared as "@paramID": parameter names are matched without regard to case.
  cmd->Parameters()->Item("@PARAMID")->SetValue(Value(int32_t(77)));
  cmd->Execute(nullptr, Value(), adCmdStoredProc | adExecuteNoRecords);
  EXPECT_EQ(cmd->Parameters()->Item("@paramExists")->Value().as_i4(), 1);
  // Parameters can be reached by position as well; 0 is RETURN_VALUE, the first one appended.
  EXPECT_EQ(cmd->Parameters()->Item(0L)->Value().as_i4(), 0);
  auto e = script.entries("execute").at(0);
  EXPECT_EQ(e.timeout, 45);
  EXPECT_TRUE(e.prepared);
  // Inputs are shown as sent and outputs as they stand after the call, with the return value among
  // the outputs. The options value 132 is adCmdStoredProc (4) plus adExecuteNoRecords (128).
  EXPECT_EQ(e.line(), "execute #1 type=4 options=132 text=EntityExistsById;1 in(@paramID=77) "
                      "out(RETURN_VALUE=0, @paramExists=1)");
  EXPECT_EQ(hr_of([&] { cmd->Parameters()->Item("@nope"); }), adErrItemNotFound);
}

// An answer the command cannot take is the script's mistake, not a silent pass.
TEST_F(Scripted, AnswersForParametersTheCommandLacksAreErrors) {
  // Both rules need always(), because each text is executed twice below.
  script.on_exact("P;1").always().return_value(Value(int32_t(5)));
  script.on_exact("Q;1").always().output("@missing", Value(int32_t(1)));
  ConnectionPtr c = open();
  for (const char* text : {"P;1", "Q;1"}) {
    CommandPtr cmd = Command::Create();
    cmd->SetActiveConnection(c);
    cmd->SetCommandType(adCmdStoredProc);
    cmd->SetCommandText(text);
    EXPECT_EQ(hr_of([&] { cmd->Execute(); }), E_INVALIDARG) << text;
    EXPECT_NE(c->Errors()->Item(0)->Description().find("which the command lacks"), std::string::npos);
    // An input parameter offers no place for a return value or for "@missing", so the second
    // attempt fails like the first.
    cmd->Parameters()->Append(cmd->CreateParameter("@in", adInteger, adParamInput, 4, Value(int32_t(1))));
    EXPECT_EQ(hr_of([&] { cmd->Execute(); }), E_INVALIDARG) << text;
  }
}

// Properties set on a command travel with it into the log entry, as do the declared parameter
// sizes: @pAudit keeps size 7 although "JOE" has three characters.
TEST_F(Scripted, CommandPropertiesAreLogged) {
  script.on_exact("LOCKENTITYBYID").output("@pRt", Value(int32_t(100)));
  ConnectionPtr c = open("Provider=OraOLEDB.Oracle.1;Data Source=ora");
  CommandPtr cmd = Command::Create();
  cmd->SetActiveConnection(c);
  cmd->Properties()->Item("NDatatype")->SetValue(Value(int16_t(1)));
  cmd->SetCommandType(adCmdStoredProc);
  cmd->Parameters()->Append(cmd->CreateParameter("@pAudit", adVarChar, adParamInput, 7, Value("")));
  cmd->Parameters()->Append(cmd->CreateParameter("@pRt", adInteger, adParamOutput, 4, Value(int32_t(0))));
  cmd->SetCommandText("LOCKENTITYBYID");
  cmd->Parameters()->Item("@pAudit")->SetValue(Value("JOE"));
  cmd->Execute(nullptr, Value(), adExecuteNoRecords);
  EXPECT_EQ(cmd->Parameters()->Item("@pRt")->Value().as_i4(), 100);
  auto e = script.entries("execute").at(0);
  EXPECT_EQ(e.properties.at("NDatatype").as_i4(), 1);
  EXPECT_EQ(e.params_in.at(0).size, 7);
  EXPECT_EQ(e.params_in.at(0).value.as_string(), "JOE");
  // Asking for an unknown property is an error; it is not created on the fly.
  EXPECT_EQ(hr_of([&] { cmd->Properties()->Item("NoSuchProperty"); }), adErrItemNotFound);
}

TEST_F(Scripted, ConnectionPropertiesCanBeScripted) {
  script.set_property("Transaction DDL", Value(int32_t(0)));
  ConnectionPtr c = open();
  EXPECT_EQ(c->Properties()->Item("transaction ddl")->Value().as_i4(), 0);
  // Not scripted here, so this is the provider's own default; scripting one property leaves the
  // others in place.
  EXPECT_FALSE(c->Properties()->Item("Read-Only Data Source")->Value().as_bool());
}

TEST_F(Scripted, SchemaRowsetsAnswerWithRestrictionsLogged) {
  script.on_schema(adSchemaTables).rows({{"TABLE_NAME", adVarWChar}, {"TABLE_TYPE", adVarWChar}},
                                        {{Value("Entity"), Value("TABLE")}});
  ConnectionPtr c = open();
  // Four restrictions with indexes 0 to 3. Only the last is filled in, and the others stay EMPTY,
  // as the logged line shows.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 4);
  int32_t i = 3;
  Value t("TABLE");
  SafeArrayPutElement(sa, &i, &t);
  RecordsetPtr rs = c->OpenSchema(adSchemaTables, Value::array(sa));
  EXPECT_EQ(rs->GetCollect("TABLE_NAME").as_string(), "Entity");
  EXPECT_EQ(script.lines().back(), "schema #1 schema=20 restrictions(EMPTY, EMPTY, EMPTY, 'TABLE')");
  // Schema requests follow the same rule as commands: one without a matching rule fails.
  EXPECT_EQ(hr_of([&] { c->OpenSchema(adSchemaColumns); }), E_UNEXPECTED);
}

// Takes one recordset through edit, insert and delete, each of which changes the rows in memory
// and leaves a log line. The row count goes from 1 to 2 with the insert and back to 1 with the
// delete.
TEST_F(Scripted, RecordsetOpenLogsCursorAndLockAndWritesThrough) {
  script.on_exact("SELECT * FROM Entity WHERE ID = 7")
      .rows({{"ID", adInteger}, {"Name", adVarWChar}, {"SeqNum", adInteger}},
            {{Value(int32_t(7)), Value("old"), Value(int32_t(1))}});
  ConnectionPtr c = open();
  RecordsetPtr rs = Recordset::Create();
  rs->SetCursorLocation(adUseClient);
  rs->Open("SELECT * FROM Entity WHERE ID = 7", c, adOpenKeyset, adLockOptimistic, adCmdText);
  rs->Fields()->Item("name")->SetValue(Value("new"));
  rs->Fields()->Item("seqnum")->SetValue(Value(2.0));  // converted to the field's type
  EXPECT_EQ(rs->EditMode(), adEditInProgress);
  rs->Update();
  rs->AddNew();
  rs->PutCollect("ID", Value(int32_t(8)));
  rs->PutCollect("Name", Value("added"));
  rs->Update();
  EXPECT_EQ(rs->RecordCount(), 2);
  rs->MoveFirst();
  rs->Delete();
  EXPECT_EQ(rs->RecordCount(), 1);
  // After Delete the position is still that of the removed row; this move brings the recordset to
  // the remaining one, ID 8.
  rs->MoveNext();
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 8);
  std::vector<std::string> lines = script.lines();
  // Connect, open, update, insert and delete. The moves that succeeded are not logged.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "open #1 type=1 options=1 cursor=1 lock=3 location=3 text=SELECT * FROM Entity WHERE ID = 7");
  // An update lists the changed fields alone, so ID is missing, and SeqNum shows 2 because the 2.0
  // was converted. The delete line further down gives the whole row with its current values.
  EXPECT_EQ(lines[2], "update #1 source=SELECT * FROM Entity WHERE ID = 7 values(Name='new', SeqNum=2)");
  EXPECT_EQ(lines[3], "insert #1 source=SELECT * FROM Entity WHERE ID = 7 values(ID=8, Name='added')");
  EXPECT_EQ(lines[4], "delete #1 source=SELECT * FROM Entity WHERE ID = 7 row(ID=7, Name='new', SeqNum=2)");
  auto upd = script.entries("update").at(0);
  // The entry also keeps the row as it was before the edit; position 1 is Name.
  EXPECT_EQ(upd.original.at(1).second.as_string(), "old");
}

// A failed Update does not throw the pending values away: the edit stays in progress, and calling
// Update again sends it without setting the field a second time.
TEST_F(Scripted, WriteFailuresKeepTheEdit) {
  script.on_exact("SELECT * FROM Entity WHERE ID = 1")
      .always()
      .rows({{"ID", adInteger}, {"Name", adVarWChar}}, {{Value(int32_t(1)), Value("a")}});
  script.on_write("update").fail(DB_E_CONCURRENCYVIOLATION);
  ConnectionPtr c = open();
  RecordsetPtr rs = Recordset::Create();
  rs->Open("SELECT * FROM Entity WHERE ID = 1", c, adOpenKeyset, adLockOptimistic, adCmdText);
  rs->PutCollect("Name", Value("b"));
  EXPECT_EQ(hr_of([&] { rs->Update(); }), DB_E_CONCURRENCYVIOLATION);
  EXPECT_EQ(c->Errors()->Count(), 1);
  EXPECT_EQ(rs->EditMode(), adEditInProgress);
  rs->Update();  // the rule was used once; now it goes through
  EXPECT_EQ(rs->EditMode(), adEditNone);
  // Both attempts are logged, the failed one included.
  EXPECT_EQ(script.entries("update").size(), 2u);
}

// The lock type given to Open decides this. The refusal comes at the first attempt to change
// something, before Update, so no write reaches the log.
TEST_F(Scripted, ReadOnlyRecordsetsRefuseWrites) {
  script.on_exact("SELECT 1").always().rows({{"A", adInteger}}, {{Value(int32_t(1))}});
  ConnectionPtr c = open();
  RecordsetPtr rs = Recordset::Create();
  rs->Open("SELECT 1", c, adOpenForwardOnly, adLockReadOnly, adCmdText);
  EXPECT_EQ(hr_of([&] { rs->PutCollect("A", Value(int32_t(2))); }), adErrFeatureNotAvailable);
  EXPECT_EQ(hr_of([&] { rs->AddNew(); }), adErrFeatureNotAvailable);
  EXPECT_EQ(hr_of([&] { rs->Delete(); }), adErrFeatureNotAvailable);
  EXPECT_EQ(script.entries("update").size(), 0u);
}

TEST_F(Scripted, ScopeRestoresTheDefaultProvider) {
  // Keeps the nested provider alive after its scope ends, so that the last check compares two
  // existing objects. The name alone could not tell them apart, as both are "scripted".
  std::shared_ptr<Provider> inner;
  {
    scripted::Scope nested;
    EXPECT_EQ(current_provider()->name(), "scripted");
    inner = current_provider();
  }
  EXPECT_EQ(current_provider()->name(), "scripted");  // the fixture's scope still holds
  EXPECT_NE(current_provider(), inner);
}

// A plain TEST without the fixture, so no scope is active and the default provider is seen.
TEST(ScriptedProvider, DefaultIsOdbc) { EXPECT_EQ(current_provider()->name(), "odbc"); }

}  // namespace
