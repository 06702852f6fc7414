/*
 * Tests the exports that give a fixed answer on a file repository, those answered from the
 * handle's own fields and the old ones that do nothing. The first group runs from a table in which
 * each export is wrapped in a lambda, and one loop checks its result and what it left in IoResult,
 * then calls it again with a null handle. The other tests set handle fields directly and check
 * what the exports make of them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "globals.h"
#include "kvdbio/dispatch_api.h"

namespace {

// Stored in IoResult before a call. It differs from the 0 that the other cases expect, so an
// export that writes the field can be told from one that leaves it alone.
constexpr int32_t kUntouched = 77;

// 1 when the export handed over a fresh, empty heap text (which is freed).
intptr_t FreshEmptyText(char* text) {
  if (text == nullptr) return 0;
  bool empty = text[0] == '\0';
  std::free(text);
  return empty ? 1 : 0;
}

// One row of the table. A lambda that also checks output arguments folds them into its result: it
// returns 99, which no row expects, when an output is wrong.
struct FileModeCase {
  const char* name;
  // Integer results and the FreshEmptyText verdicts both fit in intptr_t, so exports with
  // different signatures share one table.
  std::function<intptr_t(EncyclopediaHandle*)> call;
  intptr_t result;
  int32_t ioResult;  // kUntouched: the export leaves IoResult alone
};

// Every pass-through export on a file repository: its fixed result and what
// it leaves in IoResult.
TEST(DispatchFileMode, EveryPassThroughGivesItsFixedAnswer) {
  const FileModeCase cases[] = {
      {"AddPermission", [](EncyclopediaHandle* h) { return KVDBIO_AddPermission(h, 1, "n", "t", 2); },
       0, kUntouched},
      {"SetPermissionStateByID",
       [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_SetPermissionStateByID(h, 1, "n", 2); }, 0, 0},
      {"GetPermissionStateByID",
       [](EncyclopediaHandle* h) -> intptr_t {
         // Starts at a value other than the expected -1, so an export that leaves the state
         // unwritten returns 99 here.
         int32_t state = 5;
         int32_t r = KVDBIO_GetPermissionStateByID(h, 1, "n", &state);
         return state == -1 ? r : 99;
       },
       0, 0},
      {"WalkPermissions",
       [](EncyclopediaHandle* h) -> intptr_t {
         int32_t state = 5;
         const char* name = "kept";
         PermissionNode* node = KVDBIO_WalkPermissions(h, 1, nullptr, &name, &state);
         return node == nullptr && state == -1 ? 0 : 99;
       },
       0, 0},
      {"IsEncyAvailableToUser",
       [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_IsEncyAvailableToUser(h, 0); }, 1, 0},
      {"ILAC_Enabled", [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_ILAC_Enabled(h); }, 0, 0},
      {"ILAC_NewItemDefaults_RO",
       [](EncyclopediaHandle* h) { return FreshEmptyText(KVDBIO_ILAC_NewItemDefaults_RO(h)); }, 1, 0},
      {"ILAC_NewItemDefaults_RW",
       [](EncyclopediaHandle* h) { return FreshEmptyText(KVDBIO_ILAC_NewItemDefaults_RW(h)); }, 1, 0},
      {"ILAC_GroupsInCatalog",
       [](EncyclopediaHandle* h) { return FreshEmptyText(KVDBIO_ILAC_GroupsInCatalog(h)); }, 1, 0},
      {"ILAC_GroupsActiveUserIsAMemberOf",
       [](EncyclopediaHandle* h) { return FreshEmptyText(KVDBIO_ILAC_GroupsActiveUserIsAMemberOf(h)); },
       1, 0},
      {"ILAC_IsActiveUserAbleToConfigureILACinKV",
       [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_ILAC_IsActiveUserAbleToConfigureILACinKV(h); },
       0, 0},
      {"IsActiveUserAdministrator",
       [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_IsActiveUserAdministrator(h); }, 0, 0},
      {"ILAC_UpdateEncyclopediaILACState",
       [](EncyclopediaHandle* h) -> intptr_t {
         uint32_t changed = 0;
         return KVDBIO_ILAC_UpdateEncyclopediaILACState(h, &changed);
       },
       0, 0},
      {"GetActiveAuditID", [](EncyclopediaHandle* h) { return FreshEmptyText(KVDBIO_GetActiveAuditID(h)); },
       1, 0},
      {"GetConnectString",
       [](EncyclopediaHandle* h) -> intptr_t {
         // The buffer must keep its text even though the export returns 1, so a caller cannot take
         // that 1 as a sign that a string was delivered.
         char buffer[16] = "untouched";
         int32_t r = KVDBIO_GetConnectString(h, buffer, sizeof buffer);
         return std::strcmp(buffer, "untouched") == 0 ? r : 99;
       },
       1, 0},
      {"GetNameOfAdministratorRole",
       [](EncyclopediaHandle* h) -> intptr_t {
         char buffer[16] = "untouched";
         KVDBIO_GetNameOfAdministratorRole(h, buffer, sizeof buffer);
         return std::strcmp(buffer, "untouched") == 0 ? 0 : 99;
       },
       0, 0},
      {"GetNameOfEveryoneGroup",
       [](EncyclopediaHandle* h) -> intptr_t {
         char buffer[16] = "untouched";
         KVDBIO_GetNameOfEveryoneGroup(h, buffer, sizeof buffer);
         return std::strcmp(buffer, "untouched") == 0 ? 0 : 99;
       },
       0, 0},
      {"CriticalRegion",
       [](EncyclopediaHandle* h) -> intptr_t {
         // The loop also runs this lambda with a null handle, so h is tested before IOId is read.
         int32_t r = KVDBIO_CriticalRegion(h, 1, 4711);
         return h == nullptr || h->IOId == 4711 ? r : 99;
       },
       0, 0},
      {"SpecialLog", [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_SpecialLog(h, 1, "text"); }, 0,
       kUntouched},
      {"GetEncyProperty",
       [](EncyclopediaHandle* h) -> intptr_t {
         char value[512] = "untouched";
         int32_t r = KVDBIO_GetEncyProperty(h, "SingleThread", value);
         return std::strcmp(value, "untouched") == 0 ? r : 99;
       },
       0, 0},
      {"SetEncyProperty",
       [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_SetEncyProperty(h, "SingleThread", "1"); }, 0,
       0},
      {"IsMetaDataUpdateRequired",
       [](EncyclopediaHandle* h) -> intptr_t {
         uint32_t required = 0;
         return KVDBIO_IsMetaDataUpdateRequired(h, &required, 9);
       },
       0, 0},
      {"UpdateMetaDataTable",
       [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_UpdateMetaDataTable(h, "<x/>", 9); }, 0, 0},
      {"DeleteAllUndefinedDefs",
       [](EncyclopediaHandle* h) -> intptr_t { return KVDBIO_DeleteAllUndefinedDefs(h, 9); }, 0, 0},
      {"GetCountOfAllDefs",
       [](EncyclopediaHandle* h) -> intptr_t {
         uint32_t count = 0;
         return KVDBIO_GetCountOfAllDefs(h, &count, 9);
       },
       0, 0},
  };
  for (const FileModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handle for each row keeps the fields that one export sets, such as IOId, out of the
    // next.
    auto h = std::make_unique<EncyclopediaHandle>();
    h->IoResult = kUntouched;
    h->StoreType = 1;
    EXPECT_EQ(c.call(h.get()), c.result);
    EXPECT_EQ(h->IoResult, c.ioResult);
    // A null handle never reaches the SQL library and is not written.
    c.call(nullptr);
  }
}

TEST(DispatchFileMode, GroupsInCatalogIsAFreshTextEveryCall) {
  auto h = std::make_unique<EncyclopediaHandle>();
  char* first = KVDBIO_ILAC_GroupsInCatalog(h.get());
  char* second = KVDBIO_ILAC_GroupsInCatalog(h.get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both texts are still allocated at this point. Had the first been freed before the second call,
  // the heap could have returned the same address again.
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "");
  EXPECT_STREQ(second, "");
  std::free(first);
  std::free(second);
}

TEST(DispatchAnsweredLocally, SetActiveCR) {
  auto h = std::make_unique<EncyclopediaHandle>();
  h->IoResult = kUntouched;
  // Longer than activeCR can hold: the first 39 characters are kept and the other 21 dropped.
  const std::string sixty(60, 'c');
  EXPECT_EQ(KVDBIO_SetActiveCR(h.get(), sixty.c_str()), 0);
  EXPECT_EQ(h->IoResult, 0);
  EXPECT_EQ(std::string(h->activeCR), sixty.substr(0, 39));
  EXPECT_EQ(+h->serverCursorWanted, 0u);  // the next field is not touched

  // The shorter text must end with its own terminator, or the rest of the 39 characters would show
  // behind it. A null text then clears the field, while a null handle is refused with -2.
  EXPECT_EQ(KVDBIO_SetActiveCR(h.get(), "CR-1"), 0);
  EXPECT_STREQ(h->activeCR, "CR-1");
  EXPECT_EQ(KVDBIO_SetActiveCR(h.get(), nullptr), 0);
  EXPECT_STREQ(h->activeCR, "");
  EXPECT_EQ(KVDBIO_SetActiveCR(nullptr, "CR-1"), -2);
}

TEST(DispatchAnsweredLocally, GetEncyStatus) {
  auto h = std::make_unique<EncyclopediaHandle>();
  // Starts at 9, so the 0 below proves that the status is written even when the call fails with
  // -1.
  uint32_t status = 9;
  EXPECT_EQ(KVDBIO_GetEncyStatus(h.get(), &status), -1);  // not validated
  EXPECT_EQ(status, 0u);

  h->validated = 1;
  h->readOnlyEncy = 1;
  EXPECT_EQ(KVDBIO_GetEncyStatus(h.get(), &status), 0);
  EXPECT_EQ(status, 2u);

  // readOnlyEncy is cleared, so the 3 below comes from workspaceReadOnly and overseerLink alone.
  h->readOnlyEncy = 0;
  h->workspaceReadOnly = 1;
  h->overseerLink = 1;
  EXPECT_EQ(KVDBIO_GetEncyStatus(h.get(), &status), 0);
  EXPECT_EQ(status, 3u);

  // The handle is validated by now, so this -1 is due to the null status pointer.
  EXPECT_EQ(KVDBIO_GetEncyStatus(h.get(), nullptr), -1);
}

TEST(DispatchAnsweredLocally, DirtyReadsWorkspaceAndRepositoryFlags) {
  auto h = std::make_unique<EncyclopediaHandle>();
  // Of these four store types only 3 allows dirty reads.
  for (int32_t store : {0, 1, 3, 4}) {
    h->StoreType = store;
    EXPECT_EQ(KVDBIO_AllowDirtyReads(h.get()), store == 3 ? 1 : 0) << store;
  }
  EXPECT_EQ(KVDBIO_IsWorkspaceReadOnly(h.get()), 0u);
  h->workspaceReadOnly = 1;
  EXPECT_EQ(KVDBIO_IsWorkspaceReadOnly(h.get()), 1u);

  // IsADORepo takes no handle and reads this global. It is put back at the end because h is
  // destroyed with the test and would leave it dangling.
  EncyclopediaHandle* saved = kvdbio::g_global;
  kvdbio::g_global = nullptr;
  EXPECT_EQ(IsADORepo(), 0);
  kvdbio::g_global = h.get();
  EXPECT_EQ(IsADORepo(), 0);
  // The same handle gave 0 just before, so this flag alone turns the answer to 1.
  h->sqlRepository = 1;
  EXPECT_EQ(IsADORepo(), 1);
  kvdbio::g_global = saved;
}

// The arguments are arbitrary and the handles null, since these exports answer without using them.
// RepoConnected is the exception to note: it answers 1, where the other results checked here are
// 0.
TEST(DispatchCompatibility, EveryExportDoesNothing) {
  EXPECT_EQ(GetNewProjectAndVersionSave_E(nullptr, 1, 2, 3, 4, 5), 0);
  EXPECT_EQ(GetNewProjectAndVersion(1, 2, 3, 4), 0);
  EXPECT_EQ(GetNewProjectAndVersionSave(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(RepoConnected(), 1);
  EXPECT_EQ(SaveToDb(1, 2, 3), 0);
  SetRepoStatusFunc(1, 2);
  EXPECT_EQ(WriteLogF("%s %d", "x", 3), 0);
  EXPECT_EQ(GetRepoDataSource(), 0);
  EXPECT_EQ(GetRepoDataSource_E(nullptr), 0);
  EXPECT_EQ(iGetRepoDGXFileCount(), 0);
  EXPECT_EQ(RepoIsTavikMsg(1), 0);
  EXPECT_EQ(RepoTavikAcceleratorMsg(1), 0);
  EXPECT_EQ(RepoKvodbLoadFileAs(1, 2), 0);
  EXPECT_EQ(RepoKvodbUnLoadFile(1), 0);
  EXPECT_EQ(CreateNewProjVer(1, 2, 3), 0);
}

}  // namespace
