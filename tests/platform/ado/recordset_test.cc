/*
 * Exercises recordsets and connections against a scripted data source, so no real database is
 * needed. The fixture scripts one five-row table and opens a connection; tests then open cursors
 * of various kinds on it and check where each move, search or edit leaves the cursor. Expected
 * failures go through hr_of as lambdas, and the code it gives back is compared. Tests that write
 * also read the script's log of updates and inserts, which shows what reached the data source and
 * not only what the recordset reports.
 */
#include <gtest/gtest.h>

#include "hr_of.h"
#include "kvado/ado.h"
#include "kvado/scripted.h"

namespace {

using namespace kvado;
using kvado_test::hr_of;

class RecordsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Row> rows;
    const char* names[] = {"alpha", "Beta", "gamma", "O'Brien", "delta"};
    // IDs run from 1 to 5 and amounts are 0, 10.5, NULL, 31.5 and 42. The NULL in row 3 and the
    // name with a quote in it are there for the search and size tests, so changing a row breaks
    // expectations further down.
    for (int i = 0; i < 5; ++i)
      rows.push_back({Value(int32_t(i + 1)), Value(names[i]), i == 2 ? Value::null() : Value(10.5 * i)});
    // Tests open this same text more than once, for example ForwardWalkAndEndOfRows does so twice,
    // so the answer has to stay available.
    script.on_exact("SELECT * FROM T")
        .always()
        .rows({{"ID", adInteger}, {"Name", adVarWChar}, {"Amount", adDouble}}, rows);
    conn = Connection::Create();
    conn->Open("Provider=SQLOLEDB.1");
  }
  // The defaults give a read-only, forward-only server cursor; tests that scroll or write must ask
  // for another cursor or lock type.
  RecordsetPtr open(long cursor = adOpenForwardOnly, long lock = adLockReadOnly, long location = adUseServer) {
    RecordsetPtr rs = Recordset::Create();
    // The location has to be chosen before Open, which creates the cursor there.
    rs->SetCursorLocation(location);
    rs->Open("SELECT * FROM T", conn, cursor, lock, adCmdText);
    return rs;
  }
  // Declaration order matters: script binds to a scope that is already built, and since members
  // are destroyed in reverse, conn is released while the scope still exists.
  scripted::Scope scope;
  scripted::Script& script = scope.script();
  ConnectionPtr conn;
};

TEST_F(RecordsetTest, ForwardWalkAndEndOfRows) {
  RecordsetPtr rs = open();
  EXPECT_FALSE(rs->IsBOF());
  EXPECT_EQ(rs->RecordCount(), -1);  // a streaming cursor does not know its count
  EXPECT_EQ(open(adOpenForwardOnly, adLockReadOnly, adUseClient)->RecordCount(), 5);
  int n = 0;
  while (!rs->IsEOF()) {
    ++n;
    EXPECT_EQ(rs->Fields()->Item(0L)->Value().as_i4(), n);
    rs->MoveNext();
  }
  EXPECT_EQ(n, 5);
  // The loop left the cursor past the last row. Reaching that position is no error, but moving on
  // from it or reading there is.
  EXPECT_EQ(hr_of([&] { rs->MoveNext(); }), adErrNoCurrentRecord);
  EXPECT_EQ(hr_of([&] { rs->GetCollect("ID"); }), adErrNoCurrentRecord);
  EXPECT_EQ(hr_of([&] { rs->MovePrevious(); }), static_cast<HRESULT>(0x80040E24u));
  rs->MoveFirst();  // allowed: the rows start again
  EXPECT_EQ(rs->GetCollect("id").as_i4(), 1);
}

