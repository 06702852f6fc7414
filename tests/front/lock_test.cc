// The encyclopedia lock: grant rules, nesting, the retry loop and its boxes,
// the lock file's header and its rewrite.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>

#include "kvos/error.h"
#include "lock_fixture.h"

namespace kvtest {
namespace {

using Clock = std::chrono::steady_clock;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(LockTest, FreshLockFileHasTheSignatureAndThreeEmptyStampedSections) {
  LockFileHeader h = Header();
  EXPECT_EQ(std::string(h.signature, 4), "QRT5");
  // The unary plus hands gtest a promoted copy of the field instead of a reference to it; the same
  // form is used for handle and header fields throughout.
  EXPECT_EQ(+h.one1, 1);
  EXPECT_EQ(+h.one2, 1);
  for (const LockModeSection* s : {&h.write, &h.read, &h.update}) {
    EXPECT_EQ(+s->count, 0);
    EXPECT_EQ(+s->stampTime, 1700000000u);
    EXPECT_EQ(s->holder[0], '\0');
    EXPECT_EQ(+s->holderNetId, 0);
  }
  EXPECT_EQ(std::filesystem::file_size(LockPath()), 104u);
}

// Nesting stays 0 in both ungranted-by-file cases, so a granted request here is not recorded on
// the handle. The lock file is removed first to show that neither network mode off nor mode 4
// touches it.
TEST_F(LockTest, WithoutNetworkModeNoLockFileIsMadeAndEveryRequestIsGrantedAtOnce) {
  std::filesystem::remove(LockPath());
  kvdbio::g_networkMode = 0;
  EXPECT_EQ(bCreateLockFile(folder_.c_str()), 0);
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(Lock(h, 3), 1);
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(Unlock(h, 3), 1);
  kvdbio::g_networkMode = 1;
  EXPECT_EQ(Lock(h, NETOPENNOLOCK), 1);  // mode 4: no file needed
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_TRUE(ui_.boxes.empty());
}

// Other handles hold `held` (in order); then one more handle asks for `mode`.
struct GrantCase {
  // Taken in this order, each by a handle of its own.
  std::vector<int> held;
  int mode;
  bool granted;
};

class LockGrantTest : public LockTest, public ::testing::WithParamInterface<GrantCase> {};

// Every holder needs a separate handle, because a second request on one handle nests and is
// granted whatever the file says. A grant must change the counts; a refusal must leave both the
// handle and the counts as they were.
TEST_P(LockGrantTest, FollowsTheGrantRules) {
  const GrantCase& c = GetParam();
  settings_.lockRetryTotal = 200;
  for (int m : c.held) ASSERT_EQ(Lock(NewHandle(), m), 1) << "holding mode " << m;
  EncyclopediaHandle* h = NewHandle();
  std::string before = Counts();
  EXPECT_EQ(Lock(h, c.mode), c.granted ? 1 : 0);
  if (c.granted) {
    EXPECT_EQ(+h->lockMode, static_cast<uint32_t>(c.mode));
    EXPECT_EQ(+h->lockNesting, 1u);
    EXPECT_NE(Counts(), before);
    EXPECT_TRUE(ui_.boxes.empty());
  } else {
    EXPECT_EQ(+h->lockMode, 0u);
    EXPECT_EQ(+h->lockNesting, 0u);
    EXPECT_EQ(Counts(), before);
    ASSERT_EQ(ui_.boxes.size(), 1u);  // Retry/Cancel, answered Cancel
    EXPECT_TRUE(Contains(ui_.boxes[0], "in use")) << ui_.boxes[0];
    // The low four bits hold the button set; the mask drops icon and default-button flags.
    EXPECT_EQ(ui_.types[0] & 0x0f, static_cast<UINT>(MB_RETRYCANCEL));
  }
}

// Readers share with readers and with one updater, an updater shares with readers only, and a
// writer shares with nobody. With {1, 1, 2} held, another reader gets in, while a second updater
// does not.
INSTANTIATE_TEST_SUITE_P(
    Modes, LockGrantTest,
    ::testing::Values(GrantCase{{}, 1, true}, GrantCase{{}, 2, true}, GrantCase{{}, 3, true},
                      GrantCase{{1, 1}, 1, true}, GrantCase{{1, 1}, 2, true},
                      GrantCase{{1, 1, 2}, 1, true}, GrantCase{{1, 1, 2}, 2, false},
                      GrantCase{{2}, 2, false}, GrantCase{{1}, 3, false},
                      GrantCase{{2}, 3, false}, GrantCase{{3}, 1, false},
                      GrantCase{{3}, 2, false}, GrantCase{{3}, 3, false}),
    [](const ::testing::TestParamInfo<GrantCase>& info) {
      // Test names must be unique and alphanumeric: {1, 1, 2} asking for 2 becomes held112_ask2.
      std::string name = "held";
      for (int m : info.param.held) name += std::to_string(m);
      return name + "_ask" + std::to_string(info.param.mode);
    });

TEST_F(LockTest, TheBusyMessageNamesTheSectionThatHoldsTheEncyclopedia) {
  settings_.lockRetryTotal = 200;
  // Asks as operation 30 from a new handle each time, so the box text can tell the asker from the
  // holders, which are operations 11 to 13. Anything but exactly one box gives "no box", which
  // fails the text checks that follow.
  auto refusal = [&](int mode) {
    ui_.boxes.clear();
    EXPECT_EQ(Lock(NewHandle(), mode, 30), 0);
    return ui_.boxes.size() == 1 ? ui_.boxes[0] : std::string("no box");
  };
  // One reader: the read section, as one holder.
  ASSERT_EQ(Lock(NewHandle(), 1, 11), 1);
  std::string text = refusal(3);
  EXPECT_TRUE(Contains(text, "Held for")) << text;
  EXPECT_TRUE(Contains(text, "(mode R, operation 11)")) << text;
  // Several readers: the several-readers text, with the last reader.
  ASSERT_EQ(Lock(NewHandle(), 1, 12), 1);
  text = refusal(3);
  EXPECT_TRUE(Contains(text, "Read by several users")) << text;
  EXPECT_TRUE(Contains(text, "(mode R, operation 12)")) << text;
  // Readers and an updater: a writer is told about the updater, and so is a
  // second updater.
  ASSERT_EQ(Lock(NewHandle(), 2, 13), 1);
  text = refusal(3);
  EXPECT_TRUE(Contains(text, "(mode U, operation 13)")) << text;
  text = refusal(2);
  EXPECT_TRUE(Contains(text, "(mode U, operation 13)")) << text;
  EXPECT_TRUE(Contains(text, "(mode U, operation 30)")) << "the mode asked for: " << text;
  EXPECT_EQ(Counts(), "0/2/1");
}

// The last unlock clears the mode and the operation in the handle as well as the count in the
// file, so the same handle can next be granted a different mode.
TEST_F(LockTest, ReleasedModesCanBeTakenAgainAndCountsReturnToZero) {
  EncyclopediaHandle* a = NewHandle();
  EncyclopediaHandle* b = NewHandle();
  ASSERT_EQ(Lock(a, 1), 1);
  ASSERT_EQ(Lock(b, 2), 1);
  EXPECT_EQ(Counts(), "0/1/1");
  EXPECT_EQ(Unlock(a, 1), 1);
  EXPECT_EQ(Unlock(b, 2), 1);
  EXPECT_EQ(Counts(), "0/0/0");
  ASSERT_EQ(Lock(a, 3), 1);
  EXPECT_EQ(Counts(), "1/0/0");
  LockFileHeader h = Header();
  EXPECT_STREQ(h.write.holder, "tester");
  EXPECT_EQ(+h.write.holderNetId, 5);
  EXPECT_EQ(Unlock(a, 3), 1);
  EXPECT_EQ(Counts(), "0/0/0");
  EXPECT_EQ(+a->lockMode, 0u);
  EXPECT_EQ(+a->netId, 0u);
}

TEST_F(LockTest, AReadCountAtItsMaximumRefusesAnotherReaderAndStillExcludesAWriter) {
  settings_.lockRetryTotal = 200;
  LockFileHeader header = Header();
  // 65534 leaves room for one more reader in the 16-bit count. One beyond 65535 would wrap to 0,
  // the file would look free, and a writer would be let in among the readers.
  header.read.count = 65534;
  WriteHeader(header);
  ASSERT_EQ(Lock(NewHandle(), 1), 1);  // the last reader the count can hold
  EXPECT_EQ(Counts(), "0/65535/0");
  ui_.boxes.clear();
  EXPECT_EQ(Lock(NewHandle(), 1), 0);
  EXPECT_EQ(ui_.boxes.size(), 1u) << "refused as busy, with the holder";
  EXPECT_EQ(Counts(), "0/65535/0") << "the count must not wrap to 0";
  EXPECT_EQ(Lock(NewHandle(), 3), 0);
  EXPECT_EQ(Counts(), "0/65535/0");
}

// A nested request does not raise the held mode: asking for 3 inside 1 is granted, yet the file
// still shows one reader and lockMode stays 1. The nesting goes 1, 2, 3 on the locks and back to 1
// after two unlocks, and only the fourth step of the file's life, the last unlock, changes a
// count.
TEST_F(LockTest, NestedLocksActOnlyAtTheOutermostLockAndTheLastUnlock) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 1, 20), 1);
  EXPECT_EQ(Lock(h, 3, 21), 1);  // nested: no file change, held mode stays
  EXPECT_EQ(Lock(h, 2, 22), 1);
  EXPECT_EQ(+h->lockNesting, 3u);
  EXPECT_EQ(+h->lockMode, 1u);
  EXPECT_EQ(+h->netId, 20u);
  EXPECT_EQ(Counts(), "0/1/0");
  EXPECT_EQ(Unlock(h, 2, 22), 1);
  EXPECT_EQ(Unlock(h, 3, 21), 1);
  EXPECT_EQ(Counts(), "0/1/0");
  EXPECT_EQ(+h->lockNesting, 1u);
  // The last unlock releases the held mode, whatever mode it names.
  EXPECT_EQ(Unlock(h, 3, 99), 1);
  EXPECT_EQ(Counts(), "0/0/0");
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(+h->lockMode, 0u);
}

