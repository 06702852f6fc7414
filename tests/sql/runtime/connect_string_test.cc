/*
 * Checks the text work done on connect strings, with tables of cases and no database. A path of
 * the form "project|connect string" is split at its first bar, items are then looked up or
 * removed, the provider name decides the kind of server, and the string is adapted before a
 * connection is opened. Two lookups exist side by side: the export searches for a substring, while
 * the internal functions parse item by item and respect quotes. The exported functions return 1 or
 * 0 and fill a buffer whose size must include the terminator.
 */
#include "runtime/connect_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdutils.h"

namespace {

using kvadoio::ConnectStringItem;
using kvadoio::RemoveConnectStringKey;

// Many rows rely on the order of these items: Initial Catalog stands between others, and Password
// is last with no separator after it.
const std::string kSqlServer =
    "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=Ency;User ID=kv;Password=pw";

// A double-byte system, for the cases whose bytes only mean something there.
class Japanese {
 public:
  // Detection is reset after the settings text is replaced, so that the next check is made against
  // the Japanese text.
  Japanese() {
    kvappcore::set_settings_text_for_test(&settings_);
    kvstrings::reset_dbcs_detection_for_test();
  }
  // Undoing this in a destructor also covers a test that leaves early through a failed ASSERT;
  // later tests would otherwise run as on a double-byte system.
  ~Japanese() {
    kvappcore::set_settings_text_for_test(nullptr);
    kvstrings::reset_dbcs_detection_for_test();
  }