// A forward-only server cursor holds one block at a time: what it left is gone,
// and what it reaches next is fetched as it moves.
TEST(StreamingRecordset, WalksBlockByBlock) {
  scripted::Scope scope;
  std::vector<Row> rows;
  // The multiples of 7, rows 7, 14, 21 and 28, are the ones marked "seven".
  for (int i = 1; i <= 30; ++i) rows.push_back({Value(int32_t(i)), Value(i % 7 == 0 ? "seven" : "other")});
  scope.script().on_exact("SELECT * FROM Big").always().rows({{"ID", adInteger}, {"Kind", adVarWChar}}, rows);
  scope.script().on_exact("SELECT * FROM Empty").always().rows({{"ID", adInteger}});
  ConnectionPtr c = Connection::Create();
  c->Open("Provider=SQLOLEDB.1");
  auto open = [&](const char* sql) {
    RecordsetPtr rs = Recordset::Create();
    rs->Open(sql, c, adOpenForwardOnly, adLockReadOnly, adCmdText);
    return rs;
  };
  RecordsetPtr rs = open("SELECT * FROM Big");
  for (int i = 1; i <= 30; ++i) {
    ASSERT_FALSE(rs->IsEOF()) << i;
    EXPECT_EQ(rs->GetCollect("ID").as_i4(), i);
    EXPECT_EQ(rs->AbsolutePosition(), i);
    rs->MoveNext();
  }
  EXPECT_TRUE(rs->IsEOF());
  // After 30 rows the first block is gone, so a restart is refused here, whereas the five-row walk
  // above can return to its start.
  EXPECT_EQ(hr_of([&] { rs->MoveFirst(); }), static_cast<HRESULT>(0x80040E24u));

  RecordsetPtr found = open("SELECT * FROM Big");
  found->Find("Kind = 'seven'");
  EXPECT_EQ(found->GetCollect("ID").as_i4(), 7);
  // The skip of 1 starts the search at row 8; without it, row 7 would match again.
  found->Find("Kind = 'seven'", 1);
  EXPECT_EQ(found->GetCollect("ID").as_i4(), 14);
  found->Find("ID > 26");
  EXPECT_EQ(found->GetCollect("ID").as_i4(), 27);
  // The search runs forward from row 27, so row 3 is out of reach and the cursor ends past the
  // last row.
  found->Find("ID = 3");
  EXPECT_TRUE(found->IsEOF());

  RecordsetPtr empty = open("SELECT * FROM Empty");
  EXPECT_TRUE(empty->IsEOF());
  EXPECT_TRUE(empty->IsBOF());

  // A move that fails where a block ends leaves the cursor on its row.
  scope.script().on_move_next(8, "Big").fail(DB_E_TIMEOUT);
  RecordsetPtr failing = open("SELECT * FROM Big");
  // Moving 7 from row 1 lands on row 8, the row whose next move is scripted to fail. The failure
  // is met once: the second MoveNext reaches row 9.
  failing->Move(7);
  EXPECT_EQ(hr_of([&] { failing->MoveNext(); }), DB_E_TIMEOUT);
  EXPECT_EQ(failing->GetCollect("ID").as_i4(), 8);
  failing->MoveNext();
  EXPECT_EQ(failing->GetCollect("ID").as_i4(), 9);
}

TEST_F(RecordsetTest, ScrollingCursorMovesBothWays) {
  RecordsetPtr rs = open(adOpenStatic);
  rs->MoveLast();
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 5);
  rs->MovePrevious();
  EXPECT_EQ(rs->AbsolutePosition(), 4);
  // From position 4, three back is row 1. One more step back is still allowed and sets BOF; only
  // the step after that raises.
  rs->Move(-3);
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 1);
  rs->MovePrevious();
  EXPECT_TRUE(rs->IsBOF());
  EXPECT_FALSE(rs->IsEOF());
  EXPECT_EQ(hr_of([&] { rs->MovePrevious(); }), adErrNoCurrentRecord);
}

