// Name rules, file handles, existence and KVOpenFile on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_fixture.h"
#include "kvdbio/files_api.h"
#include "kvos/error.h"
#include "kvos/file.h"
#include "stored_files.h"

namespace {

using kvtest::EncyFolderTest;

// The folder matches without regard to case and as a whole leading path. For "/data/ency" the file
// "/DATA/ENCY/SUB/A.DGX" becomes "SUB/A.DGX", while "/data/ency2/A.DGX" stays whole because the
// match ends inside a component. An empty folder strips nothing.
TEST(StoredFileNames, NameUnderFolder) {
  struct Case {
    const char* folder;
    const char* path;
    const char* name;
  } cases[] = {
      {"/data/ency", "/DATA/ENCY/SUB/A.DGX", "SUB/A.DGX"},   // case kept, separator skipped
      {"/DATA/ENCY/", "/data/ency/SUB/A.DGX", "SUB/A.DGX"},  // folder ending in a separator
      {"/data/ency", "/data/ency2/A.DGX", "/data/ency2/A.DGX"},  // no match mid-component
      {"/data/ency/", "/data/ency2/A.DGX", "/data/ency2/A.DGX"},
      {"/data/ency", "/other/data/ency/A.DGX", "/other/data/ency/A.DGX"},  // prefix only
      {"/data/ency", "A.DGX", "A.DGX"},
      {"", "/data/ency/A.DGX", "/data/ency/A.DGX"},
      {"/data/ency", "/data/ency", "/data/ency"},
  };
  for (const Case& c : cases) {
    EncyclopediaHandle h{};
    std::snprintf(h.encyPath, sizeof(h.encyPath), "%s", c.folder);
    EXPECT_EQ(kvdbio::NameUnderFolder(&h, c.path), c.name) << c.folder << " " << c.path;
  }
  // Without a handle there is no folder to strip, so the path comes back as given.
  EXPECT_EQ(kvdbio::NameUnderFolder(nullptr, "SUB/A.DGX"), "SUB/A.DGX");
}

// Two dots are refused as a whole path component: "..A.DGX" and "A..B" pass, "SUB/.." does not. A
// leading separator and a null name are refused too.
TEST(StoredFileNames, StoredNamesMustStayInside) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"D0000001.DGX", true}, {"SUB/A.DGX", true},     {"..A.DGX", true},
      {"A..B", true},         {"/etc/passwd", false},  {"../A.DGX", false},
      {"SUB/../../A", false}, {"SUB/..", false},       {"..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kvdbio::IsSafeStoredName(c.name), c.safe) << c.name;
  EXPECT_FALSE(kvdbio::IsSafeStoredName(nullptr));
}

