// Entity queries on a real file repository: prefixes over the name index,
// type masks, the choosers, lookups by ID, the type-presence mask, the older
// interface and the I/O-log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entity_store_fixture.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/join_api.h"

namespace {

// Stores a fixed set of entities and checks which ids each query delivers, in what order and with
// which end code. Walk drives the chooser interface: First places the search, Next goes on with
// the same arguments until the result is not 0, and Done closes it. The position and IoResult live
// in the shared handle h_. Nothing found gives -1, the end of the rows -4, and a refused or failed
// call -2. A second fixture refills the store over a name-only index and runs the same tables
// again.
struct Row {
  uint32_t id;
  uint16_t cls;
  uint16_t type;
  std::string name;
};

// The store of every test: several classes and types, duplicate names, and a
// deleted entity between live ones.
const std::vector<Row> kStore = {
    {10, 1, 4, "Aardvark"}, {11, 1, 5, "Alpha"},  {12, 1, 5, "Alpine"},   {13, 1, 5, "Beta"},
    {14, 1, 5, "Beta"},     {15, 1, 5, "Gamma"},  {16, 1, 6, "Alpha six"}, {20, 2, 3, "Zed"},
    {21, 2, 3, "Zebra"},    {30, 3, 267, "Last"},
};
// Alpaca sorts before Alpha, so it would be the first row of class 1, type 5 if a walk over the
// whole type did not leave it out.
constexpr uint32_t kDeletedId = 17;  // class 1, type 5, "Alpaca"

struct PrefixCase {
  const char* label;
  uint16_t cls, type;
  const char* prefix;
  std::vector<uint32_t> ids;
  int32_t end;  // what ends the walk: -1 from First, -4 from Next
};

// Rows come in name order, not id order: "Ze" gives 21 (Zebra), then 20 (Zed). Equal names come in
// the order in which kStore adds them, here 13 before 14.
const std::vector<PrefixCase> kPrefixCases = {
    {"first key of the index", 1, 4, "", {10}, -4},
    {"two letters", 1, 5, "Al", {11, 12}, -4},
    {"duplicate names by record order", 1, 5, "Beta", {13, 14}, -4},
    {"whole type, deleted one left out", 1, 5, "", {11, 12, 13, 14, 15}, -4},
    {"middle of the index", 2, 3, "Ze", {21, 20}, -4},
    {"last key of the index", 3, 267, "", {30}, -4},
    {"last key, exact name", 3, 267, "Last", {30}, -4},
    {"no name with the prefix", 1, 5, "Q", {}, -1},
    {"only the deleted name", 1, 5, "Alpac", {}, -1},
    {"past the last key", 3, 300, "", {}, -1},
    {"type without entities", 1, 7, "", {}, -1},
    {"case matters", 1, 5, "al", {}, -1},
};

struct MaskCase {
  const char* label;
  std::vector<int> class1, class2, class3;  // empty: no mask for the class
  const char* prefix;
  std::vector<uint32_t> ids;
  int32_t end;
};

// Masks are searched class by class, then type by type, then by name. With the prefix "Al", type 4
// gives nothing because Aardvark does not match, type 5 gives 11 and 12, and type 6 gives 16. A
// class without a match does not end the search: in the fourth case class 2 yields nothing and 30
// still follows.
const std::vector<MaskCase> kMaskCases = {
    {"two types of one class", {4, 6}, {}, {}, "", {10, 16}, -4},
    {"types and a prefix", {4, 5, 6}, {}, {}, "Al", {11, 12, 16}, -4},
    {"several classes", {6}, {3}, {267}, "", {16, 21, 20, 30}, -4},
    {"a class with nothing", {}, {1151 - 1}, {267}, "", {30}, -4},
    {"nothing matches", {7}, {}, {}, "", {}, -1},
};

class EntityQueryTest : public kvtest::EntityStoreTest {
 protected:
  void SetUp() override {
    EntityStoreTest::SetUp();
    Fill();
  }

  virtual void Fill() {
    for (const Row& r : kStore) PutEntity(r.id, r.cls, r.type, r.name, "[[[Note]]]\r\nx\r\n");
    RemoveEntity(PutEntity(kDeletedId, 1, 5, "Alpaca"));
  }

