/*
 * Follows a control block from allocation to release. The user id and title are kept for the whole
 * process by KVADOIO_SetGlobals, copied into each block when it is allocated, and updated in the
 * block of a handle that has one. Because those texts outlive a test, each test that checks them
 * sets them first. The slot tests store connections, recordsets and commands in the block and
 * watch them through weak pointers, which shows when the block holds the last reference and that
 * freeing it lets go.
 */
#include "kvadoio/control_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbcs.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdutils.h"
#include "runtime/control_block_internal.h"

namespace {

// Works on a copy, blanks the two texts there and checks every remaining byte, so a field added to
// the block later is covered without a change here.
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
  // The start value is not null and points nowhere, so the call has to overwrite it without
  // following it.
  ControlBlock* cb = reinterpret_cast<ControlBlock*>(1);
  ASSERT_EQ(KVADOIO_MallocControlBlock(&cb), 0);
  ASSERT_NE(cb, nullptr);
  EXPECT_STREQ(cb->userId, "ANNA");
  EXPECT_STREQ(cb->appTitle, "Modeller");
  EXPECT_TRUE(cb->columnCatalog == nullptr);  // packed field: no reference binding
  EXPECT_TRUE(AllZeroExceptTexts(cb));
  // Free takes the address of the pointer so that it can set it to null, which makes the repeated
  // call below harmless.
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
  // Both texts are longer than the block keeps: ten characters are cut to seven, and forty to
  // twenty-nine.
  KVADOIO_SetGlobals(&h, "ABCDEFGHIJ", std::string(40, 't').c_str());
  EXPECT_STREQ(cb->userId, "ABCDEFG");
  EXPECT_EQ(std::string(cb->appTitle), std::string(29, 't'));

  // Without a control block only the process-wide values change.
  EncyclopediaHandle bare{};
  // A handle without a block must be accepted. The block allocated next picks up the new texts,
  // while the earlier one keeps "ABCDEFG".
  KVADOIO_SetGlobals(&bare, "ZED", "Other");
  ControlBlock* fresh = nullptr;
  ASSERT_EQ(KVADOIO_MallocControlBlock(&fresh), 0);
  EXPECT_STREQ(fresh->userId, "ZED");
  EXPECT_STREQ(fresh->appTitle, "Other");
  EXPECT_STREQ(cb->userId, "ABCDEFG");
  KVADOIO_FreeControlBlock(&fresh);
  KVADOIO_FreeControlBlock(&cb);
}

// Seven bytes would fit, but the seventh is the lead byte 0x82, whose partner 0xA0 would be lost.
// The cut therefore moves back to six bytes.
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
  // The settings text is a local string of this test, so its address is withdrawn before the
  // string goes out of scope.
  kvappcore::set_settings_text_for_test(nullptr);
  kvstrings::reset_dbcs_detection_for_test();
}

TEST(ControlBlock, FreeReleasesAccessTexts) {
  ControlBlock* cb = nullptr;
  ASSERT_EQ(KVADOIO_MallocControlBlock(&cb), 0);
  // Each entry gets its own heap copy, which from here on belongs to the block.
  for (int i = 0; i < kAccessTexts; ++i) cb->accessTexts[i] = strdup("group");
  KVADOIO_FreeControlBlock(&cb);  // the leak checker proves they went
  EXPECT_EQ(cb, nullptr);
}

}  // namespace

