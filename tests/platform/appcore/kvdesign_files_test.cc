/*
 * Checks copying files by pattern between two folders and the process-wide read-only switch.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kvappcore/kvdesign_files.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CopyAllFilesOfPattern, CopiesPlainFilesThatMatch) {
  char tmpl[] = "/tmp/kv-copyall-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  // Both end in a slash, as the file names below are appended directly.
  std::string from = root + "/from/", to = root + "/to/";
  std::filesystem::create_directories(from + "sub");
  std::filesystem::create_directories(to);
  std::ofstream(from + "a.bmp") << "a";
  std::ofstream(from + "README") << "r";
  // An older file of the same name, to show that copying overwrites it.
  std::ofstream(to + "a.bmp") << "old";

  EXPECT_TRUE(bCopyAllFilesOfPattern(from.c_str(), to.c_str(), "*.bmp"));
  EXPECT_EQ(Read(to + "a.bmp"), "a");
  EXPECT_FALSE(std::filesystem::exists(to + "README"));
  // "*.*" takes names without a dot too, but no folders.
  EXPECT_TRUE(bCopyAllFilesOfPattern(from.c_str(), to.c_str(), "*.*"));
  EXPECT_EQ(Read(to + "README"), "r");
  EXPECT_FALSE(std::filesystem::exists(to + "sub"));
  // Nothing to copy is no failure; a target that cannot take the files is.
  EXPECT_TRUE(bCopyAllFilesOfPattern((root + "/none/").c_str(), to.c_str(), "*.*"));
  // The source has files here, so the missing target folder makes it fail, while the missing
  // source above counts as nothing to copy.
  EXPECT_FALSE(bCopyAllFilesOfPattern(from.c_str(), (root + "/missing/").c_str(), "*.*"));
  std::filesystem::remove_all(root);
}

TEST(ReadonlyVersion, IsASwitch) {
  EXPECT_FALSE(IsReadonlyVersion());
  KVSetReadonlyVersion(TRUE);
  EXPECT_TRUE(IsReadonlyVersion());
  // Switched back, since the setting outlives this test.
  KVSetReadonlyVersion(FALSE);
  EXPECT_FALSE(IsReadonlyVersion());
}

}  // namespace
