// What the handle exports hand to the SQL library.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "kvdbio/handle_api.h"
#include "kvdbio/settings_api.h"

namespace {

using kvrec::Args;

// Makes a recognisable block address. No memory lies behind it, so it may be compared and passed
// on but never followed.
ControlBlock* Fake(uintptr_t n) { return reinterpret_cast<ControlBlock*>(n); }

// The tests build their own handles, since creating and resetting handles is what they examine.
// The fixture saves three globals and restores them, because the mode setters called below would
// otherwise affect later tests.
class HandleForwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrec::Reset();
    network_ = kvdbio::g_networkMode;
    summit_ = kvdbio::g_summitMode;
    settings_ = kvdbio::g_settings;
    // With no settings record, the reset test can expect the default title "Repository".
    kvdbio::g_settings = nullptr;
  }
  void TearDown() override {
    kvrec::Reset();
    kvdbio::g_networkMode = network_;
    kvdbio::g_summitMode = summit_;
    kvdbio::g_settings = settings_;
  }

 private:
  int32_t network_ = 0, summit_ = 0;
  GlobalSettings* settings_ = nullptr;
};

// The SQL library writes the new block into the handle's field.
void AnswerWithBlock(ControlBlock* block) {
  // block is captured by value because the stub runs after AnswerWithBlock has returned. raw[0] is
  // the address of the handle's field, and memcpy writes there without relying on its alignment.
  kvrec::OnCall("KVADOIO_MallocControlBlock", [block](const kvrec::Call& call) -> intptr_t {
    std::memcpy(reinterpret_cast<void*>(call.raw[0]), &block, sizeof block);
    return 0;
  });
}

TEST_F(HandleForwarding, AllocationAndReleaseGoThroughTheControlBlockField) {
  AnswerWithBlock(Fake(0x1000));
  EncyclopediaHandle* h = nullptr;
  ASSERT_EQ(KVDBIO_MallocControlBlock(&h), 0);
  ASSERT_NE(h, nullptr);
  // The unary plus turns the packed field into a temporary value, as the macro takes its arguments
  // by reference and cannot bind to a packed field.
  EXPECT_EQ(+h->controlBlock, Fake(0x1000));
  ASSERT_EQ(kvrec::Calls().size(), 1u);
  EXPECT_EQ(kvrec::Calls()[0].raw[0], reinterpret_cast<uintptr_t>(&h->controlBlock));

  kvrec::Reset();
  // The address is noted beforehand, because the call releases the handle and sets h to null.
  uintptr_t field = reinterpret_cast<uintptr_t>(&h->controlBlock);
  KVDBIO_FreeControlBlock(&h);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(kvrec::CallNames(), std::vector<std::string>{"KVADOIO_FreeControlBlock"});
  EXPECT_EQ(kvrec::Calls()[0].raw[0], field);
}

