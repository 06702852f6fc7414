// The ODBC provider against PostgreSQL's ODBC driver, on a throwaway cluster
// that the test starts in a temporary folder (a Unix socket only, no TCP) and
// stops at the end. A cluster that cannot start fails the tests.
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hr_of.h"
#include "restrictions.h"
#include "kvado/ado.h"

namespace {

using namespace kvado;
using kvado_test::hr_of;
using kvado_test::restrict_to;

// An absolute path in the connect string lets the driver manager load the library without any
// entry in odbcinst.ini. Cluster::start() looks for the same file first, so that a missing driver
// is reported by name and not as a failed connect.
const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// Runs a program and waits for it, its output appended to `log`; as root, as
// the unprivileged owner of the cluster, since the server refuses root.
int run(const std::vector<std::string>& args, const std::string& as_user, const std::string& log) {
  // Gives the program's exit code. A failed fork and a program ended by a signal both give -1, and
  // a program that cannot be executed gives 127, so a caller need only compare with 0.
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Opened before runuser changes the user, so the program writes through an inherited
    // descriptor and needs no right to the log itself.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<std::string> full;
    if (!as_user.empty()) full = {"/usr/sbin/runuser", "-u", as_user, "--"};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv only points into the strings of `full`, which must therefore stay unchanged until
    // execv. The list ends with a null pointer, as execv requires, and execv does not search PATH,
    // so args[0] must be a full path.
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit leaves without the exit handlers and buffered output
    // that the child copied from the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, so a failure message can include a log that
// was never written.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Owns one PostgreSQL server and its folder, which holds the data, the logs and the socket.
// start() must succeed before connect() is of use, and stop() may follow a start() that failed
// halfway, because it looks at what was set up so far.
class Cluster {
 public:
  // Empty when it started; otherwise what went wrong.
  std::string start() {
    glob_t g{};
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) != 0 || g.gl_pathc == 0) {
      globfree(&g);
      return "initdb not found (Debian package postgresql)";
    }
    // glob returns its matches sorted, so the last one is taken: with versions 14 and 16
    // installed, that is the one under 16.
    std::string initdb = g.gl_pathv[g.gl_pathc - 1];
    globfree(&g);
    // Cuts the six letters of "initdb" and keeps the slash before them, since "pg_ctl" is appended
    // directly later on.
    bin_ = initdb.substr(0, initdb.size() - 6);
    if (access(kDriver, R_OK) != 0) return std::string("PostgreSQL ODBC driver not found: ") + kDriver;
    char tmpl[] = "/tmp/kvpgXXXXXX";
    if (!mkdtemp(tmpl)) return "no temporary folder";
    dir_ = tmpl;
    // mkdtemp makes a folder that only its owner can enter. The server will run as another user
    // here, so that user must own the folder before initdb can create anything in it.
    if (geteuid() == 0) {
      for (const char* name : {"postgres", "nobody"})
        if (passwd* pw = getpwnam(name)) {
          user_ = name;
          if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return "cannot hand the folder to " + user_;
          break;
        }
      if (user_.empty()) return "no unprivileged user to run the server as";
    }
    std::string data = dir_ + "/data";
    std::string log = dir_ + "/commands.log";
    // The superuser "kv" and the "trust" rule match connect(), which names that user and gives no
    // password.
    if (run({initdb, "-D", data, "-U", "kv", "-A", "trust", "-E", "UTF8", "--no-sync"}, user_, log) != 0)
      return "initdb failed: " + read_file(log);
    // The empty listen_addresses turns TCP off and -k puts the socket into the cluster's own
    // folder. Port 5432 is then just part of the socket's file name and does not collide with
    // another server on the machine. With -w the command returns only when the server answers or
    // 60 seconds have passed.
    if (run({bin_ + "pg_ctl", "-D", data, "-l", dir_ + "/server.log", "-w", "-t", "60", "-o",
             "-c listen_addresses= -k " + dir_ + " -p 5432 -c fsync=off", "start"},
            user_, log) != 0)
      return "pg_ctl start failed: " + read_file(log) + read_file(dir_ + "/server.log");
    started_ = true;
    return {};
  }
  // The server goes down before its folder is removed. An immediate stop skips the orderly
  // shutdown, which would only write data that is about to be deleted. A second call finds both
  // members reset and does nothing.
  void stop() {
    if (started_) run({bin_ + "pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, user_, "/dev/null");
    started_ = false;
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    dir_.clear();
  }
  // A server name that starts with a slash is taken as the folder of a Unix socket. The closing
  // semicolon lets a case append further driver options.
  std::string connect() const {
    return std::string("Driver=") + kDriver + ";Server=" + dir_ + ";Port=5432;Database=postgres;UID=kv;";
  }

 private:
  // user_ stays empty when the test does not run as root, and run() then starts programs directly,
  // without runuser.
  std::string bin_, dir_, user_;
  bool started_ = false;
};

// Starts one cluster for all cases, as that is slow, and separates the cases by schema. Each case
// gets a fresh connection whose search path leads to its own schema, so the cases can reuse simple
// table names.
class OdbcPostgres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cluster_ = new Cluster;
    // The outcome is kept as text, not asserted here, so that SetUp can fail each case with the
    // reason.
    failure_ = new std::string(cluster_->start());
  }
  static void TearDownTestSuite() {
    cluster_->stop();
    delete cluster_;
    delete failure_;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no case works with an unopened
    // connection.
    ASSERT_EQ(*failure_, "") << "the PostgreSQL cluster did not start";
    // At this point schema_ is still empty, so open() sets no search path. The schema has to be
    // created over this connection first.
    conn = open();
    static int suite = 0;  // each case in its own schema
    // For example t4321_2 for the second case of process 4321. The schemas are not dropped one by
    // one; they vanish with the cluster's folder.
    schema_ = "t" + std::to_string(getpid()) + "_" + std::to_string(++suite);
    exec("CREATE SCHEMA " + schema_);
    exec("SET search_path TO " + schema_);
  }
  ConnectionPtr open() {
    ConnectionPtr c = Connection::Create();
    c->Open(cluster_->connect());
    // The search path belongs to a session, so each further connection must set it again to find
    // the tables of this case.
    if (!schema_.empty()) c->Execute("SET search_path TO " + schema_, nullptr, adCmdText | adExecuteNoRecords);
    return c;
  }
  // Returns the number of records affected. Without `on` the statement runs on the connection of
  // the fixture.
  long exec(const std::string& sql, const ConnectionPtr& on = nullptr) {
    long n = 0;
    (on ? on : conn)->Execute(sql, &n, adCmdText | adExecuteNoRecords);
    return n;
  }
  // Reads the first column of the first row, so the statement must return at least one row.
  Value scalar(const std::string& sql, const ConnectionPtr& on = nullptr) {
    RecordsetPtr rs = (on ? on : conn)->Execute(sql);
    return rs->Fields()->Item(0L)->Value();
  }
  RecordsetPtr query(const std::string& sql, long cursor = adOpenForwardOnly, long lock = adLockReadOnly) {
    RecordsetPtr rs = Recordset::Create();
    rs->Open(sql, conn, cursor, lock, adCmdText);
    return rs;
  }
  static Cluster* cluster_;
  static std::string* failure_;
  std::string schema_;
  ConnectionPtr conn;
};

