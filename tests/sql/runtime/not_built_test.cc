#include <gtest/gtest.h>

#include "kvadoio/kvadoio.h"

namespace {

// Exports not written yet fail and mark the handle; where -2 would read as
// success they give their own failure value instead.
TEST(NotBuilt, FailsWithoutReadingAsSuccess) {
  EncyclopediaHandle h{};
  EXPECT_EQ(ADOSetEncyclopedia(&h, "P|Provider=X", nullptr, nullptr, 0, 0), -2);
  EXPECT_EQ(h.IoResult, -2);

  struct Case {
    const char* name;
    long (*call)(EncyclopediaHandle*);
    long failure;
  };
  const Case cases[] = {
      {"TransactionBegin", [](EncyclopediaHandle* x) -> long { return KVADOIO_TransactionBegin(x); }, -2},
      {"First_ADO_Entity_EICT",
       [](EncyclopediaHandle* x) -> long { return First_ADO_Entity_EICT(x, nullptr, "", 1, 5, 7); }, -2},
      {"IsActiveUserAdministrator",
       [](EncyclopediaHandle* x) -> long { return KVADOIO_IsActiveUserAdministrator(x); }, 0},
      {"IsEncyAvailableToUser",
       [](EncyclopediaHandle* x) -> long { return KVADOIO_IsEncyAvailableToUser(x, 0); }, 0},
      {"ddGetIdentityPath_ADO",
       [](EncyclopediaHandle* x) -> long { return ddGetIdentityPath_ADO("p", x, 0, 1); }, 0},
      {"KVADODBOpen", [](EncyclopediaHandle* x) -> long { return KVADODBOpen(x, "a.dgx", 0); }, -1},
      // A stored file the library cannot look for is not there.
      {"KVADODBExists", [](EncyclopediaHandle* x) -> long { return KVADODBExists(x, "a.dgx"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncyclopediaHandle fresh{};
    EXPECT_EQ(c.call(&fresh), c.failure);
    EXPECT_EQ(fresh.IoResult, -2);
  }
  EXPECT_EQ(KVADOIO_ILAC_GroupsInCatalog(&h), nullptr);
  EXPECT_EQ(KVADOIO_DDLGen("/tmp", nullptr), -2);
}

}  // namespace
