// Entity check-out and check-in on a networked file repository: the flag in
// the ENTITY record, the in-use text, who may check an entity in, and what a
// failed write of the flag gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "entity_records.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/kvdesign_lockui.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/kvdutils.h"
#include "kvappcore/ostrel.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/entity_lock_api.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/fileset_api.h"
#include "kviolib/testing.h"
#include "lock_fixture.h"

namespace kvtest {
namespace {

// Checks entities out and in under different users and compares the return value, the in-use text,
// the logs and the record on disk. SetUp stores three entities and closes the file set, so a
// request made through CheckOut or CheckIn has to open the encyclopedia itself. Both act on h_ and
// leave their text in text_, while Read, and Locked and Holder through it, open the set on another
// handle to see what was written. ExpectNothingHeld then shows that handle and lock file are back
// at zero.
constexpr uint32_t kOrder = 101;    // class 1
constexpr uint32_t kLink = 102;     // class 2
constexpr uint32_t kDiagram = 103;  // class 3

class EntityLockTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    KVClearEntityRules();
    // The log outlives the fixture object, and entries of an earlier test would break the checks
    // that compare whole lists.
    kvappcore::clear_lock_ui_log();
    kvappcore::set_select_window_switches(false, false);
    global_->logContext = context_;
    std::snprintf(settings_.programFolder, sizeof(settings_.programFolder), "%s", folder_.c_str());
    ASSERT_EQ(Create_dB3_Databases(folder_.c_str(), 0, 0, 1), 0);
    h_ = Handle();
    ASSERT_EQ(Open_dB3_Databases_E(folder_.c_str(), h_, 0, 0, 1), 0);
    // lockMode holds 3 after OpenLockEncyclopediaModeId_E with mode 3. Setting it by hand lets the
    // adds run as if under that lock without taking one; it must be 0 again before a test starts,
    // since ExpectNothingHeld compares it.
    h_->lockMode = 3;
    Add(kOrder, 1, 5, "Order");
    Add(kLink, 2, 7, "Link");
    Add(kDiagram, 3, 26, "Overview");
    h_->lockMode = 0;
    ASSERT_EQ(Close_dB3_Databases_E(h_, 1), 0);
    ASSERT_EQ(+h_->openCount, 0);
  }
  void TearDown() override {
    kvio::testing::clear_write_fault();
    kvappcore::set_select_window_switches(false, false);
    kvappcore::set_settings_text_for_test(nullptr);
    LockTest::TearDown();
  }

  EncyclopediaHandle* Handle() {
    EncyclopediaHandle* h = NewHandle();
    h->bKeyHasClass = 1;
    h->lastClass = -1;
    h->lastType = -1;
    return h;
  }

  void Add(uint32_t id, uint16_t cls, uint16_t type, const char* name) {
    EntityRecord e = kvtest::MakeEntity(id, cls, type, name);
    // A maker's name that no test uses as a user: a Holder of "ann" must then come from a
    // check-out.
    std::snprintf(e.Audit, sizeof(e.Audit), "maker");
    ASSERT_EQ(KVDBIO_AddEntity(h_, &e, nullptr, 7), 0) << id;
  }

  // The stored record, read on a handle of its own.
  EntityRecord Read(uint32_t id) {
    EncyclopediaHandle* h = Handle();
    EntityRecord e;
    std::memset(&e, 0, sizeof(e));
    EXPECT_EQ(Open_dB3_Databases_E(folder_.c_str(), h, 0, 0, 1), 0);
    EXPECT_EQ(KVDBIO_OneOfEntityByID(h, &e, id, 1), 0) << id;
    Close_dB3_Databases_E(h, 1);
    return e;
  }

  bool Locked(uint32_t id) {
    EntityRecord e = Read(id);
    return bCheckLockEntity(&e) == 1;
  }
  std::string Holder(uint32_t id) {
    EntityRecord e = Read(id);
    return std::string(e.Audit, strnlen(e.Audit, sizeof(e.Audit)));
  }

  int CheckOut(const char* user, uint32_t id, uint16_t cls = 1) {
    SetUser(user);
    // The mark shows whether the call writes the text: an empty text_ afterwards means that the
    // callee cleared it. In the call, the 0 after h_ says that the set is not open, and the 1 asks
    // for a check-out. cls must be the entity's own class, so kDiagram needs 3.
    text_[0] = 'x';
    return bRecordLockWithControlBlock(h_, 0, 1, cls, id, text_);
  }
  int CheckIn(const char* user, uint32_t id, uint16_t cls = 1) {
    SetUser(user);
    text_[0] = 'x';
    return bRecordLockWithControlBlock(h_, 0, 0, cls, id, text_);
  }

  std::string EncyLog() const { return FrontTest::Read(folder_ + "ency.log"); }

