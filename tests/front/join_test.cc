/*
 * Checks the queries that follow one or two relationships and read the entities at their ends, and
 * the calls that put a query back on a known row. The expected rows mostly come from the plain
 * relationship and entity queries over the same data. In these loops 0 means a row was delivered
 * and -1 that there are no more. JoinTest builds a small graph for the joins, PositionTest a list
 * of named entities for paging and repositioning. Each query needs its First or reposition call
 * before Next, since Next goes on from the current row.
 */
#include <string>
#include <tuple>
#include <vector>

#include "kvdbio/entity_api.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/join_api.h"
#include "kvdbio/relation_api.h"
#include "kviolib/kviolib.h"
#include "repository_fixture.h"

namespace {

using kvtest::V;

// (ID1, relation, ID2) of one hop's row.
using Row = std::tuple<uint32_t, uint16_t, uint32_t>;

class JoinTest : public kvtest::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // 10 -6-> 12, 14, 16; 12 -4-> 20, 21; 16 -4-> 22; 14 has none of relation 4.
    AddEntity(10, 1, 5, "Root", "[[[Notes]]]\r\nroot\r\n");
    AddEntity(12, 1, 5, "Twelve", "[[[Notes]]]\r\ntwelve\r\n");
    AddEntity(14, 1, 6, "Fourteen", "");
    AddEntity(16, 3, 9, "Sixteen", "[[[Notes]]]\r\nsixteen\r\n");
    for (uint32_t id : {20u, 21u, 22u}) AddEntity(id, 1, 5, "Leaf" + std::to_string(id), "");
    for (uint32_t id : {12u, 14u, 16u}) AddRelation(10, 6, id, "s");
    AddRelation(12, 4, 20);
    AddRelation(12, 4, 21);
    AddRelation(16, 4, 22);
    // A relationship of another kind: entity 14 does have a target, but a second hop over relation
    // 4 must not deliver it.
    AddRelation(14, 8, 22);
    // A zeroed Hop2 means the query has one hop only, so tests of a single hop fill in Hop1 and
    // leave the rest.
    std::memset(query_, 0, sizeof(*query_));
    query_->IOId = 9;
  }

  // The rows of the plain relationship query of one ID1 and relation.
  std::vector<Row> Plain(uint32_t id1, uint16_t relation) {
    std::vector<Row> out;
    // The query takes the address of these variables, so it works on copies and the rows are built
    // from the untouched arguments.
    uint32_t id2 = 0, from = id1;
    uint16_t rel = relation;
    for (int32_t r = KVDBIO_FirstRelationship(&global_, &id2, &rel, &from, nullptr, nullptr, 1, 1);
         r == 0; r = KVDBIO_NextRelationship(&global_, &id2, &rel, &from, nullptr, nullptr, 1, 1))
      out.push_back({id1, relation, id2});
    return out;
  }
  static Row RowOf(const RelAndEntHop& hop) { return {V(hop.ID1), V(hop.Relation), V(hop.ID2)}; }
  void Hop(RelAndEntHop* hop, uint32_t id1, uint16_t relation, bool withEntity, char* memo) {
    hop->ID1 = id1;
    hop->Relation = relation;
    // Kind 1 follows the single relation in Relation; the mask test below switches to kind 3,
    // which takes a RelationMask instead.
    hop->Kind = 1;
    // Both hops get the same record unless a test replaces it, so in a join of two hops entity_
    // ends up with the entity of the second.
    hop->Entity = withEntity ? &entity_ : nullptr;
    hop->Memo = memo;
  }
  // The memo that a plain read of the entity gives.
  std::string MemoOf(uint32_t id) {
    EntityRecord e;
    // The memo call names no entity, so this read has to come first to make the wanted one
    // current. It also moves the handle's position, which is why tests call MemoOf after their
    // loops.
    EXPECT_EQ(KVDBIO_FirstEntityByID(&global_, &e, id, 1), 0);
    std::vector<char> buffer(KVIO_MEMO_BUFFER_SIZE);
    EXPECT_EQ(KVDBIO_ReadEntityMemo(&global_, buffer.data(), 1), 0);
    return buffer.data();
  }

  std::unique_ptr<RelAndEntQuery> owned_ = std::make_unique<RelAndEntQuery>();
  RelAndEntQuery* query_ = owned_.get();
  EntityRecord entity_;
  std::vector<char> memo_ = std::vector<char>(KVIO_MEMO_BUFFER_SIZE);
};

