/*
 * Tests opening, closing and selecting a database session through the exported calls, for both
 * kinds of server. The fixture gives up the ready-made control block of its base, supplies
 * settings text and a connect string, and lets Open_ADO_Encyclopedia build the block on the
 * handle. The scripted provider's log then gives the exact order of connects, statements and
 * reads, which most tests compare or count. Other tests make single steps fail and check that no
 * block stays on the handle. Table names are replaced by workspace views in a test of their own.
 */
#include "runtime/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvappcore/kvdutils.h"
#include "runtime/column_catalog.h"
#include "runtime_fixture.h"

namespace {

using kvado::Value;
using kvtest::Notice;

const std::string kSqlServer = "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=Ency;User ID=kv;Password=pw";
// The form the log prints, with the password masked. The Oracle form below also loses its catalog,
// which goes into a statement instead, and gains a ChunkSize.
const std::string kSqlServerShown = "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=Ency;User ID=kv;Password=***";
const std::string kOracle = "Provider=OraOLEDB.Oracle.1;Data Source=orcl;Initial Catalog=KVOWNER;User ID=kv;Password=pw";
const std::string kOracleShown = "Provider=OraOLEDB.Oracle.1;Data Source=orcl;User ID=kv;Password=***;ChunkSize=32000";

std::string Property(const std::string& name) { return "select * from KVProperties where Name = N'" + name + "'"; }

class Session : public kvtest::RuntimeTest {
 public:
  Session() {
    KVADOIO_FreeControlBlock(&cb);  // connecting makes the handle's own
    // The values differ from the 3 and 25 of the base fixture, so finding them in the new block
    // shows that they came from the settings.
    Settings("[ADO]\nADOTimeOut=45\nADORetryCount=4\nADORetryWait=10\n");
    h.statusCallback = &kvtest::RecordNotice;
  }
  ~Session() override {
    // Closes the session while the base's script is still alive, then takes the settings text away
    // before the string behind it is destroyed.
    TotalClose_ADO_Databases(&h, 0);
    kvappcore::set_settings_text_for_test(nullptr);
  }
  void Settings(const std::string& text) {
    // The hook is given a pointer, so the text is kept in a member that lasts as long as the
    // fixture.
    settings_ = text;
    kvappcore::set_settings_text_for_test(&settings_);
  }
  void Path(const std::string& connect) { std::strcpy(h.sqlPath, ("Project|" + connect).c_str()); }
  // Every property absent unless a test answers it first.
  void NoProperties() {
    script.on_prefix("select * from KVProperties").always().rows({{"Name"}, {"Value"}});
  }
  // Must be called before NoProperties, whose rule matches all property queries and would
  // otherwise answer first.
  void PropertyValue(const std::string& name, const std::string& value) {
    script.on_exact(Property(name)).rows({{"Name"}, {"Value"}}, {{Value(name), Value(value)}});
  }
  void SessionIds(const std::string& query, int connections) {
    // One answer per connection, so that the numbers 51, 52 and so on show which connection asked.
    for (int i = 0; i < connections; ++i)
      script.on_exact(query).rows({{"sid", kvado::adInteger}}, {{Value(int32_t(51 + i))}});
  }
  // Lists the property reads in the order in which connecting makes them. The cursor location
  // depends on StoreType, which opening fills in, so this must be called after the open.
  std::vector<std::string> PropertyReads(int connection) {
    std::vector<std::string> out;
    for (const char* name : {"SingleThread", "LogTransFullFilePath", "LogCmdFullFilePath", "WorkspacesSchema"})
      out.push_back("open #" + std::to_string(connection) + " type=1 options=1 cursor=0 lock=3 location=" +
                    (h.StoreType == 4 ? "2" : "3") + " text=" + Property(name));
    return out;
  }

  EncyclopediaHandle h{};

