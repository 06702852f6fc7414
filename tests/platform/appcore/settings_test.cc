#include <gtest/gtest.h>

#include <string>

#include "kvappcore/kvdutils.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { kvappcore::set_settings_text_for_test(nullptr); }
  void use(const std::string& text) { kvappcore::set_settings_text_for_test(&text); }
  std::string text(const char* section, const char* key) {
    char buffer[128];
    KVDUtils_ReadSetting(section, key, "<default>", buffer, sizeof(buffer));
    return buffer;
  }
};

TEST_F(SettingsTest, SectionsCommentsQuotesAndCase) {
  use("\xEF\xBB\xBF[Front]\n"
      "Plain = value one \n"
      "Quoted=\"  spaced  \"\n"
      "Single='x'\n"
      "Inner=say \"hi\" now\n"
      "Lone=\"\n"
      "; Hidden=commented\n"
      "# Other=commented\n"
      "[Back] ; the second section\n"
      "Plain=back\n"
      "Number=42\n"
      "[ Third ]\r\n"
      "Number = -7\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"Front", "Plain", "value one"},    // the mark at the file's start is no part of the name
      {"front", "PLAIN", "value one"},    // names compare without regard to case
      {"Front", "Quoted", "  spaced  "},  // quotes keep the spaces, and go
      {"Front", "Single", "x"},
      {"Front", "Inner", "say \"hi\" now"},
      {"Front", "Lone", "\""},
      {"Front", "Hidden", "<default>"},
      {"Front", "Other", "<default>"},
      {"Back", "Plain", "back"},  // a comment after the section name still opens it
      {"Front", "Number", "<default>"},
      {"Third", "Number", "-7"},
      {"Missing", "Plain", "<default>"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.section, c.key), c.want) << c.section << "/" << c.key;
  EXPECT_EQ(KVDUtils_ReadSettingInt("Back", "Number", 5, 0), 42);
  EXPECT_EQ(KVDUtils_ReadSettingInt("Third", "Number", 5, 0), -7);
  EXPECT_EQ(KVDUtils_ReadSettingInt("Front", "Number", 5, 0), 5);
  EXPECT_EQ(KVDUtils_ReadSettingInt("Front", "Plain", 5, 0), 5) << "not a number";
}

TEST_F(SettingsTest, TextIsCutToTheBuffer) {
  use("[S]\nK=abcdef\n");
  char buffer[4] = {'?', '?', '?', '?'};
  EXPECT_EQ(KVDUtils_ReadSetting("S", "K", "", buffer, sizeof(buffer)), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(KVDUtils_ReadSetting("S", "K", "", buffer, 0), 0);
}

}  // namespace
