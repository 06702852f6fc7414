/*
 * Tests how single rows of KVProperties are read and written, using a provider script that answers
 * exact query texts and logs what reaches it. The first fixture works on a handle whose control
 * block already has connection 1 open. The second starts with nothing but a connect string, so
 * attaching must build a temporary connection, and the flags it hands out must go back to the
 * detach that closes it. A typical test scripts the answer, makes the call and then compares the
 * result and the log.
 */
#include "runtime/properties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fatal_child.h"
#include "runtime/texts.h"
#include "runtime_fixture.h"

namespace {

using kvado::Value;

// The literal must come in with its apostrophes already doubled. The text has to equal the
// library's own query character for character, because the script's rules match on it exactly.
std::string Query(const std::string& literal) { return "select * from KVProperties where Name = N'" + literal + "'"; }

class Properties : public kvtest::RuntimeTest {
 public:
  Properties() {
    // The handle only borrows this block. The base fixture allocated it and frees it through cb.
    h.controlBlock = cb;
    h.StoreType = 3;
    std::strcpy(h.sqlPath, "P|Provider=SQLOLEDB.1;Data Source=srv;User ID=kv;Password=secret");
    Open(1);
    script.clear_log();
  }
  // The property's row as the server answers it (none when value is absent).
  void Row(const std::string& literal, const std::string& name, const Value& value, bool present = true) {
    std::vector<kvado::Row> rows;
    // An absent property is a result with both columns and no row, which differs from a row whose
    // Value is null. The tests need both.
    if (present) rows.push_back({Value(name), value});
    script.on_exact(Query(literal)).rows({{"Name", kvado::adVarWChar, 255}, {"Value", kvado::adLongVarWChar}},
                                         rows);
  }
  // Builds the log line of the open that comes before a read and before a write alike. Both use
  // lock=3, so one helper serves both.
  std::string Opened(int connection, const std::string& literal, int location = 3) {
    return "open #" + std::to_string(connection) + " type=1 options=1 cursor=0 lock=3 location=" +
           std::to_string(location) + " text=" + Query(literal);
  }
  EncyclopediaHandle h{};
};

TEST_F(Properties, ReadsTheValueOfItsRow) {
  struct Case {
    const char* what;
    std::string name, literal;
    Value value;
    bool present;
    int32_t result;
    std::string text;
  };
  // These two lengths sit on either side of the limit: 511 characters plus the terminating zero
  // make 512 and are accepted, while 512 characters are refused.
  const std::string v511(511, 'v'), v512(512, 'v');
  const Case cases[] = {
      {"present", "SingleThread", "SingleThread", Value("2"), true, 0, "2"},
      {"apostrophe in the name", "O'Brien", "O''Brien", Value("x"), true, 0, "x"},
      {"null value reads as absent", "LogCmdFullFilePath", "LogCmdFullFilePath", Value::null(), true, -1, ""},
      {"no row", "Missing", "Missing", Value(), false, -1, ""},
      {"511 characters", "Long", "Long", Value(v511), true, 0, v511},
      {"512 characters do not fit", "Longer", "Longer", Value(v512), true, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.clear_log();
    Row(c.literal, c.name, c.value, c.present);
    // Filled beforehand so that the failing cases can show that the caller's buffer is left as it
    // was.
    char buffer[kvadoio::kPropertyValueSize + 1] = "unchanged";
    EXPECT_EQ(KVADOIO_GetEncyProperty(&h, c.name.c_str(), buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.result == 0 ? c.text : "unchanged");
    // One open is expected in every case, also for a null value or a value that is too long, so a
    // failed read is not tried again.
    EXPECT_EQ(Sent(), std::vector<std::string>{Opened(1, c.literal)});
  }
}

TEST_F(Properties, ReadIntTakesTheLeadingNumber) {
  struct Case {
    const char* value;  // null: no row
    int32_t result;
  };
  // The default of -7 stands in for a missing row or an empty value. Text without a leading number
  // is a value all the same and gives 0, as "abc" does, while "12abc" stops at the first letter
  // and gives 12.
  const Case cases[] = {{"12abc", 12}, {"abc", 0}, {"", -7}, {nullptr, -7}, {" 7", 7}, {"-3", -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(no row)");
    Row("WorkspacesSchema", "WorkspacesSchema", Value(c.value != nullptr ? c.value : ""), c.value != nullptr);
    EXPECT_EQ(kvadoio::ReadIntEncyProperty(&h, cb, "WorkspacesSchema", -7), c.result);
  }
  EXPECT_EQ(kvadoio::ReadIntEncyProperty(&h, nullptr, "WorkspacesSchema", -7), -7);
}

TEST_F(Properties, WritesAddARowOrChangeIt) {
  Row("UpgradeText", "UpgradeText", Value(), false);
  EXPECT_EQ(KVADOIO_SetEncyProperty(&h, "UpgradeText", "it's on"), 0);
  // The provider answers from its script, so the row that the first write would have left must be
  // stated here before the second write can find it.
  Row("UpgradeText", "UpgradeText", Value("it's on"));
  EXPECT_EQ(KVADOIO_SetEncyProperty(&h, "UpgradeText", ""), 0);
  // A write opens the query first and lets the result decide: no row leads to an insert of Name
  // and Value, a found row to an update of Value alone. An empty string is stored as a value and
  // does not remove the row. The doubled apostrophe belongs to the way the log prints values.
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        Opened(1, "UpgradeText"),
                        "insert #1 source=" + Query("UpgradeText") + " values(Name='UpgradeText', Value='it''s on')",
                        Opened(1, "UpgradeText"),
                        "update #1 source=" + Query("UpgradeText") + " values(Value='')",
                    }));
}

TEST_F(Properties, ReservedNamesAndLongValuesAreRefused) {
  const std::string v511(511, 'v'), v512(512, 'v');
  EXPECT_EQ(KVADOIO_SetEncyProperty(&h, "ddident", "QRT7"), -1);
  EXPECT_EQ(KVADOIO_SetEncyProperty(&h, "VersionRestriction", "1"), -1);
  EXPECT_EQ(KVADOIO_SetEncyProperty(&h, "Note", v512.c_str()), -1);
  // The refusals come before any database work, so not even the opening query is logged.
  EXPECT_TRUE(Sent().empty());
  Row("Note", "Note", Value(), false);
  EXPECT_EQ(KVADOIO_SetEncyProperty(&h, "Note", v511.c_str()), 0);
  // From here the handle gains one part at a time: first no control block, then a block without a
  // connection. Both must give -1 without a crash.
  EncyclopediaHandle bare{};
  EXPECT_EQ(KVADOIO_SetEncyProperty(&bare, "Note", "x"), -1) << "no control block";
  ControlBlock* unconnected = nullptr;
  ASSERT_EQ(KVADOIO_MallocControlBlock(&unconnected), 0);
  bare.controlBlock = unconnected;
  char value[512];
  EXPECT_EQ(KVADOIO_SetEncyProperty(&bare, "Note", "x"), -1) << "no connection";
  EXPECT_EQ(KVADOIO_GetEncyProperty(&bare, "Note", value), -1) << "no connection";
  // The test allocated this block and frees it here. The handle still holds the old pointer and is
  // not used again.
  KVADOIO_FreeControlBlock(&unconnected);
  EXPECT_EQ(KVADOIO_SetEncyProperty(nullptr, "Note", "x"), -1);
}

// A property read that fails on the database, with the main connection open,
// ends in the fatal stop with the read's site and the server's errors.
TEST_F(Properties, ADatabaseFailureWhileReadingEndsTheProcess) {
  char pattern[] = "/tmp/kvadoio-property-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // The stop is run in a child process whose memory the parent cannot read, so the notices travel
  // through a file instead of the in-memory list.
  kvtest::g_noticePath = dir + "/notices";
  kvtest::g_cb = cb;
  cb->statusCallback = &kvtest::WriteNotice;
  script.on_exact(Query("SingleThread"))
      .fail(DB_E_ERRORSINCOMMAND, {{DB_E_ERRORSINCOMMAND, 208, "42S02", "Server", "Invalid object name 'KVProperties'."}});
  char value[512];
  EXPECT_EXIT(kvtest::Stopping([&] { KVADOIO_GetEncyProperty(&h, "SingleThread", value); }),
              testing::ExitedWithCode(99), "");
  std::vector<kvtest::Notice> notices = kvtest::ReadNotices(kvtest::g_noticePath);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].level, 3);
  // The site holds values the base fixture put into the block: 4711 is IOId, 7 is callWorkspace
  // and 90001 is callItem. The error number follows in hexadecimal without a prefix.
  EXPECT_EQ(notices[0].text,
            kvadoio::FormatText<kvadoio::kFatalStopText>(1024, "(1, 4711, 7, 90001, 1)") +
                "Number = 80040e14;\r\nNativeCode = 208;\r\nSource = Server;\r\nDesc = Invalid object name "
                "'KVProperties'.");
  // The fixture is about to free the block, so the global pointer must not keep it.
  kvtest::g_cb = nullptr;
  std::filesystem::remove_all(dir);
}

