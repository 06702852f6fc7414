/*
 * Checks how a recordset row becomes an entity record, and two helpers that shape the query behind
 * it: the join that brings in the counts of Entity_Flags, and the lock type used to open. Read
 * scripts a single row, opens it and passes it to InternalizeEntityRow; the tests then look at the
 * fields of the shared record. Row values are set by position but read by column name, so the
 * column list and the row must stay in step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "kvadoio/kvadoio.h"
#include "kvcom/variant.h"
#include "sql/store/store_fixture.h"
#include "store/entity_cursor.h"

namespace kvtest {
namespace {

using kvadoio::store::InternalizeEntityRow;

// Adds to the store fixture a way to read one hand-made row, so the conversion can be tested
// without a First or Next in between.
class EntityRowTest : public StoreTest {
 public:
  // The single row of a scripted recordset, read into the record.
  void Read(std::vector<Column> columns, kvado::Row row, const char* prefix = nullptr) {
    script.on_exact("SELECT * FROM Entity WHERE ID = 1").rows(std::move(columns), {std::move(row)});
    kvado::RecordsetPtr rs = kvado::Recordset::Create();
    rs->Open("SELECT * FROM Entity WHERE ID = 1", kvadoio::ConnectionIn(cb, 1), 0, 1, 1);
    // Fills the record with a pattern, so a field the reader forgets to set does not pass for a
    // zero.
    std::memset(&record, 0xEE, sizeof record);
    InternalizeEntityRow(&h, &record, rs, prefix, false);
  }
};

// The low byte holds either a kind or a code. With bit 3 set and bit 0 clear, as in 10 (binary
// 1010), it is a kind and sets one flag; 9 (binary 1001) has bit 0 set and counts as a code.
TEST_F(EntityRowTest, AssociationCodesLandInTheirBits) {
  struct Case {
    int16_t to, from;
    uint16_t flags;
    uint32_t toAssc;
    uint8_t digit;
  };
  // ToAssc codes move up by 12 bits and FromAssc codes by 8, so 3 gives 0x3000 and 5 gives 0x0500.
  // The high byte of ToAssc goes to the record's ToAssc, 0x0700 giving 7. The high byte of
  // FromAssc is a digit character: 0x32 is '2' and gives 2.
  const Case cases[] = {
      {10, 0, 0x0020, 0, 0},             // bit 3 without bit 0: the kind only
      {3, 0, 0x3000, 0, 0},              // the code in bits 12 and 13
      {0x0103, 0, 0x3000, 1, 0},         // 0x100 sets bit 0 of the flags
      {0x0700, 0, 0x0000, 7, 0},         // all three flags, code 0
      {0, 0x3205, 0x0500, 0, 2},         // digit from the high byte
      {0, 10, 0x0010, 0, 0},             // the FromAssc kind only
      {0, 9, 0x0900, 0, 0},              // bit 0 set: the code after all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.to << "/" << c.from);
    kvado::Row row = Entity("A", 1);
    row[9] = Value(c.to);
    row[10] = Value(c.from);
    script.clear_log();
    Read(Columns(), row);
    // The unary plus makes a promoted copy. The macro then binds its reference to that copy and
    // not to the record's field, and a one-byte field prints as a number.
    EXPECT_EQ(+record.Flags, c.flags);
    EXPECT_EQ(+record.ToAssc, c.toAssc);
    EXPECT_EQ(+record.FromAssc, c.digit);
  }
}

TEST_F(EntityRowTest, FieldsAreReadByNameAndCutWithoutSplittingText) {
  kvado::Row row = Entity(nullptr, 77, 3, 1286);
  row[4] = Value(int16_t(1));
  row[6] = Value(int32_t(4242));
  // Ten characters for a field that holds seven; the rest is cut off.
  row[7] = Value("ABCDEFGHIJ");
  Read(Columns(), row);
  EXPECT_STREQ(record.Name, "");
  EXPECT_EQ(+record.ID, 77u);
  EXPECT_EQ(+record.Class, 3);
  EXPECT_EQ(+record.Type, 1286);
  EXPECT_EQ(+record.TypeCopy, 1286u);
  EXPECT_EQ(+record.SeqNum, 4242u);
  EXPECT_STREQ(record.Audit, "ABCDEFG");
  EXPECT_EQ(+record.Flags, 0x8000);
  EXPECT_EQ(+record.UpdateDate, 0u);
  EXPECT_EQ(+record.WID, 0u);  // cleared, not left from before
  EXPECT_EQ(+record.NorvaSendFlags, 0u);

  // 95 characters come back as 80, with the terminator at index 80.
  const std::string longName(95, 'n');
  Read(Columns(), Entity(longName.c_str(), 1));
  EXPECT_EQ(std::string(record.Name), longName.substr(0, 80));
  EXPECT_EQ(+record.Name[80], '\0');
}

TEST_F(EntityRowTest, UpdateDateIsLocalTimeAndZeroBefore1970) {
  struct Case {
    kvcom::DateParts parts;
    bool before1970;
  };
  // The second date lies before the epoch, where an unsigned count of seconds has no value, so 0
  // is expected.
  for (const Case& c : {Case{{2021, 6, 15, 12, 30, 5}, false}, Case{{1969, 12, 1, 0, 0, 0}, true}}) {
    DATE date = 0;
    ASSERT_TRUE(kvcom::ole_date_from_parts(c.parts, &date));
    kvado::Row row = Entity("A", 1);
    row[8] = Value::from_date(date);
    Read(Columns(), row);
    if (c.before1970) {
      EXPECT_EQ(+record.UpdateDate, 0u);
      continue;
    }
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so June 2021 is 121 and 5.
    tm.tm_year = 121, tm.tm_mon = 5, tm.tm_mday = 15, tm.tm_hour = 12, tm.tm_min = 30, tm.tm_sec = 5;
    // Lets mktime work out daylight saving for that day, so the test holds in any time zone.
    tm.tm_isdst = -1;
    EXPECT_EQ(+record.UpdateDate, static_cast<uint32_t>(std::mktime(&tm)));
  }
}

TEST_F(EntityRowTest, OracleAuditAndPrefixedCountsAreReadUnderTheirNames) {
  Use(true);
  h.norvaWanted = 1;
  std::vector<Column> columns;
  for (Column c : Columns(true)) {
    // Columns of the flags table carry the prefix plus f, the others the bare prefix. The reader
    // is given only e2 and has to form e2f itself.
    c.name = (c.name == "DDID" || c.name.find("NORVA") != std::string::npos ? "e2f" : "e2") + c.name;
    columns.push_back(c);
  }
  kvado::Row row = Entity("Pref", 9);
  row[7] = Value("ora");
  // In column order: DDID, to be sent, sent, link in, link out. A count above 0 sets its bit; 0
  // and NULL leave it clear.
  for (Value v : {Value(int32_t(9)), Value(int32_t(3)), Value::null(), Value(int32_t(0)), Value(int32_t(1))})
    row.push_back(v);
  Read(columns, row, "e2");
  EXPECT_STREQ(record.Name, "Pref");
  EXPECT_STREQ(record.Audit, "ora");
  EXPECT_EQ(+record.NorvaSendFlags, 0x10u);  // 3 to be sent; NULL sent
  EXPECT_EQ(+record.NorvaLinkFlags, 0x10);   // 0 in; 1 out
}

TEST_F(StoreTest, CountJoinInBothDialects) {
  // The stale text shows whether the builder touches the condition: it stays when no counts are
  // wanted and is emptied once the join goes into the FROM text.
  std::string from, where = "stale";
  kvadoio::store::BuildNorvaCountJoin(&h, from, where, nullptr, nullptr);
  EXPECT_EQ(from, "");  // not asked for
  EXPECT_EQ(where, "stale");
  h.norvaWanted = 1;
  EXPECT_EQ(kvadoio::store::BuildEntityFromClause(&h),
            " LEFT JOIN Entity_Flags AS Entity_Flags ON Entity.ID = Entity_Flags.DDID ");
  from.clear();
  kvadoio::store::BuildNorvaCountJoin(&h, from, where, "f", "e1");
  EXPECT_EQ(from, " LEFT JOIN Entity_Flags AS e1f ON e1.ID = e1f.DDID ");
  EXPECT_EQ(where, "");
  Use(true);
  EXPECT_EQ(kvadoio::store::BuildEntityFromClause(&h),
            " LEFT JOIN ENTITY_FLAGS ENTITY_FLAGS ON ENTITY.ID = ENTITY_FLAGS.DDID ");
  from = "ENTITY e1";
  where.clear();
  // Here Oracle gets a comma join, and the outer join moves to the WHERE text. The (+) stands on
  // the flags side, so an entity without a flags row still comes back.
  kvadoio::store::BuildNorvaCountJoin(&h, from, where, "f", "e1");
  EXPECT_EQ(from, "ENTITY e1, ENTITY_FLAGS e1f ");
  EXPECT_EQ(where, " e1.ID = e1f.DDID(+) ");
}

TEST_F(StoreTest, LockTypeFollowsTheLockModeHeld) {
  // Modes 1 and 4 give lock type 1, the rest give 3. The comparison binds tighter than the
  // conditional, so both modes share the first branch.
  for (uint32_t mode : {0u, 1u, 2u, 3u, 4u}) {
    h.lockMode = mode;
    EXPECT_EQ(kvadoio::store::LockTypeForOpenMode(&h), mode == 1 || mode == 4 ? 1 : 3) << mode;
  }
}

}  // namespace
}  // namespace kvtest
