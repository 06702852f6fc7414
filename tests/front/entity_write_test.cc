// Entity add, change and delete on real files: the record, its memo and every
// index stay in step; refused writes leave the files as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kvappcore/kvdesign_memo.h"
#include "dbcs.h"
#include "entity_store_fixture.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/guid_index_api.h"
#include "kvdbio/join_api.h"

namespace {

using kvtest::EntityStoreTest;
using kvtest::IndexKeys;
using kvtest::MakeEntity;
using kvtest::Memo;
using kvtest::Prop;

// Looks for part in any line of the QA log. The log grows during a test, so tests that run several
// cases clear it before each one; otherwise a line from an earlier case could satisfy the check.
bool QaHas(const std::string& part) {
  for (const std::string& line : kvappcore::kvdesign_log().qa)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(EntityStoreTest, AddsKeepRecordsMemosAndIndexesInStep) {
  // The index has to be open before the first add, because ExpectConsistent wants a key in it for
  // every live record outside class 2 whose memo has a GUID.
  OpenGuidIndex();
  // Duplicate names, several classes and types, one entity without a GUID class.
  const char* names[] = {"Customer", "Order", "Customer", "Invoice", "Line", "Zeta"};
  // IDs run from 1 to 18 across the three classes, and the type follows from the ID: 1 gives 6, 2
  // gives 7, 3 gives 5. The two Customers of class 1 therefore differ in the type part of their
  // name keys.
  uint32_t id = 1;
  for (uint16_t cls = 1; cls <= 3; ++cls)
    for (const char* name : names) {
      ASSERT_EQ(Add(id, cls, static_cast<uint16_t>(5 + id % 3), name,
                    Prop("Description", std::string("about ") + name + std::to_string(id))),
                0);
      ++id;
    }
  ExpectConsistent();
  auto live = LiveRecords();
  ASSERT_EQ(live.size(), 18u);
  for (const auto& [entityId, l] : live) {
    // The memos passed in had no GUID, so one found in the loop was put there by the add.
    EXPECT_NE(l.memo.find("[[[Description]]]"), std::string::npos);
    // Classes 1 and 3 get a GUID; class 2 does not.
    EXPECT_EQ(GuidOf(l.memo).empty(), Num_Char_To_Word(l.record.CLASS, 5) == 2) << entityId;
  }
  EXPECT_EQ(h_->IoResult, 0);
}

TEST_F(EntityStoreTest, ClassAndTypeAttributesStayOutOfTheStoreAndComeBackToTheCaller) {
  EntityRecord e = MakeEntity(4, 1, 5, "Alpha");
  // The two attribute values agree with the class 1 and type 5 of the record.
  std::string text = Prop("~C~", "1") + Prop("~T~", "5") + Prop("Description", "d");
  Memo m(text);
  ASSERT_EQ(KVDBIO_AddEntity(h_, &e, m.get(), 3), 0);
  // LiveRecords reads the memo file directly. KVDBIO_ReadEntityMemo would put the two attributes
  // in front of the text and hide what is really stored.
  std::string stored = LiveRecords()[4].memo;
  EXPECT_EQ(stored.find("~C~"), std::string::npos);
  EXPECT_EQ(stored.find("~T~"), std::string::npos);
  EXPECT_NE(stored.find("[[[Description]]]"), std::string::npos);
  EXPECT_NE(m.str().find("[[[~C~]]]"), std::string::npos);
  EXPECT_NE(m.str().find("[[[~T~]]]"), std::string::npos);
}

TEST_F(EntityStoreTest, NullMemoIsAnEmptyMemo) {
  // Class 2 is chosen because it gets no GUID, so the stored memo can be compared with the empty
  // string.
  EntityRecord e = MakeEntity(9, 2, 3, "NoMemo");
  ASSERT_EQ(KVDBIO_AddEntity(h_, &e, nullptr, 3), 0);
  EXPECT_EQ(LiveRecords()[9].memo, "");
  ExpectConsistent();
}

TEST_F(EntityStoreTest, DefaultsAndMandatoryPropertiesComeFromTheSettings) {
  // The rule name carries class and type, 1.5 here, and a bar separates the defaults. Colour is
  // missing from the caller's memo and is filled in as red, while Size is given as 3 and must not
  // become 10.
  std::string ini =
      "[Entity Rules]\nDefaults.1.5 = Colour=red|Size=10\nMandatory = Owner\n";
  kvappcore::set_settings_text_for_test(&ini);
  ASSERT_EQ(Add(1, 1, 5, "A", Prop("Size", "3")), 0);
  std::string stored = LiveRecords()[1].memo;
  char value[32];
  ASSERT_TRUE(GetAttributeValue(stored.c_str(), "Colour", value, sizeof(value)));
  EXPECT_STREQ(value, "red");
  ASSERT_TRUE(GetAttributeValue(stored.c_str(), "Size", value, sizeof(value)));
  EXPECT_STREQ(value, "3");  // the caller's value stays
  // The mandatory property has no default value, so the check is for its heading alone.
  EXPECT_NE(stored.find("[[[Owner]]]"), std::string::npos);

  // ToAssc flag bit 2 asks for no defaults.
  EntityRecord e = MakeEntity(2, 1, 5, "B");
  e.ToAssc = 4;
  Memo m;
  ASSERT_EQ(KVDBIO_AddEntity(h_, &e, m.get(), 3), 0);
  EXPECT_EQ(LiveRecords()[2].memo.find("Colour"), std::string::npos);
}

TEST_F(EntityStoreTest, MemoLongerThanTheBufferIsRefused) {
  auto before = Snapshot();
  // A plain vector is used because Memo has no room for this text and its terminator.
  std::vector<char> big(40000, 'x');
  big[32766] = '\0';  // 32,766 characters: one too many
  EntityRecord e = MakeEntity(1, 1, 5, "Big");
  EXPECT_EQ(KVDBIO_AddEntity(h_, &e, big.data(), 3), -2);
  EXPECT_EQ(h_->IoResult, -2);
  EXPECT_EQ(Snapshot(), before);
  // The longest memo that fits is stored whole.
  std::string longest = Prop("Text", std::string(32765 - 200, 'y'));
  // The property takes 32579 characters and this tail 146, which makes 32725 and leaves 40 of the
  // 32765 unused. Class 2 adds no GUID, so the stored text can be compared whole.
  longest += std::string(32765 - longest.size() - 40, 'z');
  ASSERT_EQ(Add(2, 2, 1, "Longest", longest), 0);
  EXPECT_EQ(LiveRecords()[2].memo, longest);
}

TEST_F(EntityStoreTest, AnAddWithIdZeroOrAnIdInUseIsRefusedAndWritesNothing) {
  OpenGuidIndex();
  ASSERT_EQ(Add(1, 1, 5, "First", Prop("Description", "kept")), 0);
  ASSERT_EQ(Add(2, 3, 7, "Gone", ""), 0);
  // This leaves a deleted record with ID 2 in the file, which the add after the loop uses to show
  // that such an ID can be taken again.
  ASSERT_EQ(KVDBIO_DeleteEntity(h_, 2, 3), 0);
  struct Case {
    uint32_t id;
    const char* line;
  } cases[] = {{0, "with ID 0"}, {1, "ID 1 is already in use"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    kvappcore::clear_kvdesign_log();
    // The snapshot is taken per case and after the log is cleared, so each refusal is judged on
    // its own.
    auto before = Snapshot();
    EXPECT_EQ(Add(c.id, 1, 5, "Second", Prop("Description", "new")), -2);
    EXPECT_EQ(h_->IoResult, -2);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(QaHas(c.line));
  }
  // An ID whose entity was deleted is free again.
  EXPECT_EQ(Add(2, 1, 5, "Again", ""), 0);
  EntityRecord e{};
  // Reading ID 1 through the index must still give the first entity, not one of the refused ones.
  ASSERT_EQ(KVDBIO_FirstEntityByID(h_, &e, 1, 3), 0);
  EXPECT_STREQ(e.Name, "First");
  ExpectConsistent();
}

TEST_F(EntityStoreTest, AMemoWithoutRoomForItsGuidIsRefusedAsTooLong) {
  OpenGuidIndex();
  ASSERT_EQ(Add(1, 1, 5, "Kept", Prop("Description", "old")), 0);
  // The name Text and the markup take 14 characters, so the result is exactly length characters
  // long: 32764 needs a value of 32750.
  auto memoOf = [](size_t length) { return Prop("Text", std::string(length - 14, 'x')); };
  struct Case {
    size_t length;
    bool change;
  } cases[] = {{32764, false}, {32765, false}, {32764, true}, {32765, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.change ? " change" : " add"));
    kvappcore::clear_kvdesign_log();
    auto before = Snapshot();
    Memo m(memoOf(c.length));
    // A change needs a stored entity and uses ID 1. The adds can share ID 2, since each of them is
    // refused and leaves it free.
    EntityRecord e = MakeEntity(c.change ? 1 : 2, 1, 5, "Long");
    int32_t r = c.change ? KVDBIO_ChangeEntity(h_, &e, 1, m.get(), 3)
                         : KVDBIO_AddEntity(h_, &e, m.get(), 3);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(h_->IoResult, -2);
    EXPECT_EQ(Snapshot(), before);
    // Both lengths fit the buffer by themselves. The refusal comes from the GUID that the memo
    // lacks and the write has to add.
    EXPECT_TRUE(QaHas("its memo is longer than 32765 characters"));
  }
  // With room for the GUID the long memo is stored with it, and found by it.
  ASSERT_EQ(Add(3, 1, 5, "Fits", memoOf(32700)), 0);
  std::string stored = LiveRecords()[3].memo;
  EXPECT_NE(stored.find(memoOf(32700)), std::string::npos);
  EXPECT_FALSE(GuidOf(stored).empty());
  ExpectConsistent();
}

TEST_F(EntityStoreTest, ReadonlyClassAndTypeRefuseEveryWriteAndLeaveTheFilesAlone) {
  // Both entities and their relationship are stored before the rule is set, because the rule would
  // refuse the add of type 5.
  ASSERT_EQ(Add(1, 1, 5, "Kept", Prop("Description", "x")), 0);
  ASSERT_EQ(Add(2, 1, 6, "Other", Prop("Description", "y")), 0);
  // Entity 2 has the writable type 6 but is related to entity 1, whose type becomes read-only.
  // Deleting it would also take away a relationship of entity 1, which is the last case below.
  PutRelation(2, 8, 1);
  KVSetReadonlyClassType(1, 5, TRUE);
  auto before = Snapshot();

  struct Case {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"add", [&] { return Add(3, 1, 5, "New", ""); }},
      {"change", [&] {
         EntityRecord e = MakeEntity(1, 1, 5, "Renamed");
         Memo m(Prop("Description", "changed"));
         return KVDBIO_ChangeEntity(h_, &e, 1, m.get(), 3);
       }},
      {"change away from the type", [&] {
         // The new type 6 is writable, so this refusal has to come from the type 5 of the stored
         // record.
         EntityRecord e = MakeEntity(1, 1, 6, "Moved");
         return KVDBIO_ChangeEntity(h_, &e, 0, nullptr, 3);
       }},
      {"delete", [&] { return KVDBIO_DeleteEntity(h_, 1, 3); }},
      {"delete of a related entity", [&] { return KVDBIO_DeleteEntity(h_, 2, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases expect the same message, so without this the first one would satisfy the check for
    // the rest.
    kvappcore::clear_kvdesign_log();
    EXPECT_EQ(c.call(), -2);
    EXPECT_EQ(h_->IoResult, -2);
    EXPECT_TRUE(QaHas("without permission"));
    EXPECT_EQ(Snapshot(), before);
  }
  // Other types stay writable.
  EXPECT_EQ(Add(4, 1, 6, "Free", ""), 0);
}

TEST_F(EntityStoreTest, ReadonlyRulesFromTheSettingsFile) {
  // Each entry is a class and a type joined by a dot, and a bar separates the entries. Type 1.8 is
  // not listed and stays writable.
  std::string ini = "[Entity Rules]\nReadonly = 3.26|1.9\n";
  kvappcore::set_settings_text_for_test(&ini);
  EXPECT_TRUE(bAnyReadonlyClassType());
  EXPECT_EQ(Add(1, 3, 26, "Klass", ""), -2);
  EXPECT_EQ(Add(2, 1, 9, "Nine", ""), -2);
  EXPECT_EQ(Add(3, 1, 8, "Eight", ""), 0);
  // A setter takes the place of the file's rule.
  KVSetReadonlyClassType(1, 9, FALSE);
  EXPECT_EQ(Add(2, 1, 9, "Nine", ""), 0);
}

TEST_F(EntityStoreTest, ChangingOnlyTheMemoKeepsTheNameKeyAndMovesAGrownMemo) {
  ASSERT_EQ(Add(1, 1, 5, "Alpha", Prop("Description", "short")), 0);
  // The keys are kept with their record numbers, so the later comparison also notices a key that
  // points at another record.
  auto nameKeys = IndexKeys(h_->hEntityNameNdx);
  std::string firstRef(LiveRecords()[1].record.DESCRIPTN, 10);

  // Growth past its block: new blocks.
  EntityRecord e = MakeEntity(1, 1, 5, "Alpha");
  // The new text is built on the stored memo and so carries the GUID along.
  Memo grown(LiveRecords()[1].memo + Prop("Notes", std::string(3000, 'n')));
  ASSERT_EQ(KVDBIO_ChangeEntity(h_, &e, 1, grown.get(), 3), 0);
  auto live = LiveRecords()[1];
  std::string grownRef(live.record.DESCRIPTN, 10);
  // DESCRIPTN holds the reference into the memo file, so a different value means that the memo now
  // lies elsewhere.
  EXPECT_NE(grownRef, firstRef);
  EXPECT_NE(live.memo.find(std::string(3000, 'n')), std::string::npos);
  EXPECT_EQ(IndexKeys(h_->hEntityNameNdx), nameKeys);

  // A shorter text is rewritten in place.
  Memo shorter(Prop("GUID", GuidOf(live.memo).substr(0, 36)) + Prop("Description", "again"));
  ASSERT_EQ(KVDBIO_ChangeEntity(h_, &e, 1, shorter.get(), 3), 0);
  live = LiveRecords()[1];
  EXPECT_EQ(std::string(live.record.DESCRIPTN, 10), grownRef);
  // The texts can match exactly because the new one already holds the stored GUID, cut from the 64
  // padded characters to its own 36, and nothing had to be added.
  EXPECT_EQ(live.memo, shorter.str());
  ExpectConsistent();

  // Memo flag 0: the memo stays whatever text comes along.
  Memo ignored(Prop("Description", "ignored"));
  ASSERT_EQ(KVDBIO_ChangeEntity(h_, &e, 0, ignored.get(), 3), 0);
  EXPECT_EQ(LiveRecords()[1].memo, shorter.str());
}

TEST_F(EntityStoreTest, RenamesAndRetypesMoveTheNameKey) {
  OpenGuidIndex();
  for (uint32_t id = 1; id <= 6; ++id)
    ASSERT_EQ(Add(id, 1, 5, ("Name" + std::to_string(id)).c_str(), Prop("Description", "d")), 0);
  // The first change alters name and type together with the memo. The second one, for ID 5, alters
  // only the class and passes no memo, so each part of the name key changes once.
  EntityRecord e = MakeEntity(3, 1, 7, "Renamed");
  Memo m(LiveRecords()[3].memo + Prop("More", "m"));
  ASSERT_EQ(KVDBIO_ChangeEntity(h_, &e, 1, m.get(), 3), 0);
  e = MakeEntity(5, 3, 5, "Name5");
  ASSERT_EQ(KVDBIO_ChangeEntity(h_, &e, 0, nullptr, 3), 0);
  ExpectConsistent();
  auto live = LiveRecords();
  // NAME is a fixed-width field without a terminator, so a counted piece of it is compared.
  EXPECT_EQ(std::string(live[3].record.NAME, 7), "Renamed");
  EXPECT_EQ(Num_Char_To_Word(live[5].record.CLASS, 5), 3);
}

TEST_F(EntityStoreTest, ANewGuidMovesTheGuidKey) {
  OpenGuidIndex();
  ASSERT_EQ(Add(1, 1, 5, "G", Prop("GUID", "11111111-2222-3333-4444-555555555555")), 0);
  EntityRecord e = MakeEntity(1, 1, 5, "G");
  Memo m(Prop("GUID", "99999999-2222-3333-4444-555555555555"));
  ASSERT_EQ(KVDBIO_ChangeEntity(h_, &e, 1, m.get(), 3), 0);
  auto keys = IndexKeys(h_->hGuidNdx);
  // A single key means that the old GUID key was removed and not just joined by the new one.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.begin()->first.substr(0, 8), "99999999");
  ExpectConsistent();
}

TEST_F(EntityStoreTest, TheHandlesMemoBufferMayCarryTheNewMemo) {
  OpenGuidIndex();
  ASSERT_EQ(Add(1, 1, 5, "Buf", Prop("GUID", "11111111-2222-3333-4444-555555555555") +
                                    Prop("Description", "old")),
            0);
  std::string fresh = Prop("GUID", "11111111-2222-3333-4444-555555555555") + Prop("Description", "new");
  // The source text and the handle's own buffer are the same memory here. A change that first read
  // the stored memo into that buffer would lose the new text, and "old" would come back below.
  std::memcpy(h_->memoBuffer, fresh.c_str(), fresh.size() + 1);
  // The lower-level call takes the record in its file layout, so it is passed on just as it was
  // read.
  EntityFileRecord record = LiveRecords()[1].record;
  ASSERT_EQ(Change_dB3_Entity_EE(h_, &record, 1, h_->memoBuffer, 3), 0);
  EXPECT_EQ(LiveRecords()[1].memo, fresh);
  ExpectConsistent();
}

TEST_F(EntityStoreTest, ChangeOfAnUnknownIdIsNotFound) {
  ASSERT_EQ(Add(1, 1, 5, "Only", ""), 0);
  auto before = Snapshot();
  EntityRecord e = MakeEntity(77, 1, 5, "Ghost");
  // The result for an entity that is not found is -1, unlike the -2 of a refused write.
  EXPECT_EQ(KVDBIO_ChangeEntity(h_, &e, 0, nullptr, 3), -1);
  EXPECT_EQ(KVDBIO_DeleteEntity(h_, 77, 3), -1);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(EntityStoreTest, DeleteRemovesTheRecordAndEveryKey) {
  OpenGuidIndex();
  for (uint32_t id = 1; id <= 5; ++id)
    ASSERT_EQ(Add(id, 1, 5, "Same", Prop("Description", std::to_string(id))), 0);
  ASSERT_EQ(KVDBIO_DeleteEntity(h_, 3, 3), 0);
  ASSERT_EQ(KVDBIO_DeleteEntity(h_, 1, 3), 0);
  auto live = LiveRecords();
  EXPECT_EQ(live.size(), 3u);
  EXPECT_EQ(live.count(3), 0u);
  ExpectConsistent();
  // A second delete finds nothing.
  EXPECT_EQ(KVDBIO_DeleteEntity(h_, 3, 3), -2);
}

TEST_F(EntityStoreTest, DeleteEntitiesStopsAtTheFirstFailure) {
  for (uint32_t id = 1; id <= 4; ++id) ASSERT_EQ(Add(id, 1, 5, "E", ""), 0);
  // The list ends at the 0. ID 50 does not exist, so 1 and 2 are deleted, while 3, which comes
  // after the failure, stays along with 4.
  const uint32_t ids[] = {1, 2, 50, 3, 0};
  EXPECT_EQ(KVDBIO_DeleteEntities(h_, ids, 3), -1);
  auto live = LiveRecords();
  EXPECT_EQ(live.size(), 2u);
  EXPECT_EQ(live.count(3), 1u);
  // A list that holds just the terminator succeeds without deleting anything.
  const uint32_t none[] = {0};
  EXPECT_EQ(KVDBIO_DeleteEntities(h_, none, 3), 0);
}

TEST_F(EntityStoreTest, DeleteTakesEveryRelationshipAndItsInverse) {
  for (uint32_t id = 1; id <= 5; ++id) ASSERT_EQ(Add(id, 1, 5, "R", ""), 0);
  // Three relationships from 1 (two to the same entity), one between others.
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 1, 2, 8, nullptr, 3), 0);
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 1, 3, 10, "seq", 3), 0);
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 1, 3, 12, nullptr, 3), 0);
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 4, 5, 8, nullptr, 3), 0);
  // Here entity 1 is the second partner, so the delete must also find relationships that were
  // added from the other side.
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 2, 1, 14, nullptr, 3), 0);
  ASSERT_EQ(KVDBIO_DeleteEntity(h_, 1, 3), 0);
  // Only the pair between 4 and 5 is left.
  auto keys = IndexKeys(h_->hRelatnNdx);
  ASSERT_EQ(keys.size(), 2u);
  // The columns are 10, 5 and 10 characters wide and right-aligned. The remaining key is the
  // inverse, which begins with 5 and sorts after this one.
  EXPECT_EQ(keys.begin()->first.substr(0, 25), "         4    8         5");
  ExpectConsistent();
}

