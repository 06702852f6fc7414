/*
 * Checks how script text reaches the file named by the handle. Creating replaces the contents,
 * while appending adds a statement and then the terminator chosen by the control block's server
 * kind. Both return 0 on success and -2 on failure, with a message box caught by the fixture's
 * sink. The tests read the file back as raw bytes, so line ends count.
 */
#include "schema/script_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "kvappcore/strings.h"
#include "kvos/file.h"
#include "schema_fixture.h"

namespace kvadoio {
namespace {

using ScriptFile = testing_support::SchemaTest;

TEST_F(ScriptFile, CreateReplacesTheFileWithTheTextAlone) {
  {
    // The old text is longer than the new one, so a write without truncation would leave its tail
    // behind.
    std::ofstream(ScriptPath()) << "old contents that are longer";
  }
  EXPECT_EQ(CreateScriptFile(handle(), "-- header\r\n"), 0);
  EXPECT_EQ(Script(), "-- header\r\n");
  EXPECT_EQ(CreateScriptFile(handle(), ""), 0);
  EXPECT_EQ(Script(), "");
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(ScriptFile, AppendAddsTheTerminatorOfTheDialect) {
  struct Case {
    int serverKind;
    int noTerminator;
    const char* expected;
  };
  // Kind 1 turns H plus A into "HA\r\nGo\r\n", and kind 2 ends the statement with a semicolon and
  // an empty line. Kinds 0 and 7 add nothing. Any nonzero noTerminator suppresses the ending, as 5
  // does for kind 2.
  const Case cases[] = {
      {1, 0, "A\r\nGo\r\n"}, {2, 0, "A;\r\n\r\n"}, {0, 0, "A"},
      {7, 0, "A"},           {1, 1, "A"},          {2, 5, "A"},
  };
  for (const Case& c : cases) {
    UseDialect(c.serverKind);
    ASSERT_EQ(CreateScriptFile(handle(), "H"), 0);
    EXPECT_EQ(AppendScriptText(handle(), "A", c.noTerminator), 0);
    EXPECT_EQ(Script(), std::string("H") + c.expected) << c.serverKind << "/" << c.noTerminator;
  }
  // A handle without a control block has no dialect.
  handle()->controlBlock = nullptr;
  ASSERT_EQ(CreateScriptFile(handle(), ""), 0);
  EXPECT_EQ(AppendScriptText(handle(), "B", 0), 0);
  EXPECT_EQ(Script(), "B");
}

TEST_F(ScriptFile, AppendCreatesAMissingFileAndKeepsWhatIsThere) {
  EXPECT_EQ(AppendScriptText(handle(), "one", 0), 0);
  EXPECT_EQ(AppendScriptText(handle(), "two", 0), 0);
  EXPECT_EQ(Script(), "one\r\nGo\r\ntwo\r\nGo\r\n");
}

TEST_F(ScriptFile, FailuresShowTheirMessageAndGiveMinusTwo) {
  // The folder does not exist, so neither call can open its file, and each reports that with a
  // message of its own.
  ASSERT_TRUE(SetScriptPath(handle(), root_ + "/missing/script.sql"));
  EXPECT_EQ(CreateScriptFile(handle(), "x"), -2);
  EXPECT_EQ(AppendScriptText(handle(), "x", 0), -2);
  ASSERT_EQ(boxes_.texts.size(), 2u);
  EXPECT_EQ(boxes_.texts[0], KVXResGetLocalStringPtr(28963));
  EXPECT_EQ(boxes_.texts[1], KVXResGetLocalStringPtr(28966));
  EXPECT_EQ(boxes_.types[0], static_cast<UINT>(MB_OK));

  ASSERT_TRUE(SetScriptPath(handle(), ScriptPath()));
  ASSERT_EQ(CreateScriptFile(handle(), "keep"), 0);
  // The file opens this time and the write fails, which has a third message, distinct from that of
  // a failed open.
  kvos::inject_write_fault("script.sql", 2);
  EXPECT_EQ(AppendScriptText(handle(), "statement", 0), -2);
  kvos::clear_faults();
  ASSERT_EQ(boxes_.texts.size(), 3u);
  EXPECT_EQ(boxes_.texts[2], KVXResGetLocalStringPtr(28964));
}

TEST_F(ScriptFile, APathTooLongForTheFieldIsRefusedNotCut) {
  const std::string before = handle()->projectName;
  // This path has 260 characters and is refused, while the one below with 259 fits. A refusal
  // leaves the earlier path in place.
  EXPECT_FALSE(SetScriptPath(handle(), "/" + std::string(259, 'a')));
  EXPECT_EQ(std::string(handle()->projectName), before);
  EXPECT_TRUE(SetScriptPath(handle(), "/" + std::string(258, 'a')));
  // A field without its terminating zero names no file: nothing is written.
  std::memset(handle()->projectName, 'a', sizeof handle()->projectName);
  EXPECT_EQ(AppendScriptText(handle(), "x", 0), -2);
  EXPECT_EQ(CreateScriptFile(handle(), "x"), -2);
}

}  // namespace
}  // namespace kvadoio