TEST_F(RecordsetTest, FieldsByNameIgnoringCaseAndByPosition) {
  RecordsetPtr rs = open();
  FieldsPtr f = rs->Fields();
  EXPECT_EQ(f->Count(), 3);
  EXPECT_EQ(f->Item("NAME")->Name(), "Name");
  EXPECT_EQ(f->Item(2L)->Type(), adDouble);
  EXPECT_EQ(hr_of([&] { f->Item("Missing"); }), adErrItemNotFound);
  // Positions count from zero, so with three fields 2 is the last valid one.
  EXPECT_EQ(hr_of([&] { f->Item(3L); }), adErrItemNotFound);
  // The Fields object was fetched before this move, yet its items read the new current row, ID 3,
  // whose amount is NULL.
  rs->Move(2);
  EXPECT_TRUE(rs->GetCollect("Amount").is_null());
  EXPECT_EQ(f->Item("Amount")->ActualSize(), 0);
  EXPECT_EQ(f->Item("Name")->ActualSize(), 10);  // five characters, two bytes each
}

TEST_F(RecordsetTest, FindForwardWithSkipAndCriteriaForms) {
  RecordsetPtr rs = open();
  // A search without a skip tests the current row first, and a miss leaves the cursor at EOF,
  // which is why MoveFirst comes before the next one.
  rs->Find("ID = 3");
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 3);
  rs->Find("ID = 3", 1);  // skips the current row: no further match
  EXPECT_TRUE(rs->IsEOF());
  rs->MoveFirst();
  rs->Find("Name = 'beta'");  // text compares without regard to case
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 2);
  // A doubled quote inside the literal stands for one quote. The search goes on from row 2, so no
  // MoveFirst is needed.
  rs->Find("Name = 'O''Brien'");
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 4);
  rs->MoveFirst();
  // Row 3 has a NULL amount and does not match; the first hit is 31.5 in row 4.
  rs->Find("Amount >= 30");
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 4);
  rs->MoveFirst();
  rs->Find("Name LIKE 'd%'");
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 5);
  rs->MoveFirst();
  // Unlike in SQL, comparing with = NULL does find the NULL value. The brackets around the column
  // name are accepted too.
  rs->Find("[Amount] = NULL");
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 3);
  EXPECT_EQ(hr_of([&] { rs->Find("Nope = 1"); }), adErrItemNotFound);
  EXPECT_EQ(hr_of([&] { rs->Find("ID ~ 1"); }), adErrInvalidArgument);
  EXPECT_EQ(hr_of([&] { rs->Find("Name = 'open"); }), adErrInvalidArgument);
  EXPECT_EQ(hr_of([&] { rs->Find("ID = 1", 0, adSearchBackward); }), static_cast<HRESULT>(0x80040E24u));
}

TEST_F(RecordsetTest, FindBackwardOnAScrollingCursor) {
  RecordsetPtr rs = open(adOpenKeyset);
  rs->MoveLast();
  // Starting at row 5, the search passes 5, 4 and 3 and stops at 2. A backward miss ends at BOF,
  // where a forward one ends at EOF.
  rs->Find("ID < 3", 0, adSearchBackward);
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 2);
  rs->Find("ID = 9", 0, adSearchBackward);
  EXPECT_TRUE(rs->IsBOF());
}