TEST_F(JoinTest, OneHopDeliversEachTargetWithItsMemo) {
  Hop(&query_->Hop1, 10, 6, true, memo_.data());
  std::vector<Row> rows;
  std::vector<std::string> memos;
  for (int32_t r = KVDBIO_FirstRelAndEnt(&global_, query_); r == 0;
       r = KVDBIO_NextRelAndEnt(&global_, query_)) {
    rows.push_back(RowOf(query_->Hop1));
    EXPECT_EQ(V(entity_.ID), V(query_->Hop1.ID2));
    memos.push_back(memo_.data());
  }
  // The loop ended because the rows ran out, not because of an error.
  EXPECT_EQ(V(global_.IoResult), -1);
  // Three rows in the order of the plain query: the targets 12, 14 and 16.
  EXPECT_EQ(rows, Plain(10, 6));
  ASSERT_EQ(memos.size(), 3u);
  EXPECT_EQ(memos[0], MemoOf(12));
  EXPECT_EQ(memos[2], MemoOf(16));
  EXPECT_NE(memos[2].find("sixteen"), std::string::npos);
  EXPECT_EQ(KVDBIO_DoneRelAndEnt(&global_, query_), 0);
}

TEST_F(JoinTest, WithoutAnEntityRecordOnlyTheRelationshipChanges) {
  Hop(&query_->Hop1, 10, 6, false, memo_.data());
  // A pattern in the record and a short text in the memo buffer show whether the query writes to
  // either.
  std::memset(&entity_, 0x5A, sizeof(entity_));
  memo_[0] = 'Q';
  memo_[1] = '\0';
  // A memo buffer is given but no entity record; the memo is then left alone as well.
  ASSERT_EQ(KVDBIO_FirstRelAndEnt(&global_, query_), 0);
  EXPECT_EQ(RowOf(query_->Hop1), Row(10, 6, 12));
  EXPECT_EQ(std::string(memo_.data()), "Q");
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&entity_)[0], 0x5A);
}

TEST_F(JoinTest, TwoHopsSkipATargetWithoutSecondHopRows) {
  Hop(&query_->Hop1, 10, 6, true, nullptr);
  // ID1 is 0 here because the query fills it from the target of the first hop: 12, then 14, then
  // 16.
  Hop(&query_->Hop2, 0, 4, true, memo_.data());
  std::vector<std::pair<Row, Row>> rows;
  for (int32_t r = KVDBIO_FirstRelAndEnt(&global_, query_); r == 0;
       r = KVDBIO_NextRelAndEnt(&global_, query_)) {
    rows.push_back({RowOf(query_->Hop1), RowOf(query_->Hop2)});
    EXPECT_EQ(V(entity_.ID), V(query_->Hop2.ID2));
  }
  EXPECT_EQ(V(global_.IoResult), -1);
  // The plain queries nested.
  std::vector<std::pair<Row, Row>> plain;
  // For each first-hop row, the plain rows of its target. Entity 14 has none for relation 4, so
  // its inner loop adds nothing and it drops out, as it must in the join.
  for (const Row& first : Plain(10, 6))
    for (const Row& second : Plain(std::get<2>(first), 4)) plain.push_back({first, second});
  EXPECT_EQ(rows, plain);
  ASSERT_EQ(rows.size(), 3u);
  // The rows are 12 to 20, 12 to 21 and 16 to 22, so the last one has moved on to the third
  // target.
  EXPECT_EQ(rows[2].second, Row(16, 4, 22));
}