TEST_F(HandleForwarding, NoControlBlockMeansNoHandle) {
  struct Case {
    const char* name;
    // An answer of 0 is not enough: if the field is still empty after the call, allocation fails
    // with the same -2 as an outright refusal.
    intptr_t answer;
  } cases[] = {{"refused", -2}, {"success without a block", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvrec::Reset();
    kvrec::SetResult("KVADOIO_MallocControlBlock", c.answer);
    // Starts as a non-null dummy, so the null found afterwards must have been written by the
    // failing call.
    EncyclopediaHandle* h = reinterpret_cast<EncyclopediaHandle*>(0x1);
    EXPECT_EQ(KVDBIO_MallocControlBlock(&h), -2);
    EXPECT_EQ(h, nullptr);  // and the handle itself was freed again (leak check)
  }
}

// The main block goes through the SQL close, which closes a connected
// encyclopedia and frees the block; the pre-open block is freed directly.
TEST_F(HandleForwarding, ResetClosesFreesThenAttachesANewBlock) {
  auto h = std::make_unique<EncyclopediaHandle>();
  h->controlBlock = Fake(0x2000);
  h->preOpenCb = Fake(0x3000);
  AnswerWithBlock(Fake(0x4000));
  EXPECT_EQ(KVDBIO_InitializeControlBlock(h.get(), 0, 3000, 100, "someone", 0, 1, 0, 1, nullptr),
            0);
  // The order matters: both old blocks are released before the new one is written into
  // controlBlock, and the globals are set last, once the handle has its new block.
  EXPECT_EQ(kvrec::CallNames(), (std::vector<std::string>{"TotalClose_ADO_Databases",
                                               "KVADOIO_FreeControlBlock",
                                               "KVADOIO_MallocControlBlock",
                                               "KVADOIO_SetGlobals"}));
  const auto& calls = kvrec::Calls();
  EXPECT_EQ(calls[0].raw[0], reinterpret_cast<uintptr_t>(h.get()));
  EXPECT_EQ(calls[1].raw[0], reinterpret_cast<uintptr_t>(&h->preOpenCb));
  EXPECT_EQ(calls[2].raw[0], reinterpret_cast<uintptr_t>(&h->controlBlock));
  EXPECT_EQ(calls[3].raw[0], reinterpret_cast<uintptr_t>(h.get()));
  EXPECT_EQ(calls[3].texts[1], "someone");
  EXPECT_EQ(calls[3].texts[2], "Repository");  // no settings record yet: the default title
  EXPECT_EQ(+h->controlBlock, Fake(0x4000));
  // The recorder does not touch the field when it logs the free, so the reset itself has to clear
  // it.
  EXPECT_EQ(+h->preOpenCb, nullptr);
  EXPECT_EQ(+h->sqlSwitch, 1u);

  // A handle without blocks frees nothing.
  kvrec::Reset();
  auto bare = std::make_unique<EncyclopediaHandle>();
  KVDBIO_InitializeControlBlock(bare.get(), 0, 3000, 100, "", 0, 0, 0, 0, nullptr);
  EXPECT_EQ(kvrec::CallNames(),
            (std::vector<std::string>{"KVADOIO_MallocControlBlock", "KVADOIO_SetGlobals"}));
}

// A nonzero network mode contributes 1 to the mode word and summit mode contributes 2, so network
// 5 with summit 1 gives 3. The overseer link follows summit mode alone.
TEST_F(HandleForwarding, SqlSelectionPassesThePathTablesAndModeWord) {
  struct Case {
    int32_t network, summit;
    uint32_t modeWord;
    uint32_t overseerLink;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 2, 1}, {5, 1, 3, 1}};
  uint8_t t3[1287] = {}, t1[280] = {}, rel[188] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modeWord);
    kvrec::Reset();
    auto h = std::make_unique<EncyclopediaHandle>();
    h->sqlSwitch = 1;
    // A nonzero nesting count, so that the 0 expected below proves that opening resets it.
    h->lockNesting = 3;
    KVDBIO_SetConnectString(h.get(), "Proj|Provider=SQLOLEDB.1;Data Source=srv");
    KVDBIO_SetNetworkVersion(c.network);
    KVDBIO_SetSummitVersion(c.summit);
    kvrec::SetResult("ADOSetEncyclopedia", 41080);
    // In SQL mode the first path is ignored, and the path set through KVDBIO_SetConnectString is
    // what the export receives.
    KVDBIO_InitialOpenEncy("/not/used/", "", t3, t1, rel, 9, h.get());
    ASSERT_EQ(kvrec::CallNames(), std::vector<std::string>{"ADOSetEncyclopedia"});
    const kvrec::Call& call = kvrec::Calls()[0];
    EXPECT_EQ(call.args, Args(h.get(), static_cast<const char*>(h->sqlPath), &t3[0], &t1[0],
                              c.modeWord, uint32_t{9}));
    EXPECT_EQ(call.texts[1], "Proj|Provider=SQLOLEDB.1;Data Source=srv");
    // The export's answer reaches the caller through IoResult. The link, the nesting count and the
    // relation table are set even though this answer is not 0.
    EXPECT_EQ(+h->IoResult, 41080);
    EXPECT_EQ(+h->overseerLink, c.overseerLink);
    EXPECT_EQ(+h->lockNesting, 0u);
    // The relation table is not passed to the SQL library. The handle keeps a pointer to the
    // caller's array, which therefore has to stay alive as long as the handle uses it.
    EXPECT_EQ(+h->relationTable, &rel[0]);
  }

  // File mode never reaches the SQL library.
  kvrec::Reset();
  // A new handle has its SQL switch at 0, which selects file mode.
  auto h = std::make_unique<EncyclopediaHandle>();
  KVDBIO_InitialOpenEncy("/data/ency/", "", t3, t1, rel, 9, h.get());
  EXPECT_TRUE(kvrec::Calls().empty());
  EXPECT_EQ(+h->IoResult, 0);
}

}  // namespace