  // Nothing held: the handle, and every count of the lock file.
  void ExpectNothingHeld() {
    // The unary plus hands EXPECT_EQ a copy of the value. The macro takes its arguments by
    // reference, and a packed field cannot be bound that way.
    EXPECT_EQ(+h_->lockNesting, 0u);
    EXPECT_EQ(+h_->lockMode, 0u);
    EXPECT_EQ(+h_->openCount, 0);
    EXPECT_EQ(Counts(), "0/0/0");
  }

  EncyclopediaHandle* h_ = nullptr;
  char text_[KV_IN_USE_TEXT_SIZE] = {};
  uint8_t context_[2400] = {};
};

TEST_F(EntityLockTest, ACheckOutMakesAnotherUsersCheckOutFailWithTheInUseText) {
  // Moves the clock on from SetUp, so that an UpdateDate equal to the present time must come from
  // the check-out and not from adding the entity.
  clock_.advance(5000);
  ASSERT_EQ(CheckOut("ann", kOrder), 1);
  EXPECT_STREQ(text_, "");
  EntityRecord e = Read(kOrder);
  EXPECT_EQ(bCheckLockEntity(&e), 1);
  EXPECT_STREQ(e.Audit, "ann");
  EXPECT_EQ(+e.UpdateDate, KVGetServerTime());
  EXPECT_STREQ(e.Name, "Order");  // the rest of the record is kept
  ExpectNothingHeld();
  EXPECT_EQ(kvappcore::lock_ui_log().lockStatus, std::vector<std::string>{"101 1"});

  settings_.debugFlags = 0x8000;  // lock log
  EXPECT_EQ(CheckOut("bob", kOrder), 0);
  EXPECT_STREQ(text_, "Type 5 Class 1 \"Order\" is checked out by ann");
  EXPECT_NE(EncyLog().find(text_), std::string::npos) << EncyLog();
  // The request opened the encyclopedia itself: the in-use dialog is shown.
  EXPECT_EQ(kvappcore::lock_ui_log().inUse, std::vector<std::string>{text_});
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0], text_);
  EXPECT_EQ(Holder(kOrder), "ann");
  ExpectNothingHeld();

  // The holder checks it in; then the other user may check it out.
  EXPECT_EQ(CheckIn("ann", kOrder), 1);
  EXPECT_FALSE(Locked(kOrder));
  EXPECT_EQ(CheckOut("bob", kOrder), 1);
  EXPECT_EQ(Holder(kOrder), "bob");
  ExpectNothingHeld();
}

TEST_F(EntityLockTest, OnlyTheHolderChecksAnEntityIn) {
  settings_.debugFlags = 0x8000;  // lock log
  ASSERT_EQ(CheckOut("ann", kDiagram, 3), 1);
  EXPECT_EQ(CheckIn("bob", kDiagram, 3), 0);
  EXPECT_TRUE(Locked(kDiagram));
  EXPECT_EQ(Holder(kDiagram), "ann");
  EXPECT_STREQ(text_, "Type 26 Class 3 \"Overview\" is checked out by ann");
  EXPECT_NE(EncyLog().find("Unlock 103 refused: checked out by ann"), std::string::npos)
      << EncyLog();
  // A refused check-in returns the text and writes a log line but shows no dialog, unlike the
  // refused check-out in the test before.
  EXPECT_TRUE(kvappcore::lock_ui_log().inUse.empty());
  ExpectNothingHeld();
  // The user name is compared without regard to case.
  EXPECT_EQ(CheckIn("ANN", kDiagram, 3), 1);
  EXPECT_FALSE(Locked(kDiagram));
  EXPECT_EQ(kvappcore::lock_ui_log().lockStatus,
            (std::vector<std::string>{"103 1", "103 0"}));
}

TEST_F(EntityLockTest, CheckingOutTwiceIsRefusedTheSecondTime) {
  ASSERT_EQ(CheckOut("ann", kOrder), 1);
  // The holder is refused like another user, so a result of 0 does not mean that someone else has
  // the entity; the name in the text tells.
  EXPECT_EQ(CheckOut("ann", kOrder), 0);
  EXPECT_STREQ(text_, "Type 5 Class 1 \"Order\" is checked out by ann");
  EXPECT_EQ(CheckIn("ann", kOrder), 1);
  EXPECT_EQ(CheckIn("ann", kOrder), 1);  // nothing to check in is no error
  ExpectNothingHeld();
}

