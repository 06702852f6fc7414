/*
 * Checks the text that leaves the runtime as trace notices, as lines in a log file and as rows in
 * a log table, along with the helpers that mask passwords, count characters and print variants.
 * Expected lines take their time from the fixture's clock, so they can be compared exactly. The
 * log tests share a few rules: passwords are masked, long text is cut, and a failure to log comes
 * back as a result code without stopping the process.
 */
#include "runtime/logs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbcs.h"
#include "kvappcore/kvdutils.h"
#include "kvappcore/special_folders.h"
#include "kvdbio/settings.h"
#include "kvos/file.h"
#include "runtime_fixture.h"

namespace {

using kvtest::Notice;

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/kvadoio-logs-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Binary mode keeps the \r\n of the log lines as written. A file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The format has to produce fewer than 128 characters, because strftime leaves the buffer's
// content undefined when the result does not fit.
std::string LocalStamp(time_t t, const char* format) {
  struct tm local {};
  localtime_r(&t, &local);
  char out[128];
  std::strftime(out, sizeof out, format, &local);
  return out;
}

TEST(MaskPasswords, HidesEveryPasswordItemInAText) {
  struct Case {
    const char* text;
    const char* masked;
  };
  // A value ends at the next semicolon unless it is quoted or braced. In "a;b" the semicolon
  // belongs to the value, and a doubled }} or '' is an escaped character and not the end.
  // OldPassword stays because the keyword has to be a whole name.
  const Case cases[] = {
      {"Provider=SQLOLEDB.1;User ID=kv;Password=secret;Data Source=s",
       "Provider=SQLOLEDB.1;User ID=kv;Password=***;Data Source=s"},
      {"open failed: PWD = \"a;b\" on srv", "open failed: PWD = *** on srv"},
      {"pwd={x}}y};A=1", "pwd=***;A=1"},
      {"Password='it''s';B=2", "Password=***;B=2"},
      {"no secret here", "no secret here"},
      {"OldPassword=keep", "OldPassword=keep"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvadoio::MaskPasswords(c.text), c.masked) << c.text;
}

class Logs : public kvtest::RuntimeTest {};

// Depth 2 puts the number and two tabs before the text; without a depth the text goes out as it
// is. A text of 2,000 characters is cut to 1,023. With no callback or no control block the line is
// dropped.
TEST_F(Logs, TraceLinesAreIndentedByDepth) {
  kvadoio::WriteIndentedIoLog(cb, "TransactionBegin");
  kvadoio::WriteIndentedIoLog(cb, "Lock SingleThread", 2);
  kvadoio::WriteIndentedIoLog(cb, "connect Provider=SQLOLEDB.1;Password=pw");
  kvadoio::WriteIndentedIoLog(cb, std::string(2000, 'x'));
  const std::vector<Notice>& n = kvtest::Notices();
  ASSERT_EQ(n.size(), 4u);
  for (const Notice& x : n) EXPECT_EQ(x.level, 99);
  EXPECT_EQ(n[0].text, "TransactionBegin");
  EXPECT_EQ(n[1].text, "  2 > \t\tLock SingleThread");
  EXPECT_EQ(n[2].text, "connect Provider=SQLOLEDB.1;Password=***");
  EXPECT_EQ(n[3].text.size(), 1023u);
  cb->statusCallback = nullptr;
  kvadoio::WriteIndentedIoLog(cb, "dropped");
  kvadoio::WriteIndentedIoLog(nullptr, "dropped");
  EXPECT_EQ(kvtest::Notices().size(), 4u);
}

class SpecialLog : public kvtest::RuntimeTest {
 public:
  SpecialLog() {
    h.controlBlock = cb;
    h.StoreType = 3;
    std::strcpy(cb->userId, "ANNA");
    path = folder.path() + "/trans.log";
    std::strcpy(cb->LogTransFullFilePath, path.c_str());
  }
  // The number after the user is the count of writes lost since the last line that got through.
  // Call this right after the write it describes, since it reads the clock at that moment.
  std::string Line(int failures, const char* text) {
    return LocalStamp(clock.now(), "%c") + "    ANNA " + std::to_string(failures) + " " + text + "\r\n";
  }
  TempFolder folder;
  EncyclopediaHandle h{};
  std::string path;
};

TEST_F(SpecialLog, AppendsLinesAndCountsFailedWrites) {
  ASSERT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(KVADOIO_SpecialLog(&h, 1, "first"), 0);
  std::string expected = Line(0, "first");
  EXPECT_EQ(ReadAll(path), expected);

  // Another writer holds the file: each attempt gives up after 250 ms.
  HFILE holder = _lopen(path.c_str(), OF_READWRITE);
  ASSERT_NE(holder, HFILE_ERROR);
  ASSERT_TRUE(LockFile(holder, 0, 0, 0, 0));
  for (int i = 0; i < 2; ++i) {
    DWORD before = clock.ticks();
    EXPECT_EQ(KVADOIO_SpecialLog(&h, 1, "lost"), -2);
    EXPECT_GE(clock.ticks() - before, 250u);
    EXPECT_LT(clock.ticks() - before, 260u);
  }
  EXPECT_EQ(+cb->specialLogFailures, 2);
  UnlockFile(holder, 0, 0, 0, 0);
  _lclose(holder);

  // The first line after the lock reports the two lost writes and sets the counter back, which is
  // why the next line shows 0.
  EXPECT_EQ(KVADOIO_SpecialLog(&h, 1, "after two failures"), 0);
  expected += Line(2, "after two failures");
  EXPECT_EQ(KVADOIO_SpecialLog(&h, 1, "Password=pw;then"), 0);
  expected += Line(0, "Password=***;then");
  EXPECT_EQ(ReadAll(path), expected);
}

// A log number that is unknown or has no path gives -2. A store of type 1, a handle without a
// control block and a null handle give 0. None of these calls creates the file.
TEST_F(SpecialLog, WhatIsNotWritten) {
  EXPECT_EQ(KVADOIO_SpecialLog(&h, 3, "x"), -2);
  EXPECT_EQ(KVADOIO_SpecialLog(&h, 2, "x"), -2) << "the second log has no path";
  h.StoreType = 1;
  EXPECT_EQ(KVADOIO_SpecialLog(&h, 1, "file repository"), 0);
  h.StoreType = 3;
  EncyclopediaHandle bare{};
  bare.StoreType = 3;
  EXPECT_EQ(KVADOIO_SpecialLog(&bare, 1, "no control block"), 0);
  EXPECT_EQ(KVADOIO_SpecialLog(nullptr, 1, "no handle"), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SpecialLog, StoredPathsMustBeAbsoluteAndPlain) {
  char temp[260];
  ASSERT_EQ(KVDUtils_SpecialFolderLocation(KV_FOLDER_TEMPORARY, temp, sizeof temp), 1);
  struct Case {
    std::string stored;
    std::string used;
  };
  // A refused path keeps its file name and moves to the temporary folder, so /missing/cmd.log
  // becomes cmd.log there. With no file name left, kvadoio.log is used. An empty path stays empty
  // and is not traced. The temporary folder's text must already end with a separator.
  const Case cases[] = {
      {"", ""},
      {path, path},
      {"relative/trans.log", std::string(temp) + "trans.log"},
      {folder.path() + "/../etc/trans.log", std::string(temp) + "trans.log"},
      {folder.path() + "/missing/cmd.log", std::string(temp) + "cmd.log"},
      {folder.path() + "/", std::string(temp) + "kvadoio.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    kvtest::Notices().clear();
    EXPECT_EQ(kvadoio::SpecialLogPath(cb, c.stored), c.used);
    EXPECT_EQ(kvtest::Notices().size(), c.stored == c.used ? 0u : 1u) << "a refused path is traced";
  }
}

class LogTable : public kvtest::RuntimeTest {
 public:
  LogTable() {
    h.controlBlock = cb;
    h.StoreType = 3;
    // Two connections are open so that the #2 in the expected lines proves which one was chosen.
    Open(1);
    Open(2);
    std::strcpy(settings.userName, "ANNA");
    std::strcpy(settings.appTitle, "Modeller 7");
    script.on_prefix("Insert Into").always();
    script.clear_log();
  }
  std::string Date() { return LocalStamp(clock.now() + cb->serverClockOffset, "%Y/%m/%d %H:%M:%S"); }
  EncyclopediaHandle h{};
  GlobalSettings settings{};
};

TEST_F(LogTable, InsertsOneRowOnTheIdentityConnection) {
  // The offset is in seconds and moves the row's date two minutes ahead of the local clock. The
  // 120 in the expected CONVERT is that function's date style and unrelated to it.
  cb->serverClockOffset = 120;
  EXPECT_EQ(ADO_WriteEncyLogEntry(&h, &settings, "Error.Log", "it's gone", 0), 1);
  // Of the 300 characters 255 are kept. The first call shows the other two changes: the dot in the
  // table name becomes an underscore, and the quote in the message is doubled.
  EXPECT_EQ(ADO_WriteEncyLogEntry(&h, &settings, "IOLog", std::string(300, 'm').c_str(), 0), 1);
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{
                "execute #2 type=1 options=129 text=Insert Into Error_Log (Message, UserId, Version, Date) "
                "Values (N'it''s gone', N'ANNA', N'Modeller 7', CONVERT(datetime, N'" + Date() + "', 120))",
                "execute #2 type=1 options=129 text=Insert Into IOLog (Message, UserId, Version, Date) Values "
                "(N'" + std::string(255, 'm') + "', N'ANNA', N'Modeller 7', CONVERT(datetime, N'" + Date() +
                    "', 120))"}));
  EXPECT_EQ(+cb->logTableGuard, 0u);
}

TEST_F(LogTable, OracleDatesAndRefusals) {
  kvado::scripted::Scope oracle;
  // The first insert is accepted and the second refused, in that order.
  oracle.script().on_prefix("Insert Into").once();
  oracle.script().on_prefix("Insert Into").fail(DB_E_ERRORSINCOMMAND);
  kvado::ConnectionPtr c = kvado::Connection::Create();
  c->Open("Provider=OraOLEDB.Oracle.1;Data Source=orcl;User ID=kv;Password=pw");
  kvadoio::StoreConnection(cb, 2, c);
  cb->ServerKind = 2;
  EXPECT_EQ(ADO_WriteEncyLogEntry(&h, &settings, "Error.Log", "Password=pw failed", 0), 1);
  // A row the server refuses is reported as not written, and nothing stops.
  EXPECT_EQ(ADO_WriteEncyLogEntry(&h, &settings, "Error.Log", "refused", 0), 0);
  std::vector<std::string> lines = oracle.script().lines();
  // The connection's opening is the first line, so the accepted insert is at index 1. It reads #1
  // although it sits in slot 2, because numbering belongs to the script.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1],
            "execute #1 type=1 options=129 text=Insert Into Error_Log (Message, UserId, Version, KVDate) Values "
            "(N'Password=*** failed', N'ANNA', N'Modeller 7', TO_DATE(N'" + Date() +
                "', 'YYYY/MM/DD HH24:MI:SS'))");
  EXPECT_EQ(+cb->logTableGuard, 0u);
}

TEST_F(LogTable, NothingIsSentWithoutAConnectionAPlainNameOrDuringARow) {
  struct Case {
    const char* what;
    const char* table;
    int32_t result;
  };
  const Case cases[] = {
      {"name with a blank", "Error Log.log", 0},
      {"name with a statement", "T;DROP TABLE Entity", 0},
      {"name with a second dot", "a.b.c", 0},
      {"empty name", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ADO_WriteEncyLogEntry(&h, &settings, c.table, "m", 0), c.result) << c.what;
  // While the guard is set, a nested call returns 1 without sending anything, so logging cannot
  // call itself endlessly. The missing connection and control block below return 0.
  cb->logTableGuard = 1;
  EXPECT_EQ(ADO_WriteEncyLogEntry(&h, &settings, "Error.Log", "re-entered", 0), 1);
  cb->logTableGuard = 0;
  kvadoio::StoreConnection(cb, 2, nullptr);
  EXPECT_EQ(ADO_WriteEncyLogEntry(&h, &settings, "Error.Log", "no identity connection", 0), 0);
  EncyclopediaHandle bare{};
  EXPECT_EQ(ADO_WriteEncyLogEntry(&bare, &settings, "Error.Log", "no control block", 0), 0);
  EXPECT_TRUE(script.entries("execute").empty());
  EXPECT_EQ(NoticesAt(99).size(), 4u) << "each refused name is traced";
}

TEST(TextRoutines, CountDbcsCharacters) {
  // The literal is split because B is a hex digit and would otherwise become part of the \xA0
  // escape. The four bytes count as four characters here, and as three once Japanese is set and
  // the middle two form one character.
  EXPECT_EQ(kvadoio::CountDbcsCharacters("A\x82\xA0" "B"), 4u);
  const std::string japanese = "[intl]\nsLanguage=JPN\n";
  kvappcore::set_settings_text_for_test(&japanese);
  kvstrings::reset_dbcs_detection_for_test();
  EXPECT_EQ(kvadoio::CountDbcsCharacters("A\x82\xA0" "B"), 3u);
  EXPECT_EQ(kvadoio::CountDbcsCharacters(""), 0u);
  // Both the settings and the remembered detection have to be put back, or later tests would still
  // count in Japanese.
  kvappcore::set_settings_text_for_test(nullptr);
  kvstrings::reset_dbcs_detection_for_test();
}

TEST(TextRoutines, VariantToText) {
  DECIMAL negative = kvcom::decimal_from_int64(-42);
  kvado::Value array = kvado::Value::array(SafeArrayCreateVector(VT_I4, 0, 4));
  kvado::Value currency;
  currency.vt = VT_CY;
  // Currency is stored in ten-thousandths, so 123450 is 12.345, which prints rounded as 12.35. The
  // date 45279.5 is noon on 19 December 2023 and prints without its time.
  currency.cyVal = 123450;
  struct Case {
    kvado::Value v;
    const char* text;
  };
  const Case cases[] = {
      {kvado::Value(), "NULL"},
      {kvado::Value::null(), "NULL"},
      {kvado::Value(int16_t(-5)), "-5"},
      {kvado::Value(int32_t(70000)), "70000"},
      {kvado::Value(negative), "-42"},
      {kvado::Value(1.5), "1.500000"},
      {currency, "12.35"},
      {kvado::Value::from_date(45279.5), "12 19 23"},
      {kvado::Value("text"), "text"},
      {kvado::Value(true), "TRUE"},
      {kvado::Value(uint8_t(10)), "0x0A"},
      {kvado::Value::error(E_FAIL), "VT_ERROR"},
      {array, "Array of VT_I4"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvadoio::VariantToText(c.v), c.text) << c.text;
  kvado::Value odd;
  odd.vt = 99;
  EXPECT_EQ(kvadoio::VariantToText(odd), "Fish");
  // Sets the type back to empty before odd is destroyed, so that its cleanup does not meet the
  // unknown type 99.
  odd.vt = VT_EMPTY;
}

}  // namespace