class PreOpen : public kvtest::RuntimeTest {
 public:
  // Zero means that no store type is known yet. Attaching works it out from the provider name: 3
  // for the SQL Server provider, 4 for the Oracle one.
  PreOpen() { h.StoreType = 0; }
  void Path(const std::string& connect) {
    // sqlPath holds a project name, a bar and the connect string. What follows the bar is what
    // gets connected.
    std::string path = "Project|" + connect;
    std::strcpy(h.sqlPath, path.c_str());
  }
  EncyclopediaHandle h{};
};

TEST_F(PreOpen, SqlServerConnectionWithoutPooling) {
  Path("Provider=SQLOLEDB.1;Data Source=srv;Password=pw");
  // An unlikely start value shows that the call really writes the flags.
  uint32_t flags = 99;
  ASSERT_EQ(kvadoio::ADO_AttachPropertyConnection(&h, &flags), 0);
  EXPECT_EQ(flags, 3u);
  EXPECT_EQ(+h.StoreType, 3);
  ASSERT_NE(+h.preOpenCb, nullptr);
  script.on_exact(Query("ILACEnabled")).rows({{"Name"}, {"Value"}}, {{Value("ILACEnabled"), Value("1")}});
  char value[512];
  EXPECT_EQ(KVADOIO_GetEncyProperty(&h, "ILACEnabled", value), 0);
  EXPECT_STREQ(value, "1");
  // A second attach finds the connection there and owns nothing.
  uint32_t again = 99;
  EXPECT_EQ(kvadoio::ADO_AttachPropertyConnection(&h, &again), 0);
  EXPECT_EQ(again, 0u);
  // Detaching takes the flags of the first attach, which are 3. The 0 from the second attach marks
  // a caller that owns nothing and so has nothing to close.
  kvadoio::ADO_DetachPropertyConnection(&h, flags);
  EXPECT_EQ(+h.preOpenCb, nullptr);
  // The log masks the password. The added OLE DB Services=-2 is the setting that turns session
  // pooling off.
  EXPECT_EQ(script.lines(),
            (std::vector<std::string>{
                "connect #1 Provider=SQLOLEDB.1;Data Source=srv;Password=***;OLE DB Services=-2",
                "open #1 type=1 options=1 cursor=0 lock=3 location=3 text=" + Query("ILACEnabled"),
                "close #1"}));
}