  // Every id a chooser query delivers, and the result that ended it.
  std::vector<uint32_t> Walk(uint16_t cls, uint16_t type, const char* prefix, TypeMaskSet* masks,
                             int32_t* end) {
    std::vector<uint32_t> ids;
    EntityRecord e;
    int32_t r = KVDBIO_FirstEntity(h_, &e, prefix, cls, type, masks, 7);
    while (r == 0) {
      ids.push_back(uint32_t{e.ID});
      r = KVDBIO_NextEntity(h_, &e, prefix, cls, type, masks, 7);
    }
    *end = r;
    KVDBIO_DoneEntity(h_, &e, prefix, cls, type, masks, 7);
    return ids;
  }

  void ExpectPrefixCases() {
    for (const PrefixCase& c : kPrefixCases) {
      SCOPED_TRACE(c.label);
      int32_t end = 0;
      EXPECT_EQ(Walk(c.cls, c.type, c.prefix, nullptr, &end), c.ids);
      EXPECT_EQ(end, c.end);
      // Read after Walk has called Done, so this also shows that Done leaves the code of the last
      // First or Next in place.
      EXPECT_EQ(h_->IoResult, c.end);
    }
  }

  void ExpectMaskCases() {
    for (const MaskCase& c : kMaskCases) {
      SCOPED_TRACE(c.label);
      // The set holds bare pointers into these vectors, so they must live until Walk returns.
      // mask[0] belongs to class 1, and an entry left null means that the class has no mask.
      std::vector<uint8_t> m1 = Mask(1, c.class1), m2 = Mask(2, c.class2), m3 = Mask(3, c.class3);
      TypeMaskSet set{};
      if (!c.class1.empty()) set.mask[0] = m1.data();
      if (!c.class2.empty()) set.mask[1] = m2.data();
      if (!c.class3.empty()) set.mask[2] = m3.data();
      int32_t end = 0;
      EXPECT_EQ(Walk(0, 0, c.prefix, &set, &end), c.ids);
      EXPECT_EQ(end, c.end);
    }
  }

  // The class-1 types that the type mask keeps from a mask of all.
  std::vector<int> TypesWithEntities() {
    std::vector<uint8_t> all(kClass1TypeCount, 1);
    EXPECT_EQ(KVDBIO_SetEntityTypeMask(h_, 1, all.data(), 7), 0);
    std::vector<int> kept;
    for (int t = 0; t < kClass1TypeCount; ++t)
      if (all[t]) kept.push_back(t);
    return kept;
  }

