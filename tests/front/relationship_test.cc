// Relationships on a real file repository: pairs with their inverses, walks in
// both directions with their -1 and -4 ends, deletes, checks, repositioning,
// the choosers, the older interface with its duplicate skipping, the lock
// warnings and the I/O-log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entity_store_fixture.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvdbio/relation_api.h"

namespace {

using Rec = kvtest::RelationRow;

// One row as a walk delivers it. The fields follow the order of the index key (id1, relation,
// id2), and the defaulted comparison lets EXPECT_EQ compare whole vectors of rows.
struct Got {
  uint32_t id1;
  uint16_t relation;
  uint32_t id2;
  bool operator==(const Got&) const = default;
};

// Has to stay in the same namespace as Got: googletest finds it by argument lookup and would
// otherwise print a failed row as raw bytes.
std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "(" << g.id1 << "," << g.relation << "," << g.id2 << ")";
}

// The relation number is the index into the mask, so Mask({7, 9}) sets bytes 7 and 9 and leaves
// the rest 0. The index is not checked: each number must lie in 0 to kRelationCount - 1.
std::vector<uint8_t> Mask(std::vector<int> relations) {
  std::vector<uint8_t> m(kRelationCount, 0);
  for (int r : relations) m[r] = 1;
  return m;
}

class RelationshipTest : public kvtest::EntityStoreTest {
 protected:
  // Walks a chooser query; returns the rows and the result that ended it.
  std::vector<Got> Walk(int kind, uint32_t id1, uint16_t relation, uint8_t* mask, int32_t* end) {
    std::vector<Got> rows;
    // rel and first go in as the starting point and come back as the row found. A kind 2 walk
    // starts from 0 and crosses entities, so each row must be taken from these variables and not
    // from the arguments.
    uint32_t id2 = 0, first = id1;
    uint16_t rel = relation;
    // Ten characters of sequence and the terminating zero.
    char seq[11];
    int32_t r = KVDBIO_FirstRelationship(h_, &id2, &rel, &first, seq, mask, kind, 7);
    // Any result but 0 ends the loop. For kinds 1 and 3, -1 comes from a First that found nothing
    // and -4 from a Next that ran out of rows; kind 2 ends with -4 even when no row matched.
    while (r == 0) {
      rows.push_back({first, rel, id2});
      r = KVDBIO_NextRelationship(h_, &id2, &rel, &first, seq, mask, kind, 7);
    }
    *end = r;
    KVDBIO_DoneRelationship(h_, &id2, &rel, &first, seq, mask, kind, 7);
    return rows;
  }

  // Four adds make eight keys, because each pair is stored from both ends. The inverse relation
  // differs in the lowest bit: 7 pairs with 6 and 9 with 8. The add takes id1, id2, relation,
  // while keys and rows read id1, relation, id2. A failed ASSERT here leaves only this helper, not
  // the test that called it.
  void AddGraph() {
    ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, nullptr, 7), 0);
    ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 13, 7, nullptr, 7), 0);
    ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 14, 9, nullptr, 7), 0);
    // The one pair that points at 5, so entity 5 also has a row with an inverse relation, (5,6,6).
    ASSERT_EQ(KVDBIO_AddRelationship(h_, 6, 5, 7, nullptr, 7), 0);
  }
};

