// The application core's memo checks and completions, and its class and type rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/kvdutils.h"
#include "kvappcore/ostrel_types.h"

namespace {

// Builds one memo entry: the name in triple brackets, CRLF, the value, CRLF. Prop("A", "1") is 7 +
// 2 + 1 + 2 = 12 bytes long, which is where the offset 12 in the form check comes from.
std::string Prop(const std::string& name, const std::string& value) {
  return "[[[" + name + "]]]\r\n" + value + "\r\n";
}

// The class and type rules and the settings text belong to the whole process, so the fixture
// clears the rules on both sides of a test. Without that, a rule set by one test would still hold
// in the next.
class MemoRules : public ::testing::Test {
 protected:
  void SetUp() override { KVClearEntityRules(); }
  void TearDown() override {
    KVClearEntityRules();
    kvappcore::set_settings_text_for_test(nullptr);
  }
  std::vector<char> buffer = std::vector<char>(32766, '\0');
  // Copies the text with its terminator, so at most 32765 characters fit. Every call returns the
  // same address: a second Set overwrites the memo that earlier pointers show.
  char* Set(const std::string& text) {
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    return buffer.data();
  }
};

// The offset points at the start of the faulty entry for a name that is unclosed or empty, and
// just past the brackets for a short one: 7 in "[[[A]]]x". A second "[[[" inside a name makes that
// name unclosed.
TEST_F(MemoRules, FormCheckNamesTheFirstFlaw) {
  struct Case {
    std::string memo;
    bool ok;
    int code;
    int offset;
  } cases[] = {
      {"", true, kMemoFormOK, 0},
      {Prop("A", "1") + Prop("B", ""), true, kMemoFormOK, 0},
      {"text" + Prop("A", "1"), false, kMemoFormTextBeforeEntry, 0},
      {Prop("A", "1") + "[[[B\r\nx", false, kMemoFormUnclosedName, 12},
      {"[[[A[[[B]]]\r\n", false, kMemoFormUnclosedName, 0},
      {Prop("A", "1") + "[[[]]]\r\n", false, kMemoFormEmptyName, 12},
      {"[[[A]]]x", false, kMemoFormShortEntry, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memo);
    // Starting from -1 shows that a well-formed memo also writes both results, as 0 and
    // kMemoFormOK.
    int code = -1, offset = -1;
    EXPECT_EQ(bMemoFormOK(c.memo.c_str(), &code, &offset) != 0, c.ok);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(offset, c.offset);
  }
}

// The first entry of a name is not counted, only its repeats, so three entries named A give 2.
TEST_F(MemoRules, DuplicatesCountEveryRepeat) {
  int count = -1;
  EXPECT_FALSE(bMemoHasDuplicates((Prop("A", "1") + Prop("B", "2")).c_str(), &count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(bMemoHasDuplicates((Prop("A", "1") + Prop("A", "2") + Prop("A", "3")).c_str(), &count));
  EXPECT_EQ(count, 2);
}

TEST_F(MemoRules, GuidsArePluggedOnlyWhereMissing) {
  char* memo = Set(Prop("Description", "d"));
  EXPECT_TRUE(PlugGUIDAndASGUIDIfNeeded(1, 5, memo, TRUE));
  char guid[64];
  ASSERT_TRUE(GetAttributeValue(memo, "GUID", guid, sizeof(guid)));
  // 32 hex digits and four hyphens, without braces.
  EXPECT_EQ(std::strlen(guid), 36u);
  std::string first = memo;
  // The GUID is present now, so the call reports no change, although the memo has no association
  // GUID either.
  EXPECT_FALSE(PlugGUIDAndASGUIDIfNeeded(1, 5, memo, FALSE));
  EXPECT_EQ(std::string(memo), first);
  // An empty association GUID is filled; a missing one stays missing.
  memo = Set(Prop("GUID", "g") + Prop("Association GUID", ""));
  EXPECT_TRUE(PlugGUIDAndASGUIDIfNeeded(1, 5, memo, TRUE));
  EXPECT_TRUE(GetAttributeValue(memo, "Association GUID", guid, sizeof(guid)));
  // A memo with no room left is not changed.
  std::string full(32765, 'x');
  // 32765 characters and the terminator fill the 32766-byte buffer exactly, which leaves no room
  // for another entry.
  memo = Set(full);
  EXPECT_FALSE(PlugGUIDAndASGUIDIfNeeded(1, 5, memo, TRUE));
  EXPECT_EQ(std::string(memo), full);
}

TEST_F(MemoRules, DefaultsAndMandatoryListsFromSettingsOrSetters) {
  // A key ending in ".1.5" holds for class 1, type 5 only, while the plain "Mandatory" key names
  // no class. List items are parted by "|".
  std::string ini =
      "[Entity Rules]\nDefaults.1.5 = Colour=red|Empty=\nMandatory = Owner|Status\n"
      "Mandatory.1.5 = Owner|Colour|Size\n[Type Names]\n1 = Data\n1.5 = Table\n";
  kvappcore::set_settings_text_for_test(&ini);
  char* memo = Set(Prop("Status", "new"));
  // The order of these two calls fixes the order of the entries. The defaults append Colour and
  // Empty, then the general mandatory list appends Owner without a value; Status is already there
  // and keeps "new".
  EXPECT_TRUE(InstallPropertyDefaults(1, 5, memo));
  EXPECT_TRUE(InstallMandatoryPropertiesIfNeeded(memo));
  EXPECT_EQ(std::string(memo),
            Prop("Status", "new") + Prop("Colour", "red") + Prop("Empty", "") + Prop("Owner", ""));
  char missing[691];
  // The list for 1.5 is Owner, Colour and Size. Owner is present but empty, which counts as
  // missing, and Size is absent; Colour has a value. That gives 2, with CRLF between the names and
  // none at the end.
  EXPECT_EQ(CheckMissingMandatoryProperties(1, 5, memo, missing, sizeof(missing)), 2);
  EXPECT_STREQ(missing, "Owner\r\nSize");
  EXPECT_STREQ(lpGetMajorTypeName(1), "Data");
  EXPECT_STREQ(lpGetMinorTypeName(1, 5), "Table");
  // The settings name no type 6, so a name is made from its number.
  EXPECT_STREQ(lpGetMinorTypeName(1, 6), "Type 6");

  // A list given by the setter takes the place of the one in the settings: neither Colour=red nor
  // Empty is installed any more.
  KVSetPropertyDefaults(1, 5, "Colour=blue");
  memo = Set("");
  InstallPropertyDefaults(1, 5, memo);
  EXPECT_EQ(std::string(memo), Prop("Colour", "blue"));
  // An empty list is a rule too. It overrides the three names in the settings, so even an empty
  // memo lacks nothing.
  KVSetMandatoryProperties(1, 5, "");
  EXPECT_EQ(CheckMissingMandatoryProperties(1, 5, "", missing, sizeof(missing)), 0);
  EXPECT_STREQ(missing, "");
}

TEST_F(MemoRules, ReadonlyAndDictionaryRules) {
  EXPECT_FALSE(bAnyReadonlyClassType());
  EXPECT_FALSE(IsReadonlyClassTypeInstanceCtrl(nullptr, 3, 26, nullptr));
  KVSetReadonlyClassType(3, 26, TRUE);
  EXPECT_TRUE(bAnyReadonlyClassType());
  EXPECT_TRUE(IsReadonlyClassTypeInstanceCtrl(nullptr, 3, 26, nullptr));
  EXPECT_FALSE(IsReadonlyClassTypeInstanceCtrl(nullptr, 3, 27, nullptr));
  // Taking back the only rule also turns the general answer to false again.
  KVSetReadonlyClassType(3, 26, FALSE);
  EXPECT_FALSE(bAnyReadonlyClassType());

  KVSetTypeDictionaryFlags(3, 12, 0x02);
  // The flags are read from byte 5 of the type's dictionary entry; the neighbouring type 13 must
  // stay at 0.
  EXPECT_EQ(lpDictionaryForMinorType(lpGetCurrAttrData(), 3, 12)[5], 0x02);
  EXPECT_EQ(lpDictionaryForMinorType(lpGetCurrAttrData(), 3, 13)[5], 0);
  EXPECT_EQ(wKVDesignDebugFlags2(), 0);
  KVSetDesignDebugFlags2(8);
  EXPECT_EQ(wKVDesignDebugFlags2(), 8);
}

}  // namespace
