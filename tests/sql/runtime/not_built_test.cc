/*
 * Calls a range of library exports on zeroed handles, with no database or provider script behind
 * them, and checks both the value they return and the IoResult they leave on the handle. Two
 * tables of small lambdas give exports of differing signatures one shape, so that a single loop
 * body can run each table. Entry points that take no handle are checked one by one after the
 * loops.
 */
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
    // Lambdas without captures convert to this plain function pointer. Each one fixes its own
    // arguments and widens the export's result to long.
    long (*call)(EncyclopediaHandle*);
    long failure;
  };
  const Case cases[] = {
      {"UpdateMetaDataTable",
       [](EncyclopediaHandle* x) -> long { return KVADOIO_UpdateMetaDataTable(x, "<x/>", 1); }, -2},
      {"First_ADO_Entity_EICT",
       [](EncyclopediaHandle* x) -> long { return First_ADO_Entity_EICT(x, nullptr, "", 1, 5, 7); }, -2},
      {"GetDeltaServerTime", [](EncyclopediaHandle* x) -> long { return KVADOIO_GetDeltaServerTime(x, 0); }, 0},
      {"ddGetIdentityPath_ADO",
       [](EncyclopediaHandle* x) -> long { return ddGetIdentityPath_ADO("p", x, 0, 1); }, 0},
      {"KVADODBOpen", [](EncyclopediaHandle* x) -> long { return KVADODBOpen(x, "a.dgx", 0); }, -1},
      // A stored file the library cannot look for is not there.
      {"KVADODBExists", [](EncyclopediaHandle* x) -> long { return KVADODBExists(x, "a.dgx"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new zeroed handle per case means that the -2 found in IoResult was set by this call and
    // not left by the one before.
    EncyclopediaHandle fresh{};
    EXPECT_EQ(c.call(&fresh), c.failure);
    EXPECT_EQ(fresh.IoResult, -2);
  }
  // Exports for the application's other modules.
  const Case others[] = {
      {"bIsEncyPellomEnabled", [](EncyclopediaHandle* x) -> long { return KVADOIO_bIsEncyPellomEnabled(x); }, 0},
      {"IsPellomDatabaseType", [](EncyclopediaHandle* x) -> long { return KVADOIO_IsPellomDatabaseType(x); }, 0},
      {"SetEncyPellomStatus", [](EncyclopediaHandle* x) -> long { return KVADOIO_SetEncyPellomStatus(x, 1); }, 0},
      {"SetPellomEncySchema", [](EncyclopediaHandle* x) -> long { return ADO_SetPellomEncySchema(x); }, -2},
      {"ExecuteSQL", [](EncyclopediaHandle* x) -> long { return KVADOIO_ExecuteSQL(x, "SELECT 1"); },
       static_cast<int32_t>(0x80004005u)},
      {"OneOf_ADO_Entity_EIM",
       [](EncyclopediaHandle* x) -> long { return OneOf_ADO_Entity_EIM(x, nullptr, "", nullptr, 7); }, -2},
      {"Next_ADO_Entity_EIM",
       [](EncyclopediaHandle* x) -> long { return Next_ADO_Entity_EIM(x, nullptr, "", nullptr, 7); }, -2},
      {"OneOf_ADO_Relationship_ER",
       [](EncyclopediaHandle* x) -> long { return OneOf_ADO_Relationship_ER(x, nullptr, 5, 1, 7); }, -2},
      {"ADO_Reposition_Relationship_All_ES",
       [](EncyclopediaHandle* x) -> long { return ADO_Reposition_Relationship_All_ES(x, 2, 5, 1, nullptr, nullptr, 7); },
       -2},
      {"ddGetIdentity_ADO", [](EncyclopediaHandle* x) -> long { return ddGetIdentity_ADO(x, 1, 1); }, 0},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.name);
    EncyclopediaHandle fresh{};
    // The table casts 0x80004005 through int32_t, which makes it negative before it widens to
    // long, as a returned 32-bit result does. Without the cast it would be a positive number where
    // long has 64 bits.
    EXPECT_EQ(c.call(&fresh), c.failure);
    EXPECT_EQ(fresh.IoResult, -2);
  }
  GUID id{};
  // Starts out non-null, so the null check after the call proves that the export cleared it.
  void* object = &id;
  EXPECT_EQ(DllGetClassObject(id, id, &object), static_cast<int32_t>(0x80040111u));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), 1);
  EXPECT_EQ(DllRegisterServer(), static_cast<int32_t>(0x80040201u));
  EXPECT_EQ(DllUnregisterServer(), static_cast<int32_t>(0x80040201u));
  EXPECT_EQ(KVADOIO_DDLGen("/tmp", nullptr), -2);
}

}  // namespace
