// Files built from scratch: held in memory until the flush, then written in
// large pieces with the header last; an index built bottom-up from its keys.
#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine_test_util.h"
#include "kviolib/testing.h"

namespace {

using Entry = std::pair<std::string, uint32_t>;

uint32_t bytes_written(int kind) {
  uint32_t c[15];
  vGetIOCounts(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11],
               &c[12], &c[13], &c[14]);
  return c[kind * 5 + 3];
}

std::vector<Entry> walk(uint32_t index, int key_length) {
  std::vector<Entry> out;
  EXPECT_EQ(dBrewind(index), KVIO_OK);
  std::vector<char> key(static_cast<size_t>(key_length) + 1);
  uint32_t number = 0;
  int rc;
  while ((rc = dBnkey(index, key.data(), &number)) == KVIO_OK) out.emplace_back(key.data(), number);
  EXPECT_EQ(rc, KVIO_END_OF_INDEX);
  return out;
}

// A new, open index of that key length at `path`; 0 when that failed.
uint32_t new_index(const std::string& path, int key_length) {
  uint32_t ix = 0;
  if (dBicreat(path.c_str(), "K", key_length, 'C') != KVIO_OK || dBiopen(path.c_str(), &ix) != KVIO_OK)
    return 0;
  return ix;
}

struct Shape {
  int key_length;
  int keys;
};

class BuiltIndexTest : public ::testing::TestWithParam<Shape> {
 protected:
  kvtest::TempDir dir_;
};

