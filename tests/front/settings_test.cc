/*
 * Checks how the library's global state is set up, filled from a settings file, changed by the
 * setters and released. Most tests write a settings file, call InitGlobal, which reads it, and
 * then look at g_settings and at the handle it returns. Both are shared by the whole process, so a
 * value set in one step is visible in the next until the globals are initialised again or
 * released. Two groups at the end need no such state: the performance counters work on a local
 * handle and the GUID text on a plain buffer.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "front_state.h"
#include "kvdbio/handle_api.h"
#include "kvdbio/settings_api.h"
#include "kvos/guid.h"
#include "kvos/memory.h"
#include "kvos/module.h"
#include "kvui/ui.h"

namespace {

using kvtest::FrontStateTest;
using SettingsTest = FrontStateTest;

// Looks up the module that contains this very function, and keeps its path up to and including the
// last slash. Without a slash, rfind gives npos, npos + 1 wraps to 0 and the result is empty.
std::string ProgramFolder() {
  char path[4096];
  GetModuleFileNameA(KvModuleFromAddress(reinterpret_cast<const void*>(&ProgramFolder)), path,
                     sizeof path);
  std::string p(path);
  return p.substr(0, p.rfind('/') + 1);
}

TEST_F(SettingsTest, StartValuesWithoutASettingsFile) {
  EncyclopediaHandle* g = InitGlobal();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(KVDBIO_GetControlBlock(), g);
  EncyclopediaHandle zero;
  std::memset(static_cast<void*>(&zero), 0, sizeof zero);
  // The new handle must be zero in all its bytes, padding included, so it is compared as raw
  // memory.
  EXPECT_EQ(std::memcmp(g, &zero, sizeof zero), 0);

  const GlobalSettings* s = kvdbio::g_settings;
  ASSERT_NE(s, nullptr);
  // Pins the size of the settings block; a field added or resized shows up here.
  EXPECT_EQ(GlobalSize(kvdbio::g_settingsMem), 890u);
  EXPECT_EQ(std::string(s->lockSignature, 4), "QRT5");
  EXPECT_EQ(std::string(s->programFolder), ProgramFolder());
  // The unary plus passes the value of the field. EXPECT_EQ takes its arguments by reference, and
  // a reference cannot be bound to a field of a packed struct.
  EXPECT_EQ(+s->lockValueA, 0u);
  EXPECT_EQ(+s->lockRetryTotal, 3000u);
  EXPECT_EQ(+s->lockValueC, 100u);
  EXPECT_EQ(+s->lockRetryInterval, 100u);
  EXPECT_EQ(+s->networkLogOptions, 0);
  EXPECT_EQ(+s->generalLog, 1u);
  EXPECT_EQ(std::string(s->logFolder), ProgramFolder());
  EXPECT_STREQ(s->localeDecimal, ".");
  EXPECT_EQ(+s->localeNumber1, 0u);
  EXPECT_STREQ(s->localeDate, "/");
  EXPECT_EQ(+s->localeNumber2, 0u);
  EXPECT_STREQ(s->localeTime, ":");
  EXPECT_STREQ(s->amSuffix, "AM");
  EXPECT_STREQ(s->pmSuffix, "PM");
  EXPECT_EQ(+s->stringTable, 0u);
  EXPECT_TRUE(kvdbio::g_initialised);
}

// One row: the lines put under the section heading and the five values expected from them. A value
// not mentioned in the lines is expected at its default, unless another one changes that default.
struct LockCase {
  const char* name;
  const char* lines;  // of the [Repository] section
  uint32_t valueA, retryTotal, valueC, retryInterval;
  uint16_t networkLogOptions;
};

class LockSettingsTest : public FrontStateTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockSettingsTest, ReadWithDefaultsAndRanges) {
  const LockCase& c = GetParam();
  // The file must be there before InitGlobal, which reads it once.
  WriteSettings(std::string("[Repository]\n") + c.lines);
  ASSERT_NE(InitGlobal(), nullptr);
  const GlobalSettings* s = kvdbio::g_settings;
  EXPECT_EQ(+s->lockValueA, c.valueA);
  EXPECT_EQ(+s->lockRetryTotal, c.retryTotal);
  EXPECT_EQ(+s->lockValueC, c.valueC);
  EXPECT_EQ(+s->lockRetryInterval, c.retryInterval);
  EXPECT_EQ(+s->networkLogOptions, c.networkLogOptions);
}

// Values outside their range fall back to the default. A start time of 100 is a valid default for
// the total, which takes it, and the start time becomes 0. A start time of 20 is below the lowest
// total of 50, so the total becomes 3000, the start time stays and the step time takes 20 as its
// default. For the log options 65537 is 0x10001, whose low 16 bits are 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockSettingsTest,
    ::testing::Values(
        LockCase{"Empty", "", 0, 3000, 100, 100, 0},
        // The total time's default is the value just read, which is in range.
        LockCase{"StartTimeBecomesTheTotal", "NetworkRetryStartTime=100\n", 0, 100, 100, 100, 0},
        LockCase{"StartTimeTooSmallForTheTotal", "NetworkRetryStartTime=20\n", 20, 3000, 20, 100,
                 0},
        LockCase{"StartTimeOutOfRange", "NetworkRetryStartTime=5001\n", 0, 3000, 100, 100, 0},
        LockCase{"TotalTime", "NetworkRetryTotalTime=5000\n", 0, 5000, 100, 100, 0},
        LockCase{"TotalTimeLowest", "NetworkRetryTotalTime=50\n", 0, 50, 100, 100, 0},
        LockCase{"TotalTimeTooShort", "NetworkRetryTotalTime=49\n", 0, 3000, 100, 100, 0},
        LockCase{"TotalTimeHighest", "NetworkRetryTotalTime=30000\n", 0, 30000, 100, 100, 0},
        LockCase{"TotalTimeTooLong", "NetworkRetryTotalTime=30001\n", 0, 3000, 100, 100, 0},
        LockCase{"TotalTimeClearsTheStartTime",
                 "NetworkRetryStartTime=20\nNetworkRetryTotalTime=800\n", 0, 800, 100, 100, 0},
        LockCase{"StepTime", "NetworkRetryStepTime=1\n", 0, 3000, 1, 100, 0},
        LockCase{"StepTimeHighest", "NetworkRetryStepTime=5000\n", 0, 3000, 5000, 100, 0},
        LockCase{"StepTimeZero", "NetworkRetryStepTime=0\n", 0, 3000, 100, 100, 0},
        LockCase{"IntervalZeroIsAccepted", "NetworkRetryIntervalTime=0\n", 0, 3000, 100, 0, 0},
        LockCase{"IntervalHighest", "NetworkRetryIntervalTime=5000\n", 0, 3000, 100, 5000, 0},
        LockCase{"IntervalTooLong", "NetworkRetryIntervalTime=5001\n", 0, 3000, 100, 100, 0},
        LockCase{"IntervalNotANumber", "NetworkRetryIntervalTime=soon\n", 0, 3000, 100, 100, 0},
        LockCase{"NetworkLogOptions", "NetworkLogOptions=7\n", 0, 3000, 100, 100, 7},
        LockCase{"NetworkLogOptionsKeepTheLowWord", "NetworkLogOptions=65537\n", 0, 3000, 100,
                 100, 1},
        LockCase{"KeysInOtherCase", "networkretrytotaltime=700\n", 0, 700, 100, 100, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, OtherSectionsAreNotRead) {
  // 700 is a valid total time, so it would show up if the section name were ignored.
  WriteSettings("[Other]\nNetworkRetryTotalTime=700\n");
  ASSERT_NE(InitGlobal(), nullptr);
  EXPECT_EQ(+kvdbio::g_settings->lockRetryTotal, 3000u);
}

// One row: the text after LogOptions= and the log switch and folder expected from it.
struct LogCase {
  const char* name;
  const char* value;
  uint32_t generalLog;
  const char* folder;  // null: the program folder
};

class LogOptionsTest : public FrontStateTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogOptionsTest, SwitchAndFolder) {
  const LogCase& c = GetParam();
  WriteSettings(std::string("[Repository]\nLogOptions=") + c.value + "\n");
  ASSERT_NE(InitGlobal(), nullptr);
  const GlobalSettings* s = kvdbio::g_settings;
  EXPECT_EQ(+s->generalLog, c.generalLog);
  // The program folder is known at run time alone, so the table marks it with null.
  EXPECT_EQ(std::string(s->logFolder), c.folder != nullptr ? c.folder : ProgramFolder());
}

// Words are separated by a comma or a semicolon. The first switches the log off if it is OFF in
// any case, and leaves it on otherwise; the second is the folder, which gets a trailing slash if
// it has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogOptionsTest,
    ::testing::Values(LogCase{"Empty", "", 1, nullptr},
                      LogCase{"Off", "OFF", 0, nullptr},
                      LogCase{"OffInOtherCase", "off", 0, nullptr},
                      LogCase{"OnWithFolder", "ON,/var/log/kv", 1, "/var/log/kv/"},
                      // Folder names keep their case; a trailing separator is not doubled.
                      LogCase{"OffWithFolder", "Off;/srv/Logs/", 0, "/srv/Logs/"},
                      LogCase{"AnyFirstWordKeepsTheLog", "yes,/tmp/x", 1, "/tmp/x/"},
                      // Empty words are skipped, so a lone folder is the first word.
                      LogCase{"LoneFolderIsTheFirstWord", ",/tmp/y", 1, nullptr},
                      LogCase{"ThirdWordIgnored", "OFF,/a,/b", 0, "/a/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, LocaleValuesFromTheIntlSection) {
  // Each value differs from its start value, so a key that is not read cannot pass unnoticed.
  WriteSettings("[intl]\nsDecimal=,\niDate=1\nsDate=.\niTime=1\nsTime=h\ns1159=vorm\n"
                "s2359=nachmittag\n");
  ASSERT_NE(InitGlobal(), nullptr);
  const GlobalSettings* s = kvdbio::g_settings;
  EXPECT_STREQ(s->localeDecimal, ",");
  EXPECT_EQ(+s->localeNumber1, 1u);
  EXPECT_STREQ(s->localeDate, ".");
  EXPECT_EQ(+s->localeNumber2, 1u);
  EXPECT_STREQ(s->localeTime, "h");
  EXPECT_STREQ(s->amSuffix, "vorm");
  EXPECT_STREQ(s->pmSuffix, "nach");  // 4 characters and a terminator
}

TEST_F(SettingsTest, InitAgainStartsOverAndUnloadReleases) {
  WriteSettings("[Repository]\nNetworkRetryTotalTime=700\n");
  EncyclopediaHandle* first = InitGlobal();
  ASSERT_NE(first, nullptr);
  // Changed in memory and not in the file, so the 100 expected below proves that the second call
  // sets up the block afresh.
  kvdbio::g_settings->lockValueC = 4;
  WriteSettings("");
  EncyclopediaHandle* second = InitGlobal();
  ASSERT_NE(second, nullptr);
  // The control block has a new address after a second initialisation, so a pointer kept from the
  // first must not be used any more.
  EXPECT_NE(first, second);
  EXPECT_EQ(KVDBIO_GetControlBlock(), second);
  EXPECT_EQ(+kvdbio::g_settings->lockRetryTotal, 3000u);
  EXPECT_EQ(+kvdbio::g_settings->lockValueC, 100u);

  kvdbio::ReleaseGlobals();
  EXPECT_EQ(kvdbio::g_settings, nullptr);
  EXPECT_EQ(kvdbio::g_settingsMem, nullptr);
  EXPECT_FALSE(kvdbio::g_initialised);
  kvdbio::ReleaseGlobals();  // a second unload does nothing
}

TEST_F(SettingsTest, InitWithoutMemoryGivesNull) {
  // Makes the next global allocation fail. The call must then give null and leave nothing half set
  // up: no settings, no control block and no initialised flag.
  kvos::fail_next_global_allocs(1);
  EXPECT_EQ(vKVDBIO_InitGlobal(), nullptr);
  EXPECT_EQ(kvdbio::g_settings, nullptr);
  EXPECT_EQ(KVDBIO_GetControlBlock(), nullptr);
  EXPECT_FALSE(kvdbio::g_initialised);
}

TEST_F(SettingsTest, ModuleLoadSetsTheMaskSizeAndTheModule) {
  // The test makes no InitGlobal call, as these two values must not depend on it.
  EXPECT_EQ(kvdbio::g_class3MaskSize, 1287);
  EXPECT_NE(kvdbio::g_module, nullptr);
}

// The application title: title followed by suffix, at most 29 characters.
TEST_F(SettingsTest, TitleIsCutAt29Characters) {
  ASSERT_NE(InitGlobal(), nullptr);
  // 20 + 20 characters are cut to 29, which keeps the whole title and 9 characters of the suffix.
  char* title = KVDBSetGlobals(nullptr, nullptr, std::string(20, 't').c_str(),
                               std::string(20, 's').c_str(), nullptr);
  // The result points into the settings block, so the next call that sets a title overwrites the
  // text behind it.
  ASSERT_EQ(title, kvdbio::g_settings->appTitle);
  EXPECT_EQ(std::string(title), std::string(20, 't') + std::string(9, 's'));
  // A null title or suffix counts as empty text when the other part is given.
  EXPECT_STREQ(KVDBSetGlobals(nullptr, nullptr, "Modeller", nullptr, nullptr), "Modeller");
  EXPECT_STREQ(KVDBSetGlobals(nullptr, nullptr, nullptr, " (read only)", nullptr),
               " (read only)");
  // The handle form leaves the title alone when neither part is given.
  KVDBSetGlobals_E(KVDBIO_GetControlBlock(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(kvdbio::g_settings->appTitle, " (read only)");
}

TEST_F(SettingsTest, TitleCutKeepsDoubleByteCharactersWhole) {
  // 28 single-byte characters, then a Japanese character (lead 0x82, trail 0xA0).
  const std::string title = std::string(28, 'a') + "\x82\xA0" + "b";
  ASSERT_NE(InitGlobal(), nullptr);
  EXPECT_EQ(std::string(KVDBSetGlobals(nullptr, nullptr, title.c_str(), "", nullptr)),
            title.substr(0, 29));  // single-byte system: bytes are characters

  WriteSettings("[intl]\nsLanguage=JPN\n");
  // The detection keeps its first answer, so it has to be reset before the new language setting
  // can take effect.
  kvstrings::reset_dbcs_detection_for_test();
  // The lead byte is the 29th and its trail byte would be the 30th. The whole character is
  // dropped, which leaves 28 bytes. With 27 letters in front, the pair ends exactly at 29 and
  // stays.
  EXPECT_EQ(std::string(KVDBSetGlobals(nullptr, nullptr, title.c_str(), "", nullptr)),
            std::string(28, 'a'));
  const std::string whole = std::string(27, 'a') + "\x82\xA0" + "b";
  EXPECT_EQ(std::string(KVDBSetGlobals(nullptr, nullptr, whole.c_str(), "", nullptr)),
            whole.substr(0, 29));
}

TEST_F(SettingsTest, CallerContextGoesToTheHandle) {
  EncyclopediaHandle* g = InitGlobal();
  ASSERT_NE(g, nullptr);
  uint8_t record[6800] = {};
  uint32_t delay = 750, sql = 1;
  // The caller's record is read at fixed byte offsets: the delay at 6627 and the SQL flag at 6713.
  // Both are odd, so the values are copied in with memcpy and not stored through a uint32_t
  // pointer.
  std::memcpy(record + 6627, &delay, 4);
  std::memcpy(record + 6713, &sql, 4);
  uint8_t logContext[2400] = {};
  int window = 0;
  KVDBSetGlobals(record, logContext, "Title", "", &window);
  EXPECT_EQ(+g->logContext, logContext);
  EXPECT_EQ(+g->mainWindow, &window);
  EXPECT_EQ(+g->panelDelay, 750u);
  EXPECT_EQ(+g->sqlRepository, 1u);
  // The SQL-repository flag is never cleared here.
  std::memset(record, 0, sizeof record);
  // The record is now all zero. The delay follows it back to 0, while the SQL flag stays at 1.
  KVDBSetGlobals_E(g, record, logContext, nullptr, nullptr, nullptr);
  EXPECT_EQ(+g->sqlRepository, 1u);
  EXPECT_EQ(+g->panelDelay, 0u);

  EXPECT_EQ(DBLogOut(), 0);
  EXPECT_EQ(+g->logContext, nullptr);
  // The first logout has cleared the context, so it is set again to give the handle form something
  // to clear.
  g->logContext = logContext;
  EXPECT_EQ(DBLogOut_E(g), 0);
  EXPECT_EQ(+g->logContext, nullptr);
}

TEST_F(SettingsTest, GlobalEncyclopediaPathKeeps1023Characters) {
  EncyclopediaHandle* g = InitGlobal();
  ASSERT_NE(g, nullptr);
  KVDBSetGlobalEncyclopediaPath("/data/ency/");
  EXPECT_STREQ(g->encyPath, "/data/ency/");
  // Longer paths are cut without an error; 1023 characters and the terminator make 1024 bytes.
  KVDBSetGlobalEncyclopediaPath(std::string(1500, 'p').c_str());
  EXPECT_EQ(std::string(g->encyPath), std::string(1023, 'p'));
}

TEST_F(SettingsTest, NetworkAndSummitModes) {
  // The setter returns the value it was given, while the query turns any value that is not zero,
  // here 5, into 1.
  EXPECT_EQ(KVDBIO_SetNetworkVersion(5), 5);
  EXPECT_EQ(IsNetworkLogVersion(), 1);
  EXPECT_EQ(KVDBIO_SetNetworkVersion(0), 0);
  EXPECT_EQ(IsNetworkLogVersion(), 0);
  EXPECT_EQ(KVDBIO_SetSummitVersion(1), 1);
  EXPECT_EQ(kvdbio::g_summitMode, 1);
}

// Counts the change notices and answers message boxes with OK. The value starts at 99, so a notice
// carrying 0 can be told from no notice at all.
class RecordingSink : public kvui::Sink {
 public:
  int message_box(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
  void adjust_for_new_object(DWORD value) override {
    ++notices;
    last = value;
  }
  int notices = 0;
  DWORD last = 99;
};

TEST_F(SettingsTest, EncyclopediaChangeIsToldAtOnceOrAtTheLastClose) {
  RecordingSink sink;
  // The sink is a local object, so the previous one is kept and set again before the test ends;
  // otherwise the library would hold a dangling pointer.
  kvui::Sink* previous = kvui::set_sink(&sink);
  EncyclopediaHandle* g = InitGlobal();
  ASSERT_NE(g, nullptr);
  g->openCount = 1;
  // While an encyclopedia is open, the change is just remembered in bit 0 of changeNoted and the
  // sink hears nothing.
  KVDBIO_NoteEncyChange();
  EXPECT_EQ(g->changeNoted & 1u, 1u);
  EXPECT_EQ(sink.notices, 0);
  g->openCount = 0;
  g->changeNoted = 0;
  // With no encyclopedia open there is no later close to wait for, so the sink is told at once and
  // the bit stays clear.
  KVDBIO_NoteEncyChange();
  EXPECT_EQ(+g->changeNoted, 0u);
  EXPECT_EQ(sink.notices, 1);
  EXPECT_EQ(sink.last, 0u);
  kvui::set_sink(previous);
}

TEST(PerformanceData, WrittenInOrder) {
  EncyclopediaHandle h;
  std::memset(static_cast<void*>(&h), 0, sizeof h);
  // Seven different values, so two outputs that are swapped would be noticed. The result 7 is the
  // number of values written.
  h.perfCloses = 1;
  h.perfMsOpening = 2;
  h.perfMsOpen = 3;
  h.perfLockHolds = 4;
  h.perfMsHeld = 5;
  h.perfLockWaits = 6;
  h.perfMsWaited = 7;
  uint32_t v[7] = {};
  EXPECT_EQ(vKVDBIO_GetPerformanceData(&h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 7u);
  EXPECT_EQ(std::vector<uint32_t>(v, v + 7), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  // SQL mode: the second value is the time inside transactions.
  h.sqlSwitch = 1;
  // The second output now takes perfMsOpen, so 3 appears twice and the 2 of perfMsOpening is not
  // given out.
  EXPECT_EQ(vKVDBIO_GetPerformanceData(&h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 7u);
  EXPECT_EQ(std::vector<uint32_t>(v, v + 7), (std::vector<uint32_t>{1, 3, 3, 4, 5, 6, 7}));
  EXPECT_EQ(vKVDBIO_GetPerformanceData(nullptr, &v[0], nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr),
            0u);
}

// Accepts 36 characters in groups of 8, 4, 4, 4 and 12 with hyphens between them, lower-case hex
// digits and no braces. The cast is needed because isdigit is undefined for negative char values.
bool IsGuidText(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? s[i] != '-' : !(std::isdigit(static_cast<unsigned char>(s[i])) ||
                                 (s[i] >= 'a' && s[i] <= 'f')))
      return false;
  }
  return true;
}

TEST(StringGuid, SizesAndFailure) {
  char buf[64];
  // The marker characters show how far a call writes. With a size of 37 the text takes 36 bytes
  // and the terminator one, so buf[37] must still be a marker.
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(bGetStringGUID(buf, 37), 1);
  EXPECT_TRUE(IsGuidText(buf)) << buf;
  EXPECT_EQ(buf[37], '#');
  std::string first = buf;
  ASSERT_EQ(bGetStringGUID(buf, 37), 1);
  EXPECT_NE(first, std::string(buf));

  std::memset(buf, '#', sizeof buf);
  // A buffer that is too small still counts as success: the text is cut to 9 characters and
  // terminated within the 10 bytes.
  ASSERT_EQ(bGetStringGUID(buf, 10), 1);
  EXPECT_EQ(std::strlen(buf), 9u);
  EXPECT_EQ(buf[10], '#');

  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(bGetStringGUID(buf, 0), 0);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(bGetStringGUID(nullptr, 37), 0);

  // A failed creation must leave the buffer as it was. The switch is turned off again right after
  // the call, since it would also make later GUID requests fail.
  kvos::fail_guid_creation(true);
  EXPECT_EQ(bGetStringGUID(buf, 37), 0);
  kvos::fail_guid_creation(false);
  EXPECT_EQ(buf[0], '#');
}

}  // namespace
