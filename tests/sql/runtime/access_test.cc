/*
 * Tests the access layer between the application's exports and the Overseer. It loads a user's
 * permissions and facts into the control block of an encyclopedia handle and answers later
 * questions from there, while availability is asked of the Overseer again on each call. One
 * Overseer object is cached across calls and replaced when it no longer suits the encyclopedia or
 * user. A test that changes the catalog, the user or the failures must therefore clear the loaded
 * facts, and at times release the cached object, before it asks for them again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/overseer_fixture.h"
#include "kvadoio/kvadoio.h"
#include "runtime/access.h"

namespace {

using kvtest::OverseerFixture;

class AccessTest : public ::testing::Test {
 protected:
  AccessTest() {
    h = std::make_unique<EncyclopediaHandle>();
    std::strcpy(h->sqlPath, kvtest::kSqlPath);
    // With the link set, the layer consults the Overseer; the first test below clears it to show
    // that nothing is asked then.
    h->overseerLink = 1;
    EXPECT_EQ(KVADOIO_MallocControlBlock(&h->controlBlock), 0);
  }
  ~AccessTest() override {
    // The control block is a separate allocation that the unique_ptr does not free, so it goes
    // first, while the handle still exists. The cached Overseer object belongs to no handle and
    // would otherwise live on into the next test.
    KVADOIO_FreeControlBlock(&h->controlBlock);
    kvadoio::ReleaseOverseer();
  }
  // The names and states of a category in walk order.
  std::vector<std::string> Walk(int32_t category) {
    std::vector<std::string> out;
    const char* name = nullptr;
    int32_t state = 0;
    // Null starts the walk, and each returned node is passed back to get the next one. A null
    // result ends it and sets the state to -1, which is why the state can be checked after the
    // loop.
    for (PermissionNode* n = ADO_WalkPermissions(h.get(), category, nullptr, &name, &state); n != nullptr;
         n = ADO_WalkPermissions(h.get(), category, n, &name, &state))
      out.push_back(std::string(name) + "=" + std::to_string(state));
    EXPECT_EQ(state, -1) << "the walk ends with state -1";
    return out;
  }
  // Keeps null apart from empty text, so a test expecting "" fails on a null pointer instead of
  // crashing while the string is built.
  std::string Text(char* t) { return t != nullptr ? t : "(null)"; }

  // Declared before the handle, so it is built first and destroyed last.
  OverseerFixture overseer;
  std::unique_ptr<EncyclopediaHandle> h;
};

TEST_F(AccessTest, UnlinkedHandleAsksNothingAndGrantsNothingButAvailability) {
  h->overseerLink = 0;
  EXPECT_EQ(KVADOIO_IsEncyAvailableToUser(h.get(), 0), 1);
  EXPECT_EQ(kvadoio::access::LoadUserPermissions(h.get()), 0);
  // Adding works without the link, but the node stays out of reach: the walk finds nothing, and
  // setting or getting its state has no effect.
  ASSERT_NE(ADO_AddPermission(h.get(), 1, "p", "t", 4), 0);
  const char* name = "untouched";
  int32_t state = 9;
  EXPECT_EQ(ADO_WalkPermissions(h.get(), 1, nullptr, &name, &state), nullptr);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(ADO_SetPermissionStateByID(h.get(), 1, "p", 3), 0);
  state = 9;
  // An unlinked handle returns 0, the same code as a successful lookup. The state of -1 is what
  // tells the caller that nothing was found.
  EXPECT_EQ(ADO_GetPermissionStateByID(h.get(), 1, "p", &state), 0);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(KVADOIO_ILAC_Enabled(h.get()), 0);
  EXPECT_EQ(KVADOIO_IsActiveUserAdministrator(h.get()), 0);
  EXPECT_EQ(KVADOIO_ILAC_IsActiveUserAbleToConfigureILACinKV(h.get()), 0);
  EXPECT_EQ(Text(KVADOIO_ILAC_NewItemDefaults_RO(h.get())), "");
  EXPECT_EQ(Text(KVADOIO_ILAC_NewItemDefaults_RW(h.get())), "");
  EXPECT_EQ(Text(KVADOIO_ILAC_GroupsInCatalog(h.get())), "");
  EXPECT_EQ(Text(KVADOIO_ILAC_GroupsActiveUserIsAMemberOf(h.get())), "");
  EXPECT_TRUE(kvoverseer::CallLog().empty());
}

TEST_F(AccessTest, LoadingFillsTheTreesAndTheFactsOfTheUser) {
  ASSERT_EQ(kvadoio::access::LoadUserPermissions(h.get()), 0);
  // Pass 2 states win over pass 1; names walk in case-blind order; kind 7 is no category.
  EXPECT_EQ(Walk(2), (std::vector<std::string>{"Alpha=3", "models=0"}));
  EXPECT_EQ(Walk(0), (std::vector<std::string>{"Zeta=0"}));
  EXPECT_EQ(Walk(4), (std::vector<std::string>{"Reports=7"}));
  EXPECT_TRUE(Walk(1).empty());
  EXPECT_TRUE(Walk(3).empty());
  // The unary plus passes a copy of the value, so the macro does not have to bind a reference to
  // the field itself.
  EXPECT_EQ(+h->ilacEnabled, 1u);
  EXPECT_EQ(KVADOIO_ILAC_Enabled(h.get()), 1);
  EXPECT_EQ(KVADOIO_IsActiveUserAdministrator(h.get()), 1);
  EXPECT_EQ(KVADOIO_ILAC_IsActiveUserAbleToConfigureILACinKV(h.get()), 1);
  EXPECT_EQ(Text(KVADOIO_ILAC_NewItemDefaults_RO(h.get())), "read only defaults");
  EXPECT_EQ(Text(KVADOIO_ILAC_NewItemDefaults_RW(h.get())), "read write defaults");
  EXPECT_EQ(Text(KVADOIO_ILAC_GroupsInCatalog(h.get())), "Designers;Reviewers");
  EXPECT_EQ(Text(KVADOIO_ILAC_GroupsActiveUserIsAMemberOf(h.get())), "Designers");
  // The catalog is prepared before its permissions are read, once.
  std::vector<std::string> catalogCalls = OverseerFixture::Calls("Catalog.P");
  EXPECT_EQ(catalogCalls, (std::vector<std::string>{"Catalog.Prepare", "Catalog.Permissions"}));
  // The facts are loaded once per block: the exports ask nothing more.
  kvoverseer::ClearCallLog();
  KVADOIO_ILAC_Enabled(h.get());
  KVADOIO_ILAC_GroupsInCatalog(h.get());
  EXPECT_TRUE(kvoverseer::CallLog().empty());
}

TEST_F(AccessTest, FactsFollowTheUserAndWhetherIlacIsOn) {
  struct Case {
    const char* user;
    bool ilac;
    int32_t admin, configure;
    const char* defaults;
    const char* groups;
  };
  // Turning ILAC off leaves ann an administrator but takes away her right to configure it (1
  // becomes 0) and empties her texts.
  const Case cases[] = {
      {"ann", true, 1, 1, "read only defaults", "Designers"},
      {"bob", true, 0, 0, "read only defaults", "Reviewers"},
      {"ann", false, 1, 0, "", ""},  // off: only the administrator flag is read
      {"bob", false, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + (c.ilac ? " with ILAC" : " without ILAC"));
    std::string text = kvtest::kCatalogText;
    // Both strings are 6 characters long: "ilac", a tab and a digit. The catalog text must contain
    // "ilac\t1", since replace throws when find reports no match.
    if (!c.ilac) text.replace(text.find("ilac\t1"), 6, "ilac\t0");
    overseer.WriteCatalog(text);
    KVSetAuthUser(c.user);
    // Facts are loaded once per control block, so without this the answers for ann would be given
    // again for bob.
    kvadoio::access::ClearEncyclopediaPermissions(h.get());
    EXPECT_EQ(KVADOIO_ILAC_Enabled(h.get()), c.ilac ? 1 : 0);
    EXPECT_EQ(KVADOIO_IsActiveUserAdministrator(h.get()), c.admin);
    EXPECT_EQ(KVADOIO_ILAC_IsActiveUserAbleToConfigureILACinKV(h.get()), c.configure);
    EXPECT_EQ(Text(KVADOIO_ILAC_NewItemDefaults_RO(h.get())), c.defaults);
    EXPECT_EQ(Text(KVADOIO_ILAC_GroupsActiveUserIsAMemberOf(h.get())), c.groups);
  }
}

TEST_F(AccessTest, AvailabilityAsksWithTheKeyAndTheCallersFlag) {
  struct Case {
    const char* user;
    uint32_t flag;
    int32_t available;
  };
  const Case cases[] = {{"ann", 0, 1}, {"bob", 0, 0}, {"bob", 1, 1}, {"nobody", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " flag " + std::to_string(c.flag));
    KVSetAuthUser(c.user);
    // Emptied for each row, so the check below sees exactly one question per call.
    kvoverseer::ClearCallLog();
    EXPECT_EQ(KVADOIO_IsEncyAvailableToUser(h.get(), c.flag), c.available);
    // The question carries the encyclopedia's key, K-17, and the caller's flag turned into true or
    // false. It is asked even for "nobody", so the refusal of an unknown user comes from the
    // answer and not from a missing object.
    EXPECT_EQ(OverseerFixture::Calls("UserAccess.IsAvailable"),
              std::vector<std::string>{std::string("UserAccess.IsAvailable | K-17 | ") +
                                       (c.flag ? "true" : "false")});
  }
  EXPECT_EQ(KVADOIO_IsEncyAvailableToUser(nullptr, 0), 0);
  std::strcpy(h->sqlPath, "Proj|Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=unknown");
  KVSetAuthUser("ann");
  EXPECT_EQ(KVADOIO_IsEncyAvailableToUser(h.get(), 0), 0) << "an encyclopedia the Overseer does not know";
}

// Every failure of the Overseer is answered closed.
TEST_F(AccessTest, EachOverseerFailureIsAnsweredClosed) {
  struct Case {
    const char* failing;
    int32_t ilac, admin, configure, available;
    const char* catalogGroups;
    bool auditId;
  };
  // Closed means 1 for ILAC, which counts as on when its state cannot be read, and 0 for the
  // rights. A failure costs just what depends on it. Without Ilac.Key availability is lost,
  // because the key is part of that question. Without Overseer.GetCatalog the rights, groups and
  // audit id are lost, but availability stays 1.
  const Case cases[] = {
      {"Overseer.Create", 1, 0, 0, 0, "", false},
      {"Overseer.Open", 1, 0, 0, 0, "", false},
      {"Overseer.GetIlac", 1, 1, 1, 0, "Designers;Reviewers", true},
      {"Ilac.Enabled", 1, 1, 1, 1, "Designers;Reviewers", true},
      {"Ilac.Key", 1, 1, 1, 0, "Designers;Reviewers", true},
      {"Overseer.GetCatalog", 1, 0, 0, 1, "", false},
      {"Catalog.IsAdministrator", 1, 0, 1, 1, "Designers;Reviewers", true},
      {"Catalog.CanConfigureIlac", 1, 1, 0, 1, "Designers;Reviewers", true},
      {"Catalog.GroupsInCatalog", 1, 1, 1, 1, "", true},
      {"Catalog.ActiveAuditId", 1, 1, 1, 1, "Designers;Reviewers", false},
      {"UserAccess.IsAvailable", 1, 1, 1, 0, "Designers;Reviewers", true},
      {"Overseer.GetUserAccess", 1, 1, 1, 0, "Designers;Reviewers", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // Each row starts cold with a single failure. Earlier failures are dropped first, and the
    // cached object is released so that Create and Open run again and can fail. Then the loaded
    // facts and the stored ILAC state are reset, so no answer is left from the row before.
    kvoverseer::ClearFailures();
    kvoverseer::FailMethod(c.failing);
    kvadoio::ReleaseOverseer();
    kvadoio::access::ClearEncyclopediaPermissions(h.get());
    h->ilacStateStored = 0;
    EXPECT_EQ(KVADOIO_ILAC_Enabled(h.get()), c.ilac);
    EXPECT_EQ(KVADOIO_IsActiveUserAdministrator(h.get()), c.admin);
    EXPECT_EQ(KVADOIO_ILAC_IsActiveUserAbleToConfigureILACinKV(h.get()), c.configure);
    EXPECT_EQ(KVADOIO_IsEncyAvailableToUser(h.get(), 0), c.available);
    EXPECT_EQ(Text(KVADOIO_ILAC_GroupsInCatalog(h.get())), c.catalogGroups);
    char* audit = KVADOIO_GetOVActiveAuditID(kvtest::kEncyclopediaId);
    EXPECT_EQ(audit != nullptr, c.auditId);
    // free accepts null, so the rows without an audit id need no branch.
    std::free(audit);
  }
}

TEST_F(AccessTest, TheCacheServesOnlyThePairItWasSetUpFor) {
  const char* other = "Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=other";
  void* first = KVADOIO_GetOverseerReference(kvtest::kSqlPath);
  ASSERT_NE(first, nullptr);
  // The path and the connect string with credentials both lead to the same encyclopedia, so the
  // cached object is returned and a second one is not created.
  EXPECT_EQ(KVADOIO_GetOverseerReference(kvtest::kConnectWithCredentials), first)
      << "the same encyclopedia however it is named";
  EXPECT_EQ(OverseerFixture::Calls("Overseer.Create").size(), 1u);

  // Setting up a new object for another encyclopedia fails: no object, not the cached one.
  kvoverseer::FailMethod("Overseer.Open");
  EXPECT_EQ(KVADOIO_GetOverseerReference(other), nullptr);
  // The cached object cannot say whether it will do: no object either.
  kvoverseer::ClearFailures();
  kvoverseer::FailMethod("Overseer.NeedsNewObject");
  EXPECT_EQ(KVADOIO_GetOverseerReference(kvtest::kEncyclopediaId), nullptr);
  kvoverseer::ClearFailures();
  // The failed attempts above did not drop or replace the cached object: the same pointer comes
  // back once the failures are cleared.
  EXPECT_EQ(KVADOIO_GetOverseerReference(kvtest::kEncyclopediaId), first);

  // Quiet mode sets the object up for the user; another user then needs a new one.
  KVSetRunQuiet(1);
  // The object cached so far was set up without a user, so it is released to make the next request
  // create one under quiet mode.
  kvadoio::ReleaseOverseer();
  kvoverseer::ClearCallLog();
  void* forBob = KVADOIO_GetZROverseerReference(kvtest::kSqlPath, "bob");
  ASSERT_NE(forBob, nullptr);
  EXPECT_EQ(OverseerFixture::Calls("Overseer.OpenForUser"),
            std::vector<std::string>{std::string("Overseer.OpenForUser | ") + kvtest::kEncyclopediaId +
                                     " | bob | 1"});
  EXPECT_EQ(KVADOIO_GetZROverseerReference(kvtest::kSqlPath, "bob"), forBob);
  EXPECT_EQ(OverseerFixture::Calls("Overseer.Create").size(), 1u);
  // The cached object is bound to bob, so the request for ann creates a second one even though the
  // encyclopedia is the same.
  KVADOIO_GetOverseerReference(kvtest::kSqlPath);  // the authenticated user, ann
  EXPECT_EQ(OverseerFixture::Calls("Overseer.Create").size(), 2u);
}

TEST_F(AccessTest, ActiveAuditIdIsTheCallersHeapText) {
  char* audit = KVADOIO_GetOVActiveAuditID(kvtest::kConnectWithCredentials);
  ASSERT_NE(audit, nullptr);
  EXPECT_STREQ(audit, "AUD-42");
  std::free(audit);
  // This catalog has a user but no audit id. The export reports that as null and not as empty
  // text, so callers have one value to test for.
  overseer.WriteCatalog("catalog\tProvider=SQLOLEDB.1;Data Source=srv;Initial Catalog=ency\nuser\tann\t-\tg\n");
  EXPECT_EQ(KVADOIO_GetOVActiveAuditID(kvtest::kEncyclopediaId), nullptr) << "the Overseer gives none";
  EXPECT_EQ(KVADOIO_GetOVActiveAuditID(nullptr), nullptr);
}

// The id registered for a new database is the one every later question uses.
TEST_F(AccessTest, RegistrationAndLookupUseOneCredentialFreeId) {
  ASSERT_EQ(kvadoio::RegisterEncyclopediaDatabase(kvtest::kConnectWithCredentials, 5), 1);
  // The input held credentials, but the record is written under the plain encyclopedia id.
  EXPECT_NE(overseer.CatalogText().find(std::string("database\t") + kvtest::kEncyclopediaId + "\tency\t5\n"),
            std::string::npos);
  EXPECT_EQ(KVADOIO_IsEncyAvailableToUser(h.get(), 0), 1);
  char* audit = KVADOIO_GetOVActiveAuditID(kvtest::kSqlPath);
  std::free(audit);
  for (const std::string& call : kvoverseer::CallLog()) {
    EXPECT_EQ(call.find("secret"), std::string::npos) << call;
    EXPECT_EQ(call.find("User ID"), std::string::npos) << call;
    // rfind at position 0 tests for a prefix. Overseer.Create is left out because it is logged
    // without arguments; the other Overseer calls must name the credential-free id as their first
    // argument, with another argument after it.
    if (call.rfind("Overseer.", 0) == 0 && call != "Overseer.Create") {
      EXPECT_NE(call.find(std::string(" | ") + kvtest::kEncyclopediaId + " | "), std::string::npos) << call;
    }
  }
}

TEST_F(AccessTest, RegistrationFailsWithoutADatabaseOrACatalog) {
  // Kept for the comparison at the end: a refused registration must leave the catalog text as it
  // was, with no partial record.
  const std::string before = overseer.CatalogText();
  // The database name comes from "Initial Catalog". It is missing here and empty in the next call,
  // and both are refused with 0.
  EXPECT_EQ(kvadoio::RegisterEncyclopediaDatabase("Provider=SQLOLEDB.1;Data Source=srv", 5), 0);
  EXPECT_EQ(kvadoio::RegisterEncyclopediaDatabase("Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=", 5), 0);
  EXPECT_EQ(kvadoio::RegisterEncyclopediaDatabase("Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=new", 5), 0)
      << "no catalog for it";
  EXPECT_EQ(kvadoio::RegisterEncyclopediaDatabase(nullptr, 5), 0);
  kvoverseer::FailMethod("Registration.RegisterDatabase");
  EXPECT_EQ(kvadoio::RegisterEncyclopediaDatabase(kvtest::kConnectWithCredentials, 5), 0);
  EXPECT_EQ(overseer.CatalogText(), before);
}

TEST_F(AccessTest, AddingReplacesANameOfAnyLetterCase) {
  struct Step {
    const char* name;
    const char* text;
    int32_t state;
    intptr_t result;
  };
  const Step steps[] = {
      {"Models", "first", 1, kvadoio::kPermissionAdded},
      {"MODELS", "second", 0, kvadoio::kPermissionReplaced},  // a state of 0 still reads as success
      {"beta", "b", 2, kvadoio::kPermissionAdded},
      {"Alpha", "a", 3, kvadoio::kPermissionAdded},
      {"gamma", "g", 4, kvadoio::kPermissionAdded},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(ADO_AddPermission(h.get(), 3, s.name, s.text, s.state), s.result);
  }
  // Letter case is ignored in sorting, so gamma comes before Models. By byte value the capital M
  // would put Models ahead of beta.
  EXPECT_EQ(Walk(3), (std::vector<std::string>{"Alpha=3", "beta=2", "gamma=4", "Models=0"}));
  const char* name = nullptr;
  int32_t state = 0;
  PermissionNode* n = ADO_WalkPermissions(h.get(), 3, nullptr, &name, &state);
  // The first node is Alpha, and three steps lead over beta and gamma to Models.
  for (int i = 0; i < 3 && n != nullptr; ++i) n = ADO_WalkPermissions(h.get(), 3, n, &name, &state);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(name, "Models") << "the first spelling names the node";
  EXPECT_STREQ(n->text, "second");

  std::string longText(300, 'x');
  EXPECT_EQ(ADO_AddPermission(h.get(), 3, "long", longText.c_str(), 1), kvadoio::kPermissionAdded);
  EXPECT_EQ(ADO_SetPermissionStateByID(h.get(), 3, "LONG", 8), 0);
  EXPECT_EQ(ADO_GetPermissionStateByID(h.get(), 3, "Long", &state), 0);
  EXPECT_EQ(state, 8);
  // A missing name gives 2, and the state is overwritten with -1, so the 8 read just before cannot
  // be mistaken for its state.
  EXPECT_EQ(ADO_GetPermissionStateByID(h.get(), 3, "missing", &state), 2);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(ADO_SetPermissionStateByID(h.get(), 3, "missing", 1), 2);
}

TEST_F(AccessTest, CategoriesOutsideZeroToFiveAreRefusedByEveryExport) {
  // -1 and 6 are the nearest values outside the range on either side.
  for (int32_t category : {-1, 6, 100}) {
    SCOPED_TRACE(category);
    EXPECT_EQ(ADO_AddPermission(h.get(), category, "p", "t", 1), kvadoio::kPermissionRefused);
    int32_t state = 9;
    const char* name = nullptr;
    EXPECT_EQ(ADO_WalkPermissions(h.get(), category, nullptr, &name, &state), nullptr);
    EXPECT_EQ(state, -1);
    // Setting and getting return 1 for a bad category, which keeps it apart from the 2 for an
    // unknown name.
    EXPECT_EQ(ADO_SetPermissionStateByID(h.get(), category, "p", 1), 1);
    EXPECT_EQ(ADO_GetPermissionStateByID(h.get(), category, "p", &state), 1);
    EXPECT_EQ(state, -1);
  }
  EXPECT_EQ(ADO_AddPermission(nullptr, 1, "p", "t", 1), 0);
  EXPECT_EQ(ADO_AddPermission(h.get(), 1, nullptr, "t", 1), 0);
  EncyclopediaHandle bare{};
  EXPECT_EQ(ADO_AddPermission(&bare, 1, "p", "t", 1), 0) << "no control block";
  // The link is set because an unlinked handle would answer 0. With it, a handle that has no
  // control block reports the name as not found, code 2.
  bare.overseerLink = 1;
  EXPECT_EQ(ADO_SetPermissionStateByID(&bare, 1, "p", 1), 2);
}

TEST_F(AccessTest, SelectClearsTheOverseersCategoriesAndKeepsTheApplications) {
  ASSERT_EQ(kvadoio::access::LoadUserPermissions(h.get()), 0);
  // Category 5 is filled by the application and not by the load above, so the clearing must leave
  // it alone.
  ASSERT_EQ(ADO_AddPermission(h.get(), 5, "own", "t", 1), kvadoio::kPermissionAdded);
  const char* name = nullptr;
  int32_t state = 0;
  PermissionNode* stale = ADO_WalkPermissions(h.get(), 2, nullptr, &name, &state);
  ASSERT_NE(stale, nullptr);
  kvadoio::access::ClearEncyclopediaPermissions(h.get());
  for (int32_t c = 0; c < 5; ++c) EXPECT_TRUE(Walk(c).empty()) << c;
  EXPECT_EQ(Walk(5), std::vector<std::string>{"own=1"});
  // The pointer refers to a freed node, so the walk must find out that it is no longer in the tree
  // without relying on its contents.
  EXPECT_EQ(ADO_WalkPermissions(h.get(), 2, stale, &name, &state), nullptr) << "a node freed at select";
  // With the mark reset, the next question about the user loads the facts again.
  EXPECT_EQ(+h->controlBlock->accessFactsLoaded, 0u);
  // Category 5 goes with the block; the leak check of the run proves it.
}

TEST_F(AccessTest, StateUpdateStoresOnlyWhatWasWritten) {
  // The property cannot be written here (no open encyclopedia): nothing changes.
  uint32_t changed = 7;
  // The return value is 0 whether a write fails or none is needed. The changed flag, preset to 7
  // to prove that it is written, and the stored state carry the result.
  EXPECT_EQ(KVADOIO_ILAC_UpdateEncyclopediaILACState(h.get(), &changed), 0);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(+h->ilacStateStored, 0u);
  // Without a change there is nothing to write.
  h->ilacStateStored = 1;
  // The stored 1 already agrees with the catalog, where ILAC is on.
  EXPECT_EQ(KVADOIO_ILAC_UpdateEncyclopediaILACState(h.get(), &changed), 0);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(KVADOIO_ILAC_UpdateEncyclopediaILACState(nullptr, &changed), 0);
}

TEST(AccessNames, RoleAndGroupNamesAreTerminatedOrRefused) {
  // The lengths lie on both sides of each limit. "Everyone" has 8 characters and needs 9 bytes,
  // "Administrator" has 13 and needs 14, so 8 and 13 are refused for them while 9 and 14 fit.
  for (uint32_t length : {0u, 1u, 8u, 9u, 13u, 14u, 64u}) {
    for (const char* expected : {"Administrator", "Everyone"}) {
      SCOPED_TRACE(std::string(expected) + " in " + std::to_string(length));
      bool fits = length > std::strlen(expected);
      char buffer[64];
      std::memset(buffer, '#', sizeof buffer);
      char* r = std::strcmp(expected, "Everyone") == 0
                    ? KVADOIO_GetNameOfEveryoneGroup(nullptr, buffer, length)
                    : KVADOIO_GetNameOfAdministratorRole(nullptr, buffer, length);
      if (fits) {
        EXPECT_EQ(r, buffer);
        EXPECT_STREQ(buffer, expected);
      } else {
        EXPECT_EQ(r, nullptr);
        // A refusal leaves an empty string if there is room for a terminator. With length 0 not
        // even one byte may be written, so the '#' must survive.
        EXPECT_EQ(buffer[0], length > 0 ? '\0' : '#');
      }
    }
  }
  EXPECT_EQ(KVADOIO_GetNameOfEveryoneGroup(nullptr, nullptr, 20), nullptr);
}

}  // namespace