TEST_F(RecordsetTest, ChunksReadInPiecesAndAppend) {
  std::u16string longtext(70000, u'x');
  // Index 65530 is the 65531st character, so it must be the last one of the first chunk. The
  // second chunk holds the remaining 4469, and the third call gives NULL.
  longtext[65530] = u'y';
  std::vector<uint8_t> blob(1000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i);
  script.on_exact("SELECT Properties, Data FROM Memo")
      .rows({{"Properties", adLongVarWChar}, {"Data", adLongVarBinary}},
            {{Value(std::u16string_view(longtext)), Value::bytes(blob)}});
  RecordsetPtr rs = Recordset::Create();
  rs->Open("SELECT Properties, Data FROM Memo", conn, adOpenKeyset, adLockOptimistic, adCmdText);
  FieldPtr p = rs->Fields()->Item("properties");
  EXPECT_TRUE(p->Attributes() & adFldLong);
  Value first = p->GetChunk(65531);
  EXPECT_EQ(first.as_wstring().size(), 65531u);
  EXPECT_EQ(first.as_wstring().back(), u'y');
  EXPECT_EQ(p->GetChunk(65531).as_wstring().size(), 70000u - 65531u);
  EXPECT_TRUE(p->GetChunk(10).is_null());
  FieldPtr d = rs->Fields()->Item("Data");
  EXPECT_EQ(d->ActualSize(), 1000);
  Value part = d->GetChunk(600);
  EXPECT_EQ(part.as_bytes().size(), 600u);
  // The second read resumes at byte 600, whose value is 600 % 256 = 88.
  EXPECT_EQ(d->GetChunk(600).as_bytes()[0], static_cast<uint8_t>(600 % 256));
  // The first AppendChunk replaces the value, the next ones extend it.
  d->AppendChunk(Value::bytes("ab", 2));
  d->AppendChunk(Value::bytes("cd", 2));
  EXPECT_EQ(d->Value().as_string(), "abcd");
  p->AppendChunk(Value("memo"));
  rs->Update();
  // The logged values stand in column order, not edit order: Data was appended to first but comes
  // second.
  auto upd = script.entries("update").at(0);
  ASSERT_EQ(upd.values.size(), 2u);
  EXPECT_EQ(upd.values[0].second.as_string(), "memo");
  EXPECT_EQ(upd.values[1].second.as_bytes().size(), 4u);
}

// A reader that loops until NULL must end on empty values too.
TEST_F(RecordsetTest, EmptyLongValuesEndTheirChunks) {
  script.on_exact("SELECT Properties, Data FROM Empty")
      .rows({{"Properties", adLongVarWChar}, {"Data", adLongVarBinary}},
            {{Value(std::u16string_view()), Value::bytes(nullptr, 0)}});
  RecordsetPtr rs = Recordset::Create();
  rs->Open("SELECT Properties, Data FROM Empty", conn, adOpenForwardOnly, adLockReadOnly, adCmdText);
  for (const char* name : {"Properties", "Data"}) {
    FieldPtr f = rs->Fields()->Item(name);
    Value first = f->GetChunk(100);
    EXPECT_FALSE(first.is_null()) << name;
    EXPECT_EQ(f->ActualSize(), 0) << name;
    // The count includes the empty, non-NULL chunk read above. The limit of 3 keeps a field that
    // never returns NULL from looping forever.
    int chunks = 1;
    while (chunks < 3 && !f->GetChunk(100).is_null()) ++chunks;
    EXPECT_EQ(chunks, 1) << name;
  }
}

TEST_F(RecordsetTest, AddNewThenCancelAndMovingUpdatesPendingEdits) {
  RecordsetPtr rs = open(adOpenKeyset, adLockOptimistic);
  rs->AddNew();
  EXPECT_EQ(rs->EditMode(), adEditAdd);
  rs->PutCollect("ID", Value(int32_t(99)));
  // Cancelling drops the new row and puts the cursor back on row 1, and the insert log checked
  // below stays empty.
  rs->CancelUpdate();
  EXPECT_EQ(rs->RecordCount(), 5);
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 1);
  rs->PutCollect("Name", Value("changed"));
  rs->MoveNext();  // a pending edit is written before the move
  ASSERT_EQ(script.entries("update").size(), 1u);
  EXPECT_EQ(script.entries("insert").size(), 0u);
  // The text is converted to the column's type on assignment, so it reads back as a double. Text
  // that cannot be converted raises at once, without waiting for Update.
  rs->PutCollect("Amount", Value("12.25"));
  EXPECT_EQ(rs->GetCollect("Amount").vt, VT_R8);
  EXPECT_EQ(hr_of([&] { rs->PutCollect("ID", Value("not a number")); }), DB_E_ERRORSOCCURRED);
  // Row 2 gets back its amount from before the edit, 10.5.
  rs->CancelUpdate();
  EXPECT_DOUBLE_EQ(rs->GetCollect("Amount").as_r8(), 10.5);
}