TEST_F(RelationshipTest, AddStoresThePairOnceWhateverTheSequence) {
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, "S1", 7), 0);
  // The second half swaps the ids, turns 7 into 6 and carries the same sequence.
  EXPECT_EQ(RelationRecords(),
            (std::vector<Rec>{{5, 7, 12, "S1", false}, {12, 6, 5, "S1", false}}));
  // Adding a stored pair again succeeds without writing. The sequence does not make a pair new, so
  // "other" adds no record either.
  EXPECT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, "S1", 7), 0);
  EXPECT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, "other", 7), 0);
  EXPECT_EQ(Add_dB3_Relationship_E(h_, 12, 5, 6, 7), 0) << "the inverse is the same pair";
  EXPECT_EQ(RelationRecords().size(), 2u);
  EXPECT_EQ(RelationKeys(), (std::vector<std::string>{"5,7,12", "12,6,5"}));

  // A half stored without its inverse gets the inverse on the next add.
  PutRelationHalf(20, 9, 21);
  EXPECT_EQ(KVDBIO_AddRelationship(h_, 20, 21, 9, nullptr, 7), 0);
  EXPECT_EQ(RelationKeys(), (std::vector<std::string>{"5,7,12", "12,6,5", "20,9,21", "21,8,20"}));

  // The sequence keeps its first 10 characters.
  EXPECT_EQ(Add_dB3_Relationship_GS(1, 2, 4, "SEQUENCE-LONGER", 7), 0);
  uint32_t id2 = 0;
  // Filled with x so that a call that left the buffer alone would fail the comparison below.
  char seq[11] = "xxxxxxxxxx";
  EXPECT_EQ(First_dB3_Relationship_ERS(h_, &id2, 4, 1, seq, 7), 0);
  EXPECT_EQ(std::string(seq), "SEQUENCE-L");
  // Relation 4 from 1 to 2 has the inverse 5 from 2 to 1.
  EXPECT_EQ(First_dB3_Relationship_ERS(h_, &id2, 5, 2, seq, 7), 0);
  EXPECT_EQ(id2, 1u);

  // A refused relation number gives -2 in both the result and IoResult, and shows no message box.
  EXPECT_EQ(KVDBIO_AddRelationship(h_, 1, 2, 188, nullptr, 7), -2);
  EXPECT_EQ(h_->IoResult, -2);
  EXPECT_TRUE(boxes_.texts.empty());
}

// One query with the rows it must give, in index order, and the result that must end it.
struct WalkCase {
  const char* label;
  // Kind 1 follows one relation of one entity, kind 2 goes over the rows of all entities whose
  // relation is in the mask, and kind 3 follows the masked relations of one entity. Kinds 2 and 3
  // get 0 as the relation here.
  int kind;
  uint32_t id1;
  uint16_t relation;
  std::vector<int> mask;  // empty: no mask
  std::vector<Got> rows;
  int32_t end;
};

