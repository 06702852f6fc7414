/*
 * Checks the numbered texts that are read from a kv-strings.tsv file, and the comparison of printf
 * formats that decides whether such a text may replace a built-in one. Each fixture test writes a
 * table into a folder of its own, names that folder with KVXResSetStringtablePath and then asks
 * for texts by number. The path is shared by the whole process, so tests that change it clean up
 * after themselves.
 */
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
  // Makes a subfolder with one string table, so a test can switch between several tables. The
  // unnamed stream closes at the end of its statement, and the file is therefore complete before
  // the folder is returned.
  std::string folder_with(const std::string& name, const std::string& lines) {
    std::string folder = dir_ + "/" + name;
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/kv-strings.tsv") << lines;
    return folder;
  }
  std::string dir_;
};

// Tab, newline and backslash escapes are decoded, but a backslash before another character, as in
// C:\Data\x, or at the end of the line stays as it is. A number that is not in the table yields
// "#" and the number.
TEST_F(StringsTest, EscapesAndBackslashesThatAreNone) {
  KVXResSetStringtablePath(
      folder_with("a", "# comment\n1\tone\\ttwo\\nthree\\\\four\n2\tC:\\Data\\x\n3\tend\\\n")
          .c_str());
  EXPECT_STREQ(KVXResGetLocalStringPtr(1), "one\ttwo\nthree\\four");
  EXPECT_STREQ(KVXResGetLocalStringPtr(2), "C:\\Data\\x");
  EXPECT_STREQ(KVXResGetLocalStringPtr(3), "end\\");
  EXPECT_STREQ(KVXResGetLocalStringPtr(4), "#4");
}

// Both lengths matter. A std::string may keep a short text inside the object itself and a long one
// on the heap, so moving or dropping the stored strings could break one pointer and not the other.
TEST_F(StringsTest, PointersHandedOutOutliveAChangeOfFolder) {
  KVXResSetStringtablePath(folder_with("a", "7\tfirst text, longer than a short string\n8\tab\n").c_str());
  const char* long_text = KVXResGetLocalStringPtr(7);
  const char* short_text = lpStringAddressUtil(0, 8);
  KVXResSetStringtablePath(folder_with("b", "7\tsecond\n").c_str());
  EXPECT_STREQ(KVXResGetLocalStringPtr(7), "second");
  EXPECT_STREQ(long_text, "first text, longer than a short string");
  EXPECT_STREQ(short_text, "ab");
}

// Two formats agree when they read the same number of arguments, of the same kinds and in the same
// order; flags, width and the text between do not count. "%%" reads nothing, and a star reads an
// int of its own, so "%*d" matches "%d %d". Unknown, positional and unfinished directives agree
// with nothing, not even with themselves.
TEST(FormatAgreement, ComparesTheKindsOfTheArgumentsRead) {
  struct Case {
    const char* text;
    const char* builtin;
    int agrees;
  } cases[] = {
      {"plain", "also plain", 1},
      {"%d%%", "%i", 1},
      {"%-10s|%7.7s", "%s %s", 1},
      {"%u and %x", "%d %c", 1},          // int-sized, whatever the sign or form
      {"%hd", "%d", 1},                   // promoted to int
      {"%lu", "%ld", 1},
      {"%lu", "%u", 0},                   // long against int
      {"%llu", "%lu", 0},
      {"%zu", "%lu", 0},
      {"%2.2ld:%2.2lu", "%ld %lu", 1},
      {"%*d", "%d %d", 1},                // a star reads an int
      {"%.*s", "%d %s", 1},
      {"%f %g", "%e %lf", 1},
      {"%Lf", "%f", 0},
      {"%s", "%d", 0},
      {"%s %s", "%s", 0},
      {"%p", "%p", 1},
      {"%n", "%n", 0},                    // writes through its argument
      {"%1$s", "%s", 0},                  // positional
      {"%k", "%k", 0},
      {"ends with %", "", 0},
      {"%ls", "%s", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.builtin);
    EXPECT_EQ(KVXResFormatAgrees(c.text, c.builtin), c.agrees);
  }
  EXPECT_EQ(KVXResFormatAgrees(nullptr, ""), 0);
}

TEST_F(StringsTest, FormattingFallsBackToTheBuiltInText) {
  KVXResSetStringtablePath(folder_with("f", "9\tDone %d of %d\n10\tReads %s where a number goes\n").c_str());
  // Both formats read two ints, so the table's wording is used.
  EXPECT_STREQ(KVXResFormatText(9, "%d/%d"), "Done %d of %d");
  // The table's "%s" would take the caller's int for a pointer, so the built-in text is returned
  // instead.
  EXPECT_STREQ(KVXResFormatText(10, "Number %d"), "Number %d");
  // A number without a text has none to agree.
  EXPECT_STREQ(KVXResFormatText(11, "Count %d"), "Count %d");
}

}  // namespace
