#include "engine_test_util.h"
#include "kviolib/testing.h"

namespace {

struct Counts {
  uint32_t c[15];
  Counts() {
    vGetIOCounts(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11],
                 &c[12], &c[13], &c[14]);
  }
  // kind: 0 record, 1 memo, 2 index; what: 0 reads, 1 bytes read, 2 writes, 3 bytes written, 4 opens.
  uint32_t at(int kind, int what) const { return c[kind * 5 + what]; }
};

TEST(IOCounters, FivePerFileKind) {
  kvtest::TempDir dir;
  std::string dbf = dir.file("E.DBF"), dbt = dir.file("E.DBT"), ndx = dir.file("E.NDX");
  auto fields = kvtest::entity_fields();
  vInitialIOCounts();
  EXPECT_EQ(Counts().at(0, 4), 0u);
  ASSERT_EQ(dBcreat(dbf.c_str(), 13, fields.data()), KVIO_OK);
  ASSERT_EQ(dBmcreat(dbt.c_str()), KVIO_OK);
  ASSERT_EQ(dBicreat(ndx.c_str(), "STR(ID,10)", 10, 'C'), KVIO_OK);
  uint32_t f, m, i;
  ASSERT_EQ(dBopen(dbf.c_str(), &f), KVIO_OK);
  ASSERT_EQ(dBmopen(dbt.c_str(), &m), KVIO_OK);
  ASSERT_EQ(dBiopen(ndx.c_str(), &i), KVIO_OK);
  Counts opened;
  for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(opened.at(kind, 4), 2u) << kind;  // create + open
  EXPECT_EQ(opened.at(0, 3), 32u + 13 * 32 + 1 + 1);  // the new record file's header and end mark
  EXPECT_EQ(opened.at(1, 3), 512u);
  EXPECT_EQ(opened.at(2, 3), 1024u);

  vInitialIOCounts();
  std::string rec = kvtest::entity_record("A", 1, 1, 1);
  ASSERT_EQ(dBputr(f, 1, rec.data()), KVIO_OK);
  Counts put;
  EXPECT_EQ(put.at(0, 2), 2u);  // the record with its end mark, then the count
  EXPECT_EQ(put.at(0, 3), 150u + 7u);
  char buf[kvtest::kEntityLength];
  uint8_t status;
  ASSERT_EQ(dBgetr(f, 1, buf, &status), KVIO_OK);
  Counts got;
  EXPECT_EQ(got.at(0, 0) - put.at(0, 0), 1u);
  EXPECT_EQ(got.at(0, 1) - put.at(0, 1), 149u);

  char ref[10];
  std::memset(ref, ' ', 10);
  ASSERT_EQ(dBputm(m, "memo", ref), KVIO_OK);
  Counts memo;
  EXPECT_EQ(memo.at(1, 2), 2u);  // the block, then the header
  EXPECT_EQ(memo.at(1, 3), 512u + 4u);

  // Index pages read once stay in the checked cache.
  ASSERT_EQ(dBakey(i, "         1", 1), KVIO_OK);
  uint32_t number;
  Counts before_seek;
  for (int k = 0; k < 10; ++k) ASSERT_EQ(dBtkey(i, "         1", &number), KVIO_OK);
  Counts after_seek;
  EXPECT_EQ(after_seek.at(2, 0), before_seek.at(2, 0));
  EXPECT_EQ(after_seek.at(0, 0), before_seek.at(0, 0));
  dBclose(f);
  dBmclose(m);
  dBiclose(i);
}

// Past its limit the cache lets go of the pages used least lately: a key
// sought again and again between the steps of a walk over the whole index
// is found without reading a page again.
TEST(IOCounters, AnIndexLargerThanItsCacheKeepsThePagesUsedMost) {
  struct Limit {
    Limit() { kvio::testing::set_index_cache_limit(64); }
    ~Limit() { kvio::testing::set_index_cache_limit(0); }
  } limit;
  kvtest::TempDir dir;
  std::string path = dir.file("I.NDX");
  ASSERT_EQ(dBicreat(path.c_str(), "STR(ID,10)", 10, 'C'), KVIO_OK);
  uint32_t i = 0;
  ASSERT_EQ(dBiopen(path.c_str(), &i), KVIO_OK);
  auto key = [](uint32_t n) {
    char k[11];
    std::snprintf(k, sizeof k, "%10u", n);
    return std::string(k);
  };
  for (uint32_t n = 1; n <= 6000; ++n) ASSERT_EQ(dBakey(i, key(n).c_str(), n), KVIO_OK);
  ASSERT_EQ(dBiclose(i), KVIO_OK);
  ASSERT_EQ(dBiopen(path.c_str(), &i), KVIO_OK);  // nothing in memory
  uint32_t number = 0;
  ASSERT_EQ(dBtkey(i, key(3000).c_str(), &number), KVIO_OK);
  uint32_t hot_reads = 0, walked = 0;
  char found[11];
  ASSERT_EQ(dBrewind(i), KVIO_OK);
  while (dBnkey(i, found, &number) == KVIO_OK) {
    ++walked;
    if (walked % 10 != 0) continue;
    uint32_t before = Counts().at(2, 0);
    ASSERT_EQ(dBtkey(i, key(3000).c_str(), &number), KVIO_OK);
    hot_reads += Counts().at(2, 0) - before;
    ASSERT_EQ(dBtkey(i, found, &number), KVIO_OK);  // back to where the walk was
  }
  EXPECT_EQ(walked, 6000u);
  EXPECT_EQ(hot_reads, 0u);
  dBiclose(i);
}

}  // namespace
