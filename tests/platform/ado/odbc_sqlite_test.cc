// The ODBC provider against SQLite's real ODBC driver, in a fresh database.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "hr_of.h"
#include "restrictions.h"
#include "kvado/ado.h"
#include "kvado/odbc.h"
#include "kvappcore/kvdutils.h"

namespace {

using namespace kvado;
using kvado_test::hr_of;
using kvado_test::restrict_to;

// SetUp looks for this file and skips the cases without it. The full path also means that the
// driver needs no registration with the driver manager.
const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Gives each case a new database file with the same four objects: a table with a single key, one
// with a compound key and a foreign key, an index on the latter, and a table without a key. A case
// that needs a second view of the data opens another connection with connect_.
class OdbcSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body, but TearDown still runs. That is why TearDown
    // checks whether a folder was made.
    if (access(kDriver, R_OK) != 0) GTEST_SKIP() << "SQLite ODBC driver not installed";
    char tmpl[] = "/tmp/kvodbcXXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the array must be writable, and
    // returns a pointer to it.
    dir_ = mkdtemp(tmpl);
    db_ = dir_ + "/test.db";
    connect_ = std::string("Driver=") + kDriver + ";Database=" + db_ + ";";
    conn = Connection::Create();
    conn->Open(connect_);
    // The declared types matter although SQLite hardly enforces them, because the driver derives
    // the column types it reports from them. The UNIQUE name serves the error case.
    exec("CREATE TABLE Entity (ID INTEGER PRIMARY KEY, Name NVARCHAR(80) NOT NULL UNIQUE, "
         "Class SMALLINT, Props NTEXT, Data BLOB, Amount NUMERIC(10,2), UpdateDate DATETIME, "
         "Flag BIT, Ratio DOUBLE, Big BIGINT, CHECK (Class > 0))");
    exec("CREATE TABLE Relationship (ID1 INTEGER NOT NULL REFERENCES Entity(ID) ON DELETE CASCADE, "
         "Relation INTEGER NOT NULL, ID2 INTEGER NOT NULL, PRIMARY KEY (ID1, Relation, ID2))");
    exec("CREATE INDEX RelByID2 ON Relationship (ID2, Relation)");
    exec("CREATE TABLE NoKey (A INTEGER, B NVARCHAR(10))");
  }
  void TearDown() override {
    // The connection is released before its file is removed. rmdir takes only an empty folder, so
    // the database and a journal left behind must go first.
    conn.reset();
    if (!dir_.empty()) {
      std::remove(db_.c_str());
      std::remove((db_ + "-journal").c_str());
      rmdir(dir_.c_str());
    }
  }
  // Returns the number of records affected. Outside a transaction each statement is committed by
  // itself.
  long exec(const std::string& sql) {
    long n = 0;
    conn->Execute(sql, &n, adCmdText | adExecuteNoRecords);
    return n;
  }
  // The defaults give a streaming, read-only recordset. Cases that write mostly ask for a keyset
  // cursor with optimistic locking.
  RecordsetPtr query(const std::string& sql, long cursor = adOpenForwardOnly, long lock = adLockReadOnly) {
    RecordsetPtr rs = Recordset::Create();
    rs->Open(sql, conn, cursor, lock, adCmdText);
    return rs;
  }
  std::string dir_, db_, connect_;
  ConnectionPtr conn;
};

TEST_F(OdbcSqlite, ConnectExecuteAndRecordsAffected) {
  EXPECT_EQ(conn->State(), adStateOpen);
  EXPECT_EQ(exec("INSERT INTO Entity (ID, Name, Class) VALUES (1, 'one', 1)"), 1);
  EXPECT_EQ(exec("INSERT INTO Entity (ID, Name, Class) VALUES (2, 'two', 1)"), 1);
  // Both rows match, so the count is 2. The DELETE that matches nothing gives 0 and is no error.
  EXPECT_EQ(exec("UPDATE Entity SET Class = 2"), 2);
  EXPECT_EQ(exec("DELETE FROM Entity WHERE ID = 99"), 0);
  RecordsetPtr rs = conn->Execute("SELECT ID, Name FROM Entity ORDER BY ID");
  ASSERT_EQ(rs->State(), adStateOpen);
  // The column is called Name, so this lookup also shows that field names ignore case.
  EXPECT_EQ(rs->GetCollect("name").as_string(), "one");
  rs->MoveNext();
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 2);
  // The move past the second and last row is allowed and sets the end mark.
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_GE(conn->Properties()->Item("Transaction DDL")->Value().as_i4(), 1);
  EXPECT_FALSE(conn->Properties()->Item("Read-Only Data Source")->Value().as_bool());
  conn->Close();
  EXPECT_EQ(conn->State(), adStateClosed);
}

