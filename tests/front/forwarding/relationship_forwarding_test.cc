// Relationship calls of a SQL encyclopedia reach the SQL library with the
// caller's arguments, unchanged and in order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "sql_forwarding.h"
#include "kvdbio/records.h"
#include "kvdbio/relation_api.h"

namespace {

using kvrec::Args;
using kvtest::ForwardCase;

// Adds to the SQL handle what the relationship calls need: a lock mode and the process-wide
// handle.
class RelationForwarding : public kvtest::SqlHandleTest {
 protected:
  void SetUp() override {
    SqlHandleTest::SetUp();
    // Written directly, because taking the lock through its function would record a
    // KVADOIO_TransactionBegin among the calls under test.
    h->lockMode = 3;
    // Some calls below take no handle and work on the global one. The base SetUp has to run first,
    // as it saves the old value that TearDown puts back.
    kvdbio::g_global = h.get();
  }
};

// Runs a table of front calls, each paired with the export it must reach and the argument list
// that export must receive.
TEST_F(RelationForwarding, QueriesAndWritesForwardTheirArguments) {
  EncyclopediaHandle* x = h.get();
  uint32_t id2 = 0, id1Out = 0;
  // Pointers are compared by address, so a call and its expected list have to use the same
  // variables; what they point to is not part of the comparison.
  uint32_t* pid2 = &id2;
  uint32_t* pid1 = &id1Out;
  uint16_t rel = 7;
  uint16_t* prel = &rel;
  char sequence[11] = {};
  char* seq = sequence;
  uint8_t maskBytes[kRelationCount] = {};
  maskBytes[7] = 1;
  uint8_t* mask = maskBytes;
  const uint32_t id1 = 5, other = 12;
  const uint16_t r7 = 7, io = 77;
  const int32_t kind3 = 3;
  // ID and relation lists end with a 0 entry.
  const uint32_t ids1[] = {5, 0}, ids2[] = {12, 0};
  const uint16_t rels[] = {7, 0};
  const uint32_t* l1 = ids1;
  const uint32_t* l2 = ids2;
  const uint16_t* lr = rels;

  // The target names show several front calls sharing one export: the variants without a sequence
  // parameter, such as Done ER or Next E, reach the export that has one, with a null in its place.
  const std::vector<ForwardCase> cases = {
      {"First ERS", "First_ADO_Relationship_ERS",
       [&] { return First_dB3_Relationship_ERS(x, pid2, r7, id1, seq, io); },
       Args(x, pid2, r7, id1, seq, io)},
      {"Next ERS", "Next_ADO_Relationship_ERS",
       [&] { return Next_dB3_Relationship_ERS(x, pid2, r7, id1, seq, io); },
       Args(x, pid2, r7, id1, seq, io)},
      {"Done ER", "Done_ADO_Relationship_ERS",
       [&] { return Done_dB3_Relationship_ER(x, pid2, r7, id1, io); },
       Args(x, pid2, r7, id1, static_cast<char*>(nullptr), io)},
      {"First ES", "First_ADO_Relationship_ES",
       [&] { return First_dB3_Relationship_ES(x, pid2, prel, id1, seq, mask, io); },
       Args(x, pid2, prel, id1, seq, mask, io)},
      {"Next E", "Next_ADO_Relationship_ES",
       [&] { return Next_dB3_Relationship_E(x, pid2, prel, id1, mask, io); },
       Args(x, pid2, prel, id1, static_cast<char*>(nullptr), mask, io)},
      {"Done ES", "Done_ADO_Relationship_ES",
       [&] { return Done_dB3_Relationship_ES(x, pid2, prel, id1, seq, mask, io); },
       Args(x, pid2, prel, id1, seq, mask, io)},
      {"First All_ES", "First_ADO_Relationship_All_ES",
       [&] { return First_dB3_Relationship_All_ES(x, pid2, prel, pid1, seq, mask, io); },
       Args(x, pid2, prel, pid1, seq, mask, io)},
      {"Next All_E", "Next_ADO_Relationship_All_ES",
       [&] { return Next_dB3_Relationship_All_E(x, pid2, prel, pid1, mask, io); },
       Args(x, pid2, prel, pid1, static_cast<char*>(nullptr), mask, io)},
      {"Done All_ES", "Done_ADO_Relationship_All_ES",
       [&] { return Done_dB3_Relationship_All_ES(x, pid2, prel, pid1, seq, mask, io); },
       Args(x, pid2, prel, pid1, seq, mask, io)},
      {"chooser of kind 3", "First_ADO_Relationship_ES",
       [&] {
         // The chooser takes the first ID by pointer, but for kind 3 the export gets its value.
         // Storing 5 here is what makes the expected id1 match.
         id1Out = id1;
         return KVDBIO_FirstRelationship(x, pid2, prel, pid1, seq, mask, kind3, io);
       },
       Args(x, pid2, prel, id1, seq, mask, io)},
      {"delete", "Delete_ADO_Relationship_Spec_E",
       [&] { return KVDBIO_DeleteRelationship(x, id1, other, r7, io); },
       Args(x, id1, other, r7, io)},
      {"list delete", "Delete_ADO_Relationships_Spec_E",
       [&] { return KVDBIO_DeleteRelationships(x, l1, l2, lr, io); }, Args(x, l1, l2, lr, io)},
      {"check", "Check_ADO_Relationship_E",
       [&] { return KVDBIO_CheckRelationship(x, id1, other, r7, io); },
       Args(x, id1, other, r7, io)},
      {"reposition (ID2 first)", "KVADOIO_RepositionRelationship",
       [&] { return KVDBIO_RepositionRelationship(x, id1, r7, other, seq, mask, kind3, io); },
       Args(x, other, r7, id1, seq, mask, kind3, io)},
  };
  // Each case runs against a freshly reset recorder. The reposition case is the one that reorders
  // its arguments: the caller passes 5, 7, 12 and the export receives 12, 7, 5.
  kvtest::ExpectEachForwards(cases);
}

// One add makes two calls: 5 to 12 under relation 7, then the inverse, 12 to 5 under relation 6.
// The sequence text "42" travels as the number 42 in both.
TEST_F(RelationForwarding, AddSendsThePairAndItsSequenceAsANumber) {
  EXPECT_EQ(KVDBIO_AddRelationship(h.get(), 5, 12, 7, "42", 9), 0);
  // Fatal on a wrong count, because the checks below index both calls.
  ASSERT_EQ(kvrec::Calls().size(), 2u);
  EXPECT_EQ(kvrec::Calls()[0].name, "Add_ADO_Relationship_ES1");
  EXPECT_EQ(kvrec::Calls()[0].args, Args(h.get(), 5u, 12u, uint16_t{7}, int32_t{42}, uint16_t{9}));
  EXPECT_EQ(kvrec::Calls()[1].args, Args(h.get(), 12u, 5u, uint16_t{6}, int32_t{42}, uint16_t{9}));

  // A refused first half sends no inverse.
  kvrec::Reset();
  kvrec::SetResult("Add_ADO_Relationship_ES1", -2);
  // This variant takes no sequence and sends 0 for it. The -2 of the export is returned and also
  // kept in IoResult.
  EXPECT_EQ(Add_dB3_Relationship_E(h.get(), 5, 12, 7, 9), -2);
  EXPECT_EQ(kvrec::Calls().size(), 1u);
  EXPECT_EQ(kvrec::Calls()[0].args, Args(h.get(), 5u, 12u, uint16_t{7}, int32_t{0}, uint16_t{9}));
  EXPECT_EQ(h->IoResult, -2);
}

// Collects the calls that are answered without the SQL library: the recorder has to stay empty
// until sqlRepository is set.
TEST_F(RelationForwarding, WhatStaysInTheFrontLibrary) {
  uint32_t id1 = 5, id2 = 0;
  uint16_t rel = 7;
  // A relation that is not enabled never reaches the SQL library.
  std::vector<uint8_t> table(kRelationCount, 1);
  // Relation 7 alone is switched off, so the direct call and the chooser both answer -1, the value
  // for nothing found, before any export is called.
  table[7] = 0;
  h->relationTable = table.data();
  EXPECT_EQ(First_dB3_Relationship_ERS(h.get(), &id2, 7, 5, nullptr, 3), -1);
  EXPECT_EQ(KVDBIO_FirstRelationship(h.get(), &id2, &rel, &id1, nullptr, nullptr, 1, 3), -1);
  // Without a table the relation is no longer refused as disabled, so the -2 answers below come
  // from the calls themselves. It also drops the pointer to a local vector that the handle
  // outlives.
  h->relationTable = nullptr;
  EXPECT_EQ(KVDBIO_ReGetLastRelationshipData(h.get(), &id1, &id2, &rel, 3), -2);
  EXPECT_EQ(KVDBIO_OneOfRelationship(h.get(), &id2, &rel, &id1, nullptr, nullptr, 2, 3), -2);
  char seq[11];
  EXPECT_EQ(Done_dB3_Relationship_GRS(&id2, seq, 7, 5, 3), 0) << "closes only for a SQL repository";
  EXPECT_TRUE(kvrec::Calls().empty());

  // With the flag set the same kind of call goes to the SQL library. One lookup is a First
  // followed by a Done, so that the query is closed again; both answer the default 0.
  h->sqlRepository = 1;
  EXPECT_EQ(OneOf_dB3_Relationship_GR(&id2, 7, 5, 3), 0);
  EXPECT_EQ(kvrec::CallNames(),
            (std::vector<std::string>{"First_ADO_Relationship_ERS", "Done_ADO_Relationship_ERS"}));
}

}  // namespace
