// The lock log, the network trace lines and IO.log of the encyclopedia lock.
#include <gtest/gtest.h>

#include "kvappcore/kvdesign_io.h"
#include "kvdbio/log_api.h"
#include "lock_fixture.h"

namespace kvtest {
namespace {

// Drives lock and unlock requests and checks the text they leave in ency.log and IO.log, and the
// copy of nested trace lines kept in kvdesign_log. Option bits in settings_ choose what is
// written, so a test sets them just before the requests it wants traced. SetUp points the program
// folder at the lock folder, which is where IO.log is then read, and attaches context_ to the
// global handle. TearDown closes IO.log before the base class takes the rest down.
class LockLogTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    global_->logContext = context_;
    std::snprintf(settings_.programFolder, sizeof(settings_.programFolder), "%s", folder_.c_str());
    kvappcore::clear_kvdesign_log();
  }
  void TearDown() override {
    CloseIOLog();
    LockTest::TearDown();
  }
  std::string EncyLog() const { return Read(folder_ + "ency.log"); }
  // Read by byte offset in the tests. global_ holds a plain pointer to it, so it lives in the
  // fixture and not in a test body.
  uint8_t context_[2400] = {};
};

bool Has(const std::string& log, const std::string& part) {
  return log.find(part) != std::string::npos;
}

// The count in each line is taken at that moment: a lock shows 0 when requested and 1 when done,
// an unlock 1 and then 0.
TEST_F(LockLogTest, TheLockLogFollowsEachRequestWhenSwitchedOn) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 3), 1);
  ASSERT_EQ(Unlock(h, 3), 1);
  EXPECT_EQ(EncyLog(), "");  // lock log off, no trace bits
  settings_.debugFlags = 0x8000;
  ASSERT_EQ(Lock(h, 3), 1);
  ASSERT_EQ(Unlock(h, 3), 1);
  std::string log = EncyLog();
  EXPECT_TRUE(Has(log, "Request Lock mode 3 by 5.  Lock count = 0")) << log;
  EXPECT_TRUE(Has(log, "Lock Mode 0x3")) << log;
  EXPECT_TRUE(Has(log, "Do      Lock mode 3 by 5.  Lock count = 1")) << log;
  EXPECT_TRUE(Has(log, "Request Unlock mode 3 by 5.  Lock count = 1")) << log;
  EXPECT_TRUE(Has(log, "Do      Unlock mode 3 by 5.  Lock count = 0")) << log;
  EXPECT_TRUE(Has(log, " tester ")) << log;
}

// The times add up on the manual clock: 1.250 s before the refused reader plus its 3.000 s wait
// make the writer's 4.250 s of use. The 61.5 s pause afterwards is reported as 1 mins 2 secs.
TEST_F(LockLogTest, TraceLinesTellHowLongTheEncyclopediaWasBusyAndUsed) {
  settings_.networkLogOptions = 4;
  settings_.ioLogOptions = 4;
  EncyclopediaHandle* writer = NewHandle();
  ASSERT_EQ(Lock(writer, 3, 77), 1);
  clock_.advance(1250);
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(Lock(h, 1, 8), 0);  // busy for the 3 s total wait
  ASSERT_EQ(Unlock(writer, 3, 77), 1);
  clock_.advance(61500);
  ASSERT_EQ(Lock(h, 1, 8), 1);
  std::string log = EncyLog();
  EXPECT_TRUE(Has(log, "lock   write lock OK   by operation 77")) << log;
  EXPECT_TRUE(Has(log, "lock   read lock fail by operation 8 busy for 3.000 Secs")) << log;
  EXPECT_TRUE(Has(log, "Mode busy    Held for 00:00:04 by tester since")) << log;
  EXPECT_TRUE(Has(log, "(mode W, operation 77)")) << log;
  EXPECT_TRUE(Has(log, "unlock write lock OK   by operation 77     used for  4.250 secs")) << log;
  EXPECT_TRUE(Has(log, "lock   read lock OK   by operation 8 not used for 1 mins 2 secs")) << log;
  std::string io = Read(folder_ + "IO.log");
  EXPECT_TRUE(Has(io, "lock   read lock fail by operation 8 busy for 3.000 Secs")) << io;
  EXPECT_EQ(+h->perfLockWaits, 1u);
  EXPECT_EQ(+h->perfMsWaited, 3000u);
}