// Sends one value of each type through parameters and reads it back by column, then runs the same
// command again with values given in the call.
TEST_F(OdbcSqlite, EveryValueTypeAndNulls) {
  CommandPtr cmd = Command::Create();
  cmd->SetActiveConnection(conn);
  cmd->SetCommandText("INSERT INTO Entity (ID, Name, Class, Props, Data, Amount, UpdateDate, Flag, Ratio, Big) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  cmd->SetCommandType(adCmdText);
  DATE when;
  // A DATE is a count of days with the time as its fraction. 29 February checks the leap year, and
  // the time checks the fraction.
  ASSERT_TRUE(kvcom::ole_date_from_parts({2024, 2, 29, 13, 45, 10, 0}, &when));
  DECIMAL amount;
  ASSERT_TRUE(kvcom::decimal_from_string("1234.56", &amount));
  // The zeros at both ends show that the length comes from the value and not from a terminator.
  std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0};
  auto P = cmd->Parameters();
  P->Append(cmd->CreateParameter("id", adInteger, adParamInput, 4, Value(int32_t(7))));
  // Characters outside ASCII test the wide conversion, and the apostrophe would break the
  // statement if the value were pasted into its text.
  P->Append(cmd->CreateParameter("name", adVarWChar, adParamInput, 80, Value("日本語 O'Brien")));
  P->Append(cmd->CreateParameter("class", adSmallInt, adParamInput, 2, Value(int16_t(3))));
  P->Append(cmd->CreateParameter("props", adLongVarWChar, adParamInput, 0, Value::null()));
  P->Append(cmd->CreateParameter("data", adLongVarBinary, adParamInput, 5, Value::bytes(bytes)));
  P->Append(cmd->CreateParameter("amount", adNumeric, adParamInput, 0, Value(amount)));
  P->Append(cmd->CreateParameter("when", adDBTimeStamp, adParamInput, 0, Value::from_date(when)));
  P->Append(cmd->CreateParameter("flag", adBoolean, adParamInput, 0, Value(true)));
  P->Append(cmd->CreateParameter("ratio", adDouble, adParamInput, 0, Value(0.125)));
  // 2 to the power of 40 does not fit into 32 bits, so a narrower step on the way would lose it.
  P->Append(cmd->CreateParameter("big", adBigInt, adParamInput, 0, Value(int64_t(1) << 40)));
  long n = 0;
  // The empty Value means that no values come with the call, and the command uses those stored in
  // its parameters.
  cmd->Execute(&n, Value(), adExecuteNoRecords);
  EXPECT_EQ(n, 1);
  RecordsetPtr rs = query("SELECT * FROM Entity WHERE ID = 7");
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 7);
  EXPECT_EQ(rs->GetCollect("Name").as_string(), "日本語 O'Brien");
  EXPECT_EQ(rs->GetCollect("Class").as_i4(), 3);
  EXPECT_TRUE(rs->GetCollect("Props").is_null());
  EXPECT_EQ(rs->GetCollect("Data").as_bytes(), bytes);
  EXPECT_EQ(rs->Fields()->Item("Data")->ActualSize(), 5);
  // SQLite keeps a fractional number in a NUMERIC column as a double, so the decimal returns with
  // a tiny tolerance and not digit by digit.
  EXPECT_NEAR(rs->GetCollect("Amount").as_r8(), 1234.56, 1e-9);
  EXPECT_EQ(rs->GetCollect("UpdateDate").vt, VT_DATE);
  // A millionth of a day is about 0.09 seconds, so a time wrong by a single second (about
  // 0.0000116 days) fails.
  EXPECT_NEAR(rs->GetCollect("UpdateDate").as_date(), when, 1e-6);
  EXPECT_TRUE(rs->GetCollect("Flag").as_bool());
  EXPECT_DOUBLE_EQ(rs->GetCollect("Ratio").as_r8(), 0.125);
  EXPECT_EQ(rs->GetCollect("Big").as_i8(), int64_t(1) << 40);
  // Values passed by position in the Execute call.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  // SafeArrayPutElement takes the index by address, so one variable is set anew before each call.
  int32_t i = 0;
  Value id(int32_t(8)), name("eight");
  SafeArrayPutElement(sa, &i, &id);
  i = 1;
  SafeArrayPutElement(sa, &i, &name);
  // The array covers just the first two parameters, and the others keep what they hold. They are
  // set to null so that the values of row 7 are not written again. Class gets its new value after
  // the loop, which would otherwise clear it.
  for (long k = 2; k < P->Count(); ++k) P->Item(k)->SetValue(Value::null());
  P->Item("class")->SetValue(Value(int16_t(1)));
  cmd->Execute(&n, Value::array(sa), adExecuteNoRecords);
  RecordsetPtr r8 = query("SELECT Name, Data, UpdateDate FROM Entity WHERE ID = 8");
  EXPECT_EQ(r8->GetCollect("Name").as_string(), "eight");
  EXPECT_TRUE(r8->GetCollect("Data").is_null());
  EXPECT_TRUE(r8->GetCollect("UpdateDate").is_null());
}

TEST_F(OdbcSqlite, LongValuesWrittenAndReadInChunks) {
  std::string memo;
  for (int i = 0; i < 30000; ++i) memo += static_cast<char>('a' + i % 26);
  memo += "末尾";
  std::vector<uint8_t> blob(200000);
  // The factor 7 is odd, so the pattern covers all byte values, and its period of 256 makes a
  // shifted or missing piece visible unless it is a multiple of that length.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (1, 'long', 1)");
  // The query includes the key ID, by which the update finds the row.
  RecordsetPtr rs = query("SELECT ID, Name, Props, Data FROM Entity WHERE ID = 1", adOpenKeyset, adLockOptimistic);
  ASSERT_FALSE(rs->IsEOF());
  rs->Fields()->Item("Props")->AppendChunk(Value(memo));
  rs->Fields()->Item("Data")->AppendChunk(Value::bytes(blob.data(), 100000));
  // The second chunk is added to the first: two times 100000 bytes make the 200000 checked below.
  // The table changes only with Update.
  rs->Fields()->Item("Data")->AppendChunk(Value::bytes(blob.data() + 100000, 100000));
  rs->Update();
  rs->Close();
  rs = query("SELECT ID, Props, Data FROM Entity WHERE ID = 1");
  FieldPtr props = rs->Fields()->Item("props");
  std::u16string got;
  // The field object keeps its position between calls, so the 30002 characters arrive in four
  // chunks, the last with 5426, and null ends the loop.
  for (Value chunk = props->GetChunk(8192); !chunk.is_null(); chunk = props->GetChunk(8192)) got += chunk.as_wstring();
  EXPECT_EQ(kvcom::narrow(got), memo);
  FieldPtr data = rs->Fields()->Item("Data");
  EXPECT_EQ(data->ActualSize(), 200000);
  // A chunk smaller than the value must have exactly the size asked for and start at the first
  // byte, even though ActualSize has been read before.
  EXPECT_EQ(data->GetChunk(65531).as_bytes(), std::vector<uint8_t>(blob.begin(), blob.begin() + 65531));
}

