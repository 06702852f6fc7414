/*
 * Fills a small repository with entities whose memos may hold a GUID, builds the GUID index over
 * them and looks the entities up again. Most tests follow the same path: AddEntity, IndexOnGUID,
 * then Find, with Scan counting the stored keys. Others cover opening and closing, failure,
 * progress messages, SQL mode and reorganisation. A lookup needs the index to be open; a rebuild
 * leaves it open, while reopening the file set does not open it.
 */
#include <string>

#include "kvappcore/kvdesign_io.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvdbio/guid_index_api.h"
#include "kvdbio/reorg_api.h"
#include "kviolib/testing.h"
#include "repository_fixture.h"

namespace {

using kvtest::V;

// Adds the index file's name and a lookup helper to the repository fixture.
class GuidIndexTest : public kvtest::RepositoryTest {
 protected:
  std::string IndexFile() const { return File("ENTITYG.NDX"); }
  // The ID found for a GUID, or the lookup's result when it is not 0.
  int64_t Find(const std::string& guid) {
    // IDs and negative results share one signed 64-bit return value, so a test can compare either
    // with a plain number. Each lookup also checks that IoResult holds the same result.
    EntityRecord e;
    int32_t r = KVDBIO_EntityByGuid(&global_, &e, guid.c_str(), 77);
    EXPECT_EQ(V(global_.IoResult), r);
    return r == 0 ? static_cast<int64_t>(V(e.ID)) : r;
  }
};

TEST_F(GuidIndexTest, ARebuildFindsEveryIndexedEntity) {
  AddEntity(1, 1, 5, "One", MemoWithGuid(1));
  AddEntity(2, 2, 5, "Two", MemoWithGuid(2));   // class 2: not indexed
  AddEntity(3, 3, 9, "Three", MemoWithGuid(3, "[[[Notes]]]\r\nmore\r\n"));
  AddEntity(4, 3, 9, "Four", "[[[Notes]]]\r\nno guid\r\n");
  uint32_t gone = AddEntity(5, 1, 5, "Five", MemoWithGuid(5));
  DeleteEntity(gone);
  // Even IDs get class 1 and odd ones class 3, both of which are indexed.
  for (uint32_t id = 6; id < 60; ++id) AddEntity(id, 1 + (id % 2) * 2, 7, "E" + std::to_string(id), MemoWithGuid(id));

  ASSERT_EQ(IndexOnGUID(&global_), 0);
  EXPECT_NE(V(global_.hGuidNdx), 0u);  // left open
  EXPECT_TRUE(Exists(IndexFile()));
  EXPECT_EQ(Find(Guid(1)), 1);
  EXPECT_EQ(Find(Guid(3)), 3);
  for (uint32_t id = 6; id < 60; ++id) EXPECT_EQ(Find(Guid(id)), id) << id;
  EXPECT_EQ(Find(Guid(2)), -1);
  EXPECT_EQ(Find(Guid(5)), -1);
  EXPECT_EQ(Find("{no-such-guid}"), -1);
  // IDs 6 to 59 give 54 keys, and entities 1 and 3 make 56. Entity 2 has the wrong class, 4 has no
  // GUID and 5 is deleted.
  EXPECT_EQ(Scan().guidKeys.size(), 56u);
  // The current record is the one found, with its memo reference.
  EXPECT_EQ(Find(Guid(3)), 3);
  // Ten blanks would mean that the current record has no memo.
  EXPECT_NE(std::string(global_.memoRef, 10), std::string(10, ' '));
  EXPECT_TRUE(status_.boxes.empty());
}

TEST_F(GuidIndexTest, ARebuildReplacesAStaleIndex) {
  AddEntity(1, 1, 5, "One", MemoWithGuid(1));
  ASSERT_EQ(IndexOnGUID(&global_), 0);
  AddEntity(2, 1, 5, "Two", MemoWithGuid(2));  // written while the index knew nothing of it
  // Closed first, so the rebuild has to deal with an existing file that holds one key. It must end
  // with two, neither keeping the old content nor doubling the first key.
  ASSERT_EQ(CloseGUIDIndex(&global_), 0);
  EXPECT_EQ(V(global_.hGuidNdx), 0u);
  ASSERT_EQ(IndexOnGUID(&global_), 0);
  EXPECT_EQ(Find(Guid(1)), 1);
  EXPECT_EQ(Find(Guid(2)), 2);
  EXPECT_EQ(Scan().guidKeys.size(), 2u);
}

// Of the three entities, only the one with neither a GUID nor an Owner value is reported. The rule
// applies to class 1, type 5, which all three have.
TEST_F(GuidIndexTest, AnEntityWithoutGuidLackingMandatoryValuesIsReported) {
  KVSetMandatoryProperties(1, 5, "Owner");
  AddEntity(1, 1, 5, "Lacking", "[[[Notes]]]\r\nno guid\r\n");
  AddEntity(2, 1, 5, "Complete", "[[[Owner]]]\r\nme\r\n");
  AddEntity(3, 1, 5, "Indexed", MemoWithGuid(3));
  // Drops messages written while the entities were added, so that the count below covers the
  // rebuild.
  kvappcore::clear_kvdesign_log();
  ASSERT_EQ(IndexOnGUID(&global_), 0);
  // The rules are process-wide, so they go before the checks below, where a failing one could end
  // the test early.
  KVClearEntityRules();
  std::vector<std::string> qa = kvappcore::kvdesign_log().qa;
  ASSERT_EQ(qa.size(), 1u);
  // rfind with position 0 tests for a prefix, as the message goes on after the property name.
  EXPECT_EQ(qa[0].rfind("The entity has no GUID and its memo lacks values of mandatory properties: Owner", 0), 0u) << qa[0];
  EXPECT_NE(qa[0].find("\"Lacking\""), std::string::npos);
  EXPECT_EQ(Scan().guidKeys.size(), 1u);
}

TEST_F(GuidIndexTest, AGuidShorterThanTheKeyIsPadded) {
  std::string guid(40, 'G');
  AddEntity(8, 1, 5, "Short", "[[[GUID]]]\r\n" + guid + "\r\n");
  ASSERT_EQ(IndexOnGUID(&global_), 0);
  EXPECT_EQ(Find(guid), 8);
  // A prefix of it is another GUID.
  EXPECT_EQ(Find(guid.substr(0, 39)), -1);
}

TEST_F(GuidIndexTest, TheIndexOpensAndClosesBesideTheFileSet) {
  AddEntity(1, 1, 5, "One", MemoWithGuid(1));
  ASSERT_EQ(IndexOnGUID(&global_), 0);
  Close();  // the last close closes the GUID index too
  EXPECT_EQ(V(global_.hGuidNdx), 0u);
  Open();
  // Opening the file set leaves the GUID index closed, and a lookup then answers -2, unlike the -1
  // for an unknown GUID.
  EXPECT_EQ(Find(Guid(1)), -2);  // not open
  ASSERT_EQ(OpenGUIDIndex(&global_), 0);
  uint32_t first = V(global_.hGuidNdx);
  ASSERT_EQ(OpenGUIDIndex(&global_), 0);  // a second open keeps the first
  EXPECT_EQ(V(global_.hGuidNdx), first);
  EXPECT_EQ(Find(Guid(1)), 1);
  // Answers -2 although the index is open and holds this GUID.
  EXPECT_EQ(KVDBIO_OneOfEntityByGuid(&global_, nullptr, Guid(1).c_str(), 3), -2);
}

// No index was ever built here, so the open fails with -2, in IoResult too, and shows one message
// box.
TEST_F(GuidIndexTest, AMissingIndexIsReported) {
  EXPECT_EQ(OpenGUIDIndex(&global_), -2);
  EXPECT_EQ(V(global_.IoResult), -2);
  ASSERT_EQ(status_.boxes.size(), 1u);
  EXPECT_NE(status_.boxes[0].text.find("Error 2520"), std::string::npos) << status_.boxes[0].text;
}

TEST_F(GuidIndexTest, ProgressChangesAtMostEveryHundredRecords) {
  for (uint32_t id = 1; id <= 250; ++id) AddEntity(id, 1, 5, "E" + std::to_string(id), "");
  ASSERT_EQ(IndexOnGUIDWithProgress(&global_, "Indexing "), 0);
  // With 250 records the text changes at 0, 100 and 200: 100 of 250 is 40% and 200 is 80%. No
  // closing 100% is sent.
  EXPECT_EQ(status_.statuses,
            (std::vector<std::string>{"Indexing 0%", "Indexing 40%", "Indexing 80%"}));
}

TEST_F(GuidIndexTest, AFailedRebuildRestoresTheOpenMode) {
  AddEntity(1, 1, 5, "One", MemoWithGuid(1));
  SetOpenMode(KVIO_MODE_READ_ONLY);
  // Makes writing the index file fail, so the rebuild stops midway. The caller's read-only mode
  // must be in force again afterwards.
  kvio::testing::set_write_fault("ENTITYG.NDX", 1, 0);
  EXPECT_EQ(IndexOnGUID(&global_), -2);
  EXPECT_EQ(iQueryOpenMode(), KVIO_MODE_READ_ONLY);
  // Both the fault and the mode are process-wide and have to be undone before the second rebuild
  // can write its file.
  kvio::testing::clear_write_fault();
  SetOpenMode(KVIO_MODE_READ_WRITE);
  ASSERT_EQ(IndexOnGUID(&global_), 0);
  EXPECT_EQ(Find(Guid(1)), 1);
}

// Each index call answers 0 as if it had worked, but creates no file and leaves the handle field
// at 0.
TEST_F(GuidIndexTest, SqlModeTouchesNoFile) {
  global_.sqlSwitch = 1;
  EXPECT_EQ(OpenGUIDIndex(&global_), 0);
  EXPECT_EQ(IndexOnGUID(&global_), 0);
  EXPECT_EQ(IndexOnGUIDWithProgress(&global_, "x"), 0);
  EXPECT_EQ(CloseGUIDIndex(&global_), 0);
  EXPECT_FALSE(Exists(IndexFile()));
  EXPECT_EQ(V(global_.hGuidNdx), 0u);
  // Put back so that the fixture's teardown finds the handle in file mode again.
  global_.sqlSwitch = 0;
}

TEST_F(GuidIndexTest, AFullReorganisationKeepsTheIndexTrue) {
  uint32_t gone = AddEntity(1, 1, 5, "One", MemoWithGuid(1));
  for (uint32_t id = 2; id <= 20; ++id) AddEntity(id, 3, 5, "E" + std::to_string(id), MemoWithGuid(id));
  DeleteEntity(gone);  // every later record number moves down by one
  // Built before the reorganisation, so its entries hold the old record numbers. If they were
  // kept, the lookups at the end would land one record too far.
  ASSERT_EQ(IndexOnGUID(&global_), 0);
  // The reorganisation is given the folder, not this handle, so the fixture's files are closed
  // first and opened again afterwards.
  Close();
  ASSERT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  EXPECT_TRUE(Exists(File("ENTITYG_.NDX")));
  Open();
  ASSERT_EQ(OpenGUIDIndex(&global_), 0);
  for (uint32_t id = 2; id <= 20; ++id) EXPECT_EQ(Find(Guid(id)), id) << id;
  EXPECT_EQ(Find(Guid(1)), -1);
}

}  // namespace