TEST_F(RelationshipTest, WalksInBothDirections) {
  AddGraph();
  // The end value matters as much as the rows. (14,8,5) is the last of the eight keys, so that
  // walk must stop at the end of the index and not at a key that differs. Relation 100 shows that
  // a kind 2 walk without a match ends with -4, where kinds 1 and 3 give -1.
  const std::vector<WalkCase> cases = {
      {"one relation forward", 1, 5, 7, {}, {{5, 7, 12}, {5, 7, 13}}, -4},
      {"its inverse backward", 1, 12, 6, {}, {{12, 6, 5}}, -4},
      {"the other inverse", 1, 13, 6, {}, {{13, 6, 5}}, -4},
      {"incoming pair seen from its target", 1, 5, 6, {}, {{5, 6, 6}}, -4},
      {"relation without rows", 1, 5, 8, {}, {}, -1},
      {"entity without relationships", 1, 99, 7, {}, {}, -1},
      {"last key of the index", 1, 14, 8, {}, {{14, 8, 5}}, -4},
      {"mask of relations from one entity", 3, 5, 0, {7, 9}, {{5, 7, 12}, {5, 7, 13}, {5, 9, 14}},
       -4},
      {"mask in the backward direction", 3, 5, 0, {6}, {{5, 6, 6}}, -4},
      {"mask without rows", 3, 5, 0, {2, 3}, {}, -1},
      {"walk over every relation", 2, 0, 0, {2, 3, 6, 7, 8, 9},
       {{5, 6, 6}, {5, 7, 12}, {5, 7, 13}, {5, 9, 14}, {6, 7, 5}, {12, 6, 5}, {13, 6, 5},
        {14, 8, 5}},
       -4},
      {"walk over some relations", 2, 0, 0, {8, 9}, {{5, 9, 14}, {14, 8, 5}}, -4},
      {"walk over a relation nobody has", 2, 0, 0, {100}, {}, -4},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh mask for each case, since a chooser may clear bytes in the one it is given.
    std::vector<uint8_t> m = Mask(c.mask);
    int32_t end = 0;
    EXPECT_EQ(Walk(c.kind, c.id1, c.relation, c.mask.empty() ? nullptr : m.data(), &end), c.rows);
    EXPECT_EQ(end, c.end);
    // Walk has already called Done by now, so Done must leave IoResult as the last step set it.
    EXPECT_EQ(h_->IoResult, c.end);
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(RelationshipTest, FormsWithoutChooser) {
  AddGraph();
  uint32_t id2 = 0, id1 = 0;
  uint16_t rel = 0;
  // A null mask walks every relationship in key order.
  std::vector<Got> rows;
  // Unlike the walks from one entity, this form also returns id1, because the row may belong to
  // any entity.
  int32_t r = First_dB3_Relationship_All_E(h_, &id2, &rel, &id1, nullptr, 7);
  while (r == 0) {
    rows.push_back({id1, rel, id2});
    r = Next_dB3_Relationship_All_E(h_, &id2, &rel, &id1, nullptr, 7);
  }
  EXPECT_EQ(r, -4);
  // Four pairs, two halves each.
  EXPECT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows.front(), (Got{5, 6, 6}));
  EXPECT_EQ(rows.back(), (Got{14, 8, 5}));

  EXPECT_EQ(First_dB3_Relationship_ER(h_, &id2, 7, 5, 7), 0);
  EXPECT_EQ(id2, 12u);
  // The calls without a handle share the position and IoResult of h_: this Next goes on from the
  // First made with h_, from 12 to 13.
  EXPECT_EQ(Next_dB3_Relationship_GR(&id2, 7, 5, 7), 0);
  EXPECT_EQ(id2, 13u);
  char seq[11];
  EXPECT_EQ(Next_dB3_Relationship_GRS(&id2, seq, 7, 5, 7), -4);
  EXPECT_EQ(h_->IoResult, -4);
  EXPECT_EQ(Done_dB3_Relationship_GRS(&id2, seq, 7, 5, 7), 0);

  std::vector<uint8_t> m = Mask({9});
  EXPECT_EQ(First_dB3_Relationship_GS(&id2, &rel, 5, seq, m.data(), 7), 0);
  EXPECT_EQ(id2, 14u);
  EXPECT_EQ(rel, 9);
  EXPECT_EQ(Next_dB3_Relationship_E(h_, &id2, &rel, 5, m.data(), 7), -4);
  // Entity 6 has only relation 7, so a mask with 9 alone finds nothing, while asking for 7 finds
  // 5.
  EXPECT_EQ(OneOf_dB3_Relationship_G(&id2, &rel, 6, m.data(), 7), -1);
  EXPECT_EQ(OneOf_dB3_Relationship_GR(&id2, 7, 6, 7), 0);
  EXPECT_EQ(id2, 5u);
  // Reading with relation 188 just finds nothing (-1), although adding with it is refused (-2).
  EXPECT_EQ(First_dB3_Relationship_ERS(h_, &id2, 188, 5, nullptr, 7), -1);
  // A walk from one entity needs a mask and refuses null with -2; only the walk over all rows
  // takes null to mean every relation.
  EXPECT_EQ(First_dB3_Relationship_ES(h_, &id2, &rel, 5, nullptr, nullptr, 7), -2);

  // An empty index ends the walk at once.
  ASSERT_EQ(KVDBIO_DeleteRelationship(h_, 5, 12, 0, 7), 0);
  // Relation 0 stands for all relations between the two ids. Four such deletes remove all eight
  // keys, the last one taking (5,6,6) and (6,7,5).
  ASSERT_EQ(KVDBIO_DeleteRelationship(h_, 5, 13, 0, 7), 0);
  ASSERT_EQ(KVDBIO_DeleteRelationship(h_, 5, 14, 0, 7), 0);
  ASSERT_EQ(KVDBIO_DeleteRelationship(h_, 5, 6, 0, 7), 0);
  EXPECT_EQ(First_dB3_Relationship_All_ES(h_, &id2, &rel, &id1, seq, nullptr, 7), -4);
}

TEST_F(RelationshipTest, ChoosersClearDisabledRelationsAndRefuseOtherKinds) {
  AddGraph();
  std::vector<uint8_t> table(kRelationCount, 1);
  table[7] = 0;
  // The handle keeps a bare pointer into the local vector, so it is set back to null before the
  // vector goes away. A 0 byte disables the relation with that number.
  h_->relationTable = table.data();
  std::vector<uint8_t> m = Mask({7, 9});
  int32_t end = 0;
  EXPECT_EQ(Walk(3, 5, 0, m.data(), &end), (std::vector<Got>{{5, 9, 14}}));
  EXPECT_EQ(end, -4);
  EXPECT_EQ(m[7], 0) << "the caller's mask loses the disabled relation";
  // Kind 1 has no mask to clear; a disabled relation simply yields no rows and ends with -1,
  // though (5,7,12) is stored.
  EXPECT_EQ(Walk(1, 5, 7, nullptr, &end), std::vector<Got>{});
  EXPECT_EQ(end, -1);
  h_->relationTable = nullptr;

  uint32_t id2 = 0, id1 = 5;
  uint16_t rel = 7;
  for (int kind : {0, 4, -1}) {
    SCOPED_TRACE(kind);
    // The refused calls must not change rel and id1 either: the kind 1 query below uses them again
    // and expects the first row of 5 under relation 7.
    EXPECT_EQ(KVDBIO_FirstRelationship(h_, &id2, &rel, &id1, nullptr, nullptr, kind, 7), -2);
    EXPECT_EQ(KVDBIO_NextRelationship(h_, &id2, &rel, &id1, nullptr, nullptr, kind, 7), -2);
    EXPECT_EQ(KVDBIO_DoneRelationship(h_, &id2, &rel, &id1, nullptr, nullptr, kind, 7), -2);
  }
  // Kind 2 is valid for First and Next but not for OneOf, which takes only one entity's rows.
  EXPECT_EQ(KVDBIO_OneOfRelationship(h_, &id2, &rel, &id1, nullptr, nullptr, 2, 7), -2);
  EXPECT_EQ(KVDBIO_OneOfRelationship(h_, &id2, &rel, &id1, nullptr, nullptr, 1, 7), 0);
  EXPECT_EQ(id2, 12u);
  std::vector<uint8_t> m9 = Mask({9});
  EXPECT_EQ(KVDBIO_OneOfRelationship(h_, &id2, &rel, &id1, nullptr, m9.data(), 3, 7), 0);
  EXPECT_EQ(id2, 14u);
}

TEST_F(RelationshipTest, DeleteRemovesBothHalves) {
  AddGraph();
  // A second relation between 5 and 12, so that the delete with relation 0 below has two pairs to
  // find.
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 9, nullptr, 7), 0);
  ASSERT_EQ(KVDBIO_DeleteRelationship(h_, 5, 13, 7, 7), 0);
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 5, 13, 7, 7), -1);
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 13, 5, 6, 7), -1);
  // Keys are listed in numeric order of id1, then relation, then id2, so 5 and 6 come before 12.
  EXPECT_EQ(RelationKeys(),
            (std::vector<std::string>{"5,6,6", "5,7,12", "5,9,12", "5,9,14", "6,7,5", "12,6,5",
                                      "12,8,5", "14,8,5"}));

  // Relation 0: every relation from 5 to 12, and their inverses; 5 to 14 stays.
  ASSERT_EQ(KVDBIO_DeleteRelationship(h_, 5, 12, 0, 7), 0);
  EXPECT_EQ(RelationKeys(), (std::vector<std::string>{"5,6,6", "5,9,14", "6,7,5", "14,8,5"}));
  // A delete drops the key but leaves the record in the data file, marked deleted. Two records
  // come from the pair 5 and 13, and four from the two pairs between 5 and 12.
  int deleted = 0;
  for (const Rec& r : RelationRecords()) deleted += r.deleted ? 1 : 0;
  EXPECT_EQ(deleted, 6);

  // Nothing to delete is no failure.
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 5, 12, 0, 7), 0);
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 77, 78, 3, 7), 0);

  // A list ends at its first 0.
  const uint32_t ids1[] = {5, 6, 0, 14};
  // Entry 0 removes (5,9,14) and (14,8,5). Entry 1, with relation 0, removes (6,7,5) and (5,6,6),
  // and these were the last four keys.
  const uint32_t ids2[] = {14, 5, 0, 5};
  const uint16_t rels[] = {9, 0, 0, 8};
  EXPECT_EQ(KVDBIO_DeleteRelationships(h_, ids1, ids2, rels, 7), 0);
  EXPECT_TRUE(RelationKeys().empty());
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(RelationshipTest, AFailedInverseTakesBackTheFirstHalf) {
  // An unrelated pair that takes the first two records and must survive the failure.
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 8, 1, nullptr, 7), 0);
  // A damaged key right after where the inverse goes: its record is missing.
  char bad[36];
  // The key has fixed widths of 10, 5, 10 and 10, together 35 characters plus the zero. It reads
  // 12,6,6 and so sorts directly behind the inverse 12,6,5. Record 999 does not exist, as the file
  // holds only two records.
  std::snprintf(bad, sizeof(bad), "%10u%5u%10u%10s", 12u, 6u, 6u, "");
  ASSERT_EQ(dBakey(h_->hRelatnNdx, bad, 999), 0);
  // The forward half goes in first, as the third record; storing the inverse then fails, and the
  // forward half has to be undone.
  EXPECT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, nullptr, 7), -2);
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_NE(boxes_.texts[0].find("4899"), std::string::npos) << boxes_.texts[0];
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 5, 12, 7, 7), -1) << "no half pair is left";
  EXPECT_EQ(RelationKeys(), (std::vector<std::string>{"5,1,8", "8,0,5", "12,6,6"}));
  std::vector<Rec> records = RelationRecords();
  ASSERT_EQ(records.size(), 3u);
  // The undone forward half stays as a record marked deleted, without a key.
  EXPECT_TRUE(records[2].deleted);
}

