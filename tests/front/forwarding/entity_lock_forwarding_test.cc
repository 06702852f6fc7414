// Check-out and check-in of an entity in a SQL encyclopedia: the database
// decides; the front library takes the lock and the set around the call and
// builds the in-use text of a refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "kvappcore/kvdesign_lockui.h"
#include "kvdbio/entity_lock_api.h"
#include "kvdbio/records.h"
#include "kvui/ui.h"

namespace {

// Stands in for the message box so that no test waits for a user. Each text is kept for
// comparison, and IDOK lets the calling code go on.
class QuietUi : public kvui::Sink {
 public:
  int message_box(HWND, const std::string& text, const std::string&, UINT) override {
    boxes.push_back(text);
    return IDOK;
  }
  std::vector<std::string> boxes;
};

// Sets up a SQL handle, a user "ann" and a quiet UI for the check-out tests. The network mode, the
// settings pointer and the UI sink are shared by the process, and two of them point into this
// fixture while a test runs, so TearDown must restore them before the members are destroyed.
class SqlRecordLock : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrec::Reset();
    kvappcore::clear_lock_ui_log();
    h = std::make_unique<EncyclopediaHandle>();
    // Starts all fields at zero, so lockNesting and readOnlyEncy have known values before the
    // tests look at them or change them.
    std::memset(static_cast<void*>(h.get()), 0, sizeof(EncyclopediaHandle));
    std::strcpy(h->encyPath, "/proj/ency/");
    h->sqlSwitch = 1;
    h->StoreType = 3;
    saved_network = kvdbio::g_networkMode;
    kvdbio::g_networkMode = 0;
    saved_settings = kvdbio::g_settings;
    std::memset(&settings, 0, sizeof(settings));
    std::strcpy(settings.userName, "ann");
    kvdbio::g_settings = &settings;
    saved_sink = kvui::set_sink(&ui);
  }
  void TearDown() override {
    kvui::set_sink(saved_sink);
    kvdbio::g_settings = saved_settings;
    kvdbio::g_networkMode = saved_network;
    kvrec::Reset();
  }
  // Gives the first call of that name, or null if there was none. The pointer refers to the
  // recorder's own entry, so look it up again after kvrec::Reset().
  const kvrec::Call* Find(const std::string& name) const {
    for (const kvrec::Call& c : kvrec::Calls())
      if (c.name == name) return &c;
    return nullptr;
  }
  // The database answers the read by ID with an entity held by bob.
  void HeldByBob() {
    // The handler plays the database: it fills the caller's record through the second raw
    // argument, takes the ID from the third, and returns 0 for success. The name in Audit is the
    // one the in-use text shows as the holder.
    kvrec::OnCall("ADO_Entity_Via_Id_EI", [](const kvrec::Call& c) -> intptr_t {
      auto* e = reinterpret_cast<EntityRecord*>(c.raw[1]);
      std::memset(e, 0, sizeof(*e));
      e->ID = static_cast<uint32_t>(c.raw[2]);
      e->Class = 1;
      e->Type = 5;
      e->Flags = kEntityToArrow;
      std::strcpy(e->Name, "Order");
      std::strcpy(e->Audit, "bob");
      return 0;
    });
  }

  std::unique_ptr<EncyclopediaHandle> h;
  GlobalSettings settings{};
  QuietUi ui;
  char text[KV_IN_USE_TEXT_SIZE] = {};

 private:
  int32_t saved_network = 0;
  GlobalSettings* saved_settings = nullptr;
  kvui::Sink* saved_sink = nullptr;
};