TEST_F(EntityLockTest, CheckingInAnEntityNotCheckedOutIsLogged) {
  settings_.debugFlags = 0x8000;
  EXPECT_EQ(CheckIn("ann", kOrder), 1);
  std::string log = EncyLog();
  EXPECT_NE(log.find("Start Unlock 101 with ency closed"), std::string::npos) << log;
  EXPECT_NE(log.find("Entity 101 \"Order\" was not checked out; nothing to check in."),
            std::string::npos)
      << log;
  EXPECT_TRUE(kvappcore::lock_ui_log().lockStatus.empty());
  ExpectNothingHeld();
}

TEST_F(EntityLockTest, RequestsThatChangeNothing) {
  struct Case {
    const char* what;
    int network;
    uint16_t cls;
    uint32_t id;
    int readOnly;
    // 1 means that there was nothing to do, 0 that the request was turned down. In single user
    // mode a check-out thus returns 1 although the flag stays clear.
    int want;
  } cases[] = {
      {"single user", 0, 1, kOrder, 0, 1},
      {"class 2", 1, 2, kLink, 0, 1},
      {"entity id 0", 1, 1, 0, 0, 1},
      {"read-only encyclopedia", 1, 1, kOrder, 1, 0},
      {"read-only workspace", 1, 1, kOrder, 2, 0},
  };
  for (const Case& c : cases) {
    kvdbio::g_networkMode = c.network;
    h_->readOnlyEncy = c.readOnly == 1;
    h_->workspaceReadOnly = c.readOnly == 2;
    LockFileHeader before = Header();
    for (int lock : {1, 0}) {
      SetUser("ann");
      EXPECT_EQ(bRecordLockWithControlBlock(h_, 0, lock, c.cls, c.id, text_), c.want) << c.what;
      LockFileHeader after = Header();
      EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0) << c.what;  // never locked
    }
    kvdbio::g_networkMode = 1;
    h_->readOnlyEncy = 0;
    h_->workspaceReadOnly = 0;
    EXPECT_FALSE(Locked(kOrder)) << c.what;
  }
  EXPECT_TRUE(kvappcore::lock_ui_log().lockStatus.empty());
  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  e.Class = 2;
  e.Flags = kEntityToArrow;
  EXPECT_EQ(bCheckLockEntity(&e), 0);
}

TEST_F(EntityLockTest, AMissingEntityIsRefusedWithoutAText) {
  EXPECT_EQ(CheckOut("ann", 999), 0);
  // A missing entity and a held one both return 0; the caller can tell them apart by the text,
  // which is empty here.
  EXPECT_STREQ(text_, "");
  ExpectNothingHeld();
}

TEST_F(EntityLockTest, AFlagThatCouldNotBeWrittenIsNoCheckOutOrCheckIn) {
  // With this fault the changed record cannot be stored. The flag on disk must keep its old value
  // in both directions, no status may be announced, and the encyclopedia lock must still be given
  // back.
  kvio::testing::set_write_fault("ENTITY.DBF", 0, 0);
  EXPECT_EQ(CheckOut("ann", kOrder), 0);
  kvio::testing::clear_write_fault();
  EXPECT_FALSE(Locked(kOrder));
  EXPECT_TRUE(kvappcore::lock_ui_log().lockStatus.empty());
  ExpectNothingHeld();

  ASSERT_EQ(CheckOut("ann", kOrder), 1);
  kvio::testing::set_write_fault("ENTITY.DBF", 0, 0);
  EXPECT_EQ(CheckIn("ann", kOrder), 0);
  kvio::testing::clear_write_fault();
  EXPECT_TRUE(Locked(kOrder));
  ExpectNothingHeld();
}

TEST_F(EntityLockTest, WithTheSetOpenTheCallersLockAndSetAreUsedAndNoDialogShown) {
  ASSERT_EQ(OpenLockEncyclopediaModeId_E(h_, 3, 5), 1);
  SetUser("ann");
  // The 1 after h_ says that the caller has the set open. The nesting is still 1 after the
  // request, which shows that it gave back nothing that belongs to the caller.
  EXPECT_EQ(bRecordLockWithControlBlock(h_, 1, 1, 1, kOrder, text_), 1);
  EXPECT_EQ(+h_->lockNesting, 1u);
  EXPECT_EQ(+h_->lockMode, 3u);  // the caller's lock, not replaced
  EXPECT_EQ(+h_->openCount, 1);
  SetUser("bob");
  EXPECT_EQ(bRecordLockWithControlBlock(h_, 1, 1, 1, kOrder, text_), 0);
  EXPECT_STREQ(text_, "Type 5 Class 1 \"Order\" is checked out by ann");
  EXPECT_TRUE(kvappcore::lock_ui_log().inUse.empty());
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(CloseUnlockEncyclopediaModeId_E(h_, 3, 5), 1);
  ExpectNothingHeld();
  EXPECT_EQ(Holder(kOrder), "ann");
}

