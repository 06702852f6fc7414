/*
 * Exercises the record file calls against real files: creating, appending, reading, rewriting,
 * deleting, field descriptors, handle checks and read-only mode. The fixture creates a
 * thirteen-field file and keeps one open handle on it, and several tests also read the raw bytes
 * back by path to check what reached the disk. Refused calls are mostly judged twice, by the
 * return value and by iGetdbcerr(), whose code is the operation's base plus a cause. That code
 * describes the latest failure, so it is read right after the call it belongs to.
 */
#include "engine_test_util.h"

using kvtest::entity_fields;
using kvtest::entity_record;
using kvtest::kEntityLength;

namespace {

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("ENTITY.DBF");
    auto fields = entity_fields();
    ASSERT_EQ(dBcreat(path_.c_str(), static_cast<int>(fields.size()), fields.data()), KVIO_OK);
    ASSERT_EQ(dBopen(path_.c_str(), &file_), KVIO_OK);
  }
  void TearDown() override {
    // file_ is still 0 when SetUp stopped before the open or the open failed, and then there is no
    // handle to close.
    if (file_) dBclose(file_);
  }
  kvtest::TempDir dir_;
  std::string path_;
  uint32_t file_ = 0;
};

TEST_F(RecordFileTest, HeaderIsDbaseThreeWithMemoAndEndMark) {
  std::string bytes = kvtest::read_all(path_);
  // A 32-byte header, 13 descriptors of 32 bytes, the 0x0D terminator and the 0x1A end mark: 32 +
  // 416 + 1 + 1 = 450 bytes with no records.
  ASSERT_EQ(bytes.size(), 32u + 13 * 32 + 1 + 1);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x83);
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
  // Multi-byte numbers are stored low byte first. Bytes 8-9 hold the header length, 449, which is
  // also the offset of the first record.
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8, 32 + 13 * 32 + 1);
  // The record length on disk includes the delete flag in front of the fields, which dBgetr hands
  // back separately as the status.
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8, 149);
  // The first descriptor starts at byte 32, with the name at its offset 0, the type at 11 and the
  // length at 16.
  EXPECT_EQ(bytes.substr(32, 4), std::string("NAME"));
  EXPECT_EQ(bytes[32 + 11], 'C');
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 16]), 80);
  EXPECT_EQ(bytes[32 + 13 * 32], 0x0D);
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(RecordFileTest, AppendReadUpdateDelete) {
  // Starts at a wrong value, so the 0 expected below must have been written by dBsize.
  uint32_t count = 99;
  ASSERT_EQ(dBsize(file_, &count), KVIO_OK);
  EXPECT_EQ(count, 0u);
  for (unsigned i = 1; i <= 3; ++i) {
    std::string rec = entity_record("NAME" + std::to_string(i), i, 1, 5);
    // Each number is the current count plus one, which makes dBputr append; with a number already
    // in use it overwrites that record.
    ASSERT_EQ(dBputr(file_, i, rec.data()), KVIO_OK);
  }
  ASSERT_EQ(dBsize(file_, &count), KVIO_OK);
  EXPECT_EQ(count, 3u);

  char buf[kEntityLength + 1] = {};
  // 9 is neither result the test expects, so a status that dBgetr left untouched would show.
  uint8_t status = 9;
  ASSERT_EQ(dBgetr(file_, 2, buf, &status), KVIO_OK);
  EXPECT_EQ(std::string(buf, kEntityLength), entity_record("NAME2", 2, 1, 5));
  EXPECT_EQ(status, 0);

  std::string changed = entity_record("CHANGED", 2, 1, 5);
  ASSERT_EQ(dBupdr(file_, 2, changed.data()), KVIO_OK);
  ASSERT_EQ(dBdelete(file_, 3), KVIO_OK);
  ASSERT_EQ(dBgetr(file_, 2, buf, &status), KVIO_OK);
  EXPECT_EQ(std::string(buf, kEntityLength), changed);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(dBgetr(file_, 3, buf, &status), KVIO_OK);
  // Only nonzero is promised for a deleted record; the exact value is left open. The record itself
  // stays readable and keeps its number.
  EXPECT_NE(status, 0);

  // Rewriting a record keeps its delete flag; putting it makes it live again.
  ASSERT_EQ(dBupdr(file_, 3, changed.data()), KVIO_OK);
  ASSERT_EQ(dBgetr(file_, 3, buf, &status), KVIO_OK);
  EXPECT_NE(status, 0);
  ASSERT_EQ(dBputr(file_, 3, changed.data()), KVIO_OK);
  ASSERT_EQ(dBgetr(file_, 3, buf, &status), KVIO_OK);
  EXPECT_EQ(status, 0);

  std::string bytes = kvtest::read_all(path_);
  // Three records of 149 bytes after the 449-byte header, plus one end mark, make 897 bytes. The
  // rewrites and the delete must therefore work in place, and each append must replace the old end
  // mark.
  EXPECT_EQ(bytes.size(), 32u + 13 * 32 + 1 + 3 * 149 + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
  // Offset 449 is the delete flag of record 1; a blank means the record is live.
  EXPECT_EQ(bytes[32 + 13 * 32 + 1], ' ');
}

TEST_F(RecordFileTest, ReadPastTheEndGivesThree) {
  std::string rec = entity_record("A", 1, 1, 1);
  ASSERT_EQ(dBputr(file_, 1, rec.data()), KVIO_OK);
  char buf[kEntityLength];
  uint8_t status;
  // Running off the end is a result of its own, so a caller can tell it from a failure. Its error
  // code is the bare KVIO_PAST_END, with no operation base added.
  EXPECT_EQ(dBgetr(file_, 2, buf, &status), KVIO_PAST_END);
  EXPECT_EQ(iGetdbcerr(), KVIO_PAST_END);
  // Records are numbered from 1, so 0 is a bad argument and not a position past the end.
  EXPECT_EQ(dBgetr(file_, 0, buf, &status), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_GETR + KVIO_CAUSE_BAD_ARGUMENT);
}

TEST_F(RecordFileTest, WritesOutsideTheRecordsAreRefused) {
  std::string rec = entity_record("A", 1, 1, 1);
  struct Case {
    const char* what;
    // dBputr and dBupdr have the same signature, so one table can drive both. The file is still
    // empty here: the only number dBputr would take is 1, and dBupdr has nothing to update.
    int (*call)(uint32_t, uint32_t, const char*);
    uint32_t number;
    int op;
  } cases[] = {
      {"put beyond count + 1", dBputr, 2, KVIO_OP_PUTR},
      {"put record 0", dBputr, 0, KVIO_OP_PUTR},
      {"update missing record", dBupdr, 1, KVIO_OP_UPDR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(file_, c.number, rec.data()), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), c.op + KVIO_CAUSE_BAD_RECORD);
  }
  EXPECT_EQ(dBdelete(file_, 1), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_DELETE + KVIO_CAUSE_BAD_RECORD);
}

