#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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


// The file itself, named by KV_SETTINGS, in a fresh folder: what is kept
// from it never hides a change.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-settings-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/kv.ini";
    if (const char* old = getenv("KV_SETTINGS"); old != nullptr) saved_ = old, had_ = true;
    setenv("KV_SETTINGS", path_.c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      setenv("KV_SETTINGS", saved_.c_str(), 1);
    else
      unsetenv("KV_SETTINGS");
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Sets the file's modification time well into the past, as an old file has.
  void age(const std::string& path) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 1000000000;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  int value() { return KVDUtils_ReadSettingInt("S", "K", -1, 0); }

  std::string dir_, path_, saved_;
  bool had_ = false;
};

TEST_F(SettingsFileTest, EveryChangeOfTheFileIsSeenAtOnce) {
  EXPECT_EQ(value(), -1);  // no file yet
  write(path_, "[S]\nK=1\n");
  EXPECT_EQ(value(), 1);  // it appeared
  // Rewritten at once with text of the same length: the same second, perhaps the same timestamp.
  write(path_, "[S]\nK=2\n");
  EXPECT_EQ(value(), 2);
  write(path_, "[S]\nK=3\n");
  EXPECT_EQ(value(), 3);
  // An old file is kept; rewritten and dated back to the same time, it is read again.
  age(path_);
  EXPECT_EQ(value(), 3);
  EXPECT_EQ(value(), 3);
  write(path_, "[S]\nK=4\n");
  age(path_);
  EXPECT_EQ(value(), 4);
  // Replaced by another file under the same name.
  std::string other = dir_ + "/other.ini";
  write(other, "[S]\nK=5\n");
  age(other);
  ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
  EXPECT_EQ(value(), 5);
  // Another file named, then the file gone.
  write(other, "[S]\nK=6\n");
  setenv("KV_SETTINGS", other.c_str(), 1);
  EXPECT_EQ(value(), 6);
  setenv("KV_SETTINGS", path_.c_str(), 1);
  EXPECT_EQ(value(), 5);
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  EXPECT_EQ(value(), -1);
}

}  // namespace