 private:
  std::string settings_;
};

// The pattern with its "%d" replaced by the connection number.
std::string Numbered(const std::string& pattern, int n) {
  std::string out = pattern;
  // Replaces the first "%d" only, and the pattern must contain one: replace throws when find comes
  // back empty-handed.
  out.replace(out.find("%d"), 2, std::to_string(n));
  return out;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Session, SqlServerOpensThreeConnections) {
  Path(kSqlServer);
  NoProperties();
  script.on_exact("set deadlock_priority low").once();
  SessionIds("Select Convert(int, @@SPID) as sid", 3);
  ASSERT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 77), 0);
  EXPECT_EQ(+h.IoResult, 0);
  ControlBlock* block = h.controlBlock;
  ASSERT_NE(block, nullptr);
  const std::string sid = "open #%d type=1 options=1 cursor=0 lock=1 location=2 text=Select Convert(int, @@SPID) as sid";
  // Each connection gets its isolation level straight after its connect. The third differs from
  // the others, with level 256 instead of 4096 and a low deadlock priority. Properties are read
  // over the first connection once all three are open, and the session ids come last.
  EXPECT_EQ(script.lines(),
            Joined({{"connect #1 " + kSqlServerShown, "isolation #1 level=4096", "connect #2 " + kSqlServerShown,
                     "isolation #2 level=4096", "connect #3 " + kSqlServerShown, "isolation #3 level=256",
                     "execute #3 type=1 options=129 text=set deadlock_priority low"},
                    PropertyReads(1),
                    {Numbered(sid, 1), Numbered(sid, 2),
                     Numbered(sid, 3)}}));
  for (int slot = 1; slot <= 3; ++slot) {
    kvado::ConnectionPtr c = kvadoio::ConnectionIn(block, slot);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->CommandTimeout(), 45);
    EXPECT_EQ(c->ConnectionTimeout(), 45);
    EXPECT_EQ(c->CursorLocation(), 3);
  }
  // The fourth slot is filled for Oracle only. On SQL Server it stays empty and appears as the 0
  // at the end of the trace line further down.
  EXPECT_EQ(kvadoio::ConnectionIn(block, 4), nullptr);
  EXPECT_EQ(script.entries("execute")[0].timeout, 45);
  EXPECT_EQ(+block->ADORetryCount, 4);
  EXPECT_EQ(+block->ADORetryWait, 10);
  EXPECT_EQ(+block->ADOTimeOut, 45);
  EXPECT_EQ(+block->ServerKind, 1);
  EXPECT_EQ(+h.StoreType, 3);
  EXPECT_EQ(+h.sqlServerFlag, 1u);
  EXPECT_EQ(+block->singleThreadMode, 1);
  // A depth of -1 marks an empty stack, since depth is the index of the top entry and 0 already
  // means one cursor.
  EXPECT_EQ(+block->entityStack.depth, -1);
  EXPECT_EQ(+block->thirdStack.depth, -1);
  EXPECT_EQ(std::string(h.tableNames[0]), "Entity");
  EXPECT_EQ(std::string(h.tableNames[5]), "Files_History");
  ColumnCatalog* catalog = block->columnCatalog;
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->entity.size(), 11u);
  EXPECT_EQ(catalog->oracleEntity[7], "KVAudit");
  ASSERT_FALSE(NoticesAt(99).empty());
  EXPECT_EQ(NoticesAt(99).back().text, "ConnectEncyclopedia - spIds(51, 52, 53, 0)");

  // Connected: the next open does not reach the server; close notes the IOId.
  script.clear_log();
  EXPECT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 78), 0);
  // Closing leaves the connections and the block in place and only records the IOId, so a later
  // open is cheap. TotalClose_ADO_Databases is the call that disconnects.
  EXPECT_EQ(Close_ADO_Encyclopedia(nullptr, nullptr, &h, 0, 79), 0);
  EXPECT_EQ(+h.controlBlock->IOId, 79);
  EXPECT_TRUE(script.lines().empty());
  TotalClose_ADO_Databases(&h, 80);
  EXPECT_EQ(+h.controlBlock, nullptr);
  EXPECT_EQ(script.lines(), (std::vector<std::string>{"close #1", "close #2", "close #3"}));
}