TEST_F(RecordFileTest, FieldDescriptorsReadBack) {
  int count = 0, length = 0, decimals = -1;
  char name[11] = {};
  char type = 0;
  // Field number 0 asks for the field count alone, and the other outputs may then be null.
  ASSERT_EQ(dBgetf(file_, 0, nullptr, nullptr, nullptr, nullptr, &count), KVIO_OK);
  EXPECT_EQ(count, 13);
  ASSERT_EQ(dBgetf(file_, 1, name, &type, &length, &decimals, &count), KVIO_OK);
  EXPECT_STREQ(name, "NAME");
  EXPECT_EQ(type, 'C');
  EXPECT_EQ(length, 80);
  EXPECT_EQ(decimals, 0);
  // Fields are numbered from 1, so 13 is the last one and 14 below is refused. The count pointer
  // may be null as well.
  ASSERT_EQ(dBgetf(file_, 13, name, &type, &length, &decimals, nullptr), KVIO_OK);
  EXPECT_STREQ(name, "DESCRIPTN");
  EXPECT_EQ(type, 'M');
  EXPECT_EQ(dBgetf(file_, 14, name, &type, &length, &decimals, nullptr), KVIO_FAILED);
}

TEST_F(RecordFileTest, AnotherHandleSeesAppendsAtOnce) {
  uint32_t other = 0;
  // Opened while the file is still empty: a count remembered from this open would give 0 below, so
  // dBsize has to look at the file again.
  ASSERT_EQ(dBopen(path_.c_str(), &other), KVIO_OK);
  std::string rec = entity_record("A", 1, 1, 1);
  ASSERT_EQ(dBputr(file_, 1, rec.data()), KVIO_OK);
  uint32_t count = 0;
  ASSERT_EQ(dBsize(other, &count), KVIO_OK);
  EXPECT_EQ(count, 1u);
  char buf[kEntityLength];
  uint8_t status;
  EXPECT_EQ(dBgetr(other, 1, buf, &status), KVIO_OK);
  EXPECT_EQ(dBclose(other), KVIO_OK);
}