TEST_F(RelationshipTest, AMissingInverseIsReported) {
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, nullptr, 7), 0);
  PutRelationHalf(20, 7, 21);
  // The forward half is deleted before the inverse is looked for, and it is not put back when the
  // inverse turns out to be missing. Compare the add, which does undo its first half.
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 20, 21, 7, 7), -2);
  EXPECT_EQ(h_->IoResult, -2);
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_NE(boxes_.texts[0].find("5008"), std::string::npos) << boxes_.texts[0];
  EXPECT_EQ(RelationKeys(), (std::vector<std::string>{"5,7,12", "12,6,5"}))
      << "the forward half is gone";
  // An inverse whose sequence differs is not the inverse.
  PutRelationHalf(30, 7, 31, "A");
  PutRelationHalf(31, 6, 30, "B");
  // Both halves exist by id and relation, yet "A" and "B" do not match, so this counts as a
  // missing inverse too. Relation 0 takes the same path.
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 30, 31, 0, 7), -2);
  EXPECT_EQ(boxes_.texts.size(), 2u);
}

TEST_F(RelationshipTest, Checks) {
  AddGraph();
  // A check gives 0 for a stored pair, from either end, and -1 for one that is not there.
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 5, 12, 7, 7), 0);
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 12, 5, 6, 7), 0);
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 5, 12, 9, 7), -1);
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 5, 15, 7, 7), -1);
  EXPECT_EQ(Check_dB3_Relationship(99, 1, 7, 7), -1);
  EXPECT_EQ(Check_dB3_Relationship_G(14, 5, 8, 7), 0);
  EXPECT_EQ(h_->IoResult, 0);
}