// A second connection to the same file counts the rows, so only what was really committed is seen.
TEST_F(OdbcSqlite, TransactionsCommittedAndRolledBack) {
  conn->BeginTrans();
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (1, 'kept', 1)");
  conn->CommitTrans();
  conn->BeginTrans();
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (2, 'dropped', 1)");
  ConnectionPtr other = Connection::Create();
  other->Open(connect_);
  // Row 2 is given up here, which leaves the row committed before.
  conn->RollbackTrans();
  RecordsetPtr rs = other->Execute("SELECT COUNT(*) AS N FROM Entity");
  EXPECT_EQ(rs->GetCollect("N").as_i4(), 1);
  // After the transaction the connection is back to committing each statement.
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (3, 'auto', 1)");
  // Rows 1 and 3 are there. Had the connection stayed in a transaction, the other one would still
  // count 1.
  rs = other->Execute("SELECT COUNT(*) AS N FROM Entity");
  EXPECT_EQ(rs->GetCollect("N").as_i4(), 2);
  // An isolation level the driver does not take leaves the one in force.
  long before = conn->IsolationLevel();
  // The call must not fail either: a ComError raised here would end the test.
  conn->SetIsolationLevel(adXactChaos);
  EXPECT_EQ(conn->IsolationLevel(), before);
}

// One recordset first changes its row and then adds another. The result is read by a separate
// query, so that it comes from the table and not from the recordset's own rows.
TEST_F(OdbcSqlite, AddNewUpdateDeleteThroughTheKey) {
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (1, 'first', 1)");
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (2, 'second', 1)");
  RecordsetPtr rs = query("SELECT * FROM Entity WHERE ID = 1", adOpenKeyset, adLockOptimistic);
  rs->PutCollect("Name", Value("renamed"));
  rs->PutCollect("UpdateDate", Value(45351.5));  // a double is taken as a date
  rs->Update();
  // Columns not set after AddNew stay out of the test's hands, so the ones declared NOT NULL, here
  // Name, must be given before Update.
  rs->AddNew();
  rs->PutCollect("ID", Value(int32_t(3)));
  rs->PutCollect("Name", Value("third"));
  rs->PutCollect("Class", Value(int32_t(2)));
  rs->Update();
  rs->Close();
  RecordsetPtr check = query("SELECT ID, Name, UpdateDate FROM Entity ORDER BY ID");
  EXPECT_EQ(check->GetCollect("Name").as_string(), "renamed");
  EXPECT_NEAR(check->GetCollect("UpdateDate").as_date(), 45351.5, 1e-6);
  check->MoveNext();
  // The second row was not part of the recordset and must be unchanged.
  EXPECT_EQ(check->GetCollect("Name").as_string(), "second");
  check->MoveNext();
  EXPECT_EQ(check->GetCollect("Name").as_string(), "third");
  RecordsetPtr del = query("SELECT ID, Name FROM Entity WHERE ID >= 2 ORDER BY ID", adOpenKeyset, adLockOptimistic);
  // Delete removes the current row, number 2, and the position stays there until MoveNext leads to
  // row 3. Rows 1 and 3 remain in the table.
  del->Delete();
  del->MoveNext();
  EXPECT_EQ(del->GetCollect("ID").as_i4(), 3);
  RecordsetPtr count = conn->Execute("SELECT COUNT(*) AS N FROM Entity");
  EXPECT_EQ(count->GetCollect("N").as_i4(), 2);
}

TEST_F(OdbcSqlite, ConcurrentChangeIsAConcurrencyViolation) {
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (1, 'first', 1)");
  RecordsetPtr rs = query("SELECT ID, Name FROM Entity WHERE ID = 1", adOpenKeyset, adLockOptimistic);
  exec("DELETE FROM Entity WHERE ID = 1");
  rs->PutCollect("Name", Value("late"));
  // For SQLite an UPDATE that matches no row succeeds. The provider has to notice the count of
  // zero, raise the conflict and leave one entry in Errors.
  EXPECT_EQ(hr_of([&] { rs->Update(); }), DB_E_CONCURRENCYVIOLATION);
  EXPECT_EQ(conn->Errors()->Count(), 1);
}

// The write-back finds the row by its key and the values the changed columns
// had when read: a concurrent change of those is a conflict, of others not.
TEST_F(OdbcSqlite, OptimisticUpdateMeetsAConcurrentChange) {
  struct Case {
    const char* concurrent;  // what another connection changes after the read
    const char* column;      // what this recordset changes
    // True where the change of the other connection touches a value that the write-back looks for,
    // or removes the row. In the third case Class was read as 1 and is now 7, so the search for 1
    // finds nothing.
    bool conflict;
  } cases[] = {
      {"UPDATE Entity SET Name = 'theirs' WHERE ID = 1", "Name", true},
      {"UPDATE Entity SET Class = 7 WHERE ID = 1", "Name", false},
      {"UPDATE Entity SET Class = 7 WHERE ID = 1", "Class", true},
      {"UPDATE Entity SET UpdateDate = '2001-01-01 00:00:00' WHERE ID = 1", "Ratio", false},
      {"UPDATE Entity SET Ratio = 2.5 WHERE ID = 1", "Ratio", true},
      {"UPDATE Entity SET Props = 'theirs' WHERE ID = 1", "Name", false},
      {"DELETE FROM Entity WHERE ID = 1", "Name", true},
  };
  ConnectionPtr other = Connection::Create();
  other->Open(connect_);
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.concurrent) + " / " + tc.column);
    // Each case starts from the same row again, since the one before has changed or deleted it.
    exec("DELETE FROM Entity");
    // 0.1 has no exact binary form. The case that changes Ratio must find the row by this original
    // value, so a rounding on the way would look like a conflict.
    exec("INSERT INTO Entity (ID, Name, Class, Props, UpdateDate, Ratio) "
         "VALUES (1, 'read', 1, 'memo', '2024-03-01 10:20:30', 0.1)");
    RecordsetPtr rs = query("SELECT * FROM Entity WHERE ID = 1", adOpenKeyset, adLockOptimistic);
    other->Execute(tc.concurrent, nullptr, adCmdText | adExecuteNoRecords);
    // The new value has the type of its column. None of the three occurs in the starting row or in
    // a concurrent change, so the last query can tell by them whether anything was written.
    Value mine = std::string(tc.column) == "Class" ? Value(int32_t(3))
                 : std::string(tc.column) == "Ratio" ? Value(9.75) : Value("mine");
    rs->PutCollect(tc.column, mine);
    HRESULT hr = hr_of([&] { rs->Update(); });
    if (!tc.conflict) {
      EXPECT_EQ(hr, S_OK);
      // Read over the other connection, so the value must have reached the database. The debug
      // text gives one comparison for numbers and strings alike.
      RecordsetPtr check = other->Execute(std::string("SELECT ") + tc.column + " FROM Entity WHERE ID = 1");
      EXPECT_EQ(check->Fields()->Item(0L)->Value().debug_string(), mine.debug_string());
      continue;
    }
    EXPECT_EQ(hr, DB_E_CONCURRENCYVIOLATION);
    ASSERT_GE(conn->Errors()->Count(), 1);
    EXPECT_EQ(conn->Errors()->Item(0)->Number(), DB_E_CONCURRENCYVIOLATION);
    // The recordset's row stays as it was read, with the edit pending.
    EXPECT_EQ(rs->EditMode(), adEditInProgress);
    // The original name stays available in each conflict case, also where another column was
    // edited or the row has been deleted.
    EXPECT_EQ(rs->Fields()->Item("Name")->OriginalValue().as_string(), "read");
    rs->CancelUpdate();
    EXPECT_EQ(rs->GetCollect("Name").as_string(), "read");
    // Nothing of this recordset reached the row.
    RecordsetPtr check = other->Execute("SELECT COUNT(*) AS N FROM Entity WHERE Name = 'mine' OR Class = 3 OR Ratio = 9.75");
    EXPECT_EQ(check->GetCollect("N").as_i4(), 0);
  }
}

