/*
 * Fills a small repository, closes it, reorganises it and checks the live files, the backups
 * (trailing underscore, as in ENTITY_.DBF) and the working files (leading underscore, as in
 * _ENTITY.DBF). Contents are compared through a RepositoryScan taken before and after, which
 * ignores record numbers; where nothing may change, raw bytes are compared. The failure tests
 * inject write faults, a failing move or a blocked file name and expect the live files to be as
 * before. A scan reads through the open global handle, while the tests close the files before they
 * reorganise, so the order of Open and Close calls matters.
 */
#include <filesystem>
#include <string>

#include "kvdbio/entity_api.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/reorg_api.h"
#include "kviolib/testing.h"
#include "reorg.h"
#include "repository_fixture.h"

namespace {

using kvtest::RepositoryScan;
using kvtest::V;

class ReorgTest : public kvtest::RepositoryTest {
 protected:
  // The move function is a global that a test may replace, so it is put back here; otherwise the
  // replacement would stay in force for the tests that follow.
  void TearDown() override {
    kvdbio::g_reorgMoveFile = MoveFileA;
    RepositoryTest::TearDown();
  }

  // Five entities (one without memo), a deleted one, one of class 7, and
  // relationships of which one pair is deleted.
  void Fill() {
    AddEntity(10, 1, 5, "Alpha", MemoWithGuid(10, "[[[Notes]]]\r\nfirst\r\n"));
    uint32_t gone = AddEntity(11, 1, 5, "Beta", MemoWithGuid(11));
    AddEntity(12, 2, 7, "Gamma", "[[[Notes]]]\r\nclass two\r\n");
    AddEntity(13, 3, 26, "Delta", MemoWithGuid(13));
    AddEntity(14, 3, 26, "Epsilon", "");
    stray_ = AddEntity(15, 7, 1, "Stray", "[[[Notes]]]\r\nstray\r\n", "    7");
    AddEntity(16, 1, 6, "Zeta", MemoWithGuid(16));
    DeleteEntity(gone);
    AddRelation(10, 6, 12, "seq");
    // AddRelation appends the forward record and then its inverse, so the inverse is record pair +
    // 1. Three calls give 6 records, and the two deletions below leave 4.
    uint32_t pair = AddRelation(10, 8, 13);
    AddRelation(13, 4, 16);
    DeleteRelationRecord(pair);
    DeleteRelationRecord(pair + 1);
  }

  // The scan of the live set as the reorganisation must leave it: the class-7
  // entity and its keys gone.
  RepositoryScan Expected() {
    // Scan reads through the open handle, so this must be called before Close. Deleted records are
    // already skipped by the scan; the class-7 entity has to be taken out by hand.
    RepositoryScan s = Scan();
    s.entities.erase(15);
    auto drop = [](std::vector<std::pair<std::string, std::string>>* keys) {
      // The second half of a scanned key is the ten-character ID of the record it points at,
      // right-aligned, so ID 15 is matched with its eight leading blanks.
      std::erase_if(*keys, [](const auto& k) { return k.second == "        15"; });
    };
    drop(&s.nameKeys);
    drop(&s.idKeys);
    return s;
  }

  std::string Bytes(const char* name) const { return Read(File(name)); }