TEST_F(PreOpen, OracleConnectionMakesTheCatalogItsSchema) {
  Path("Provider=OraOLEDB.Oracle.1;Data Source=orcl;Initial Catalog=KVOWNER;Password=pw");
  script.on_prefix("alter session").once();
  uint32_t flags = 0;
  ASSERT_EQ(kvadoio::ADO_AttachPropertyConnection(&h, &flags), 0);
  EXPECT_EQ(+h.StoreType, 4);
  kvadoio::ADO_DetachPropertyConnection(&h, flags);
  // The catalog is taken out of the connect string and comes back as the quoted schema name in an
  // alter session statement, sent right after connecting.
  EXPECT_EQ(script.lines(),
            (std::vector<std::string>{
                "connect #1 Provider=OraOLEDB.Oracle.1;Data Source=orcl;Password=***;ChunkSize=32000",
                "execute #1 type=1 options=129 text=alter session set current_schema = \"KVOWNER\"",
                "close #1"}));
}

TEST_F(PreOpen, FailuresLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::string connect;
    bool refuseConnect;
  };
  const Case cases[] = {
      {"server unreachable", "Provider=SQLOLEDB.1;Data Source=nowhere", true},
      {"Oracle without a catalog", "Provider=MSDAORA.1;Data Source=orcl", false},
      {"Oracle schema that is no plain name", "Provider=MSDAORA.1;Initial Catalog=\"KV\"\"; drop\"", false},
      {"no connect string", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a script of its own, so the refused connect of the first case cannot affect
    // the later ones.
    kvado::scripted::Scope local;
    if (c.refuseConnect) local.script().on_connect().fail(E_FAIL);
    if (c.connect.empty()) {
      std::strcpy(h.sqlPath, "no bar");
    } else {
      Path(c.connect);
    }
    uint32_t flags = 99;
    EXPECT_EQ(kvadoio::ADO_AttachPropertyConnection(&h, &flags), 4);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(+h.preOpenCb, nullptr);
    // The schema name goes between quotes in a statement, so a name that itself contains quotes
    // must be turned down before anything is executed. The same holds when there is no catalog to
    // use.
    EXPECT_TRUE(local.script().entries("execute").empty());
  }
  EXPECT_EQ(kvadoio::ADO_AttachPropertyConnection(nullptr, nullptr), -1);
}

TEST_F(PreOpen, OnePropertyByConnectString) {
  script.on_exact(Query("DDIDENT")).rows({{"Name"}, {"Value"}}, {{Value("DDIDENT"), Value("QRT7")}});
  script.on_exact(Query("Missing")).rows({{"Name"}, {"Value"}});
  const std::string connect = "Provider=SQLOLEDB.1;Data Source=srv";
  char value[512] = "";
  EXPECT_EQ(ADO_GetEncyPropertyWithConnectString(connect.c_str(), "DDIDENT", value), 0);
  EXPECT_STREQ(value, "QRT7");
  EXPECT_EQ(ADO_GetEncyPropertyWithConnectString(connect.c_str(), "Missing", value), -1);
  script.on_connect().fail(E_FAIL);
  // A connection that cannot be made gives 4, while a property that is not there gives -1, so
  // callers can tell the two apart.
  EXPECT_EQ(ADO_GetEncyPropertyWithConnectString(connect.c_str(), "DDIDENT", value), 4);
  // Three calls but two closes, because the third never got a connection.
  EXPECT_EQ(script.entries("close").size(), 2u) << "each connection closed again";
}

}  // namespace
