#include "kvadoio/control_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdutils.h"

namespace {

bool AllZeroExceptTexts(const ControlBlock* cb) {
  ControlBlock copy;
  std::memcpy(&copy, cb, sizeof copy);
  std::memset(copy.userId, 0, sizeof copy.userId);
  std::memset(copy.appTitle, 0, sizeof copy.appTitle);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&copy);
  for (size_t i = 0; i < sizeof copy; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(ControlBlock, FreshBlockIsZeroAndCarriesTheProcessTexts) {
  KVADOIO_SetGlobals(nullptr, "ANNA", "Modeller");
  ControlBlock* cb = reinterpret_cast<ControlBlock*>(1);
  ASSERT_EQ(KVADOIO_MallocControlBlock(&cb), 0);
  ASSERT_NE(cb, nullptr);
  EXPECT_STREQ(cb->userId, "ANNA");
  EXPECT_STREQ(cb->appTitle, "Modeller");
  EXPECT_TRUE(cb->columnCatalog == nullptr);  // packed field: no reference binding
  EXPECT_TRUE(AllZeroExceptTexts(cb));
  KVADOIO_FreeControlBlock(&cb);
  EXPECT_EQ(cb, nullptr);
  KVADOIO_FreeControlBlock(&cb);  // a freed (null) block is ignored
  KVADOIO_FreeControlBlock(nullptr);
  EXPECT_EQ(KVADOIO_MallocControlBlock(nullptr), -2);
}

TEST(ControlBlock, SetGlobalsCutsTextsAndReachesTheHandlesBlock) {
  EncyclopediaHandle h{};
  ControlBlock* cb = nullptr;
  ASSERT_EQ(KVADOIO_MallocControlBlock(&cb), 0);
  h.controlBlock = cb;
  KVADOIO_SetGlobals(&h, "ABCDEFGHIJ", std::string(40, 't').c_str());
  EXPECT_STREQ(cb->userId, "ABCDEFG");
  EXPECT_EQ(std::string(cb->appTitle), std::string(29, 't'));

  // Without a control block only the process-wide values change.
  EncyclopediaHandle bare{};
  KVADOIO_SetGlobals(&bare, "ZED", "Other");
  ControlBlock* fresh = nullptr;
  ASSERT_EQ(KVADOIO_MallocControlBlock(&fresh), 0);
  EXPECT_STREQ(fresh->userId, "ZED");
  EXPECT_STREQ(fresh->appTitle, "Other");
  EXPECT_STREQ(cb->userId, "ABCDEFG");
  KVADOIO_FreeControlBlock(&fresh);
  KVADOIO_FreeControlBlock(&cb);
}

TEST(ControlBlock, UserIdCutNeverSplitsADoubleByteCharacter) {
  const std::string japanese = "[intl]\nsLanguage=JPN\n";
  kvappcore::set_settings_text_for_test(&japanese);
  kvstrings::reset_dbcs_detection_for_test();
  // Bytes 1 to 6 are single, the 7th is the lead byte of a pair.
  KVADOIO_SetGlobals(nullptr, "ABCDEF\x82\xA0Z", "T");
  ControlBlock* cb = nullptr;
  ASSERT_EQ(KVADOIO_MallocControlBlock(&cb), 0);
  EXPECT_STREQ(cb->userId, "ABCDEF");
  KVADOIO_FreeControlBlock(&cb);
  kvappcore::set_settings_text_for_test(nullptr);
  kvstrings::reset_dbcs_detection_for_test();
}

TEST(ControlBlock, FreeReleasesAccessTexts) {
  ControlBlock* cb = nullptr;
  ASSERT_EQ(KVADOIO_MallocControlBlock(&cb), 0);
  for (int i = 0; i < kAccessTexts; ++i) cb->accessTexts[i] = strdup("group");
  KVADOIO_FreeControlBlock(&cb);  // the leak checker proves they went
  EXPECT_EQ(cb, nullptr);
}

}  // namespace
