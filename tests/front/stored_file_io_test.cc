// Whole files, import, export, copies, times and generated names of a file
// repository, on real files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "file_fixture.h"
#include "identity.h"
#include "kvdbio/files_api.h"
#include "kvdbio/identity_api.h"
#include "kvos/error.h"
#include "kvos/file.h"
#include "kvos/memory.h"
#include "lpblock.h"

namespace {

using kvtest::BoxRecorder;
using kvtest::EncyFolderTest;

// ency_ is joined directly with file names, so it ends in a separator, while root_ does not and
// paths below it start with a slash. Keep that difference in new tests, or files end up beside the
// folder meant.
class StoredFileTest : public EncyFolderTest {
 protected:
  // Injected faults live outside the fixture, so a test that stops at a failed ASSERT would leave
  // them armed. They are cleared before the base class tears down, so that its work does not run
  // into them.
  void TearDown() override {
    kvos::clear_faults();
    EncyFolderTest::TearDown();
  }
  std::string Outside(const std::string& name) { return root_ + "/out/" + name; }
  // Files left in the encyclopedia folder besides the ones named.
  int FilesIn(const std::string& folder) {
    int n = 0;
    // Counts the regular files directly in the folder, including those the test itself stored.
    // Subfolders count as nothing and are not entered, so a test that keeps one stored file
    // expects 1, not 0.
    for (auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
};

TEST_F(StoredFileTest, WholeFileWriteAndRead) {
  const std::string data(20, 'x');
  // A length of zero is refused as an I/O failure with a bad length, whereas null data with a
  // length of 5 is a bad call. Callers can tell the two apart by the result alone.
  EXPECT_EQ(KVDBIO_EncyFileWrite_Old(handle_, "SUB/../A.BIN", "", 0, 1), KVFILE_IO_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  EXPECT_EQ(KVDBIO_EncyFileWrite_Old(handle_, "A.BIN", nullptr, 5, 1), KVFILE_BAD_CALL);
  ASSERT_EQ(KVDBIO_EncyFileWrite_Old(handle_, "A.BIN", data.data(), 20, 1), KVFILE_OK);
  // The first refusal above set a bad length, so this checks that a successful write reports
  // success instead of leaving an old error in place.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(Read(ency_ + "A.BIN"), data);

  // Size only.
  uint32_t size = 0;
  // With a null buffer the incoming size of 0 is not taken as a capacity that is too small. The
  // call succeeds and size receives the stored length.
  EXPECT_EQ(KVDBIO_EncyFileRead_Old(handle_, "A.BIN", nullptr, &size, nullptr, 1), KVFILE_OK);
  EXPECT_EQ(size, 20u);

  // Too small a buffer is left untouched.
  char small[10];
  std::memset(small, '?', sizeof(small));
  // size is both input and output: the capacity going in, the length coming out. Here 10 is less
  // than the 20 bytes stored, and the read is refused as a whole rather than cut short.
  size = sizeof(small);
  EXPECT_EQ(KVDBIO_EncyFileRead_Old(handle_, "A.BIN", small, &size, nullptr, 1), KVFILE_IO_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  EXPECT_EQ(std::string(small, 10), std::string(10, '?'));

  char big[64] = {};
  // size has to be set again before the call, since it would otherwise still carry the value of
  // the previous read. The name is a full path this time, which is accepted like a relative one.
  size = sizeof(big);
  EXPECT_EQ(KVDBIO_EncyFileRead_Old(handle_, (ency_ + "A.BIN").c_str(), big, &size, nullptr, 1),
            KVFILE_OK);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(std::string(big, size), data);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  EXPECT_EQ(KVDBIO_EncyFileRead_Old(handle_, "MISSING.BIN", big, &size, nullptr, 1),
            KVFILE_NOT_FOUND);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Reads a stored file into a length-prefixed memory block, writes that block back under another
// name, then covers the failures of reading, writing and deleting.
TEST_F(StoredFileTest, BlocksRoundTrip) {
  WriteText(ency_ + "SRC.DGX", "diagram bytes");
  HGLOBAL block = nullptr;
  ASSERT_EQ(KVDBIO_EncyFileRead(handle_, "SRC.DGX", &block, nullptr, 7), KVFILE_OK);
  ASSERT_NE(block, nullptr);
  // The prefix counts the contents alone: "diagram bytes" is 7 + 1 + 5 = 13 characters, with no
  // terminator added.
  EXPECT_EQ(GetLengthPrefixedBlockSize(block), 13u);
  // Writing does not create the folder of the target. The failed call leaves the block usable,
  // because the same block is written again once SUB exists.
  ASSERT_EQ(KVDBIO_EncyFileWrite(handle_, "SUB/COPY.DGX", block, 7), KVFILE_IO_FAILED)
      << "no folder SUB yet";
  std::filesystem::create_directories(ency_ + "SUB");
  ASSERT_EQ(KVDBIO_EncyFileWrite(handle_, "SUB/COPY.DGX", block, 7), KVFILE_OK);
  EXPECT_EQ(Read(ency_ + "SUB/COPY.DGX"), "diagram bytes");
  // The read hands the block to its caller and the writes do not take it over, so it is released
  // here, once, after its last use.
  FreeLengthPrefixedBlock(block);

  EXPECT_EQ(KVDBIO_EncyFileRead(handle_, "NONE.DGX", &block, nullptr, 7), KVFILE_NOT_FOUND);
  // SRC.DGX is still there, so with one allocation made to fail the read must report the lack of
  // memory as a bad call and not as a missing file.
  kvos::fail_next_global_allocs(1);
  EXPECT_EQ(KVDBIO_EncyFileRead(handle_, "SRC.DGX", &block, nullptr, 7), KVFILE_BAD_CALL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_BLOCK);
  EXPECT_EQ(KVDBIO_EncyFileWrite(handle_, "X.DGX", nullptr, 7), KVFILE_BAD_CALL);

  EXPECT_EQ(KVDBIO_EncyFileDelete(handle_, "SUB/COPY.DGX", 7), KVFILE_OK);
  EXPECT_FALSE(Exists(ency_ + "SUB/COPY.DGX"));
  // Deleting a file that is already gone is an I/O failure, unlike reading one, which answers that
  // it was not found.
  EXPECT_EQ(KVDBIO_EncyFileDelete(handle_, "SUB/COPY.DGX", 7), KVFILE_IO_FAILED);
  EXPECT_EQ(KVDBIO_EncyFileDeletePattern(handle_, "SRC.DGX", 7), KVFILE_OK);
}

TEST_F(StoredFileTest, FailedWriteKeepsTheOldFile) {
  WriteText(ency_ + "KEEP.DGX", "old contents");
  const std::string fresh(5000, 'n');
  // The write is made to fail while a file of the same name exists. Unchanged old contents
  // together with a file count of 1 mean that new data must not go straight into KEEP.DGX, and
  // that whatever was used on the way is removed again.
  kvos::inject_write_fault(ency_, 100);
  EXPECT_EQ(KVDBIO_EncyFileWrite_Old(handle_, "KEEP.DGX", fresh.data(), 5000, 1), KVFILE_IO_FAILED);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  kvos::clear_faults();
  EXPECT_EQ(Read(ency_ + "KEEP.DGX"), "old contents");
  EXPECT_EQ(FilesIn(ency_), 1) << "no temporary file left behind";

  // A read-only stored file is not replaced.
  ASSERT_TRUE(SetFileAttributesA((ency_ + "KEEP.DGX").c_str(), FILE_ATTRIBUTE_READONLY));
  // Permission bits do not stop root, so the refusal can be checked only when the test runs as
  // another user.
  if (geteuid() != 0) {
    EXPECT_EQ(KVDBIO_EncyFileWrite_Old(handle_, "KEEP.DGX", "x", 1, 1), KVFILE_IO_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(ency_ + "KEEP.DGX"), "old contents");
  }
}

TEST_F(StoredFileTest, ImportExportAndDeleteRoundTrip) {
  WriteText(Outside("PIC.BMP"), "picture");
  // A null new name keeps the name of the source, and a null subfolder stores the file in the
  // encyclopedia folder itself. The source folder is given without a separator here and with one
  // in the next import; both must work.
  ASSERT_EQ(KVDBIO_EncyFileImport(handle_, "PIC.BMP", (root_ + "/out").c_str(), nullptr, nullptr),
            KVFILE_OK);
  EXPECT_EQ(Read(ency_ + "PIC.BMP"), "picture");
  std::filesystem::create_directories(ency_ + "IMG");
  ASSERT_EQ(KVDBIO_EncyFileImport(handle_, "PIC.BMP", (root_ + "/out/").c_str(), "NEW.BMP", "IMG"),
            KVFILE_OK);
  EXPECT_EQ(Read(ency_ + "IMG/NEW.BMP"), "picture");
  EXPECT_EQ(KVDBIO_EncyFileImport(handle_, "NONE.BMP", (root_ + "/out").c_str(), nullptr, nullptr),
            KVFILE_IO_FAILED);

  ASSERT_EQ(KVDBIO_EncyDiagramFileLoad(handle_, 0, Outside("PIC.BMP").c_str(), "D0000001.DGX"),
            KVFILE_OK);
  EXPECT_EQ(Read(ency_ + "D0000001.DGX"), "picture");
  EXPECT_EQ(KVDBIO_EncyDiagramFileLoad(handle_, 0, Outside("PIC.BMP").c_str(), ""), KVFILE_BAD_CALL);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // Export to a named file in a named folder.
  char name[260] = "BACK.BMP";
  char folder[260];
  std::snprintf(folder, sizeof(folder), "%s/back", root_.c_str());
  std::filesystem::create_directories(folder);
  ASSERT_EQ(KVDBIO_EncyFileExport(handle_, "IMG/NEW.BMP", name, folder), KVFILE_OK);
  EXPECT_EQ(std::string(folder), root_ + "/back/");
  EXPECT_STREQ(name, "BACK.BMP");
  EXPECT_EQ(Read(root_ + "/back/BACK.BMP"), "picture");

  // Export with neither: a "~" temporary in the temporary folder.
  std::string tmp = root_ + "/tmp";
  std::filesystem::create_directories(tmp);
  const char* saved = getenv("TMPDIR");
  // The text is copied because the pointer from getenv may no longer be valid after setenv.
  // Whether the variable existed at all is remembered by the pointer being null or not.
  std::string saved_text = saved != nullptr ? saved : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  char tname[260] = "";
  char tfolder[260] = "";
  int r = KVDBIO_EncyFileExport(handle_, (ency_ + "PIC.BMP").c_str(), tname, tfolder);
  // TMPDIR is put back before the result is checked. An ASSERT on the export call itself would
  // leave the test early, with the variable still pointing into this test's folder.
  if (saved != nullptr) setenv("TMPDIR", saved_text.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_EQ(r, KVFILE_OK);
  EXPECT_EQ(std::string(tfolder), tmp + "/");
  EXPECT_EQ(tname[0], '~');
  // The returned folder already ends in its separator, so folder and name are joined without
  // adding one.
  EXPECT_EQ(Read(std::string(tfolder) + tname), "picture");
  EXPECT_TRUE(KVDBDeleteTempFile(tname, tfolder));
  EXPECT_FALSE(Exists(std::string(tfolder) + tname));

  // A failed export leaves no temporary file.
  char fname[260] = "";
  std::snprintf(tfolder, sizeof(tfolder), "%s", tmp.c_str());
  EXPECT_EQ(KVDBIO_EncyFileExport(handle_, "NONE.BMP", fname, tfolder), KVFILE_IO_FAILED);
  // The file of the first export was deleted above, so tmp held nothing before this call and a
  // count of 0 shows that the failed export cleaned up after itself.
  EXPECT_EQ(FilesIn(tmp), 0);

  EXPECT_EQ(KVDBIO_EncyFileDelete(handle_, "PIC.BMP", 1), KVFILE_OK);
  EXPECT_EQ(KVDBIO_EncyFileDelete(handle_, (ency_ + "IMG/NEW.BMP").c_str(), 1), KVFILE_OK);
  EXPECT_FALSE(Exists(ency_ + "PIC.BMP"));
  EXPECT_FALSE(Exists(ency_ + "IMG/NEW.BMP"));
}

// The unreadable source is a folder: on Linux it can be opened for reading but read then fails,
// for root as well, which a file without read permission would not do.
TEST_F(StoredFileTest, AFailedCopyIntoTheEncyclopediaKeepsTheFileThatWasThere) {
  // A source that opens but cannot be read: the copy fails after it began.
  std::filesystem::create_directories(root_ + "/out/BAD.DGX");
  WriteText(ency_ + "BAD.DGX", "stored diagram");
  EXPECT_EQ(KVDBIO_EncyFileImport(handle_, "BAD.DGX", (root_ + "/out").c_str(), nullptr, nullptr),
            KVFILE_IO_FAILED);
  EXPECT_EQ(Read(ency_ + "BAD.DGX"), "stored diagram");
  // The same unreadable source gives a bad call here but an I/O failure from the import above.
  // Callers of the two functions cannot share one check of the result.
  EXPECT_EQ(KVDBIO_EncyDiagramFileLoad(handle_, 0, Outside("BAD.DGX").c_str(), "BAD.DGX"),
            KVFILE_BAD_CALL);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(ency_ + "BAD.DGX"), "stored diagram");
  EXPECT_EQ(FilesIn(ency_), 1) << "no temporary file left behind";

  // Exporting a stored name that is a folder leaves the named target as it was.
  std::filesystem::create_directories(ency_ + "DIR.DGX");
  WriteText(Outside("KEPT.DGX"), "user's file");
  char name[260] = "KEPT.DGX";
  char folder[260];
  std::snprintf(folder, sizeof(folder), "%s/out", root_.c_str());
  // The target was named by the caller and existed before, so a failed export must neither empty
  // nor remove it, in contrast to a temporary file that the export made itself.
  EXPECT_EQ(KVDBIO_EncyFileExport(handle_, "DIR.DGX", name, folder), KVFILE_IO_FAILED);
  EXPECT_EQ(Read(Outside("KEPT.DGX")), "user's file");

  // A read-only stored file is not replaced by an import.
  WriteText(Outside("RO.DGX"), "new");
  WriteText(ency_ + "RO.DGX", "old");
  ASSERT_TRUE(SetFileAttributesA((ency_ + "RO.DGX").c_str(), FILE_ATTRIBUTE_READONLY));
  if (geteuid() != 0) {
    EXPECT_EQ(KVDBIO_EncyFileImport(handle_, "RO.DGX", (root_ + "/out").c_str(), nullptr, nullptr),
              KVFILE_IO_FAILED);
    EXPECT_EQ(Read(ency_ + "RO.DGX"), "old");
  }

  // A copy that works still replaces the file, with the source's time.
  WriteText(Outside("GOOD.DGX"), "fresh");
  WriteText(ency_ + "GOOD.DGX", "stale");
  ASSERT_EQ(KVDBIO_EncyFileImport(handle_, "GOOD.DGX", (root_ + "/out").c_str(), nullptr, nullptr),
            KVFILE_OK);
  EXPECT_EQ(Read(ency_ + "GOOD.DGX"), "fresh");
  // The stored copy takes over the time of its source, so equal times can be used to recognise an
  // unchanged file.
  EXPECT_EQ(KVDBFileTime((ency_ + "GOOD.DGX").c_str()), KVDBFileTime(Outside("GOOD.DGX").c_str()));
}

TEST_F(StoredFileTest, ImportAllSkipsFoldersAndTheExcludedNameAndStopsAtAFailure) {
  std::string src = root_ + "/tmpl/";
  WriteText(src + "A.TXT", "a");
  WriteText(src + "B.TXT", "b");
  WriteText(src + "C.TXT", "c");
  WriteText(src + "ddident.idn", "not to be imported");
  std::filesystem::create_directories(src + "D.TXT");
  // The pattern matches five entries, of which three count: the folder D.TXT and the excluded name
  // are passed over without ending the run. The excluded name is in small letters here and in
  // capitals on the stored file, so case must not matter.
  EXPECT_EQ(KVDBIO_EncyFileImportAllOfPattern(handle_, src.c_str(), "*", nullptr), 3);
  // On this path IoResult holds the number of files imported, not a status code.
  EXPECT_EQ(handle_->IoResult, 3);
  EXPECT_FALSE(Exists(ency_ + "ddident.idn"));
  EXPECT_FALSE(Exists(ency_ + "D.TXT"));

  // Into a subfolder of both: the source's subfolder of the same name.
  WriteText(src + "SUB/X.TXT", "x");
  WriteText(src + "SUB/Y.TXT", "y");
  WriteText(src + "SUB/Z.TXT", "z");
  std::filesystem::create_directories(ency_ + "SUB/Y.TXT");  // makes the second import fail
  // X.TXT is copied, Y.TXT fails on the folder of that name, and Z.TXT is not tried, which gives
  // 1. This relies on the files being taken in the order of their names.
  EXPECT_EQ(KVDBIO_EncyFileImportAllOfPattern(handle_, src.c_str(), "*.TXT", "SUB"), 1);
  EXPECT_EQ(Read(ency_ + "SUB/X.TXT"), "x");
  EXPECT_FALSE(Exists(ency_ + "SUB/Z.TXT"));

  EXPECT_EQ(KVDBIO_EncyFileImportAllOfPattern(nullptr, src.c_str(), "*", nullptr), 0);
}

TEST_F(StoredFileTest, FileTimes) {
  WriteText(ency_ + "T.DGX", "t");
  // A fixed time is set so that the answers can be compared exactly instead of with the clock.
  ASSERT_TRUE(KvSetFileTime((ency_ + "T.DGX").c_str(), 1600000000));
  EXPECT_EQ(KVDBIO_FileTime(handle_, "T.DGX"), 1600000000);
  EXPECT_EQ(KVDBIO_FileTime(handle_, (ency_ + "T.DGX").c_str()), 1600000000);
  EXPECT_EQ(KVDBFileTime((ency_ + "T.DGX").c_str()), 1600000000);
  // A missing file gives 0 from both functions, so callers must treat 0 as "no file" and not as a
  // very old one.
  EXPECT_EQ(KVDBIO_FileTime(handle_, "NONE.DGX"), 0);
  EXPECT_EQ(KVDBFileTime((ency_ + "NONE.DGX").c_str()), 0);
}

TEST_F(StoredFileTest, CopiesInBlocks) {
  BoxRecorder boxes;
  // The sizes lie around multiples of 512: nothing, one byte less than a block, one block, two
  // blocks, and 1300 = 2 * 512 + 276 for a partial last block. The last pass leaves SRC.BIN at
  // 1300 bytes for the copies further down.
  for (size_t size : {0u, 511u, 512u, 1024u, 1300u}) {
    std::string data(size, '\0');
    // The pattern contains zero bytes, at 0 and 256 for instance, so a copy that treated the data
    // as text would end too early and be noticed.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7);
    WriteText(Outside("SRC.BIN"), data);
    ASSERT_EQ(bCopyFile(0, (ency_ + "DST.BIN").c_str(), Outside("SRC.BIN").c_str()), 1) << size;
    EXPECT_EQ(Read(ency_ + "DST.BIN"), data) << size;
  }
  // Each direction of bCopyFileEx.
  std::filesystem::create_directories(root_ + "/out");
  // The last argument tells which names belong to the encyclopedia: 1 the target, 3 both, 4 the
  // source, 0 neither. They are codes, not flags to be combined. Each copy reads what the one
  // before wrote, so the comparison at the end covers all four.
  EXPECT_EQ(bCopyFileEx(handle_, 0, "IN.BIN", Outside("SRC.BIN").c_str(), 1), 1);
  EXPECT_EQ(bCopyFileEx(handle_, 0, "IN2.BIN", "IN.BIN", 3), 1);
  EXPECT_EQ(bCopyFileEx(handle_, 0, Outside("BACK.BIN").c_str(), "IN2.BIN", 4), 1);
  EXPECT_EQ(bCopyFileEx(handle_, 0, Outside("BACK2.BIN").c_str(), Outside("BACK.BIN").c_str(), 0),
            1);
  EXPECT_EQ(Read(Outside("BACK2.BIN")), Read(Outside("SRC.BIN")));
  EXPECT_TRUE(boxes.texts.empty());

  // A missing source is reported and copies nothing.
  EXPECT_EQ(bCopyFile(0, (ency_ + "X.BIN").c_str(), Outside("NONE.BIN").c_str()), 0);
  // The recorder keeps adding up through the whole test, so the counts below are totals: 1 after
  // this failure and 2 after the failed write.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("NONE.BIN"), std::string::npos);
  EXPECT_FALSE(Exists(ency_ + "X.BIN"));

  // A short write on the target is reported and keeps the file that was
  // there; no box when only logs are asked.
  WriteText(ency_ + "SHORT.BIN", "old contents");
  // Taken after SHORT.BIN is stored and before the fault is armed. The folder then holds DST.BIN,
  // IN.BIN, IN2.BIN and SHORT.BIN, and the failed copies must bring it back to that number.
  const int before = FilesIn(ency_);
  kvos::inject_write_fault(ency_, 700);
  EXPECT_EQ(bCopyFile(0, (ency_ + "SHORT.BIN").c_str(), Outside("SRC.BIN").c_str()), 0);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_NE(boxes.texts[1].find("SHORT.BIN"), std::string::npos);
  EXPECT_EQ(Read(ency_ + "SHORT.BIN"), "old contents");
  EXPECT_EQ(FilesIn(ency_), before) << "no temporary file left behind";
  kvos::inject_write_fault(ency_, 10);
  EXPECT_EQ(bCopyFileSelectiveReporting(0, (ency_ + "SHORT2.BIN").c_str(),
                                        Outside("SRC.BIN").c_str(), 1, 0, 0),
            0);
  EXPECT_EQ(boxes.texts.size(), 2u);
  EXPECT_FALSE(Exists(ency_ + "SHORT2.BIN"));
  // Disarmed here so that the next failure can come only from reading the source and not from a
  // write fault still waiting.
  kvos::clear_faults();

  // A source that fails to read half-way keeps the target too.
  std::filesystem::create_directories(root_ + "/out/DIR.BIN");
  EXPECT_EQ(bCopyFileEx(handle_, 0, "SHORT.BIN", Outside("DIR.BIN").c_str(), 1), 0);
  EXPECT_EQ(Read(ency_ + "SHORT.BIN"), "old contents");
  EXPECT_EQ(FilesIn(ency_), before);
}

TEST_F(StoredFileTest, DeleteThroughTheGlobalHandle) {
  WriteText(ency_ + "G1.TXT", "1");
  WriteText(ency_ + "G2.TXT", "2");
  EXPECT_EQ(KVDBDelete((ency_ + "G1.TXT").c_str()), 0);
  EXPECT_FALSE(Exists(ency_ + "G1.TXT"));
  // KVDBDelete is given no handle, yet this flag on handle_ changes how it reads the name, so both
  // must refer to the same object.
  handle_->sqlRepository = 1;  // a SQL encyclopedia served from files: names are relative
  EXPECT_EQ(KVDBDelete("G2.TXT"), 0);
  EXPECT_FALSE(Exists(ency_ + "G2.TXT"));
  EXPECT_NE(KVDBDelete("G2.TXT"), 0);
}

TEST_F(StoredFileTest, GeneratedNamesSkipNamesInUse) {
  ASSERT_EQ(kvdbio::CreateIdentityFile(ency_.c_str()), 1);
  // Slot 1 handed out 40 numbers already, and 41 is taken.
  ASSERT_EQ(ddGetIdentityPath_inner_E(handle_, 1, 40), 1u);
  WriteText(ency_ + "D0000041.DGX", "taken");
  char out[260];
  EXPECT_STREQ(GenerateFileName(out, 1, nullptr), "D0000042.DGX");
  EXPECT_EQ(ddGetIdentityPath_inner_E(handle_, 1, 0), 42u) << "every try used up a number";
  // Slot 5 counts on its own, so it starts at 1 whatever slot 1 has used. Finding the folder by
  // handle or by path draws on the same counter, hence 2 on the next line.
  EXPECT_STREQ(GenerateFileNamePath_E(handle_, out, 5, "BMP"), "P0000001.BMP");
  EXPECT_STREQ(GenerateFileNamePath(ency_.c_str(), out, 5, "BMP"), "P0000002.BMP");
  // Numbers of eight digits and more keep all their digits.
  {
    // Opening for both input and output keeps the existing contents, where output alone would
    // empty the file. The inner block closes the stream, so the number is on disk before the next
    // name is generated.
    std::fstream idn(ency_ + "DDIDENT.IDN", std::ios::in | std::ios::out | std::ios::binary);
    uint32_t last = 12345677;
    // The slots follow a 4-byte start and take 8 bytes each, beginning with the last number used.
    // Slot 6 is therefore at 4 + 48 = 52, and 12345677 there makes 12345678 the next number.
    idn.seekp(4 + 8 * 6);
    idn.write(reinterpret_cast<const char*>(&last), 4);
  }
  EXPECT_STREQ(GenerateFileName(out, 6, "CFG"), "P12345678.CFG");

  // An extension too long for the name buffer gives no name.
  std::string longext(300, 'e');
  EXPECT_STREQ(GenerateFileName(out, 5, longext.c_str()), "");
  // Nor does one that would lead out of the folder.
  EXPECT_STREQ(GenerateFileName(out, 5, "/../../x"), "");
}

TEST_F(StoredFileTest, GeneratedNameAfterAFailedReservationIsEmpty) {
  BoxRecorder boxes;  // no identity file: every reservation fails and is reported
  char out[260] = "junk";
  EXPECT_STREQ(GenerateFileName(out, 1, nullptr), "");
  EXPECT_STREQ(GenerateFileNamePath(ency_.c_str(), out, 1, nullptr), "");
  EXPECT_FALSE(boxes.texts.empty());
}

}  // namespace