// The nesting must stay at 0 and not drop below it, and the file must not lose a count that the
// handle never added.
TEST_F(LockTest, UnbalancedUnlockOfTheHandleIsReportedAndCountsAsDone) {
  EncyclopediaHandle* h = NewHandle();
  settings_.debugFlags = 0x0010;  // error texts also in a box
  EXPECT_EQ(Unlock(h, 1), 1);
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(Counts(), "0/0/0");
}

TEST_F(LockTest, UnlockOfAnEmptySectionRetriesUntilTheTotalWaitThenCountsAsDone) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 1), 1);
  LockFileHeader header = Header();
  header.read.count = 0;  // someone cleared it
  WriteHeader(header);
  // GetTickCount follows the manual clock here, so the 3000 ms of the fixture's total wait pass
  // without real delay.
  DWORD start = GetTickCount();
  EXPECT_EQ(Unlock(h, 1), 1);
  EXPECT_GE(GetTickCount() - start, 3000u);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(Contains(ui_.boxes[0], "could not be unlocked")) << ui_.boxes[0];
  EXPECT_EQ(+h->lockNesting, 0u);
}

// Two clocks are compared: the steady clock shows that hardly any real time passes, the tick count
// shows how long the loop believes it waited. Retry starts a second full pass, so 30000 ms becomes
// 60000 ms, counted as two waits. At 250 ms an interval that is about 240 polls, well above the
// 100 yields asked for.
TEST_F(LockTest, TheRetryLoopGivesUpAfterTheTotalWaitWithoutRealWaiting) {
  EncyclopediaHandle* writer = NewHandle();
  ASSERT_EQ(Lock(writer, 3, 77), 1);
  settings_.lockRetryTotal = 30000;
  settings_.lockRetryInterval = 250;
  EncyclopediaHandle* h = NewHandle();
  ui_.answers = {IDRETRY, IDCANCEL};
  auto real_start = Clock::now();
  DWORD start = GetTickCount();
  EXPECT_EQ(Lock(h, 1), 0);
  DWORD waited = GetTickCount() - start;
  EXPECT_LT(Clock::now() - real_start, std::chrono::seconds(5));
  // Two passes of 30 seconds each (Retry, then Cancel).
  EXPECT_GE(waited, 60000u);
  EXPECT_LT(waited, 61000u);
  EXPECT_EQ(+h->perfLockWaits, 2u);
  EXPECT_GE(+h->perfMsWaited, 60000u);
  ASSERT_EQ(ui_.boxes.size(), 2u);
  // The box names the holder: its name, its mode letter and its operation.
  EXPECT_TRUE(Contains(ui_.boxes[0], "tester")) << ui_.boxes[0];
  EXPECT_TRUE(Contains(ui_.boxes[0], "mode W, operation 77")) << ui_.boxes[0];
  EXPECT_GT(ui_.yields, 100);  // the interface stayed responsive while waiting
  EXPECT_EQ(+h->lockNesting, 0u);
  // The guard must be cleared on the way out, or the handle's next request would be refused as a
  // second one.
  EXPECT_EQ(+h->lockReentryGuard, 0u);
}