TEST_F(EntityStoreTest, RelationshipLoopStopsWhenADeleteLeavesItsKey) {
  ASSERT_EQ(Add(1, 1, 5, "Hub", ""), 0);
  ASSERT_EQ(Add(2, 1, 5, "Spoke", ""), 0);
  PutRelation(1, 8, 2);
  // No write to the relationship files succeeds: the key stays.
  kvio::testing::set_write_fault("RELATN", 0, 0);
  // The delete has to report the failure. A loop that kept asking for the first remaining
  // relationship would get the same key again and again.
  EXPECT_EQ(KVDBIO_DeleteEntity(h_, 1, 3), -2);
  kvio::testing::clear_write_fault();
  // Both halves written by PutRelation are still in the index.
  EXPECT_EQ(IndexKeys(h_->hRelatnNdx).size(), 2u);
}

TEST_F(EntityStoreTest, AFailedKeyWriteTakesTheAddBack) {
  ASSERT_EQ(Add(1, 1, 5, "First", ""), 0);
  // The ID index takes no more writes.
  kvio::testing::set_write_fault("ENTITYI.NDX", 0, 0);
  EXPECT_EQ(Add(2, 1, 5, "Second", ""), -2);
  kvio::testing::clear_write_fault();
  // LiveRecords skips records marked deleted, so a failed add may leave such a record in the file
  // but not a live one.
  EXPECT_EQ(LiveRecords().size(), 1u);
  ExpectConsistent();
}