  uint32_t stray_ = 0;
};

TEST_F(ReorgTest, KeepsEveryLiveItemAndDropsTheDeleted) {
  Fill();
  RepositoryScan before = Expected();
  ASSERT_EQ(before.entities.size(), 5u);
  ASSERT_EQ(before.relations.size(), 4u);
  Close();

  // The buffer starts with other text, so the comparison below proves that the call wrote into it.
  char summary[64] = "x";
  // The second argument asks for the record files to be copied as well as the indexes, and the
  // last one asks for the summary box.
  ASSERT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, summary, 1), 0);
  EXPECT_EQ(V(global_.IoResult), 0);
  EXPECT_STREQ(summary, "CLASS+TYPE+NAME");
  for (const char* backup : {"ENTITY_.DBF", "ENTITY_.DBT", "RELATN_.DBF", "ENTITYT_.NDX",
                             "ENTITYI_.NDX", "RELATNI_.NDX"})
    EXPECT_TRUE(Exists(File(backup))) << backup;
  // The working files must have been renamed to the live names, with none left behind.
  for (const char* fresh : {"_ENTITY.DBF", "_ENTITYT.NDX", "_RELATNI.NDX"})
    EXPECT_FALSE(Exists(File(fresh))) << fresh;

  Open();
  RepositoryScan after = Scan();
  EXPECT_TRUE(after == before);
  // The comparison of two scans does not cover the record counts, so they are checked apart: 5 and
  // 4 records mean that no deleted record was carried along.
  EXPECT_EQ(after.entityRecords, 5u);
  EXPECT_EQ(after.relationRecords, 4u);

  // The summary box and the two status lines of the error log.
  ASSERT_EQ(status_.boxes.size(), 1u);
  // The 7 records are the 5 live entities, the deleted one and the class-7 one; the last two are
  // the ones left out.
  EXPECT_NE(status_.boxes[0].text.find("Entities: 7 records read, 5 copied, 2 left out."),
            std::string::npos)
      << status_.boxes[0].text;
  EXPECT_NE(status_.boxes[0].text.find("Relationships: 6 records read, 4 copied, 2 left out."),
            std::string::npos);
  std::string log = Read(EncyLog());
  EXPECT_NE(log.find("Reorganisation of the encyclopedia started."), std::string::npos);
  EXPECT_NE(log.find("Reorganisation of the encyclopedia finished"), std::string::npos);
}

TEST_F(ReorgTest, AMemoFileCutShortTakesNoWritesUntilAReorganisation) {
  // The memo is 667 bytes long: 52 for the GUID part, 13 for the name line, 600 letters and a line
  // end. That is more than one block of 512, so the next memo starts at block 3.
  const std::string first = MemoWithGuid(10, "[[[Notes]]]\r\n" + std::string(600, 'a') + "\r\n");
  AddEntity(10, 1, 5, "Alpha", first);  // blocks 1 and 2
  AddEntity(11, 1, 5, "Beta", MemoWithGuid(11, "[[[Notes]]]\r\nsecond\r\n"));  // block 3
  Close();
  // Cuts the file to 1556 bytes. The header and the first memo stay whole, and the second memo
  // keeps 20 bytes of its block at offset 1536.
  std::filesystem::resize_file(File("ENTITY.DBT"), 3 * 512 + 20);
  const std::string cut = Bytes("ENTITY.DBT");
  Open();
  // Gives -9 when no entity has the ID and otherwise the result of the memo read, so a missing
  // entity can be told from a lost memo. The text is left alone when the entity is missing.
  auto memoOf = [&](uint32_t id, std::string* text) {
    EntityRecord e{};
    if (KVDBIO_FirstEntityByID(&global_, &e, id, 3) != 0) return -9;
    kvtest::Memo m;
    int32_t r = KVDBIO_ReadEntityMemo(&global_, m.get(), 3);
    *text = m.str();
    return r;
  };
  std::string text;
  EXPECT_EQ(memoOf(11, &text), -2);
  // An add and a change are refused (the memo write's report) and write
  // nothing; the lost memo stays lost.
  EntityRecord added = kvtest::MakeEntity(12, 1, 5, "Gamma");
  kvtest::Memo memo("[[[Notes]]]\r\nthird\r\n");
  EXPECT_EQ(KVDBIO_AddEntity(&global_, &added, memo.get(), 3), KVIO_OP_PUTM + KVIO_CAUSE_SHORT_FILE);
  EntityRecord changed = kvtest::MakeEntity(10, 1, 5, "Alpha");
  kvtest::Memo shorter(MemoWithGuid(10));
  EXPECT_EQ(KVDBIO_ChangeEntity(&global_, &changed, 1, shorter.get(), 3),
            KVIO_OP_PUTM + KVIO_CAUSE_SHORT_FILE);
  EXPECT_EQ(Bytes("ENTITY.DBT"), cut);
  EXPECT_EQ(memoOf(11, &text), -2);
  // The refused add must not leave a record without its memo, so ID 12 is still unknown.
  EXPECT_EQ(memoOf(12, &text), -9);
  ASSERT_EQ(memoOf(10, &text), 0);
  EXPECT_NE(text.find(first), std::string::npos);
  Close();

  // The reorganisation keeps both entities, the lost memo reported and left out.
  status_.boxes.clear();
  // The result is 0 although an error box appears: a memo lost to a cut file is reported but does
  // not stop the run. Compare AnUnreadableMemoStopsBeforeTheSwap, where the same error number
  // comes with -2.
  ASSERT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  ASSERT_FALSE(status_.boxes.empty());
  EXPECT_NE(status_.boxes[0].text.find("Error 2010"), std::string::npos) << status_.boxes[0].text;
  Open();
  ASSERT_EQ(memoOf(10, &text), 0);
  EXPECT_NE(text.find(first), std::string::npos);
  ASSERT_EQ(memoOf(11, &text), 0);
  EXPECT_EQ(text.find("second"), std::string::npos);
  // The add refused earlier now succeeds with the same record and memo, which shows that the new
  // memo file accepts writes again.
  EXPECT_EQ(KVDBIO_AddEntity(&global_, &added, memo.get(), 3), 0);
  ASSERT_EQ(memoOf(12, &text), 0);
  EXPECT_NE(text.find("third"), std::string::npos);
}