// The missing file tells the two outcomes apart: an attempt would report error 2, but the box says
// "in use". The availability check also answers -8 although h holds no lock, since it has no time
// in which to look.
TEST_F(LockTest, ATotalWaitOfZeroMakesNoAttempt) {
  settings_.lockRetryTotal = 0;
  std::filesystem::remove(LockPath());  // an attempt would fail with "not found"
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(Lock(h, 1), 0);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(Contains(ui_.boxes[0], "in use")) << ui_.boxes[0];
  EXPECT_EQ(iEncyclopediaAvailable(h), -8);
}

// Unlike a busy section, a file that cannot be opened is not polled: the tick count does not move
// at all before the box comes up.
TEST_F(LockTest, AMissingLockFileFailsWithTheSystemCode) {
  std::filesystem::remove(LockPath());
  EncyclopediaHandle* h = NewHandle();
  DWORD start = GetTickCount();
  EXPECT_EQ(Lock(h, 2), 0);
  EXPECT_EQ(GetTickCount() - start, 0u);  // an error code ends the pass at once
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(Contains(ui_.boxes[0], "error 2)")) << ui_.boxes[0];
  EXPECT_TRUE(Contains(ui_.boxes[0], "cannot find the file")) << ui_.boxes[0];
}

TEST_F(LockTest, AHeldByteRangeIsPolledUntilTheTotalWaitAndGivesErrorCode33) {
  settings_.lockRetryTotal = 500;
  HFILE other = _lopen(LockPath().c_str(), OF_READWRITE);
  ASSERT_NE(other, HFILE_ERROR);
  // Covers the whole 104-byte header through a second open file, as another client would while it
  // changes a section.
  ASSERT_TRUE(LockFile(other, 0, 0, 104, 0));
  EncyclopediaHandle* h = NewHandle();
  DWORD start = GetTickCount();
  EXPECT_EQ(Lock(h, 1), 0);
  EXPECT_GE(GetTickCount() - start, 500u);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(Contains(ui_.boxes[0], "error 33")) << ui_.boxes[0];
  // Closing the file releases its range, so the next request on the same handle goes through.
  _lclose(other);
  EXPECT_EQ(Lock(h, 1), 1);
}

