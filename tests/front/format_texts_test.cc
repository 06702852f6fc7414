/*
 * Checks that the format texts of the strings table can be filled with the arguments their callers
 * pass. The built-in texts in kFormatTexts are the yardstick: the loaded text of each ID is
 * compared with its built-in form, and each ID must turn up in the shipped file. Texts picked at
 * run time are compared with one another. A fixture then puts edited strings files in place to
 * show when TextFormat takes the edited text and when it falls back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "format_texts.h"
#include "kvappcore/strings.h"

namespace {

using kvdbio::texts::kFormatTexts;

// A text of the strings file reads arguments when it holds a directive other
// than "%%".
bool ReadsArguments(const std::string& text) {
  // "%%" is skipped as a pair, so its second sign can't start a directive: "50%%" gives false,
  // "%d%%" gives true. A lone "%" at the end also counts as a directive.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

// Every format text of the front library is shipped and reads the kinds of
// arguments its callers pass.
TEST(FormatTexts, EveryShippedFormatTextFitsItsCallers) {
  // Filled from the list, then crossed off while the file is read, so what remains at the end was
  // not found there.
  std::set<unsigned> known;
  for (const auto& t : kFormatTexts) {
    SCOPED_TRACE(t.id);
    EXPECT_TRUE(known.insert(t.id).second) << "listed twice";
    EXPECT_EQ(KVXResFormatAgrees(KVXResGetLocalStringPtr(t.id), t.builtin), 1)
        << KVXResGetLocalStringPtr(t.id) << " against " << t.builtin;
    EXPECT_STREQ(kvdbio::FormatOf(t.builtin), KVXResGetLocalStringPtr(t.id));
  }
  // Read from the file as shipped, not through a loaded table.
  std::ifstream in(KV_SHIPPED_STRINGS);
  ASSERT_TRUE(in) << KV_SHIPPED_STRINGS;
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    unsigned id = static_cast<unsigned>(std::stoul(line.substr(0, tab)));
    // Passes over IDs that are not in the list, and a listed ID that comes a second time.
    if (known.erase(id) == 0) continue;
    EXPECT_TRUE(ReadsArguments(line.substr(tab + 1))) << line;
  }
  // The message is evaluated only on failure, when the set is not empty and begin() can be read.
  EXPECT_TRUE(known.empty()) << "not in the shipped file: " << *known.begin();
}

// The texts chosen at run time by mode or class stand in for each other.
TEST(FormatTexts, TextsChosenAtRunTimeReadTheSameArguments) {
  namespace t = kvdbio::texts;
  // The first text of a row is compared with the other two; a row with just two alternatives
  // repeats the first to fill the third place.
  const char* groups[][3] = {
      {t::kTraceRead, t::kTraceUpdate, t::kTraceWrite},
      {t::kNestedRead, t::kNestedUpdate, t::kNestedWrite},
      {t::kUnbalancedRead, t::kUnbalancedUpdate, t::kUnbalancedWrite},
      {t::kLockHeldBy, t::kLockReadBySeveral, t::kLockHeldBy},
      {t::kCheckOutClass1, t::kCheckOutClass3, t::kCheckOutClass1},
      {t::kIdentityUnknown, t::kIdentityOtherProduct, t::kIdentityUnknown},
      {t::kEntitiesCopied, t::kEntitiesIndexed, t::kRelationshipsCopied},
      {t::kEntitiesCopied, t::kRelationshipsIndexed, t::kEntitiesCopied},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(g[0]);
    EXPECT_EQ(KVXResFormatAgrees(g[0], g[1]), 1);
    EXPECT_EQ(KVXResFormatAgrees(g[0], g[2]), 1);
  }
}

class EditedStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/kvformat-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    KVXResSetStringtablePath("");
    std::filesystem::remove_all(dir_);
  }
  void Use(const std::string& lines) {
    // The temporary stream is closed at the end of this statement, so the lines are on disk before
    // the path is set.
    std::ofstream(dir_ + "/kv-strings.tsv") << lines;
    KVXResSetStringtablePath(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(EditedStringsTest, ATextThatReadsOtherArgumentsGivesWayToTheBuiltInOne) {
  namespace t = kvdbio::texts;
  struct Case {
    const char* line;
    std::string expected;
  } cases[] = {
      {"5475\t Nochmals (%d)...\n", " Nochmals (3)..."},
      {"5475\t Retrying %s...\n", " Retrying (3)..."},
      {"5475\t Retrying (%d of %d)...\n", " Retrying (3)..."},
      {"5475\t Retrying (%n)...\n", " Retrying (3)..."},
      {"5475\tNo number here.\n", " Retrying (3)..."},
      {"5475\t%d%% done\n", "3% done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Use(c.line);
    EXPECT_EQ(kvdbio::TextFormat(t::kLockRetrying, 3), c.expected);
  }
  Use("40897\tFehler %s: %d/%d (%u)\n");
  EXPECT_EQ(kvdbio::TextFormat(t::kRepositoryEngineError, "4300", -2, 7, 9u), "Fehler 4300: -2/7 (9)");
  // The second directive would read the integer -2 as a string, so the whole edited text is
  // dropped.
  Use("40897\tError %s: %s\n");
  EXPECT_EQ(kvdbio::TextFormat(t::kRepositoryEngineError, "4300", -2, 7, 9u),
            "Error 4300 in the file repository: engine result -2, engine error 7 (IOId 9).");
}

}  // namespace
