/*
 * Tests the creation of file encyclopedias on disk, through KVDBIO_CreateEncy and the older
 * bCreateEncyclopedia. SetUp fills the program folder with templates, settings and pictures, and
 * the tests then create encyclopedias and read the resulting files back. The newer export works on
 * the handle h_, while the older one takes no handle and finds the current encyclopedia in
 * global_. Whichever folder the handle names before the call matters, because it can be the source
 * of the templates.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ency_fixture.h"
#include "kvdbio/ency_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/handle_api.h"
#include "kvdbio/identity_api.h"
#include "kvdbio/lock_api.h"

namespace {

using kvtest::V;

class CreateTest : public kvtest::EncyTest {
 protected:
  void SetUp() override {
    EncyTest::SetUp();
    // What the program folder ships.
    Write(program_ + "TEMPLATE.DGX", "program template");
    Write(program_ + "OPTIONS.CFG", "program options");
    Write(program_ + "KvRen1.cfg", "renderer");
    std::filesystem::create_directories(program_ + "images");
    Write(program_ + "images/a.bmp", "bmp");
    Write(program_ + "images/b.wmf", "wmf");
    // Neither a bmp nor a wmf, so its presence in a new encyclopedia tells whether all of the
    // images folder was copied or only the pictures.
    Write(program_ + "images/c.txt", "txt");
    // h_ has no initialiser of its own. Without this, a stray encyPath could be taken as the
    // source of templates.
    std::memset(static_cast<void*>(&h_), 0, sizeof(h_));
  }

  // Names ABSENT.CFG, which SetUp does not write, as the last template, so these calls also cover
  // a template that cannot be found. With copyFromSource set to 1, templates come first from the
  // folder that h_.encyPath names at the time of the call.
  int32_t Create(const std::string& path, uint32_t copyFromSource = 0,
                 const char* second = "OPTIONS.CFG") {
    return KVDBIO_CreateEncy(&h_, 0, 0, path.c_str(), 0, 0, copyFromSource, "TEMPLATE.DGX",
                             second, "ABSENT.CFG", 0, 0, 0);
  }

  // The encyclopedia opens, and holds an empty entity record file.
  void ExpectOpenable(const std::string& folder) {
    EncyclopediaHandle h{};
    h.bKeyHasClass = 1;
    ASSERT_EQ(Open_dB3_Databases_E(folder.c_str(), &h, 2, 1, 7), 0);
    // Starts at 99 so that a dBsize which writes nothing fails the check for 0.
    uint32_t count = 99;
    EXPECT_EQ(dBsize(h.hEntityDbf, &count), 0);
    EXPECT_EQ(count, 0u);
    Close_dB3_Databases_E(&h, 7);
    int32_t older = 9, older6 = 9;
    EXPECT_EQ(bCheckIDNIdPath(folder.c_str(), &older, &older6), 1);
    EXPECT_EQ(older + older6, 0);
  }

  // A successful Create leaves the new folder in encyPath, so a test that creates twice must set
  // the source folder again in between.
  EncyclopediaHandle h_;
};

TEST_F(CreateTest, MakesACompleteEncyclopediaWithTemplatesAndPictures) {
  std::string folder = root_ + "/new/";
  // The path has no separator at its end, while the folder expected in encyPath has one.
  ASSERT_EQ(Create(root_ + "/new"), 0);
  EXPECT_EQ(V(global_.IoResult), 0);
  EXPECT_STREQ(h_.encyPath, folder.c_str());
  EXPECT_EQ(V(h_.sqlSwitch), 0u);

  kvtest::EncyTest::Outs o;
  EXPECT_EQ(Validate(folder, &o), 0);
  // The set is valid without a lock file; the inventory reports the difference from a network
  // encyclopedia.
  EXPECT_EQ(o.inventory, KVINVENTORY_NO_NETWORK);
  ExpectOpenable(folder);

  EXPECT_EQ(Read(folder + "TEMPLATE.DGX"), "program template");
  EXPECT_EQ(Read(folder + "OPTIONS.CFG"), "program options");
  EXPECT_FALSE(Exists(folder + "ABSENT.CFG"));
  EXPECT_EQ(Read(folder + "images/a.bmp"), "bmp");
  EXPECT_EQ(Read(folder + "images/b.wmf"), "wmf");
  EXPECT_FALSE(Exists(folder + "images/c.txt"));
  EXPECT_NE(Read(GeneralLog()).find("Creating an encyclopedia in " + folder), std::string::npos);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(CreateTest, NetworkModeAddsTheLockFile) {
  kvdbio::g_networkMode = 1;
  std::string folder = root_ + "/net/";
  ASSERT_EQ(Create(folder), 0);
  EXPECT_EQ(Read(folder + "KVLOCK.LCK").substr(0, 4), "QRT5");
  kvtest::EncyTest::Outs o;
  EXPECT_EQ(Validate(folder, &o), 0);
  EXPECT_EQ(o.inventory, KVINVENTORY_COMPLETE);
}

// Each failure has to come back both as the return value and in the IoResult of global_. The first
// path lacks its parent folder, and the second has a plain file where the parent should be. The
// third, 259 characters long, gets the same -2 as an empty path.
TEST_F(CreateTest, FolderFailures) {
  Write(root_ + "/plain", "x");
  struct Case {
    std::string path;
    int32_t result;
  } cases[] = {
      {root_ + "/no/parent/ency/", KVENCY_MSG_NO_PARENT},
      {root_ + "/plain/ency/", KVENCY_MSG_CANNOT_MAKE_FOLDER},
      {"/" + std::string(258, 'a'), -2},
      {"", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Create(c.path), c.result);
    EXPECT_EQ(V(global_.IoResult), c.result);
  }
  EXPECT_EQ(KVDBIO_CreateEncy(nullptr, 0, 0, ency_.c_str(), 0, 0, 0, nullptr, nullptr, nullptr, 0,
                              0, 0),
            -2);
}

TEST_F(CreateTest, FilesAlreadyThereChangeNothing) {
  // A single index file is enough to refuse the creation. The checks below show that it keeps its
  // content and that nothing is written beside it.
  Write(ency_ + "RELATNI.NDX", "someone's index");
  ASSERT_EQ(Create(ency_), KVENCY_MSG_FILES_PRESENT);
  EXPECT_EQ(Read(ency_ + "RELATNI.NDX"), "someone's index");
  EXPECT_FALSE(Exists(ency_ + "DDIDENT.IDN"));
  EXPECT_FALSE(Exists(ency_ + "ENTITY.DBF"));
  EXPECT_FALSE(Exists(ency_ + "TEMPLATE.DGX"));
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find(ency_ + "RELATNI.NDX"), std::string::npos);
}

TEST_F(CreateTest, TemplatesFromTheEncyclopediaTheHandleHeld) {
  std::string current = root_ + "/current/";
  std::filesystem::create_directories(current);
  Write(current + "TEMPLATE.DGX", "current template");
  // This folder holds TEMPLATE.DGX but no OPTIONS.CFG, so one call shows both the copy from the
  // source and the fallback, which is decided file by file.
  std::snprintf(h_.encyPath, sizeof(h_.encyPath), "%s", current.c_str());
  std::string folder = root_ + "/copy/";
  ASSERT_EQ(Create(folder, 1), 0);
  EXPECT_EQ(Read(folder + "TEMPLATE.DGX"), "current template");
  // Not in the current encyclopedia: from the program folder.
  EXPECT_EQ(Read(folder + "OPTIONS.CFG"), "program options");

  // Without the flag the program's template is taken.
  std::snprintf(h_.encyPath, sizeof(h_.encyPath), "%s", current.c_str());
  // encyPath names the folder with its own template again, so only the flag of 0 can explain the
  // program's text.
  ASSERT_EQ(Create(root_ + "/nocopy/", 0), 0);
  EXPECT_EQ(Read(root_ + "/nocopy/TEMPLATE.DGX"), "program template");
}

TEST_F(CreateTest, NeverCopiesATemplateOntoItself) {
  // The handle already names the new folder, which holds the template.
  Write(ency_ + "TEMPLATE.DGX", "the user's own template");
  // Source and target are now the same folder. The result of 0 also shows that a template already
  // there does not block creation, as RELATNI.NDX does in FilesAlreadyThereChangeNothing.
  std::snprintf(h_.encyPath, sizeof(h_.encyPath), "%s", ency_.c_str());
  ASSERT_EQ(Create(ency_, 1), 0);
  EXPECT_EQ(Read(ency_ + "TEMPLATE.DGX"), "the user's own template");
}

TEST_F(CreateTest, AFileRepositoryTakesTemplatesFromTheProgramFolder) {
  // The handle's template folder serves SQL creation only.
  std::string templates = root_ + "/templates";
  std::filesystem::create_directories(templates + "/images");
  Write(templates + "/TEMPLATE.DGX", "company template");
  Write(templates + "/images/logo.bmp", "logo");
  // Both template fields are filled in and the company files differ from the program's, so a
  // creation that used them would show in the text read back.
  h_.templateWanted = 1;
  std::snprintf(h_.templateFolder, sizeof(h_.templateFolder), "%s", templates.c_str());
  std::string folder = root_ + "/company/";
  ASSERT_EQ(Create(folder, 0, nullptr), 0);
  EXPECT_EQ(Read(folder + "TEMPLATE.DGX"), "program template");
  EXPECT_EQ(Read(folder + "images/a.bmp"), "bmp");
  EXPECT_FALSE(Exists(folder + "images/logo.bmp"));
}

// Every export that takes an encyclopedia folder keeps it in one form: a
// separator at its end, an empty folder refused.
TEST_F(CreateTest, EveryExportKeepsTheFolderInOneForm) {
  std::string bare = root_ + "/plainpath";
  std::string folder = bare + "/";
  ASSERT_EQ(Create(bare), 0);
  EXPECT_STREQ(h_.encyPath, folder.c_str());
  kvtest::EncyTest::Outs o;
  EXPECT_EQ(Validate(bare, &o), 0);
  EXPECT_STREQ(o.normalised, folder.c_str());
  EXPECT_EQ(iInventoryEncyFilesTestShort(bare.c_str(), nullptr, nullptr, nullptr),
            KVINVENTORY_NO_NETWORK);

  global_.bKeyHasClass = 1;
  // This export selects the folder in global_, and the lock calls below then open and close that
  // same encyclopedia by its bare path.
  KVDBIO_InitialOpenEncy(bare.c_str(), "", nullptr, nullptr, nullptr, 0, &global_);
  EXPECT_EQ(V(global_.IoResult), 0);
  EXPECT_STREQ(global_.encyPath, folder.c_str());
  ASSERT_EQ(OpenLockEncyclopediaModeIdPath(bare.c_str(), 2, 5), 1);
  EXPECT_EQ(V(global_.openCount), 1u);
  EXPECT_EQ(CloseUnlockEncyclopediaModeIdPath(bare.c_str(), 2, 5), 1);

  // An empty folder would be the current one: refused, the selection kept.
  std::string other = root_ + "/elsewhere";
  std::filesystem::create_directories(other);
  std::filesystem::path cwd = std::filesystem::current_path();
  // The working folder is changed to an empty one, so any file that an empty path sent to the
  // current folder would be caught by the is_empty check. It belongs to the whole process and has
  // to be put back at the end.
  ASSERT_EQ(chdir(other.c_str()), 0);
  KVDBIO_InitialOpenEncy("", "", nullptr, nullptr, nullptr, 0, &global_);
  EXPECT_EQ(V(global_.IoResult), -2);
  EXPECT_STREQ(global_.encyPath, folder.c_str());
  EXPECT_EQ(OpenLockEncyclopediaModeIdPath("", 2, 5), 0);
  EXPECT_EQ(Create(""), -2);
  EXPECT_EQ(Validate("", &o), -2);
  EXPECT_EQ(iInventoryEncyFilesTestShort("", nullptr, nullptr, nullptr), KVINVENTORY_EMPTY);
  EXPECT_TRUE(std::filesystem::is_empty(other));
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(CreateTest, OlderCreationAsksFirst) {
  struct Cancel : kvtest::RecordingSink {
    // The base class records the box, and its answer is replaced by Cancel.
    int message_box(HWND o, const std::string& t, const std::string& c, UINT f) override {
      RecordingSink::message_box(o, t, c, f);
      return IDCANCEL;
    }
  } cancel;
  kvui::Sink* saved = kvui::set_sink(&cancel);
  EXPECT_EQ(bCreateEncyclopedia(nullptr, ency_.c_str(), 0, 0, 0, 1, "TEMPLATE.DGX", nullptr,
                                nullptr),
            IDCANCEL);
  // cancel is a local object, so the earlier sink must be back before the test ends. It also
  // answers the box of the second creation, which goes ahead.
  kvui::set_sink(saved);
  ASSERT_EQ(cancel.boxes.size(), 1u);
  EXPECT_EQ(cancel.boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION | MB_OKCANCEL));
  EXPECT_NE(cancel.boxes[0].text.find(ency_), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(ency_));

  // OK: created, with the renderer settings and every picture.
  EXPECT_EQ(bCreateEncyclopedia(nullptr, ency_.c_str(), 0, 0, 0, 1, "TEMPLATE.DGX", "OPTIONS.CFG",
                                nullptr),
            1);
  ExpectOpenable(ency_);
  EXPECT_EQ(Read(ency_ + "TEMPLATE.DGX"), "program template");
  EXPECT_EQ(Read(ency_ + "OPTIONS.CFG"), "program options");
  EXPECT_EQ(Read(ency_ + "KvRen1.cfg"), "renderer");
  // Unlike KVDBIO_CreateEncy, this export with its picture flag set brings over c.txt as well.
  EXPECT_EQ(Read(ency_ + "images/c.txt"), "txt");

  // Again: the files are there now.
  EXPECT_EQ(bCreateEncyclopedia(nullptr, ency_.c_str(), 0, 0, 0, 0, nullptr, nullptr, nullptr), 0);
}

TEST_F(CreateTest, OlderCreationCopiesFromTheCurrentEncyclopedia) {
  std::string current = root_ + "/cur/";
  std::filesystem::create_directories(current);
  Write(current + "TEMPLATE.DGX", "current template");
  // The older export has no handle argument, so the source folder is set in global_ instead of h_.
  std::snprintf(global_.encyPath, sizeof(global_.encyPath), "%s", current.c_str());
  ASSERT_EQ(bCreateEncyclopedia(nullptr, ency_.c_str(), 0, 0, 1, 0, "TEMPLATE.DGX", nullptr,
                                nullptr),
            1);
  EXPECT_EQ(Read(ency_ + "TEMPLATE.DGX"), "current template");
  // Taken from the encyclopedia, so the program's renderer settings are not.
  EXPECT_FALSE(Exists(ency_ + "KvRen1.cfg"));
}

}  // namespace