TEST_F(LockLogTest, NestedRequestsAreTracedByTheNetworkOptions) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 1, 5), 1);
  ASSERT_EQ(Lock(h, 1, 6), 1);  // not traced: no option
  EXPECT_TRUE(kvappcore::kvdesign_log().qa.empty());
  // Mode 1 inside mode 1 is not above the held mode, so operation 6 stays out of the log; mode 3
  // inside mode 1 is, so operation 7 appears.
  settings_.networkLogOptions = 4;  // only nested requests above the held mode
  ASSERT_EQ(Lock(h, 1, 6), 1);
  ASSERT_EQ(Lock(h, 3, 7), 1);
  settings_.networkLogOptions = 8;  // every nested request
  ASSERT_EQ(Unlock(h, 2, 9), 1);
  std::string log = EncyLog();
  EXPECT_FALSE(Has(log, "by operation 6 inside")) << log;
  EXPECT_TRUE(Has(log, "Nested lock   write by operation 7 inside mode 1 held by operation 5")) << log;
  EXPECT_TRUE(Has(log, "Nested unlock update by operation 9 inside mode 1 held by operation 5")) << log;
  auto qa = kvappcore::kvdesign_log().qa;
  ASSERT_EQ(qa.size(), 2u);
  EXPECT_TRUE(Has(qa[0], "Nested lock   write by operation 7")) << qa[0];
}

TEST_F(LockLogTest, AnUnbalancedUnlockGoesToTheNetworkAndErrorLines) {
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(Unlock(h, 3, 12), 1);
  std::string log = EncyLog();
  EXPECT_TRUE(Has(log, "Unbalanced unlock of a write lock by operation 12 (held mode 0 by operation 0)"))
      << log;
  uint32_t errors = 0;
  // The error is counted in the context of global_, as NewHandle leaves h without one. The offset
  // is odd, so the counter is copied out instead of being read through a uint32_t pointer.
  std::memcpy(&errors, context_ + 2273, 4);
  EXPECT_EQ(errors, 1u);
}

TEST_F(LockLogTest, AnUnlockOfAnEmptySectionIsLoggedAtEveryAttemptAndGivenUp) {
  settings_.lockRetryTotal = 300;
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 2, 4), 1);
  // Emptying the section behind the handle's back leaves h believing it holds a lock that the file
  // no longer shows.
  LockFileHeader header = Header();
  header.update.count = 0;
  WriteHeader(header);
  EXPECT_EQ(Unlock(h, 2, 4), 1);
  std::string log = EncyLog();
  size_t lines = 0;
  // Starting the next search at + 1 steps past the match just counted; 300 ms at 100 ms intervals
  // gives the three attempts.
  for (size_t at = log.find("Unbalanced Unlock NETOPENUPDATE 4 Update Count 0"); at != std::string::npos;
       at = log.find("Unbalanced Unlock NETOPENUPDATE 4 Update Count 0", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u * 3u);  // network and error line, at each of 3 attempts
  EXPECT_TRUE(Has(log, "User tester could not unlock the encyclopedia (mode U, operation 4, error 0)"))
      << log;
}

TEST_F(LockLogTest, ARewrittenOlderHeaderIsNoted) {
  LockFileHeader header = Header();
  std::memcpy(header.signature, "QRT4", 4);
  WriteHeader(header);
  // The rewrite needs this scripted Yes, because the headless default is No.
  ui_.answers = {IDYES};
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(Lock(h, 1), 1);
  EXPECT_TRUE(Has(EncyLog(), "The lock file was rewritten")) << EncyLog();
}

}  // namespace
}  // namespace kvtest
