/*
 * Runs the entity queries end to end against a scripted database: by class and type (EICT), by a
 * set of types (EIS), by masks over classes (EIM), and by ID or GUID. A First pushes a recordset
 * on cb->entityStack, Next reads from the top and Done pops it; OneOf leaves the stack as it found
 * it, and the two lookups use slots of their own. Each First therefore needs its Done, even when
 * it fails. The tests check result codes, the rows handed over, the exact SQL and the connection
 * used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvadoio/kvadoio.h"
#include "kvcom/hresult.h"
#include "sql/store/store_fixture.h"

namespace kvtest {
namespace {

// An ordinary IO id, read through the main connection; the tests of the reader connection use 458
// instead.
constexpr uint16_t kIOId = 77;

// Pads a name to the full width of 80, which asks for equality instead of a prefix. A longer name
// would make the unsigned difference wrap, and the string constructor would throw.
std::string Whole(const std::string& name) { return name + std::string(80 - name.size(), ' '); }

// Supplies one type mask per class, all clear, so a test sets only the types it asks for.
class EntityQueryTest : public StoreTest {
 public:
  EntityQueryTest() {
    // The sizes match the type ranges of the classes: a mask is indexed by type, so the highest
    // types are 279, 1150 and 1286.
    mask1.assign(280, 0);
    mask2.assign(1151, 0);
    mask3.assign(1287, 0);
  }
  // IDs handed over by a First and its Nexts, until the first result that is
  // not 0, which ends the list as a negative number.
  template <class First, class Next>
  std::vector<int64_t> Walk(First first, Next next) {
    std::vector<int64_t> ids;
    int32_t r = first();
    while (r == 0) {
      ids.push_back(record.ID);
      r = next();
    }
    // The closing code becomes part of the list, so one comparison checks both the rows and the
    // way the walk ended, as in {1, 3, -4}.
    ids.push_back(r);
    return ids;
  }
  std::vector<uint8_t> mask1, mask2, mask3;
};

TEST_F(EntityQueryTest, EictNameConditionsInBothDialects) {
  struct Case {
    bool oracle;
    std::string name;
    std::string sql;
  };
  // Only a name of exactly 80 characters asks for equality, and that query drops the ORDER BY.
  // With 81 characters the prefix form returns, still without ORDER BY. An empty name adds no
  // condition, while 80 blanks ask for an empty name, which Oracle has to find as NULL.
  const Case cases[] = {
      {false, "", "SELECT * FROM Entity  WHERE Class = 1 AND Type = 5 ORDER BY Name"},
      {false, "Ab", "SELECT * FROM Entity  WHERE Class = 1 AND Type = 5 AND LEFT(Name, 2) = N'Ab' ORDER BY Name"},
      {false, Whole("O'Brien"), "SELECT * FROM Entity  WHERE Class = 1 AND Type = 5 AND Name = N'O''Brien'"},
      {false, Whole(""), "SELECT * FROM Entity  WHERE Class = 1 AND Type = 5 AND Name = N''"},
      {true, "Ab", "SELECT * FROM ENTITY  WHERE Class = 1 AND Type = 5 AND SUBSTR(Name, 1, 2) = N'Ab' ORDER BY Name"},
      {true, Whole("x"), "SELECT * FROM ENTITY  WHERE Class = 1 AND Type = 5 AND Name = N'x'"},
      {true, Whole(""), "SELECT * FROM ENTITY  WHERE Class = 1 AND Type = 5 AND Name is Null"},
      {true, std::string(81, 'z'),
       "SELECT * FROM ENTITY  WHERE Class = 1 AND Type = 5 AND SUBSTR(Name, 1, 81) = N'" + std::string(81, 'z') +
           "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Use(c.oracle);
    // Comes after Use, so the log holds just the statements of this case.
    script.clear_log();
    Answer("SELECT", {});
    // No row gives -1 here, but the query stays on the stack: Next answers -4 for it, and only
    // Done brings the depth back to -1.
    EXPECT_EQ(First_ADO_Entity_EICT(&h, &record, c.name.c_str(), 1, 5, kIOId), -1);
    EXPECT_EQ(+h.IoResult, -1);
    EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, c.name.c_str(), 1, 5, kIOId), -4);  // at EOF: no move
    EXPECT_EQ(Done_ADO_Entity_EICT(&h, &record, c.name.c_str(), 1, 5, kIOId), 0);
    // A single statement also proves that Next at the end did not run the query again.
    EXPECT_EQ(Opened(), std::vector<std::string>{c.sql});
    EXPECT_EQ(+cb->entityStack.depth, -1);
  }
  const auto opens = script.entries("open");
  ASSERT_FALSE(opens.empty());
  // Connections are numbered as they are opened. The fixture opens 1 and 2 and each of the eight
  // Use calls opens two more, so the last main connection is 1 + 2 * 8 = 17.
  EXPECT_EQ(opens[0].connection, 17);  // main, as opened by the last Use
  EXPECT_EQ(opens[0].cursor_type, 0);
  EXPECT_EQ(opens[0].lock_type, 3);
  EXPECT_EQ(opens[0].options, 1);
}

TEST_F(EntityQueryTest, ClientCompareDropsRowsTheServerLetThrough) {
  // A collation that ignores case lets "abd" through; the byte compare does not.
  Answer("SELECT", {Entity("Abc", 1), Entity("abd", 2), Entity("Abe", 3)});
  EXPECT_EQ(Walk([&] { return First_ADO_Entity_EICT(&h, &record, "Ab", 1, 5, kIOId); },
                 [&] { return Next_ADO_Entity_EICT(&h, &record, "Ab", 1, 5, kIOId); }),
            (std::vector<int64_t>{1, 3, -4}));
  // Asking again after the end gives the same code and does not restart the query.
  EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, "Ab", 1, 5, kIOId), -4);
  EXPECT_EQ(+h.lastClass, 1);
  EXPECT_EQ(+h.lastType, 5);
  EXPECT_EQ(+cb->memoSource, 1);
  Done_ADO_Entity_EICT(&h, &record, "Ab", 1, 5, kIOId);
}

// The inner query runs to its end at depth 1 while the outer one waits at depth 0. Only after the
// inner Done does Next reach the outer recordset again and deliver its second row.
TEST_F(EntityQueryTest, NestedQueryLeavesTheOuterPositionAlone) {
  Answer("SELECT * FROM Entity  WHERE Class = 1", {Entity("a", 1), Entity("b", 2)});
  Answer("SELECT * FROM Entity  WHERE Class = 3", {Entity("c", 30, 3, 7)});
  ASSERT_EQ(First_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  EXPECT_EQ(Walk([&] { return First_ADO_Entity_EICT(&h, &record, "", 3, 7, kIOId); },
                 [&] { return Next_ADO_Entity_EICT(&h, &record, "", 3, 7, kIOId); }),
            (std::vector<int64_t>{30, -4}));
  EXPECT_EQ(Done_ADO_Entity_EICT(&h, &record, "", 3, 7, kIOId), 0);
  EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  EXPECT_EQ(+record.ID, 2u);
  Done_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId);
  EXPECT_EQ(+cb->entityStack.depth, -1);
  // Done and Next with nothing open.
  EXPECT_EQ(Done_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  // A Done too many must not push the depth below -1, or the next First would write in front of
  // the stack.
  EXPECT_EQ(+cb->entityStack.depth, -1);
  EXPECT_EQ(Next_ADO_Entity_EIS(&h, &record, "", 1, nullptr, kIOId), -2);
  EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), -2);
}

TEST_F(EntityQueryTest, SixtyFifthNestedQueryIsRefusedWithinTheStack) {
  script.on_prefix("SELECT").rows(Columns(), {Entity("a", 1)}).always();
  // Fills the stack to its limit of 64 open queries without a single Done.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(First_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0) << i;
  EXPECT_TRUE(NoticesAt(1).empty());
  // Both kinds of First share the stack, so both are refused, each with its own notice.
  EXPECT_EQ(First_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), -2);
  EXPECT_EQ(First_ADO_Entity_EIS(&h, &record, "", 1, mask1.data(), kIOId), -2);
  ASSERT_EQ(NoticesAt(1).size(), 2u);
  EXPECT_EQ(NoticesAt(1)[0].text, "Missing Done for Entity Query");
  // The refused calls did not open a recordset; 64 opens belong to the 64 accepted ones.
  EXPECT_EQ(script.entries("open").size(), 64u);
  // What lies behind the stack is untouched.
  EXPECT_EQ(+cb->entityById, nullptr);
  EXPECT_EQ(+cb->entityByGuid, nullptr);
  EXPECT_EQ(+cb->relationStack.depth, -1);
  EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), -2);
  // 66 calls cover the 64 open queries and the two refused ones, since a caller also calls Done
  // after a failed First.
  for (int i = 0; i < 66; ++i) EXPECT_EQ(Done_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  EXPECT_EQ(+cb->entityStack.depth, -1);
}

TEST_F(EntityQueryTest, EmptySlotIsRunAgainAndItsFirstMatchPassedOver) {
  Answer("SELECT", {Entity("a", 1), Entity("b", 2)});
  ASSERT_EQ(First_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  // An empty slot at a valid depth means that the recordset was lost, and it makes Next run the
  // query again.
  kvadoio::StoreStackRecordset(cb, kvadoio::QueryStackId::Entity, 0, nullptr);
  Answer("SELECT", {Entity("a", 1), Entity("b", 2)});
  // The new run starts at ID 1, which the caller already has, so the first match is skipped and ID
  // 2 comes back.
  EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  EXPECT_EQ(+record.ID, 2u);
  kvadoio::StoreStackRecordset(cb, kvadoio::QueryStackId::Entity, 0, nullptr);
  Answer("SELECT", {});
  // The new run finds nothing, so the result is the -1 of an empty query and not the -4 of a
  // finished one.
  EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), -1);
  // EIS does not run again.
  kvadoio::StoreStackRecordset(cb, kvadoio::QueryStackId::Entity, 0, nullptr);
  EXPECT_EQ(Next_ADO_Entity_EIS(&h, &record, "", 1, nullptr, kIOId), -2);
  // One statement from First and two from the repeated runs; the EIS call added none.
  EXPECT_EQ(Opened().size(), 3u);
  Done_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId);
}

TEST_F(EntityQueryTest, QueryEndedByAFailedMoveIsNeverRunAgain) {
  mask1[5] = 1;
  TypeMaskSet masks{{mask1.data(), nullptr, nullptr}};
  Answer("SELECT", {Entity("a", 1), Entity("b", 2)});
  ASSERT_EQ(First_ADO_Entity_EIM(&h, &record, "", &masks, kIOId), 0);
  Answer("SELECT", {});
  // A First without rows still takes its place on the stack, so two slots are in use, EIM at 0 and
  // EICT at 1.
  ASSERT_EQ(First_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), -1);
  // What a failed move leaves in the slots: a closed recordset.
  for (int depth : {0, 1})
    kvadoio::StoreStackRecordset(cb, kvadoio::QueryStackId::Entity, depth, kvado::Recordset::Create());
  // These rows are there to be found: if Next ran the query again it would return 0, and the test
  // would notice.
  Answer("SELECT", {Entity("a", 1), Entity("b", 2)});
  EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), -2);
  EXPECT_EQ(+h.IoResult, -2);
  EXPECT_EQ(Done_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  EXPECT_EQ(Next_ADO_Entity_EIM(&h, &record, "", &masks, kIOId), -2);
  // Only the two First calls reached the database.
  EXPECT_EQ(Opened().size(), 2u);
  Done_ADO_Entity_EIM(&h, &record, "", &masks, kIOId);
}

TEST_F(EntityQueryTest, MoveNextTimeOutIsRetriedAndNoRowComesTwice) {
  Answer("SELECT", {Entity("a", 1), Entity("b", 2), Entity("c", 3)});
  // Lets one move fail with a time-out. The retry has to go on from where the cursor stood: a
  // second move too many would lose a row, and reading without a move would repeat one.
  script.on_move_next(1).fail(DB_E_TIMEOUT).once();
  EXPECT_EQ(Walk([&] { return First_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId); },
                 [&] { return Next_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId); }),
            (std::vector<int64_t>{1, 2, 3, -4}));
  EXPECT_EQ(script.entries("movenext").size(), 1u);
  EXPECT_EQ(NoticesAt(5).size(), 1u);  // the retry notice
  Done_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId);
}

TEST_F(EntityQueryTest, ReaderIOIdReadsThroughTheReaderConnection) {
  Answer("SELECT", {Entity("a", 1), Entity("b", 2)});
  EXPECT_EQ(Walk([&] { return First_ADO_Entity_EICT(&h, &record, "", 1, 5, 458); },
                 [&] { return Next_ADO_Entity_EICT(&h, &record, "", 1, 5, 458); }),
            (std::vector<int64_t>{1, 2, -4}));
  ASSERT_EQ(script.entries("open").size(), 1u);
  // A First with this IO id goes to the reader connection, and its Next calls read on from the
  // same recordset without opening another.
  EXPECT_EQ(script.entries("open")[0].connection, 2);  // the second opened: slot 3
  Done_ADO_Entity_EICT(&h, &record, "", 1, 5, 458);
}

TEST_F(EntityQueryTest, TypeSetConditions) {
  struct Case {
    // The entry -1 only makes the list non-empty, so the mask stays clear and stands for a caller
    // who asks for no type at all.
    std::vector<int> types;  // empty: every type
    int32_t result;
    std::string sql;
  };
  // A full mask needs no type condition, one type gives "=", and several give IN. The numbers come
  // out in ascending order because the mask is scanned by index, so 3, 1150, 40 reads (3,40,1150).
  // An empty choice is refused before any SQL is sent.
  const Case cases[] = {
      {{}, 0, "SELECT * FROM Entity  WHERE  Class = 2 ORDER BY Class, Type, Name"},
      {{17}, 0, "SELECT * FROM Entity  WHERE  Class = 2 AND Type = 17 ORDER BY Class, Type, Name"},
      {{3, 1150, 40}, 0, "SELECT * FROM Entity  WHERE  Class = 2 AND Type IN (3,40,1150) ORDER BY Class, Type, Name"},
      {{-1}, -2, ""},  // none asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    script.clear_log();
    // An empty list fills the mask with ones; otherwise it starts clear and the loop below sets
    // the types named.
    mask2.assign(1151, c.types.empty() ? 1 : 0);
    for (int t : c.types)
      if (t >= 0) mask2[t] = 1;
    Answer("SELECT", {Entity("n", 5, 2, 17)});
    EXPECT_EQ(First_ADO_Entity_EIS(&h, &record, "", 2, mask2.data(), kIOId), c.result == 0 ? 0 : -2);
    EXPECT_EQ(+cb->entityStack.depth, 0);  // raised whatever the outcome
    // Needed after the refused case too, since its First raised the depth; otherwise the next
    // round would start one level higher.
    EXPECT_EQ(Done_ADO_Entity_EIS(&h, &record, "", 2, mask2.data(), kIOId), 0);
    EXPECT_EQ(Opened(), c.sql.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sql});
  }
}

TEST_F(EntityQueryTest, MaskConditionsInBothDialects) {
  mask1[5] = 1;
  // Every type of class 3 is wanted, so its term shrinks to "Class = 3" without a type list. Class
  // 2 has no mask and does not appear.
  mask3.assign(1287, 1);
  TypeMaskSet masks{{mask1.data(), nullptr, mask3.data()}};
  struct Case {
    bool oracle;
    const char* name;
    std::string sql;
  };
  // For a prefix the Oracle text folds both sides with UPPER, while the SQL Server text compares
  // as it stands and leaves case to the collation. Blanks differ between the forms with and
  // without a name, and the comparison is exact.
  const Case cases[] = {
      {false, "Ab",
       "SELECT * FROM Entity WHERE LEFT(Name, 2) = N'Ab' AND  (Class = 1 AND Type = 5 OR Class = 3) "
       "ORDER BY Class, Type, Name"},
      {true, "Ab",
       "SELECT * FROM ENTITY WHERE UPPER(SUBSTR(Name, 1, 2)) = UPPER(N'Ab') AND  (Class = 1 AND Type = 5 OR "
       "Class = 3) ORDER BY Class, Type, Name"},
      {false, "", "SELECT * FROM Entity  WHERE  (Class = 1 AND Type = 5 OR Class = 3) ORDER BY Class, Type, Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Use(c.oracle);
    script.clear_log();
    Answer("SELECT", {});
    EXPECT_EQ(OneOf_ADO_Entity_EIM(&h, &record, c.name, &masks, kIOId), -1);
    EXPECT_EQ(Opened(), std::vector<std::string>{c.sql});
    // OneOf closes its own query, even without a row, so no Done follows.
    EXPECT_EQ(+cb->entityStack.depth, -1);
  }
  // No class is wanted, so no query can be built and First returns -2; it is still paired with a
  // Done.
  TypeMaskSet none{{nullptr, nullptr, nullptr}};
  EXPECT_EQ(First_ADO_Entity_EIM(&h, &record, "", &none, kIOId), -2);
  EXPECT_EQ(Done_ADO_Entity_EIM(&h, &record, "", &none, kIOId), 0);
}

TEST_F(EntityQueryTest, EimSkipsTypesTheCallerDoesNotDefineAndMatchesCaseOnRequest) {
  // The caller's class-1 table defines type 5 only (bit 0 of its row's first byte).
  std::vector<uint8_t> table1(280 * 9, 0);
  // Type 5 has its bit set and type 6 has not, so of the two types in the mask only 5 enters the
  // SQL.
  table1[5 * 9] = 1;
  h.typeTable1 = table1.data();
  mask1[5] = mask1[6] = 1;
  TypeMaskSet masks{{mask1.data(), nullptr, nullptr}};
  // The server still sends a type-6 row (a table changed since).
  const std::vector<kvado::Row> rows = {Entity("abc", 1, 1, 6), Entity("ABD", 2, 1, 5), Entity("abe", 3, 1, 5)};
  Answer("SELECT", rows);
  // The type-6 row is dropped on the client as well. With the last argument 1, case is ignored, so
  // "ABD" matches the prefix "ab" and IDs 2 and 3 come back.
  EXPECT_EQ(Walk([&] { return First_ADO_Entity_EIM_IgnoreCase(&h, &record, "ab", &masks, kIOId, 1); },
                 [&] { return Next_ADO_Entity_EIM_IgnoreCase(&h, &record, "ab", &masks, kIOId, 1); }),
            (std::vector<int64_t>{2, 3, -4}));
  // The plain Done closes a query opened by the IgnoreCase call, as both use the same stack; the
  // name passed does not have to match.
  Done_ADO_Entity_EIM(&h, &record, "", &masks, kIOId);
  EXPECT_EQ(Opened()[0],
            "SELECT * FROM Entity WHERE LEFT(Name, 2) = N'ab' AND  (Class = 1 AND Type = 5) ORDER BY Class, Type, Name");
  Answer("SELECT", rows);
  // Without the request the compare is exact: "ABD" drops out and only ID 3 is left.
  EXPECT_EQ(Walk([&] { return First_ADO_Entity_EIM(&h, &record, "ab", &masks, kIOId); },
                 [&] { return Next_ADO_Entity_EIM(&h, &record, "ab", &masks, kIOId); }),
            (std::vector<int64_t>{3, -4}));
  Done_ADO_Entity_EIM(&h, &record, "", &masks, kIOId);
}

TEST_F(EntityQueryTest, EimRunsAgainOnTheMainConnection) {
  mask1[5] = 1;
  TypeMaskSet masks{{mask1.data(), nullptr, nullptr}};
  Answer("SELECT", {Entity("a", 1), Entity("b", 2)});
  ASSERT_EQ(First_ADO_Entity_EIM(&h, &record, "", &masks, 458), 0);
  kvadoio::StoreStackRecordset(cb, kvadoio::QueryStackId::Entity, 0, nullptr);
  Answer("SELECT", {Entity("a", 1), Entity("b", 2)});
  // Same IO id as the First, but the repeated run does not go back to the reader connection: the
  // opens below show 2 first and 1 after it.
  EXPECT_EQ(Next_ADO_Entity_EIM(&h, &record, "", &masks, 458), 0);
  EXPECT_EQ(+record.ID, 2u);
  const auto opens = script.entries("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].connection, 2);
  EXPECT_EQ(opens[1].connection, 1);
  // The repeated run builds its text by another path, with one blank after WHERE where First
  // writes two.
  EXPECT_EQ(opens[1].text, "SELECT * FROM Entity  WHERE (Class = 1 AND Type = 5) ORDER BY Class, Type, Name");
  Done_ADO_Entity_EIM(&h, &record, "", &masks, kIOId);
}

TEST_F(EntityQueryTest, LookupsByIdAndGuidKeepTheirOwnSlots) {
  Answer("SELECT * FROM Entity  WHERE Class", {Entity("a", 1), Entity("b", 2)});
  // Left open on purpose, to show that the lookups below do not disturb its position.
  ASSERT_EQ(First_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  // A value the library does not return, so a write to IoResult would show.
  h.IoResult = 12345;
  // ID 0 is answered with -1 at once; the list of statements at the end has none for it.
  EXPECT_EQ(ADO_Entity_Via_Id_EI(&h, &record, 0, kIOId), -1);
  EXPECT_EQ(+h.IoResult, 12345);  // not written for ID 0
  Answer("SELECT * FROM Entity  WHERE ID", {Entity("x", 99, 3, 9)});
  EXPECT_EQ(ADO_Entity_Via_Id_EI(&h, &record, 99, kIOId), 0);
  EXPECT_EQ(+record.ID, 99u);
  EXPECT_EQ(+cb->memoSource, 2);
  EXPECT_EQ(+cb->callItem, 99u);
  Answer("SELECT * FROM Entity  WHERE KVGuid", {});
  // The quote in the GUID is doubled in the SQL, so {x'} is sent as {x''}.
  EXPECT_EQ(ADO_Entity_Via_Guid(&h, &record, "{x'}", kIOId), -1);
  EXPECT_EQ(+h.IoResult, -1);
  // The outer query still stands on its first row after both lookups and moves on to ID 2.
  EXPECT_EQ(Next_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  EXPECT_EQ(+record.ID, 2u);
  // memoSource follows the last read: 2 after the lookup by ID, 1 again after this Next.
  EXPECT_EQ(+cb->memoSource, 1);
  EXPECT_EQ(Done_ADO_Entity_Via_Id_EI(&h, &record, 99, kIOId), 0);
  // The GUID is empty here and the slot is still released, so Done does not compare it with the
  // one looked up.
  EXPECT_EQ(Done_ADO_Entity_Via_Guid(&h, &record, "", kIOId), 0);
  EXPECT_EQ(+cb->entityById, nullptr);
  EXPECT_EQ(+cb->entityByGuid, nullptr);
  Done_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId);
  EXPECT_EQ(Opened(), (std::vector<std::string>{"SELECT * FROM Entity  WHERE Class = 1 AND Type = 5 ORDER BY Name",
                                                "SELECT * FROM Entity  WHERE ID = 99",
                                                "SELECT * FROM Entity  WHERE KVGuid = N'{x''}'"}));
}

TEST_F(EntityQueryTest, CountJoinEntersTheQueriesAndItsBitsTheRecord) {
  h.norvaWanted = 1;
  kvado::Row row = Entity("a", 1);
  // In column order: DDID, to be sent, sent, link in, link out. Sent is 2 and gives 0x20, link in
  // is 1 and gives 0x08; the 0 and the NULL set nothing.
  for (Value v : {Value(int32_t(1)), Value(int32_t(0)), Value(int32_t(2)), Value(int32_t(1)), Value::null()})
    row.push_back(v);
  Answer("SELECT", {row}, true);
  EXPECT_EQ(OneOf_ADO_Entity_EICT(&h, &record, "", 1, 5, kIOId), 0);
  EXPECT_EQ(+record.NorvaSendFlags, 0x20u);
  EXPECT_EQ(+record.NorvaLinkFlags, 0x08);
  EXPECT_EQ(Opened()[0],
            "SELECT * FROM Entity  LEFT JOIN Entity_Flags AS Entity_Flags ON Entity.ID = Entity_Flags.DDID  "
            "WHERE Class = 1 AND Type = 5 ORDER BY Name");
  Use(true);
  script.clear_log();
  Answer("SELECT", {});
  // The mask is still clear, so this call is refused without a statement; that is why only one is
  // expected below.
  EXPECT_EQ(OneOf_ADO_Entity_EIS(&h, &record, "", 3, mask3.data(), kIOId), -2);  // no type asked for
  mask3[7] = 1;
  EXPECT_EQ(OneOf_ADO_Entity_EIS(&h, &record, "", 3, mask3.data(), kIOId), -1);
  EXPECT_EQ(Opened(), std::vector<std::string>{
                          "SELECT * FROM ENTITY  LEFT JOIN ENTITY_FLAGS ENTITY_FLAGS ON ENTITY.ID = "
                          "ENTITY_FLAGS.DDID  WHERE  Class = 3 AND Type = 7 ORDER BY Class, Type, Name"});
}

}  // namespace
}  // namespace kvtest