TEST_F(RelationshipTest, RepositionAndTheLastKey) {
  AddGraph();
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 15, 7, nullptr, 7), 0);
  // This call takes id1, relation, id2, whereas RepositionBy2IdsAndRel_E below takes id1, id2,
  // relation.
  EXPECT_EQ(KVDBIO_RepositionRelationship(h_, 5, 7, 12, nullptr, nullptr, 1, 7), 0);
  uint32_t id1 = 0, id2 = 0;
  uint16_t rel = 0;
  // Reads the row at the current position without moving, so the Next that follows gives 13 and
  // skips nothing.
  EXPECT_EQ(KVDBIO_ReGetLastRelationshipData(h_, &id1, &id2, &rel, 7), 0);
  EXPECT_EQ(id1, 5u);
  EXPECT_EQ(id2, 12u);
  EXPECT_EQ(rel, 7);
  EXPECT_EQ(Next_dB3_Relationship_ER(h_, &id2, 7, 5, 7), 0);
  EXPECT_EQ(id2, 13u);
  EXPECT_EQ(Next_dB3_Relationship_ER(h_, &id2, 7, 5, 7), 0);
  EXPECT_EQ(id2, 15u);
  EXPECT_EQ(Next_dB3_Relationship_ER(h_, &id2, 7, 5, 7), -4);

  // Past every key, or between keys, is still a position.
  EXPECT_EQ(RepositionBy2IdsAndRel_E(h_, 99, 1, 7, 7), 0);
  EXPECT_EQ(RepositionBy2IdsAndRel_E(h_, 5, 14, 7, 7), 0);
  // No key 5,7,14 exists, so the position falls on the next one, 5,7,15. Next then steps past it
  // to a row of relation 9 and reports the end.
  EXPECT_EQ(Next_dB3_Relationship_ER(h_, &id2, 7, 5, 7), -4) << "sits on (5,9,14)";
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(RelationshipTest, OlderInterfaceSkipsDuplicateRows) {
  // Same ids and relation but different sequences make two separate keys, which this interface
  // must report as one row.
  PutRelationHalf(30, 7, 31, "a");
  PutRelationHalf(30, 7, 31, "b");
  PutRelationHalf(30, 7, 32);
  std::vector<uint8_t> m = Mask({7});
  uint32_t id2 = 0;
  uint16_t rel = 0;
  // Walks from entity 30 to the end and returns the ids found; it runs once with the debug flag
  // off and once with it on.
  auto walk = [&] {
    std::vector<uint32_t> ids;
    int32_t r = Get_First_dB3_Relationship(&id2, &rel, 30, m.data(), 5);
    while (r == 0) {
      ids.push_back(id2);
      r = Get_Next_dB3_Relationship(&id2, &rel, 30, m.data(), 5);
    }
    EXPECT_EQ(r, -4);
    EXPECT_EQ(h_->IoResult, -4);
    EXPECT_EQ(Get_Done_dB3_Relationship(&id2, &rel, 30, m.data(), 5), 0);
    return ids;
  };
  EXPECT_EQ(walk(), (std::vector<uint32_t>{31, 32}));
  EXPECT_TRUE(boxes_.texts.empty());

  // This flag only makes the skipped duplicate visible: the ids stay the same, and one message box
  // appears for the one row skipped. The ids in its text are padded to three digits.
  settings_.debugFlags = 0x0800;
  EXPECT_EQ(walk(), (std::vector<uint32_t>{31, 32}));
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(boxes_.texts[0], "Duplicate Relation found ID1 = 030, ID2 = 031, rel = 7");
  EXPECT_EQ(boxes_.captions[0], "KV Debug");
  settings_.debugFlags = 0;

  EXPECT_EQ(Add_dB3_Relationship(40, 41, 3, 5), 0);
  EXPECT_EQ(Check_dB3_Relationship(41, 40, 2, 5), 0);
  // The temporary mask lives until the end of the full expression, long enough for the call.
  EXPECT_EQ(Get_OneOf_dB3_Relationship(&id2, &rel, 41, Mask({2}).data(), 5), 0);
  EXPECT_EQ(id2, 40u);
}

