// SQL mode of the entity writes: the SQL library gets the caller's arguments,
// the memo already completed and without its class and type attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "kvadoio_recorder.h"
#include "sql_forwarding.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvdbio/entity_write_api.h"

namespace {

using kvrec::Args;

// The entity e is number 42 of class 1 and type 5, and the handle's last class and type hold the
// same pair. KVDBIO_ReadEntityMemo gets the handle but no entity, so the 1 and 5 it writes into a
// memo have to come from these handle fields.
class SqlEntityWrites : public kvtest::SqlHandleTest {
 protected:
  void SetUp() override {
    SqlHandleTest::SetUp();
    // Rules set through KVSetReadonlyClassType are not tied to a handle, so one left standing
    // would make writes in a later test answer -2. They are cleared both before and after the test
    // for that reason.
    KVClearEntityRules();
    h->lockMode = 3;
    h->lastClass = 1;
    h->lastType = 5;
    // The forms without a handle parameter, such as Add_dB3_Entity_GI, work on g_global. Pointing
    // it at the fixture's handle lets the table expect the same x for both kinds of call.
    kvdbio::g_global = h.get();
    std::memset(&e, 0, sizeof(e));
    e.ID = 42;
    e.Class = 1;
    e.Type = 5;
    std::strcpy(e.Name, "Forwarded");
    // The buffer starts as an empty text and has room to grow, because the completed memo is
    // written back into the caller's buffer.
    memo.assign(32766, '\0');
  }
  void TearDown() override {
    KVClearEntityRules();
    SqlHandleTest::TearDown();
  }
  EntityRecord e;
  std::vector<char> memo;
};

TEST_F(SqlEntityWrites, EachWriteReachesItsSqlExportWithTheSameArguments) {
  EncyclopediaHandle* x = h.get();
  char* m = memo.data();
  // The list is passed without a count and closes with a 0 element.
  const uint32_t ids[] = {4, 5, 0};
  // The expected arguments are built before the first call runs, while the calls themselves change
  // the memo's text. The comparison of args therefore has to hold for the buffer's address; what
  // the buffer contained is checked through texts in the next test.
  struct Case {
    const char* target;
    std::function<int32_t()> call;
    std::vector<std::string> args;
  } cases[] = {
      {"KVADOIO_Add_Entity", [&] { return KVDBIO_AddEntity(x, &e, m, 11); },
       Args(x, &e, static_cast<const char*>(m), uint16_t{11})},
      {"Change_ADO_Entity_EI", [&] { return KVDBIO_ChangeEntity(x, &e, 1u, m, 12); },
       Args(x, &e, 1u, static_cast<const char*>(m), uint16_t{12})},
      {"Change_ADO_EntityXML_EI", [&] { return KVDBIO_ChangeEntityXML(x, 42, "<e/>", 13); },
       Args(x, 42u, "<e/>", uint16_t{13})},
      {"Delete_ADO_Entity_E", [&] { return KVDBIO_DeleteEntity(x, 42, 14); },
       Args(x, 42u, uint16_t{14})},
      {"Delete_ADO_Entities_E", [&] { return KVDBIO_DeleteEntities(x, ids, 15); },
       Args(x, static_cast<const uint32_t*>(ids), uint16_t{15})},
      {"ADO_Memo_G", [&] { return KVDBIO_ReadEntityMemo(x, m, 16); },
       Args(x, m, uint16_t{16})},
      // The forms on the global handle.
      {"KVADOIO_Add_Entity", [&] { return Add_dB3_Entity_GI(&e, m, 21); },
       Args(x, &e, static_cast<const char*>(m), uint16_t{21})},
      {"Change_ADO_Entity_EI", [&] { return Change_dB3_Entity(&e, 0u, m, 22); },
       Args(x, &e, 0u, static_cast<const char*>(m), uint16_t{22})},
      {"Delete_ADO_Entity_E", [&] { return Delete_dB3_Entity_G(43, 23); },
       Args(x, 43u, uint16_t{23})},
      {"ADO_Memo_G", [&] { return Get_dB3_Memo(m, 24); }, Args(x, m, uint16_t{24})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    kvrec::Reset();
    kvrec::SetResult(c.target, 3);
    // 77 differs from the scripted answer 3, so finding 3 afterwards proves that the write stored
    // the answer in the handle.
    h->IoResult = 77;
    EXPECT_EQ(c.call(), 3);
    ASSERT_FALSE(kvrec::Calls().empty());
    // The first call is the one compared, since a write may make more: a successful
    // KVDBIO_DeleteEntity goes on to call Delete_ADO_Files_Data.
    EXPECT_EQ(kvrec::Calls().front().name, c.target);
    EXPECT_EQ(kvrec::Calls().front().args, c.args);
    EXPECT_EQ(h->IoResult, 3);
  }
}

TEST_F(SqlEntityWrites, TheSqlLibraryGetsTheCompletedMemoWithoutAttributes) {
  std::string text = "[[[~C~]]]\r\n1\r\n[[[~T~]]]\r\n5\r\n[[[Description]]]\r\nd\r\n";
  // The extra byte copies the terminating zero along with the text.
  std::memcpy(memo.data(), text.c_str(), text.size() + 1);
  ASSERT_EQ(KVDBIO_AddEntity(h.get(), &e, memo.data(), 11), 0);
  ASSERT_EQ(kvrec::Calls().size(), 1u);
  // Index 2 is the memo, after the handle and the entity. The text sent must have lost its ~C~
  // attribute and gained a GUID section that the caller never supplied.
  const std::string sent = kvrec::Calls()[0].texts[2];
  EXPECT_EQ(sent.find("~C~"), std::string::npos);
  EXPECT_NE(sent.find("[[[GUID]]]"), std::string::npos);
  // The caller's buffer stays as sent.
  EXPECT_EQ(std::string(memo.data()), sent);

  // A null memo reaches the SQL library as an empty text completed by us.
  kvrec::Reset();
  ASSERT_EQ(KVDBIO_AddEntity(h.get(), &e, nullptr, 11), 0);
  ASSERT_EQ(kvrec::Calls().size(), 1u);
  EXPECT_NE(kvrec::Calls()[0].texts[2].find("[[[GUID]]]"), std::string::npos);
}

TEST_F(SqlEntityWrites, TheMemoReadGetsTheClassAndTypeAttributes) {
  // raw[1] is the caller's own buffer. The stub leaves a bare description there, and the read then
  // has to put the two attributes in front of it in that same buffer.
  kvrec::OnCall("ADO_Memo_G", [](const kvrec::Call& call) {
    std::strcpy(reinterpret_cast<char*>(call.raw[1]), "[[[Description]]]\r\nx\r\n");
    return intptr_t{0};
  });
  ASSERT_EQ(KVDBIO_ReadEntityMemo(h.get(), memo.data(), 3), 0);
  EXPECT_EQ(std::string(memo.data()),
            "[[[~C~]]]\r\n1\r\n[[[~T~]]]\r\n5\r\n[[[Description]]]\r\nx\r\n");
}

TEST_F(SqlEntityWrites, RefusedWritesReachNoSqlExport) {
  // The rule matches the class and type of e, so add and change can refuse with -2 from the record
  // alone.
  KVSetReadonlyClassType(1, 5, TRUE);
  EXPECT_EQ(KVDBIO_AddEntity(h.get(), &e, memo.data(), 11), -2);
  EXPECT_EQ(KVDBIO_ChangeEntity(h.get(), &e, 0, nullptr, 12), -2);
  EXPECT_TRUE(kvrec::Calls().empty());
  // A delete asks for the entity's class and type first, then refuses.
  kvrec::OnCall("ADO_Entity_Via_Id_EI", [](const kvrec::Call& call) {
    // KVDBIO_DeleteEntity is given just an id, so the class and type for the rule check must come
    // from this looked-up record.
    auto* r = reinterpret_cast<EntityRecord*>(call.raw[1]);
    r->Class = 1;
    r->Type = 5;
    return intptr_t{0};
  });
  EXPECT_EQ(KVDBIO_DeleteEntity(h.get(), 42, 14), -2);
  // The lookup is closed by its Done call even though the delete is refused, and no delete export
  // follows.
  EXPECT_EQ(kvrec::CallNames(), (std::vector<std::string>{"ADO_Entity_Via_Id_EI", "Done_ADO_Entity_Via_Id_EI"}));
  const int32_t lastClass = h->lastClass;  // packed field, read by value
  EXPECT_EQ(lastClass, 1);
  EXPECT_EQ(h->IoResult, -2);
}

TEST_F(SqlEntityWrites, ADeleteTidiesTheStoredFilesOfTheEntity) {
  ASSERT_EQ(KVDBIO_DeleteEntity(h.get(), 42, 14), 0);
  ASSERT_EQ(kvrec::Calls().size(), 2u);
  EXPECT_EQ(kvrec::Calls()[1].name, "Delete_ADO_Files_Data");
  // The entity's id 42 is zero-padded in the file name, and the wildcard covers whatever
  // extensions its stored files have.
  EXPECT_EQ(kvrec::Calls()[1].texts[1], "DEF0000000042.*");
}

}  // namespace
