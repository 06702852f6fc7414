// Lock and open, close and unlock in one call, on a real file set.
#include <gtest/gtest.h>

#include "kvdbio/fileset_api.h"
#include "lock_fixture.h"

namespace kvtest {
namespace {

// Checks the calls that join the lock with opening the database files, so that a handle ends up
// with both or with neither. SetUp first lets LockTest make the lock file and then creates the
// file set beside it. Each test compares the handle's openCount and lockNesting, and mostly the
// counts in the lock file as well.
class LockOpenTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    ASSERT_EQ(Create_dB3_Databases(folder_.c_str(), 0, 0, 1), 0);
  }
};

TEST_F(LockOpenTest, OpenLockTakesTheLockAndOpensTheSetAndCloseUnlockUndoesBoth) {
  EncyclopediaHandle* h = NewHandle();
  ASSERT_EQ(OpenLockEncyclopediaModeId_E(h, 3, 10), 1);
  EXPECT_EQ(+h->openCount, 1);
  EXPECT_EQ(+h->lockNesting, 1u);
  EXPECT_EQ(Counts(), "1/0/0");
  EXPECT_EQ(CloseUnlockEncyclopediaModeId_E(h, 3, 10), 1);
  EXPECT_EQ(+h->openCount, 0);
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(Counts(), "0/0/0");
}

// The writer is another handle; on the same handle the request would nest and be granted.
TEST_F(LockOpenTest, ARefusedLockOpensNothing) {
  ASSERT_EQ(Lock(NewHandle(), 3), 1);
  settings_.lockRetryTotal = 100;
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(OpenLockEncyclopediaModeId_E(h, 2, 10), 0);
  EXPECT_EQ(+h->openCount, 0);
  EXPECT_EQ(+h->lockNesting, 0u);
}

TEST_F(LockOpenTest, AFailedOpenGivesTheLockBack) {
  // The lock itself is free, so only the open can fail here, and the counts must return to zero.
  std::filesystem::remove(folder_ + "ENTITY.DBF");
  EncyclopediaHandle* h = NewHandle();
  EXPECT_EQ(OpenLockEncyclopediaModeId_E(h, 2, 10), 0);
  EXPECT_EQ(+h->openCount, 0);
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(Counts(), "0/0/0");
}

TEST_F(LockOpenTest, ThePathFormsWorkOnTheGlobalHandle) {
  // A stale path in the global handle must be replaced by the one passed in.
  std::snprintf(global_->encyPath, sizeof(global_->encyPath), "%s", "/elsewhere/");
  ASSERT_EQ(OpenLockEncyclopediaModeIdPath(folder_.c_str(), 1, 11), 1);
  EXPECT_STREQ(global_->encyPath, folder_.c_str());
  EXPECT_EQ(Counts(), "0/1/0");
  // Another folder while the set is open is refused; the same one in other
  // letter case nests.
  EXPECT_EQ(OpenLockEncyclopediaModeIdPath("/elsewhere/", 1, 11), 0);
  std::string upper = folder_;
  // The cast to unsigned char keeps toupper defined for path bytes above 127.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(OpenLockEncyclopediaModeIdPath(upper.c_str(), 1, 12), 1);
  EXPECT_EQ(+global_->openCount, 2);
  // With no path given, the close works on the folder the global handle already has open.
  EXPECT_EQ(CloseUnlockEncyclopediaModeIdPath(nullptr, 1, 12), 1);
  EXPECT_EQ(CloseUnlockEncyclopediaModeIdPath(nullptr, 1, 11), 1);
  EXPECT_EQ(+global_->openCount, 0);
  EXPECT_EQ(Counts(), "0/0/0");
}

}  // namespace
}  // namespace kvtest