TEST_F(EntityLockTest, ACheckOutWaitsForAWriterInAnotherProcess) {
  // Waiting for another process needs time that passes by itself, so the fixture's clock is taken
  // out. The small retry total keeps the refused check-out short.
  kvos::set_clock(nullptr);
  settings_.lockRetryTotal = 100;
  settings_.lockRetryInterval = 10;
  LockHolderProcess writer(folder_, 3, "wes");
  // The other process must report that it holds the lock before the check-out starts, or the two
  // would race for it.
  ASSERT_EQ(writer.Locked(), 1);
  EXPECT_EQ(CheckOut("ann", kOrder), 0);  // the encyclopedia lock is refused
  EXPECT_STREQ(text_, "");
  EXPECT_EQ(writer.Unlock(), 1);
  EXPECT_FALSE(Locked(kOrder));
  EXPECT_EQ(CheckOut("ann", kOrder), 1);
}

TEST_F(EntityLockTest, TheGlobalFormUsesTheGlobalHandle) {
  // bRecordLock has no handle argument and works on g_global, so the pointer is turned to h_ here
  // and set back at the end.
  kvdbio::g_global = h_;
  SetUser("ann");
  EXPECT_EQ(bRecordLock(nullptr, 0, 1, 1, kOrder, nullptr), 1);
  EXPECT_EQ(Holder(kOrder), "ann");
  SetUser("bob");
  EXPECT_EQ(bRecordLock(nullptr, 0, 1, 1, kOrder, nullptr), 0);  // no text wanted
  kvdbio::g_global = global_;
}

TEST_F(EntityLockTest, StampingTracesAndAsksForARefresh) {
  // The trace line must come from networkLogOptions, as debugFlags is 0. The record exists in
  // memory alone, since SetUp stores no id 55, and the test looks at the struct that the stamping
  // calls change.
  settings_.networkLogOptions = 2;
  settings_.debugFlags = 0;
  kvappcore::set_select_window_switches(true, true);
  SetUser("ann");
  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  e.ID = 55;
  e.Class = 3;
  std::strcpy(e.Name, "Plan");
  std::strcpy(e.Audit, "old");
  LockEntityRecord(h_, &e);
  EXPECT_EQ(bCheckLockEntity(&e), 1);
  EXPECT_STREQ(e.Audit, "ann");
  EXPECT_EQ(+e.UpdateDate, KVGetServerTime());
  std::string log = EncyLog();
  EXPECT_NE(log.find("Check-out changed on class 3 entity 55 \"Plan\"."), std::string::npos)
      << log;
  UnlockEntityRecord(h_, &e);
  EXPECT_EQ(bCheckLockEntity(&e), 0);
  // Outside network mode the record is left alone.
  kvdbio::g_networkMode = 0;
  LockEntityRecord(h_, &e);
  EXPECT_EQ(bCheckLockEntity(&e), 0);
}

TEST(EntityLockText, TheInUseTextKeepsBelow160Characters) {
  char out[KV_IN_USE_TEXT_SIZE];
  EXPECT_EQ(BuildLockMessageGS("Order", 1, 5, "ann", out), out);
  EXPECT_STREQ(out, "Type 5 Class 1 \"Order\" is checked out by ann");
  // A user name that no longer fits gives no text.
  std::string name(80, 'N');
  std::string user(60, 'u');
  // Written out, the sentence would take 16 + 80 + 20 + 60 = 176 characters. The result is null,
  // so a caller must test it before using the text.
  EXPECT_EQ(BuildLockMessageGS(name.c_str(), 1, 5, user.c_str(), out), nullptr);
  // Pieces that do not fit are left out; the user name still comes last.
  const std::string settings =
      "[Type Names]\n1.5=" + std::string(100, 'T') + "\n1=" + std::string(70, 'C') + "\n";
  // The two names alone come to 100 + 70 = 170 characters, so they cannot both go into the text,
  // and the class name is left out. The settings are a local string passed by pointer and must be
  // unset before it goes out of scope.
  kvappcore::set_settings_text_for_test(&settings);
  EXPECT_EQ(BuildLockMessageGS("Order", 1, 5, "ann", out), out);
  EXPECT_LT(std::strlen(out), 160u);
  std::string text = out;
  EXPECT_EQ(text.rfind("ann"), text.size() - 3) << text;
  EXPECT_EQ(text.find(std::string(70, 'C')), std::string::npos) << text;
  kvappcore::set_settings_text_for_test(nullptr);

  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  e.Class = 3;
  e.Type = 26;
  std::strcpy(e.Name, "Plan");
  std::memcpy(e.Audit, "bob\0\0\0\0", 8);
  EXPECT_STREQ(BuildLockMessage(nullptr, &e, out), "Type 26 Class 3 \"Plan\" is checked out by bob");
}

}  // namespace
}  // namespace kvtest
