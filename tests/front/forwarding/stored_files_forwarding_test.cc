// SQL mode of the stored-file and identity calls: relative names go to the
// SQL library reduced to the name under the folder, real paths stay on disk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "sql_forwarding.h"
#include "kvdbio/files_api.h"
#include "kvdbio/identity_api.h"
#include "kvos/error.h"

namespace {

// Combines a SQL handle for /proj/ency/ with a real temporary folder, so that a test can tell
// names sent to the SQL library from paths that are opened on disk.
class SqlStoredFiles : public kvtest::SqlHandleTest {
 protected:
  void SetUp() override {
    SqlHandleTest::SetUp();
    std::strcpy(h->encyPath, "/proj/ency/");
    kvdbio::g_global = h.get();
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a literal.
    char tmpl[] = "/tmp/kv-sqlfiles-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    disk = tmpl;
  }
  void TearDown() override {
    SqlHandleTest::TearDown();
    std::filesystem::remove_all(disk);
  }
  // The one call recorded so far.
  const kvrec::Call& Only() {
    // A non-fatal check, since gtest's ASSERT macros need a function that returns void. The empty
    // static call gives the reference something to bind to when nothing was recorded. Otherwise it
    // points into the recorder's list and is valid until the next Reset or recorded call.
    EXPECT_EQ(kvrec::Calls().size(), 1u);
    static const kvrec::Call none{};
    return kvrec::Calls().empty() ? none : kvrec::Calls().back();
  }