TEST_F(EntityStoreTest, MemoOfTheCurrentEntityCarriesClassAndType) {
  // The byte 8D before the line feed is the soft line break of dBASE memos; the read is expected
  // to return it as an ordinary carriage return.
  ASSERT_EQ(Add(1, 1, 5, "M", "[[[Description]]]\r\nline\x8D\nnext\r\n"), 0);
  // Class and type of the current entity are set by hand because this test does not read the
  // entity through the API first.
  h_->lastClass = 1;
  h_->lastType = 5;
  Memo out;
  ASSERT_EQ(KVDBIO_ReadEntityMemo(h_, out.get(), 3), 0);
  std::string text = out.str();
  // rfind with start position 0 can match at the very beginning only, so this tests how the text
  // starts.
  EXPECT_EQ(text.rfind(Prop("~C~", "1") + Prop("~T~", "5"), 0), 0u);
  EXPECT_NE(text.find("line\r\nnext"), std::string::npos);

  // No memo at all: only the two attributes.
  std::memset(h_->memoRef, ' ', sizeof(h_->memoRef));
  ASSERT_EQ(KVDBIO_ReadEntityMemo(h_, out.get(), 3), 0);
  // The buffer still held the longer text of the previous read, so the exact comparison also shows
  // that it was replaced.
  EXPECT_EQ(out.str(), Prop("~C~", "1") + Prop("~T~", "5"));
  EXPECT_EQ(KVDBIO_ReadEntityMemo(h_, nullptr, 3), -2);
}