Cluster* OdbcPostgres::cluster_ = nullptr;
std::string* OdbcPostgres::failure_ = nullptr;

// The first command reads its result from an output parameter (40 + 2 = 42), the second from a
// return value. Both pass values by position: the names with @ are for lookups in Parameters and
// differ from the function's own argument names.
TEST_F(OdbcPostgres, ProceduresWithInputOutputAndReturnValues) {
  exec("CREATE FUNCTION add_to(a integer, b integer, OUT total integer) AS $$ SELECT a + b $$ LANGUAGE sql");
  exec("CREATE FUNCTION name_length(n varchar) RETURNS integer AS $$ SELECT length(n) $$ LANGUAGE sql");
  CommandPtr cmd = Command::Create();
  cmd->SetActiveConnection(conn);
  cmd->SetCommandType(adCmdStoredProc);
  cmd->SetCommandText(schema_ + ".add_to");
  cmd->Parameters()->Append(cmd->CreateParameter("@a", adInteger, adParamInput, 4, Value(int32_t(40))));
  cmd->Parameters()->Append(cmd->CreateParameter("@b", adInteger, adParamInput, 4, Value(int32_t(2))));
  cmd->Parameters()->Append(cmd->CreateParameter("@total", adInteger, adParamOutput, 4));
  cmd->Execute(nullptr, Value(), adCmdStoredProc | adExecuteNoRecords);
  EXPECT_EQ(cmd->Parameters()->Item("@total")->Value().as_i4(), 42);

  CommandPtr ret = Command::Create();
  ret->SetActiveConnection(conn);
  ret->SetCommandType(adCmdStoredProc);
  // The ";1" is SQL Server's procedure number and no part of a PostgreSQL name, so the call works
  // only if the provider drops it.
  ret->SetCommandText(schema_ + ".name_length;1");
  // The return value goes in before the arguments, as its marker comes first in the call, and is
  // then read as item 0. "seven c" has 7 characters.
  ret->Parameters()->Append(ret->CreateParameter("RETURN_VALUE", adInteger, adParamReturnValue, 4));
  ret->Parameters()->Append(ret->CreateParameter("@n", adVarWChar, adParamInput, 20, Value("seven c")));
  ret->Execute(nullptr, Value(), adCmdStoredProc | adExecuteNoRecords);
  EXPECT_EQ(ret->Parameters()->Item(0L)->Value().as_i4(), 7);
  // Too long for its size: refused before it is sent.
  ret->Parameters()->Item("@n")->SetValue(Value("more than twenty characters"));
  // The text has 27 characters and the parameter was declared with 20.
  EXPECT_EQ(hr_of([&] { ret->Execute(nullptr, Value(), adCmdStoredProc | adExecuteNoRecords); }),
            static_cast<HRESULT>(adErrDataConversion));
}