// A forward-only server cursor reads as it moves, in blocks where every column
// can be bound, a row at a time where text or long values must be read whole.
TEST_F(OdbcSqlite, ForwardOnlyCursorsStreamEveryValue) {
  // SQLite does not enforce the length of VARCHAR(4). The table uses this to hold texts longer
  // than the driver announces.
  exec("CREATE TABLE Numbers (N INTEGER PRIMARY KEY, Half DOUBLE, Big BIGINT, Odd BIT, Short VARCHAR(4))");
  // One transaction for all rows, as a commit for each of the 3000 inserts would be slow.
  conn->BeginTrans();
  for (int i = 1; i <= 3000; ++i)
    exec("INSERT INTO Numbers VALUES (" + std::to_string(i) + ", " + (i % 10 == 0 ? "NULL" : std::to_string(i / 2.0)) +
         ", " + std::to_string(int64_t(i) << 33) + ", " + std::to_string(i % 2) + ", " +
         (i % 3 == 0 ? "'longer than declared " + std::to_string(i) + "'" : "'s" + std::to_string(i % 100) + "'") + ")");
  conn->CommitTrans();
  // Repeats the rule of the inserts for the expected text: row 3 gives "longer than declared 3",
  // row 104 gives "s4".
  auto short_text = [](int i) {
    return i % 3 == 0 ? "longer than declared " + std::to_string(i) : "s" + std::to_string(i % 100);
  };
  for (const char* sql : {"SELECT N, Half, Big, Odd FROM Numbers ORDER BY N",  // bound, in blocks
                          "SELECT N, Half, Big, Odd, Short FROM Numbers ORDER BY N"}) {
    SCOPED_TRACE(sql);
    RecordsetPtr rs = query(sql);
    EXPECT_EQ(rs->RecordCount(), -1);
    // The two queries differ in the Short column, so five fields mean that there is text to check.
    bool with_text = rs->Fields()->Count() == 5;
    int n = 0;
    Value previous;  // read from the row before: its storage is now the next row's
    for (; !rs->IsEOF(); rs->MoveNext()) {
      ++n;
      if (with_text && n > 1) {
        // The value taken from the row before is checked after the move. It must be a copy of its
        // own and not a view of the buffer that the new row has just filled.
        ASSERT_EQ(previous.as_string(), short_text(n - 1));
      }
      ASSERT_EQ(rs->GetCollect("N").as_i4(), n);
      // Every tenth row has null in Half. The rows around it have numbers, so a null mark that
      // stays from one row to the next would be noticed.
      if (n % 10 == 0) {
        ASSERT_TRUE(rs->GetCollect("Half").is_null()) << n;
      } else {
        ASSERT_DOUBLE_EQ(rs->GetCollect("Half").as_r8(), n / 2.0) << n;
      }
      // Even the first row, with 8589934592, is beyond 32 bits.
      ASSERT_EQ(rs->GetCollect("Big").as_i8(), int64_t(n) << 33);
      ASSERT_EQ(rs->GetCollect("Odd").as_bool(), n % 2 == 1);
      if (with_text) {
        ASSERT_EQ(rs->GetCollect("Short").as_string(), short_text(n));
        previous = rs->Fields()->Item("Short")->Value();
      }
    }
    EXPECT_EQ(n, 3000);
    // A streaming cursor keeps no earlier rows, so it cannot go back to the first one and must
    // report an error.
    EXPECT_EQ(hr_of([&] { rs->MoveFirst(); }), static_cast<HRESULT>(0x80040E24u));
  }
  // A client-side or keyset recordset still holds its rows.
  EXPECT_EQ(query("SELECT N FROM Numbers", adOpenKeyset)->RecordCount(), 3000);
}

TEST_F(OdbcSqlite, StreamingCursorWritesBackAndOutlivesNothing) {
  for (int i = 1; i <= 5; ++i)
    exec("INSERT INTO Entity (ID, Name, Class) VALUES (" + std::to_string(i) + ", 'e" + std::to_string(i) + "', 1)");
  // The cursor is forward-only but allows changes, so a row must be written back while the
  // statement that reads the rest is still open.
  RecordsetPtr rs = query("SELECT ID, Name, Class FROM Entity ORDER BY ID", adOpenForwardOnly, adLockOptimistic);
  rs->MoveNext();
  rs->PutCollect("Name", Value("second"));
  rs->Update();
  // The update must leave the cursor where it was, so this move leads from row 2 to row 3.
  rs->MoveNext();
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 3);
  RecordsetPtr check = conn->Execute("SELECT Name FROM Entity WHERE ID = 2");
  EXPECT_EQ(check->GetCollect("Name").as_string(), "second");
  // Closing the connection ends the cursor: a further row is an error, not an end.
  RecordsetPtr open_rs = query("SELECT ID FROM Entity ORDER BY ID");
  conn->Close();
  HRESULT hr = S_OK;
  // Rows already fetched in a block may still be delivered after the close, so the error need not
  // come with the first move. The loop stops at the first failure or at the end. If the end came
  // without an error, hr would still be S_OK and the check below would fail.
  for (int i = 0; i < 10 && hr == S_OK && !open_rs->IsEOF(); ++i) hr = hr_of([&] { open_rs->MoveNext(); });
  EXPECT_EQ(hr, static_cast<HRESULT>(adErrObjectClosed));
  // The recordset can still be closed after its connection, without an error.
  open_rs->Close();
}

