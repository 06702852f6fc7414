// Join, dirty-page, GUID, existence and reposition calls of a SQL
// encyclopedia reach the SQL library with the caller's arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "sql_forwarding.h"
#include "kvdbio/guid_index_api.h"
#include "kvdbio/join_api.h"
#include "kvdbio/records.h"
#include "kvdbio/reorg_api.h"

namespace {

using kvrec::Args;
using kvtest::ForwardCase;

class JoinForwarding : public kvtest::SqlHandleTest {
 protected:
  void SetUp() override {
    SqlHandleTest::SetUp();
    kvdbio::g_global = h.get();
  }
};

TEST_F(JoinForwarding, CallsForwardTheirArguments) {
  EncyclopediaHandle* x = h.get();
  auto query = std::make_unique<RelAndEntQuery>();
  RelAndEntQuery* q = query.get();
  // A first hop of kind 1 with a disabled relation ends the join before the SQL library is asked,
  // as a later test shows. Kind 3 gets through to the export here.
  q->Hop1.Kind = 3;
  EntityRecord record;
  EntityRecord* rec = &record;
  uint8_t maskBytes[kClass1TypeCount] = {};
  uint8_t* mask = maskBytes;
  // The set carries one mask and two null entries. Its address is what has to arrive, so the
  // contents play no part in the comparison.
  TypeMaskSet set{{mask, nullptr, nullptr}};
  TypeMaskSet* masks = &set;
  const char* name = "Ab";
  const char* start = "Abc";
  const char* guid = "{guid}";
  // The numbers differ from one another so that swapped arguments are noticed, and the declared
  // types match the widths with which the arguments are recorded.
  const uint16_t cls = 1, type = 5, io = 77;
  const int32_t page = 20;
  const uint32_t id = 42;

  // The Done calls repeat the full argument list of the First and Next calls, so all three take
  // the same expected arguments apart from their target.
  const std::vector<ForwardCase> cases = {
      {"First join", "First_ADO_RelAndEnt", [&] { return KVDBIO_FirstRelAndEnt(x, q); }, Args(x, q)},
      {"Next join", "Next_ADO_RelAndEnt", [&] { return KVDBIO_NextRelAndEnt(x, q); }, Args(x, q)},
      {"Repo join", "Repo_ADO_RelAndEnt", [&] { return KVDBIO_RepoRelAndEnt(x, q); }, Args(x, q)},
      {"Done join", "Done_ADO_RelAndEnt", [&] { return KVDBIO_DoneRelAndEnt(x, q); }, Args(x, q)},
      {"First dirty", "First_ADO_NEntity_EIS_Dirty",
       [&] { return KVDBIO_FirstNEntity_Dirty(x, rec, cls, mask, name, page, type, start, id, io); },
       Args(x, rec, cls, mask, name, page, type, start, id, io)},
      {"Next dirty", "Next_ADO_NEntity_EIS_Dirty",
       [&] { return KVDBIO_NextNEntity_Dirty(x, rec, cls, mask, name, page, type, start, id, io); },
       Args(x, rec, cls, mask, name, page, type, start, id, io)},
      {"Done dirty", "Done_ADO_NEntity_EIS_Dirty",
       [&] { return KVDBIO_DoneNEntity_Dirty(x, rec, cls, mask, name, page, type, start, id, io); },
       Args(x, rec, cls, mask, name, page, type, start, id, io)},
      {"by GUID", "ADO_Entity_Via_Guid", [&] { return KVDBIO_EntityByGuid(x, rec, guid, io); },
       Args(x, rec, guid, io)},
      {"done by GUID", "Done_ADO_Entity_Via_Guid",
       [&] { return KVDBIO_DoneEntityByGuid(x, rec, guid, io); }, Args(x, rec, guid, io)},
      {"exists", "KVADOIO_EntityExistsById", [&] { return KVDBIO_EntityExistsByID(x, id, io); },
       Args(x, id, io)},
      {"reposition entity", "KVADOIO_RepositionEntity",
       [&] { return KVDBIO_RepositionEntity(x, name, cls, type, masks, id, io); },
       Args(x, name, cls, type, masks, id, io)},
  };
  // The shared helper runs the rows; nothing is called while the table is being built.
  kvtest::ExpectEachForwards(cases);
}

TEST_F(JoinForwarding, OneOfByGuidAlwaysEndsTheQuery) {
  EntityRecord record;
  // The lookup itself fails. The query must still be ended, and the caller must get the lookup's
  // -1 and not the answer of the Done call.
  kvrec::SetResult("ADO_Entity_Via_Guid", -1);
  EXPECT_EQ(KVDBIO_OneOfEntityByGuid(h.get(), &record, "{g}", 3), -1);
  ASSERT_EQ(kvrec::Calls().size(), 2u);
  EXPECT_EQ(kvrec::Calls()[1].name, "Done_ADO_Entity_Via_Guid");
}

TEST_F(JoinForwarding, ADisabledRelationEndsTheJoinBeforeTheSqlLibrary) {
  // Zero entries mark relations as disabled, so relation 7 in the first hop cannot be followed.
  // The front answers -1 on its own and stores the same value in IoResult.
  uint8_t relations[kRelationCount] = {};
  h->relationTable = relations;
  auto q = std::make_unique<RelAndEntQuery>();
  q->Hop1.Kind = 1;
  q->Hop1.Relation = 7;
  EXPECT_EQ(KVDBIO_FirstRelAndEnt(h.get(), q.get()), -1);
  EXPECT_EQ(h->IoResult, -1);
  EXPECT_TRUE(kvrec::Calls().empty());
}

// Reorganising is refused with -2, whereas the two GUID index calls answer 0. None of the three
// may reach the SQL library.
TEST_F(JoinForwarding, SqlModeIsNeverReorganisedAndKeepsNoGuidIndex) {
  EXPECT_EQ(KVDBIO_ReorganizeDatabase(h.get(), 1, 1, 0, nullptr, 0), -2);
  EXPECT_EQ(OpenGUIDIndex(h.get()), 0);
  EXPECT_EQ(IndexOnGUID(h.get()), 0);
  EXPECT_TRUE(kvrec::Calls().empty());
}

}  // namespace