TEST_F(OdbcPostgres, TwoConnectionsWithTransactionsAndIsolationLevels) {
  exec("CREATE TABLE item (id integer PRIMARY KEY, name varchar(40))");
  // A second session sees only what the first has committed, which makes it the witness for the
  // commit and the rollback below.
  ConnectionPtr other = open();
  conn->BeginTrans();
  exec("INSERT INTO item VALUES (1, 'pending')");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM item", other).as_i4(), 0);  // not committed yet
  conn->CommitTrans();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM item", other).as_i4(), 1);
  conn->BeginTrans();
  exec("DELETE FROM item");
  conn->RollbackTrans();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM item", other).as_i4(), 1);

  struct Level {
    long ado;
    const char* server;
  } levels[] = {{adXactSerializable, "serializable"},
                {adXactRepeatableRead, "repeatable read"},
                {adXactReadCommitted, "read committed"}};
  for (const auto& l : levels) {
    // ODBC changes the isolation level only between transactions, so each pass sets it before
    // BeginTrans and commits before the next pass. The server is then asked for the level, as the
    // property alone would only show what was stored.
    other->SetIsolationLevel(l.ado);
    EXPECT_EQ(other->IsolationLevel(), l.ado);
    other->BeginTrans();
    EXPECT_EQ(scalar("SHOW transaction_isolation", other).as_string(), l.server);
    other->CommitTrans();
  }
}