// An unlock blocked by the range offers no Cancel, only OK, and then starts another pass. The
// first two passes run into the held range and the third finds it free.
TEST_F(LockTest, AnUnlockBlockedByTheByteRangeIsRepeatedAfterAnOkBox) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 3), 1);
  settings_.lockRetryTotal = 300;
  HFILE other = _lopen(LockPath().c_str(), OF_READWRITE);
  ASSERT_NE(other, HFILE_ERROR);
  ASSERT_TRUE(LockFile(other, 0, 0, 104, 0));
  ui_.on_box = [&] {
    // The sink stores the text before it calls on_box, so a size of 2 means that the second box is
    // the one now showing.
    if (ui_.boxes.size() == 2) _lclose(other);
  };
  EXPECT_EQ(Unlock(h, 3), 1);
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_EQ(ui_.types[0] & 0x0f, static_cast<UINT>(MB_OK));
  EXPECT_EQ(Counts(), "0/0/0");
}

TEST_F(LockTest, InjectedRangeLockFaultsAreRetriedAtOnce) {
  // Three faults fit inside the fixture's total wait, so the request recovers without asking the
  // user.
  kvos::inject_lock_fault(".LCK", 3);
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(Lock(h, 3), 1);
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(Counts(), "1/0/0");
}

// A short write of a section must not leave a grant that the handle does not
// hold, and must not be taken for a granted lock.
class LockShortWriteTest : public LockTest, public ::testing::WithParamInterface<long> {};

