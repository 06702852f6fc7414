/*
 * Checks how the library finds its data and state folders from the folder it was loaded from. Each
 * fixture test builds a small installed tree in a temporary folder and compares the answers with
 * paths worked out from the same build-time relative paths. The data folder's presence is what
 * marks an installed copy; without it both answers are empty.
 */
#include "kvappcore/installed_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fresh folder with an installed layout under prefix/: the libraries deep
// enough that the relative paths stay inside it, the data folder made on request.
class InstalledFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvinstalled-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Made canonical because the library resolves links; if /tmp were one, the expected paths
    // would not match.
    root_ = fs::canonical(tmpl);
    libdir_ = root_ / "prefix/a/b/lib";
    fs::create_directories(libdir_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Normalised by text alone, so it works before the folder exists.
  fs::path data() const { return (libdir_ / KV_DATA_FROM_LIBDIR).lexically_normal(); }
  fs::path state() const { return (libdir_ / KV_STATE_FROM_LIBDIR).lexically_normal(); }
  void install_data() {
    fs::create_directories(data());
    std::ofstream(data() / "kv-strings.tsv") << "1\tone\n";
  }
  // The library returns folders with a trailing slash.
  static std::string folder(const fs::path& p) { return p.string() + "/"; }
  fs::path root_, libdir_;
};

TEST_F(InstalledFoldersTest, AnInstalledCopyIsKnownByItsDataFolder) {
  EXPECT_EQ(kvappcore::installed_data_folder(libdir_), "") << "a build tree has no data folder";
  EXPECT_EQ(kvappcore::installed_state_folder(libdir_), "");
  install_data();
  EXPECT_EQ(kvappcore::installed_data_folder(libdir_), folder(data()));
  // A trailing slash on the input makes no difference.
  EXPECT_EQ(kvappcore::installed_data_folder(libdir_.string() + "/"), folder(data()));
  EXPECT_EQ(kvappcore::installed_state_folder(libdir_), folder(state()))
      << "the state folder need not exist yet";
  EXPECT_EQ(kvappcore::installed_data_folder((root_ / "missing").string()), "");
}

TEST_F(InstalledFoldersTest, ALinkedLibraryFolderIsResolvedBeforeGoingUp) {
  // As /lib -> usr/lib: the parent of the link's target, not of the link.
  install_data();
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(libdir_, root_ / "elsewhere/lib");
  EXPECT_EQ(kvappcore::installed_data_folder((root_ / "elsewhere/lib").string()), folder(data()));
  EXPECT_EQ(kvappcore::installed_state_folder((root_ / "elsewhere/lib").string()), folder(state()));
}

TEST_F(InstalledFoldersTest, TheLibraryFolderIsWhereThisProcessLoadedItFrom) {
  // Depends on the test being linked to the shared library, whose file must lie in the reported
  // folder.
  std::string own = kvappcore::library_folder();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.back(), '/');
  EXPECT_TRUE(fs::exists(own + "libkvappcore.so")) << own;
}

}  // namespace