TEST_F(OdbcPostgres, OptimisticUpdateMeetsAConcurrentChange) {
  exec("CREATE TABLE entity (id integer PRIMARY KEY, name varchar(80), seqnum integer)");
  exec("INSERT INTO entity VALUES (1, 'read', 1), (2, 'other', 1)");
  ConnectionPtr other = open();
  RecordsetPtr rs = query("SELECT * FROM entity WHERE id = 1", adOpenKeyset, adLockOptimistic);
  // The other connection commits at once. The recordset still holds 'read' as the original name,
  // and the write-back that looks for this value no longer finds the row.
  exec("UPDATE entity SET name = 'theirs' WHERE id = 1", other);
  rs->PutCollect("name", Value("mine"));
  EXPECT_EQ(hr_of([&] { rs->Update(); }), DB_E_CONCURRENCYVIOLATION);
  // A refused update keeps the edit pending. CancelUpdate then returns to the value as it was
  // read, which is by now older than the one in the table.
  EXPECT_EQ(rs->EditMode(), adEditInProgress);
  rs->CancelUpdate();
  EXPECT_EQ(rs->GetCollect("name").as_string(), "read");
  EXPECT_EQ(scalar("SELECT name FROM entity WHERE id = 1").as_string(), "theirs");
  // A column that nobody else changed goes through.
  rs = query("SELECT * FROM entity WHERE id = 1", adOpenKeyset, adLockOptimistic);
  exec("UPDATE entity SET name = 'again' WHERE id = 1", other);
  // Only seqnum is changed here, and its original value 1 still matches. The name 'again', written
  // in between, must survive the update.
  rs->PutCollect("seqnum", Value(int32_t(2)));
  rs->Update();
  EXPECT_EQ(scalar("SELECT seqnum FROM entity WHERE id = 1").as_i4(), 2);
  EXPECT_EQ(scalar("SELECT name FROM entity WHERE id = 1").as_string(), "again");
}

TEST_F(OdbcPostgres, StatementTimeOutAndLockWait) {
  conn->SetCommandTimeout(1);
  // The limit is one second and the statement would take thirty, so the error can only come from
  // the cancelled statement.
  EXPECT_EQ(hr_of([&] { exec("SELECT pg_sleep(30)"); }), DB_E_TIMEOUT);
  ASSERT_GE(conn->Errors()->Count(), 1);
  // A row another connection holds: NOWAIT reports the lock at once.
  exec("CREATE TABLE locked (id integer PRIMARY KEY)");
  exec("INSERT INTO locked VALUES (1)");
  ConnectionPtr other = open();
  // A row lock lasts until its transaction ends. Without BeginTrans it would be gone as soon as
  // the SELECT had finished.
  other->BeginTrans();
  exec("SELECT id FROM locked WHERE id = 1 FOR UPDATE", other);
  conn->BeginTrans();
  EXPECT_EQ(hr_of([&] { conn->Execute("SELECT id FROM locked WHERE id = 1 FOR UPDATE NOWAIT"); }), DB_E_TIMEOUT);
  EXPECT_EQ(conn->Errors()->Item(0)->SQLState(), "55P03");
  // PostgreSQL refuses further statements in a transaction after an error, so this one must be
  // rolled back before the inserts below.
  conn->RollbackTrans();
  other->RollbackTrans();
  exec("INSERT INTO locked VALUES (2)");
  EXPECT_EQ(hr_of([&] { exec("INSERT INTO locked VALUES (2)"); }), DB_E_INTEGRITYVIOLATION);
}