// A date read and written back unchanged still finds its row.
TEST_F(OdbcSqlite, OptimisticUpdateOfADateColumnFindsItsRow) {
  exec("INSERT INTO Entity (ID, Name, Class, UpdateDate) VALUES (1, 'a', 1, '2024-03-01 10:20:30.125')");
  RecordsetPtr rs = query("SELECT ID, Name, UpdateDate FROM Entity WHERE ID = 1", adOpenKeyset, adLockOptimistic);
  // Two updates in a row. The first must find the row by the time as read, with its 125
  // milliseconds, and the second by the 45351.25 that the first has just written. Either fails if
  // a date changes on its way to the database and back.
  for (double when : {45351.25, 45351.5}) {
    rs->PutCollect("UpdateDate", Value::from_date(when));
    rs->Update();
  }
  RecordsetPtr check = conn->Execute("SELECT UpdateDate FROM Entity WHERE ID = 1");
  EXPECT_NEAR(check->GetCollect("UpdateDate").as_date(), 45351.5, 1e-6);
}

// Without a key only the values of the row can identify it. The two equal rows cannot be told
// apart, so a change to one is refused, while the row with A = 2 is unique and can be written.
TEST_F(OdbcSqlite, TableWithoutKeyWritesOnlyARowItCanTellApart) {
  exec("INSERT INTO NoKey VALUES (1, 'x')");
  exec("INSERT INTO NoKey VALUES (1, 'x')");
  exec("INSERT INTO NoKey VALUES (2, 'y')");
  RecordsetPtr rs = query("SELECT A, B FROM NoKey ORDER BY A", adOpenKeyset, adLockOptimistic);
  rs->PutCollect("B", Value("z"));
  EXPECT_EQ(hr_of([&] { rs->Update(); }), DB_E_CONCURRENCYVIOLATION);
  // The refused edit is given up before the recordset moves on to another row.
  rs->CancelUpdate();
  rs->Find("A = 2");
  rs->PutCollect("B", Value("w"));
  rs->Update();
  RecordsetPtr check = conn->Execute("SELECT COUNT(*) AS N FROM NoKey WHERE B = 'x'");
  // Both equal rows still have 'x', so the refused update left neither of them changed.
  EXPECT_EQ(check->GetCollect("N").as_i4(), 2);
  check = conn->Execute("SELECT B FROM NoKey WHERE A = 2");
  EXPECT_EQ(check->GetCollect("B").as_string(), "w");
}

TEST_F(OdbcSqlite, JoinsStayReadOnly) {
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (1, 'a', 1)");
  exec("INSERT INTO Relationship VALUES (1, 5, 1)");
  RecordsetPtr rs = query("SELECT e.Name, r.Relation FROM Entity e JOIN Relationship r ON r.ID1 = e.ID",
                          adOpenKeyset, adLockOptimistic);
  // The refusal comes when the field is set and not only at Update, so no edit is ever begun on a
  // joined row.
  EXPECT_EQ(hr_of([&] { rs->PutCollect("Name", Value("b")); }), adErrFeatureNotAvailable);
}

// Table and procedure names go into statement text unquoted: only plain names pass.
TEST_F(OdbcSqlite, TableAndProcedureNamesMustBePlain) {
  // With two rows in the table a WHERE that slipped through would give a count of 1, and a DELETE
  // would give 0.
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (1, 'a', 1)");
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (2, 'b', 1)");
  RecordsetPtr all = conn->Execute("Entity", nullptr, adCmdTable);
  EXPECT_EQ(all->RecordCount(), 2);
  // One pair of brackets around the whole name is accepted, as SQL Server users write it.
  EXPECT_EQ(conn->Execute("[Entity]", nullptr, adCmdTable)->RecordCount(), 2);
  // The list covers a condition, a second statement, an alias after the brackets, a leading digit
  // and no name at all.
  for (const char* bad : {"Entity WHERE ID = 2", "Entity; DELETE FROM Entity", "[Entity] e", "1Entity", ""}) {
    EXPECT_EQ(hr_of([&] { conn->Execute(bad, nullptr, adCmdTable); }), E_INVALIDARG) << bad;
    EXPECT_NE(conn->Errors()->Item(0)->Description().find("not a plain identifier"), std::string::npos);
  }
  CommandPtr cmd = Command::Create();
  cmd->SetActiveConnection(conn);
  cmd->SetCommandType(adCmdStoredProc);
  for (const char* bad : {"P(1); DELETE FROM Entity; --", "P;1;2", "P;x", "dbo.P OR 1", "P ('a' + 'b')",
                          "P ('a'); DELETE FROM Entity", "P ('a''); DELETE FROM Entity; --')x", "P (1,)"}) {
    // Each text goes through a Command and directly through the connection, as both ways must
    // apply the same check. In "P ('a' + 'b')" the argument is an expression and not a literal. In
    // the text that ends with x, the doubled quote keeps the literal open up to the last quote, so
    // it is the x after the bracket that is one too many.
    cmd->SetCommandText(bad);
    EXPECT_EQ(hr_of([&] { cmd->Execute(); }), E_INVALIDARG) << bad;
    EXPECT_EQ(hr_of([&] { conn->Execute(bad, nullptr, adCmdStoredProc | adExecuteNoRecords); }), E_INVALIDARG) << bad;
  }
  // Plain names, and literal arguments, reach the driver (which has no procedures).
  for (const char* good : {"KVSP_Check;1", "dbo.GetFileSize;1", "\"KV\".GETFILESIZE",
                           "sp_releaseapplock ('SingleThread', 'Session')", "P (N'O''Brien; x', -2, 1.5, NULL)"}) {
    // The driver has no procedures, so every call must fail. What counts is that the error is not
    // E_INVALIDARG, which shows that the text passed the name check. A semicolon or a doubled
    // quote inside a literal is allowed.
    HRESULT hr = hr_of([&] { conn->Execute(good, nullptr, adCmdStoredProc | adExecuteNoRecords); });
    EXPECT_TRUE(FAILED(hr)) << good;
    EXPECT_NE(hr, E_INVALIDARG) << good;
  }
  // Both rows are still there, so none of the DELETE texts above was run.
  EXPECT_EQ(conn->Execute("SELECT COUNT(*) AS N FROM Entity")->GetCollect("N").as_i4(), 2);
}