TEST_F(EntityStoreTest, EachHandlesMemoCarriesTheClassAndTypeOfTheEntityReadThroughIt) {
  OpenGuidIndex();
  ASSERT_EQ(Add(1, 1, 5, "One", Prop("Description", "one")), 0);
  ASSERT_EQ(Add(2, 3, 7, "Two", Prop("Description", "two")), 0);
  std::string guid = GuidOf(LiveRecords()[2].memo);
  // GuidOf pads its result with blanks to 64 characters; they are cut off here so that the lookup
  // gets the bare GUID.
  guid.erase(guid.find_last_not_of(' ') + 1);
  // A second handle opens the same files while h_ stays open as the global one.
  EncyclopediaHandle other{};
  other.bKeyHasClass = 1;
  other.lastClass = other.lastType = -1;
  other.lockMode = 3;
  ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), &other, 0, 0, 1), 0);
  ASSERT_EQ(OpenGUIDIndex(&other), 0);
  uint8_t mask3[1287] = {};
  mask3[7] = 1;

  // Each way of reading entity 2 through the other handle.
  struct Case {
    const char* how;
    std::function<int32_t(EntityRecord*)> read;
  } cases[] = {
      {"by ID", [&](EntityRecord* e) { return KVDBIO_FirstEntityByID(&other, e, 2, 3); }},
      {"by class and type",
       [&](EntityRecord* e) { return KVDBIO_FirstEntity(&other, e, "Tw", 3, 7, nullptr, 3); }},
      {"by GUID", [&](EntityRecord* e) { return KVDBIO_EntityByGuid(&other, e, guid.c_str(), 3); }},
      {"dirty scan",
       [&](EntityRecord* e) {
         return KVDBIO_FirstNEntity_Dirty(&other, e, 3, mask3, "", 0, 7, "", 0, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    EntityRecord e{};
    // In every case the global handle reads entity 1 before the other handle reads entity 2. If
    // class and type were kept in one shared place, the last check on h_ would see 3 and 7 instead
    // of 1 and 5.
    ASSERT_EQ(KVDBIO_FirstEntityByID(h_, &e, 1, 3), 0);
    ASSERT_EQ(c.read(&e), 0);
    // The unary plus makes a temporary from the ID, so the macro binds its reference to that and
    // not to the field inside the record.
    ASSERT_EQ(+e.ID, 2u);
    Memo out;
    ASSERT_EQ(KVDBIO_ReadEntityMemo(&other, out.get(), 3), 0);
    EXPECT_EQ(out.str().rfind(Prop("~C~", "3") + Prop("~T~", "7"), 0), 0u) << out.str();
    EXPECT_NE(out.str().find("two"), std::string::npos);
    // The global handle keeps its own entity, read before.
    ASSERT_EQ(KVDBIO_ReadEntityMemo(h_, out.get(), 3), 0);
    EXPECT_EQ(out.str().rfind(Prop("~C~", "1") + Prop("~T~", "5"), 0), 0u) << out.str();
    EXPECT_NE(out.str().find("one"), std::string::npos);
  }
  // TearDown closes h_ only, so the local handle must be closed here, before it goes out of scope.
  CloseGUIDIndex(&other);
  Close_dB3_Databases_E(&other, 1);
}

// A memo read that fails still hands back the class and type attributes, on
// an emptied buffer.
TEST_F(EntityStoreTest, AFailedMemoReadStillCarriesClassAndType) {
  ASSERT_EQ(Add(1, 1, 5, "M", Prop("Description", "text")), 0);
  h_->lastClass = 1;
  h_->lastType = 5;
  Memo out("stale text of an earlier call");
  // The reference is 10 characters wide and right-aligned, five blanks and five digits, and is
  // copied without a terminator.
  std::memcpy(h_->memoRef, "     99999", sizeof(h_->memoRef));  // past the memo file's end
  EXPECT_EQ(KVDBIO_ReadEntityMemo(h_, out.get(), 3), -2);
  // The exact comparison shows that the stale text is gone although the read returned an error.
  EXPECT_EQ(out.str(), Prop("~C~", "1") + Prop("~T~", "5"));
  ASSERT_FALSE(boxes_.texts.empty());
  EXPECT_NE(boxes_.texts.back().find("Error 2064 "), std::string::npos) << boxes_.texts.back();
}

// The instance control sees the memo of a change; an add has none to show.
TEST_F(EntityStoreTest, TheInstanceControlSeesTheMemoOfAChange) {
  ASSERT_EQ(Add(1, 1, 5, "M", Prop("Description", "old")), 0);
  // This has to be asked before the change below, which sets the pointer.
  EXPECT_EQ(KVLastInstanceCtrlMemo(), nullptr);
  EntityRecord e = MakeEntity(1, 1, 5, "M");
  Memo m(Prop("Description", "new"));
  ASSERT_EQ(KVDBIO_ChangeEntity(h_, &e, 1, m.get(), 3), 0);
  ASSERT_NE(KVLastInstanceCtrlMemo(), nullptr);
  EXPECT_NE(std::string(KVLastInstanceCtrlMemo()).find("new"), std::string::npos);
}

// A memo that cannot be written is error 2063: the add leaves nothing, the
// change keeps the old memo.
TEST_F(EntityStoreTest, AMemoThatCannotBeWrittenIsError2063) {
  ASSERT_EQ(Add(1, 1, 5, "First", Prop("Description", "the old text")), 0);
  const std::string stored = LiveRecords()[1].memo;
  // Boxes from the setup are dropped, so the count of 2 below stands for one box from the add and
  // one from the change.
  boxes_.texts.clear();
  kvio::testing::set_write_fault("ENTITY.DBT", 0, 0);
  EXPECT_NE(Add(2, 1, 5, "Second", Prop("Description", "x")), 0);
  EntityRecord e = MakeEntity(1, 1, 5, "First");
  Memo m(Prop("Description", "a new text, longer than the old one was"));
  EXPECT_NE(KVDBIO_ChangeEntity(h_, &e, 1, m.get(), 3), 0);
  kvio::testing::clear_write_fault();
  ASSERT_EQ(boxes_.texts.size(), 2u);
  for (const std::string& text : boxes_.texts)
    EXPECT_NE(text.find("Error 2063 "), std::string::npos) << text;
  auto live = LiveRecords();
  ASSERT_EQ(live.size(), 1u);
  // The memo is compared with the text as stored, which may hold more than the caller passed, such
  // as a GUID.
  EXPECT_EQ(live[1].memo, stored);
  ExpectConsistent();
}

TEST_F(EntityStoreTest, ChangeEntityXmlDoesNothingOnFiles) {
  ASSERT_EQ(Add(1, 1, 5, "X", ""), 0);
  auto before = Snapshot();
  // The value 17 is just a marker. Getting it back shows that the call returned the handle's last
  // result without setting a new one.
  h_->IoResult = 17;
  EXPECT_EQ(KVDBIO_ChangeEntityXML(h_, 1, "<x/>", 3), 17);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(EntityStoreTest, WritesWithoutTheLockAreNotedAndDone) {
  h_->lockMode = 0;
  ASSERT_EQ(Add(1, 1, 5, "Unlocked", ""), 0);
  // The numbers in brackets are the handle's lock mode, 0, and the last argument of the call: the
  // fixture's Add passes 7, and the delete below passes 4.
  EXPECT_TRUE(QaHas("Add an Entity record without encyclopedia lock. (0, 7)"));
  ASSERT_EQ(KVDBIO_DeleteEntity(h_, 1, 4), 0);
  EXPECT_TRUE(QaHas("Delete an Entity record without encyclopedia lock. (0, 4)"));
}

TEST_F(EntityStoreTest, DebugFlagsReportIllFormedAndDuplicatedMemos) {
  KVSetDesignDebugFlags2(8);
  KVSetMandatoryProperties(1, 5, "Owner");
  // Property A occurs twice, which counts as one duplicate. Owner is missing although it was just
  // made mandatory, so the log must name it as well.
  ASSERT_EQ(Add(1, 1, 5, "Dup", Prop("A", "1") + Prop("A", "2")), 0);
  EXPECT_TRUE(QaHas("written with 1 duplicated properties"));
  EXPECT_TRUE(QaHas("Owner"));
  EntityFileRecord record = LiveRecords()[1].record;
  // The text has no property heading at all, which is what makes this memo ill-formed.
  ASSERT_EQ(Change_dB3_Entity_EE(h_, &record, 1, "stray text", 3), 0);
  EXPECT_TRUE(QaHas("An ill-formed memo buffer has been written to the encyclopedia.\n(Code 1)"));
}

TEST_F(EntityStoreTest, ADoubleByteCharacterCutAtTheEndOfTheNameLeavesTheKeyWithABlank) {
  std::string ini = "[intl]\nsLanguage=JPN\n";
  kvappcore::set_settings_text_for_test(&ini);
  // The detected language is remembered, so it must be reset after the settings change to take
  // effect.
  kvstrings::reset_dbcs_detection_for_test();
  // With the lead byte the name has 80 characters and fills the NAME field to its last position.
  std::string name(79, 'a');
  name += '\x81';  // a lead byte whose trail byte did not fit
  ASSERT_EQ(Add(1, 1, 5, name.c_str(), ""), 0);
  auto keys = IndexKeys(h_->hEntityNameNdx);
  ASSERT_EQ(keys.size(), 1u);
  // The key has 5 + 5 + 79 characters and a blank, while the record keeps the lead byte.
  // ExpectConsistent is not used here because it builds the wanted key from NAME and would expect
  // that byte.
  EXPECT_EQ(keys.begin()->first, "    1    5" + std::string(79, 'a') + " ");
  EXPECT_EQ(LiveRecords()[1].record.NAME[79], '\x81');
  // The delete finds the same key again.
  EXPECT_EQ(KVDBIO_DeleteEntity(h_, 1, 3), 0);
  EXPECT_TRUE(IndexKeys(h_->hEntityNameNdx).empty());
  // The settings are restored before the reset, so that a later detection does not find the
  // Japanese setting again.
  kvappcore::set_settings_text_for_test(nullptr);
  kvstrings::reset_dbcs_detection_for_test();
}

TEST_F(EntityStoreTest, MemoReportsKeepTheirFirst2048Characters) {
  KVSetDesignDebugFlags2(8);
  // The text has no property heading, so it is reported as ill-formed, and it is long enough to
  // push the report past its limit.
  std::string memo = "no entry " + std::string(5000, 'm');
  EntityRecord e = MakeEntity(1, 1, 5, "Long");
  Memo m(memo);
  ASSERT_EQ(KVDBIO_AddEntity(h_, &e, m.get(), 3), 0);
  std::string report;
  for (const std::string& line : kvappcore::kvdesign_log().qa)
    if (line.find("ill-formed") != std::string::npos) report = line;
  ASSERT_EQ(report.size(), 2048u);
  // The report keeps 2045 characters of its own, and the three dots bring it to 2048.
  EXPECT_EQ(report.substr(2045), "...");
  EXPECT_NE(report.find("Class 1 Type 5 \"Long\"\r\nMemo Area:\r\nno entry mmm"), std::string::npos);
}

TEST_F(EntityStoreTest, OlderApiKeepsTheOOClassNames) {
  EntityRecord e = MakeEntity(1, 3, 26, "Widget");
  Memo m;
  // This call takes no handle. It works on the global one, which the fixture has set to h_, and
  // that is why the result is checked there.
  ASSERT_EQ(Add_dB3_Entity(&e, m.get(), 2), 0);
  EXPECT_EQ(kvappcore::oo_class_names().count("Widget"), 1u);
  EXPECT_EQ(h_->IoResult, 0);
}

TEST_F(EntityStoreTest, OlderApiDeleteDropsTheOOClassName) {
  EntityRecord e = MakeEntity(1, 3, 26, "Gadget");
  Memo m;
  ASSERT_EQ(Add_dB3_Entity(&e, m.get(), 2), 0);
  ASSERT_EQ(kvappcore::oo_class_names().count("Gadget"), 1u);
  // The call is given the ID and not the name, yet it must drop the right name from the set.
  ASSERT_EQ(Delete_dB3_Entity(1, 2), 0);
  EXPECT_EQ(kvappcore::oo_class_names().count("Gadget"), 0u);
  EXPECT_TRUE(LiveRecords().empty());
}

}  // namespace

namespace {

// A change whose later step fails leaves the stored memo as it was, so the
// GUID index and the memo keep agreeing.
TEST_F(EntityStoreTest, AFailedChangeKeepsTheOldMemo) {
  struct Case {
    const char* fault;  // the file that takes no more writes
    const char* newName;
  };
  const Case cases[] = {
      {"ENTITY.DBF", "Same"},     // the record rewrite
      {"ENTITYT.NDX", "Renamed"},  // the new name key
      {"ENTITYG.NDX", "Same"},     // the new GUID key
      // After the name key moved: every step is taken back, last first.
      {"ENTITYG.NDX", "Renamed"},
      {"ENTITY.DBF", "Renamed"},
  };
  OpenGuidIndex();
  uint32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ++id;
    // One digit completes the first group of the GUID to eight characters, so the ID must stay
    // below 10. It also gives every case GUIDs of its own.
    const std::string digit = std::to_string(id);
    const std::string old = Prop("GUID", "1111111" + digit + "-2222-3333-4444-555555555555") +
                            Prop("Description", "the old text");
    // Entities of earlier cases stay in the store under the same name. Taking a change back must
    // therefore restore the key with the right record number among identical ones.
    ASSERT_EQ(Add(id, 1, 5, "Same", old), 0);
    // The same length, so the engine would reuse the memo's blocks.
    EntityRecord e = MakeEntity(id, 1, 5, c.newName);
    Memo m(Prop("GUID", "9999999" + digit + "-2222-3333-4444-555555555555") +
           Prop("Description", "the new text"));
    // The fault is set after the add, so that only the change meets it.
    kvio::testing::set_write_fault(c.fault, 0, 0);
    EXPECT_EQ(KVDBIO_ChangeEntity(h_, &e, 1, m.get(), 3), -2);
    // Writing must work again before the next case adds its entity.
    kvio::testing::clear_write_fault();
    auto live = LiveRecords();
    ASSERT_EQ(live.count(id), 1u);
    EXPECT_EQ(live[id].memo, old);
    EXPECT_EQ(std::string(live[id].record.NAME, 4), "Same");
    // The old GUID key must be back and the new one gone, since the wanted keys are derived from
    // the memo that is still stored.
    ExpectConsistent();
  }
}

}  // namespace

namespace {

// A delete whose key removal or record delete fails puts back every key it
// took, so the entity stays findable by name, ID and GUID.
TEST_F(EntityStoreTest, AFailedDeleteLeavesTheEntityWhole) {
  // Each run blocks one file, so the delete fails at a different step and has a different set of
  // keys to put back.
  const char* faults[] = {"ENTITY.DBF", "ENTITYG.NDX", "ENTITYT.NDX", "ENTITYI.NDX"};
  OpenGuidIndex();
  uint32_t id = 0;
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    ++id;
    // The entities of earlier runs survive their failed deletes and share this name, so the
    // restored name key must again belong to the right record.
    ASSERT_EQ(Add(id, 1, 5, "Kept", Prop("GUID", "1111111" + std::to_string(id) +
                                                     "-2222-3333-4444-555555555555")),
              0);
    kvio::testing::set_write_fault(fault, 0, 0);
    EXPECT_EQ(KVDBIO_DeleteEntity(h_, id, 3), -2);
    kvio::testing::clear_write_fault();
    EXPECT_EQ(LiveRecords().count(id), 1u);
    ExpectConsistent();
  }
}

}  // namespace

namespace {

// An add that fails at any file leaves no trace in the indexes and no live
// record.
TEST_F(EntityStoreTest, AFailedAddLeavesNoEntityBehind) {
  // Unlike a delete, an add also writes the memo file, so ENTITY.DBT is part of the list.
  const char* faults[] = {"ENTITY.DBT", "ENTITY.DBF", "ENTITYT.NDX", "ENTITYI.NDX", "ENTITYG.NDX"};
  OpenGuidIndex();
  ASSERT_EQ(Add(1, 1, 5, "First", Prop("GUID", "11111111-2222-3333-4444-555555555555")), 0);
  uint32_t id = 1;
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    // Each run uses a new ID and a GUID of its own, so the add cannot be refused as a duplicate
    // and the failure has to come from the blocked file.
    ++id;
    kvio::testing::set_write_fault(fault, 0, 0);
    EXPECT_NE(Add(id, 1, 5, "Second", Prop("GUID", "2222222" + std::to_string(id) +
                                                       "-2222-3333-4444-555555555555")),
              0);
    kvio::testing::clear_write_fault();
    // The one live record is First, added before any fault was set.
    EXPECT_EQ(LiveRecords().size(), 1u);
    ExpectConsistent();
  }
}

}  // namespace
