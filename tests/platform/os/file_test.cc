#include "kvos/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "kvos/error.h"

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvos-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    kvos::clear_faults();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FileTest, TwoHandlesInOneProcessExcludeEachOthersRangeLock) {
  HFILE a = _lcreat(path("LOCK").c_str(), 0);
  ASSERT_NE(a, HFILE_ERROR);
  HFILE b = _lopen(path("LOCK").c_str(), OF_READWRITE | OF_SHARE_DENY_NONE);
  ASSERT_NE(b, HFILE_ERROR);
  ASSERT_TRUE(LockFile(a, 0, 0, 104, 0));
  EXPECT_FALSE(LockFile(b, 0, 0, 104, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_TRUE(LockFile(b, 104, 0, 8, 0)) << "a disjoint range is free";
  ASSERT_TRUE(UnlockFile(a, 0, 0, 104, 0));
  EXPECT_TRUE(LockFile(b, 0, 0, 104, 0));
  _lclose(a);
  _lclose(b);
}

TEST_F(FileTest, InjectedWriteFaultGivesAShortWriteThenAnError) {
  HFILE f = _lcreat(path("DDIDENT.IDN").c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  kvos::inject_write_fault("DDIDENT", 5);
  char buf[8] = "1234567";
  EXPECT_EQ(_lwrite(f, buf, 8), 5u);
  EXPECT_EQ(_lwrite(f, buf, 8), static_cast<UINT>(HFILE_ERROR));
  kvos::clear_faults();
  EXPECT_EQ(_lwrite(f, buf, 8), 8u);
  EXPECT_EQ(GetFileSize(f, nullptr), 13u);
  _lclose(f);
}

TEST_F(FileTest, FindMatchesWildcardsWithoutRegardToCase) {
  for (const char* n : {"a.wmf", "B.WMF", "c.bmp", "KvRen1.cfg"}) {
    HFILE f = _lcreat(path(n).c_str(), 0);
    ASSERT_NE(f, HFILE_ERROR);
    _lclose(f);
  }
  WIN32_FIND_DATAA d;
  HFIND h = FindFirstFileA(path("*.wmf").c_str(), &d);
  ASSERT_NE(h, nullptr);
  std::string found = d.cFileName;
  while (FindNextFileA(h, &d)) found += std::string(",") + d.cFileName;
  FindClose(h);
  EXPECT_EQ(found, "B.WMF,a.wmf");
  EXPECT_EQ(FindFirstFileA(path("*.none").c_str(), &d), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, OpenOfAMissingFileSetsFileNotFound) {
  EXPECT_EQ(_lopen(path("none").c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(path("none").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