TEST_F(ReorgTest, ASecondReorganisationReplacesTheFirstBackups) {
  Fill();
  Close();
  ASSERT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  // Taken between the two runs, because the second run turns exactly this file into the backup.
  std::string firstLive = Bytes("ENTITY.DBF");
  ASSERT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  // The backups are now the first reorganisation's output, without deleted records.
  EXPECT_EQ(Bytes("ENTITY_.DBF"), firstLive);
  EXPECT_TRUE(status_.boxes.empty());
}

TEST_F(ReorgTest, IndexOnlyKeepsTheRecordFiles) {
  Fill();
  RepositoryScan before = Expected();
  Close();
  std::string dbf = Bytes("ENTITY.DBF"), dbt = Bytes("ENTITY.DBT"), rel = Bytes("RELATN.DBF");

  // With 0 as the second argument the indexes alone are rebuilt. The record files must stay byte
  // for byte the same and get no backup.
  ASSERT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 0, 0, nullptr, 1), 0);
  EXPECT_EQ(Bytes("ENTITY.DBF"), dbf);
  EXPECT_EQ(Bytes("ENTITY.DBT"), dbt);
  EXPECT_EQ(Bytes("RELATN.DBF"), rel);
  EXPECT_FALSE(Exists(File("ENTITY_.DBF")));
  EXPECT_TRUE(Exists(File("ENTITYT_.NDX")));
  EXPECT_TRUE(Exists(File("RELATNI_.NDX")));
  ASSERT_EQ(status_.boxes.size(), 1u);
  EXPECT_EQ(status_.boxes[0].text, "The indexes of the encyclopedia have been rebuilt.");

  Open();
  RepositoryScan after = Scan();
  // The class-7 record stays in the record file, without keys.
  ASSERT_EQ(after.entities.erase(15), 1u);
  // The names and IDs of the class-7 entity are gone from the indexes, so the scans agree once its
  // record is taken out of the result.
  EXPECT_TRUE(after == before);
  // The deleted records are still there, only unindexed.
  EXPECT_EQ(after.entityRecords, 7u);
}

TEST_F(ReorgTest, OnlyTheNameIndexesThatExistAreSwapped) {
  Fill();
  Close();
  // An older encyclopedia whose name index is ENTITYN (and no ENTITYC).
  std::filesystem::rename(File("ENTITYT.NDX"), File("ENTITYN.NDX"));
  // The old name index is backed up under its own name, ENTITYN_.NDX, while the new one is written
  // as ENTITYT.NDX. No backup may appear for a name index that was not there.
  ASSERT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  EXPECT_TRUE(Exists(File("ENTITYN_.NDX")));
  EXPECT_FALSE(Exists(File("ENTITYT_.NDX")));
  EXPECT_FALSE(Exists(File("ENTITYN.NDX")));
  EXPECT_TRUE(Exists(File("ENTITYT.NDX")));
  EXPECT_FALSE(Exists(File("ENTITYC_.NDX")));
}