TEST_F(OdbcSqlite, FindOverRealRows) {
  for (int i = 1; i <= 5; ++i)
    exec("INSERT INTO Entity (ID, Name, Class) VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "', 1)");
  RecordsetPtr rs = query("SELECT ID, Name FROM Entity ORDER BY ID");
  // The second argument is the number of rows to skip before the search, which therefore starts at
  // row 2 and stops at row 4.
  rs->Find("ID = 4", 1);
  EXPECT_EQ(rs->GetCollect("Name").as_string(), "n4");
  // The search starts at the current row, and 'N5' finds "n5", so the comparison ignores case.
  rs->Find("Name = 'N5'");
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 5);
  // The search only goes forward. It starts behind row 5 and ends at the end mark, although a row
  // with ID 1 exists.
  rs->Find("ID = 1", 1);
  EXPECT_TRUE(rs->IsEOF());
}

TEST_F(OdbcSqlite, ErrorsCarrySqlStateAndHresult) {
  exec("INSERT INTO Entity (ID, Name, Class) VALUES (1, 'dup', 1)");
  try {
    // The ID is new, so only the UNIQUE name can cause the failure.
    exec("INSERT INTO Entity (ID, Name, Class) VALUES (2, 'dup', 1)");
    FAIL() << "a duplicate must fail";
  } catch (const kvcom::ComError& e) {
    ASSERT_GE(conn->Errors()->Count(), 1);
    ErrorPtr err = conn->Errors()->Item(0);
    // SQLite's driver reports constraint failures as HY000 with the engine's
    // code 19; drivers that report class 23 give the integrity-violation code.
    EXPECT_EQ(err->SQLState().size(), 5u);
    EXPECT_EQ(err->NativeError(), 19) << err->Description();
    // The number in the error object must be the one that the mapping gives for its state and
    // native code, and the exception must carry the same.
    EXPECT_EQ(err->Number(), odbc::hresult_for_sqlstate(err->SQLState(), err->NativeError()));
    EXPECT_EQ(e.Error(), err->Number());
    EXPECT_NE(err->Description().find("UNIQUE"), std::string::npos) << err->Description();
    EXPECT_EQ(err->Source(), "ODBC provider");
  }
  HRESULT hr = hr_of([&] { exec("SELECT * FROM NoSuchTable"); });
  EXPECT_TRUE(FAILED(hr));
  ASSERT_GE(conn->Errors()->Count(), 1);
  EXPECT_FALSE(conn->Errors()->Item(0)->SQLState().empty());
  // The text must name the missing table in the first entry, so the error of the duplicate above
  // may no longer stand in front of it.
  EXPECT_NE(conn->Errors()->Item(0)->Description().find("NoSuchTable"), std::string::npos);
}

TEST_F(OdbcSqlite, FailedOpenNamesNoPassword) {
  ConnectionPtr c = Connection::Create();
  // SQLite creates a missing file but not a missing folder, so this open fails with the password
  // present in the connect string.
  std::string bad = std::string("Driver=") + kDriver + ";Database=" + dir_ + "/missing/dir/x.db;PWD=TopSecret42;";
  try {
    c->Open(bad);
    FAIL() << "opening a database in a missing folder must fail";
  } catch (const kvcom::ComError& e) {
    // Neither the exception nor an entry in Errors may repeat the password, because such texts end
    // up in logs and messages.
    EXPECT_EQ(std::string(e.what()).find("TopSecret42"), std::string::npos);
    for (long i = 0; i < c->Errors()->Count(); ++i)
      EXPECT_EQ(c->Errors()->Item(i)->Description().find("TopSecret42"), std::string::npos);
  }
  EXPECT_EQ(c->State(), adStateClosed);
}