  std::string disk;
};

// Each case names the export, the file name it must receive and the full argument list. The first
// passes the path in capitals and still expects "SUB/A.DGX", so the folder prefix is matched
// without regard to case. The two deletes share an export and differ in the flag: 0 for a single
// name, 1 for a pattern.
TEST_F(SqlStoredFiles, WholeFilesGoToTheFilesTable) {
  EncyclopediaHandle* x = h.get();
  char buffer[8];
  uint32_t size = sizeof(buffer);
  SYSTEMTIME date{};
  HGLOBAL block = nullptr;
  struct Case {
    const char* target;
    const char* name;
    std::function<int()> call;
    std::vector<std::string> args;
  } cases[] = {
      {"Read_ADO_Files_Data", "SUB/A.DGX",
       [&] { return KVDBIO_EncyFileRead_Old(x, "/PROJ/ENCY/SUB/A.DGX", buffer, &size, &date, 11); },
       kvrec::Args(x, "SUB/A.DGX", static_cast<void*>(buffer), &size, &date, uint16_t{11})},
      {"Read_ADO_Files_hData", "A.DGX", [&] { return KVDBIO_EncyFileRead(x, "A.DGX", &block, &date, 12); },
       kvrec::Args(x, "A.DGX", &block, &date, uint16_t{12})},
      {"Write_ADO_Files_Data", "A.DGX", [&] { return KVDBIO_EncyFileWrite_Old(x, "A.DGX", buffer, 8, 13); },
       kvrec::Args(x, "A.DGX", static_cast<const void*>(buffer), int32_t{8}, uint16_t{13})},
      {"Write_ADO_Files_hData", "A.DGX", [&] { return KVDBIO_EncyFileWrite(x, "A.DGX", block, 14); },
       kvrec::Args(x, "A.DGX", block, uint16_t{14})},
      {"Delete_ADO_Files_Data", "A.DGX", [&] { return KVDBIO_EncyFileDelete(x, "A.DGX", 15); },
       kvrec::Args(x, "A.DGX", 0u, uint16_t{15})},
      {"Delete_ADO_Files_Data", "D*.DGX", [&] { return KVDBIO_EncyFileDeletePattern(x, "D*.DGX", 16); },
       kvrec::Args(x, "D*.DGX", 1u, uint16_t{16})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    kvrec::Reset();
    // The default answer is 0, so -3 shows that the result really comes from the export.
    kvrec::SetResult(c.target, -3);
    EXPECT_EQ(c.call(), -3);
    const kvrec::Call& call = Only();
    EXPECT_EQ(call.name, c.target);
    ASSERT_EQ(call.args.size(), c.args.size());
    // Values starting with '@' are addresses, and the address of a name changes when the front
    // library passes on a reduced copy. Numbers and "null" are compared as text; the handle and
    // the name are checked separately below, the name by its characters.
    for (size_t i = 0; i < c.args.size(); ++i)
      if (c.args[i][0] != '@') {
        EXPECT_EQ(call.args[i], c.args[i]) << i;
      }
    EXPECT_EQ(call.raw[0], reinterpret_cast<uintptr_t>(x));
    EXPECT_EQ(call.texts[1], c.name);
  }
}

// The file lies outside the encyclopedia folder, so reading, testing and deleting it work on the
// disk although the handle is in SQL mode.
TEST_F(SqlStoredFiles, RealPathsStayOnDisk) {
  std::string real = disk + "/REAL.BIN";
  std::ofstream(real) << "disk";
  // Zeroed so that the four bytes read end as a C string for the comparison.
  char buffer[16] = {};
  uint32_t size = sizeof(buffer);
  EXPECT_EQ(KVDBIO_EncyFileRead_Old(h.get(), real.c_str(), buffer, &size, nullptr, 1), 0);
  EXPECT_STREQ(buffer, "disk");
  EXPECT_EQ(KVDBIO_EncyFileExists(h.get(), real.c_str()), 1);
  EXPECT_EQ(KVDBIO_EncyFileDelete(h.get(), real.c_str(), 1), 0);
  EXPECT_TRUE(kvrec::Calls().empty());
}

// Goes through the remaining file calls one at a time. A Reset between the steps keeps Only()
// valid, as it expects exactly one recorded call.
TEST_F(SqlStoredFiles, HandlesExistenceTimesImportAndExport) {
  EncyclopediaHandle* x = h.get();
  kvrec::SetResult("KVADODBCreate", 41);
  EXPECT_EQ(KVDBIO_EncyFileCreate_FileHandle(x, "/proj/ency/N.DGX", 0), 41);
  EXPECT_EQ(Only().texts[1], "N.DGX");
  kvrec::Reset();
  kvrec::SetResult("KVADODBOpen", 42);
  EXPECT_EQ(KVDBOpen("/elsewhere/M.DGX", 2), 42) << "real paths too: the SQL library opens them";
  EXPECT_EQ(Only().texts[1], "/elsewhere/M.DGX");
  kvrec::Reset();
  EXPECT_EQ(KVDBIO_EncyFileClose_FileHandle(x, 42), 0);
  EXPECT_EQ(Only().name, "KVADODBClose");

  kvrec::Reset();
  kvrec::SetResult("KVADODBExists", 1);
  int where = 0;
  EXPECT_EQ(KVDBIO_EncyFileExists_Where(x, "A.DGX", &where), 1);
  EXPECT_EQ(where, 1);
  EXPECT_EQ(Only().name, "KVADODBExists");

  kvrec::Reset();
  // Plays the export's output parameter: it stores the time through the third argument and
  // succeeds only if the fourth is 345, so a wrong constant would show up as a failed call.
  kvrec::OnCall("KVADO_GetFileDateTime", [](const kvrec::Call& c) -> intptr_t {
    *reinterpret_cast<uint32_t*>(c.raw[2]) = 1234567;
    return c.args[3] == "345" ? 0 : -1;
  });
  EXPECT_EQ(KVDBIO_FileTime(x, "A.DGX"), 1234567);
  // Replaces the handler above, as there is one per name. A failed query must give the time 0.
  kvrec::OnCall("KVADO_GetFileDateTime", [](const kvrec::Call&) -> intptr_t { return -1; });
  EXPECT_EQ(KVDBIO_FileTime(x, "A.DGX"), 0);

  kvrec::Reset();
  kvrec::SetResult("KVADODBLoadDGXFile", -3);
  EXPECT_EQ(KVDBIO_EncyDiagramFileLoad(x, 9, "/src/a.dgx", "D0000001.DGX"), -3);
  EXPECT_EQ(x->IoResult, -3);
  EXPECT_EQ(Only().args[1], "9");
  kvrec::Reset();
  // Nothing is scripted here, so the export answers 0, which the import returns as success.
  EXPECT_EQ(KVDBIO_EncyFileImport(x, "a.bmp", "/src", "b.bmp", "IMG"), 0);
  EXPECT_EQ(Only().name, "KVADODBFileLoad");
  EXPECT_EQ(Only().texts[4], "IMG");
  kvrec::Reset();
  char name[260] = "";
  char folder[260] = "";
  EXPECT_EQ(KVDBIO_EncyFileExport(x, "IMG/b.bmp", name, folder), 0);
  EXPECT_EQ(Only().name, "KVADODBUnLoadFile");
  EXPECT_EQ(Only().raw[2], reinterpret_cast<uintptr_t>(name));

  kvrec::Reset();
  // KVDBDelete has no handle parameter, so it works on the global handle, which SetUp pointed at
  // this one.
  x->sqlRepository = 1;
  EXPECT_EQ(KVDBDelete("A.DGX"), 0);
  EXPECT_EQ(Only().name, "KVADODBDelete");
}

// Checks that identities are fetched in blocks and then served from a cache, and that file names
// are built from them.
TEST_F(SqlStoredFiles, IdentitiesComeFromTheSqlLibrary) {
  EncyclopediaHandle* x = h.get();
  uint32_t next = 100;
  // Acts as the central counter: it hands out the first ID of a block and moves on by the count
  // asked for. The first request asks for 10 and gets 101, leaving the counter at 110. The direct
  // request for 2 then gets 111 and leaves it at 112, which is why the file name below carries
  // 113.
  kvrec::OnCall("ddGetIdentityPath_ADO", [&next](const kvrec::Call& c) -> intptr_t {
    uint32_t count = static_cast<uint32_t>(c.raw[3]);
    uint32_t first = next + 1;
    next += count;
    return first;
  });
  EXPECT_EQ(ddGetIdentityPath_E(x, 0, 1), 101u);
  ASSERT_EQ(kvrec::Calls().size(), 1u);
  // The reference ends with the next recorded call, because the list may move when it grows. The
  // request in between is served from the cache and records nothing.
  const kvrec::Call& refill = kvrec::Calls()[0];
  EXPECT_EQ(refill.texts[0], "/proj/ency/");
  EXPECT_EQ(refill.raw[0], reinterpret_cast<uintptr_t>(x->encyPath));
  EXPECT_EQ(refill.args[3], "10");
  EXPECT_EQ(ddGetIdentityPath_E(x, 0, 1), 102u);
  EXPECT_EQ(kvrec::Calls().size(), 1u) << "from the cache";
  EXPECT_EQ(ddGetIdentityPath_inner("/proj/ency/", 4, 2), 111u);
  EXPECT_EQ(kvrec::Calls().back().args[2], "4");

  // The stored-file names of a SQL encyclopedia are tested by name alone.
  kvrec::SetResult("KVADODBExists", 0);
  char out[260];
  EXPECT_STREQ(GenerateFileName(out, 1, nullptr), "D0000113.DGX");
  EXPECT_EQ(kvrec::Calls().back().name, "KVADODBExists");
  EXPECT_EQ(kvrec::Calls().back().texts[1], "D0000113.DGX");

  // Also removes the handler that refers to the local counter.
  kvrec::Reset();
  EXPECT_EQ(ddGetEncyVersion("/proj/ency/"), 0u);
  EXPECT_EQ(ddSetEncyVersion("/proj/ency/", 3), 0u);
  EXPECT_TRUE(kvrec::Calls().empty());

  kvrec::SetResult("bCheckIDNIdPath2_ADO", 1);
  int32_t older = 0, older6 = 0;
  EXPECT_EQ(KVDBIO_EncyVersionCheck(x, &older, &older6), 1);
  EXPECT_EQ(Only().name, "bCheckIDNIdPath2_ADO");
  // The caller's own pointer is passed on, so the SQL library fills the variable directly.
  EXPECT_EQ(Only().raw[1], reinterpret_cast<uintptr_t>(&older));
}

}  // namespace