TEST_F(Session, OracleOpensFourConnectionsInItsSchema) {
  // Replaces the fixture's settings altogether, so the one language setting given here leads to
  // one further statement per connection.
  Settings("[ADO]\nADONLSComp=LINGUISTIC\n");
  Path(kOracle);
  NoProperties();
  script.on_prefix("alter session").always();
  SessionIds("select sid from v$session where audsid=userenv('SESSIONID')", 4);
  ASSERT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 7), 0);
  const std::string schema = "execute #%d type=1 options=129 text=alter session set current_schema = \"KVOWNER\"";
  const std::string nls = "execute #%d type=1 options=129 text=alter session set NLS_COMP = \"LINGUISTIC\"";
  const std::string sid =
      "open #%d type=1 options=1 cursor=0 lock=1 location=2 text=select sid from v$session where "
      "audsid=userenv('SESSIONID')";
  std::vector<std::string> expected;
  // The schema is set on each connection before the next one is made, hence before the property
  // reads that name their table without an owner. Language settings and session ids follow in
  // rounds of their own.
  for (int c = 1; c <= 4; ++c) {
    expected.push_back("connect #" + std::to_string(c) + " " + kOracleShown);
    expected.push_back("isolation #" + std::to_string(c) + " level=4096");
    expected.push_back(Numbered(schema, c));
  }
  for (const std::string& line : PropertyReads(1)) expected.push_back(line);
  for (int c = 1; c <= 4; ++c) expected.push_back(Numbered(nls, c));
  for (int c = 1; c <= 4; ++c) expected.push_back(Numbered(sid, c));
  EXPECT_EQ(script.lines(), expected);
  // With the property absent the mode is 0 here, while the SQL Server test gets 1.
  EXPECT_EQ(+h.controlBlock->singleThreadMode, 0);
  EXPECT_EQ(+h.controlBlock->ServerKind, 2);
  EXPECT_EQ(kvadoio::ConnectionIn(h.controlBlock, 1)->CursorLocation(), 2);
  EXPECT_EQ(NoticesAt(99).back().text, "ConnectEncyclopedia - spIds(51, 52, 53, 54)");
}

TEST_F(Session, SingleThreadModeFromItsProperty) {
  struct Case {
    const char* value;  // null: absent
    int32_t mode;
  };
  // A leading blank is accepted, so " 2" gives 2, but "2 " and "12" do not count as 2. Values that
  // are not recognised, an empty one and a missing one all give 1.
  const Case cases[] = {{" 2", 2}, {"0", 0}, {"2 ", 1}, {"12", 1}, {"", 1}, {nullptr, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(absent)");
    kvado::scripted::Scope local;
    auto& s = local.script();
    if (c.value != nullptr)
      s.on_exact(Property("SingleThread")).rows({{"Name"}, {"Value"}}, {{Value("SingleThread"), Value(c.value)}});
    // The catch-all comes after the specific rule, which has to be met first.
    s.on_prefix("select * from KVProperties").always().rows({{"Name"}, {"Value"}});
    s.on_prefix("set deadlock").always();
    s.on_prefix("Select Convert").always().rows({{"sid", kvado::adInteger}}, {{Value(int32_t(9))}});
    Path(kSqlServer);
    ASSERT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 7), 0);
    EXPECT_EQ(+h.controlBlock->singleThreadMode, c.mode);
    // Without this the next round would find the handle connected and would not read the property
    // again.
    TotalClose_ADO_Databases(&h, 0);
  }
}

