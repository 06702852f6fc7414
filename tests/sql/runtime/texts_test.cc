#include "runtime/texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

namespace {

// The conversions of a printf format, one letter per argument it takes: s
// text, d signed (d, i), u unsigned (u, x, X, o); '?' for what no caller of
// this library passes (a length modifier, a '*' width, any other letter).
std::string Conversions(std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) ++i;
    bool odd = false;
    auto digitsOrStar = [&] {
      if (i < format.size() && format[i] == '*') {
        out += '?';
        ++i;
      }
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    };
    digitsOrStar();
    if (i < format.size() && format[i] == '.') {
      ++i;
      digitsOrStar();
    }
    while (i < format.size() && std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos) {
      odd = true;
      ++i;
    }
    char c = i < format.size() ? format[i] : '\0';
    char kind = c == 's' ? 's' : (c == 'd' || c == 'i') ? 'd' : (c == 'u' || c == 'x' || c == 'X' || c == 'o') ? 'u' : '?';
    out += odd ? '?' : kind;
  }
  return out;
}

TEST(FormatTexts, ConversionsAreReadAsPrintfReadsThem) {
  struct Case {
    const char* format;
    const char* conversions;
  };
  const Case cases[] = {
      {"plain", ""},         {"%s", "s"},          {"100%% %s", "s"},     {"%08x %d %u", "udu"},
      {"%-5d|%+i", "dd"},    {"%.20s", "s"},       {"%ld", "?"},          {"%*d", "?d"},
      {"%lu", "?"},          {"%c", "?"},          {"ends in %", "?"},    {"%5.2s%%", "s"},
  };
  for (const Case& c : cases) EXPECT_EQ(Conversions(c.format), c.conversions) << c.format;
}

// Every text the library formats has a wording in the strings file, and that
// wording takes exactly the arguments its callers pass.
TEST(FormatTexts, StringsFileAgreesWithTheCallers) {
  std::set<unsigned> seen;
  for (const kvadoio::FormatTextId& t : kvadoio::kFormatTexts) {
    SCOPED_TRACE(t.id);
    EXPECT_TRUE(seen.insert(t.id).second) << "declared twice";
    std::string text = KVXResGetLocalStringPtr(t.id);
    EXPECT_NE(text, "#" + std::to_string(t.id)) << "no wording in the strings file";
    EXPECT_EQ(Conversions(text), std::string(t.conversions)) << text;
    EXPECT_EQ(Conversions(t.builtin), std::string(t.conversions)) << "built-in wording: " << t.builtin;
  }
}

// A strings file edited so that a text reads other arguments than its callers
// pass: that text falls back to the built-in wording; a text that still agrees
// is used as edited.
TEST(FormatTexts, AnEditedTextThatReadsOtherArgumentsIsNotUsed) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/kv-texts-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  std::ofstream(folder / "kv-strings.tsv") << "28970\tStopped: %s\n"
                                           << "28980\tFrom %s: %s (%s)\n"
                                           << "41238\tUser %d is busy\n";
  KVXResSetStringtablePath(folder.c_str());
  EXPECT_EQ((kvadoio::FormatText<kvadoio::kFatalStopText>(256, "where")), "Stopped: where");
  EXPECT_EQ((kvadoio::FormatText<kvadoio::kSchemaComErrorText>(256, "src", "desc")),
            "The schema could not be written to the database.\r\nSource: src\r\nDescription: desc");
  EXPECT_EQ((kvadoio::FormatText<kvadoio::kWorkspaceUpgradeText>(256, "ann")),
            "User ann is changing this encyclopedia to hold workspaces. Open it again when the change is "
            "finished.");
  // The result is cut to the size given, terminator included.
  EXPECT_EQ((kvadoio::FormatText<kvadoio::kFatalStopText>(6, "where")), "Stopp");
  KVXResSetStringtablePath("");
  fs::remove_all(folder);
}

}  // namespace
