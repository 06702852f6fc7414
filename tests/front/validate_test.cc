/*
 * Builds encyclopedia folders on disk, alters them in one respect at a time, and checks how the
 * validation judges them. Most tests follow one path: MakeEncyclopedia writes an intact folder, a
 * small change is made to it, and Validate returns a message code while filling an Outs and the
 * shared global_. The network mode and the read-only program switch are global as well, so a test
 * has to set them before the call they are meant for. The line splitter, the inventory and the
 * path and probe functions are also called directly, which helps to tell which step a failed
 * validation comes from.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ency_fixture.h"
#include "kvappcore/kvdesign_files.h"
#include "kvdbio/ency_api.h"
#include "validate.h"

namespace {

using kvtest::V;

class ValidateTest : public kvtest::EncyTest {
 protected:
  // A lock file of `size` bytes: the signature, then an empty header.
  static void WriteLockFile(const std::string& folder, const char* signature, size_t size) {
    // The header is 104 bytes, with the signature in the first four, so the signature passed in
    // must have at least four characters. The final resize sets the length: 103 cuts off the last
    // byte, and 600 adds zeros after an intact header.
    std::string bytes(104, '\0');
    bytes.replace(0, 4, signature, 4);
    bytes[4] = 1;
    bytes[6] = 1;
    bytes.resize(size, '\0');
    Write(folder + "KVLOCK.LCK", bytes);
  }
  static void ReplaceByFolder(const std::string& path) {
    // remove does nothing when the path is missing, so this also works for a lock file that was
    // never written. A folder in place of the file exists but cannot be read as one, whoever runs
    // the test.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
  }
};

// A line comes back as a pointer into the text and a length, without a terminator. Line breaks in
// front of a line are skipped, so empty lines are not reported and a text made up of breaks alone
// has no lines.
TEST(ExtractLine, StepsThroughTheLines) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB", {"A", "B"}},
      {"ENTITY.DBF\r\nENTITY.DBT\r\n", {"ENTITY.DBF", "ENTITY.DBT"}},
      {"\r\nX", {"X"}},
      {"A\nB\rC", {"A", "B", "C"}},
      {"ONE", {"ONE"}},
      {"", {}},
      {"\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    // Starts at a value that no case produces, so the 0 checked after the loop must have been
    // stored by the call that found no more lines.
    uint32_t n = 99;
    // The next search starts at p + n, on the break that ended the line. For "A\r\nB" the first
    // call gives A with n = 1, the second starts at "\r\nB", skips two characters and gives B.
    for (const char* p = lpExtractLine(c.text, &n); p != nullptr; p = lpExtractLine(p + n, &n))
      got.emplace_back(p, n);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(n, 0u);
  }
  uint32_t n = 5;
  EXPECT_EQ(lpExtractLine(nullptr, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

// A whole encyclopedia without KVLOCK.LCK counts as KVINVENTORY_NO_NETWORK, and the lock file
// raises it to KVINVENTORY_COMPLETE. A lock file alone does not make a folder more than empty.
TEST_F(ValidateTest, InventoryOfEachKindOfFolder) {
  struct Case {
    const char* name;
    // The entries have no captures, so they convert to a plain function pointer. They get the
    // folder with its separator and may append file names directly.
    void (*make)(const std::string& folder);
    uint32_t inventory;
    uint32_t oldLayout;
  } cases[] = {
      {"empty", [](const std::string&) {}, KVINVENTORY_EMPTY, 0},
      {"complete", [](const std::string& f) { MakeEncyclopedia(f); }, KVINVENTORY_NO_NETWORK, 0},
      {"with lock file",
       [](const std::string& f) {
         MakeEncyclopedia(f);
         Write(f + "KVLOCK.LCK", "x");
       },
       KVINVENTORY_COMPLETE, 0},
      {"two name indexes",
       [](const std::string& f) {
         MakeEncyclopedia(f);
         // MakeEncyclopedia writes ENTITYT.NDX, and ENTITYN.NDX is its alternative. Exactly one of
         // the two has to be there: both together count as damage, just as neither does in the
         // next case.
         std::filesystem::copy_file(f + "ENTITYT.NDX", f + "ENTITYN.NDX");
       },
       KVINVENTORY_DAMAGED, 0},
      {"no name index",
       [](const std::string& f) {
         MakeEncyclopedia(f);
         std::filesystem::remove(f + "ENTITYT.NDX");
       },
       KVINVENTORY_DAMAGED, 0},
      {"index missing",
       [](const std::string& f) {
         MakeEncyclopedia(f);
         std::filesystem::remove(f + "RELATNI.NDX");
       },
       KVINVENTORY_DAMAGED, 0},
      {"memo missing",
       [](const std::string& f) {
         MakeEncyclopedia(f);
         std::filesystem::remove(f + "ENTITY.DBT");
       },
       KVINVENTORY_DAMAGED, 0},
      {"record file garbage",
       [](const std::string& f) {
         MakeEncyclopedia(f);
         // The file is present under its right name, so this case shows that the inventory looks
         // into the record file and does not merely check that it exists.
         Write(f + "ENTITY.DBF", std::string(40, '\x7f'));
       },
       KVINVENTORY_DAMAGED, 0},
      {"older layout",
       [](const std::string& f) {
         MakeEncyclopedia(f);
         // A name width of 31 is accepted and reported through oldLayout. A width of 50, below, is
         // neither the current nor the older one and makes the folder damaged.
         NameWidth(f, 31);
       },
       KVINVENTORY_NO_NETWORK, 1},
      {"other name width",
       [](const std::string& f) {
         MakeEncyclopedia(f);
         NameWidth(f, 50);
       },
       KVINVENTORY_DAMAGED, 0},
      {"only a lock file", [](const std::string& f) { Write(f + "KVLOCK.LCK", "x"); },
       KVINVENTORY_EMPTY, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = root_ + "/inv" + std::to_string(i++) + "/";
    std::filesystem::create_directories(folder);
    c.make(folder);
    // The outs start at 9, which is not a valid answer for them, so an out that the call forgets
    // to fill is noticed.
    uint32_t ro = 9, lockRo = 9, old = 9;
    // The folder may be given without its separator.
    std::string bare = folder.substr(0, folder.size() - 1);
    EXPECT_EQ(iInventoryEncyFilesTestShort(bare.c_str(), &ro, &lockRo, &old), c.inventory);
    EXPECT_EQ(old, c.oldLayout);
    EXPECT_EQ(ro, 0u);
    EXPECT_EQ(lockRo, 0u);
    // The second entry point must give the same inventory, here with the separator on the folder
    // and with null for the outs that are not wanted.
    EXPECT_EQ(iInventoryEncyclopediaFiles(folder.c_str(), nullptr, nullptr), c.inventory);
  }
}

TEST_F(ValidateTest, AnswersEachMessage) {
  MakeEncyclopedia(root_ + "/good/");
  MakeEncyclopedia(root_ + "/damaged/");
  std::filesystem::remove(root_ + "/damaged/ENTITYI.NDX");
  std::filesystem::create_directories(root_ + "/empty");
  MakeEncyclopedia(root_ + "/older/");
  // The layout and the signature are judged separately: this folder has the older width and
  // "QRT6", while older4 keeps the current width and has "QRT4". The table therefore expects
  // oldLayout and older6 for the first and older for the second.
  NameWidth(root_ + "/older/", 31);
  Identity(root_ + "/older/", "QRT6");
  MakeEncyclopedia(root_ + "/older4/");
  Identity(root_ + "/older4/", "QRT4");
  MakeEncyclopedia(root_ + "/foreign/");
  Identity(root_ + "/foreign/", "ABCD");

  // A 9 in the table marks an out that the call does not reach. A missing folder ends before the
  // inventory, a damaged or empty one before the identity file is read, and the foreign one passes
  // the inventory and fails on its identity.
  struct Case {
    std::string path;
    int32_t result;
    uint32_t inventory, oldLayout, older, older6;
  } cases[] = {
      {root_ + "/good", 0, 2, 0, 0, 0},
      {root_ + "/damaged/", KVENCY_MSG_DAMAGED, 3, 0, 9, 9},
      {root_ + "/empty/", KVENCY_MSG_NO_ENCYCLOPEDIA, 4, 0, 9, 9},
      {root_ + "/missing/", KVENCY_MSG_NO_FOLDER, 9, 9, 9, 9},
      {root_ + "/older/", 0, 2, 1, 0, 1},
      {root_ + "/older4/", 0, 2, 0, 1, 0},
      {root_ + "/foreign/", KVENCY_MSG_IDENTITY_REFUSED, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared before the call, so that a 1 found afterwards belongs to this case and not to the
    // one before.
    global_.validated = 0;
    Outs o;
    EXPECT_EQ(Validate(c.path, &o), c.result);
    EXPECT_EQ(V(global_.IoResult), c.result);
    EXPECT_EQ(o.inventory, c.inventory);
    EXPECT_EQ(o.oldLayout, c.oldLayout);
    EXPECT_EQ(o.older, c.older);
    EXPECT_EQ(o.older6, c.older6);
    // The path is normalised before the folder is looked for, so even the missing folder gets its
    // closing separator.
    std::string expected = c.path.back() == '/' ? c.path : c.path + "/";
    EXPECT_STREQ(o.normalised, expected.c_str());
    // validated follows the inventory and not the result: the foreign folder is refused but has
    // inventory 2, so it still ends with 1. Code that relies on this field must check the result
    // as well.
    EXPECT_EQ(V(global_.validated), c.inventory <= 2 ? 1u : 0u);
  }
  // The refused identity file was shown to the user.
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_NE(sink_.boxes.back().text.find(root_ + "/foreign/"), std::string::npos);
}

TEST_F(ValidateTest, DamagedControlFilesAreRefused) {
  using Make = void (*)(const std::string& folder);
  // The identity file must have exactly 260 bytes, since 259 and 261 are both refused. The lock
  // file needs at least its 104-byte header: 104 and 600 pass, 103 does not.
  struct Case {
    const char* name;
    // The lock file matters only with 1 here. Even then a missing one is accepted, but one that is
    // present must have a whole header and a known signature.
    int network;
    Make make;
    int32_t result;
  } cases[] = {
      {"intact", 0, [](const std::string&) {}, 0},
      {"identity missing", 0, [](const std::string& f) { std::filesystem::remove(f + "DDIDENT.IDN"); },
       KVENCY_MSG_IDENTITY_REFUSED},
      {"identity empty", 0, [](const std::string& f) { Write(f + "DDIDENT.IDN", ""); },
       KVENCY_MSG_IDENTITY_REFUSED},
      {"identity cut to 10", 0, [](const std::string& f) { std::filesystem::resize_file(f + "DDIDENT.IDN", 10); },
       KVENCY_MSG_IDENTITY_REFUSED},
      {"identity cut to 103", 0, [](const std::string& f) { std::filesystem::resize_file(f + "DDIDENT.IDN", 103); },
       KVENCY_MSG_IDENTITY_REFUSED},
      {"identity cut to 259", 0, [](const std::string& f) { std::filesystem::resize_file(f + "DDIDENT.IDN", 259); },
       KVENCY_MSG_IDENTITY_REFUSED},
      {"identity too long", 0, [](const std::string& f) { std::filesystem::resize_file(f + "DDIDENT.IDN", 261); },
       KVENCY_MSG_IDENTITY_REFUSED},
      {"identity a folder", 0, [](const std::string& f) { ReplaceByFolder(f + "DDIDENT.IDN"); },
       KVENCY_MSG_IDENTITY_REFUSED},
      {"lock file current", 1, [](const std::string& f) { WriteLockFile(f, "QRT5", 104); }, 0},
      {"lock file older", 1, [](const std::string& f) { WriteLockFile(f, "QRT4", 104); }, 0},
      {"lock file longer", 1, [](const std::string& f) { WriteLockFile(f, "QRT5", 600); }, 0},
      {"lock file missing", 1, [](const std::string&) {}, 0},
      {"lock file without header", 1, [](const std::string& f) { Write(f + "KVLOCK.LCK", ""); },
       KVENCY_MSG_NETWORK_READ_ONLY},
      {"lock file cut", 1, [](const std::string& f) { WriteLockFile(f, "QRT5", 103); },
       KVENCY_MSG_NETWORK_READ_ONLY},
      {"lock file foreign", 1, [](const std::string& f) { WriteLockFile(f, "ABCD", 104); },
       KVENCY_MSG_NETWORK_READ_ONLY},
      {"lock file a folder", 1, [](const std::string& f) { ReplaceByFolder(f + "KVLOCK.LCK"); },
       KVENCY_MSG_NETWORK_READ_ONLY},
      // A single user never takes the lock file.
      {"lock file foreign, single user", 0,
       [](const std::string& f) { WriteLockFile(f, "ABCD", 104); }, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = root_ + "/dmg" + std::to_string(i++) + "/";
    MakeEncyclopedia(folder);
    c.make(folder);
    // The mode is a global and not part of the folder or of Outs, so it is set in each round, for
    // single-user cases too; otherwise the previous case would decide.
    kvdbio::g_networkMode = c.network;
    Outs o;
    EXPECT_EQ(Validate(folder, &o), c.result);
    EXPECT_EQ(V(global_.IoResult), c.result);
  }
  kvdbio::g_networkMode = 0;
}

TEST_F(ValidateTest, ReadOnlyEncyclopedia) {
  std::string folder = root_ + "/ro/";
  MakeEncyclopedia(folder);
  // Set beforehand so that the 0 expected further down can only be the work of a validation.
  global_.reservedFlag = 1;
  Outs o;
  ASSERT_EQ(Validate(folder, &o), 0);
  EXPECT_EQ(o.readOnly, 0u);
  EXPECT_EQ(V(global_.readOnlyEncy), 0u);

  // By the read-only attribute (no write bits), which holds for root too.
  chmod((folder + "ENTITY.DBF").c_str(), 0444);
  // One record file without write permission makes the whole encyclopedia read-only. That is not
  // an error: the result stays 0, the inventory stays 2 and the folder counts as validated.
  EXPECT_EQ(Validate(folder, &o), 0);
  EXPECT_EQ(o.readOnly, 1u);
  EXPECT_EQ(o.inventory, 2u);
  EXPECT_EQ(V(global_.readOnlyEncy), 1u);
  EXPECT_EQ(V(global_.reservedFlag), 0u);
  EXPECT_EQ(V(global_.validated), 1u);
  // The file is made writable again so that the read-only answer below can come only from the
  // program-wide switch.
  chmod((folder + "ENTITY.DBF").c_str(), 0644);

  // A read-only program makes every encyclopedia read-only.
  KVSetReadonlyVersion(TRUE);
  EXPECT_EQ(Validate(folder, &o), 0);
  // Switched back before the result is checked, because the setting holds for the whole process
  // and not just for this folder.
  KVSetReadonlyVersion(FALSE);
  EXPECT_EQ(o.readOnly, 1u);
}

TEST_F(ValidateTest, NetworkModeWantsAWritableLockFile) {
  std::string folder = root_ + "/net/";
  MakeEncyclopedia(folder);
  WriteLockFile(folder, "QRT5", 104);
  chmod((folder + "KVLOCK.LCK").c_str(), 0444);
  Outs o;
  // Single user: the lock file does not matter.
  EXPECT_EQ(Validate(folder, &o), 0);
  // The state of the lock file is reported in single-user mode too, but the folder is not refused
  // for it. Inventory 1 shows that the lock file was found.
  EXPECT_EQ(o.lockReadOnly, 1u);
  EXPECT_EQ(o.inventory, 1u);
  kvdbio::g_networkMode = 1;
  // Nothing on disk has changed since the call that succeeded, so the refusal comes from the
  // network mode alone. Making the lock file writable lifts it again.
  EXPECT_EQ(Validate(folder, &o), KVENCY_MSG_NETWORK_READ_ONLY);
  chmod((folder + "KVLOCK.LCK").c_str(), 0644);
  EXPECT_EQ(Validate(folder, &o), 0);
  EXPECT_EQ(o.lockReadOnly, 0u);
  // The probe file of the folder test is gone again.
  for (auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find("~TMP"), std::string::npos);
}

TEST_F(ValidateTest, NetworkModeWantsAWritableFolder) {
  if (RunsAsRoot()) GTEST_SKIP() << "root writes into a folder without write permission";
  std::string folder = root_ + "/netro/";
  MakeEncyclopedia(folder);
  chmod(folder.c_str(), 0555);
  // The folder has no lock file, which network mode accepts by itself, so the refusal must come
  // from the folder not being writable.
  kvdbio::g_networkMode = 1;
  Outs o;
  EXPECT_EQ(Validate(folder, &o), KVENCY_MSG_NETWORK_READ_ONLY);
}

TEST_F(ValidateTest, PathsAreNormalisedFirst) {
  MakeEncyclopedia(root_ + "/rel/");
  Outs o;
  // A relative folder is taken from the current folder.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // The result is kept and checked later, so that the current folder is put back first and a
  // failure does not leave the process in root_.
  int32_t r = Validate("rel", &o);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(std::string(o.normalised), root_ + "/rel/");

  // Too small an out buffer gets an empty text.
  EXPECT_EQ(Validate(root_ + "/rel", &o, static_cast<uint32_t>(root_.size() + 5)), 0);
  EXPECT_STREQ(o.normalised, "");
  EXPECT_EQ(Validate(root_ + "/rel", &o, static_cast<uint32_t>(root_.size() + 6)), 0);
  EXPECT_EQ(std::string(o.normalised), root_ + "/rel/");

  EXPECT_EQ(Validate("", &o), -2);
  // The path has 260 characters, the slash and 259 letters, even before a closing separator. Like
  // a null path it gives -2 and not one of the message codes.
  EXPECT_EQ(Validate("/" + std::string(259, 'a'), &o), -2);
  EXPECT_EQ(KVDBIO_ValidateEncy(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr),
            -2);
  // Null outs are allowed.
  EXPECT_EQ(KVDBIO_ValidateEncy(nullptr, (root_ + "/rel").c_str(), 0, nullptr, 0, nullptr,
                                nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0,
                                nullptr),
            0);
}

TEST_F(ValidateTest, TheProgramsOwnFolderIsRefused) {
  char exe[4096] = {};
  // readlink does not terminate its result. The zeroed array and the one byte held back make sure
  // that the text ends.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  std::string folder = std::filesystem::path(exe).parent_path().string();
  // A path this long would risk being refused for its length before the check on the program
  // folder, so the test would not show what it is meant to.
  if (folder.size() >= 259) GTEST_SKIP() << "program folder path too long";
  Outs o;
  // Refused before the folder is looked at, whatever it holds.
  EXPECT_EQ(Validate(folder, &o), KVENCY_MSG_PROGRAM_FOLDER);
  EXPECT_EQ(o.inventory, 9u);
}

TEST_F(ValidateTest, PathAndFileTests) {
  std::string f = root_ + "/t/";
  std::filesystem::create_directories(f);
  Write(f + "rw", "x");
  Write(f + "ro", "x");
  chmod((f + "ro").c_str(), 0444);
  // The answers are 0 for missing, 1 for read-only and 2 for writable. The test also runs as root,
  // whom permissions do not stop, so the 1 has to come from the write bits of the file and not
  // from trying to write.
  EXPECT_EQ(kvdbio::iPathAccess((f + "missing").c_str()), 0);
  EXPECT_EQ(kvdbio::iPathAccess((f + "ro").c_str()), 1);
  EXPECT_EQ(kvdbio::iPathAccess((f + "rw").c_str()), 2);

  EXPECT_EQ(kvdbio::bIsFileRepositoryPath(f.c_str()), 1);
  EXPECT_EQ(kvdbio::bIsFileRepositoryPath((f + "rw").c_str()), 0);
  EXPECT_EQ(kvdbio::bIsFileRepositoryPath(("/" + std::string(259, 'a')).c_str()), 0);

  uint32_t present = 9;
  // The result is 0 both for a missing and for a writable lock file; only present tells them
  // apart.
  EXPECT_EQ(kvdbio::bLockFileReadOnly(f.c_str(), &present), 0);
  EXPECT_EQ(present, 0u);
  Write(f + "KVLOCK.LCK", "x");
  // Without the folder's separator too.
  EXPECT_EQ(kvdbio::bLockFileReadOnly((root_ + "/t").c_str(), &present), 0);
  EXPECT_EQ(present, 1u);
  chmod((f + "KVLOCK.LCK").c_str(), 0444);
  EXPECT_EQ(kvdbio::bLockFileReadOnly(f.c_str(), &present), 1);
  EXPECT_EQ(present, 1u);

  const char* list = "rw\r\nro\r\nmissing\r\n";
  char scratch[260];
  // Mode 1 asks for one file of the list and stops at the first that exists, rw. Mode 2 asks for
  // all of them and stops at the first that does not, so scratch then names the missing file.
  EXPECT_EQ(kvdbio::bCheckFileList(f.c_str(), list, scratch, 1), 1);
  EXPECT_EQ(std::string(scratch), f + "rw");
  EXPECT_EQ(kvdbio::bCheckFileList(f.c_str(), list, scratch, 2), 0);
  EXPECT_EQ(std::string(scratch), f + "missing");
  // The last line needs no break after it, and the buffer for the path may be null when the name
  // is not wanted.
  EXPECT_EQ(kvdbio::bCheckFileList(f.c_str(), "rw\r\nro", nullptr, 2), 1);
  EXPECT_EQ(kvdbio::iCountListedFiles(f.c_str(), list), 2);
}

TEST_F(ValidateTest, ProbeFiles) {
  std::string f = root_ + "/p/";
  std::filesystem::create_directories(f);
  Write(root_ + "/plain", "x");
  // A folder that is a file cannot take a new file, root or not.
  std::string notFolder = root_ + "/plain/";
  EXPECT_EQ(bPathIsReadOnly(f.c_str()), 0);
  EXPECT_EQ(bPathIsReadOnly(notFolder.c_str()), 1);
  EXPECT_EQ(bReadOnlyPreventsNewDGX((root_ + "/p").c_str()), 0);
  EXPECT_EQ(bReadOnlyPreventsNewDGX(notFolder.c_str()), 1);
  EXPECT_EQ(kvdbio::bFolderNotWritable(f.c_str()), 0);
  EXPECT_EQ(kvdbio::bFolderNotWritable(notFolder.c_str()), 1);
  // The writable folder was probed three times above, and each probe must have removed the file it
  // created.
  EXPECT_TRUE(std::filesystem::is_empty(f));

  // All 99 probe names taken: nothing to try with.
  for (int i = 1; i <= 99; ++i) {
    char name[16];
    // Gives ~TMP001.TMP to ~TMP099.TMP, 11 characters and a terminator, which fits the 16 bytes.
    std::snprintf(name, sizeof(name), "~TMP%03d.TMP", i);
    Write(f + name, "keep");
  }
  // Without a free name the function cannot find out, and it answers 0, the same as for a writable
  // folder. The probe files already there belong to someone else and must keep their contents.
  EXPECT_EQ(kvdbio::bFolderNotWritable(f.c_str()), 0);
  EXPECT_EQ(Read(f + "~TMP099.TMP"), "keep");
}

TEST_F(ValidateTest, ReadOnlyFolderByPermission) {
  if (RunsAsRoot()) GTEST_SKIP() << "root creates files in a folder without write permission";
  std::string f = root_ + "/rofolder/";
  std::filesystem::create_directories(f);
  // Mode 0555 still allows the folder to be listed and entered but not a file to be created in it,
  // which is what both functions have to detect.
  chmod(f.c_str(), 0555);
  EXPECT_EQ(bPathIsReadOnly(f.c_str()), 1);
  EXPECT_EQ(kvdbio::bFolderNotWritable(f.c_str()), 1);
}

}  // namespace