TEST_F(SqlRecordLock, ACheckOutGoesToTheDatabaseInsideAnUpdateLock) {
  // The arguments after the handle are: set already open (0), check out (1) or in (0), class, and
  // ID. A result of 1 means done.
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 0, 1, 1, 4711, text), 1);
  const kvrec::Call* call = Find("KVADOIO_LockEntityById");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->raw[0], reinterpret_cast<uintptr_t>(h.get()));
  EXPECT_EQ(call->args[1], "1");
  EXPECT_EQ(call->args[2], "4711");
  EXPECT_EQ(call->texts[3], "ann");
  EXPECT_EQ(call->args[4], "27");
  std::vector<std::string> names = kvrec::CallNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "KVADOIO_TransactionBegin");
  EXPECT_EQ(names.back(), "KVADOIO_TransactionCommit");
  // Back at 0, so the lock taken around the call has been released.
  EXPECT_EQ(+h->lockNesting, 0u);
  EXPECT_EQ(kvappcore::lock_ui_log().lockStatus, std::vector<std::string>{"4711 1"});

  kvrec::Reset();
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 0, 0, 3, 4711, text), 1);
  call = Find("KVADOIO_LockEntityById");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args[1], "0");
  // kvrec::Reset() doesn't touch the UI log, so the entry of the check-out is still there; each
  // entry is the ID and the new state.
  EXPECT_EQ(kvappcore::lock_ui_log().lockStatus,
            (std::vector<std::string>{"4711 1", "4711 0"}));
}

TEST_F(SqlRecordLock, ARefusedCheckOutReadsTheHolderForTheInUseText) {
  // A result of 1 from the database is a refusal, not an error.
  kvrec::SetResult("KVADOIO_LockEntityById", 1);
  HeldByBob();
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 0, 1, 1, 4711, text), 0);
  EXPECT_STREQ(text, "Type 5 Class 1 \"Order\" is checked out by bob");
  EXPECT_EQ(kvappcore::lock_ui_log().inUse, std::vector<std::string>{text});
  EXPECT_EQ(ui.boxes, std::vector<std::string>{text});
  EXPECT_TRUE(kvappcore::lock_ui_log().lockStatus.empty());
  EXPECT_EQ(+h->lockNesting, 0u);
  // The transaction is committed after a refusal too, so it isn't left open.
  EXPECT_EQ(kvrec::CallNames().back(), "KVADOIO_TransactionCommit");

  // A failed read of the holder gives 0 without a text.
  kvrec::Reset();
  kvrec::SetResult("KVADOIO_LockEntityById", 1);
  kvrec::SetResult("ADO_Entity_Via_Id_EI", -1);
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 0, 1, 1, 4711, text), 0);
  // text still held the sentence about bob, so the failed call must have emptied it.
  EXPECT_STREQ(text, "");
}

TEST_F(SqlRecordLock, ARefusedCheckInCountsAsDone) {
  kvrec::SetResult("KVADOIO_LockEntityById", 1);
  // Returns 1 though the database refused; the holder isn't read and no status change is logged.
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 0, 0, 1, 4711, text), 1);
  EXPECT_EQ(Find("ADO_Entity_Via_Id_EI"), nullptr);
  EXPECT_TRUE(kvappcore::lock_ui_log().lockStatus.empty());
}

TEST_F(SqlRecordLock, WithTheSetOpenOnlyTheDatabaseIsAsked) {
  kvrec::SetResult("KVADOIO_LockEntityById", 1);
  HeldByBob();
  // With the set open the function begins no transaction of its own, but still fills the text.
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 1, 1, 1, 4711, text), 0);
  EXPECT_EQ(Find("KVADOIO_TransactionBegin"), nullptr);
  EXPECT_STREQ(text, "Type 5 Class 1 \"Order\" is checked out by bob");
  EXPECT_TRUE(ui.boxes.empty());  // the caller shows it
}

TEST_F(SqlRecordLock, ClassTwoAndReadOnlyNeverReachTheDatabase) {
  // Class 2 succeeds without a database call, while a read-only encyclopedia refuses a class 1
  // check-out. Not even a transaction is begun in either case.
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 0, 1, 2, 4711, text), 1);
  h->readOnlyEncy = 1;
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 0, 1, 1, 4711, text), 0);
  EXPECT_TRUE(kvrec::Calls().empty());
}

TEST_F(SqlRecordLock, AFailedTransactionBeginRefusesWithoutAText) {
  // Without a transaction the lock isn't attempted, and the result is the same 0 as for a refusal.
  kvrec::SetResult("KVADOIO_TransactionBegin", -2);
  EXPECT_EQ(bRecordLockWithControlBlock(h.get(), 0, 1, 1, 4711, text), 0);
  EXPECT_EQ(Find("KVADOIO_LockEntityById"), nullptr);
  EXPECT_STREQ(text, "");
}

}  // namespace