TEST_P(BuiltIndexTest, HoldsWhatOneBuiltKeyByKeyHolds) {
  const Shape shape = GetParam();
  std::mt19937 rng(shape.keys);
  std::multiset<Entry> model;
  std::vector<Entry> keys;
  for (int k = 0; k < shape.keys; ++k) {
    // Few distinct texts: equal keys by the hundred, ordered by record number.
    std::string key = std::to_string(rng() % (shape.keys / 8 + 1));
    key.resize(static_cast<size_t>(shape.key_length), ' ');
    keys.emplace_back(key, static_cast<uint32_t>(k + 1));
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  std::string built = dir_.file("B.NDX");
  uint32_t a = new_index(dir_.file("A.NDX"), shape.key_length), b = new_index(built, shape.key_length);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_EQ(dBbuild(b), KVIO_OK);
  vInitialIOCounts();
  for (const Entry& e : keys) {
    ASSERT_EQ(dBakey(a, e.first.c_str(), e.second), KVIO_OK);
    ASSERT_EQ(dBakey(b, e.first.c_str(), e.second), KVIO_OK);
    model.insert(e);
  }
  uint32_t before_flush = bytes_written(2);
  // Nothing of the built one reached its file before the flush.
  EXPECT_EQ(kvtest::read_all(built).size(), 1024u);
  ASSERT_EQ(dBflush(b), KVIO_OK);
  uint32_t flushed = bytes_written(2) - before_flush;
  size_t size = kvtest::read_all(built).size();
  // Each page once, then the header's root, page count and counter.
  if (shape.keys > 0) {
    EXPECT_EQ(flushed, size - 512 + 12);
  }

  std::vector<Entry> expected(model.begin(), model.end());
  EXPECT_EQ(walk(b, shape.key_length), expected);
  EXPECT_EQ(walk(a, shape.key_length), expected);
  for (int probe = 0; probe < 50 && shape.keys > 0; ++probe) {
    std::string key = std::to_string(rng() % (shape.keys / 8 + 2));
    uint32_t na = 0, nb = 0;
    EXPECT_EQ(dBtkey(b, key.c_str(), &nb), dBtkey(a, key.c_str(), &na)) << key;
    EXPECT_EQ(nb, na) << key;
  }
  // A built index takes changes key by key as any other.
  for (int k = 0; k < 300; ++k) {
    std::string key = std::to_string(rng() % 1000);
    key.resize(static_cast<size_t>(shape.key_length), ' ');
    uint32_t number = static_cast<uint32_t>(shape.keys + k + 1);
    ASSERT_EQ(dBakey(b, key.c_str(), number), KVIO_OK);
    model.insert({key, number});
    if (k % 3 == 0 && !model.empty()) {
      Entry gone = *model.begin();
      ASSERT_EQ(dBrmvkey(b, gone.first.c_str(), gone.second), KVIO_OK);
      model.erase(model.begin());
    }
  }
  EXPECT_EQ(walk(b, shape.key_length), std::vector<Entry>(model.begin(), model.end()));
  dBiclose(a);
  dBiclose(b);
  // Another process opens the built file and finds every key.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint32_t h = 0;
    bool ok = dBiopen(built.c_str(), &h) == KVIO_OK &&
              walk(h, shape.key_length) == std::vector<Entry>(model.begin(), model.end());
    _exit(ok && dBiclose(h) == KVIO_OK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

INSTANTIATE_TEST_SUITE_P(KeyLengthsAndCounts, BuiltIndexTest,
                         ::testing::Values(Shape{10, 0}, Shape{10, 1}, Shape{10, 25}, Shape{10, 26},
                                           Shape{10, 20000}, Shape{35, 4000}, Shape{100, 3000}));

TEST(BuiltFiles, RecordAndMemoFilesComeOutAsIfWrittenDirectly) {
  kvtest::TempDir dir;
  auto fields = kvtest::entity_fields();
  std::vector<std::string> dbf, dbt;
  for (int built = 0; built < 2; ++built) {
    std::string f_path = dir.file(std::to_string(built) + ".DBF"), m_path = dir.file(std::to_string(built) + ".DBT");
    ASSERT_EQ(dBcreat(f_path.c_str(), 13, fields.data()), KVIO_OK);
    ASSERT_EQ(dBmcreat(m_path.c_str()), KVIO_OK);
    uint32_t f = 0, m = 0;
    ASSERT_EQ(dBopen(f_path.c_str(), &f), KVIO_OK);
    ASSERT_EQ(dBmopen(m_path.c_str(), &m), KVIO_OK);
    if (built) {
      ASSERT_EQ(dBbuild(f), KVIO_OK);
      ASSERT_EQ(dBbuild(m), KVIO_OK);
    }
    // Enough to pass the buffer's limit: some of it goes out before the flush.
    for (uint32_t n = 1; n <= 20000; ++n) {
      char ref[10];
      std::memset(ref, ' ', sizeof ref);
      std::string memo(n % 700 + 1, static_cast<char>('a' + n % 26));
      ASSERT_EQ(dBputm(m, memo.c_str(), ref), KVIO_OK);
      std::string rec = kvtest::entity_record("E" + std::to_string(n), n, 1, 1, std::string(ref, 10));
      ASSERT_EQ(dBputr(f, n, rec.data()), KVIO_OK);
      if (n % 5000 == 0) {
        // What is held reads back as written, and counts.
        uint32_t count = 0;
        ASSERT_EQ(dBsize(f, &count), KVIO_OK);
        EXPECT_EQ(count, n);
        char buf[kvtest::kEntityLength];
        uint8_t status = 0;
        ASSERT_EQ(dBgetr(f, n, buf, &status), KVIO_OK);
        EXPECT_EQ(std::string(buf, sizeof buf), rec);
        std::vector<char> text(KVIO_MEMO_BUFFER_SIZE);
        ASSERT_EQ(dBgetm(m, ref, text.data()), KVIO_OK);
        EXPECT_EQ(std::string(text.data()), memo);
      }
    }
    if (built) {
      // The header goes last: until the flush the file counts no record.
      std::string head = kvtest::read_all(f_path).substr(4, 4);
      EXPECT_EQ(head, std::string(4, '\0'));
      ASSERT_EQ(dBflush(f), KVIO_OK);
    }
    // A close writes out what a build still holds.
    ASSERT_EQ(dBclose(f), KVIO_OK);
    ASSERT_EQ(dBmclose(m), KVIO_OK);
    dbf.push_back(kvtest::read_all(f_path));
    dbt.push_back(kvtest::read_all(m_path));
  }
  EXPECT_TRUE(dbf[0] == dbf[1]);
  EXPECT_TRUE(dbt[0] == dbt[1]);
}

TEST(BuiltFiles, AFailedFlushIsReportedAndNamesNoPageNotWritten) {
  kvtest::TempDir dir;
  std::string path = dir.file("ENTITYG.NDX");
  uint32_t ix = new_index(path, 64);
  ASSERT_NE(ix, 0u);
  ASSERT_EQ(dBbuild(ix), KVIO_OK);
  for (uint32_t n = 1; n <= 2000; ++n) ASSERT_EQ(dBakey(ix, std::to_string(n * 7919 % 2003).c_str(), n), KVIO_OK);
  kvio::testing::set_write_fault("ENTITYG.NDX", 0, 700);
  EXPECT_EQ(dBflush(ix), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_FLUSH + KVIO_CAUSE_WRITE_FAILED);
  kvio::testing::clear_write_fault();
  // Reported once: the close has nothing left to write.
  EXPECT_EQ(dBiclose(ix), KVIO_OK);
  ASSERT_EQ(dBiopen(path.c_str(), &ix), KVIO_OK);
  EXPECT_TRUE(walk(ix, 64).empty());
  dBiclose(ix);
}

TEST(BuiltFiles, OnlyAnEmptyIndexIsBuilt) {
  kvtest::TempDir dir;
  uint32_t ix = new_index(dir.file("I.NDX"), 10);
  ASSERT_NE(ix, 0u);
  ASSERT_EQ(dBakey(ix, "one", 1), KVIO_OK);
  EXPECT_EQ(dBbuild(ix), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_BUILD + KVIO_CAUSE_BAD_ARGUMENT);
  EXPECT_EQ(dBbuild(0), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_BUILD + KVIO_CAUSE_BAD_HANDLE);
  EXPECT_EQ(walk(ix, 10).size(), 1u);
  dBiclose(ix);
}

}  // namespace
