// The item-level access exports of the front library on a SQL encyclopedia,
// through the SQL library to the stand-in Overseer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fixtures/overseer_fixture.h"
#include "kvadoio/kvadoio.h"
#include "kvdbio/dispatch_api.h"

namespace {

class FrontAccessTest : public ::testing::Test {
 protected:
  FrontAccessTest() {
    h = std::make_unique<EncyclopediaHandle>();
    std::strcpy(h->sqlPath, kvtest::kSqlPath);
    h->sqlSwitch = 1;
    h->overseerLink = 1;
    EXPECT_EQ(KVADOIO_MallocControlBlock(&h->controlBlock), 0);
  }
  ~FrontAccessTest() override { KVADOIO_FreeControlBlock(&h->controlBlock); }

  kvtest::OverseerFixture overseer;
  std::unique_ptr<EncyclopediaHandle> h;
};

// Each text is the caller's own heap copy: freeing it (as the contract says)
// leaves the SQL library's text intact, and two calls give two copies.
TEST_F(FrontAccessTest, IlacTextsAreTheCallersToFree) {
  struct Case {
    const char* name;
    char* (*front)(EncyclopediaHandle*);
    char* (*sql)(EncyclopediaHandle*);
    const char* expected;
  };
  const Case cases[] = {
      {"NewItemDefaults_RO", KVDBIO_ILAC_NewItemDefaults_RO, KVADOIO_ILAC_NewItemDefaults_RO, "read only defaults"},
      {"NewItemDefaults_RW", KVDBIO_ILAC_NewItemDefaults_RW, KVADOIO_ILAC_NewItemDefaults_RW, "read write defaults"},
      {"GroupsInCatalog", KVDBIO_ILAC_GroupsInCatalog, KVADOIO_ILAC_GroupsInCatalog, "Designers;Reviewers"},
      {"GroupsActiveUserIsAMemberOf", KVDBIO_ILAC_GroupsActiveUserIsAMemberOf,
       KVADOIO_ILAC_GroupsActiveUserIsAMemberOf, "Designers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* first = c.front(h.get());
    char* second = c.front(h.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first, c.sql(h.get()));
    EXPECT_STREQ(first, c.expected);
    std::free(first);
    std::free(second);
    EXPECT_STREQ(c.sql(h.get()), c.expected);
  }
  char* audit = KVDBIO_GetActiveAuditID(h.get());
  ASSERT_NE(audit, nullptr);
  EXPECT_STREQ(audit, "AUD-42");
  std::free(audit);
}

TEST_F(FrontAccessTest, FlagsAndAvailabilityComeFromTheOverseer) {
  EXPECT_EQ(KVDBIO_ILAC_Enabled(h.get()), 1);
  EXPECT_EQ(KVDBIO_IsActiveUserAdministrator(h.get()), 1);
  EXPECT_EQ(KVDBIO_ILAC_IsActiveUserAbleToConfigureILACinKV(h.get()), 1);
  EXPECT_EQ(KVDBIO_IsEncyAvailableToUser(h.get(), 0), 1);
  EXPECT_EQ(KVDBIO_AddPermission(h.get(), 1, "p", "t", 0), 1);
  int32_t state = 0;
  EXPECT_EQ(KVDBIO_GetPermissionStateByID(h.get(), 1, "P", &state), 0);
  EXPECT_EQ(state, 0);
  char buffer[16];
  EXPECT_EQ(KVDBIO_GetNameOfEveryoneGroup(h.get(), buffer, 4), nullptr);
  EXPECT_EQ(buffer[0], '\0');
}

// The front library names the encyclopedia by the handle's SQL path, the
// SQL library registers it by its connect string: one id for both.
TEST_F(FrontAccessTest, FrontAndSqlLibraryNameTheEncyclopediaAlike) {
  KVDBIO_GetOverseerReference(h.get());
  char* audit = KVDBIO_GetActiveAuditID(h.get());
  std::free(audit);
  KVDBIO_IsEncyAvailableToUser(h.get(), 0);
  int calls = 0;
  for (const std::string& call : kvoverseer::CallLog()) {
    if (call.rfind("Overseer.", 0) != 0 || call == "Overseer.Create") continue;
    ++calls;
    EXPECT_NE(call.find(std::string(" | ") + kvtest::kEncyclopediaId + " | "), std::string::npos) << call;
  }
  EXPECT_GE(calls, 3);
}

}  // namespace
