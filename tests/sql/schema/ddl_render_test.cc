/*
 * Renders schema models to SQL Server and Oracle DDL and compares the text byte for byte, as a
 * script and as statements sent on a connection. A test builds a model, starts a script with
 * CreateScriptFile, runs the emitters with a null connection and reads the result through
 * Script(). Given a scripted kvado connection, the same emitters leave their statements in its
 * log, which is compared with the script's text without terminators. The fixture's handle carries
 * dialect, script and connect string from call to call. With KV_SQL_TEXTS set, whole scripts are
 * also stored for a parse check.
 */
#include "schema/ddl_render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvado/scripted.h"
#include "kvappcore/strings.h"
#include "schema/oracle_schema.h"
#include "schema/sqlserver_schema.h"
#include "schema_fixture.h"

namespace kvadoio {
namespace {

using testing_support::SchemaTest;

// Returns a reference into the model, so the model must outlive it. A missing name throws instead
// of returning null, which ends the calling test as failed rather than letting it go on with a bad
// reference.
SchemaTable& TableOf(SchemaModel& m, const std::string& name) {
  for (const auto& t : m.tables) {
    if (t->name == name) return *t;
  }
  throw std::runtime_error("no table " + name);
}

// The name is compared exactly, case included, and the first match wins. As in TableOf, a missing
// name throws.
const SchemaColumn& ColumnOf(const SchemaTable& t, const std::string& name) {
  for (const auto& c : t.columns) {
    if (c->name == name) return *c;
  }
  throw std::runtime_error("no column " + name);
}

// Uses EXPECT because a fatal ASSERT needs a function returning void. A failed build is therefore
// reported here while the caller still gets whatever the builder returned.
SchemaModelPtr Built(uint32_t flags) {
  int32_t result = 0;
  SchemaModelPtr m = BuildSqlServerSchema(&result, flags);
  EXPECT_EQ(result, 0);
  return m;
}

// The statements of a script, split at the terminator.
std::vector<std::string> Statements(const std::string& script, const std::string& terminator) {
  std::vector<std::string> out;
  size_t start = 0;
  // Each round cuts the text before a terminator and moves start behind it. With the six
  // characters of "\r\nGo\r\n", the script "A\r\nGo\r\nB\r\nGo\r\n" gives A at 0, then start 7, B
  // at 7, then start 14, which is the script's size.
  for (size_t p; (p = script.find(terminator, start)) != std::string::npos; start = p + terminator.size()) {
    out.push_back(script.substr(start, p - start));
  }
  // start reaches the end only if the script closes with a terminator. An empty script passes too,
  // with 0 on both sides and an empty list.
  EXPECT_EQ(start, script.size()) << "text after the last terminator";
  return out;
}

// One column of each kind: size, default, nullable or not, identity, check.
TEST(ColumnClause, BothDialectsInTheirFormat) {
  // Flag 2 is needed here because the cases below read a column of Workspaces, which the model for
  // flags 0 does not hold.
  SchemaModelPtr m = Built(2);
  struct Case {
    const char* table;
    const char* column;
    const char* sqlServer;
    const char* oracle;
  };
  // Both clauses are rendered from the same SQL Server model, so the types stay as they are and
  // just the format differs. The Oracle clause starts on a new line with one blank, leaves
  // IDENTITY out and puts its own parentheses around a check. The stored check already has an
  // outer pair, so Oracle shows two pairs where SQL Server shows one.
  const Case cases[] = {
      {"Entity", "Audit", "Audit nvarchar(7) NULL", "\r\n Audit nvarchar(7) NULL"},
      {"Entity", "Class", "Class smallint DEFAULT 0 NOT NULL", "\r\n Class smallint DEFAULT 0 NOT NULL"},
      {"Entity", "Properties", "Properties ntext NULL", "\r\n Properties ntext NULL"},
      {"Workspaces", "ID", "ID int NOT NULL IDENTITY", "\r\n ID int NOT NULL"},
      {"Files_History", "TimeStamp", "TimeStamp datetime DEFAULT getdate() NOT NULL",
       "\r\n TimeStamp datetime DEFAULT getdate() NOT NULL"},
      {"Entity", "PropType",
       "PropType smallint NOT NULL CONSTRAINT CK_Entity_PropType CHECK ([PropType] = 2 or ([PropType] = "
       "3 or [PropType] = 1))",
       "\r\n PropType smallint NOT NULL CONSTRAINT CK_Entity_PropType CHECK (([PropType] = 2 or "
       "([PropType] = 3 or [PropType] = 1)))"},
  };
  for (const Case& c : cases) {
    const SchemaTable& t = TableOf(*m, c.table);
    EXPECT_EQ(SqlServerColumnClause(t, ColumnOf(t, c.column)), c.sqlServer);
    EXPECT_EQ(OracleColumnClause(t, ColumnOf(t, c.column)), c.oracle);
  }
}

// Only "T" is true, an empty size or default adds nothing, unknown keys are
// passed over, and properties are rendered in list order.
TEST(ColumnClause, ValuesOtherThanTAreFalseAndEmptyTextsAddNothing) {
  SchemaTable t;
  t.name = "T";
  // The type is the one property here that leaves a trace. An empty size must not give "int()", an
  // empty default no bare DEFAULT, and an empty check no CONSTRAINT. The lower-case "t" and the
  // word "TRUE" both count as false, hence NOT NULL and no IDENTITY.
  SchemaColumn* c = AddSchemaColumn(t.columns, "C");
  AddSchemaProperty(c->properties, schema_key::DataType(), "int");
  AddSchemaProperty(c->properties, schema_key::Size(), "");
  AddSchemaProperty(c->properties, schema_key::kDefaultValue, "");
  AddSchemaProperty(c->properties, "Something Else", "x");
  AddSchemaProperty(c->properties, schema_key::Nullable(), "t");
  AddSchemaProperty(c->properties, schema_key::Identity(), "TRUE");
  AddSchemaProperty(c->properties, schema_key::kCheckConstraint, "");
  EXPECT_EQ(SqlServerColumnClause(t, *c), "C int NOT NULL");
}

// Gives the tests below a common suite name on top of the shared fixture, from which they take the
// handle, the script access and the recorded message boxes.
class Render : public SchemaTest {};

// Sample tables of each variant, byte for byte, as they stand in the script.
TEST_F(Render, SqlServerScriptOfEachVariant) {
  // The whole text of one table with its indexes, so that separators are pinned as well: a bare
  // comma between columns, a comma and a blank before the constraint, a blank before the closing
  // parenthesis after a primary key, and the primary key's name in quotes.
  const std::string entity0 =
      "CREATE TABLE Entity (Audit nvarchar(7) NULL,Class smallint DEFAULT 0 NOT NULL,FromArrow bit "
      "DEFAULT 0 NULL,FromAssc int DEFAULT 0 NULL,ID int NOT NULL,Name nvarchar(80) NULL,SeqNum "
      "smallint DEFAULT 0 NOT NULL,Properties ntext NULL,ToArrow bit DEFAULT 0 NULL,ToAssc int "
      "DEFAULT 0 NULL,Type smallint DEFAULT 0 NOT NULL,UpdateDate datetime NULL,KVGuid nvarchar(64) "
      "NULL,PropType smallint NOT NULL CONSTRAINT CK_Entity_PropType CHECK ([PropType] = 2 or "
      "([PropType] = 3 or [PropType] = 1)),ShortProps nvarchar(2000) NULL, CONSTRAINT \"PK_ID\" "
      "PRIMARY KEY (ID) )\r\nGo\r\n"
      "CREATE UNIQUE INDEX ClassTypeNameID ON Entity(Class,Type,Name,ID)\r\nGo\r\n"
      "CREATE UNIQUE INDEX ID ON Entity(ID)\r\nGo\r\n"
      "CREATE INDEX KVGuid ON Entity(KVGuid)\r\nGo\r\n";
  // Three tables in one string, which also proves that nothing stands between them. The foreign
  // key differs from the primary key above: its name is not quoted and no blank precedes the
  // closing parenthesis.
  const std::string flags0 =
      "CREATE TABLE Entity_Flags (ToBeSentToNORVA int DEFAULT 0 NOT NULL,SentToNORVA int DEFAULT 0 "
      "NOT NULL,NORVALinkIn int DEFAULT 0 NOT NULL,NORVALinkOut int DEFAULT 0 NOT NULL,DDID int NOT "
      "NULL, CONSTRAINT ENTITY_FLAGS_DDID FOREIGN KEY (DDID) REFERENCES Entity(ID) On Delete "
      "Cascade)\r\nGo\r\n"
      "CREATE UNIQUE INDEX DDID ON Entity_Flags(DDID)\r\nGo\r\n"
      "CREATE TABLE Error_Log (MessageId int NOT NULL IDENTITY,Date datetime NOT NULL,Message "
      "nvarchar(255) NULL,UserId nvarchar(16) NULL,Version nvarchar(8) NOT NULL)\r\nGo\r\n"
      "CREATE TABLE Files (Data image NULL,Date datetime NULL,Name nvarchar(255) NULL,Type "
      "nvarchar(20) NULL)\r\nGo\r\n"
      "CREATE UNIQUE CLUSTERED INDEX Name ON Files(Name)\r\nGo\r\n";
  // Starts in the middle of Entity's column list, where the two workspace columns join. The
  // primary key separates its columns with a comma and a blank, "(ID, WID)", while the indexes
  // below use a bare comma, "(Class,Type,Name,ID,WID)".
  const std::string entity3 =
      "ShortProps nvarchar(2000) NULL,WID int DEFAULT 1 NOT NULL,WFlags int DEFAULT 1 NOT NULL, "
      "CONSTRAINT \"PK_ID\" PRIMARY KEY (ID, WID) )\r\nGo\r\n";
  // Entity's triggers come between its CREATE TABLE and its indexes.
  const std::string entityIndexes3 =
      "CREATE UNIQUE INDEX ClassTypeNameID ON Entity(Class,Type,Name,ID,WID)\r\nGo\r\n"
      "CREATE UNIQUE INDEX ID ON Entity(ID,WID)\r\nGo\r\n"
      "CREATE INDEX KVGuid ON Entity(KVGuid)\r\nGo\r\n"
      "CREATE INDEX ClassType ON Entity(Class,Type)\r\nGo\r\n"
      "CREATE TABLE Entity_Flags (ToBeSentToNORVA int DEFAULT 0 NOT NULL,SentToNORVA int DEFAULT 0 "
      "NOT NULL,NORVALinkIn int DEFAULT 0 NOT NULL,NORVALinkOut int DEFAULT 0 NOT NULL,DDID int NOT "
      "NULL,WID int DEFAULT 1 NOT NULL)\r\nGo\r\n"
      "CREATE UNIQUE INDEX DDID ON Entity_Flags(DDID,WID)\r\nGo\r\n";
  // Ends with the opening of Entity to prove that Workspaces comes directly before it. The blank
  // before the parenthesis matters, since without it the text would not be told apart from
  // Entity_Flags or Entity_History by its name alone.
  const std::string workspaces3 =
      "CREATE TABLE Workspaces (ID int NOT NULL IDENTITY,Name nvarchar(80) NOT NULL,ParentID int NOT "
      "NULL,Baseline bit DEFAULT 0 NOT NULL,CreatedBy nvarchar(80) NOT NULL,CreatedOn datetime NOT "
      "NULL,ModifiedBy nvarchar(80) NOT NULL,ModifiedOn datetime NOT NULL,Description nvarchar(2000) "
      "NULL)\r\nGo\r\n"
      "CREATE UNIQUE INDEX ParentAndName ON Workspaces(ParentID,Name)\r\nGo\r\n"
      "CREATE TABLE Entity (";
  // Serves twice: as the last part in the ordered search and, further down, as the exact end of
  // the script.
  const std::string userViews3 =
      "CREATE TABLE UserViews (UserID nvarchar(255) NOT NULL,ViewID nvarchar(80) NOT NULL)\r\nGo\r\n"
      "CREATE UNIQUE CLUSTERED INDEX UserView ON UserViews(UserID,ViewID)\r\nGo\r\n";
  struct Case {
    uint32_t flags;
    std::vector<std::string> parts;  // in script order
    const char* last;                 // the script's tail
  };
  const Case cases[] = {
      {0, {entity0, flags0}, "CREATE TABLE Entity_History ("},
      {3, {workspaces3, entity3, entityIndexes3, userViews3}, userViews3.c_str()},
  };
  for (const Case& c : cases) {
    SchemaModelPtr m = Built(c.flags);
    // Starts an empty script for this variant. The null connection in the next call makes the
    // emitter write there instead of sending.
    ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
    ASSERT_EQ(EmitSqlServerTables(handle(), nullptr, *m), 0);
    const std::string script = Script();
    // at moves behind each part that is found, so the next one must come later in the script. This
    // turns a series of searches into a check of the order.
    size_t at = 0;
    for (const std::string& part : c.parts) {
      size_t found = script.find(part, at);
      EXPECT_NE(found, std::string::npos) << "flags " << c.flags << ": missing or out of order:\n" << part;
      // A missing part leaves at where it was, so the parts after it are still searched from the
      // last good position and get their own messages.
      if (found != std::string::npos) at = found + part.size();
    }
    if (c.flags == 0) {
      // rfind with position 0 can match just at the start, so this line says that the script does
      // not begin with the history table, and the next one that the table is there somewhere.
      EXPECT_EQ(script.rfind("CREATE TABLE Entity_History (", 0), std::string::npos);
      EXPECT_NE(script.find("CREATE TABLE Entity_History ("), std::string::npos);
      // The search covers the full script, so in the plain variant no column, index or key of any
      // table may mention the workspace column.
      EXPECT_EQ(script.find("WID"), std::string::npos);
    } else {
      // The size is compared first because the subtraction below is unsigned and would wrap round
      // for a script shorter than the expected tail.
      EXPECT_TRUE(script.size() >= userViews3.size() &&
                  script.compare(script.size() - userViews3.size(), userViews3.size(), userViews3) == 0);
      EXPECT_EQ(script.find("FOREIGN KEY"), std::string::npos);  // must-not-exist key stays out
    }
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

// On a connection the statements are exactly the script's, in its order,
// each run once without records.
TEST_F(Render, OnAConnectionSendsTheScriptsStatementsInOrder) {
  for (uint32_t flags : {0u, 1u, 2u, 3u}) {
    SchemaModelPtr m = Built(flags);
    // Adds a second kind of trigger source to what the builder made, and below a routine, so that
    // each variant has both to send. Their texts end in a bare line feed, which must reach the
    // connection unchanged.
    AddSchemaTrigger(TableOf(*m, "Relationship").triggers, "tr")->text =
        "CREATE TRIGGER tr ON Relationship FOR DELETE AS RETURN\n";
    AddSchemaRoutine(m->routines, "p")->text = "CREATE PROCEDURE p AS RETURN 0\n";
    ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
    ASSERT_EQ(EmitSqlServerTables(handle(), nullptr, *m), 0);
    ASSERT_EQ(EmitSqlServerRoutines(handle(), nullptr, *m), 0);
    // The expectation comes from the script itself, not from a fixed text, so the two ways of
    // output are held against each other in all four variants.
    const std::vector<std::string> expected = Statements(Script(), "\r\nGo\r\n");

    kvado::scripted::Scope scope;
    // The empty prefix fits every statement, so no variant needs a list of its own answers.
    scope.script().on_prefix("").always().affected(0);
    kvado::ConnectionPtr conn = kvado::Connection::Create();
    conn->Open("Provider=SQLOLEDB.1;Data Source=s;Initial Catalog=c");
    // Cleared after Open, so that the log starts with the first statement of the emitters and can
    // be compared as a whole.
    scope.script().clear_log();
    ASSERT_EQ(EmitSqlServerTables(handle(), conn, *m), 0);
    ASSERT_EQ(EmitSqlServerRoutines(handle(), conn, *m), 0);
    std::vector<std::string> sent;
    for (const auto& e : scope.script().log()) {
      EXPECT_EQ(e.kind, "execute");
      EXPECT_EQ(e.options, kvado::adExecuteNoRecords);
      // The number is 1 in each round although each round creates a connection, because the scope
      // is new in each round too.
      EXPECT_EQ(e.connection, 1);
      sent.push_back(e.text);
    }
    EXPECT_EQ(sent, expected) << "flags " << flags;
    // The triggers follow their table's CREATE TABLE, in list order, before its indexes.
    auto at = std::find_if(sent.begin(), sent.end(),
                           [](const std::string& t) { return t.rfind("CREATE TABLE Relationship (", 0) == 0; });
    ASSERT_NE(at, sent.end());
    const auto& triggers = TableOf(*m, "Relationship").triggers;
    // At least one trigger from the builder and the one added above, otherwise the order within
    // the list would not be tested.
    ASSERT_GE(triggers.size(), 2u);
    // Guards the steps below. With two triggers the iterator moves three places past CREATE TABLE,
    // so at least four statements must remain from there: the table, two triggers and an index.
    ASSERT_GT(sent.end() - at, static_cast<long>(triggers.size()) + 1);
    // The iterator is moved before it is read, so the first comparison is with the statement right
    // after CREATE TABLE. The trigger text must arrive unaltered, with nothing added or cut.
    for (const auto& t : triggers) EXPECT_EQ(*++at, t->text);
    EXPECT_EQ((++at)->rfind("CREATE UNIQUE CLUSTERED INDEX ID1RelId2 ON Relationship(", 0), 0u);
  }
}

// The first statement that fails ends the whole list: its message is shown,
// later statements and tables are not sent.
TEST_F(Render, AFailedStatementStopsTheTableList) {
  SchemaModelPtr m = Built(0);
  kvado::scripted::Scope scope;
  auto& s = scope.script();
  // The failing rule is registered ahead of the rule that fits everything, so that the third table
  // meets the error and not the general answer.
  s.on_prefix("CREATE TABLE Error_Log").fail(E_FAIL, {{E_FAIL, 2714, "42S01", "srv", "exists"}});
  s.on_prefix("").always().affected(0);
  kvado::ConnectionPtr conn = kvado::Connection::Create();
  conn->Open("Provider=SQLOLEDB.1;Data Source=s");
  s.clear_log();
  EXPECT_EQ(EmitSqlServerTables(handle(), conn, *m), -1);
  std::vector<std::string> sent;
  // Cuts each text at the first blank followed by a parenthesis. "CREATE TABLE Entity (Audit ..."
  // becomes "CREATE TABLE Entity", while an index text such as "ON Entity(ID)" has no such blank,
  // so find returns npos and substr keeps it whole.
  for (const auto& e : s.entries("execute")) sent.push_back(e.text.substr(0, e.text.find(" (")));
  // The failing statement is itself in the log, as the last entry. Files, which follows Error_Log
  // in the model, must be absent.
  const std::vector<std::string> expected = {
      "CREATE TABLE Entity", "CREATE UNIQUE INDEX ClassTypeNameID ON Entity(Class,Type,Name,ID)",
      "CREATE UNIQUE INDEX ID ON Entity(ID)", "CREATE INDEX KVGuid ON Entity(KVGuid)",
      "CREATE TABLE Entity_Flags", "CREATE UNIQUE INDEX DDID ON Entity_Flags(DDID)",
      "CREATE TABLE Error_Log"};
  EXPECT_EQ(sent, expected);
  // One failure gives one message, even though the emitter for tables also returns an error to its
  // caller.
  ASSERT_EQ(boxes_.texts.size(), 1u);
}

TEST_F(Render, EmptyListsEmitNothing) {
  SchemaModelPtr m = NewSchemaModel();
  // The six emitters share this one script, so the single comparison at the end covers them all.
  // An empty list is a success, not an error.
  ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
  EXPECT_EQ(EmitSqlServerTables(handle(), nullptr, *m), 0);
  EXPECT_EQ(EmitSqlServerRoutines(handle(), nullptr, *m), 0);
  EXPECT_EQ(EmitOracleTables(handle(), nullptr, *m), 0);
  EXPECT_EQ(EmitOracleRoutines(handle(), nullptr, *m), 0);
  EXPECT_EQ(EmitSchemaSequences(handle(), nullptr, *m), 0);
  EXPECT_EQ(EmitSchemaTypes(handle(), nullptr, *m), 0);
  EXPECT_EQ(Script(), "");
}

// A model holding a name that is not a plain identifier is refused before
// anything is written.
TEST_F(Render, NamesThatAreNotPlainIdentifiersAreRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas below capture nothing. Each receives the
    // model's first table, which is Entity for flags 0 and has the columns, indexes and primary
    // key they alter.
    void (*spoil)(SchemaTable&);
  };
  const Case cases[] = {
      {"table", [](SchemaTable& t) { t.name = "Entity; DROP TABLE Files"; }},
      {"column", [](SchemaTable& t) { t.columns[1]->name = "Class--"; }},
      {"index", [](SchemaTable& t) { t.indexes[0]->name = "a b"; }},
      {"index column", [](SchemaTable& t) { t.indexes[0]->columns[0]->name = "x)"; }},
      {"primary key", [](SchemaTable& t) { t.primaryKeys[0]->name = "PK\"ID"; }},
      {"key column", [](SchemaTable& t) { t.primaryKeys[0]->columns[0] = ""; }},
  };
  for (const Case& c : cases) {
    SchemaModelPtr m = Built(0);
    c.spoil(*m->tables[0]);
    ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
    EXPECT_EQ(EmitSqlServerTables(handle(), nullptr, *m), -1) << c.what;
    // Creating the table alone must fail as well, even when the bad name belongs to an index. The
    // check thus looks at everything the table holds before the first byte is written.
    EXPECT_EQ(EmitOracleCreateTable(handle(), nullptr, *m->tables[0]), -1) << c.what;
    EXPECT_EQ(Script(), "") << c.what;
  }
  // The referenced table is a name from outside the table's own lists, so it gets its own case.
  // Entity_Flags is emitted alone here, because in the full list Entity would be written ahead of
  // it.
  SchemaModelPtr m = Built(0);
  SchemaForeignKey& fk = *TableOf(*m, "Entity_Flags").foreignKeys[0];
  fk.referencedTable = "Entity(ID)";
  ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
  EXPECT_EQ(EmitSqlServerCreateTable(handle(), nullptr, TableOf(*m, "Entity_Flags")), -1);
  EXPECT_EQ(Script(), "");

  // A plain name starts with a letter or an underscore and goes on with letters, digits or
  // underscores. Quoted and bracketed names are refused, as are a dot and a non-ASCII letter.
  for (const char* ok : {"Entity", "_x", "A1", "SQ_WORKSPACES_ID"}) EXPECT_TRUE(IsPlainSchemaName(ok)) << ok;
  for (const char* bad : {"", "1A", "a-b", "a.b", "[a]", "\"a\"", "a'", "é"}) {
    EXPECT_FALSE(IsPlainSchemaName(bad)) << bad;
  }
  // The longest name accepted has 128 characters, and 129 is already too long.
  EXPECT_TRUE(IsPlainSchemaName(std::string(128, 'a')));
  EXPECT_FALSE(IsPlainSchemaName(std::string(129, 'a')));
}

// Edge shapes of CREATE TABLE: columns only, a primary key last.
TEST_F(Render, CreateTableShapes) {
  SchemaTable t;
  t.name = "T";
  for (const char* n : {"A", "B"}) {
    SchemaColumn* c = AddSchemaColumn(t.columns, n);
    AddSchemaProperty(c->properties, schema_key::DataType(), "int");
    AddSchemaProperty(c->properties, schema_key::Nullable(), "T");
  }
  ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
  ASSERT_EQ(EmitSqlServerCreateTable(handle(), nullptr, t), 0);
  EXPECT_EQ(Script(), "CREATE TABLE T (A int NULL,B int NULL)\r\nGo\r\n");
  // The same table is rendered again with a key added, so the two texts differ in the key alone.
  // Key columns are plain strings, unlike index columns, which are objects with a name.
  AddSchemaPrimaryKey(t.primaryKeys, "PK_T")->columns = {"A", "B"};
  // Starts the script anew. Without it the second comparison would also see the first CREATE
  // TABLE.
  ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
  ASSERT_EQ(EmitSqlServerCreateTable(handle(), nullptr, t), 0);
  EXPECT_EQ(Script(), "CREATE TABLE T (A int NULL,B int NULL, CONSTRAINT \"PK_T\" PRIMARY KEY (A, B) )\r\nGo\r\n");
}

// Oracle forms in a script: columns and index columns on lines of their own,
// a trigger ended by a slash line, a routine by a line end, "CREATE " before
// routines and object types, and the sequence text.
TEST_F(Render, OracleFormsInAScriptAndOnAConnection) {
  // Selected before the script is written, since the expected texts below end in the Oracle
  // terminator, a semicolon and a blank line, instead of the Go line.
  UseDialect(2);
  SchemaModelPtr m = NewSchemaModel();
  SchemaTable* t = AddSchemaTable(m->tables, "IDGENERATOR");
  for (const char* n : {"GROUPID", "NEXTID"}) {
    SchemaColumn* c = AddSchemaColumn(t->columns, n);
    AddSchemaProperty(c->properties, schema_key::DataType(), "NUMBER");
    AddSchemaProperty(c->properties, schema_key::Size(), "10");
    AddSchemaProperty(c->properties, schema_key::kDefaultValue, "0");
    AddSchemaProperty(c->properties, schema_key::Nullable(), "F");
    // Identity is set on purpose: the Oracle clause must pass over it, so the expected columns end
    // at NOT NULL.
    AddSchemaProperty(c->properties, schema_key::Identity(), "T");
  }
  SchemaIndex* i = AddSchemaIndex(t->indexes, "PRIMARYKEY");
  AddSchemaProperty(i->properties, schema_key::kUnique, "T");
  AddSchemaProperty(i->properties, schema_key::Clustered(), "F");
  AddSchemaColumn(i->columns, "GROUPID");
  // A trigger's text brings its own CREATE, whereas the routine and the object type below are
  // stored without it and get it when they are emitted.
  AddSchemaTrigger(t->triggers, "TR")->text = "CREATE TRIGGER TR AFTER INSERT ON IDGENERATOR\r\nBEGIN\r\nNULL;\r\nEND;\r\n";
  AddSchemaRoutine(m->routines, "F")->text = "FUNCTION F RETURN NUMBER IS\r\nBEGIN\r\nRETURN 1;\r\nEND;";
  SchemaSequence* s = AddSchemaSequence(m->sequences, "SQ_WORKSPACES_ID");
  s->minimum = 1;
  s->increment = 1;
  s->cache = 20;
  AddSchemaObjectType(m->objectTypes, "TREETYPETABLE")->text = "TYPE TREETYPETABLE AS TABLE OF TREETYPE\r\n";

  // The four emitters append to one script, so their order here must match the sum of texts
  // compared at the end.
  ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
  ASSERT_EQ(EmitOracleTables(handle(), nullptr, *m), 0);
  ASSERT_EQ(EmitSchemaSequences(handle(), nullptr, *m), 0);
  ASSERT_EQ(EmitSchemaTypes(handle(), nullptr, *m), 0);
  ASSERT_EQ(EmitOracleRoutines(handle(), nullptr, *m), 0);
  const std::string table =
      "CREATE TABLE IDGENERATOR (\r\n GROUPID NUMBER(10) DEFAULT 0 NOT NULL,\r\n NEXTID NUMBER(10) "
      "DEFAULT 0 NOT NULL);\r\n\r\n";
  // The slash line and the terminator both follow the trigger's own last line end. The routine
  // below has no line end of its own, so one is added ahead of its terminator.
  const std::string trigger = "CREATE TRIGGER TR AFTER INSERT ON IDGENERATOR\r\nBEGIN\r\nNULL;\r\nEND;\r\n/\r\n;\r\n\r\n";
  const std::string index = "CREATE UNIQUE INDEX PRIMARYKEY ON IDGENERATOR(\r\n GROUPID);\r\n\r\n";
  const std::string sequence =
      "     CREATE SEQUENCE \"SQ_WORKSPACES_ID\" \r\n     MINVALUE 1 \r\n     INCREMENT BY 1 \r\n     "
      "CACHE 20 \r\n     NOORDER  \r\n     NOCYCLE \r\n;\r\n\r\n";
  const std::string type = "CREATE TYPE TREETYPETABLE AS TABLE OF TREETYPE\r\n;\r\n\r\n";
  const std::string routine = "CREATE FUNCTION F RETURN NUMBER IS\r\nBEGIN\r\nRETURN 1;\r\nEND;\r\n;\r\n\r\n";
  EXPECT_EQ(Script(), table + trigger + index + sequence + type + routine);

  // Any change here comes after the script comparison and cannot disturb it. A cycle of 7 still
  // gives CYCLE, so the value is not compared with 1, and a negative minimum is written with its
  // sign.
  s->order = 1;
  s->cycle = 7;
  s->minimum = -5;
  EXPECT_EQ(SequenceDdlText(*s),
            "     CREATE SEQUENCE \"SQ_WORKSPACES_ID\" \r\n     MINVALUE -5 \r\n     INCREMENT BY 1 "
            "\r\n     CACHE 20 \r\n     ORDER  \r\n     CYCLE \r\n");

  // On a connection: no terminators, no slash line, no extra line end.
  kvado::scripted::Scope scope;
  scope.script().on_prefix("").always().affected(0);
  kvado::ConnectionPtr conn = kvado::Connection::Create();
  conn->Open("Provider=OraOLEDB.Oracle.1;Data Source=o");
  scope.script().clear_log();
  ASSERT_EQ(EmitOracleTables(handle(), conn, *m), 0);
  ASSERT_EQ(EmitOracleRoutines(handle(), conn, *m), 0);
  std::vector<std::string> sent;
  for (const auto& e : scope.script().entries("execute")) sent.push_back(e.text);
  // The cut lengths are those of the script's additions: 5 characters for ";\r\n\r\n", 8 for a
  // trigger with its "/\r\n" in front, and 7 for a routine with its extra "\r\n".
  const std::vector<std::string> expected = {
      table.substr(0, table.size() - 5), trigger.substr(0, trigger.size() - 8),
      index.substr(0, index.size() - 5), routine.substr(0, routine.size() - 7)};
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace kvadoio

namespace kvadoio {
namespace {

// The whole script of each variant goes to the parse check.
TEST_F(Render, EveryVariantsScriptIsWrittenForTheParseCheck) {
  const char* folder = std::getenv("KV_SQL_TEXTS");
  for (uint32_t flags : {0u, 1u, 2u, 3u}) {
    SchemaModelPtr m = Built(flags);
    ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
    ASSERT_EQ(EmitSqlServerTables(handle(), nullptr, *m), 0);
    ASSERT_EQ(EmitSqlServerRoutines(handle(), nullptr, *m), 0);
    // Stands after the assertions, so the emitters are checked for every variant even when no
    // folder is given.
    if (folder == nullptr) continue;
    const std::string dir = std::string(folder) + "/render/sqlserver";
    std::filesystem::create_directories(dir);
    // The copy must be made within the round, because the next CreateScriptFile starts the script
    // anew. Overwriting lets a second run use the same folder.
    std::filesystem::copy_file(ScriptPath(), dir + "/tables-" + std::to_string(flags) + ".sql",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace kvadoio

namespace kvadoio {
namespace {

// Does nothing when KV_SQL_TEXTS is not set, so callers need no check of their own. Binary mode
// keeps the CR LF pairs as rendered; text mode on Windows would add another CR to each.
void WriteForParseCheck(const std::string& dialect, const std::string& name, const std::string& text) {
  const char* folder = std::getenv("KV_SQL_TEXTS");
  if (folder == nullptr) return;
  const std::string dir = std::string(folder) + "/render/" + dialect;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + name + ".sql", std::ios::binary) << text;
}

TEST_F(Render, OracleGrantsBlockNamesTheSchemaOfTheConnectString) {
  UseDialect(2);
  struct Case {
    const char* sqlPath;
    const char* declared;
  };
  // The schema is the value of the Initial Catalog item after the bar, ended by a semicolon or by
  // the end of the string, with its case kept. In the last case the same words stand inside the
  // value of Data Source, so they do not name a schema.
  const Case cases[] = {
      {"", "  vSchema := '';--Schema name should be declared here\r\n"},
      {"Proj|Provider=OraOLEDB.Oracle.1;Data Source=o;Initial Catalog=KVSCHEMA;User ID=u",
       "  vSchema := 'KVSCHEMA';--Schema name should be declared here\r\n"},
      {"Proj|Provider=MSDAORA.1;Initial Catalog=Kv_2", "  vSchema := 'Kv_2';--Schema name should be declared here\r\n"},
      {"Proj|Provider=MSDAORA.1;Data Source=Initial Catalog=X", "  vSchema := '';--Schema name should be declared here\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::snprintf(handle()->sqlPath, sizeof handle()->sqlPath, "%s", c.sqlPath);
    ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
    ASSERT_EQ(EmitOracleGrants(handle(), nullptr), 0) << c.sqlPath;
    const std::string script = Script();
    EXPECT_EQ(script.rfind("DECLARE\r\n  tmpCounter int;\r\n  vSchema nvarchar2(50);\r\nBEGIN\r\n", 0), 0u);
    EXPECT_NE(script.find(c.declared), std::string::npos) << c.sqlPath;
    EXPECT_NE(script.find("SESSION_ROLES WHERE UPPER(Role) = 'KVUSER'"), std::string::npos);
    EXPECT_EQ(script.find("GRANT RESOURCE"), std::string::npos);
    // The tail "end\r\n ;\r\n\r\n" has 11 characters. Comparing the size first keeps the unsigned
    // subtraction from wrapping.
    EXPECT_TRUE(script.size() > 11 && script.compare(script.size() - 11, 11, "end\r\n ;\r\n\r\n") == 0);
    WriteForParseCheck("oracle", "grants-" + std::to_string(n++), script);
  }
  // A schema name that could change the block is refused.
  for (const char* bad : {"Proj|Provider=MSDAORA.1;Initial Catalog=A'B", "Proj|Provider=MSDAORA.1;Initial Catalog=a b"}) {
    std::snprintf(handle()->sqlPath, sizeof handle()->sqlPath, "%s", bad);
    ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
    // A refusal is -2 here, not the -1 of the table emitters, and leaves the script empty.
    EXPECT_EQ(EmitOracleGrants(handle(), nullptr), -2) << bad;
    EXPECT_EQ(Script(), "");
  }
  // The text function doubles a quote by itself, so O'K becomes the literal 'O''K'.
  // EmitOracleGrants still refuses such a name earlier.
  EXPECT_NE(OracleGrantsText("O'K").find("vSchema := 'O''K';"), std::string::npos);
}

TEST_F(Render, OracleGrantsOnAConnectionRunAsOneCommand) {
  UseDialect(2);
  std::snprintf(handle()->sqlPath, sizeof handle()->sqlPath, "%s",
                "Proj|Provider=OraOLEDB.Oracle.1;Initial Catalog=KV");
  const std::string block = OracleGrantsText("KV");
  kvado::scripted::Scope scope;
  auto& s = scope.script();
  // Two answers for the same text, used up in order: the first run succeeds and the second fails.
  // The semicolon belongs to the command, since a PL/SQL block has to end with one, while the rest
  // of the script's terminator is not sent.
  s.on_exact(block + ";").affected(0);
  s.on_exact(block + ";").fail(E_FAIL, {{E_FAIL, 1031, "42000", "OraOLEDB", "insufficient privileges"}});
  kvado::ConnectionPtr conn = kvado::Connection::Create();
  conn->Open("Provider=OraOLEDB.Oracle.1;Data Source=o");
  s.clear_log();
  EXPECT_EQ(EmitOracleGrants(handle(), conn), 0);
  EXPECT_TRUE(boxes_.texts.empty());
  EXPECT_EQ(EmitOracleGrants(handle(), conn), -2);
  const auto sent = s.entries("execute");
  ASSERT_EQ(sent.size(), 2u);
  // The grants go out marked as command text, unlike the table statements, which carry just the
  // option for no records.
  EXPECT_EQ(sent[0].options, kvado::adCmdText | kvado::adExecuteNoRecords);
  // The first run left no message, so this one comes from the failure. It must show both the
  // provider's description and its source.
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_NE(boxes_.texts[0].find("insufficient privileges"), std::string::npos);
  EXPECT_NE(boxes_.texts[0].find("OraOLEDB"), std::string::npos);
}

}  // namespace
}  // namespace kvadoio

namespace kvadoio {
namespace {

// Sample Oracle tables byte for byte, and each variant's whole script (tables,
// sequence, types, routines, grants) for the parse check.
TEST_F(Render, OracleScriptOfEachVariant) {
  UseDialect(2);
  const std::string flags0 =
      "CREATE TABLE ENTITY_FLAGS (\r\n TOBESENTTONORVA NUMBER(10) DEFAULT 0 NOT NULL,\r\n SENTTONORVA "
      "NUMBER(10) DEFAULT 0 NOT NULL,\r\n NORVALINKIN NUMBER(10) DEFAULT 0 NOT NULL,\r\n NORVALINKOUT "
      "NUMBER(10) DEFAULT 0 NOT NULL,\r\n DDID NUMBER(10) NOT NULL, CONSTRAINT ENTITY_FLAGS_DDID FOREIGN "
      "KEY (DDID) REFERENCES ENTITY(ID) On Delete Cascade);\r\n\r\n"
      "CREATE UNIQUE INDEX DDID ON ENTITY_FLAGS(\r\n DDID);\r\n\r\n"
      "CREATE TABLE ERROR_LOG (\r\n MESSAGEID NUMBER(10) NULL,\r\n KVDATE DATE NOT NULL,\r\n MESSAGE "
      "NVARCHAR2(255) NULL,\r\n USERID NVARCHAR2(16) NULL,\r\n VERSION NVARCHAR2(8) NOT NULL);\r\n\r\n";
  // The Oracle table has no separate index on ID as the SQL Server one has: CLASSTYPENAMEID is
  // followed directly by KVGUID. The stored check has no outer parentheses, so the pair added by
  // the clause is the only one.
  const std::string entity0 =
      "\r\n PROPTYPE NUMBER(6) NOT NULL CONSTRAINT CK_ENTITY_PROPTYPE CHECK (PROPTYPE = 2 or (PROPTYPE = 3 "
      "or PROPTYPE = 1)),\r\n SHORTPROPS NVARCHAR2(2000) NULL, CONSTRAINT \"ID\" PRIMARY KEY (ID) );\r\n\r\n"
      "CREATE UNIQUE INDEX CLASSTYPENAMEID ON ENTITY(\r\n CLASS,\r\n TYPE,\r\n NAME,\r\n ID);\r\n\r\n"
      "CREATE INDEX KVGUID ON ENTITY(\r\n KVGUID);\r\n\r\n";
  const std::string relationship2 =
      "CREATE TRIGGER \"KVNORVAInt_RelationDELETE\" AFTER\r\nDELETE ON \"RELATIONSHIP\"\r\n";
  // Begins with the end of the last trigger, which proves that the index follows it with nothing
  // between.
  const std::string relationshipIndex2 =
      "END; \r\n/\r\n;\r\n\r\nCREATE UNIQUE INDEX ID1RELID2 ON RELATIONSHIP(\r\n ID1,\r\n RELATION,\r\n "
      "ID2,\r\n WID);\r\n\r\n";
  const std::string sequence2 = "     CREATE SEQUENCE \"SQ_WORKSPACES_ID\" \r\n     MINVALUE 1 \r\n";
  // Starts with the terminator of the statement before it, so this function must open a statement
  // of its own after the sequence.
  const std::string routines2 =
      ";\r\n\r\nCREATE FUNCTION KVSF_WORKSPACESENABLEDENCY RETURN INT AS\r\n";
  struct Case {
    uint32_t flags;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {0, {entity0, flags0}},
      {2, {relationship2, relationshipIndex2, sequence2, routines2}},
  };
  for (const Case& c : cases) {
    int32_t result = 0;
    SchemaModelPtr m = BuildOracleSchema(&result, c.flags);
    // Must be fatal, since a failed build gives a null model that the emitters below would
    // dereference.
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
    ASSERT_EQ(EmitOracleTables(handle(), nullptr, *m), 0);
    ASSERT_EQ(EmitSchemaSequences(handle(), nullptr, *m), 0);
    ASSERT_EQ(EmitSchemaTypes(handle(), nullptr, *m), 0);
    ASSERT_EQ(EmitOracleRoutines(handle(), nullptr, *m), 0);
    ASSERT_EQ(EmitOracleGrants(handle(), nullptr), 0);
    const std::string script = Script();
    size_t at = 0;
    for (const std::string& part : c.parts) {
      size_t found = script.find(part, at);
      EXPECT_NE(found, std::string::npos) << "flags " << c.flags << ": missing or out of order:\n" << part;
      if (found != std::string::npos) at = found + part.size();
    }
    WriteForParseCheck("oracle", "schema-" + std::to_string(c.flags), script);
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

}  // namespace
}  // namespace kvadoio

namespace kvadoio {
namespace {

// On a connection the Oracle statements are the script's without their
// terminators, without the slash line after a trigger and without the line
// end after a routine, in the script's order.
TEST_F(Render, OracleOnAConnectionSendsTheScriptsStatementsInOrder) {
  UseDialect(2);
  for (uint32_t flags : {0u, 2u}) {
    int32_t result = 0;
    SchemaModelPtr m = BuildOracleSchema(&result, flags);
    ASSERT_NE(m, nullptr);
    // Script and connection go through the same calls in the same order, which makes the two lists
    // comparable. An ASSERT that fails inside ends the lambda, not the test around it.
    auto emitAll = [&](const kvado::ConnectionPtr& conn) {
      ASSERT_EQ(EmitOracleTables(handle(), conn, *m), 0);
      ASSERT_EQ(EmitSchemaSequences(handle(), conn, *m), 0);
      ASSERT_EQ(EmitSchemaTypes(handle(), conn, *m), 0);
      ASSERT_EQ(EmitOracleRoutines(handle(), conn, *m), 0);
    };
    ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
    emitAll(nullptr);
    std::vector<std::string> expected;
    // Taken by value because it is trimmed below. The split relies on no statement holding a
    // semicolon followed directly by a blank line, which would cut it in two.
    for (std::string s : Statements(Script(), ";\r\n\r\n")) {
      for (const char* tail : {"/\r\n", "\r\n"}) {
        const std::string t = tail;
        // A bare line end is removed from functions and procedures alone, where the emitter added
        // it. Sequences and object types end in a line end of their own that is also sent, so
        // "CREATE TYPE TREETYPETABLE ...\r\n" must keep it.
        if (s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0 &&
            (t != "\r\n" || s.rfind("CREATE FUNCTION", 0) == 0 || s.rfind("CREATE PROCEDURE", 0) == 0)) {
          s.resize(s.size() - t.size());
          // At most one tail is cut, so after the slash line is gone the trigger keeps its own
          // last line end.
          break;
        }
      }
      expected.push_back(s);
    }

    kvado::scripted::Scope scope;
    scope.script().on_prefix("").always().affected(0);
    kvado::ConnectionPtr conn = kvado::Connection::Create();
    conn->Open("Provider=OraOLEDB.Oracle.1;Data Source=o");
    scope.script().clear_log();
    emitAll(conn);
    std::vector<std::string> sent;
    for (const auto& e : scope.script().entries("execute")) {
      EXPECT_EQ(e.options, kvado::adExecuteNoRecords);
      sent.push_back(e.text);
    }
    EXPECT_EQ(sent, expected) << "flags " << flags;
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

}  // namespace
}  // namespace kvadoio