// Whatever part of the section reached the file, the handle must come out holding nothing. The
// faults are cleared before the file is read and before others try the lock, so the later steps
// meet only what the short write left behind.
TEST_P(LockShortWriteTest, AShortSectionWriteFailsTheLock) {
  EncyclopediaHandle* h = NewHandle();
  kvos::inject_write_fault(".LCK", GetParam());
  EXPECT_EQ(Lock(h, 3), 0);
  kvos::clear_faults();
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(+h->lockMode, 0u);
  ASSERT_GE(ui_.boxes.size(), 2u);  // the file error, then the lock failure
  EXPECT_TRUE(Contains(ui_.boxes[0], ".LCK")) << ui_.boxes[0];
  EXPECT_TRUE(Contains(ui_.boxes.back(), "could not be used")) << ui_.boxes.back();
  LockFileHeader header = Header();
  // Decided by what the file shows and not by the byte limit, so the test does not depend on where
  // the count lies within the section.
  if (header.write.count == 0) {
    // Nothing of the grant reached the file: another writer may come in.
    EXPECT_EQ(Lock(NewHandle(), 3), 1);
  } else {
    // Part of it did: it keeps others out until the header is rewritten.
    settings_.lockRetryTotal = 100;
    EXPECT_EQ(Lock(NewHandle(), 1), 0);
  }
}

// None of a section, part of it, and a length chosen to fall just short of the end; each limit
// must be smaller than a section, or the write would succeed.
INSTANTIATE_TEST_SUITE_P(Bytes, LockShortWriteTest, ::testing::Values(0L, 10L, 31L));

// Handle and file part ways here: h has no nesting left while the write count stays 1. An unlock
// that cannot reach the file therefore keeps the encyclopedia closed to others rather than opening
// it too early.
TEST_F(LockTest, AShortWriteAtUnlockKeepsTheCountAndIsGivenUpAfterCancel) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 3), 1);
  kvos::inject_write_fault(".LCK", 0);
  EXPECT_EQ(Unlock(h, 3), 1);  // an unlock that is given up counts as done
  kvos::clear_faults();
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(Counts(), "1/0/0");  // the file still says taken: nobody else gets in
  ASSERT_FALSE(ui_.boxes.empty());
  EXPECT_EQ(ui_.types.back() & 0x0f, static_cast<UINT>(MB_RETRYCANCEL));
}

TEST_F(LockTest, AnOlderLockFileIsOfferedForRewriteOnceAndYesClearsStaleCounts) {
  LockFileHeader header = Header();
  std::memcpy(header.signature, "QRT4", 4);
  // Without the rewrite this count would refuse the writer below. The 1/0/0 seen afterwards is the
  // new grant, as the holder name "tester" shows.
  header.write.count = 1;  // left by a client that ended without unlocking
  std::strcpy(header.write.holder, "gone");
  WriteHeader(header);
  uint8_t context[2400] = {};
  EncyclopediaHandle* h = NewHandle();
  h->logContext = context;
  ui_.answers = {IDYES};
  EXPECT_EQ(Lock(h, 3), 1);
  // NewHandle sets this to 1, so the lock must have cleared it.
  EXPECT_EQ(+h->selected, 0u);
  ASSERT_GE(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.types[0] & 0x0f, static_cast<UINT>(MB_YESNO));
  LockFileHeader after = Header();
  EXPECT_EQ(std::string(after.signature, 4), "QRT5");
  EXPECT_EQ(Counts(), "1/0/0");
  EXPECT_STREQ(after.write.holder, "tester");
  uint32_t flag = 0;
  // Reads the four bytes that record the user's choice: 1 after a rewrite, 0 when the older file
  // is kept.
  std::memcpy(&flag, context + 2305, 4);
  EXPECT_EQ(flag, 1u);
}