TEST_F(RelationshipTest, WritesWithoutTheLockAreNoted) {
  // With mode 2 a write leaves no note. With mode 1 it still succeeds but is noted, so the lock
  // mode warns here and does not block.
  h_->lockMode = 2;
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, nullptr, 7), 0);
  EXPECT_TRUE(kvappcore::kvdesign_log().qa.empty());
  h_->lockMode = 1;
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 13, 7, nullptr, 8), 0);
  ASSERT_EQ(KVDBIO_DeleteRelationship(h_, 5, 13, 7, 9), 0);
  const uint32_t ids1[] = {5, 0}, ids2[] = {12, 0};
  const uint16_t rels[] = {7, 0};
  ASSERT_EQ(KVDBIO_DeleteRelationships(h_, ids1, ids2, rels, 10), 0);
  // Each half written or deleted adds its own line, hence two per pair. The brackets hold the lock
  // mode and the caller number passed in, such as (1, 8).
  EXPECT_EQ(kvappcore::kvdesign_log().qa,
            (std::vector<std::string>{"Add a Relation record without encyclopedia lock. (1, 8)",
                                      "Add a Relation record without encyclopedia lock. (1, 8)",
                                      "Delete a Relation record without encyclopedia lock. (1, 9)",
                                      "Delete a Relation record without encyclopedia lock. (1, 10)",
                                      "Delete a Relation record without encyclopedia lock. (1, 10)"}));
}