TEST_F(OdbcSqlite, SchemaRowsets) {
  // The restriction array is built by hand here. Just element 3, the table type, is set; the
  // others stay empty and restrict nothing.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 4);
  int32_t i = 3;
  Value t("TABLE");
  SafeArrayPutElement(sa, &i, &t);
  RecordsetPtr tables = conn->OpenSchema(adSchemaTables, Value::array(sa));
  std::vector<std::string> names;
  for (; !tables->IsEOF(); tables->MoveNext()) {
    EXPECT_EQ(tables->GetCollect("TABLE_TYPE").as_string(), "TABLE");
    names.push_back(tables->GetCollect("TABLE_NAME").as_string());
  }
  // SetUp creates three tables, and the index must not be counted as one.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_NE(std::find(names.begin(), names.end(), "Entity"), names.end());

  RecordsetPtr cols = conn->OpenSchema(adSchemaColumns, restrict_to({{2, "Entity"}}, 4));
  // Entity has ten columns. Their positions count from 1, in the order of the CREATE TABLE.
  EXPECT_EQ(cols->RecordCount(), 10);
  EXPECT_EQ(cols->GetCollect("COLUMN_NAME").as_string(), "ID");
  EXPECT_EQ(cols->GetCollect("ORDINAL_POSITION").as_i4(), 1);
  cols->Find("COLUMN_NAME = 'Name'");
  ASSERT_FALSE(cols->IsEOF());
  long type = cols->GetCollect("DATA_TYPE").as_i4();
  // Drivers differ in reporting such a column as narrow or wide text, so both are accepted.
  EXPECT_TRUE(type == adChar || type == adWChar) << type;
  EXPECT_FALSE(cols->GetCollect("COLUMN_FLAGS").as_i4() & 0x10);  // not fixed-length
  EXPECT_EQ(cols->GetCollect("CHARACTER_MAXIMUM_LENGTH").as_i4(), 80);
  EXPECT_FALSE(cols->GetCollect("IS_NULLABLE").as_bool());
  EXPECT_TRUE(cols->GetCollect("COLUMN_FLAGS").as_i4() & 0x4);
  EXPECT_TRUE(cols->GetCollect("COLUMN_DEFAULT").is_null());

  RecordsetPtr idx = conn->OpenSchema(adSchemaIndexes, restrict_to({{4, "Relationship"}}, 5));
  std::vector<std::pair<int, std::string>> by_id2;
  for (; !idx->IsEOF(); idx->MoveNext())
    if (idx->GetCollect("INDEX_NAME").as_string() == "RelByID2")
      by_id2.emplace_back(idx->GetCollect("ORDINAL_POSITION").as_i4(), idx->GetCollect("COLUMN_NAME").as_string());
  ASSERT_EQ(by_id2.size(), 2u);
  // The columns must come in the order of the index, ID2 before Relation, and not in that of the
  // table.
  EXPECT_EQ(by_id2[0], (std::pair<int, std::string>{1, "ID2"}));
  EXPECT_EQ(by_id2[1], (std::pair<int, std::string>{2, "Relation"}));

  RecordsetPtr pk = conn->OpenSchema(adSchemaPrimaryKeys, restrict_to({{2, "Relationship"}}, 3));
  std::vector<std::string> pk_cols;
  for (; !pk->IsEOF(); pk->MoveNext()) pk_cols.push_back(pk->GetCollect("COLUMN_NAME").as_string());
  // The order is that of the key. Sorted by name, ID2 would come before Relation.
  EXPECT_EQ(pk_cols, (std::vector<std::string>{"ID1", "Relation", "ID2"}));

  RecordsetPtr fk = conn->OpenSchema(adSchemaForeignKeys, restrict_to({{5, "Relationship"}}, 6));
  ASSERT_FALSE(fk->IsEOF());
  EXPECT_EQ(fk->GetCollect("PK_TABLE_NAME").as_string(), "Entity");
  EXPECT_EQ(fk->GetCollect("FK_COLUMN_NAME").as_string(), "ID1");
  EXPECT_EQ(fk->GetCollect("PK_COLUMN_NAME").as_string(), "ID");
  EXPECT_EQ(fk->GetCollect("DELETE_RULE").as_string(), "CASCADE");

  // Called without restrictions. There are no procedures to list, so the test only checks that the
  // rowset has its named column.
  RecordsetPtr procs = conn->OpenSchema(adSchemaProcedures);
  EXPECT_EQ(procs->Fields()->Item("PROCEDURE_NAME")->Name(), "PROCEDURE_NAME");
  // SQLite keeps no INFORMATION_SCHEMA: the check-constraint rowset fails with the driver's error.
  EXPECT_TRUE(FAILED(hr_of([&] { conn->OpenSchema(adSchemaCheckConstraints); })));
  EXPECT_GE(conn->Errors()->Count(), 1);
  EXPECT_EQ(hr_of([&] { conn->OpenSchema(adSchemaProviderTypes); }), DB_E_NOTSUPPORTED);
}

// Checks the translation of OLE DB connect strings as plain text, without a database. The settings
// are shared by the whole process, so the case clears them at the start and again at the end.
TEST(OdbcMapping, ConnectStringsForEachProvider) {
  kvappcore::set_settings_text_for_test(nullptr);
  // An unquoted password ends at the first semicolon: "p;w" gives PWD=p and the rest is dropped.
  // The quoted one in the next check is kept whole and put into braces, where ODBC allows a
  // semicolon.
  EXPECT_EQ(odbc::connection_string("Provider=SQLOLEDB.1;Data Source=srv\\inst;Initial Catalog=Ency;User ID=joe;Password=p;w"),
            "Driver=ODBC Driver 18 for SQL Server;Server=srv\\inst;Database=Ency;UID=joe;PWD=p;");
  EXPECT_EQ(odbc::connection_string("Provider=SQLOLEDB.1;Data Source=srv;Password=\"a;b\";Integrated Security=SSPI"),
            "Driver=ODBC Driver 18 for SQL Server;Server=srv;Trusted_Connection=yes;PWD={a;b};");
  // ChunkSize means nothing to the ODBC driver and is left out.
  EXPECT_EQ(odbc::connection_string("Provider=OraOLEDB.Oracle.1;Data Source=ORCL;User ID=kv;Password=x;ChunkSize=32000"),
            "Driver=Oracle;DBQ=ORCL;UID=kv;PWD=x;");
  // The user and the password given as arguments are used where the string has none.
  EXPECT_EQ(odbc::connection_string("Provider=MSDAORA.1;Data Source=ORCL", "u", "pw"),
            "Driver=Oracle;DBQ=ORCL;UID=u;PWD=pw;");
  // A driver named in the string replaces the one that belongs to the provider.
  EXPECT_EQ(odbc::connection_string("Provider=SQLOLEDB.1;Driver={SQLite3};Database=/tmp/a b.db;Persist Security Info=False"),
            "Driver=SQLite3;Database=/tmp/a b.db;");
  // A provider without a known ODBC counterpart is refused; no driver is assumed for it.
  EXPECT_EQ(hr_of([] { odbc::connection_string("Provider=Jet.OLEDB.4.0;Data Source=x"); }),
            static_cast<HRESULT>(0x800A0E7Au));
  std::string ini = "[ADO]\nODBCDriverSQLServer=FreeTDS\nODBCOptionsSQLServer=TDS_Version=7.4\nODBCDriverOracle=OracleODBC-19\n";
  kvappcore::set_settings_text_for_test(&ini);
  // The driver name from the settings replaces the default, and the options are added at the end.
  // Oracle has no options in this text and gets none.
  EXPECT_EQ(odbc::connection_string("Provider=SQLOLEDB.1;Data Source=srv"), "Driver=FreeTDS;Server=srv;TDS_Version=7.4;");
  EXPECT_EQ(odbc::connection_string("Provider=MSDAORA.1;Data Source=o"), "Driver=OracleODBC-19;DBQ=o;");
  kvappcore::set_settings_text_for_test(nullptr);
}