TEST_F(LockTest, AnOlderLockFileKeptOnNoStillWorks) {
  LockFileHeader header = Header();
  std::memcpy(header.signature, "QRT4", 4);
  WriteHeader(header);
  uint8_t context[2400] = {};
  // Filled with ones so that a 0 read back later proves that the flag was written and not merely
  // left at its starting value.
  std::memset(context + 2305, 0xff, 4);
  EncyclopediaHandle* h = NewHandle();
  h->logContext = context;
  EXPECT_EQ(Lock(h, 1), 1);  // the headless answer is No
  EXPECT_EQ(Unlock(h, 1), 1);
  EXPECT_EQ(Lock(h, 1), 1);  // offered once per selection
  EXPECT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(std::string(Header().signature, 4), "QRT4");
  uint32_t flag = 1;
  std::memcpy(&flag, context + 2305, 4);
  EXPECT_EQ(flag, 0u);
}

// A signature that is neither the current nor the older one brings no offer to rewrite. The
// request is retried for the whole total wait, then refused, and the file is left as it was.
TEST_F(LockTest, AnUnknownSignatureCountsAsBusyUntilTheTotalWait) {
  LockFileHeader header = Header();
  std::memcpy(header.signature, "JUNK", 4);
  WriteHeader(header);
  settings_.lockRetryTotal = 300;
  EncyclopediaHandle* h = NewHandle();
  DWORD start = GetTickCount();
  EXPECT_EQ(Lock(h, 1), 0);
  EXPECT_GE(GetTickCount() - start, 300u);
  EXPECT_EQ(std::string(Header().signature, 4), "JUNK");
}

TEST_F(LockTest, AShortLockFileCountsAsBusyAndItsReportSaysWhy) {
  std::string path = LockPath();
  // Both sizes are below the 104 bytes of a full header; the larger goes first, so each step only
  // cuts the file.
  for (uintmax_t size : {50u, 0u}) {
    SCOPED_TRACE(size);
    std::filesystem::resize_file(path, size);
    ui_.boxes.clear();
    settings_.lockRetryTotal = 200;
    // An earlier call that went well must not lend its "no error" to the report.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Lock(NewHandle(), 2), 0);
    // A refused request must not lengthen the file or fill in the rest of the header.
    EXPECT_EQ(std::filesystem::file_size(path), size);
    ASSERT_FALSE(ui_.boxes.empty());
    // The first box has to give the end of the file as the reason, not whatever error code an
    // earlier call left.
    EXPECT_NE(ui_.boxes.front().find("could not be read - Reached the end of the file"),
              std::string::npos)
        << ui_.boxes.front();
    // "completed successfully" is the system text for code 0, which in a failure report would mean
    // that a stale code was shown.
    for (const std::string& box : ui_.boxes)
      EXPECT_EQ(box.find("completed successfully"), std::string::npos) << box;
  }
}