  std::vector<uint8_t> Mask(uint16_t cls, std::vector<int> types) {
    // One byte per type, as long as the type count of the class. A type is used as an index
    // without a check, so it must lie below that count.
    std::vector<uint8_t> m(cls == 1 ? kClass1TypeCount
                                    : cls == 2 ? kClass2TypeCount : kClass3TypeCount);
    for (int t : types) m[t] = 1;
    return m;
  }
};

TEST_F(EntityQueryTest, PrefixQueriesOverTheNameIndex) {
  ExpectPrefixCases();
  EXPECT_TRUE(boxes_.texts.empty());
}

// An older encyclopedia whose name index holds the name alone, filled
// through the entity writers.
class NameOnlyIndexQueryTest : public EntityQueryTest {
 protected:
  void Fill() override {
    // The set is closed before the index file is replaced and opened again afterwards, so that the
    // handle takes up the new key form: bKeyHasClass must come out as 0 before the writers add
    // anything.
    Close_dB3_Databases_E(h_, 1);
    ASSERT_EQ(dBicreat((ency_ + "ENTITYN.NDX").c_str(), "NAME", 80, 'C'), KVIO_OK);
    ASSERT_EQ(Open_dB3_Databases_E(ency_.c_str(), h_, 0, 0, 1), 0);
    ASSERT_EQ(+h_->bKeyHasClass, 0u);
    for (const Row& r : kStore)
      ASSERT_EQ(Add(r.id, r.cls, r.type, r.name.c_str(), "[[[Note]]]\r\nx\r\n"), 0);
    ASSERT_EQ(Add(kDeletedId, 1, 5, "Alpaca", ""), 0);
    ASSERT_EQ(KVDBIO_DeleteEntity(h_, kDeletedId, 7), 0);
  }
};

TEST_F(NameOnlyIndexQueryTest, QueriesFindWhatTheWritersStored) {
  ExpectPrefixCases();
  // By name alone "Last" comes before "Zebra", yet the expected order for several classes is still
  // 16, 21, 20, 30. The search has to go type by type and pass over names that belong to other
  // types.
  ExpectMaskCases();
  EXPECT_EQ(TypesWithEntities(), (std::vector<int>{4, 5, 6}));
  // Dirty pages: from a start entity, and on into the next type of the mask.
  std::vector<uint8_t> m1 = Mask(1, {5, 6});
  std::vector<uint32_t> ids;
  EntityRecord e;
  // The start entity is type 5, "Beta", id 14, and it is included. Id 13 has the same name and is
  // left out by its id; then come 15 and, in type 6, 16.
  for (int32_t r = KVDBIO_FirstNEntity_Dirty(h_, &e, 1, m1.data(), "", 0, 5, "Beta", 14, 7); r == 0;
       r = KVDBIO_NextNEntity_Dirty(h_, &e, 1, m1.data(), "", 0, 5, "Beta", 14, 7))
    ids.push_back(uint32_t{e.ID});
  EXPECT_EQ(ids, (std::vector<uint32_t>{14, 15, 16}));
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(EntityQueryTest, RowsCarryTheEntityAndItsMemoReference) {
  EntityRecord e;
  ASSERT_EQ(KVDBIO_FirstEntity(h_, &e, "Gam", 1, 5, nullptr, 7), 0);
  EXPECT_STREQ(e.Name, "Gamma");
  EXPECT_EQ(uint32_t{e.ID}, 15u);
  EXPECT_EQ(int{e.Class}, 1);
  EXPECT_EQ(int{e.Type}, 5);
  EXPECT_STREQ(e.Audit, "TESTER");
  char memo[KVIO_MEMO_BUFFER_SIZE];
  // memoRef belongs to the row delivered last, so the memo is read before the next query replaces
  // it.
  ASSERT_EQ(dBgetm(h_->hEntityDbt, h_->memoRef, memo), 0);
  EXPECT_STREQ(memo, "[[[Note]]]\r\nx\r\n");

  // The file form hands over the ENTITY record itself.
  char row[148];
  ASSERT_EQ(First_dB3_Entity_EECT(h_, row, "Zeb", 2, 3, 7), 0);
  EXPECT_EQ(std::string(row, 5), "Zebra");
  // The id is a ten-character field at offset 80, filled with blanks on the left. The memo
  // reference takes the last ten bytes, 138 to 147.
  EXPECT_EQ(std::string(row + 80, 10), "        21");
  EXPECT_EQ(std::memcmp(row + 138, h_->memoRef, 10), 0);
  EXPECT_EQ(Next_dB3_Entity_EECT(h_, row, "Zeb", 2, 3, 7), -4);
}

TEST_F(EntityQueryTest, AnOverlongPrefixIsCutToTheNameWidth) {
  // These 305 characters are cut to 80, which still hold x's, so "Alpha" does not match. The
  // longer name below loses just its "tail" and finds the entity.
  std::string prefix = "Alpha" + std::string(300, 'x');
  EntityRecord e;
  EXPECT_EQ(KVDBIO_FirstEntity(h_, &e, prefix.c_str(), 1, 5, nullptr, 7), -1);
  std::string name80 = std::string(80, 'N');
  PutEntity(40, 1, 8, name80);
  std::string longer = name80 + "tail";
  ASSERT_EQ(KVDBIO_FirstEntity(h_, &e, longer.c_str(), 1, 8, nullptr, 7), 0);
  EXPECT_EQ(uint32_t{e.ID}, 40u);
}

TEST_F(EntityQueryTest, MasksSelectSomeTypes) {
  ExpectMaskCases();
}

TEST_F(EntityQueryTest, OneClassMaskAndItsFallBack) {
  std::vector<uint8_t> m1 = Mask(1, {4, 6}), m3 = Mask(3, {267});
  TypeMaskSet set{};
  set.mask[0] = m1.data();
  set.mask[2] = m3.data();
  int32_t end = 0;
  // Class 1 with type 0 searches only the class-1 mask.
  EXPECT_EQ(Walk(1, 0, "", &set, &end), (std::vector<uint32_t>{10, 16}));
  EXPECT_EQ(end, -4);
  // Class 2 has no mask in the set: every class with a mask is searched.
  EXPECT_EQ(Walk(2, 0, "", &set, &end), (std::vector<uint32_t>{10, 16, 30}));
  EXPECT_EQ(end, -4);
}

TEST_F(EntityQueryTest, TypeTablesDecideWhichTypesAreSearched) {
  // Class-1 table: rows of 9 bytes, bit 0 of the row's first word = defined.
  std::vector<uint8_t> table1(kClass1TypeCount * 9, 0);
  table1[4 * 9] = 1;  // only type 4 defined
  // Class-3 table: rows of 14 bytes, byte 1 = defined; 267 is left undefined.
  std::vector<uint8_t> table3(kClass3TypeCount * 14, 0);
  h_->typeTable1 = table1.data();
  h_->typeTable3 = table3.data();
  std::vector<uint8_t> m1 = Mask(1, {4, 5, 6}), m3 = Mask(3, {267});
  TypeMaskSet set{};
  set.mask[0] = m1.data();
  set.mask[2] = m3.data();
  int32_t end = 0;
  // The mask asks for types 4, 5 and 6, but the class-1 table defines 4 alone, so 10 is the one
  // row of that class. Id 30 is delivered although its row in table3 is zero: the class-3 table
  // does not bar the type from this search.
  EXPECT_EQ(Walk(0, 0, "", &set, &end), (std::vector<uint32_t>{10, 30}));
  EXPECT_EQ(end, -4);
  // The tables are local to the test, so the handle must not keep pointers to them into TearDown.
  h_->typeTable1 = nullptr;
  h_->typeTable3 = nullptr;
}

TEST_F(EntityQueryTest, ChoosersRefuseWhatTheyCannotSearch) {
  EntityRecord e;
  TypeMaskSet none{};
  std::vector<uint8_t> m1 = Mask(1, {5});
  TypeMaskSet set{};
  set.mask[0] = m1.data();
  struct Refused {
    const char* label;
    uint16_t cls, type;
    TypeMaskSet* masks;
  };
  const std::vector<Refused> cases = {
      {"no mask set", 0, 0, nullptr},
      {"three null masks", 0, 0, &none},
      {"class without type and no mask set", 2, 0, nullptr},
      {"class 4 with a type", 4, 1, &set},
      {"class 4 without a type", 4, 0, &set},
      {"class 65535", 65535, 0, &set},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    // 99 is not a result of these calls, so the test can see whether IoResult was written: First
    // stores its refusal there, Done does not. A refusal is -2, which keeps it apart from the -1
    // of a search without rows.
    h_->IoResult = 99;
    EXPECT_EQ(KVDBIO_FirstEntity(h_, &e, "", c.cls, c.type, c.masks, 7), -2);
    EXPECT_EQ(h_->IoResult, -2);
    EXPECT_EQ(KVDBIO_NextEntity(h_, &e, "", c.cls, c.type, c.masks, 7), -2);
    h_->IoResult = 99;
    EXPECT_EQ(KVDBIO_DoneEntity(h_, &e, "", c.cls, c.type, c.masks, 7), -2);
    EXPECT_EQ(h_->IoResult, 99) << "Done leaves IoResult";
    EXPECT_EQ(KVDBIO_OneOfEntity(h_, &e, "", c.cls, c.type, c.masks, 7), -2);
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(EntityQueryTest, NextOfAClassMaskOnAnotherClassFails) {
  char row[148];
  ASSERT_EQ(First_dB3_Entity_EECT(h_, row, "", 2, 3, 7), 0);
  std::vector<uint8_t> m1 = Mask(1, {5});
  // The handle still stands on a class 2 row. Next with a mask for class 1 has no row of its own
  // to go on from and fails; it does not start a new search.
  EXPECT_EQ(Next_dB3_Entity_EES(h_, row, "", 1, m1.data(), 7), -2);
}

TEST_F(EntityQueryTest, OneOfDeliversTheFirstRow) {
  EntityRecord e;
  EXPECT_EQ(KVDBIO_OneOfEntity(h_, &e, "B", 1, 5, nullptr, 7), 0);
  EXPECT_EQ(uint32_t{e.ID}, 13u);
  EXPECT_EQ(OneOf_dB3_Entity_EICT(h_, &e, "Gam", 1, 5, 7), 0);
  EXPECT_EQ(uint32_t{e.ID}, 15u);
  std::vector<uint8_t> m3 = Mask(3, {267});
  EXPECT_EQ(OneOf_dB3_Entity_EIS(h_, &e, "", 3, m3.data(), 7), 0);
  EXPECT_EQ(uint32_t{e.ID}, 30u);
  // The mask selects type 267, and the class 2 entities have type 3, so the search comes back
  // empty with -1 and is not refused.
  EXPECT_EQ(OneOf_dB3_Entity_EIS(h_, &e, "", 2, m3.data(), 7), -1)
      << "the class-3 mask does not serve class 2";
  char row[148];
  EXPECT_EQ(OneOf_dB3_Entity_GECT(row, "Zed", 2, 3, 7), 0);
  EXPECT_EQ(std::string(row, 3), "Zed");
}

TEST_F(EntityQueryTest, LookupsById) {
  EntityRecord e;
  ASSERT_EQ(KVDBIO_FirstEntityByID(h_, &e, 14, 7), 0);
  EXPECT_STREQ(e.Name, "Beta");
  EXPECT_EQ(uint32_t{e.ID}, 14u);
  EXPECT_NE(std::string(h_->memoRef, 10), std::string(10, ' '));
  EXPECT_EQ(KVDBIO_OneOfEntityByID(h_, &e, 30, 7), 0);
  EXPECT_STREQ(e.Name, "Last");

  struct Miss {
    const char* label;
    uint32_t id;
  };
  // Ids 1, 17 and 18 have a larger live id after them, 99999 has none. A lookup must not hand over
  // such a neighbour's record.
  for (const Miss& m : std::vector<Miss>{{"below every id", 1},
                                         {"between ids", 18},
                                         {"deleted", kDeletedId},
                                         {"above every id", 99999}}) {
    SCOPED_TRACE(m.label);
    EXPECT_EQ(KVDBIO_FirstEntityByID(h_, &e, m.id, 7), -1);
    EXPECT_EQ(h_->IoResult, -1);
  }
  EXPECT_TRUE(boxes_.texts.empty()) << "a miss is not reported";

  char row[148];
  EXPECT_EQ(dB3_Entity_Via_Id_GE(row, 20, 7), 0);
  EXPECT_EQ(std::string(row, 3), "Zed");
  EXPECT_EQ(std::string(row + 80, 10), "        20");
  EXPECT_EQ(Get_dB3_Entity_Via_Id(&e, 11, 7), 0);
  EXPECT_STREQ(e.Name, "Alpha");
  EXPECT_EQ(h_->IoResult, 0);
}

TEST_F(EntityQueryTest, EngineFailuresAreReportedByNumber) {
  EntityRecord e;
  uint32_t idIndex = h_->hEntityIdNdx;
  h_->hEntityIdNdx = 0xdead;  // not an open index
  EXPECT_EQ(KVDBIO_FirstEntityByID(h_, &e, 14, 7), -2);
  // The real number is put back right after the call, since later calls and the closing of the set
  // need it. Unlike a miss, the failure gives -2 and a message box with the error number.
  h_->hEntityIdNdx = idIndex;
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_NE(boxes_.texts[0].find("4601"), std::string::npos) << boxes_.texts[0];

  uint32_t names = h_->hEntityNameNdx;
  h_->hEntityNameNdx = 0xdead;
  EXPECT_EQ(KVDBIO_FirstEntity(h_, &e, "", 1, 5, nullptr, 7), -2);
  h_->hEntityNameNdx = names;
  ASSERT_EQ(boxes_.texts.size(), 2u);
  EXPECT_NE(boxes_.texts[1].find("4101"), std::string::npos) << boxes_.texts[1];
}

TEST_F(EntityQueryTest, TypeMaskKeepsTypesThatHaveEntities) {
  EXPECT_EQ(TypesWithEntities(), (std::vector<int>{4, 5, 6}));
  std::vector<int> kept;

  // Types the caller left out stay out; types not defined are dropped.
  std::vector<uint8_t> table1(kClass1TypeCount * 9, 0xff);
  table1[6 * 9] = 0;
  h_->typeTable1 = table1.data();
  std::vector<uint8_t> some(kClass1TypeCount, 0);
  // Of the three types asked for, 6 has an entity but is undefined, 7 is defined but has no
  // entity, and 5 alone passes both tests. Type 4 would pass too but was not asked for, so the
  // call must not set it.
  some[5] = some[6] = some[7] = 1;
  EXPECT_EQ(KVDBIO_SetEntityTypeMask(h_, 1, some.data(), 7), 0);
  h_->typeTable1 = nullptr;
  kept.clear();
  for (int t = 0; t < kClass1TypeCount; ++t)
    if (some[t]) kept.push_back(t);
  EXPECT_EQ(kept, (std::vector<int>{5}));

  std::vector<uint8_t> c3(kClass3TypeCount, 1);
  EXPECT_EQ(KVDBIO_SetEntityTypeMask(h_, 3, c3.data(), 7), 0);
  EXPECT_EQ(c3[267], 1);
  EXPECT_EQ(c3[266] + c3[268] + c3[0], 0);
  EXPECT_EQ(KVDBIO_SetEntityTypeMask(h_, 4, c3.data(), 7), -2);
  EXPECT_EQ(KVDBIO_SetEntityTypeMask(h_, 1, nullptr, 7), -2);
}

TEST_F(EntityQueryTest, GlobalHandleAndOlderInterface) {
  EntityRecord e;
  std::vector<uint8_t> m1 = Mask(1, {6}), zero2(kClass2TypeCount, 0), m3 = Mask(3, {267});
  // An all-zero mask leaves its class out.
  std::vector<uint32_t> ids;
  h_->IoResult = 99;
  // No handle is passed: the call goes through the global handle, and the 31 found in h_->IOId
  // shows that it is the same one. Type 6 gives 16, the zero mask gives nothing for class 2, and
  // type 267 gives 30.
  int32_t r = Get_First_dB3_Entity(&e, "", m1.data(), zero2.data(), m3.data(), 31);
  EXPECT_EQ(h_->IOId, 31);
  while (r == 0) {
    ids.push_back(uint32_t{e.ID});
    r = Get_Next_dB3_Entity(&e, "", m1.data(), zero2.data(), m3.data(), 31);
  }
  EXPECT_EQ(r, -4);
  EXPECT_EQ(h_->IoResult, -4);
  EXPECT_EQ(Get_Done_dB3_Entity(&e, "", m1.data(), zero2.data(), m3.data(), 31), 0);
  EXPECT_EQ(ids, (std::vector<uint32_t>{16, 30}));

  EXPECT_EQ(GetSpecificEntityByClass(&e, "Al", 1, m1.data(), 31), 0);
  EXPECT_EQ(uint32_t{e.ID}, 16u);
  EXPECT_EQ(GetNextSpecificEntityByClass(&e, "Al", 1, m1.data(), 31), -4);

  EXPECT_EQ(First_dB3_Entity_GICT(&e, "Be", 1, 5, 31), 0);
  EXPECT_EQ(Next_dB3_Entity_GICT(&e, "Be", 1, 5, 31), 0);
  EXPECT_EQ(uint32_t{e.ID}, 14u);
  EXPECT_EQ(Next_dB3_Entity_GICT(&e, "Be", 1, 5, 31), -4);
  EXPECT_EQ(h_->IoResult, -4);

  char row[148];
  r = First_dB3_Entity(h_, row, "", nullptr, nullptr, m3.data(), 31);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(std::string(row, 4), "Last");
  EXPECT_EQ(Next_dB3_Entity(h_, row, "", nullptr, nullptr, m3.data(), 31), -4);
  // A zero mask between two null ones counts as not found (-1) here, while the chooser refuses a
  // set of three null masks with -2.
  EXPECT_EQ(First_dB3_Entity(h_, row, "", nullptr, zero2.data(), nullptr, 31), -1)
      << "no class left to search";
}

TEST_F(EntityQueryTest, TracedCallsWriteTheirLinesAndCount) {
  TraceCalls();
  // The counter is global, so its growth is compared: the four calls below add 4.
  // KVDBIO_FirstEntity passes its work on to First_dB3_Entity_EECT, counts once and is logged
  // under that name.
  uint32_t calls = kvdbio::g_ioCallCount;
  EntityRecord e;
  ASSERT_EQ(KVDBIO_FirstEntity(h_, &e, "Al", 1, 5, nullptr, 77), 0);
  // No entity has id 42; a lookup that finds nothing is still traced and counted.
  ASSERT_EQ(KVDBIO_FirstEntityByID(h_, &e, 42, 78), -1);
  std::vector<uint8_t> m(kClass2TypeCount, 1);
  ASSERT_EQ(KVDBIO_SetEntityTypeMask(h_, 2, m.data(), 79), 0);
  // A mask that selects no type still leaves the search's own line.
  char row[148];
  std::vector<uint8_t> none(kClass3TypeCount, 0);
  EXPECT_EQ(First_dB3_Entity_EES(h_, row, "", 3, none.data(), 80), -1);
  EXPECT_EQ(kvdbio::g_ioCallCount, calls + 4);
  EXPECT_EQ(h_->IOId, 80);
  std::string log = IoLogText();
  EXPECT_NE(log.find(" First_dB3_Entity_EES 3 80\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" First_dB3_Entity_EECT 1 5 77\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" dB3_Entity_Via_Id_EE 42 78\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" KVDBIO_SetEntityTypeMask 2 79\r\n"), std::string::npos) << log;
}

}  // namespace