TEST(OdbcMapping, SqlStatesAndNativeCodesOfEachDriver) {
  // A native code counts only together with its state. 1205 is a time-out under HY000 but not
  // under 40001, and 54 is one under S1000 while under 42000 the state decides.
  struct Case {
    const char* state;
    int32_t native;
    HRESULT hr;
  } cases[] = {
      {"HYT00", 0, DB_E_TIMEOUT},     {"HYT01", 0, DB_E_TIMEOUT},
      {"S1T00", 0, DB_E_TIMEOUT},     {"57014", 7, DB_E_TIMEOUT},     // PostgreSQL statement time-out
      {"55P03", 7, DB_E_TIMEOUT},                                      // PostgreSQL lock not available
      {"HY000", 1205, DB_E_TIMEOUT},  {"HY000", 3024, DB_E_TIMEOUT},  // MySQL, MariaDB
      {"HY000", 1013, DB_E_TIMEOUT},  {"S1000", 54, DB_E_TIMEOUT},    // Oracle
      {"HY008", 1013, DB_E_TIMEOUT},
      {"40001", 1205, E_FAIL},                                         // SQL Server's deadlock is no time-out
      {"42000", 54, DB_E_ERRORSINCOMMAND},
      {"23000", 2627, DB_E_INTEGRITYVIOLATION}, {"23505", 7, DB_E_INTEGRITYVIOLATION},
      {"42S02", 0, DB_E_ERRORSINCOMMAND},       {"37000", 0, DB_E_ERRORSINCOMMAND},
      {"08001", 0, E_FAIL},                     {"HY000", 1222, E_FAIL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(odbc::hresult_for_sqlstate(c.state, c.native), c.hr) << c.state << " " << c.native;
  // Another driver's codes come from settings.
  std::string ini = "[ADO]\nODBCTimeoutErrors=1222, 1204\nODBCIntegrityErrors=19\n";
  // 1222 gave E_FAIL in the table above and becomes a time-out only through this setting.
  kvappcore::set_settings_text_for_test(&ini);
  EXPECT_EQ(odbc::hresult_for_sqlstate("HY000", 1222), DB_E_TIMEOUT);
  EXPECT_EQ(odbc::hresult_for_sqlstate("S1000", 1204), DB_E_TIMEOUT);
  // The numbers in the list are compared whole, so 122 does not match 1222. The check before it
  // shows that a space after the comma is allowed.
  EXPECT_EQ(odbc::hresult_for_sqlstate("HY000", 122), E_FAIL);
  EXPECT_EQ(odbc::hresult_for_sqlstate("HY000", 19), DB_E_INTEGRITYVIOLATION);
  kvappcore::set_settings_text_for_test(nullptr);
}

TEST(OdbcMapping, TextParametersGoWideWithNDatatype) {
  // The flag turns narrow text into wide, while types that are wide already stay so without it.
  // The length chooses between the normal and the long form: 10 characters stay VARCHAR, 5000
  // become LONGVARCHAR.
  struct Case {
    DataTypeEnum type;
    size_t length;
    bool wide_text;
    short sql_type;
  } cases[] = {
      {adVarChar, 10, false, SQL_VARCHAR},           {adVarChar, 10, true, SQL_WVARCHAR},
      {adChar, 1, false, SQL_VARCHAR},               {adChar, 1, true, SQL_WVARCHAR},
      {adLongVarChar, 10, false, SQL_LONGVARCHAR},   {adLongVarChar, 10, true, SQL_WLONGVARCHAR},
      {adVarWChar, 10, false, SQL_WVARCHAR},         {adVarChar, 5000, false, SQL_LONGVARCHAR},
      {adVarWChar, 5000, true, SQL_WLONGVARCHAR},    {adBSTR, 3, false, SQL_WVARCHAR},
  };
  for (const auto& c : cases)
    EXPECT_EQ(odbc::text_parameter_type(c.type, c.length, c.wide_text), c.sql_type)
        << c.type << " " << c.length << " " << c.wide_text;
}

TEST(OdbcMapping, ProcedureNames) {
  // Procedure number 1 is the default and is dropped, as other databases do not know the notation.
  // Any other number selects a different procedure and must stay.
  EXPECT_EQ(odbc::procedure_name("GetFileSize;1"), "GetFileSize");
  EXPECT_EQ(odbc::procedure_name("GETFILESIZE"), "GETFILESIZE");
  EXPECT_EQ(odbc::procedure_name("Proc;2"), "Proc;2");
  EXPECT_EQ(odbc::call_text("EntityExistsById;1", 3, false), "{call EntityExistsById(?, ?, ?)}");
  // The count includes the return value: of four parameters one becomes the marker before the call
  // and three are left for the list.
  EXPECT_EQ(odbc::call_text("GetFileSize;1", 4, true), "{? = call GetFileSize(?, ?, ?)}");
  EXPECT_EQ(odbc::call_text("KVSP_NOARGS", 0, false), "{call KVSP_NOARGS}");
  // The only parameter is the return value, so the list would be empty and its brackets are left
  // out.
  EXPECT_EQ(odbc::call_text("F", 1, true), "{? = call F}");
}

TEST(OdbcMapping, PasswordsAreMaskedForLogs) {
  EXPECT_EQ(mask_password("Provider=SQLOLEDB.1;User ID=u;Password=secret;Data Source=s"),
            "Provider=SQLOLEDB.1;User ID=u;Password=***;Data Source=s");
  // The mask must cover the value up to the closing brace. Ending it at the first semicolon would
  // leave "b}" readable.
  EXPECT_EQ(mask_password("Driver=x;PWD={a;b};UID=u"), "Driver=x;PWD=***;UID=u");
  EXPECT_EQ(mask_password("Driver=x"), "Driver=x");
}

}  // namespace