TEST_F(Session, AFailedLoginAtEachStepClosesWhatWasOpened) {
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(testing::Message() << "connection " << failing);
    kvado::scripted::Scope local;
    auto& s = local.script();
    // Lets the connects before the failing one succeed. With failing at 3, two connects go through
    // and the third is refused.
    if (failing > 1) s.on_connect().times(failing - 1);
    s.on_connect().fail(E_FAIL);
    s.on_prefix("alter session").always();
    Path(kOracle);
    EXPECT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 7), -2);
    EXPECT_EQ(+h.IoResult, -2);
    EXPECT_EQ(+h.controlBlock, nullptr);
    // Nothing but the connections and their closing: no language settings,
    // no property or history reads.
    EXPECT_EQ(s.entries("close").size(), static_cast<size_t>(failing - 1));
    // Each connection that was made has had its schema set and is closed again. With failing at 3
    // that makes two closes and two executes, and with failing at 1 none of either.
    EXPECT_EQ(s.entries("open").size(), 0u);
    EXPECT_EQ(s.entries("execute").size(), static_cast<size_t>(failing - 1));
  }
}

TEST_F(Session, RefusedSchemaOrLanguageSettingsGiveMinusTwo) {
  struct Case {
    const char* what;
    std::string settings, connect;
  };
  // The first two cases fail on the schema name. The third has a usable schema and fails later, on
  // the language setting, which is why the property queries need an answer too.
  const Case cases[] = {
      {"schema that is no plain name", "[ADO]\n",
       "Provider=OraOLEDB.Oracle.1;Initial Catalog=\"KV\"\"; drop\""},
      {"Oracle without a catalog", "[ADO]\n", "Provider=OraOLEDB.Oracle.1;Data Source=orcl"},
      {"language setting with a quote", "[ADO]\nADONLSSort=BINARY\"; drop\n", kOracle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvado::scripted::Scope local;
    auto& s = local.script();
    s.on_prefix("alter session").always();
    s.on_prefix("select * from KVProperties").always().rows({{"Name"}, {"Value"}});
    Settings(c.settings);
    Path(c.connect);
    kvtest::Notices().clear();
    EXPECT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 7), -2);
    EXPECT_EQ(+h.controlBlock, nullptr);
    // Names and settings are placed between quotes in a statement. One that contains a quote must
    // be refused whole, so no part of it may show up in an executed text.
    for (const auto& e : s.entries("execute")) EXPECT_EQ(e.text.find("drop"), std::string::npos);
    EXPECT_FALSE(NoticesAt(99).empty()) << "a trace line names the refusal";
  }
}

TEST_F(Session, WorkspacesSchemaWithoutItsWorkspaceIsNotOpened) {
  Path(kSqlServer);
  // Scripted ahead of NoProperties so that this one property has a value while the others stay
  // absent.
  PropertyValue("WorkspacesSchema", "2");
  NoProperties();
  script.on_exact("set deadlock_priority low").once();
  // The '0' is the WID of the zeroed handle. The answer has no rows, so no views are known for it
  // and the open is refused.
  script.on_exact("SELECT * FROM dbo.KVSF_WorkspacesRetrieveViewNames('0')")
      .rows({{"TableName", kvado::adVarWChar, 128}, {"ViewName", kvado::adVarWChar, 128}});
  EXPECT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 7), -2);
  EXPECT_EQ(+h.controlBlock, nullptr);
  // The refusal comes after all three connections were made, so all three must be closed again.
  EXPECT_EQ(script.entries("close").size(), 3u);
}