TEST(RecordFileCreate, BadFieldTablesAreRefused) {
  kvtest::TempDir dir;
  std::string path = dir.file("BAD.DBF");
  struct Case {
    const char* what;
    FieldDescriptor f;
  } cases[] = {
      {"empty name", kvtest::field("", 'C', 10)},
      {"unknown type", kvtest::field("A", 'X', 10)},
      {"zero length", kvtest::field("A", 'C', 0)},
      {"memo not 10", kvtest::field("A", 'M', 8)},
      {"date not 8", kvtest::field("A", 'D', 6)},
      {"logical not 1", kvtest::field("A", 'L', 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dBcreat(path.c_str(), 1, &c.f), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_CREAT + KVIO_CAUSE_BAD_ARGUMENT);
  }
  // A valid descriptor isolates the two remaining refusals, a field count of 0 and a null table.
  // The last call succeeds on the same path, so the path was not what caused the refusals.
  FieldDescriptor ok = kvtest::field("A", 'C', 10);
  EXPECT_EQ(dBcreat(path.c_str(), 0, &ok), KVIO_FAILED);
  EXPECT_EQ(dBcreat(path.c_str(), 1, nullptr), KVIO_FAILED);
  EXPECT_EQ(dBcreat(path.c_str(), 1, &ok), KVIO_OK);
  // Without a memo field the version byte is 0x03.
  EXPECT_EQ(static_cast<unsigned char>(kvtest::read_all(path)[0]), 0x03);
}

TEST(RecordFileHandles, WrongKindAndClosedHandlesAreRefused) {
  kvtest::TempDir dir;
  std::string dbf = dir.file("A.DBF"), ndx = dir.file("A.NDX");
  FieldDescriptor f = kvtest::field("A", 'C', 10);
  ASSERT_EQ(dBcreat(dbf.c_str(), 1, &f), KVIO_OK);
  ASSERT_EQ(dBicreat(ndx.c_str(), "A", 10, 'C'), KVIO_OK);
  uint32_t file = 0, index = 0, count = 0;
  ASSERT_EQ(dBopen(dbf.c_str(), &file), KVIO_OK);
  ASSERT_EQ(dBiopen(ndx.c_str(), &index), KVIO_OK);
  // Record and index files must not share a handle value, or the wrong-kind calls below could not
  // be told from correct ones.
  EXPECT_NE(file, index);
  EXPECT_EQ(dBsize(index, &count), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_SIZE + KVIO_CAUSE_BAD_HANDLE);
  // A refused close must leave the handle open, which the successful dBclose on the next line
  // shows.
  EXPECT_EQ(dBiclose(file), KVIO_FAILED);
  EXPECT_EQ(dBclose(file), KVIO_OK);
  EXPECT_EQ(dBclose(file), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_CLOSE + KVIO_CAUSE_BAD_HANDLE);
  EXPECT_EQ(dBiclose(index), KVIO_OK);
  EXPECT_EQ(dBopen(dir.file("MISSING.DBF").c_str(), &file), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_OPEN + KVIO_CAUSE_OPEN_FAILED);
  // The variable still held the closed handle's number before this call, so a failed open has to
  // reset it to 0.
  EXPECT_EQ(file, 0u);
}

TEST(OpenMode, ReadOnlyOpensRefuseEveryWrite) {
  kvtest::OpenModeGuard guard;
  kvtest::TempDir dir;
  std::string dbf = dir.file("E.DBF"), dbt = dir.file("E.DBT"), ndx = dir.file("E.NDX");
  auto fields = kvtest::entity_fields();
  ASSERT_EQ(dBcreat(dbf.c_str(), 13, fields.data()), KVIO_OK);
  ASSERT_EQ(dBmcreat(dbt.c_str()), KVIO_OK);
  ASSERT_EQ(dBicreat(ndx.c_str(), "STR(ID,10)", 10, 'C'), KVIO_OK);
  {
    // Record 1 and its key are written while writing is allowed. Without them the update, delete
    // and key removal below could fail because their target is missing instead of because of the
    // mode.
    uint32_t f, m, i;
    ASSERT_EQ(dBopen(dbf.c_str(), &f), KVIO_OK);
    std::string rec = entity_record("A", 1, 1, 1);
    ASSERT_EQ(dBputr(f, 1, rec.data()), KVIO_OK);
    dBclose(f);
    ASSERT_EQ(dBiopen(ndx.c_str(), &i), KVIO_OK);
    ASSERT_EQ(dBakey(i, "         1", 1), KVIO_OK);
    dBiclose(i);
    ASSERT_EQ(dBmopen(dbt.c_str(), &m), KVIO_OK);
    dBmclose(m);
  }
  // The mode is set before the files are opened, so the three handles below are opened under it.
  SetOpenMode(KVIO_MODE_READ_ONLY);
  EXPECT_EQ(iQueryOpenMode(), KVIO_MODE_READ_ONLY);
  uint32_t f = 0, m = 0, i = 0;
  ASSERT_EQ(dBopen(dbf.c_str(), &f), KVIO_OK);
  ASSERT_EQ(dBmopen(dbt.c_str(), &m), KVIO_OK);
  ASSERT_EQ(dBiopen(ndx.c_str(), &i), KVIO_OK);
  // The bytes before the refused calls, compared afterwards to show that a refusal changes nothing
  // on disk.
  std::string before_dbf = kvtest::read_all(dbf), before_ndx = kvtest::read_all(ndx);

  std::string rec = entity_record("B", 2, 1, 1);
  char ref[10];
  std::memset(ref, ' ', sizeof ref);
  // The calls run while this array is built, and the loop only compares. Braced initializers are
  // evaluated left to right, so each iGetdbcerr() runs after its own call and before the next
  // row's.
  struct Case {
    const char* what;
    int result;
    int error;
    int code;
  } cases[] = {
      {"append", dBputr(f, 2, rec.data()), iGetdbcerr(), KVIO_OP_PUTR + KVIO_CAUSE_READ_ONLY},
      {"update", dBupdr(f, 1, rec.data()), iGetdbcerr(), KVIO_OP_UPDR + KVIO_CAUSE_READ_ONLY},
      {"delete", dBdelete(f, 1), iGetdbcerr(), KVIO_OP_DELETE + KVIO_CAUSE_READ_ONLY},
      {"memo", dBputm(m, "text", ref), iGetdbcerr(), KVIO_OP_PUTM + KVIO_CAUSE_READ_ONLY},
      {"add key", dBakey(i, "         2", 2), iGetdbcerr(), KVIO_OP_AKEY + KVIO_CAUSE_READ_ONLY},
      {"remove key", dBrmvkey(i, "         1", 1), iGetdbcerr(), KVIO_OP_RMVKEY + KVIO_CAUSE_READ_ONLY},
      {"create", dBicreat(dir.file("X.NDX").c_str(), "A", 5, 'C'), iGetdbcerr(), KVIO_OP_ICREAT + KVIO_CAUSE_READ_ONLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, KVIO_FAILED);
    EXPECT_EQ(c.error, c.code);
  }
  EXPECT_EQ(kvtest::read_all(dbf), before_dbf);
  EXPECT_EQ(kvtest::read_all(ndx), before_ndx);
  // Reads still work.
  char buf[kEntityLength];
  uint8_t status;
  uint32_t number = 0;
  EXPECT_EQ(dBgetr(f, 1, buf, &status), KVIO_OK);
  EXPECT_EQ(dBtkey(i, "         1", &number), KVIO_OK);
  EXPECT_EQ(number, 1u);
  dBclose(f);
  dBmclose(m);
  dBiclose(i);

  // The file is opened again under the new mode, and the append refused above now succeeds with
  // the same number and data.
  SetOpenMode(KVIO_MODE_READ_WRITE);
  ASSERT_EQ(dBopen(dbf.c_str(), &f), KVIO_OK);
  EXPECT_EQ(dBputr(f, 2, rec.data()), KVIO_OK);
  dBclose(f);
}

}  // namespace
