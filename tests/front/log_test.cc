/*
 * Checks the log writers by calling them and comparing whole files, byte for byte, with lines
 * rebuilt by two small helpers. Dropped lines are provoked through injected lock and write faults
 * or through a forked process that holds the file lock; the count of drops waits in the global
 * handle until a counted line gets through and prints it. The error reporters are followed both
 * into the files and into the recorded message boxes. The elapsed-time tests at the end need no
 * fixture.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "kvdbio/fileset_api.h"
#include "kvos/error.h"
#include "kvui/window.h"
#include "log_fixture.h"

namespace {

using kvtest::LogTest;

constexpr const char* kStamp = "2026/06/15 12:34:56";

// The caller pads the user name to 7 characters. The text then starts at column 39: 19 for the
// stamp, 7 for the name, 10 for the padded title and three single spaces.
std::string Line(const std::string& user7, const std::string& text) {
  return std::string(kStamp) + " " + user7 + " " + "MyApp     " + " " + text + "\r\n";
}
// The count is one character between user and title, and a blank stands for no dropped lines.
std::string CountedLine(const std::string& count, const std::string& text) {
  return std::string(kStamp) + "  jsmith " + count + " MyApp      " + text + "\r\n";
}

TEST_F(LogTest, EncyclopediaLogLinesWithAndWithoutTheCountColumn) {
  WriteEncycLog("hello");
  NetworkLog("net");
  EXPECT_EQ(Read(EncyLog()), "2026/06/15 12:34:56  jsmith MyApp      hello\r\n"
                             "2026/06/15 12:34:56  jsmith   MyApp      net\r\n");
}

TEST_F(LogTest, UserNamesAreCutOrRightAligned) {
  std::memcpy(settings_.userName, "abcdefgh", 8);  // no terminator in the field
  WriteEncycLog("a");
  // The three letters below come without a terminator, so the field is cleared first; otherwise
  // the old tail would follow them and the name would read "abcdefgh" again.
  std::memset(settings_.userName, 0, 8);
  std::memcpy(settings_.userName, "abc", 3);
  WriteEncycLog("b");
  EXPECT_EQ(Read(EncyLog()), Line("abcdefg", "a") + Line("    abc", "b"));
}

TEST_F(LogTest, ATitleOfThirtyCharactersIsWrittenWhole) {
  // Ten columns are a minimum width for the title, not a limit: the 30 characters are followed by
  // a single space and the text.
  std::memcpy(settings_.appTitle, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 30);  // fills the field
  WriteEncycLog("t");
  EXPECT_EQ(Read(EncyLog()), std::string(kStamp) + "  jsmith ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 t\r\n");
}

TEST_F(LogTest, DroppedCountedLinesAreCountedInTheNextOne) {
  // The log's lock is taken for the next 500 attempts: two lines give up.
  kvos::inject_lock_fault("ency.log", 500);
  DWORD start = GetTickCount();
  NetworkLog("first");
  EXPECT_EQ(GetTickCount() - start, 250u);  // retried for 250 ms
  NetworkLog("second");
  // Both failures add up in the handle. The next line that gets through prints 2 and resets the
  // counter, which is why "fourth" shows a blank.
  EXPECT_EQ(kvtest::V(global_.failedLogWrites), 2u);
  kvos::clear_faults();
  NetworkLog("third");
  NetworkLog("fourth");
  EXPECT_EQ(Read(EncyLog()), CountedLine("2", "third") + CountedLine(" ", "fourth"));
  EXPECT_EQ(kvtest::V(global_.failedLogWrites), 0u);
}

TEST_F(LogTest, AShortWriteIsCountedAsDropped) {
  // Five bytes reach the file before the write fails, and they are not taken back. The next line
  // therefore follows directly after the fragment "2026/".
  kvos::inject_write_fault("ency.log", 5);
  EXPECT_EQ(WriteEncyLogEntryInner(&global_, "ency.log", "cut", 1), 0);
  EXPECT_EQ(kvtest::V(global_.failedLogWrites), 1u);
  kvos::clear_faults();
  NetworkLog("next");
  EXPECT_EQ(Read(EncyLog()), std::string(kStamp, 5) + CountedLine("1", "next"));
}

TEST_F(LogTest, ALogHeldByAnotherProcessDropsTheLineAfter250Ms) {
  WriteEncycLog("before");
  // The child reports on the first pipe that it holds the lock and keeps it until a byte arrives
  // on the second, so the parent's attempt is certain to meet a locked file.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ends the child if the parent stops at a failed assertion. It has its own copy of the pipe's
    // write end, so its read would never see an end of file.
    alarm(20);
    int fd = open(EncyLog().c_str(), O_RDWR);
    // Zeroed start and length make the lock cover the whole file, and an open-file-description
    // lock also requires a zero l_pid.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
    char c = ok ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) != 1) _exit(2);
    // _exit skips the test framework's cleanup, which belongs to the parent. Ending the process
    // also closes the descriptor and with it releases the lock.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  DWORD start = GetTickCount();
  EXPECT_EQ(WriteEncyLogEntryInner(&global_, "ency.log", "busy", 1), 0);
  EXPECT_EQ(GetTickCount() - start, 250u);
  EXPECT_EQ(kvtest::V(global_.failedLogWrites), 1u);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  NetworkLog("after");
  EXPECT_EQ(Read(EncyLog()), Line(" jsmith", "before") + CountedLine("1", "after"));
}

TEST_F(LogTest, TwoProcessesAppendingKeepEveryLine) {
  constexpr int kLines = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Back to the real clock, so that the retry period lasts real time while the other writer
      // holds the lock.
      kvos::set_clock(nullptr);
      for (int i = 0; i < kLines; ++i) {
        char text[32];
        std::snprintf(text, sizeof(text), "p%d line %03d", p, i);
        // A return other than 1 means the line was not written; the exit code carries that to the
        // parent.
        if (WriteEncyLogEntryInner(&global_, "ency.log", text, 0) != 1) _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string all = Read(EncyLog());
  std::set<std::string> seen;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end + 2 - pos);
    std::string text = line.substr(line.size() - 2 - 11, 11);
    // The writers ran on the real clock: their stamps differ.
    EXPECT_EQ(line.substr(19), Line(" jsmith", text).substr(19));
    seen.insert(text);
    pos = end + 2;
  }
  // The 600 texts are all different, so a lost line would leave the set smaller. A line broken by
  // the other writer would already have failed the comparison above.
  EXPECT_EQ(seen.size(), 2u * kLines);
}

TEST_F(LogTest, LongLinesAreCutAt1023CharactersAndKeepTheirLineEnd) {
  // The limit of 1023 includes the line end: 39 characters of prefix, 982 of text and 2 for the
  // line end.
  WriteEncycLog(std::string(2000, 'x').c_str());
  WriteEncycLog("next");
  std::string all = Read(EncyLog());
  ASSERT_EQ(all.size(), 1023u + Line(" jsmith", "next").size());
  EXPECT_EQ(all.substr(0, 40), Line(" jsmith", "").substr(0, 39) + "x");
  EXPECT_EQ(all.substr(1019, 4), "xx\r\n");
  EXPECT_EQ(all.substr(1023), Line(" jsmith", "next"));
}

TEST_F(LogTest, EncyclopediaLogNeedsAContextAndAPath) {
  global_.encyPath[0] = '\0';
  WriteEncycLog("nothing");
  // The error is counted even though an empty path leaves no file to write it to.
  ErrorLog("counted only");
  EXPECT_EQ(ErrorCount(), 1u);
  EXPECT_FALSE(Exists(EncyLog()));

  std::snprintf(global_.encyPath, sizeof(global_.encyPath), "%s", ency_.c_str());
  ErrorLog("an error");
  EXPECT_EQ(ErrorCount(), 2u);
  EXPECT_EQ(Read(EncyLog()), Line(" jsmith", "an error"));

  global_.logContext = nullptr;
  // The result is 0 here without a context and also 0 for a successful call in
  // IoLogStaysOpenUntilClosed, so it does not tell whether a line was written.
  EXPECT_EQ(IOLog("io"), 0);
  EXPECT_EQ(NetworkLog("net"), 0);
  ErrorLog("err");
  WriteEncycLog("ency");
  EXPECT_EQ(Read(EncyLog()), Line(" jsmith", "an error"));
  EXPECT_FALSE(Exists(IoLog()));
}

TEST_F(LogTest, SqlModeWritesNoFile) {
  global_.sqlSwitch = 1;
  WriteEncyLogEntryInner(&global_, "ency.log", "to the log table", 0);
  EXPECT_FALSE(Exists(EncyLog()));
}

TEST_F(LogTest, GeneralLogFollowsItsSwitch) {
  WriteLog("general");
  EXPECT_EQ(Read(GeneralLog()), Line(" jsmith", "general"));
  settings_.generalLog = 0;
  WriteLog("off");
  EXPECT_EQ(Read(GeneralLog()), Line(" jsmith", "general"));
}

TEST_F(LogTest, IoLogStaysOpenUntilClosed) {
  EXPECT_EQ(IOLog("one"), 0);
  IOLogFormatted("two %d", 2);
  // Removed while open: the kept handle still writes to the old file.
  std::filesystem::remove(IoLog());
  // If each call reopened the log by name, this one would bring the file back. It reappears only
  // after the close, and then holds "four" alone.
  IOLog("three");
  EXPECT_FALSE(Exists(IoLog()));
  CloseIOLog();
  IOLog("four");
  EXPECT_EQ(Read(IoLog()), Line(" jsmith", "four"));
}

TEST_F(LogTest, IoLogLines) {
  IOLog("one");
  IOLogFormatted("Open_dB3_Set (%u)", 7u);
  CloseIOLog();
  EXPECT_EQ(Read(IoLog()), Line(" jsmith", "one") + Line(" jsmith", "Open_dB3_Set (7)"));
}

TEST_F(LogTest, LockLinesNeedTheDebugFlag) {
  LockLog("lock %s", "off");
  EXPECT_FALSE(Exists(EncyLog()));
  settings_.debugFlags = 0x8000;
  LockLog("lock %s %d", "on", 3);
  EXPECT_EQ(Read(EncyLog()), CountedLine(" ", "lock on 3"));
}

TEST_F(LogTest, LockErrorReport) {
  // In network mode the text goes to the encyclopedia log twice, first with the count column and
  // then as an error line, and no box appears. The second half checks the box alone, with flag
  // 0x0010 set and network mode off.
  kvdbio::g_networkMode = 1;
  LockErrorReport("lock failed");
  EXPECT_EQ(Read(EncyLog()), CountedLine(" ", "lock failed") + Line(" jsmith", "lock failed"));
  EXPECT_TRUE(sink_.boxes.empty());
  settings_.debugFlags = 0x0010;
  kvdbio::g_networkMode = 0;
  LockErrorReport("shown");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "shown");
  EXPECT_EQ(sink_.boxes[0].type, static_cast<UINT>(MB_ICONSTOP));
}

TEST_F(LogTest, FileErrorWithoutAName) {
  // A null name is printed as an empty one, hence the space before the colon. One call reaches the
  // box, both logs and the error counter.
  EXPECT_EQ(FileError(nullptr, 99999), 1);
  const std::string text = "File error on : #99999";
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, text);
  EXPECT_EQ(Read(GeneralLog()), Line(" jsmith", text));
  EXPECT_EQ(Read(EncyLog()), Line(" jsmith", text));
  EXPECT_EQ(ErrorCount(), 1u);
}

TEST_F(LogTest, FileErrorReportsWhereAsked) {
  FileErrorSelectiveReporting("/x/A.DGX", 99998, 0, 0, 1);
  EXPECT_TRUE(sink_.boxes.empty());
  EXPECT_FALSE(Exists(GeneralLog()));
  // Set right before the call, because the reporter appends the system's text for the last error.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(FileErrorWithText("/x/B.DGX", 99998), 1);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "File error on /x/B.DGX: #99998 - Access is denied.");
}

TEST_F(LogTest, OutOfMemoryReport) {
  kvui::reset_window_state();
  EXPECT_EQ(OutofMemoryGlobal(3), 1);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  // Searching backwards from position 0 makes this a test of the beginning only; the rest of the
  // message may vary within 99 characters.
  EXPECT_EQ(sink_.boxes[0].text.rfind("Out of memory (code 3).", 0), 0u) << sink_.boxes[0].text;
  EXPECT_LE(sink_.boxes[0].text.size(), 99u);
  EXPECT_EQ(kvui::beep_count(), 1);
  EXPECT_EQ(Read(GeneralLog()), Line(" jsmith", sink_.boxes[0].text));
}

TEST(ElapsedTime, TextOfHoursMinutesSeconds) {
  char text[32];
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Hours are not wrapped at a day, so 400000
  // seconds give 111 hours, and a buffer of 4 keeps three characters and the terminator.
  kvdbio::ElapsedTimeText(10000 + 3725, 10000, text, sizeof(text));
  EXPECT_STREQ(text, "01:02:05");
  kvdbio::ElapsedTimeText(5, 5, text, sizeof(text));
  EXPECT_STREQ(text, "00:00:00");
  kvdbio::ElapsedTimeText(0, 3725, text, sizeof(text));
  EXPECT_STREQ(text, "-01:02:05");
  kvdbio::ElapsedTimeText(400000, 0, text, sizeof(text));
  EXPECT_STREQ(text, "111:06:40");
  kvdbio::ElapsedTimeText(400000, 0, text, 4);
  EXPECT_STREQ(text, "111");
}

TEST(ElapsedTime, MillisecondsSaturate) {
  using kvdbio::TimeMs;
  // Times are seconds and milliseconds. Saturation depends on the difference in whole seconds, not
  // on the result: 131.000 less 100.999 is 30001 ms but gives 32767, because the seconds differ by
  // 31, while 130.999 less 100.000 still gives 30999. The negative side behaves alike from -31
  // seconds on.
  struct Case {
    TimeMs later, earlier;
    int32_t ms;
  } cases[] = {
      {{100, 250}, {100, 0}, 250},   {{101, 0}, {100, 999}, 1},    {{130, 999}, {100, 0}, 30999},
      {{131, 0}, {100, 999}, 32767}, {{70, 0}, {100, 0}, -30000},  {{69, 999}, {100, 0}, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(kvdbio::ElapsedMilliseconds(c.later, c.earlier), c.ms);
}

}  // namespace