TEST_F(JoinTest, TwoHopsWithBuffersOfTheirOwnReadEachEntityOnce) {
  EntityRecord first, second;
  std::vector<char> firstMemo(KVIO_MEMO_BUFFER_SIZE), secondMemo(KVIO_MEMO_BUFFER_SIZE);
  Hop(&query_->Hop1, 10, 6, true, firstMemo.data());
  // Replaces the shared record, so the first hop's entity is still there after the second hop has
  // been read.
  query_->Hop1.Entity = &first;
  Hop(&query_->Hop2, 0, 4, true, secondMemo.data());
  query_->Hop2.Entity = &second;
  struct Seen {
    uint32_t id1, id2;
    std::string memo1, memo2;
  };
  std::vector<Seen> seen;
  // Sets the counters to zero just before the query, so that they count its reads alone.
  vInitialIOCounts();
  for (int32_t r = KVDBIO_FirstRelAndEnt(&global_, query_); r == 0;
       r = KVDBIO_NextRelAndEnt(&global_, query_))
    seen.push_back({V(first.ID), V(second.ID), firstMemo.data(), secondMemo.data()});
  uint32_t c[15];
  // Read before the checks below, because MemoOf reads entities and memos too and would raise the
  // counts.
  vGetIOCounts(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11],
               &c[12], &c[13], &c[14]);
  // Targets 12, 14 and 16, then 20, 21 and 22: six records, and the two
  // memos among them (12 and 16); going back to hop 1's row reads nothing.
  EXPECT_EQ(c[0], 6u);
  EXPECT_EQ(c[5], 2u);
  ASSERT_EQ(seen.size(), 3u);
  const uint32_t expected[3][2] = {{12, 20}, {12, 21}, {16, 22}};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].id1, expected[i][0]);
    EXPECT_EQ(seen[i].id2, expected[i][1]);
    // For the second row this is still the memo of entity 12, kept in its own buffer while the
    // second hop went from 20 to 21.
    EXPECT_EQ(seen[i].memo1, MemoOf(expected[i][0]));
    EXPECT_EQ(seen[i].memo2, MemoOf(expected[i][1]));
  }
}

TEST_F(JoinTest, RepositionContinuesAfterTheRememberedRow) {
  Hop(&query_->Hop1, 10, 6, true, nullptr);
  Hop(&query_->Hop2, 0, 4, true, nullptr);
  ASSERT_EQ(KVDBIO_FirstRelAndEnt(&global_, query_), 0);
  ASSERT_EQ(KVDBIO_NextRelAndEnt(&global_, query_), 0);
  // The query structure itself remembers the row, here 12 to 21, so a copy is enough to return to
  // it. It must be taken before the loop below moves the query on.
  auto saved = std::make_unique<RelAndEntQuery>(*query_);
  std::vector<std::pair<Row, Row>> rest;
  while (KVDBIO_NextRelAndEnt(&global_, query_) == 0)
    rest.push_back({RowOf(query_->Hop1), RowOf(query_->Hop2)});
  // Another query moves the index elsewhere; the reposition brings it back.
  Plain(12, 4);
  *query_ = *saved;
  // Restoring the structure is not enough: this call moves the index back to the remembered row
  // and reads its entity again, 21 in place of the last one of the loop.
  ASSERT_EQ(KVDBIO_RepoRelAndEnt(&global_, query_), 0);
  EXPECT_EQ(V(entity_.ID), 21u);
  std::vector<std::pair<Row, Row>> again;
  while (KVDBIO_NextRelAndEnt(&global_, query_) == 0)
    again.push_back({RowOf(query_->Hop1), RowOf(query_->Hop2)});
  EXPECT_EQ(again, rest);
  // Only 16 to 22 follows the remembered row.
  EXPECT_EQ(rest.size(), 1u);
}

TEST_F(JoinTest, ADisabledRelationGivesNoneBeforeAnyRead) {
  uint8_t relations[kRelationCount];
  std::memset(relations, 1, sizeof(relations));
  // A 0 in the handle's relation table switches off that relation.
  relations[6] = 0;
  global_.relationTable = relations;
  Hop(&query_->Hop1, 10, 6, true, nullptr);
  EXPECT_EQ(KVDBIO_FirstRelAndEnt(&global_, query_), -1);
  // No target was delivered: ID2 still has the 0 it got from the fixture.
  EXPECT_EQ(V(query_->Hop1.ID2), 0u);
  // A mask loses the disabled relation.
  uint8_t mask[kRelationCount] = {};
  mask[6] = mask[4] = 1;
  query_->Hop1.Kind = 3;
  query_->Hop1.RelationMask = mask;
  // The query clears entry 6 in the caller's own mask. Relation 4 stays allowed, but entity 10 has
  // no rows of it, so the result is again -1.
  EXPECT_EQ(KVDBIO_FirstRelAndEnt(&global_, query_), -1);
  EXPECT_EQ(mask[6], 0);
  EXPECT_EQ(mask[4], 1);
  // The table is a local array while the handle belongs to the fixture, so the pointer is taken
  // out before the array goes away.
  global_.relationTable = nullptr;
}