// Each test starts with a filled and closed repository, its expected scan and the bytes of its
// live files, so a failed run can be checked against both.
class ReorgFailureTest : public ReorgTest {
 protected:
  // The live files of a folder, byte for byte.
  static std::map<std::string, std::string> LiveFiles(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const char* name : {"ENTITY.DBF", "ENTITY.DBT", "RELATN.DBF", "ENTITYT.NDX",
                             "ENTITYI.NDX", "RELATNI.NDX"})
      out[name] = Read(folder + name);
    return out;
  }
  void SetUp() override {
    ReorgTest::SetUp();
    Fill();
    // The scan needs the open files and therefore comes before Close; the bytes are read after it,
    // when this handle can no longer change them.
    before_ = Expected();
    Close();
    files_ = LiveFiles(ency_);
  }
  // The live set is as it was and opens; a later reorganisation works.
  void ExpectUntouched() {
    // The bytes are compared first, before the files are opened again. The reorganisation at the
    // end rewrites the live files, so nothing can be compared with the snapshot after this call.
    EXPECT_EQ(LiveFiles(ency_), files_);
    Open();
    RepositoryScan now = Scan();
    now.entities.erase(15);
    std::erase_if(now.nameKeys, [](const auto& k) { return k.second == "        15"; });
    std::erase_if(now.idKeys, [](const auto& k) { return k.second == "        15"; });
    EXPECT_TRUE(now == before_);
    Close();
    // The fault and the replaced move function are removed first, or the last reorganisation would
    // meet them again.
    kvio::testing::clear_write_fault();
    kvdbio::g_reorgMoveFile = MoveFileA;
    EXPECT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  }
  RepositoryScan before_;
  std::map<std::string, std::string> files_;
};

TEST_F(ReorgFailureTest, AWriteFaultInTheCopyLeavesTheLiveFiles) {
  // The new memo file takes its header, then the first memo fails half-written.
  kvio::testing::set_write_fault("_ENTITY.DBT", 1, 100);
  EXPECT_NE(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  EXPECT_NE(V(global_.IoResult), 0);
  EXPECT_FALSE(Exists(File("ENTITY_.DBF")));
  EXPECT_FALSE(status_.boxes.empty());  // the engine error was reported
  ExpectUntouched();
}

TEST_F(ReorgFailureTest, AFaultInTheNewIndexLeavesTheLiveFiles) {
  // One write to the new relationship index goes through and the next one fails with nothing
  // written. The copied record files are still under their working names then, so no backup may
  // exist.
  kvio::testing::set_write_fault("_RELATNI.NDX", 1, 0);
  EXPECT_NE(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  EXPECT_FALSE(Exists(File("RELATN_.DBF")));
  ExpectUntouched();
}

TEST_F(ReorgFailureTest, AnUnreadableMemoStopsBeforeTheSwap) {
  // Point the first entity's memo past the end of the memo file.
  std::string dbf = Read(File("ENTITY.DBF"));
  size_t at = dbf.find("Alpha");
  ASSERT_NE(at, std::string::npos);
  // The memo reference starts 138 bytes after the name and is ten characters wide. The new text
  // has the same width, so the records behind it do not shift.
  dbf.replace(at + 138, 10, "     99999");
  Write(File("ENTITY.DBF"), dbf);
  // The test has just changed a live file itself, so the snapshot is taken again.
  files_ = LiveFiles(ency_);
  EXPECT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), -2);
  EXPECT_FALSE(Exists(File("ENTITY_.DBF")));
  ASSERT_FALSE(status_.boxes.empty());
  EXPECT_NE(status_.boxes[0].text.find("Error 2010"), std::string::npos) << status_.boxes[0].text;
  // ExpectUntouched cannot be used here: the bad reference is still in the file, and its closing
  // reorganisation would stop at it again.
  EXPECT_EQ(LiveFiles(ency_), files_);
}