TEST_F(OdbcPostgres, LongValuesInChunksBothWays) {
  exec("CREATE TABLE memo (id integer PRIMARY KEY, body text, data bytea)");
  exec("INSERT INTO memo (id) VALUES (1)");
  std::string body;
  for (int i = 0; i < 100000; ++i) body += static_cast<char>('a' + i % 26);
  body += "末尾";
  std::vector<uint8_t> data(150000);
  // As 13 is odd, i * 13 runs through all 256 byte values, zero included, so a value cut at a zero
  // byte would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  RecordsetPtr rs = query("SELECT id, body, data FROM memo WHERE id = 1", adOpenKeyset, adLockOptimistic);
  // The chunks are counted in UTF-16 units. The text has 100002 of them and goes out in four
  // pieces, the last with 10002. No character here needs two units, so no cut can split one.
  std::u16string wide = kvcom::widen(body, CP_UTF8);
  for (size_t off = 0; off < wide.size(); off += 30000)
    rs->Fields()->Item("body")->AppendChunk(Value(std::u16string(wide.substr(off, 30000))));
  rs->Fields()->Item("data")->AppendChunk(Value::bytes(data.data(), 70000));
  rs->Fields()->Item("data")->AppendChunk(Value::bytes(data.data() + 70000, data.size() - 70000));
  rs->Update();
  rs->Close();
  for (long cursor : {adOpenForwardOnly, adOpenKeyset}) {
    RecordsetPtr back = query("SELECT body, data FROM memo WHERE id = 1", cursor);
    std::u16string got;
    FieldPtr f = back->Fields()->Item("body");
    // Each call continues where the one before ended, and null marks the end: 100002 units arrive
    // in thirteen chunks of up to 8000.
    for (Value chunk = f->GetChunk(8000); !chunk.is_null(); chunk = f->GetChunk(8000)) got += chunk.as_wstring();
    EXPECT_EQ(kvcom::narrow(got, CP_UTF8), body);
    EXPECT_EQ(back->GetCollect("data").as_bytes(), data);
  }
}

TEST_F(OdbcPostgres, SchemaRowsetsOfARealCatalogue) {
  exec("CREATE TABLE parent (id integer PRIMARY KEY, name varchar(30) NOT NULL, CHECK (id > 0))");
  exec("CREATE TABLE child (pid integer REFERENCES parent(id) ON DELETE CASCADE, n integer, PRIMARY KEY (pid, n))");
  exec("CREATE INDEX child_by_n ON child (n)");
  exec("CREATE FUNCTION answer() RETURNS integer AS $$ SELECT 42 $$ LANGUAGE sql");
  // Each pair gives a zero-based restriction column and its value, and the last argument is the
  // length of the array. The schema is always restricted, as other cases have left tables in the
  // same database.
  RecordsetPtr tables = conn->OpenSchema(adSchemaTables, restrict_to({{1, schema_}, {3, "TABLE"}}, 4));
  std::set<std::string> names;
  for (; !tables->IsEOF(); tables->MoveNext()) names.insert(tables->GetCollect("TABLE_NAME").as_string());
  EXPECT_EQ(names, (std::set<std::string>{"child", "parent"}));

  RecordsetPtr cols = conn->OpenSchema(adSchemaColumns, restrict_to({{1, schema_}, {2, "parent"}}, 4));
  ASSERT_EQ(cols->RecordCount(), 2);
  cols->Find("COLUMN_NAME = 'name'");
  ASSERT_FALSE(cols->IsEOF());
  EXPECT_EQ(cols->GetCollect("CHARACTER_MAXIMUM_LENGTH").as_i4(), 30);
  EXPECT_FALSE(cols->GetCollect("IS_NULLABLE").as_bool());

  RecordsetPtr pk = conn->OpenSchema(adSchemaPrimaryKeys, restrict_to({{1, schema_}, {2, "child"}}, 3));
  std::vector<std::string> key;
  for (; !pk->IsEOF(); pk->MoveNext()) key.push_back(pk->GetCollect("COLUMN_NAME").as_string());
  EXPECT_EQ(key, (std::vector<std::string>{"pid", "n"}));

  // Columns 0 to 2 restrict the referenced table and 3 to 5 the referencing one, so this asks for
  // the keys that child declares.
  RecordsetPtr fk = conn->OpenSchema(adSchemaForeignKeys, restrict_to({{4, schema_}, {5, "child"}}, 6));
  ASSERT_FALSE(fk->IsEOF());
  EXPECT_EQ(fk->GetCollect("PK_TABLE_NAME").as_string(), "parent");
  EXPECT_EQ(fk->GetCollect("FK_COLUMN_NAME").as_string(), "pid");
  EXPECT_EQ(fk->GetCollect("DELETE_RULE").as_string(), "CASCADE");

  RecordsetPtr idx = conn->OpenSchema(adSchemaIndexes, restrict_to({{1, schema_}, {4, "child"}}, 5));
  std::set<std::string> indexes;
  for (; !idx->IsEOF(); idx->MoveNext()) indexes.insert(idx->GetCollect("INDEX_NAME").as_string());
  // The primary key has an index of its own, so the test looks for one name and does not compare
  // the whole set.
  EXPECT_TRUE(indexes.count("child_by_n")) << indexes.size();

  RecordsetPtr procs = conn->OpenSchema(adSchemaProcedures, restrict_to({{1, schema_}, {2, "answer"}}, 3));
  ASSERT_FALSE(procs->IsEOF());
  EXPECT_EQ(procs->GetCollect("PROCEDURE_NAME").as_string(), "answer");

  RecordsetPtr checks = conn->OpenSchema(adSchemaCheckConstraints, restrict_to({{1, schema_}}, 3));
  ASSERT_FALSE(checks->IsEOF());
  std::string clause;
  // The server returns the conditions in its own wording and may list several for the schema. They
  // are joined, and the test searches for the part it knows.
  for (; !checks->IsEOF(); checks->MoveNext()) clause += checks->GetCollect("CHECK_CLAUSE").as_string() + ";";
  EXPECT_NE(clause.find("id > 0"), std::string::npos) << clause;
}