// Handles share one settings block, so SetUser has to name the right user before each lock and
// unlock. Bob's unlock finds his own name in the section and puts back the one he replaced.
TEST_F(LockTest, TheReadSectionGivesBackThePreviousReaderName) {
  EncyclopediaHandle* ann = NewHandle();
  EncyclopediaHandle* bob = NewHandle();
  SetUser("ann");
  ASSERT_EQ(Lock(ann, 1), 1);
  SetUser("bob");
  ASSERT_EQ(Lock(bob, 1), 1);
  EXPECT_STREQ(Header().read.holder, "bob");
  ASSERT_EQ(Unlock(bob, 1), 1);
  EXPECT_STREQ(Header().read.holder, "ann");
  SetUser("ann");
  ASSERT_EQ(Unlock(ann, 1), 1);
  // The last unlock takes the count to 0 but leaves the name in place, so a name alone does not
  // mean that the section is held.
  EXPECT_STREQ(Header().read.holder, "ann");
  EXPECT_EQ(Counts(), "0/0/0");

  ASSERT_EQ(Lock(ann, 1), 1);
  SetUser("bob");
  ASSERT_EQ(Lock(bob, 1), 1);
  SetUser("ann");
  ASSERT_EQ(Unlock(ann, 1), 1);  // not the last reader, and not ann's stamp
  // Bob is the only reader left, yet the name becomes "several": ann's unlock did not match the
  // stamp, so the section no longer names one reader.
  EXPECT_STREQ(Header().read.holder, "several");
}

TEST_F(LockTest, ASecondRequestWhileOneWaitsIsRefused) {
  EncyclopediaHandle* writer = NewHandle();
  ASSERT_EQ(Lock(writer, 3), 1);
  settings_.lockRetryTotal = 300;
  EncyclopediaHandle* h = NewHandle();
  std::vector<int> inner;
  ui_.on_yield = [&] {
    // The result is stored only after Lock returns. The inner request must therefore be refused
    // before it yields, or this hook would run again with inner still empty and recurse.
    if (inner.empty()) inner.push_back(Lock(h, 1, 6));
  };
  EXPECT_EQ(Lock(h, 1), 0);
  EXPECT_EQ(inner, std::vector<int>{0});
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(+h->lockReentryGuard, 0u);
}

// A request above the browser's mode asks the interface to close and unlock instead of nesting.
// Once the browser has let go, the request becomes an outermost lock, so the nesting is 1 and the
// file shows a writer.
TEST_F(LockTest, ABrowserHoldingALowModeIsAskedToGiveItUp) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 1, KVNETID_BROWSER), 1);
  ui_.on_close_unlock = [&] {
    // The hook runs five times but the lock can be given up once; without the test the later calls
    // would be unbalanced unlocks.
    if (h->lockNesting > 0) Unlock(h, 1, KVNETID_BROWSER);
  };
  EXPECT_EQ(Lock(h, 3, 30), 1);
  EXPECT_EQ(ui_.close_requests, 5);
  EXPECT_EQ(+h->lockMode, 3u);
  EXPECT_EQ(+h->lockNesting, 1u);
  EXPECT_EQ(Counts(), "1/0/0");
}

// No on_close_unlock hook is set, so all five requests go unanswered. The refusal must leave the
// browser's own lock untouched, with nesting 1 and mode 1.
TEST_F(LockTest, ABrowserThatKeepsItsLockMakesTheHigherRequestFail) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 1, KVNETID_BROWSER2), 1);
  EXPECT_EQ(Lock(h, 3, 30), 0);
  EXPECT_EQ(ui_.close_requests, 5);
  EXPECT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(+h->lockNesting, 1u);
  EXPECT_EQ(+h->lockMode, 1u);
  // Another holder's lower mode is no browser: the request simply nests.
  EncyclopediaHandle* g = NewHandle();
  ASSERT_EQ(Lock(g, 2, 40), 1);
  EXPECT_EQ(Lock(g, 3, 30), 1);
  EXPECT_EQ(+g->lockNesting, 2u);
}

