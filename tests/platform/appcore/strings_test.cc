#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kvappcore/strings.h"

namespace {

class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvstrings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    KVXResSetStringtablePath("");
    std::filesystem::remove_all(dir_);
  }
  std::string folder_with(const std::string& name, const std::string& lines) {
    std::string folder = dir_ + "/" + name;
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/kv-strings.tsv") << lines;
    return folder;
  }
  std::string dir_;
};

TEST_F(StringsTest, EscapesAndBackslashesThatAreNone) {
  KVXResSetStringtablePath(
      folder_with("a", "# comment\n1\tone\\ttwo\\nthree\\\\four\n2\tC:\\Data\\x\n3\tend\\\n")
          .c_str());
  EXPECT_STREQ(KVXResGetLocalStringPtr(1), "one\ttwo\nthree\\four");
  EXPECT_STREQ(KVXResGetLocalStringPtr(2), "C:\\Data\\x");
  EXPECT_STREQ(KVXResGetLocalStringPtr(3), "end\\");
  EXPECT_STREQ(KVXResGetLocalStringPtr(4), "#4");
}

TEST_F(StringsTest, PointersHandedOutOutliveAChangeOfFolder) {
  KVXResSetStringtablePath(folder_with("a", "7\tfirst text, longer than a short string\n8\tab\n").c_str());
  const char* long_text = KVXResGetLocalStringPtr(7);
  const char* short_text = lpStringAddressUtil(0, 8);
  KVXResSetStringtablePath(folder_with("b", "7\tsecond\n").c_str());
  EXPECT_STREQ(KVXResGetLocalStringPtr(7), "second");
  EXPECT_STREQ(long_text, "first text, longer than a short string");
  EXPECT_STREQ(short_text, "ab");
}

}  // namespace