TEST_F(ReorgFailureTest, ARenameThatFailsMovesEverythingBack) {
  // Let the live files go to their backups, then fail the first new file's move.
  static int calls;
  // A lambda without captures is needed to get a plain function pointer, so the counter is static.
  // It keeps its value between repeated runs and is therefore reset.
  calls = 0;
  kvdbio::g_reorgMoveFile = [](const char* from, const char* to) -> BOOL {
    // Just the eighth move fails. Later calls reach MoveFileA again, so the moves back to the live
    // names can succeed.
    if (++calls == 8) return FALSE;
    return MoveFileA(from, to);
  };
  EXPECT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), -2);
  EXPECT_GE(calls, 8);
  for (const char* backup : {"ENTITY_.DBF", "ENTITY_.DBT", "RELATN_.DBF", "ENTITYT_.NDX"})
    EXPECT_FALSE(Exists(File(backup))) << backup;
  EXPECT_TRUE(Exists(File("_ENTITY.DBF")));
  ExpectUntouched();
}

TEST_F(ReorgFailureTest, ABackupThatCannotBeDeletedStopsBeforeAnyRename) {
  // A directory with something in it takes the name of a backup. Deleting it as a file fails, so
  // the old backup cannot be cleared away.
  std::filesystem::create_directories(File("RELATNI_.NDX") + "/inside");
  EXPECT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), -2);
  ASSERT_FALSE(status_.boxes.empty());
  EXPECT_NE(status_.boxes.back().text.find("Error 2300"), std::string::npos)
      << status_.boxes.back().text;
  EXPECT_EQ(LiveFiles(ency_), files_);
  // The name must be free again before ExpectUntouched, whose last step is a reorganisation that
  // has to succeed.
  std::filesystem::remove_all(File("RELATNI_.NDX"));
  ExpectUntouched();
}

TEST_F(ReorgFailureTest, ANewGuidIndexThatCannotBeMadeStillGivesTheSummary) {
  // The GUID index is rebuilt because a live one exists, and the directory below blocks the name
  // of its working file.
  Write(File("ENTITYG.NDX"), "");
  std::filesystem::create_directories(File("_ENTITYG.NDX") + "/inside");
  EXPECT_NE(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 1), 0);
  // The order matters: the error comes first, then the summary, whose counts are 0 because the run
  // stopped before a record was read.
  ASSERT_EQ(status_.boxes.size(), 2u);
  EXPECT_NE(status_.boxes[0].text.find("Error 2500"), std::string::npos) << status_.boxes[0].text;
  const char* line = "Entities: 0 records read, 0 copied, 0 left out.";
  EXPECT_NE(status_.boxes[1].text.find(line), std::string::npos) << status_.boxes[1].text;
  EXPECT_NE(Read(GeneralLog()).find(line), std::string::npos);
  EXPECT_FALSE(Exists(File("ENTITY_.DBF")));
}

TEST_F(ReorgTest, FileDeletesAndRenames) {
  // Deleting a file that does not exist counts as success and shows no box. The single box
  // expected at the end comes from the rename of the missing A.TXT.
  EXPECT_EQ(Delete_dB3_File(ency_.c_str(), "MISSING.NDX"), 0);
  Write(File("A.TXT"), "a");
  EXPECT_EQ(Rename_dB3_File(ency_.c_str(), "A.TXT", "B.TXT"), 0);
  EXPECT_TRUE(Exists(File("B.TXT")));
  EXPECT_EQ(Rename_dB3_File(ency_.c_str(), "A.TXT", "C.TXT"), -2);
  EXPECT_EQ(V(global_.IoResult), -2);
  EXPECT_EQ(Delete_dB3_File(ency_.c_str(), "B.TXT"), 0);
  EXPECT_FALSE(Exists(File("B.TXT")));
  ASSERT_EQ(status_.boxes.size(), 1u);
  EXPECT_NE(status_.boxes[0].text.find("Error 2310"), std::string::npos);
}