TEST_F(RelationshipTest, TracedCallsWriteTheirLines) {
  TraceCalls();
  // Each traced call gets its own last argument, 71 to 79, so a log line can be tied to the call
  // that wrote it.
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, nullptr, 71), 0);
  // The starting 3 shows that the walk over all rows logs id1 as it came in. First and the Next
  // inside it log 3; the following Next logs 5, the id1 of the first row.
  uint32_t id2 = 0, id1 = 3;
  uint16_t rel = 0;
  ASSERT_EQ(First_dB3_Relationship_ERS(h_, &id2, 7, 5, nullptr, 72), 0);
  ASSERT_EQ(Next_dB3_Relationship_ERS(h_, &id2, 7, 5, nullptr, 73), -4);
  ASSERT_EQ(First_dB3_Relationship_All_ES(h_, &id2, &rel, &id1, nullptr, nullptr, 74), 0);
  ASSERT_EQ(Next_dB3_Relationship_All_ES(h_, &id2, &rel, &id1, nullptr, nullptr, 75), 0);
  ASSERT_EQ(KVDBIO_CheckRelationship(h_, 5, 12, 7, 76), 0);
  ASSERT_EQ(RepositionBy2IdsAndRel_E(h_, 5, 12, 7, 77), 0);
  // This call logs the incoming id2 and not id1, so 44 makes the value easy to recognise.
  id2 = 44;
  ASSERT_EQ(KVDBIO_ReGetLastRelationshipData(h_, &id1, &id2, &rel, 78), 0);
  ASSERT_EQ(KVDBIO_DeleteRelationship(h_, 5, 12, 7, 79), 0);
  std::string log = IoLogText();
  for (const char* line :
       {" Add_dB3_Relationship_ES1 5 71\r\n", " Add_dB3_Relationship_ES1 12 71\r\n",
        " First_dB3_Relationship_ERS 5 72\r\n", " Next_dB3_Relationship_ERS 5 73\r\n",
        " First_dB3_Relationship_All_ES 3 74\r\n",
        // the Next that the First runs
        " Next_dB3_Relationship_All_ES 3 74\r\n", " Next_dB3_Relationship_All_ES 5 75\r\n",
        " Check_dB3_Relationship_E 5 76\r\n", " RepositionBy2IdsAndRel_E 5 77\r\n",
        " KVDBIO_ReGetLastRelationshipData 44 78\r\n", " KVDBIO_DeleteRelationship 5 79\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
}

TEST_F(RelationshipTest, ReadonlyEntitiesRefuseRelationshipWrites) {
  PutEntity(5, 1, 5, "Writable");
  PutEntity(12, 2, 3, "Locked down");
  // Stored while both entities are still writable, so that the refused deletes below have a pair
  // to find.
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, nullptr, 7), 0);
  KVSetReadonlyClassType(2, 3, TRUE);
  // Whole file contents, compared after the refused calls to show that neither data nor index was
  // touched.
  const std::string dbf = Read(ency_ + "RELATN.DBF"), ndx = Read(ency_ + "RELATNI.NDX");

  // Either end being read only refuses the write, in both directions.
  EXPECT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 9, nullptr, 7), -2);
  EXPECT_EQ(h_->IoResult, -2);
  EXPECT_EQ(KVDBIO_AddRelationship(h_, 12, 5, 3, nullptr, 7), -2);
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 5, 12, 7, 7), -2);
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 5, 12, 0, 7), -2);
  const uint32_t ids1[] = {5, 0}, ids2[] = {12, 0};
  const uint16_t rels[] = {7, 0};
  EXPECT_EQ(KVDBIO_DeleteRelationships(h_, ids1, ids2, rels, 7), -2);
  EXPECT_EQ(Read(ency_ + "RELATN.DBF"), dbf);
  EXPECT_EQ(Read(ency_ + "RELATNI.NDX"), ndx);
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 5, 12, 7, 7), 0) << "reading is allowed";
  std::vector<std::string> qa = kvappcore::kvdesign_log().qa;
  ASSERT_FALSE(qa.empty());
  // The note names the entity that blocked the write.
  EXPECT_NE(qa.back().find("Locked down"), std::string::npos) << qa.back();

  // Ids that name no entity are not checked; writable entities are not held up.
  EXPECT_EQ(KVDBIO_AddRelationship(h_, 5, 99, 7, nullptr, 7), 0);
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 5, 99, 7, 7), 0);
  // With the rules gone, the same delete that was refused above goes through.
  KVClearEntityRules();
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 5, 12, 7, 7), 0);
  EXPECT_TRUE(RelationKeys().empty());
}

}  // namespace

namespace {

// A record that cannot be marked deleted keeps its key, so the pair stays
// whole and a reorganisation, which copies every live record, brings back no
// row the index had lost.
TEST_F(RelationshipTest, ARecordThatCannotBeDeletedKeepsItsKey) {
  ASSERT_EQ(KVDBIO_AddRelationship(h_, 5, 12, 7, nullptr, 7), 0);
  kvio::testing::set_write_fault("RELATN.DBF", 0, 0);
  // Marking the record comes before removing its key, so a failed mark stops the delete with both
  // keys in place.
  EXPECT_EQ(KVDBIO_DeleteRelationship(h_, 5, 12, 7, 7), -2);
  // The fault must be lifted here, or it would go on affecting writes to the file after this test.
  kvio::testing::clear_write_fault();
  EXPECT_EQ(RelationKeys(), (std::vector<std::string>{"5,7,12", "12,6,5"}));
  for (const Rec& r : RelationRecords()) EXPECT_FALSE(r.deleted) << r;
  EXPECT_EQ(KVDBIO_CheckRelationship(h_, 5, 12, 7, 7), 0);
}

}  // namespace
