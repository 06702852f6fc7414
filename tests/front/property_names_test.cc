/*
 * Checks the table of 815 property names through lpPropertyName and lpSysAttr, which must hand out
 * the same strings for numbers 0 to 814 and null at 815.
 */
#include "property_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvappcore/kvuilib.h"

namespace {

TEST(PropertyNames, EveryNumberBelow815HasAName) {
  for (int n = 0; n < 815; ++n) {
    const char* name = lpPropertyName(n);
    ASSERT_NE(name, nullptr) << n;
    EXPECT_GT(std::strlen(name), 0u) << n;
    // Compares addresses, not text, so a second table with equal names would fail.
    EXPECT_EQ(name, lpSysAttr(n)) << "one table for both libraries";
  }
  EXPECT_EQ(lpPropertyName(815), nullptr);
  EXPECT_EQ(lpPropertyName(100000), nullptr);
  EXPECT_EQ(lpPropertyName(-1), nullptr);
  EXPECT_EQ(lpSysAttr(815), nullptr);
}

// Names are not unique: 0 and 5 are both "Description", and 634, 693 and 814 are all "Content", so
// a name alone does not give back its number.
TEST(PropertyNames, Sample) {
  struct Case {
    int number;
    const char* name;
  };
  const Case cases[] = {
      {0, "Description"},   {1, "DGX File Name"},   {5, "Description"},
      {6, "length"},        {159, "Object interaction lines must be connected at both ends"},
      {237, "H|<SQL Data Type>|"}, {252, "~To~Q~Rect"}, {329, "To  Owner Name"},
      {497, "GUID"},        {548, "~~Hierarchical~~Number~~"},
      {586, " CORBA Type"}, {588, " Delphi Array Element Type"}, {593, " PWB Return"},
      {594, "VB Return Type"}, {634, "Content"}, {693, "Content"},
      {727, "~C~"},         {728, "~T~"},        {797, "MilestonesAndPhaseColorsBasedOnTopmostProject"},
      {814, "Content"},
  };
  for (const auto& c : cases) EXPECT_STREQ(lpPropertyName(c.number), c.name) << c.number;
}

TEST(PropertyNames, BlanksArePartOfTheNames) {
  int leading = 0, doubled = 0, trailing = 0;
  for (int n = 0; n < 815; ++n) {
    std::string name = lpPropertyName(n);
    if (name.front() == ' ') ++leading;
    // Counts a name once, however many double blanks it has.
    if (name.find("  ") != std::string::npos) ++doubled;
    if (name.back() == ' ') ++trailing;
  }
  EXPECT_EQ(leading, 8);  // 586 to 593
  EXPECT_EQ(doubled, 1);  // 329
  EXPECT_EQ(trailing, 0);
}

}  // namespace
