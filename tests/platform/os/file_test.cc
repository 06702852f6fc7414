/*
 * Pins down how the Win32-style file calls behave on a POSIX system: range locks, injected write
 * faults, wildcard search, copying, moving and folder creation, along with the last-error codes
 * they leave. Each FileTest case works in its own new folder under /tmp, which TearDown removes.
 * GetLastError() is read directly after the failing call, and some tests first reset it to
 * ERROR_SUCCESS so that a leftover code cannot pass for a new one.
 */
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
    // Has to be a writable array, because mkdtemp replaces the X's in place with the name it made.
    char tmpl[] = "/tmp/kvos-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Faults are not tied to a handle, so they are cleared here too, in case a test stops before
    // its own clear_faults call.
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
  // Classic POSIX record locks belong to the process and would let this second lock through, so
  // the exclusion has to work per handle.
  EXPECT_FALSE(LockFile(b, 0, 0, 104, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  // The first lock covers bytes 0 to 103 and this one 104 to 111, so they touch but do not
  // overlap.
  EXPECT_TRUE(LockFile(b, 104, 0, 8, 0)) << "a disjoint range is free";
  ASSERT_TRUE(UnlockFile(a, 0, 0, 104, 0));
  EXPECT_TRUE(LockFile(b, 0, 0, 104, 0));
  _lclose(a);
  _lclose(b);
}

TEST_F(FileTest, InjectedWriteFaultGivesAShortWriteThenAnError) {
  HFILE f = _lcreat(path("DDIDENT.IDN").c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  // The fault applies to files whose name contains this text and lets 5 more bytes through: the
  // first write of 8 stops at 5, the next one fails.
  kvos::inject_write_fault("DDIDENT", 5);
  char buf[8] = "1234567";
  EXPECT_EQ(_lwrite(f, buf, 8), 5u);
  EXPECT_EQ(_lwrite(f, buf, 8), static_cast<UINT>(HFILE_ERROR));
  kvos::clear_faults();
  EXPECT_EQ(_lwrite(f, buf, 8), 8u);
  // 5 + 0 + 8 = 13: the failed write added nothing, and the last write went on from offset 5.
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
  // Matching ignores case but the order does not: names come in byte order, where 'B' sorts before
  // 'a'.
  EXPECT_EQ(found, "B.WMF,a.wmf");
  // A search without a match returns nullptr, so callers must test for that and not for
  // INVALID_HANDLE_VALUE.
  EXPECT_EQ(FindFirstFileA(path("*.none").c_str(), &d), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, OpenOfAMissingFileSetsFileNotFound) {
  EXPECT_EQ(_lopen(path("none").c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(path("none").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace

namespace {

// Returns void because gtest's fatal assertions require it. A failed assertion leaves only this
// helper, and the calling test runs on.
void write_text(const std::string& path, const std::string& text) {
  HFILE f = _lcreat(path.c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  ASSERT_EQ(_lwrite(f, text.data(), static_cast<UINT>(text.size())), text.size());
  _lclose(f);
}

// Gives at most the first 256 bytes, enough for the short texts used here. A failed open yields a
// marker text, so a test can check for absence with a plain comparison.
std::string read_text(const std::string& path) {
  HFILE f = _lopen(path.c_str(), OF_READ);
  if (f == HFILE_ERROR) return "<missing>";
  char buffer[256];
  UINT n = _lread(f, buffer, sizeof(buffer));
  _lclose(f);
  return std::string(buffer, n);
}

TEST_F(FileTest, CopyOntoItselfFailsAndKeepsTheFile) {
  write_text(path("SRC.DBF"), "keep me");
  // FALSE permits overwriting, so the refusal comes from source and target being the same file.
  // Truncating the target first would destroy the contents before they were read.
  EXPECT_FALSE(CopyFileA(path("SRC.DBF").c_str(), path("SRC.DBF").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(read_text(path("SRC.DBF")), "keep me");
  // A hard link is a second name for the same file, so comparing the two paths would not be enough
  // to catch this case.
  ASSERT_EQ(link(path("SRC.DBF").c_str(), path("LINK.DBF").c_str()), 0);
  EXPECT_FALSE(CopyFileA(path("SRC.DBF").c_str(), path("LINK.DBF").c_str(), FALSE));
  EXPECT_EQ(read_text(path("SRC.DBF")), "keep me");
}

TEST_F(FileTest, CopyReplacesALongerTargetOrRefusesWhenAsked) {
  write_text(path("SRC.DBF"), "new");
  write_text(path("DST.DBF"), "older and longer");
  // TRUE asks the copy to fail when the target exists, and the target must then stay untouched.
  EXPECT_FALSE(CopyFileA(path("SRC.DBF").c_str(), path("DST.DBF").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(read_text(path("DST.DBF")), "older and longer");
  EXPECT_TRUE(CopyFileA(path("SRC.DBF").c_str(), path("DST.DBF").c_str(), FALSE));
  // Without cutting the target to the new length, the result would read "newer and longer".
  EXPECT_EQ(read_text(path("DST.DBF")), "new");
  EXPECT_FALSE(CopyFileA(path("NONE.DBF").c_str(), path("DST.DBF").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, MoveNeverReplacesAnExistingFile) {
  write_text(path("A.DBF"), "a");
  write_text(path("B.DBF"), "b");
  // A plain POSIX rename() would silently replace B.DBF, so the move has to refuse an existing
  // target itself.
  EXPECT_FALSE(MoveFileA(path("A.DBF").c_str(), path("B.DBF").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(read_text(path("B.DBF")), "b");
  EXPECT_TRUE(MoveFileA(path("A.DBF").c_str(), path("C.DBF").c_str()));
  EXPECT_EQ(read_text(path("C.DBF")), "a");
  EXPECT_EQ(read_text(path("A.DBF")), "<missing>");
  // A.DBF went away with the successful move, so this attempt fails for lack of a source.
  EXPECT_FALSE(MoveFileA(path("A.DBF").c_str(), path("D.DBF").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, FailedAttributeChangeAndFlushSetTheLastError) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetFileAttributesA(path("NONE").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(FlushFileBuffers(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace

namespace {

TEST_F(FileTest, MakingAFileOrFolderInAMissingFolderIsAMissingPath) {
  SetLastError(ERROR_SUCCESS);
  // The missing part is the folder, not the file, so creation reports a missing path; the same
  // holds for a folder made inside a missing one.
  EXPECT_EQ(_lcreat(path("NONE/A.DBF").c_str(), 0), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CreateDirectoryA(path("NONE/SUB").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(CreateDirectoryA(path("SUB").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(path("SUB").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // SUB exists by now and only the file is missing, hence file-not-found and not path-not-found.
  EXPECT_EQ(_lopen(path("SUB/A.DBF").c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "opening is unchanged";
}

}  // namespace

namespace {

TEST(Wildcards, MatchTable) {
  // A pattern must cover the whole name: "*a*b" takes "xaxxb" but not "xaxxbx". A star may stand
  // for nothing, while "?" needs exactly one character.
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*", "", true},         {"*", "ABC", true},          {"?", "", false},
      {"a?c", "ABC", true},    {"a?c", "AC", false},        {"*.dbf", "ENTITY.DBF", true},
      {"*.dbf", "ENTITY.DBT", false}, {"E*I.NDX", "ENTITYI.NDX", true}, {"E*I.NDX", "ENTITY.NDX", false},
      {"*a*b", "xaxxb", true}, {"*a*b", "xaxxbx", false},   {"**", "x", true},
      {"abc", "abcd", false},  {"abc*", "abc", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvos::wildcard_match(c.pattern, c.name), c.want) << c.pattern << " / " << c.name;
  // Many stars against a long name that fails at its very end stay quick.
  std::string name(4000, 'a');
  // The name holds no 'b', so a matcher that tried every way of sharing the letters among the
  // stars would practically never finish. No time is measured; such a matcher would show up as a
  // hanging test.
  EXPECT_FALSE(kvos::wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str()));
}

TEST_F(FileTest, FindWithADotStarAlsoFindsNamesWithoutExtension) {
  for (const char* n : {"README", "ENTITY", "ENTITY.DBF", "OTHER.DBF"}) {
    HFILE f = _lcreat(path(n).c_str(), 0);
    ASSERT_NE(f, HFILE_ERROR);
    _lclose(f);
  }
  // Joins the names with commas in the order the search returns them, so each expectation checks
  // the order too; no match gives an empty string.
  auto names = [&](const char* pattern) {
    WIN32_FIND_DATAA d;
    std::string found;
    HFIND h = FindFirstFileA(path(pattern).c_str(), &d);
    if (h == nullptr) return found;
    do found += std::string(found.empty() ? "" : ",") + d.cFileName;
    while (FindNextFileA(h, &d));
    FindClose(h);
    return found;
  };
  EXPECT_EQ(names("*.*"), "ENTITY,ENTITY.DBF,OTHER.DBF,README");
  // The closing ".*" also accepts a name with no dot at all, which is why plain ENTITY is listed
  // here and README above.
  EXPECT_EQ(names("entity.*"), "ENTITY,ENTITY.DBF");
  // A spelled-out extension still needs its dot, so README and ENTITY drop out.
  EXPECT_EQ(names("*.DBF"), "ENTITY.DBF,OTHER.DBF");
}

}  // namespace
