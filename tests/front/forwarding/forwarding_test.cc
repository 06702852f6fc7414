/*
 * Runs front exports against a recorder that logs calls to the SQL library and plays back scripted
 * answers. A table pairs each plain pass-through with its target, its arguments, the modes in
 * which it forwards and the value it leaves in IoResult; one loop runs the table first in SQL mode
 * and then in file mode. Separate tests cover exports that add work of their own: removing
 * credentials, matching the engine's open mode, and falling back to handle flags. Answers must be
 * scripted before the call, and the log must be read before the next Reset. The recorder is shared
 * between tests, so the fixture resets it on both sides.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvadoio_recorder.h"
#include "kvdbio/dispatch_api.h"
#include "kviolib/kviolib.h"

namespace {

using kvrec::Args;

// Preset in IoResult before a call. It differs from both 0 and kAnswer, so the three possible
// outcomes for that field can be told apart.
constexpr int32_t kUntouched = 77;
constexpr intptr_t kAnswer = 5;

// What a forward in SQL mode does to IoResult, which starts at 77: kLeft keeps 77, kResult stores
// the export's answer 5, and kZero stores 0 even though the export answered 5.
enum class IoResultRule { kLeft, kResult, kZero };

// One row of the pass-through table. The front name serves as a label in failure traces, while
// target must match the name the recorder logs.
struct ForwardCase {
  const char* front;
  const char* target;
  // Pointer results are cast to intptr_t so that one signature serves exports returning numbers
  // and exports returning pointers. The lambdas capture the test's locals by reference, so a row
  // must not outlive the test body.
  std::function<intptr_t()> call;
  std::vector<std::string> args;
  bool always;  // forwards whatever the SQL switch says
  IoResultRule ioResult;
  bool fileModeText = false;  // file mode hands over a heap text to free
  // SQL mode hands over a heap copy of the SQL library's text, not its pointer.
  bool sqlModeCopy = false;
};

class Forwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrec::Reset();
    h = std::make_unique<EncyclopediaHandle>();
    // The path holds a project name, a bar and then the connect string. Exports that take a path
    // instead of a handle are expected to receive this field's address.
    std::strcpy(h->sqlPath, "Proj|Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db");
  }
  void TearDown() override { kvrec::Reset(); }

  std::unique_ptr<EncyclopediaHandle> h;
};

// Each pass-through export hands its arguments, unchanged and in order, to
// its SQL-library export in SQL mode and returns that export's answer; in
// file mode only those that always forward reach the SQL library.
TEST_F(Forwarding, EveryPassThroughReachesItsSqlExport) {
  EncyclopediaHandle* x = h.get();
  const char* name = "Perm";
  const char* text = "Text";
  int32_t state = 0;
  uint32_t flag = 0;
  const char* walkName = nullptr;
  // A made-up address that must never be dereferenced. It is there to show that the pointer
  // arrives unchanged.
  auto* node = reinterpret_cast<PermissionNode*>(0x1234);
  char buffer[64] = {};
  uint32_t length = sizeof buffer;

  // The expected arguments are rendered once, here, and serve both passes of the loop. Similar
  // exports get different numbers, such as 20 and 21 for the two name lookups, so that a mixed-up
  // row shows as a mismatch.
  const std::vector<ForwardCase> cases = {
      {"GetOverseerReference", "KVADOIO_GetOverseerReference",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_GetOverseerReference(x)); },
       Args(static_cast<const char*>(x->sqlPath)), true, IoResultRule::kLeft},
      {"GetZROverseerReference", "KVADOIO_GetZROverseerReference",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_GetZROverseerReference(x, name)); },
       Args(static_cast<const char*>(x->sqlPath), name), true, IoResultRule::kLeft},
      {"AddPermission", "ADO_AddPermission",
       [&] { return KVDBIO_AddPermission(x, 3, name, text, 4); }, Args(x, 3, name, text, 4), false,
       IoResultRule::kLeft},
      {"SetPermissionStateByID", "ADO_SetPermissionStateByID",
       [&] { return intptr_t{KVDBIO_SetPermissionStateByID(x, 2, name, 6)}; }, Args(x, 2, name, 6), false,
       IoResultRule::kLeft},
      {"GetPermissionStateByID", "ADO_GetPermissionStateByID",
       [&] { return intptr_t{KVDBIO_GetPermissionStateByID(x, 2, name, &state)}; },
       Args(x, 2, name, &state), false, IoResultRule::kLeft},
      {"WalkPermissions", "ADO_WalkPermissions",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_WalkPermissions(x, 1, node, &walkName, &state)); },
       Args(x, 1, node, &walkName, &state), false, IoResultRule::kLeft},
      {"IsEncyAvailableToUser", "KVADOIO_IsEncyAvailableToUser",
       [&] { return intptr_t{KVDBIO_IsEncyAvailableToUser(x, 1u)}; }, Args(x, 1u), false,
       IoResultRule::kLeft},
      {"ILAC_Enabled", "KVADOIO_ILAC_Enabled", [&] { return intptr_t{KVDBIO_ILAC_Enabled(x)}; }, Args(x),
       false, IoResultRule::kLeft},
      {"ILAC_NewItemDefaults_RO", "KVADOIO_ILAC_NewItemDefaults_RO",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_ILAC_NewItemDefaults_RO(x)); }, Args(x), false,
       IoResultRule::kLeft, true, true},
      {"ILAC_NewItemDefaults_RW", "KVADOIO_ILAC_NewItemDefaults_RW",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_ILAC_NewItemDefaults_RW(x)); }, Args(x), false,
       IoResultRule::kLeft, true, true},
      {"ILAC_GroupsInCatalog", "KVADOIO_ILAC_GroupsInCatalog",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_ILAC_GroupsInCatalog(x)); }, Args(x), false,
       IoResultRule::kLeft, true, true},
      {"ILAC_GroupsActiveUserIsAMemberOf", "KVADOIO_ILAC_GroupsActiveUserIsAMemberOf",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_ILAC_GroupsActiveUserIsAMemberOf(x)); }, Args(x),
       false, IoResultRule::kLeft, true, true},
      {"ILAC_IsActiveUserAbleToConfigureILACinKV", "KVADOIO_ILAC_IsActiveUserAbleToConfigureILACinKV",
       [&] { return intptr_t{KVDBIO_ILAC_IsActiveUserAbleToConfigureILACinKV(x)}; }, Args(x), false,
       IoResultRule::kLeft},
      {"IsActiveUserAdministrator", "KVADOIO_IsActiveUserAdministrator",
       [&] { return intptr_t{KVDBIO_IsActiveUserAdministrator(x)}; }, Args(x), false, IoResultRule::kLeft},
      {"ILAC_UpdateEncyclopediaILACState", "KVADOIO_ILAC_UpdateEncyclopediaILACState",
       [&] { return intptr_t{KVDBIO_ILAC_UpdateEncyclopediaILACState(x, &flag)}; }, Args(x, &flag), false,
       IoResultRule::kLeft},
      {"GetConnectString", "Get_ADO_ConnectString",
       [&] { return intptr_t{KVDBIO_GetConnectString(x, buffer, 40u)}; },
       Args(static_cast<const char*>(x->sqlPath), static_cast<char*>(buffer), 40u), false,
       IoResultRule::kLeft},
      {"GetNameOfAdministratorRole", "KVADOIO_GetNameOfAdministratorRole",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_GetNameOfAdministratorRole(x, buffer, 20u)); },
       Args(x, static_cast<char*>(buffer), 20u), false, IoResultRule::kLeft},
      {"GetNameOfEveryoneGroup", "KVADOIO_GetNameOfEveryoneGroup",
       [&] { return reinterpret_cast<intptr_t>(KVDBIO_GetNameOfEveryoneGroup(x, buffer, 21u)); },
       Args(x, static_cast<char*>(buffer), 21u), false, IoResultRule::kLeft},
      {"CriticalRegion", "KVADOIO_CriticalRegion",
       [&] { return intptr_t{KVDBIO_CriticalRegion(x, 1u, uint16_t{4711})}; }, Args(x, 1u, uint16_t{4711}),
       false, IoResultRule::kResult},
      {"SpecialLog", "KVADOIO_SpecialLog", [&] { return intptr_t{KVDBIO_SpecialLog(x, 2u, text)}; },
       Args(x, 2u, text), false, IoResultRule::kLeft},
      {"GetEncyProperty", "KVADOIO_GetEncyProperty",
       [&] { return intptr_t{KVDBIO_GetEncyProperty(x, name, buffer)}; },
       Args(x, name, static_cast<char*>(buffer)), false, IoResultRule::kZero},
      {"SetEncyProperty", "KVADOIO_SetEncyProperty",
       [&] { return intptr_t{KVDBIO_SetEncyProperty(x, name, text)}; }, Args(x, name, text), false,
       IoResultRule::kZero},
      {"IsMetaDataUpdateRequired", "KVADOIO_IsMetaDataUpdateRequired",
       [&] { return intptr_t{KVDBIO_IsMetaDataUpdateRequired(x, &flag, uint16_t{12})}; },
       Args(x, &flag, uint16_t{12}), false, IoResultRule::kResult},
      {"UpdateMetaDataTable", "KVADOIO_UpdateMetaDataTable",
       [&] { return intptr_t{KVDBIO_UpdateMetaDataTable(x, text, uint16_t{13})}; },
       Args(x, text, uint16_t{13}), false, IoResultRule::kResult},
      {"DeleteAllUndefinedDefs", "KVADOIO_DeleteAllUndefinedDefs",
       [&] { return intptr_t{KVDBIO_DeleteAllUndefinedDefs(x, uint16_t{14})}; }, Args(x, uint16_t{14}),
       false, IoResultRule::kResult},
      {"GetCountOfAllDefs", "KVADOIO_GetCountOfAllDefs",
       [&] { return intptr_t{KVDBIO_GetCountOfAllDefs(x, &flag, uint16_t{15})}; },
       Args(x, &flag, uint16_t{15}), false, IoResultRule::kResult},
      {"GetEntityChangeHistoryAsXML", "KVADOIO_GetEntityChangeHistoryAsXML",
       [&] { return intptr_t{KVDBIO_GetEntityChangeHistoryAsXML(x, name, buffer, &length)}; },
       Args(x, name, static_cast<char*>(buffer), &length), true, IoResultRule::kLeft},
      {"SetWorkspaceID", "KVADOIO_SetWorkspaceID", [&] { return intptr_t{KVDBIO_SetWorkspaceID(x, 42u)}; },
       Args(x, 42u), true, IoResultRule::kLeft},
      {"GetWorkspaceID", "KVADOIO_GetWorkspaceID", [&] { return intptr_t{KVDBIO_GetWorkspaceID(x)}; },
       Args(x), true, IoResultRule::kLeft},
      {"GetWorkspaceTree", "KVADOIO_GetWorkspaceTree",
       [&] { return intptr_t{KVDBIO_GetWorkspaceTree(x, buffer, &length)}; },
       Args(x, static_cast<char*>(buffer), &length), true, IoResultRule::kLeft},
      {"GetWorkspaceName", "KVADOIO_GetWorkspaceName",
       [&] { return intptr_t{KVDBIO_GetWorkspaceName(x, buffer, &length)}; },
       Args(x, static_cast<char*>(buffer), &length), true, IoResultRule::kLeft},
      {"WorkspaceEnabledEncy", "KVADOIO_WorkspaceEnabledEncy",
       [&] { return intptr_t{KVDBIO_WorkspaceEnabledEncy(x)}; }, Args(x), true, IoResultRule::kLeft},
      {"WorkspaceEnabledEncyConn", "KVADOIO_WorkspaceEnabledEncyConn",
       [&] { return intptr_t{KVDBIO_WorkspaceEnabledEncyConn(text)}; }, Args(text), true,
       IoResultRule::kLeft},
      {"DDLGen", "KVADOIO_DDLGen", [&] { return intptr_t{KVDBIO_DDLGen(name, text)}; }, Args(name, text),
       true, IoResultRule::kLeft},
  };

  // SQL mode comes first, then file mode, over the same rows and the same handle. That is why the
  // switch, IoResult and the recorder are set again for each row.
  for (uint32_t sqlSwitch : {1u, 0u}) {
    for (const ForwardCase& c : cases) {
      SCOPED_TRACE(std::string(c.front) + (sqlSwitch ? " in SQL mode" : " in file mode"));
      kvrec::Reset();
      // Static storage gives the text a fixed address that the copy's address can be compared
      // with, and one that free must never be given.
      static char sqlText[] = "the SQL library's own";
      // Rows that copy need a real text to answer with. The others get the plain number 5, also
      // where the export returns a pointer, because that value is compared and not followed.
      kvrec::SetResult(c.target, c.sqlModeCopy ? reinterpret_cast<intptr_t>(sqlText) : kAnswer);
      h->sqlSwitch = sqlSwitch;
      h->IoResult = kUntouched;
      intptr_t result = c.call();
      // In file mode a row without always must leave the recorder empty. What it returns is not
      // compared here, but a heap text still belongs to the caller and is freed before moving on.
      if (sqlSwitch == 0 && !c.always) {
        EXPECT_TRUE(kvrec::Calls().empty());
        if (c.fileModeText) std::free(reinterpret_cast<char*>(result));
        continue;
      }
      // Rows marked always also reach this point in file mode, so their target, arguments and
      // answer are checked in both passes. A failed ASSERT leaves the test body, so the rows after
      // it do not run.
      ASSERT_EQ(kvrec::Calls().size(), 1u);
      EXPECT_EQ(kvrec::Calls()[0].name, c.target);
      EXPECT_EQ(kvrec::Calls()[0].args, c.args);
      if (c.sqlModeCopy) {
        auto* copy = reinterpret_cast<char*>(result);
        // The null check has to stop the test, because the text comparison below reads through the
        // pointer.
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, sqlText);
        EXPECT_STREQ(copy, sqlText);
        // The caller owns the copy. It has to be a separate heap block, since the library's own
        // text is a static array that cannot be freed.
        std::free(copy);
      } else {
        EXPECT_EQ(result, kAnswer);
      }
      // IoResult is checked for SQL mode alone. CriticalRegion, for example, must leave 5,
      // GetEncyProperty 0 and AddPermission the preset 77.
      if (sqlSwitch != 0) {
        const int32_t expected = c.ioResult == IoResultRule::kResult ? int32_t{kAnswer}
                                 : c.ioResult == IoResultRule::kZero ? 0
                                                                     : kUntouched;
        EXPECT_EQ(h->IoResult, expected);
      }
    }
  }
}

// Follows the connect string through both calls: the handle's path goes to Get_ADO_ConnectString,
// the text it writes is reduced, and the reduced text goes to KVADOIO_GetOVActiveAuditID.
TEST_F(Forwarding, ActiveAuditIdNamesTheEncyclopediaWithoutCredentials) {
  h->sqlSwitch = 1;
  std::strcpy(h->sqlPath, "Proj|Provider=SQLOLEDB.1;Data Source=srv;User ID=sa;Password=pw;Initial Catalog=db");
  // The stub answers with whatever follows the bar in the path and returns 1 for success. The
  // front therefore receives the credentials and has to take them out itself.
  kvrec::OnCall("Get_ADO_ConnectString", [](const kvrec::Call& call) -> intptr_t {
    const char* path = reinterpret_cast<const char*>(call.raw[0]);
    char* out = reinterpret_cast<char*>(call.raw[1]);
    std::strcpy(out, std::strchr(path, '|') + 1);
    return 1;
  });
  static char audit[] = "AUD1";
  kvrec::SetResult("KVADOIO_GetOVActiveAuditID", reinterpret_cast<intptr_t>(audit));

  // Comparing addresses shows that the SQL library's pointer is returned as it is, unlike the ILAC
  // texts in the table, which are copied to the heap.
  EXPECT_EQ(KVDBIO_GetActiveAuditID(h.get()), audit);
  ASSERT_EQ(kvrec::Calls().size(), 2u);
  EXPECT_EQ(kvrec::Calls()[0].name, "Get_ADO_ConnectString");
  EXPECT_EQ(kvrec::Calls()[0].texts[0], h->sqlPath);
  // The third argument is the size of the buffer the front offers; the recorder keeps arguments as
  // text, hence the quoted number.
  EXPECT_EQ(kvrec::Calls()[0].args[2], "1024");
  EXPECT_EQ(kvrec::Calls()[1].name, "KVADOIO_GetOVActiveAuditID");
  // The User ID and Password entries are gone, and the remaining entries keep their order and
  // separators.
  EXPECT_EQ(kvrec::Calls()[1].texts[0], "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=db");
}

TEST_F(Forwarding, ActiveAuditIdGetsAnEmptyTextWhenTheConnectStringCannotBeRead) {
  h->sqlSwitch = 1;
  kvrec::OnCall("Get_ADO_ConnectString", [](const kvrec::Call& call) -> intptr_t {
    // raw[2] is the buffer size, so the junk fills the buffer to its last byte and leaves no
    // terminator. After an answer of 0 the front must not use this content as a text.
    std::memset(reinterpret_cast<char*>(call.raw[1]), 'x', call.raw[2]);  // junk, and a failure
    return 0;
  });
  KVDBIO_GetActiveAuditID(h.get());
  // The audit export is still called after the failure; an empty text takes the place of the
  // connect string.
  ASSERT_EQ(kvrec::Calls().size(), 2u);
  EXPECT_EQ(kvrec::Calls()[1].name, "KVADOIO_GetOVActiveAuditID");
  EXPECT_EQ(kvrec::Calls()[1].texts[0], "");
}

TEST_F(Forwarding, SetWorkspaceIdMatchesTheEngineOpenModeToTheWorkspace) {
  // Zero-filled and large enough for the flag read below, which occupies bytes 2293 to 2296.
  std::vector<uint8_t> logContext(2400, 0);
  h->logContext = logContext.data();
  auto readOnlyFlag = [&] {
    uint32_t v;
    // 2293 is not a multiple of 4, so the flag is copied out with memcpy instead of being read
    // through a uint32_t pointer.
    std::memcpy(&v, logContext.data() + 2293, sizeof v);
    return v;
  };

  // No answer is scripted for the switch yet, and the recorder's default of 0 counts as success.
  // The open mode and the flag in the log context must then both follow workspaceReadOnly.
  h->workspaceReadOnly = 1;
  EXPECT_EQ(KVDBIO_SetWorkspaceID(h.get(), 7), 0);
  EXPECT_EQ(iQueryOpenMode(), KVIO_MODE_READ_ONLY);
  EXPECT_EQ(readOnlyFlag(), 1u);

  h->workspaceReadOnly = 0;
  EXPECT_EQ(KVDBIO_SetWorkspaceID(h.get(), 8), 0);
  EXPECT_EQ(iQueryOpenMode(), KVIO_MODE_READ_WRITE);
  EXPECT_EQ(readOnlyFlag(), 0u);

  // workspaceReadOnly is still 0 here, so a read-only encyclopedia is enough by itself to make the
  // open mode read-only.
  h->readOnlyEncy = 1;
  h->logContext = nullptr;  // no log context: only the open mode changes
  EXPECT_EQ(KVDBIO_SetWorkspaceID(h.get(), 9), 0);
  EXPECT_EQ(iQueryOpenMode(), KVIO_MODE_READ_ONLY);

  // A refused switch changes nothing.
  h->readOnlyEncy = 0;
  h->logContext = logContext.data();
  // Both read-only fields are 0 now, so a successful switch would have set read-write. Finding the
  // mode still read-only shows that the refusal came before any change. The flag is still 0 from
  // workspace 8, because no log context was attached for workspace 9.
  kvrec::SetResult("KVADOIO_SetWorkspaceID", -2);
  EXPECT_EQ(KVDBIO_SetWorkspaceID(h.get(), 10), -2);
  EXPECT_EQ(iQueryOpenMode(), KVIO_MODE_READ_ONLY);
  EXPECT_EQ(readOnlyFlag(), 0u);
  // The open mode belongs to the engine and not to the handle, so it would carry over into later
  // tests unless it is put back.
  SetOpenMode(KVIO_MODE_READ_WRITE);
}

TEST_F(Forwarding, EncyStatusOfAnUnvalidatedSqlEncyclopediaComesFromTheSqlLibrary) {
  h->sqlSwitch = 1;
  uint32_t status = 0;
  // raw[1] is the caller's status variable, so the 5 written here must come back unaltered.
  kvrec::OnCall("ADO_GetEncyStatus", [](const kvrec::Call& call) -> intptr_t {
    *reinterpret_cast<int32_t*>(call.raw[1]) = 5;
    return 0;
  });
  EXPECT_EQ(KVDBIO_GetEncyStatus(h.get(), &status), 0);
  EXPECT_EQ(status, 5u);
  ASSERT_EQ(kvrec::Calls().size(), 1u);
  // The front takes a uint32_t pointer and the SQL export an int32_t pointer; the cast gives the
  // expected argument the export's type.
  EXPECT_EQ(kvrec::Calls()[0].args, Args(h.get(), reinterpret_cast<int32_t*>(&status)));

  // When the SQL library cannot tell, the handle's flags answer.
  kvrec::Reset();
  kvrec::SetResult("ADO_GetEncyStatus", -1);
  h->overseerLink = 1;
  h->workspaceReadOnly = 1;
  EXPECT_EQ(KVDBIO_GetEncyStatus(h.get(), &status), 0);
  // The two flags set above together give 3. status still held 5 from the first call, so the
  // fallback must overwrite it: merging the bits would have given 7.
  EXPECT_EQ(status, 3u);
}

}  // namespace