class PositionTest : public kvtest::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // IDs follow the order of creation: 100 to 106 for type 5, 107 and 108 for type 6, then 109
    // and 110 as the two entities that the queries must leave out.
    uint32_t id = 100;
    for (const char* name : {"Able", "Abc", "Ab", "Ab", "Ab", "Baker", "Charlie"})
      AddEntity(id++, 1, 5, name, "");
    for (const char* name : {"Abbot", "Dog"}) AddEntity(id++, 1, 6, name, "");
    AddEntity(id++, 1, 7, "Absent", "");  // type not in the mask
    AddEntity(id++, 2, 5, "Ab", "");
    std::memset(mask_, 0, sizeof(mask_));
    mask_[5] = mask_[6] = 1;
  }
  // The IDs of the plain query of class 1 over the mask, by prefix.
  std::vector<uint32_t> Plain(const char* prefix) {
    // The set has one mask per class; only the first, for class 1, is given.
    TypeMaskSet set{{mask_, nullptr, nullptr}};
    std::vector<uint32_t> ids;
    EntityRecord e;
    for (int32_t r = KVDBIO_FirstEntity(&global_, &e, prefix, 1, 0, &set, 1); r == 0;
         r = KVDBIO_NextEntity(&global_, &e, prefix, 1, 0, &set, 1))
      ids.push_back(V(e.ID));
    return ids;
  }
  // Runs a page query from a start entity given by type, name and ID. The same start values are
  // passed to the first and to each following call.
  std::vector<uint32_t> Dirty(const char* prefix, uint16_t startType, const char* startName,
                              uint32_t startId) {
    std::vector<uint32_t> ids;
    EntityRecord e;
    for (int32_t r = KVDBIO_FirstNEntity_Dirty(&global_, &e, 1, mask_, prefix, 0, startType,
                                               startName, startId, 1);
         r == 0; r = KVDBIO_NextNEntity_Dirty(&global_, &e, 1, mask_, prefix, 0, startType,
                                              startName, startId, 1))
      ids.push_back(V(e.ID));
    return ids;
  }
  uint8_t mask_[kClass1TypeCount];
};

TEST_F(PositionTest, DirtyPagesGiveThePlainRowsFromTheStartEntity) {
  std::vector<uint32_t> all = Plain("");
  // Type 0, an empty name and ID 0 mean no start entity, so the page covers every row of the plain
  // query.
  EXPECT_EQ(Dirty("", 0, "", 0), all);
  std::vector<uint32_t> ab = Plain("Ab");
  EXPECT_EQ(Dirty("Ab", 0, "", 0), ab);
  // From the second of the three "Ab" entities on.
  ASSERT_GE(ab.size(), 5u);
  uint32_t second = ab[1];
  // The start entity itself is part of the page, hence the range from begin() + 1, where it
  // stands.
  EXPECT_EQ(Dirty("Ab", 5, "Ab", second), std::vector<uint32_t>(ab.begin() + 1, ab.end()));
  // From a start type after the first.
  EXPECT_EQ(Dirty("", 6, "", 0), (std::vector<uint32_t>{107, 108}));
  EXPECT_EQ(KVDBIO_DoneNEntity_Dirty(&global_, nullptr, 1, mask_, "", 0, 0, "", 0, 1), 0);
}