// Read as it moves, also where the driver itself fetches from a server-side
// cursor (UseDeclareFetch) a hundred rows at a time; bounded and unbounded text.
TEST_F(OdbcPostgres, ForwardOnlyCursorStreamsARealResult) {
  // The values follow from n: row 7 has half 3.5, label "row 7" and seven x. Every fiftieth row
  // has an empty body, which must come back as empty text.
  exec("CREATE TABLE numbers AS SELECT g AS n, g * 0.5 AS half, CAST('row ' || g AS varchar(20)) AS label, "
       "repeat('x', g % 50) AS body FROM generate_series(1, 5000) g");
  for (const char* extra : {"", "UseDeclareFetch=1;Fetch=100;"}) {
    SCOPED_TRACE(extra);
    ConnectionPtr c = Connection::Create();
    // The extra options must be in the connect string, so open() cannot be used and the search
    // path is set by hand.
    c->Open(cluster_->connect() + extra);
    c->Execute("SET search_path TO " + schema_, nullptr, adCmdText | adExecuteNoRecords);
    c->BeginTrans();  // a declared cursor lives in a transaction
    // Without the unbounded column every column can be bound, a block a fetch.
    for (bool body : {true, false}) {
      RecordsetPtr rs = Recordset::Create();
      rs->Open(body ? "SELECT n, half, label, body FROM numbers ORDER BY n" : "SELECT n, half, label FROM numbers ORDER BY n",
               c, adOpenForwardOnly, adLockReadOnly, adCmdText);
      // A forward-only cursor does not know its number of rows in advance and reports -1.
      EXPECT_EQ(rs->RecordCount(), -1);
      int n = 0;
      for (; !rs->IsEOF(); rs->MoveNext()) {
        ++n;
        // The rows are ordered by n, so the count of rows read so far must equal n. A row lost,
        // repeated or swapped at the edge of a block fails right there.
        ASSERT_EQ(rs->GetCollect("n").as_i4(), n);
        ASSERT_DOUBLE_EQ(rs->GetCollect("half").as_r8(), n * 0.5);
        ASSERT_EQ(rs->GetCollect("label").as_string(), "row " + std::to_string(n));
        if (body) {
          ASSERT_EQ(rs->GetCollect("body").as_string(), std::string(n % 50, 'x'));
        }
      }
      EXPECT_EQ(n, 5000);
      // Closed while the transaction still runs, so that the cursor is gone before the commit and
      // before the next query.
      rs->Close();
    }
    c->CommitTrans();
  }
}

}  // namespace