TEST_F(Session, TotalCloseGoesOnPastAFailingClose) {
  Path(kSqlServer);
  NoProperties();
  script.on_exact("set deadlock_priority low").once();
  SessionIds("Select Convert(int, @@SPID) as sid", 3);
  ASSERT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 7), 0);
  // An open cursor on the entity stack is closed too.
  script.on_exact("SELECT ID FROM Entity").rows({{"ID", kvado::adInteger}}, {{Value(int32_t(1))}});
  kvado::RecordsetPtr rs = kvado::Recordset::Create();
  rs->Open("SELECT ID FROM Entity", kvadoio::ConnectionIn(h.controlBlock, 1), 0, 1, 1);
  // Puts a cursor on the stack by hand. Entry 0 and a depth of 0 together describe a stack holding
  // one cursor, and closing relies on the two agreeing.
  kvadoio::StoreStackRecordset(h.controlBlock, kvadoio::QueryStackId::Entity, 0, rs);
  h.controlBlock->entityStack.depth = 0;
  script.on_close(1).fail(E_FAIL);
  script.clear_log();
  TotalClose_ADO_Databases(&h, 9);
  EXPECT_EQ(+h.controlBlock, nullptr);
  EXPECT_EQ(rs->State(), kvado::adStateClosed);
  // The failure on connection 1 keeps neither the other two from closing nor the block from being
  // released.
  EXPECT_EQ(script.lines(), (std::vector<std::string>{"close #1 failed", "close #2", "close #3"}));
  TotalClose_ADO_Databases(&h, 9);  // nothing left: nothing happens
  EncyclopediaHandle bare{};
  TotalClose_ADO_Databases(&bare, 1);
}

TEST_F(Session, WorkspaceViewsReplaceTheTableNames) {
  Path(kSqlServer);
  NoProperties();
  script.on_exact("set deadlock_priority low").once();
  SessionIds("Select Convert(int, @@SPID) as sid", 3);
  ASSERT_EQ(Open_ADO_Encyclopedia(nullptr, nullptr, nullptr, &h, 0, 7), 0);
  // Set after the open, so the views are looked up by the direct call below and for workspace 12.
  h.WID = 12;
  script.on_exact("SELECT * FROM dbo.KVSF_WorkspacesRetrieveViewNames('12')")
      .rows({{"TableName"}, {"ViewName"}},
            {{Value("ENTITY"), Value("Entity_W12")}, {Value("Files_History"), Value(std::string(100, 'v'))},
             {Value("Other"), Value("Ignored")}});
  // Table names are matched without regard to case, so ENTITY replaces entry 0. A view name of 100
  // characters is cut to 79, a name that is not in the list is passed over, and tables without a
  // view keep their own name.
  EXPECT_EQ(kvadoio::ResolveTableNamesFor(&h, 5, true), 0);
  EXPECT_EQ(std::string(h.tableNames[0]), "Entity_W12");
  EXPECT_EQ(std::string(h.tableNames[1]), "Relationship");
  EXPECT_EQ(std::string(h.tableNames[5]), std::string(79, 'v'));
  // With no store type the lookup cannot choose a query and gives -2. The old value is put back
  // before the fixture closes the session.
  h.StoreType = 0;
  EXPECT_EQ(kvadoio::ResolveTableNamesFor(&h, 5, false), -2);
  h.StoreType = 3;
}

TEST_F(Session, SelectingValidatesFirst) {
  // Until validation is built it refuses, and nothing is connected.
  EXPECT_EQ(ADOSetEncyclopedia(&h, ("P|" + kSqlServer).c_str(), nullptr, nullptr, 0, 0), -2);
  // The project name and the selected mark are set even though the call as a whole fails.
  EXPECT_EQ(std::string(h.projectName), "P");
  EXPECT_EQ(+h.selected, 1u);
  EXPECT_EQ(+h.controlBlock, nullptr);
  EXPECT_TRUE(script.lines().empty());
  // Two inputs that are too long: a path of 1024 characters without a bar, and a project name of
  // 260 characters ahead of a good connect string. Both are answered with -2.
  EXPECT_EQ(ADOSetEncyclopedia(&h, std::string(1024, 'p').c_str(), nullptr, nullptr, 0, 0), -2);
  EXPECT_EQ(ADOSetEncyclopedia(&h, (std::string(260, 'p') + "|" + kSqlServer).c_str(), nullptr, nullptr, 0, 0), -2);
  EXPECT_EQ(+h.IoResult, -2);
}

}  // namespace