namespace {

using kvadoio::CachedCommand;
using kvadoio::QueryStackId;

// The block owns one reference per slot: a new value releases the old one,
// and freeing the block releases all of them.
TEST(ControlBlockSlots, OwnOneReferenceEach) {
  ControlBlock* cb = nullptr;
  ASSERT_EQ(KVADOIO_MallocControlBlock(&cb), 0);
  // A weak pointer watches an object without keeping it alive; the void version below holds
  // connections, recordsets and commands in one list.
  std::weak_ptr<kvado::Connection> firstConnection;
  std::vector<std::weak_ptr<void>> held;
  {
    // The local pointers end with this inner scope, so after it the block's slots are the only
    // owners left.
    kvado::ConnectionPtr c1 = kvado::Connection::Create();
    firstConnection = c1;
    kvadoio::StoreConnection(cb, kvadoio::kMainConnection, c1);
    EXPECT_EQ(kvadoio::ConnectionIn(cb, kvadoio::kMainConnection), c1);
    kvado::ConnectionPtr c2 = kvado::Connection::Create();
    held.push_back(c2);
    kvadoio::StoreConnection(cb, kvadoio::kMainConnection, c2);
    // Storing a value over itself must leave the reference count balanced. A reference too many
    // would keep the object alive after the block is freed, and one too few would end it early.
    kvadoio::StoreConnection(cb, kvadoio::kMainConnection, c2);  // over itself
    EXPECT_EQ(kvadoio::ConnectionIn(cb, kvadoio::kMainConnection), c2);
    for (int slot : {2, 3, 4}) {
      kvado::ConnectionPtr c = kvado::Connection::Create();
      held.push_back(c);
      kvadoio::StoreConnection(cb, slot, c);
    }
    for (QueryStackId stack : {QueryStackId::Entity, QueryStackId::Relation, QueryStackId::Third}) {
      // These are the first and the last index of a stack; 64 is already outside, as checked
      // further down.
      for (int index : {0, 63}) {
        kvado::RecordsetPtr rs = kvado::Recordset::Create();
        held.push_back(rs);
        kvadoio::StoreStackRecordset(cb, stack, index, rs);
        EXPECT_EQ(kvadoio::StackRecordset(cb, stack, index), rs);
      }
    }
    kvado::RecordsetPtr byId = kvado::Recordset::Create(), byGuid = kvado::Recordset::Create();
    held.push_back(byId);
    held.push_back(byGuid);
    kvadoio::StoreEntityByIdRecordset(cb, byId);
    kvadoio::StoreEntityByGuidRecordset(cb, byGuid);
    EXPECT_EQ(kvadoio::EntityByIdRecordset(cb), byId);
    EXPECT_EQ(kvadoio::EntityByGuidRecordset(cb), byGuid);
    for (CachedCommand which : {CachedCommand::LockEntityById, CachedCommand::GetHistoryLoggingStatus}) {
      kvado::CommandPtr command = kvado::Command::Create();
      held.push_back(command);
      kvadoio::StoreCommand(cb, which, command);
      EXPECT_EQ(kvadoio::CommandIn(cb, which), command);
    }
  }
  // The first connection was replaced in its slot and its local pointer is gone, so nothing may
  // hold it any more.
  EXPECT_TRUE(firstConnection.expired());
  for (const auto& w : held) EXPECT_FALSE(w.expired());
  // Slots that do not exist read empty and take nothing.
  EXPECT_EQ(kvadoio::ConnectionIn(cb, 0), nullptr);
  EXPECT_EQ(kvadoio::ConnectionIn(cb, 5), nullptr);
  EXPECT_EQ(kvadoio::StackRecordset(cb, QueryStackId::Entity, 64), nullptr);
  // Unlike 64, index 1 lies within the stack; it reads as null because nothing was stored there.
  EXPECT_EQ(kvadoio::StackRecordset(cb, QueryStackId::Entity, 1), nullptr);
  EXPECT_EQ(kvadoio::ConnectionIn(nullptr, 1), nullptr);
  // Storing null empties a slot.
  kvadoio::StoreStackRecordset(cb, QueryStackId::Relation, 63, nullptr);
  EXPECT_EQ(kvadoio::StackRecordset(cb, QueryStackId::Relation, 63), nullptr);

  KVADOIO_FreeControlBlock(&cb);
  // The recordset from the emptied slot had lost its owner before; the rest must go when the block
  // is freed.
  for (const auto& w : held) EXPECT_TRUE(w.expired());
}

}  // namespace