TEST_F(RecordsetTest, DeletedRowIsSkippedAndRefusesReads) {
  RecordsetPtr rs = open(adOpenKeyset, adLockOptimistic);
  rs->Move(1);
  rs->Delete();
  // The cursor stays on the deleted row, where reads raise, until it moves. Later moves pass over
  // it in both directions.
  EXPECT_EQ(hr_of([&] { rs->GetCollect("ID"); }), static_cast<HRESULT>(0x80040E23u));
  rs->MoveNext();
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 3);
  rs->MovePrevious();
  EXPECT_EQ(rs->GetCollect("ID").as_i4(), 1);
  EXPECT_EQ(rs->RecordCount(), 4);
}

TEST_F(RecordsetTest, ClosedObjectsRaise) {
  RecordsetPtr rs = open();
  FieldPtr f = rs->Fields()->Item("ID");
  rs->Close();
  EXPECT_EQ(rs->State(), adStateClosed);
  EXPECT_EQ(hr_of([&] { rs->IsEOF(); }), adErrObjectClosed);
  // A field held from before Close keeps its object but can no longer be read.
  EXPECT_EQ(hr_of([&] { f->Value(); }), adErrObjectClosed);
  EXPECT_EQ(hr_of([&] { rs->Close(); }), adErrObjectClosed);
  RecordsetPtr twice = open();
  EXPECT_EQ(hr_of([&] { twice->Open("SELECT * FROM T", conn); }), adErrObjectOpen);
  conn->Close();
  // Opening a recordset on a closed connection reports a bad connection, while calls on the
  // connection itself report a closed object.
  EXPECT_EQ(hr_of([&] { open(); }), adErrInvalidConnection);
  EXPECT_EQ(hr_of([&] { conn->Execute("SELECT * FROM T"); }), adErrObjectClosed);
  EXPECT_EQ(hr_of([&] { conn->BeginTrans(); }), adErrObjectClosed);
}

TEST_F(RecordsetTest, RecordsetOfAClosedConnectionCannotWrite) {
  RecordsetPtr rs = open(adOpenKeyset, adLockOptimistic);
  conn->Close();
  conn->Open("Provider=SQLOLEDB.1");
  // The edit is only held in the recordset, so it succeeds; writing it fails, because reopening
  // the connection does not revive recordsets opened before the close.
  rs->PutCollect("Name", Value("x"));
  EXPECT_EQ(hr_of([&] { rs->Update(); }), adErrInvalidConnection);
  EXPECT_EQ(script.entries("update").size(), 0u);
}

TEST_F(RecordsetTest, TransactionsDoNotNest) {
  conn->BeginTrans();
  EXPECT_EQ(hr_of([&] { conn->BeginTrans(); }), XACT_E_XTIONEXISTS);
  conn->CommitTrans();
  EXPECT_EQ(hr_of([&] { conn->CommitTrans(); }), XACT_E_NOTRANSACTION);
  EXPECT_EQ(hr_of([&] { conn->RollbackTrans(); }), XACT_E_NOTRANSACTION);
  // Three calls have failed by now, yet one error is held, so errors of separate calls do not pile
  // up.
  EXPECT_EQ(conn->Errors()->Count(), 1);
}

TEST_F(RecordsetTest, ExecuteWithoutRowsGivesAClosedRecordset) {
  script.on_exact("SELECT * FROM U").rows({{"A", adInteger}});
  RecordsetPtr rs = conn->Execute("SELECT * FROM U", nullptr, adCmdText | adExecuteNoRecords);
  EXPECT_EQ(rs->State(), adStateClosed);
  script.on_exact("SELECT * FROM V").rows({{"A", adInteger}});
  RecordsetPtr empty = conn->Execute("SELECT * FROM V");
  EXPECT_TRUE(empty->IsEOF());
  EXPECT_TRUE(empty->IsBOF());
  // An open but empty result counts 0 rows, not the -1 of a streaming cursor that has rows; with
  // adExecuteNoRecords above, the recordset is not open at all.
  EXPECT_EQ(empty->RecordCount(), 0);
}

}  // namespace