 private:
  // The constructor hands out this member's address, and the destructor withdraws it before the
  // string is destroyed.
  const std::string settings_ = "[intl]\nsLanguage=JPN\n";
};

// Both functions get the same path and the same size, yet they can differ: a project name that is
// too long does not stop the connect string from being read.
struct SplitCase {
  const char* what;
  std::string path;
  uint32_t size;
  int32_t project;         // result of Get_ADO_ProjectName
  std::string projectText;
  int32_t connect;         // result of Get_ADO_ConnectString
  std::string connectText;
};

TEST(SqlPath, SplitsAtTheFirstBar) {
  // The two lengths sit on either side of the limit: 259 characters plus the terminator fill a
  // buffer of 260, while 260 characters do not fit.
  const std::string longName(260, 'p');
  const std::string maxName(259, 'p');
  // With size 4, "ABC" and its terminator just fit, but "ABCD" would need five bytes and gives 0
  // with an empty text. A path without a bar fails in both functions, whereas "Project|" succeeds
  // with an empty connect string.
  const SplitCase cases[] = {
      {"one-letter project", "P|" + kSqlServer, 260, 1, "P", 1, kSqlServer},
      {"project of 260 characters", longName + "|C", 260, 0, "", 1, "C"},
      {"project of 259 characters", maxName + "|C", 260, 1, maxName, 1, "C"},
      {"no bar", "Project", 260, 0, "", 0, ""},
      {"ends with its only bar", "Project|", 260, 1, "Project", 1, ""},
      {"further bars stay in the connect string", "P|A=1|2;B=3", 260, 1, "P", 1, "A=1|2;B=3"},
      {"connect string as long as the buffer", "P|ABCD", 4, 1, "P", 0, ""},
      {"connect string one shorter than the buffer", "P|ABC", 4, 1, "P", 1, "ABC"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with 'x', the buffer holds no terminator of its own, so an empty result after a
    // failure proves that the function wrote one.
    std::vector<char> buffer(c.size + 1, 'x');
    EXPECT_EQ(Get_ADO_ProjectName(c.path.c_str(), buffer.data(), c.size), c.project);
    EXPECT_EQ(std::string(buffer.data()), c.projectText);
    // Refilled so that the second call cannot pass on what the first one left behind.
    std::fill(buffer.begin(), buffer.end(), 'x');
    EXPECT_EQ(Get_ADO_ConnectString(c.path.c_str(), buffer.data(), c.size), c.connect);
    EXPECT_EQ(std::string(buffer.data()), c.connectText);
  }
  char small[4];
  // A null path and a null buffer of size 0 must both be turned down with 0.
  EXPECT_EQ(Get_ADO_ProjectName(nullptr, small, 4), 0);
  EXPECT_EQ(Get_ADO_ConnectString("P|C", nullptr, 0), 0);
}

TEST(SqlPath, ABarThatIsATrailByteIsNoSeparator) {
  // Without double-byte mode, a search byte by byte would stop at the third byte and cut the
  // character in half. With it, 0x83 0x7C is stepped over as a pair and the bar after B separates.
  Japanese jp;
  // 0x83 0x7C is one katakana; its second byte has the bar's value.
  const std::string path = "A\x83\x7C" "B|Provider=SQLOLEDB.1";
  char buffer[260];
  ASSERT_EQ(Get_ADO_ProjectName(path.c_str(), buffer, sizeof buffer), 1);
  // The literal is written in two pieces because B is a hex digit and would otherwise be read as
  // part of the escape.
  EXPECT_EQ(std::string(buffer), "A\x83\x7C" "B");
  ASSERT_EQ(Get_ADO_ConnectString(path.c_str(), buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), "Provider=SQLOLEDB.1");
}

// The keys here include the equals sign, since the export looks for the key as plain text; the
// keys for ConnectStringItem come without it.
struct ValueCase {
  const char* what;
  std::string connect;
  const char* key;
  uint32_t size;
  int32_t result;
  std::string value;
};

// The export keeps its long-standing substring rule, so the application's
// other modules read what they always read.
TEST(ConnectStringValue, ExportReadsUpToTheNextSeparator) {
  // "Ency" needs five bytes, so size 4 fails and size 5 succeeds. In the last row the search hits
  // the "Data Source=" inside the password value and reads on to the semicolon, giving "y" and not
  // "z".
  const ValueCase cases[] = {
      {"item between others", kSqlServer, "Initial Catalog=", 260, 1, "Ency"},
      {"last item without separator", kSqlServer, "Password=", 260, 1, "pw"},
      {"missing key", kSqlServer, "Workstation ID=", 260, 0, ""},
      {"letter case is significant", kSqlServer, "initial catalog=", 260, 0, ""},
      {"value as long as the buffer", kSqlServer, "Initial Catalog=", 4, 0, ""},
      {"value one shorter than the buffer", kSqlServer, "Initial Catalog=", 5, 1, "Ency"},
      {"rest as long as the buffer", kSqlServer, "Password=", 2, 0, ""},
      {"empty value", "A=;B=2", "A=", 10, 1, ""},
      {"first occurrence, even inside a value", "Password=xData Source=y;Data Source=z", "Data Source=",
       10, 1, "y"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buffer(c.size + 1, 'x');
    EXPECT_EQ(Get_ADO_ConnectStringValue(c.connect.c_str(), c.key, buffer.data(), c.size), c.result);
    // After a failed lookup only the result counts; the buffer's content is left open.
    if (c.result == 1) {
      EXPECT_EQ(std::string(buffer.data()), c.value);
    }
  }
}

// A separate flag tells a missing item from one whose value is empty.
struct ItemCase {
  const char* what;
  std::string connect;
  const char* key;
  bool found;
  std::string value;
};

TEST(ConnectStringItem, ParsesTheItems) {
  // The parser compares whole keys, so "Initial Catalogue" is no match for "Initial Catalog". A
  // semicolon inside quotes belongs to the value, the quotes themselves are dropped, and blanks
  // around key and value are trimmed. In the Evil/Good row a substring search would stop inside
  // the password, but parsing reaches the real item.
  const ItemCase cases[] = {
      {"plain", kSqlServer, "Initial Catalog", true, "Ency"},
      {"letter case ignored", kSqlServer, "initial CATALOG", true, "Ency"},
      {"last item", kSqlServer, "Password", true, "pw"},
      {"blanks around key and value", "Provider=MSDAORA.1; Initial Catalog = KV ;X=1", "Initial Catalog",
       true, "KV"},
      {"quoted value with a separator", "Password=\"a;b\";Initial Catalog=C", "Password", true, "a;b"},
      {"key text inside a value is no key", "Password=\"x;Initial Catalog=Evil\";Data Source=s",
       "Initial Catalog", false, ""},
      {"key inside another value, then the real one",
       "Password='Initial Catalog=Evil';Initial Catalog=Good", "Initial Catalog", true, "Good"},
      {"missing", kSqlServer, "Workstation ID", false, ""},
      {"prefix of a longer key", "Initial Catalogue=X", "Initial Catalog", false, ""},
      {"empty string", "", "Initial Catalog", false, ""},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> v = ConnectStringItem(c.connect, c.key);
    // Stops the test on a mismatch, so that an empty optional is never dereferenced below.
    ASSERT_EQ(v.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*v, c.value);
    }
  }
}

struct RemoveCase {
  const char* what;
  std::string connect;
  const char* key;
  bool removed;
  std::string after;
};

TEST(RemoveConnectStringKey, RemovesTheItemAndOneSeparator) {
  // One separator goes with the item, whichever side it is on: the last item takes the one before
  // it, the first takes the one after it. From "A=1;Initial Catalog=KV;" one of the two remains,
  // giving "A=1;". If the key occurs twice, the second item survives.
  const RemoveCase cases[] = {
      {"between two others", "Provider=MSDAORA.1;Initial Catalog=KV;Data Source=orcl", "Initial Catalog",
       true, "Provider=MSDAORA.1;Data Source=orcl"},
      {"last item", "Provider=MSDAORA.1;Data Source=orcl;Initial Catalog=KV", "Initial Catalog", true,
       "Provider=MSDAORA.1;Data Source=orcl"},
      {"first item", "Initial Catalog=KV;Data Source=orcl", "Initial Catalog", true, "Data Source=orcl"},
      {"only item", "Initial Catalog=KV", "Initial Catalog", true, ""},
      {"trailing separator kept", "A=1;Initial Catalog=KV;", "Initial Catalog", true, "A=1;"},
      {"letter case ignored", "A=1;persist security info=False;B=2", "Persist Security Info", true,
       "A=1;B=2"},
      {"missing key changes nothing", "A=1;B=2", "Initial Catalog", false, "A=1;B=2"},
      {"key text inside a quoted value stays", "Password=\"p;Initial Catalog=x\";A=1", "Initial Catalog",
       false, "Password=\"p;Initial Catalog=x\";A=1"},
      {"only the first of two", "Initial Catalog=A;Initial Catalog=B", "Initial Catalog", true,
       "Initial Catalog=B"},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The function edits its argument in place, so each row works on a copy.
    std::string text = c.connect;
    EXPECT_EQ(RemoveConnectStringKey(text, c.key), c.removed);
    EXPECT_EQ(text, c.after);
  }
}

// One string goes through two independent detections, and a row may expect them to disagree.
struct ProviderCase {
  const char* what;
  const char* connect;
  int32_t storeType;
  kvadoio::ProviderKind kind;
};

TEST(Providers, StoreTypeIgnoresCaseProviderKindDoesNot) {
  // "SqlOleDb" gives store type 3 but kind Other, because only the store type ignores case. A name
  // at the very start is the reverse: the kind finds it, while the store type stays 0.
  const ProviderCase cases[] = {
      {"SQL Server", "Provider=SQLOLEDB.1;Data Source=s", 3, kvadoio::kProviderSqlServer},
      {"SQL Server in mixed case", "Provider=SqlOleDb.1;Data Source=s", 3, kvadoio::kProviderOther},
      {"Oracle, older provider", "Provider=MSDAORA.1;Data Source=o", 4, kvadoio::kProviderOracle},
      {"Oracle's own provider", "Provider=OraOLEDB.Oracle.1;Data Source=o", 4, kvadoio::kProviderOracle},
      {"Oracle in lower case", "Provider=oraoledb.oracle.1", 4, kvadoio::kProviderOther},
      {"name at the very start", "SQLOLEDB.1;Data Source=s", 0, kvadoio::kProviderSqlServer},
      {"unknown provider", "Provider=SQLNCLI11;Data Source=s", 0, kvadoio::kProviderOther},
      {"empty", "", 0, kvadoio::kProviderOther},
  };
  for (const ProviderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EncyclopediaHandle h{};
    // 77 is no valid outcome, so a row expecting 0 proves that the field is written even for an
    // unknown provider.
    h.StoreType = 77;
    kvadoio::DetectDatabaseType(&h, c.connect);
    EXPECT_EQ(+h.StoreType, c.storeType);
    EXPECT_EQ(kvadoio::ProviderKindOf(c.connect), c.kind);
  }
  // The server kind follows from the store type: 3 and 4 have kinds of their own, and 0 and 1 both
  // fall to Other.
  EXPECT_EQ(kvadoio::ServerKindOf(3), kvadoio::kServerSqlServer);
  EXPECT_EQ(kvadoio::ServerKindOf(4), kvadoio::kServerOracle);
  EXPECT_EQ(kvadoio::ServerKindOf(1), kvadoio::kServerOther);
  EXPECT_EQ(kvadoio::ServerKindOf(0), kvadoio::kServerOther);
}

// propertyConnection picks the function under test. The schema is the catalog taken out of an
// Oracle string and is empty for the other servers.
struct PrepareCase {
  const char* what;
  std::string connect;
  int32_t storeType;
  bool propertyConnection;
  bool ok;
  std::string prepared;
  std::string schema;
};

TEST(PreparedConnectStrings, ChangesMadeBeforeOpening) {
  const std::string oracle = "Provider=OraOLEDB.Oracle.1;Data Source=orcl;Initial Catalog=KVOWNER;User ID=u";
  // Compared with the input, the catalog item is gone, as it is returned separately as the schema,
  // and ChunkSize is added at the end.
  const std::string oracleOut = "Provider=OraOLEDB.Oracle.1;Data Source=orcl;User ID=u;ChunkSize=32000";
  // Store type 3 alone does not bring the pooling suffix: the row with "sqloledb" in lower case
  // comes back unchanged. An Oracle string without a catalog yields no result, since there is no
  // schema to return.
  const PrepareCase cases[] = {
      {"SQL Server open: unchanged", kSqlServer, 3, false, true, kSqlServer, ""},
      {"SQL Server property connection: no pooling", kSqlServer, 3, true, true,
       kSqlServer + ";OLE DB Services=-2", ""},
      {"SQL Server property connection, provider named otherwise", "Provider=sqloledb.1;A=1", 3, true,
       true, "Provider=sqloledb.1;A=1", ""},
      {"Oracle open", oracle, 4, false, true, oracleOut, "KVOWNER"},
      {"Oracle property connection as an open", oracle, 4, true, true, oracleOut, "KVOWNER"},
      {"Oracle catalog as the last item", "Provider=MSDAORA.1;Initial Catalog=S", 4, false, true,
       "Provider=MSDAORA.1;ChunkSize=32000", "S"},
      {"Oracle without a catalog is refused", "Provider=MSDAORA.1;Data Source=o", 4, false, false, "", ""},
      {"other server: unchanged", "Provider=X;Initial Catalog=C", 0, true, true,
       "Provider=X;Initial Catalog=C", ""},
  };
  for (const PrepareCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = c.propertyConnection ? kvadoio::PropertyConnectString(c.connect, c.storeType)
                                  : kvadoio::OpenConnectString(c.connect, c.storeType);
    ASSERT_EQ(p.has_value(), c.ok);
    // A refused string has no prepared value to look at.
    if (!c.ok) continue;
    EXPECT_EQ(p->connect, c.prepared);
    EXPECT_EQ(p->schema, c.schema);
  }
  // The Persist Security Info item is cut out together with one separator.
  EXPECT_EQ(kvadoio::CreationConnectString("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa"),
            "Provider=SQLOLEDB.1;User ID=sa");
}

}  // namespace