TEST_F(LockTest, TheBusyPanelRetriesUntilCancelledAndIsHiddenAfterwards) {
  EncyclopediaHandle* writer = NewHandle();
  ASSERT_EQ(Lock(writer, 3), 1);
  settings_.lockRetryTotal = 200;
  // Only its address matters: a non-null main window goes with the panel, and the Retry/Cancel box
  // stays away.
  int window = 0;
  EncyclopediaHandle* h = NewHandle();
  h->mainWindow = &window;
  h->panelDelay = 400;
  ui_.cancel_after = 2;  // two passes retry, the third is cancelled
  DWORD start = GetTickCount();
  EXPECT_EQ(Lock(h, 2), 0);
  // Each pass takes the 200 ms total wait plus the 400 ms panel delay, so three passes come to at
  // least 1800 ms.
  EXPECT_GE(GetTickCount() - start, 3u * (200 + 400));
  EXPECT_TRUE(ui_.boxes.empty());
  ASSERT_FALSE(ui_.panel_calls.empty());
  EXPECT_EQ(ui_.panel_calls.front(), "panel 0 1");
  EXPECT_EQ(ui_.panel_calls.back(), "panel 0 0");
  ASSERT_GE(ui_.status_texts.size(), 4u);
  EXPECT_TRUE(Contains(ui_.status_texts[0], "Retrying (1)")) << ui_.status_texts[0];
  EXPECT_TRUE(Contains(ui_.status_texts[1], "Retrying (2)")) << ui_.status_texts[1];
  EXPECT_FALSE(Contains(ui_.status_texts[3], "Retrying"));
  EXPECT_EQ(ui_.status_texts.back(), "");
}

// This check looks at the handle's own lock: 0 when it is free, -8 when it is still held after the
// 3000 ms total wait.
TEST_F(LockTest, AvailabilityWaitsForTheHandleToBeUnlocked) {
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(iEncyclopediaAvailable(h), 0);
  ASSERT_EQ(Lock(h, 1), 1);
  DWORD start = GetTickCount();
  EXPECT_EQ(iEncyclopediaAvailable(h), -8);
  EXPECT_GE(GetTickCount() - start, 3000u);
  int yields = 0;
  ui_.on_yield = [&] {
    // Comparing with == makes the unlock happen once, in the middle of the wait, so the check must
    // notice the change and not only the state at its start.
    if (++yields == 20) Unlock(h, 1);
  };
  EXPECT_EQ(iEncyclopediaAvailable(h), 0);
  EXPECT_EQ(Counts(), "0/0/0");
}

// This form reports through its out parameters and returns 0 both times, so callers have to read
// result and error. It changes the file without recording anything on the global handle, whose
// nesting stays 0.
TEST_F(LockTest, NetworkLockRunsOneLoopWithoutNesting) {
  uint32_t reserved = 7;
  // Starting values differ from the expected ones, so the checks prove that each parameter was
  // written.
  uint16_t error = 1, result = 9;
  EXPECT_EQ(NetworkLock(folder_.c_str(), 1, 2, 12, "someone-long", &reserved, &error, &result), 0);
  EXPECT_EQ(reserved, 0u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(+global_->lockNesting, 0u);
  // The user name is cut to seven characters.
  EXPECT_STREQ(Header().update.holder, "someone");
  EXPECT_EQ(+Header().update.holderNetId, 12);
  std::filesystem::remove(LockPath());
  EXPECT_EQ(NetworkLock(folder_.c_str(), 0, 2, 12, "x", &reserved, &error, &result), 0);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(result, 1);  // an unlock that is given up counts as done
}

// Both forms act on the one global handle, so the path form nests inside the first lock and its
// unlock leaves the update count alone; only the last call returns the file to 0/0/0.
TEST_F(LockTest, TheGlobalHandleFormsUseItsPath) {
  std::snprintf(global_->encyPath, sizeof(global_->encyPath), "%s", folder_.c_str());
  EXPECT_EQ(bGetLockEncyclopedia(1, 2, 3), 1);
  EXPECT_EQ(Counts(), "0/0/1");
  EXPECT_EQ(bGetLockEncyclopediaPath(folder_.c_str(), 1, 1, 3), 1);  // nested
  EXPECT_EQ(bGetLockEncyclopediaPath(folder_.c_str(), 0, 1, 3), 1);
  EXPECT_EQ(bGetLockEncyclopedia(0, 2, 3), 1);
  EXPECT_EQ(Counts(), "0/0/0");
}

}  // namespace
}  // namespace kvtest