TEST_F(ReorgTest, ASqlHandleIsRefused) {
  Close();
  EncyclopediaHandle sql;
  std::memset(static_cast<void*>(&sql), 0, sizeof(sql));
  std::snprintf(sql.encyPath, sizeof(sql.encyPath), "%s", ency_.c_str());
  sql.sqlSwitch = 1;
  // The refusal must come before any file is touched, so neither a working file nor a backup may
  // exist afterwards.
  EXPECT_EQ(KVDBIO_ReorganizeDatabase(&sql, 1, 1, 0, nullptr, 0), -2);
  EXPECT_EQ(V(sql.IoResult), -2);
  EXPECT_NE(Read(EncyLog()).find("A SQL encyclopedia cannot be reorganised here."),
            std::string::npos);
  EXPECT_FALSE(Exists(File("_ENTITY.DBF")));
  EXPECT_FALSE(Exists(File("ENTITY_.DBF")));
}

TEST_F(ReorgTest, AMemoTooLongForTheBufferIsCutAfterItsLastCompleteLine) {
  // A memo longer than any buffer, written into the memo file by hand.
  std::string memo = "[[[Notes]]]\r\n";
  while (memo.size() < 40000) memo += "line of text " + std::to_string(memo.size()) + "\r\n";
  Close();
  std::string dbt = Read(File("ENTITY.DBT"));
  // The memo is appended at the end of the file, so its block number is the old size divided by
  // 512.
  uint32_t block = static_cast<uint32_t>(dbt.size() / 512);
  // Two 0x1A bytes end a memo. The file is then filled with zeros up to a whole block, so that the
  // next memo starts on a block boundary.
  dbt += memo + "\x1a\x1a";
  dbt.resize((dbt.size() + 511) / 512 * 512, '\0');
  uint32_t next = static_cast<uint32_t>(dbt.size() / 512);
  // The first four bytes of a memo file hold the number of the next free block. Without this
  // update the next memo would be written over the one added by hand.
  std::memcpy(dbt.data(), &next, 4);
  Write(File("ENTITY.DBT"), dbt);
  Open();
  uint32_t number = AddEntity(20, 1, 5, "Long", "");
  Close();
  std::string dbf = Read(File("ENTITY.DBF"));
  char reference[11];
  // A memo reference is ten characters, right-aligned, plus the terminator for snprintf. It goes
  // over the blank reference that AddEntity left for the empty memo.
  std::snprintf(reference, sizeof(reference), "%10u", block);
  size_t at = dbf.find("Long");
  ASSERT_NE(at, std::string::npos);
  dbf.replace(at + 138, 10, reference);
  Write(File("ENTITY.DBF"), dbf);
  (void)number;

  ASSERT_EQ(Reorganize_dB3_Databases(ency_.c_str(), 1, 0, nullptr, 0), 0);
  Open();
  std::string kept = Scan().entities.at(20).second;
  // The lower bound shows that the cut is made near the limit and does not throw away most of the
  // memo.
  ASSERT_GT(kept.size(), 32000u);
  EXPECT_LE(kept.size(), 32765u);
  // Whole lines of the original, then one more line end.
  ASSERT_EQ(kept.substr(kept.size() - 4), "\r\n\r\n");
  EXPECT_EQ(memo.compare(0, kept.size() - 2, kept, 0, kept.size() - 2), 0);
}