TEST_F(EncyFolderTest, ExistenceOfRelativeAndAbsoluteNames) {
  WriteText(ency_ + "SUB/A.DGX", "x");
  // Starts at a value the call must overwrite, so the 0 expected below has to come from it.
  int where = 7;
  EXPECT_EQ(KVDBIO_EncyFileExists_Where(handle_, "SUB/A.DGX", &where), 1);
  EXPECT_EQ(where, 0);
  EXPECT_EQ(KVDBIO_EncyFileExists(handle_, (ency_ + "SUB/A.DGX").c_str()), 1);
  EXPECT_EQ(KVDBIO_EncyFileExists(handle_, "SUB/B.DGX"), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // This call puts the separator between folder and name itself, unlike bFilePresent below.
  EXPECT_EQ(KVDBExists("A.DGX", (ency_ + "SUB").c_str()), 1);
  // The lower-case pattern finds A.DGX, so matching ignores case.
  EXPECT_EQ(bFileExist((ency_ + "SUB/*.dgx").c_str()), 1);
  EXPECT_EQ(bFileExist((ency_ + "SUB/*.txt").c_str()), 0);
  // The folder is joined as it stands; a pattern is no name.
  EXPECT_EQ(bFilePresent("A.DGX", (ency_ + "SUB/").c_str()), 1);
  EXPECT_EQ(bFilePresent("A.DGX", (ency_ + "SUB").c_str()), 0);
  EXPECT_EQ(bFilePresent("*.DGX", (ency_ + "SUB/").c_str()), 0);
  EXPECT_EQ(bFilePresent("", (ency_ + "SUB/").c_str()), 0);

  // No folder and a bare name: nowhere to look.
  handle_->encyPath[0] = '\0';
  EXPECT_EQ(KVDBIO_EncyFileExists(handle_, "A.DGX"), 0);
  // The handle's result names the bad call, while GetLastError gives the same code as for a
  // missing file.
  EXPECT_EQ(handle_->IoResult, KVFILE_BAD_CALL);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(EncyFolderTest, OpenFileExistenceTestFillsTheRecord) {
  WriteText(ency_ + "A.TXT", "hello");
  KVOpenFileRecord rec{};
  EXPECT_EQ(KVOpenFile("A.TXT", &rec, KVOF_EXIST), 0);
  // The record keeps the name as it was passed, not a full path.
  EXPECT_STREQ(rec.path, "A.TXT");

  KVOpenFileRecord missing{};
  EXPECT_EQ(KVOpenFile("B.TXT", &missing, KVOF_EXIST), -1);
  EXPECT_EQ(missing.error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.path[0], '\0');

  // An empty path takes the record's path; an empty name fails at once.
  EXPECT_EQ(KVOpenFile("", &rec, KVOF_EXIST), 0);
  KVOpenFileRecord empty{};
  EXPECT_EQ(KVOpenFile("", &empty, KVOF_EXIST), -1);
  // A null path with no record fails as well; there is then nowhere to leave an error.
  EXPECT_EQ(KVOpenFile(nullptr, nullptr, 0), -1);
}

TEST_F(EncyFolderTest, OpenFileCreateWriteAndReadBack) {
  KVOpenFileRecord rec{};
  // Create and write (the flags of a copy target): opened read-write.
  int f = KVOpenFile("NEW.TXT", &rec, KVOF_CREATE | KVOF_WRITE);
  ASSERT_NE(f, -1);
  EXPECT_STREQ(rec.path, "NEW.TXT");
  EXPECT_EQ(_lwrite(f, "abc", 3), 3u);
  // Writing left the position at the end of the file, so it goes back to the start before reading.
  ASSERT_EQ(_llseek(f, 0, FILE_BEGIN), 0);
  char buf[4] = {};
  EXPECT_EQ(_lread(f, buf, 3), 3u);
  EXPECT_STREQ(buf, "abc");
  // KVCloseFile returns 1 on success, where KVDBClose and KVDBIO_EncyFileClose_FileHandle return
  // 0.
  EXPECT_EQ(KVCloseFile(f), 1);
  EXPECT_EQ(Read(ency_ + "NEW.TXT"), "abc");

  // Write without create becomes read-write on the existing file.
  f = KVOpenFile((ency_ + "NEW.TXT").c_str(), &rec, KVOF_WRITE);
  ASSERT_NE(f, -1);
  // The buffer already holds "abc" from before, so the count is what shows that this handle can
  // read.
  EXPECT_EQ(_lread(f, buf, 3), 3u);
  EXPECT_EQ(KVCloseFile(f), 1);

  // A failed open leaves its error in the record.
  KVOpenFileRecord bad{};
  EXPECT_EQ(KVOpenFile("MISSING.TXT", &bad, KVOF_READ), -1);
  EXPECT_EQ(bad.error, ERROR_FILE_NOT_FOUND);

  // Create in a folder that does not exist fails.
  EXPECT_EQ(KVOpenFile("NOFOLDER/X.TXT", &bad, KVOF_CREATE | KVOF_WRITE), -1);
}

TEST_F(EncyFolderTest, OpenFileDelete) {
  WriteText(ency_ + "GONE.TXT", "x");
  KVOpenFileRecord rec{};
  EXPECT_EQ(KVOpenFile("GONE.TXT", &rec, KVOF_DELETE), 0);
  EXPECT_FALSE(Exists(ency_ + "GONE.TXT"));
  // The first call removed the file, so deleting it again fails.
  EXPECT_EQ(KVOpenFile("GONE.TXT", &rec, KVOF_DELETE), -1);
}

// Creates a file by relative name and reopens it by absolute path; the size of 4 shows that both
// names reach the same file.
TEST_F(EncyFolderTest, HandlesOfTheEncyclopedia) {
  int f = KVDBIO_EncyFileCreate_FileHandle(handle_, "H.BIN", 0);
  ASSERT_NE(f, -1);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(_lwrite(f, "1234", 4), 4u);
  EXPECT_EQ(KVDBIO_EncyFileClose_FileHandle(handle_, f), 0);
  f = KVDBIO_EncyFileOpen_FileHandle(handle_, (ency_ + "H.BIN").c_str(), OF_READ);
  ASSERT_NE(f, -1);
  EXPECT_EQ(GetFileSize(f, nullptr), 4u);
  EXPECT_EQ(KVDBClose(f), 0);
  EXPECT_EQ(KVDBOpen("NONE.BIN", OF_READ), -1);
  // No handle is passed, yet the bare name lands in the encyclopedia folder, as the existence
  // check at the end shows.
  int g = KVDBCreate("G.BIN", 0);
  ASSERT_NE(g, -1);
  EXPECT_EQ(KVDBClose(g), 0);
  EXPECT_TRUE(Exists(ency_ + "G.BIN"));
}

}  // namespace