TEST_F(PositionTest, ADirtyPageWhoseStartEntityIsGoneResumesAtTheStartKey) {
  // The argument counts the entities in the order they were added, starting at 1 with ID 100.
  DeleteEntity(4);  // ID 103, the second "Ab"
  // Rows come by type, then name, then ID: both remaining "Ab" before "Abc" and "Able", and
  // "Abbot" last because its type is 6.
  ASSERT_EQ(Plain("Ab"), (std::vector<uint32_t>{102, 104, 101, 100, 107}));
  struct Case {
    const char* prefix;
    const char* startName;
    uint32_t startId;
    std::vector<uint32_t> want;
  } cases[] = {
      {"Ab", "Ab", 103, {102, 104, 101, 100, 107}},  // deleted
      {"Ab", "Ab", 999, {102, 104, 101, 100, 107}},  // never there
      {"Ab", "Ab", 104, {104, 101, 100, 107}},       // there: from it on
      {"Ab", "Abc", 999, {101, 100, 107}},
      {"", "Baker", 103, {105, 106, 107, 108}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.startName) + " " + std::to_string(c.startId));
    // When the start ID is not found, the page begins at the first row with the start type and
    // name. After the deletion of 103 it therefore repeats 102, rather than skipping 104 or ending
    // early.
    EXPECT_EQ(Dirty(c.prefix, 5, c.startName, c.startId), c.want);
  }
}

TEST_F(PositionTest, RepositionedEntityQueriesGoOnAsThePlainOnes) {
  TypeMaskSet set{{mask_, nullptr, nullptr}};
  std::vector<uint32_t> all = Plain("");
  // Back on the fourth row; the next rows are the plain query's.
  ASSERT_EQ(KVDBIO_RepositionEntity(&global_, "", 1, 0, &set, all[3], 2), 0);
  EntityRecord e;
  std::vector<uint32_t> rest;
  while (KVDBIO_NextEntity(&global_, &e, "", 1, 0, &set, 1) == 0) rest.push_back(V(e.ID));
  EXPECT_EQ(rest, std::vector<uint32_t>(all.begin() + 4, all.end()));
  // A name matches only entities of exactly that name.
  EXPECT_EQ(KVDBIO_RepositionEntity(&global_, "Ab", 1, 5, nullptr, 103, 2), 0);
  // A prefix query for "Ab" does deliver this entity, but repositioning compares the whole name.
  EXPECT_EQ(KVDBIO_RepositionEntity(&global_, "Ab", 1, 5, nullptr, 101, 2), -1);  // "Abc"
  EXPECT_EQ(V(global_.IoResult), -1);
  EXPECT_EQ(KVDBIO_RepositionEntity(&global_, "", 1, 5, nullptr, 999, 2), -1);
}

TEST_F(PositionTest, ExistenceByID) {
  EXPECT_EQ(KVDBIO_EntityExistsByID(&global_, 100, 1), 0);
  EXPECT_EQ(KVDBIO_EntityExistsByID(&global_, 99, 1), -1);
  EXPECT_EQ(V(global_.IoResult), -1);
  EXPECT_EQ(KVDBIO_EntityIterator(&global_, 1, 2, 3, 4, 5, 6), 0);
  EXPECT_EQ(KVDBIO_RelationshipIterator(&global_, 1, 2, 3, 4, 5, 6), -2);
  EXPECT_EQ(V(global_.IoResult), -2);
}

TEST_F(PositionTest, RelationshipRepositioningOnTheGlobalHandle) {
  AddRelation(100, 6, 101);
  AddRelation(100, 6, 102);
  AddRelation(100, 6, 103);
  // The ID2 of the wanted row comes first, then ID1 and the relation. The call works on the global
  // handle, so the Next call below goes on from there and gives 103.
  EXPECT_EQ(bRepositionRelById(102, 100, 6, 0, 1), 1);
  uint32_t id2 = 0;
  ASSERT_EQ(Next_dB3_Relationship_GR(&id2, 6, 100, 1), 0);
  EXPECT_EQ(id2, 103u);
  EXPECT_EQ(bRepositionRelByIdSql(103, 100, 6, 0, 1), 1);
  // Past the last key: still repositioned; the next row ends the range.
  EXPECT_EQ(bRepositionRelById(999, 999, 187, 0, 1), 1);
  uint8_t mask[kRelationCount] = {};
  mask[6] = 1;
  EXPECT_EQ(bRepositionRelById_old(103, 100, 6, mask, 1), 1);
  // This variant wants the exact row: there is no 104, so it answers 0, whereas the calls above
  // also accept a key past the last one.
  EXPECT_EQ(bRepositionRelById_old(104, 100, 6, mask, 1), 0);
  // Here 0 means success, the reverse of the functions above, which answer 1.
  EXPECT_EQ(RepositionBy2IdsAndRel(100, 101, 6, 1), 0);
}

}  // namespace
