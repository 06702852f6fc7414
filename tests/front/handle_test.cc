/*
 * Drives an encyclopedia handle through its whole life: allocation, reset, change of settings,
 * installation as the process-wide handle, selection of a folder and release. HandleTest allocates
 * a handle for each test and frees it afterwards; SelectionTest adds a full reset, so its tests
 * begin with the start values in place. Results arrive either as return values (0 for success, -2
 * for a refusal) or, for selections, in the handle's IoResult field. To show that nothing else
 * changed, several tests compare the raw bytes of a handle with a snapshot or with a handle built
 * by hand.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "front_state.h"
#include "handle_internal.h"
#include "kvadoio/control_block.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/handle_api.h"
#include "kvdbio/settings_api.h"
#include "kvos/memory.h"

namespace {

using kvtest::FrontStateTest;

// Copies the object representation, padding included, so a comparison also catches fields that no
// test names. Both sides must therefore have defined padding, which is why the handles compared
// are filled with memset or memcpy first.
std::vector<unsigned char> Bytes(const EncyclopediaHandle& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(&h);
  return {p, p + sizeof h};
}

// The tests only compare this function's address with the one stored in the handle.
int32_t KV_STDCALL NoCallback(int32_t, const char*, int32_t, int32_t, int32_t, int32_t) { return 0; }

class HandleTest : public FrontStateTest {
 protected:
  void SetUp() override {
    FrontStateTest::SetUp();
    // An ASSERT here stops the test body from running with a null h_.
    ASSERT_EQ(KVDBIO_MallocControlBlock(&h_), 0);
  }
  void TearDown() override {
    // Tests that already freed h_ leave it null, and freeing a null handle is ignored, so this
    // second call does no harm.
    KVDBIO_FreeControlBlock(&h_);
    FrontStateTest::TearDown();
  }
  EncyclopediaHandle* h_ = nullptr;
};

TEST_F(HandleTest, FreshHandleIsZeroButItsControlBlock) {
  // The unary plus yields a copy of the field's value, so the macro binds its reference to a
  // temporary and not to the field itself.
  ASSERT_NE(+h_->controlBlock, nullptr);
  EncyclopediaHandle copy;
  // A byte copy brings the padding along; a plain assignment need not, and the comparison with
  // zeros would then depend on leftover stack contents.
  std::memcpy(static_cast<void*>(&copy), h_, sizeof copy);
  // Only the copy loses its pointer. The handle in h_ keeps its own, which the free below still
  // needs.
  copy.controlBlock = nullptr;
  std::vector<unsigned char> zero(sizeof copy, 0);
  EXPECT_EQ(Bytes(copy), zero);

  KVDBIO_FreeControlBlock(&h_);
  EXPECT_EQ(h_, nullptr);
  KVDBIO_FreeControlBlock(&h_);  // a null handle is ignored
  EXPECT_EQ(KVDBIO_MallocControlBlock(nullptr), -2);
}

TEST_F(HandleTest, ResetClearsEverythingAndSetsTheStartValues) {
  // Creates the settings record that g_settings points to; the lock values, user name and debug
  // flags checked at the end are read from it.
  ASSERT_NE(InitGlobal(), nullptr);
  // The title stored here must come back as appTitle in the control block after the reset.
  KVDBSetGlobals_E(h_, nullptr, nullptr, "Modeller", nullptr, nullptr);
  // Dirty every byte but the control-block pointers, which must stay valid.
  ControlBlock* cb = h_->controlBlock;
  // A field the reset forgets would keep 0x5A in its bytes and show up in the byte comparison
  // further down.
  std::memset(static_cast<void*>(h_), 0x5A, sizeof *h_);
  h_->controlBlock = cb;
  // The call also replaces the 0x5A pattern in this pointer; left as it was, the reset would free
  // an invalid address.
  ASSERT_EQ(KVADOIO_MallocControlBlock(&h_->preOpenCb), 0);  // freed by the reset

  // The numbers 7, 2000 and 9 land in lockValueA, lockRetryTotal and lockValueC of the settings
  // record, and 0x8010 in its debugFlags. The three ones reach sqlSwitch, overseerLink and
  // sqlRepository in the handle.
  EXPECT_EQ(KVDBIO_InitializeControlBlock(h_, 7, 2000, 9, "LONGUSERNAME", 0x8010, 1, 1, 1,
                                          &NoCallback),
            0);
  EXPECT_EQ(+h_->bKeyHasClass, 1u);
  EXPECT_EQ(+h_->lastClass, -1);
  EXPECT_EQ(+h_->lastType, -1);
  EXPECT_EQ(+h_->sqlSwitch, 1u);
  EXPECT_EQ(+h_->overseerLink, 1u);
  EXPECT_EQ(+h_->sqlRepository, 1u);
  EXPECT_EQ(+h_->statusCallback, &NoCallback);
  ASSERT_NE(+h_->controlBlock, nullptr);
  // Seven characters of the twelve are kept: "LONGUSERNAME" becomes "LONGUSE", here and in the
  // settings record.
  EXPECT_STREQ(h_->controlBlock->userId, "LONGUSE");
  EXPECT_STREQ(h_->controlBlock->appTitle, "Modeller");

  EncyclopediaHandle expect;
  // Zeroing the whole object also settles its padding. Since preOpenCb is not set afterwards, the
  // comparison demands that the reset leaves it null.
  std::memset(static_cast<void*>(&expect), 0, sizeof expect);
  expect.bKeyHasClass = 1;
  expect.lastClass = -1;
  expect.lastType = -1;
  expect.sqlSwitch = 1;
  expect.overseerLink = 1;
  expect.sqlRepository = 1;
  expect.statusCallback = &NoCallback;
  expect.controlBlock = h_->controlBlock;
  EXPECT_EQ(Bytes(*h_), Bytes(expect));

  const GlobalSettings* s = kvdbio::g_settings;
  EXPECT_EQ(+s->lockValueA, 7u);
  EXPECT_EQ(+s->lockRetryTotal, 2000u);
  EXPECT_EQ(+s->lockValueC, 9u);
  EXPECT_STREQ(s->userName, "LONGUSE");
  EXPECT_EQ(+s->debugFlags, 0x8010);
}

TEST_F(HandleTest, ChangeKeepsPathsAndClearsTheCounters) {
  // The path is the one field set here that must survive; each value set after it must be back at
  // its start value once the change is done.
  std::strcpy(h_->encyPath, "/data/ency/");
  h_->IoResult = -2;
  h_->engineCode = 17;
  h_->nextEntityId = 400;
  h_->idsLeft = 3;
  h_->schemaChecked = 1;
  h_->serverCursorWanted = 1;
  h_->lastClass = 2;
  h_->bKeyHasClass = 0;
  // Zeros and null pointers are accepted for the settings arguments; a null handle, tried at the
  // end, gives -2.
  EXPECT_EQ(KVDBIO_ChangeControlBlockData(h_, 0, 0, 0, nullptr, 0, 0, 0, 0, nullptr), 0);
  EXPECT_STREQ(h_->encyPath, "/data/ency/");
  EXPECT_EQ(+h_->IoResult, 0);
  EXPECT_EQ(+h_->engineCode, 0);
  EXPECT_EQ(+h_->nextEntityId, 0u);
  EXPECT_EQ(+h_->idsLeft, 0);
  EXPECT_EQ(+h_->schemaChecked, 0u);
  EXPECT_EQ(+h_->serverCursorWanted, 0u);
  EXPECT_EQ(+h_->lastClass, -1);
  EXPECT_EQ(+h_->bKeyHasClass, 1u);
  // Without a settings record the SQL library gets the default title.
  EXPECT_STREQ(h_->controlBlock->appTitle, "Repository");
  EXPECT_EQ(KVDBIO_ChangeControlBlockData(nullptr, 0, 0, 0, "", 0, 0, 0, 0, nullptr), -2);
}

TEST_F(HandleTest, UserNameKeepsSevenCharactersWithoutSplittingOne) {
  ASSERT_NE(InitGlobal(), nullptr);
  // The two bytes of this character are the seventh and eighth of the string, so a plain cut at
  // seven keeps the first byte without the second.
  const std::string user = std::string("abcdef") + "\x82\xA0";  // a Japanese character at 7
  KVDBIO_ChangeControlBlockData(h_, 0, 3000, 100, user.c_str(), 0, 0, 0, 0, nullptr);
  // Without a double-byte language each byte counts as a character, so the cut falls after 0x82.
  EXPECT_EQ(std::string(kvdbio::g_settings->userName), user.substr(0, 7));
  WriteSettings("[intl]\nsLanguage=JPN\n");
  // Drops the detection result of the first call, so that the language just written takes effect.
  kvstrings::reset_dbcs_detection_for_test();
  KVDBIO_ChangeControlBlockData(h_, 0, 3000, 100, user.c_str(), 0, 0, 0, 0, nullptr);
  // With Japanese in force the seventh byte would be half a character, so the name ends one byte
  // earlier, after six.
  EXPECT_STREQ(kvdbio::g_settings->userName, "abcdef");
}

TEST_F(HandleTest, KeyExpressionNeverRunsIntoTheIOId) {
  // A marker in the neighbouring field: if the 40 characters stored next ran past the 32 that fit,
  // it would change.
  h_->IOId = 0xBEEF;
  kvdbio::StoreKeyExpression(h_, std::string(40, 'K').c_str());
  // Building a string from the field reads up to the terminator, so this also shows that the 32
  // characters are terminated.
  EXPECT_EQ(std::string(h_->lpKeyExpression), std::string(32, 'K'));
  EXPECT_EQ(+h_->IOId, 0xBEEF);
  kvdbio::StoreKeyExpression(h_, "CLASS+TYPE+NAME");
  EXPECT_STREQ(h_->lpKeyExpression, "CLASS+TYPE+NAME");
}

// A connect string that is too long is refused as a whole, not shortened: 1023 characters are
// stored, 1024 leave the old value. An empty string leaves it too.
TEST_F(HandleTest, ConnectStringLengthLimits) {
  struct Case {
    size_t length;
    bool stored;
  } cases[] = {{1, true}, {1023, true}, {1024, false}, {5000, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Puts a known value back each round, so a refused string can be told from one stored by the
    // round before.
    std::strcpy(h_->sqlPath, "before");
    std::string text(c.length, 'c');
    KVDBIO_SetConnectString(h_, text.c_str());
    EXPECT_EQ(std::string(h_->sqlPath), c.stored ? text : "before");
  }
  // The last case was refused, so sqlPath still holds "before"; a null string and a null handle
  // must both leave it so.
  KVDBIO_SetConnectString(h_, nullptr);
  KVDBIO_SetConnectString(nullptr, "Project|Data Source=x");
  EXPECT_STREQ(h_->sqlPath, "before");
}

TEST_F(HandleTest, GlobalHandleReplacement) {
  EXPECT_EQ(KVDBIO_GetControlBlock(), nullptr);
  // The answer is the handle in force before the call, which is null the first time.
  EXPECT_EQ(KVDBIO_SetControlBlock(h_), nullptr);
  EXPECT_EQ(KVDBIO_GetControlBlock(), h_);
  // A null handle answers the current one and changes nothing.
  EXPECT_EQ(KVDBIO_SetControlBlock(nullptr), h_);
  EXPECT_EQ(KVDBIO_GetControlBlock(), h_);
  // Answers the sqlSwitch of the global handle, so it follows the change made to h_ directly.
  EXPECT_EQ(bADOdB3GControlBlock(), 0u);
  h_->sqlSwitch = 1;
  EXPECT_EQ(bADOdB3GControlBlock(), 1u);

  // Any recognisable address would do, since only the pointer is compared; the accessors below
  // read it through the global handle.
  h_->memoBuffer = h_->encyPath;
  h_->bKeyHasClass = 1;
  EXPECT_EQ(lpMemoText(), h_->encyPath);
  EXPECT_EQ(bKeyHasClass(), 1u);
  EXPECT_EQ(lpKeyExpression(), h_->lpKeyExpression);
  EXPECT_EQ(lpMemoKeyString(), h_->memoRef);
  EXPECT_EQ(KVDBIOLogIn(5), 1);
  EXPECT_EQ(KVDBIOLogIn_E(h_, 5), 1);

  // Freeing the global handle leaves no dangling global pointer.
  KVDBIO_FreeControlBlock(&h_);
  EXPECT_EQ(KVDBIO_GetControlBlock(), nullptr);
  EXPECT_EQ(lpMemoText(), nullptr);
  EXPECT_EQ(bKeyHasClass(), 0u);
}

// Works on the base fixture, so no handle exists beyond the ones made here. Handles from
// InitKVdB3G start with bKeyHasClass at 1 and, unlike those from KVDBIO_MallocControlBlock,
// without a control block.
TEST_F(FrontStateTest, GlobalMemoryHandlesOfTheOlderInterface) {
  EncyclopediaHandle* h = InitKVdB3G();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(+h->bKeyHasClass, 1u);
  EXPECT_EQ(+h->lockReentryGuard, 0u);
  EXPECT_EQ(+h->controlBlock, nullptr);

  KVDBIO_SetControlBlock(h);
  // Three fields are moved away from their start values; vInitdB3G takes no handle and must
  // restore them in the global one.
  h->openCount = 3;
  h->bKeyHasClass = 0;
  h->lockReentryGuard = 1;
  EXPECT_EQ(vInitdB3G(), 0);
  EXPECT_EQ(+h->openCount, 0);
  EXPECT_EQ(+h->bKeyHasClass, 1u);
  EXPECT_EQ(+h->lockReentryGuard, 0u);
  FreeKVdB3G(h);
  // Freeing the handle that is installed as the global one also clears the global pointer.
  EXPECT_EQ(KVDBIO_GetControlBlock(), nullptr);
  FreeKVdB3G(nullptr);
  EXPECT_EQ(vInitdB3G(), 0);  // no global handle: nothing to do

  kvos::fail_next_global_allocs(1);
  EXPECT_EQ(InitKVdB3G(), nullptr);
}

// The global handle and the older interface's handles may be freed with
// KVDBIO_FreeControlBlock, and any handle with FreeKVdB3G.
TEST_F(FrontStateTest, EveryHandleFreesThroughEitherExport) {
  EncyclopediaHandle* global = vKVDBIO_InitGlobal();
  ASSERT_NE(global, nullptr);
  KVDBIO_FreeControlBlock(&global);
  EXPECT_EQ(global, nullptr);
  EXPECT_EQ(KVDBIO_GetControlBlock(), nullptr);

  EncyclopediaHandle* older = InitKVdB3G();
  ASSERT_NE(older, nullptr);
  KVDBIO_FreeControlBlock(&older);
  EXPECT_EQ(older, nullptr);

  EncyclopediaHandle* h = nullptr;
  ASSERT_EQ(KVDBIO_MallocControlBlock(&h), 0);
  // The control block is released before the handle that holds the pointer to it; once the
  // handle's memory is gone the pointer is out of reach.
  KVADOIO_FreeControlBlock(&h->controlBlock);
  FreeKVdB3G(h);

  // No memory for the handle: -2 and a null out pointer.
  h = reinterpret_cast<EncyclopediaHandle*>(&h);
  // h holds a non-null address at this point, so the null checked below can only come from the
  // failed call.
  kvos::fail_next_global_allocs(1);
  EXPECT_EQ(KVDBIO_MallocControlBlock(&h), -2);
  EXPECT_EQ(h, nullptr);
}

// Selection of a file-repository encyclopedia.
class SelectionTest : public HandleTest {
 protected:
  // The reset runs before every selection test, so IoResult, the counters and the SQL switch start
  // from known values.
  void SetUp() override {
    HandleTest::SetUp();
    ASSERT_EQ(KVDBIO_InitializeControlBlock(h_, 0, 3000, 100, "user", 0, 0, 0, 0, nullptr), 0);
  }
  // The handle stores the addresses of these tables and not their contents, so they are fixture
  // members that outlive each use of the handle.
  uint8_t type3_[1287] = {};
  uint8_t type1_[280] = {};
  uint8_t relations_[188] = {};
};

TEST_F(SelectionTest, FileModeSelectionFillsTheHandle) {
  // Leftovers of an earlier selection; choosing a folder must clear all five.
  h_->lockMode = 3;
  h_->netId = 12;
  h_->lockNesting = 2;
  h_->schemaChecked = 1;
  h_->IoResult = 7;
  // The outcome is read from IoResult in the handle, which is the last argument here.
  KVDBIO_InitialOpenEncy("/data/Ency/", "Main", type3_, type1_, relations_, 0, h_);
  EXPECT_EQ(+h_->IoResult, 0);
  EXPECT_EQ(+h_->StoreType, 1);
  EXPECT_STREQ(h_->encyPath, "/data/Ency/");
  EXPECT_STREQ(h_->projectName, "/data/Ency/");
  EXPECT_STREQ(h_->selectionText, "Main");
  EXPECT_EQ(+h_->selected, 1u);
  EXPECT_EQ(+h_->typeTable3, type3_);
  EXPECT_EQ(+h_->typeTable1, type1_);
  EXPECT_EQ(+h_->relationTable, relations_);
  EXPECT_EQ(+h_->lockMode, 0u);
  EXPECT_EQ(+h_->netId, 0u);
  EXPECT_EQ(+h_->lockNesting, 0u);
  EXPECT_EQ(+h_->schemaChecked, 0u);
}

TEST_F(SelectionTest, SelectionRulesWhileTheFileSetIsOpen) {
  // An open file set ties the handle to its folder: only the same folder, compared without regard
  // to case, may be selected again. An accepted selection stores the new spelling, so
  // "/DATA/ency/" replaces "/data/ency/".
  struct Case {
    const char* name;
    int openCount;
    const char* path;
    int result;
  } cases[] = {
      {"closed, another folder", 0, "/data/other/", 0},
      {"open, same folder in other case", 1, "/DATA/ency/", 0},
      {"open, same folder", 2, "/data/ency/", 0},
      {"open, another folder", 1, "/data/other/", -2},
      // An empty folder would be the current one.
      {"open, empty path", 1, "", -2},
      {"closed, empty path", 0, "", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An openCount left by the previous round may still be set, but by then the handle is either
    // closed or already on this folder, so the selection is accepted.
    KVDBIO_InitialOpenEncy("/data/ency/", "", type3_, type1_, relations_, 0, h_);
    ASSERT_EQ(+h_->IoResult, 0);
    h_->openCount = c.openCount;
    h_->lockNesting = 1;
    // Taken after openCount and lockNesting are set and with IoResult at 0, so a refusal must
    // leave both alone; putting IoResult back to 0 makes the images comparable.
    std::vector<unsigned char> before = Bytes(*h_);
    KVDBIO_InitialOpenEncy(c.path, "second", nullptr, nullptr, nullptr, 0, h_);
    EXPECT_EQ(+h_->IoResult, c.result);
    if (c.result == 0) {
      EXPECT_STREQ(h_->encyPath, c.path);
      EXPECT_STREQ(h_->selectionText, "second");
      EXPECT_EQ(+h_->typeTable3, nullptr);
    } else {
      // Refused: nothing but the result changed.
      h_->IoResult = 0;
      EXPECT_EQ(Bytes(*h_), before);
    }
  }
}

TEST_F(SelectionTest, RefusedAndIgnoredSelections) {
  // A null handle: nothing happens.
  KVDBIO_InitialOpenEncy("/data/ency/", "", nullptr, nullptr, nullptr, 0, nullptr);

  // A folder longer than the field would be cut into another folder.
  std::string tooLong = "/" + std::string(259, 'a');
  // The path has 260 characters, one more than the field can take, and must not be cut short.
  std::vector<unsigned char> before = Bytes(*h_);
  KVDBIO_InitialOpenEncy(tooLong.c_str(), "", nullptr, nullptr, nullptr, 0, h_);
  EXPECT_EQ(+h_->IoResult, -2);
  h_->IoResult = 0;
  EXPECT_EQ(Bytes(*h_), before);

  // 259 characters with the separator the folder is kept with; without it the
  // same length has no room for the separator.
  std::string noRoom = "/" + std::string(258, 'a');
  // These 259 characters would grow to 260 with the separator added.
  before = Bytes(*h_);
  KVDBIO_InitialOpenEncy(noRoom.c_str(), "", nullptr, nullptr, nullptr, 0, h_);
  EXPECT_EQ(+h_->IoResult, -2);
  h_->IoResult = 0;
  EXPECT_EQ(Bytes(*h_), before);
  // 1 + 257 + 1 = 259 characters with the separator already there: the longest folder accepted.
  std::string longest = "/" + std::string(257, 'a') + "/";
  KVDBIO_InitialOpenEncy(longest.c_str(), std::string(300, 's').c_str(), nullptr, nullptr,
                         nullptr, 0, h_);
  EXPECT_EQ(+h_->IoResult, 0);
  EXPECT_EQ(std::string(h_->encyPath), longest);
  // The selection text, unlike the folder, is cut when too long: 259 of the 300 characters stay.
  EXPECT_EQ(std::string(h_->selectionText), std::string(259, 's'));
}

TEST_F(SelectionTest, SqlModeHandsTheSelectionToTheSqlLibrary) {
  // With the SQL switch on, the folder argument is not stored: encyPath stays empty and StoreType
  // 0. The selection text and the table pointers are still kept.
  h_->sqlSwitch = 1;
  KVDBIO_SetConnectString(h_, "Project|Provider=SQLOLEDB.1;Data Source=db");
  KVDBIO_SetSummitVersion(1);
  h_->lockNesting = 4;
  KVDBIO_InitialOpenEncy("/ignored/", "sel", type3_, type1_, relations_, 9, h_);
  // The SQL selection is not built yet and fails; the front library's part is done.
  EXPECT_EQ(+h_->IoResult, -2);
  EXPECT_EQ(+h_->overseerLink, 1u);
  EXPECT_EQ(+h_->lockNesting, 0u);
  EXPECT_EQ(+h_->relationTable, relations_);
  EXPECT_STREQ(h_->selectionText, "sel");
  EXPECT_STREQ(h_->encyPath, "");
  EXPECT_EQ(+h_->StoreType, 0);
}

TEST_F(SelectionTest, GlobalSelectionAlwaysAnswersOne) {
  KVDBIO_SetControlBlock(h_);
  h_->lockNesting = 2;
  // The return value is 1 for an accepted and for a refused selection, so a caller has to read
  // IoResult to tell them apart.
  EXPECT_EQ(KVDBIOSetEncyclopedia("/data/ency/", type3_, type1_, relations_, 0), 1);
  EXPECT_EQ(+h_->IoResult, 0);
  EXPECT_STREQ(h_->selectionText, "");
  h_->openCount = 1;
  h_->lockNesting = 2;
  EXPECT_EQ(KVDBIOSetEncyclopedia("/data/other/", type3_, type1_, relations_, 0), 1);
  EXPECT_EQ(+h_->IoResult, -2);
  // Here the lock nesting is cleared even though the selection was refused; a refusal by
  // KVDBIO_InitialOpenEncy alone leaves it as it was.
  EXPECT_EQ(+h_->lockNesting, 0u);
  EXPECT_STREQ(h_->encyPath, "/data/ency/");
  // The count was set by hand, so it goes back to 0 before the handle is freed.
  h_->openCount = 0;
  KVDBIO_SetControlBlock(nullptr);
}

TEST_F(FrontStateTest, FolderTest) {
  std::filesystem::create_directories(root_ + "/ency");
  std::ofstream(root_ + "/file.txt") << "x";
  struct Case {
    std::string path;
    int result;
  } cases[] = {
      {root_ + "/ency", 1},
      {root_ + "/ency/", 1},
      {root_ + "/file.txt", 0},
      {root_ + "/missing", 0},
      {"", 0},
      {"/" + std::string(260, 'a'), 0},
  };
  // Only an existing directory gives 1, with or without the final separator. A plain file, a
  // missing name, an empty or overlong path and a null pointer all give 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KVDBIOIsDBasePath(c.path.c_str()), c.result);
  }
  EXPECT_EQ(KVDBIOIsDBasePath(nullptr), 0);
}

}  // namespace