TEST_F(ReorgTest, OlderLayoutsAreConverted) {
  Close();
  // Names of 31 characters; relationships of ID, ID2 and RELATION without a sequence.
  FieldDescriptor entity[kvdbio::kEntityFieldCount];
  std::memcpy(entity, kvdbio::kEntityFields, sizeof(entity));
  // The rest of the current field table is kept, so the name length is the one difference from
  // today's entity layout.
  entity[0].length = 31;
  const FieldDescriptor relation[3] = {{"ID", 'N', 10, 0}, {"ID2", 'N', 10, 0},
                                       {"RELATION", 'N', 5, 0}};
  ASSERT_EQ(dBcreat(File("ENTITY.DBF").c_str(), kvdbio::kEntityFieldCount, entity), 0);
  ASSERT_EQ(dBcreat(File("RELATN.DBF").c_str(), 3, relation), 0);
  uint32_t dbf = 0, rel = 0;
  ASSERT_EQ(dBopen(File("ENTITY.DBF").c_str(), &dbf), 0);
  std::string name31 = "Old name" + std::string(23, ' ');
  std::string rest = std::string("        42") + "    1" + "    5" + "    0" + "FF" + "     " +
                     "     " + "20260615" + "123456" + "jsmith " + std::string(10, ' ');
  // 68 is the width of the fields after the name, the last ten being the blank memo reference.
  // Later checks compare the first 58, which leaves the reference out.
  ASSERT_EQ(rest.size(), 68u);
  ASSERT_EQ(dBputr(dbf, 1, (name31 + rest).c_str()), 0);
  ASSERT_EQ(dBclose(dbf), 0);
  ASSERT_EQ(dBopen(File("RELATN.DBF").c_str(), &rel), 0);
  ASSERT_EQ(dBputr(rel, 1, "        42        43    6"), 0);
  ASSERT_EQ(dBclose(rel), 0);

  ASSERT_EQ(Reorganize_dB3_Databases_Inner(ency_.c_str(), 1, 1, 1, nullptr, 0), 0);
  Open();
  RepositoryScan after = Scan();
  ASSERT_EQ(after.entities.count(42), 1u);
  const std::string& record = after.entities[42].first;
  // The name grows from 31 to 80 characters by blanks, and the fields behind it move along
  // unchanged.
  EXPECT_EQ(record.substr(0, 80), "Old name" + std::string(72, ' '));
  EXPECT_EQ(record.substr(80, 58), rest.substr(0, 58));
  ASSERT_EQ(after.relations.size(), 1u);
  // The new order is ID (10), relation (5), ID2 (10) and a blank sequence (10), 35 characters in
  // all. In the old record ID2 stood before the relation.
  EXPECT_EQ(after.relations.begin()->first, "        42    6        43          ");
  ASSERT_EQ(after.nameKeys.size(), 1u);
  EXPECT_EQ(after.nameKeys[0].first, "    1    5Old name" + std::string(72, ' '));
}

struct CutCase {
  std::string name;
  std::string text;
  std::string expected;
};

// GoogleTest calls this when it prints a parameter. Without it, the bytes of the struct would be
// printed.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutLongMemoTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLongMemoTest, CutsAtACompleteLine) {
  std::string text = GetParam().text;
  // The buffer is filled with zeros and at least its last byte is never copied over, so the text
  // is terminated even when it fills the buffer.
  std::vector<char> buffer(KVIO_MEMO_BUFFER_SIZE, '\0');
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
  kvdbio::cut_long_memo(buffer.data());
  std::string got = buffer.data();
  EXPECT_LE(got.size(), 32765u);
  // Long texts are compared by size and as a bool, so a failure does not print tens of thousands
  // of characters.
  if (GetParam().expected.size() < 200) {
    EXPECT_EQ(got, GetParam().expected);
  } else {
    EXPECT_EQ(got.size(), GetParam().expected.size());
    EXPECT_TRUE(got == GetParam().expected);
  }
}

std::string Filler(size_t n) { return std::string(n, 'x'); }

// A result ends with its last complete line plus one more line end. In NameEndingPastTheLimit the
// text before [[[B]]] is 9 + 32746 + 2 = 32757 bytes, and that name's line would end at 32766,
// past the limit of 32765, so the result stops before it. FullBufferOfOneLine is exactly 32765
// bytes with no finished value line, so the name line alone is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutLongMemoTest,
    ::testing::Values(
        CutCase{"NoPropertyName", "plain text\r\nwithout names", ""},
        CutCase{"PartialLineIsDropped", "[[[A]]]\r\none\r\ntwo\r\nthr", "[[[A]]]\r\none\r\ntwo\r\n\r\n"},
        CutCase{"NameWithoutValue", "[[[A]]]", "[[[A]]]\r\n\r\n"},
        CutCase{"NeverInsideANextName", "[[[A]]]\r\nvalue\r\n[[[Bro", "[[[A]]]\r\nvalue\r\n\r\n"},
        // A name that would end past the limit is not taken as complete.
        CutCase{"NameEndingPastTheLimit",
                "[[[A]]]\r\n" + Filler(32746) + "\r\n[[[B]]]\r\nvalue",
                "[[[A]]]\r\n" + Filler(32746) + "\r\n\r\n"},
        CutCase{"FullBufferOfOneLine", "[[[A]]]\r\n" + Filler(32756), "[[[A]]]\r\n\r\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
