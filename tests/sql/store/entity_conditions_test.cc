/*
 * Checks the builders that turn a name, a class and type masks into pieces of WHERE text, together
 * with the test that decides whether a type belongs to a class. They take the dialect and the
 * caller's type tables from the handle h, so the tests set those fields before each call. The
 * results are compared character by character, blanks included, since the callers join the pieces
 * without adding separators of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/store/store_fixture.h"
#include "store/entity_query.h"

namespace kvtest {
namespace {

using kvadoio::store::NameCondition;
using kvadoio::store::NameForm;

TEST_F(StoreTest, NameConditionsOfEachFormInBothDialects) {
  // Names are 80 characters wide. A name filled up to that width is compared for equality with its
  // trailing blanks dropped; a shorter one is a prefix.
  const std::string whole = "Ab" + std::string(78, ' ');
  // Blank at full width means an empty name. Oracle stores an empty string as NULL, so there the
  // condition has to be "is Null".
  const std::string blanks(80, ' ');
  struct Case {
    bool oracle;
    NameForm form;
    std::string name;
    std::string condition;
  };
  // The length given to LEFT counts the caller's characters, before quotes are doubled: a'b gives
  // 3 although the literal reads a''b. Rerun text ends in AND because the class condition follows
  // it, while the Eict piece starts with AND because one precedes it.
  const Case cases[] = {
      {false, NameForm::BySet, "", ""},
      {false, NameForm::Rerun, "", ""},
      {false, NameForm::BySet, whole, "WHERE Name = N'Ab'"},
      {false, NameForm::Rerun, "a'b", "SELECT * FROM Entity  WHERE LEFT(Name, 3) = N'a''b' AND"},
      {false, NameForm::Rerun, whole, "SELECT * FROM Entity  WHERE Name = N'Ab' AND"},
      {true, NameForm::BySet, blanks, "WHERE Name is Null"},
      {true, NameForm::Rerun, blanks, "SELECT * FROM Entity  WHERE Name is Null AND"},
      {true, NameForm::Rerun, "Ab", "SELECT * FROM Entity  WHERE SUBSTR(Name, 1, 2) = N'Ab' AND"},
      {true, NameForm::Eict, blanks, " AND Name is Null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    h.StoreType = c.oracle ? kvadoio::kStoreOracle : kvadoio::kStoreSqlServer;
    EXPECT_EQ(NameCondition(&h, c.form, c.name.c_str(), "Entity", ""), c.condition);
  }
}

TEST_F(StoreTest, ValidTypesFollowTheCallersTables) {
  // One row per type, 9 bytes wide for class 1 and 14 for class 3.
  std::vector<uint8_t> table1(280 * 9, 0), table3(1287 * 14, 0);
  table1[4 * 9] = 3;   // bit 0 set
  table1[6 * 9] = 2;   // bit 0 clear
  // For class 3 the bit sits in the second byte of the row: type 9 is at 9 * 14 + 1 = 127.
  table3[9 * 14 + 1] = 1;
  struct Case {
    uint32_t cls, type;
    bool withTables, valid;
  };
  // Without tables only the range counts, so 279 is the last type of class 1. Class 2 has no table
  // here and goes by its range even when the others are set.
  const Case cases[] = {
      {1, 279, false, true}, {1, 280, false, false}, {2, 1150, false, true}, {2, 1151, false, false},
      {3, 1286, false, true}, {3, 1287, false, false}, {4, 1, false, false}, {0, 1, false, false},
      {1, 4, true, true},    {1, 6, true, false},    {3, 9, true, true},    {3, 10, true, false},
      {2, 7, true, true},
  };
  for (const Case& c : cases) {
    h.typeTable1 = c.withTables ? table1.data() : nullptr;
    h.typeTable3 = c.withTables ? table3.data() : nullptr;
    EXPECT_EQ(kvadoio::store::IsTypeOfClass(&h, c.cls, c.type), c.valid) << c.cls << "/" << c.type;
  }
}

TEST_F(StoreTest, TypeListAndClassResultsForTheJoinCursor) {
  std::vector<uint8_t> mask1(280, 0), mask3(1287, 0);
  mask1[2] = mask1[9] = 1;
  mask3[4] = 1;
  std::string condition, list;
  int32_t count = 0;
  // The last argument is the lowest type to consider: with 3, type 2 drops out and only 9 remains.
  EXPECT_EQ(kvadoio::store::BuildTypeSetCondition(&h, 1, mask1.data(), condition, list, count, "e1", 3), 0);
  EXPECT_EQ(condition, " e1.Type = 9");  // types below the first one are left out
  EXPECT_EQ(list, "9,");
  EXPECT_EQ(count, 1);
  // A missing mask is refused with -2, and the condition is reset so that the text of the previous
  // call does not linger.
  EXPECT_EQ(kvadoio::store::BuildTypeSetCondition(&h, 1, nullptr, condition, list, count, "", 0), -2);
  EXPECT_EQ(condition, " ");
  TypeMaskSet one{{nullptr, nullptr, mask3.data()}};
  TypeMaskSet two{{mask1.data(), nullptr, mask3.data()}};
  uint32_t firstClass = 0;
  // One class gives 2 and two classes give 1, while a missing mask set gives 0. The list is
  // checked only for the single class.
  EXPECT_EQ(kvadoio::store::BuildClassMaskCondition(&h, &one, condition, firstClass, list, "e2"), 2);
  EXPECT_EQ(condition, " (e2.Class = 3 AND e2.Type = 4)");
  EXPECT_EQ(firstClass, 3u);
  EXPECT_EQ(list, "4,");
  EXPECT_EQ(kvadoio::store::BuildClassMaskCondition(&h, &two, condition, firstClass, list, ""), 1);
  // AND binds tighter than OR in SQL, so the class terms need no brackets of their own; the outer
  // pair protects them from what is joined in front.
  EXPECT_EQ(condition, " (Class = 1 AND Type IN (2,9) OR Class = 3 AND Type = 4)");
  EXPECT_EQ(firstClass, 1u);
  EXPECT_EQ(kvadoio::store::BuildClassMaskCondition(&h, nullptr, condition, firstClass, list, ""), 0);
}

}  // namespace
}  // namespace kvtest
