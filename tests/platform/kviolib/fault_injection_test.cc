// Failed and short writes: reported, and the files stay usable.
#include <algorithm>

#include "engine_test_util.h"
#include "kviolib/testing.h"

namespace {

using kvio::testing::clear_write_fault;
using kvio::testing::set_write_fault;

struct FaultGuard {
  ~FaultGuard() { clear_write_fault(); }
};

// A new, empty ENTITY record file in dir, open.
uint32_t OpenNewRecordFile(const kvtest::TempDir& dir) {
  std::string path = dir.file("ENTITY.DBF");
  auto fields = kvtest::entity_fields();
  uint32_t f = 0;
  EXPECT_EQ(dBcreat(path.c_str(), 13, fields.data()), KVIO_OK);
  EXPECT_EQ(dBopen(path.c_str(), &f), KVIO_OK);
  return f;
}

TEST(FailedWrites, RecordAppendCutShortLeavesTheCount) {
  FaultGuard guard;
  kvtest::TempDir dir;
  uint32_t f = OpenNewRecordFile(dir);
  std::string one = kvtest::entity_record("ONE", 1, 1, 1), two = kvtest::entity_record("TWO", 2, 1, 1);
  ASSERT_EQ(dBputr(f, 1, one.data()), KVIO_OK);
  for (size_t partial : {size_t{0}, size_t{60}, size_t{150}}) {
    SCOPED_TRACE(partial);
    set_write_fault("ENTITY.DBF", 0, partial);
    EXPECT_EQ(dBputr(f, 2, two.data()), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_PUTR + KVIO_CAUSE_WRITE_FAILED);
    clear_write_fault();
    uint32_t count = 0;
    ASSERT_EQ(dBsize(f, &count), KVIO_OK);
    EXPECT_EQ(count, 1u);
  }
  // The count write itself failing: the record is there but not counted.
  set_write_fault("ENTITY.DBF", 1, 0);
  EXPECT_EQ(dBputr(f, 2, two.data()), KVIO_FAILED);
  clear_write_fault();
  uint32_t count = 0;
  ASSERT_EQ(dBsize(f, &count), KVIO_OK);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(dBputr(f, 2, two.data()), KVIO_OK);
  char buf[kvtest::kEntityLength];
  uint8_t status;
  ASSERT_EQ(dBgetr(f, 2, buf, &status), KVIO_OK);
  EXPECT_EQ(std::string(buf, kvtest::kEntityLength), two);
  // An update or delete that fails is reported too.
  set_write_fault("ENTITY.DBF", 0, 3);
  EXPECT_EQ(dBupdr(f, 1, two.data()), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_UPDR + KVIO_CAUSE_WRITE_FAILED);
  EXPECT_EQ(dBdelete(f, 1), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_DELETE + KVIO_CAUSE_WRITE_FAILED);
  clear_write_fault();
  dBclose(f);
}

TEST(FailedWrites, MemoWriteCutShortKeepsTheOldMemoAndHeader) {
  FaultGuard guard;
  kvtest::TempDir dir;
  std::string path = dir.file("ENTITY.DBT");
  ASSERT_EQ(dBmcreat(path.c_str()), KVIO_OK);
  uint32_t m;
  ASSERT_EQ(dBmopen(path.c_str(), &m), KVIO_OK);
  char ref[10];
  std::memset(ref, ' ', 10);
  ASSERT_EQ(dBputm(m, "old text", ref), KVIO_OK);
  std::string header = kvtest::read_all(path).substr(0, 512);
  char grown[10];
  std::memcpy(grown, ref, 10);
  set_write_fault("ENTITY.DBT", 0, 100);
  EXPECT_EQ(dBputm(m, std::string(2000, 'n').c_str(), grown), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_PUTM + KVIO_CAUSE_WRITE_FAILED);
  clear_write_fault();
  EXPECT_EQ(std::string(grown, 10), std::string(ref, 10));
  EXPECT_EQ(kvtest::read_all(path).substr(0, 512), header);
  std::vector<char> buf(KVIO_MEMO_BUFFER_SIZE);
  ASSERT_EQ(dBgetm(m, ref, buf.data()), KVIO_OK);
  EXPECT_STREQ(buf.data(), "old text");
  dBmclose(m);
}

// An add that splits pages up to a new root fails at each of its writes in
// turn, whole or cut short. The index must still open and be walked without
// a page that points nowhere; when the failing write put nothing on disk,
// every key that was there before is still found (some may show twice, which
// the walk reports as damage).
TEST(FailedWrites, IndexSplitInterruptedAtEveryWrite) {
  FaultGuard guard;
  kvtest::TempDir dir;
  std::string path = dir.file("ENTITYT.NDX");
  int keys_before = 0;  // chosen below: the count whose next add splits up to a new root
  auto key_of = [](int i) {
    std::string k = "KEY" + std::to_string(1000 + i * 10);
    k.resize(90, ' ');
    return k;
  };
  auto build = [&]() {
    EXPECT_EQ(dBicreat(path.c_str(), "CLASS+TYPE+NAME", 90, 'C'), KVIO_OK);
    uint32_t ix;
    EXPECT_EQ(dBiopen(path.c_str(), &ix), KVIO_OK);
    for (int i = keys_before - 1; i >= 0; --i) EXPECT_EQ(dBakey(ix, key_of(i).c_str(), i + 1), KVIO_OK);
    return ix;
  };
  auto walk = [&](uint32_t ix, std::vector<std::string>* keys) {
    keys->clear();
    EXPECT_EQ(dBrewind(ix), KVIO_OK);
    char key[91];
    uint32_t number;
    int rc;
    while ((rc = dBnkey(ix, key, &number)) == KVIO_OK) keys->push_back(key);
    return rc;
  };
  std::string extra = key_of(0);
  extra[3] = '0';  // sorts first, so the leftmost path splits
  // Five keys a page: find how many keys make the next add split a leaf,
  // its parent and the root (the most writes one add makes).
  uint32_t most_writes = 0;
  for (int n = 20; n < 200 && most_writes < 10; ++n) {
    keys_before = n;
    uint32_t ix = build();
    vInitialIOCounts();
    ASSERT_EQ(dBakey(ix, extra.c_str(), 999), KVIO_OK);
    uint32_t c[15];
    vGetIOCounts(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11],
                 &c[12], &c[13], &c[14]);
    most_writes = c[12];
    dBiclose(ix);
  }
  ASSERT_GE(most_writes, 10u);
  int failures_seen = 0;
  for (int writes = 0; writes < static_cast<int>(most_writes); ++writes) {
    for (size_t partial : {size_t{0}, size_t{256}, size_t{6}}) {
      SCOPED_TRACE("writes " + std::to_string(writes) + " partial " + std::to_string(partial));
      uint32_t ix = build();
      set_write_fault("ENTITYT.NDX", writes, partial);
      int rc = dBakey(ix, extra.c_str(), 999);
      clear_write_fault();
      dBiclose(ix);
      if (rc == KVIO_OK) continue;
      ++failures_seen;
      EXPECT_EQ(iGetdbcerr(), KVIO_OP_AKEY + KVIO_CAUSE_WRITE_FAILED);
      uint32_t again;
      ASSERT_EQ(dBiopen(path.c_str(), &again), KVIO_OK);
      // The walk ends, or stops on keys shown twice (reported as damage).
      std::vector<std::string> keys;
      rc = walk(again, &keys);
      if (rc != KVIO_END_OF_INDEX) {
        EXPECT_EQ(rc, KVIO_FAILED);
        EXPECT_EQ(iGetdbcerr(), KVIO_OP_NKEY + KVIO_CAUSE_BAD_PAGE);
      }
      if (partial == 0) {
        for (int i = 0; i < keys_before; ++i) {
          uint32_t number = 0;
          EXPECT_EQ(dBtkey(again, key_of(i).c_str(), &number), KVIO_OK) << i;
          EXPECT_EQ(number, static_cast<uint32_t>(i + 1));
        }
        // And the index takes new keys afterwards.
        ASSERT_EQ(dBakey(again, extra.c_str(), 999), KVIO_OK);
        uint32_t number = 0;
        EXPECT_EQ(dBtkey(again, extra.c_str(), &number), KVIO_OK);
        EXPECT_EQ(number, 999u);
      }
      dBiclose(again);
    }
  }
  EXPECT_GE(failures_seen, static_cast<int>(most_writes) * 2);
}

// A planned failure of one operation hits only that operation, as many times
// as asked, and does nothing to the file.
TEST(FailedOperations, APlannedFailureHitsOnlyItsOperation) {
  kvtest::TempDir dir;
  uint32_t f = OpenNewRecordFile(dir);
  std::string one = kvtest::entity_record("ONE", 1, 1, 1);
  kvio::testing::fail_operation(KVIO_OP_PUTR, 2);
  uint32_t count = 9;
  EXPECT_EQ(dBsize(f, &count), KVIO_OK);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dBputr(f, 1, one.data()), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_PUTR + KVIO_CAUSE_READ_FAILED);
  }
  ASSERT_EQ(dBsize(f, &count), KVIO_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(dBputr(f, 1, one.data()), KVIO_OK);
  kvio::testing::fail_operation(KVIO_OP_SIZE, 5);
  kvio::testing::clear_operation_fault();
  EXPECT_EQ(dBsize(f, &count), KVIO_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(dBclose(f), KVIO_OK);
}

}  // namespace
