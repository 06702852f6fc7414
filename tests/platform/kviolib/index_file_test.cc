#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "engine_test_util.h"

namespace {

using Entry = std::pair<std::string, uint32_t>;

class Index {
 public:
  Index(const std::string& path, const char* expr, int key_length) : key_length_(key_length) {
    EXPECT_EQ(dBicreat(path.c_str(), expr, key_length, 'C'), KVIO_OK);
    EXPECT_EQ(dBiopen(path.c_str(), &handle_), KVIO_OK);
  }
  ~Index() {
    if (handle_) dBiclose(handle_);
  }
  uint32_t handle() const { return handle_; }
  std::string pad(const std::string& key) const {
    std::string k = key;
    k.resize(key_length_, ' ');
    return k;
  }
  // Every entry in index order, walked with dBrewind and dBnkey.
  std::vector<Entry> walk() const {
    std::vector<Entry> out;
    EXPECT_EQ(dBrewind(handle_), KVIO_OK);
    std::vector<char> key(key_length_ + 1);
    uint32_t number = 0;
    int rc;
    while ((rc = dBnkey(handle_, key.data(), &number)) == KVIO_OK) {
      EXPECT_EQ(std::strlen(key.data()), static_cast<size_t>(key_length_));
      out.emplace_back(std::string(key.data()), number);
    }
    EXPECT_EQ(rc, KVIO_END_OF_INDEX);
    return out;
  }

 private:
  int key_length_;
  uint32_t handle_ = 0;
};

class IndexFileTest : public ::testing::Test {
 protected:
  kvtest::TempDir dir_;
};

TEST_F(IndexFileTest, SeekResultsAtStartMiddleAndEnd) {
  Index ix(dir_.file("ENTITYI.NDX"), "STR(ID,10)", 10);
  // Keys 20, 40, ..., 2000: enough for several pages and levels.
  for (unsigned id = 20; id <= 2000; id += 20) {
    char key[11];
    std::snprintf(key, sizeof key, "%10u", id);
    ASSERT_EQ(dBakey(ix.handle(), key, id / 20), KVIO_OK);
  }
  struct Case {
    unsigned sought;
    int result;
    uint32_t number;  // record number positioned on
  } cases[] = {
      {20, KVIO_OK, 1},           {1, KVIO_NEXT_GREATER, 1},   // start
      {1000, KVIO_OK, 50},        {1010, KVIO_NEXT_GREATER, 51},  // middle
      {2000, KVIO_OK, 100},       {1990, KVIO_NEXT_GREATER, 100},  // end
      {2001, KVIO_END_OF_INDEX, 0}, {4000000000u, KVIO_END_OF_INDEX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sought);
    char key[11];
    std::snprintf(key, sizeof key, "%10u", c.sought);
    uint32_t number = 77;
    EXPECT_EQ(dBtkey(ix.handle(), key, &number), c.result);
    if (c.result == KVIO_END_OF_INDEX) {
      EXPECT_EQ(iGetdbcerr(), KVIO_END_OF_INDEX);
      char cur[11];
      EXPECT_EQ(dBckey(ix.handle(), cur, &number), KVIO_NOT_FOUND);
      EXPECT_EQ(dBnkey(ix.handle(), cur, &number), KVIO_END_OF_INDEX);
      continue;
    }
    EXPECT_EQ(number, c.number);
    char cur[11];
    uint32_t at = 0;
    ASSERT_EQ(dBckey(ix.handle(), cur, &at), KVIO_OK);
    EXPECT_EQ(at, c.number);
    char expect[11];
    std::snprintf(expect, sizeof expect, "%10u", c.number * 20);
    EXPECT_STREQ(cur, expect);
    // The walk goes on from there.
    if (c.number < 100) {
      ASSERT_EQ(dBnkey(ix.handle(), cur, &at), KVIO_OK);
      EXPECT_EQ(at, c.number + 1);
    } else {
      EXPECT_EQ(dBnkey(ix.handle(), cur, &at), KVIO_END_OF_INDEX);
    }
  }
}

TEST_F(IndexFileTest, EmptyIndexSeeksGiveSeven) {
  Index ix(dir_.file("E.NDX"), "NAME", 20);
  uint32_t number = 5;
  EXPECT_EQ(dBtkey(ix.handle(), "A", &number), KVIO_NOT_FOUND);
  EXPECT_EQ(iGetdbcerr(), KVIO_NOT_FOUND);
  EXPECT_EQ(number, 0u);
  char key[21];
  EXPECT_EQ(dBrewind(ix.handle()), KVIO_OK);
  EXPECT_EQ(dBnkey(ix.handle(), key, &number), KVIO_END_OF_INDEX);
  EXPECT_EQ(dBrmvkey(ix.handle(), "A", 1), KVIO_NOT_FOUND);
}

TEST_F(IndexFileTest, PrefixSeekFindsTheFirstKeyThatBeginsWithIt) {
  Index ix(dir_.file("ENTITYT.NDX"), "CLASS+TYPE+NAME", 90);
  const char* names[] = {"ALPHA", "ALPHABET", "BETA", "BETAMAX", "GAMMA"};
  uint32_t n = 0;
  for (const char* name : names) {
    char key[91];
    std::snprintf(key, sizeof key, "%5u%5u%s", 1u, 5u, name);
    ASSERT_EQ(dBakey(ix.handle(), key, ++n), KVIO_OK);
  }
  struct Case {
    const char* sought;
    int result;
    uint32_t number;
  } cases[] = {
      {"    1    5", KVIO_OK, 1},          {"    1    5BETA", KVIO_OK, 3},
      {"    1    5BETAM", KVIO_OK, 4},     {"    1    5C", KVIO_NEXT_GREATER, 5},
      {"    1    4ZZZ", KVIO_NEXT_GREATER, 1}, {"    1    6", KVIO_END_OF_INDEX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sought);
    uint32_t number = 0;
    EXPECT_EQ(dBtkey(ix.handle(), c.sought, &number), c.result);
    EXPECT_EQ(number, c.number);
  }
}

TEST_F(IndexFileTest, DuplicateKeysRunInRecordNumberOrder) {
  Index ix(dir_.file("D.NDX"), "NAME", 90);  // five keys a page: duplicates span pages
  std::vector<uint32_t> numbers;
  for (uint32_t r = 1; r <= 60; ++r) numbers.push_back(r);
  std::mt19937 rng(7);
  std::shuffle(numbers.begin(), numbers.end(), rng);
  for (uint32_t r : numbers) {
    ASSERT_EQ(dBakey(ix.handle(), (r % 3 == 0 ? "SAME" : "OTHER" + std::to_string(r)).c_str(), r), KVIO_OK);
  }
  uint32_t number = 0;
  ASSERT_EQ(dBtkey(ix.handle(), "SAME", &number), KVIO_OK);
  EXPECT_EQ(number, 3u);
  std::vector<char> key(91);
  for (uint32_t expect = 6; expect <= 60; expect += 3) {
    ASSERT_EQ(dBnkey(ix.handle(), key.data(), &number), KVIO_OK);
    EXPECT_EQ(number, expect);
    EXPECT_EQ(std::string(key.data()), ix.pad("SAME"));
  }
  EXPECT_EQ(dBnkey(ix.handle(), key.data(), &number), KVIO_END_OF_INDEX);

  // Removing one of them removes exactly that one and leaves the index on the next.
  ASSERT_EQ(dBrmvkey(ix.handle(), "SAME", 30), KVIO_OK);
  ASSERT_EQ(dBckey(ix.handle(), key.data(), &number), KVIO_OK);
  EXPECT_EQ(number, 33u);
  EXPECT_EQ(dBrmvkey(ix.handle(), "SAME", 30), KVIO_NOT_FOUND);
  EXPECT_EQ(dBrmvkey(ix.handle(), "SAME", 31), KVIO_NOT_FOUND);
  auto all = ix.walk();
  EXPECT_EQ(all.size(), 59u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST_F(IndexFileTest, DeleteAndReAdd) {
  Index ix(dir_.file("R.NDX"), "STR(ID,10)", 10);
  for (uint32_t r = 1; r <= 200; ++r) ASSERT_EQ(dBakey(ix.handle(), std::to_string(r * 7).c_str(), r), KVIO_OK);
  for (uint32_t r = 1; r <= 200; r += 2) ASSERT_EQ(dBrmvkey(ix.handle(), std::to_string(r * 7).c_str(), r), KVIO_OK);
  EXPECT_EQ(ix.walk().size(), 100u);
  uint32_t number = 0;
  EXPECT_EQ(dBtkey(ix.handle(), ix.pad("7").c_str(), &number), KVIO_NEXT_GREATER);
  for (uint32_t r = 1; r <= 200; r += 2) ASSERT_EQ(dBakey(ix.handle(), std::to_string(r * 7).c_str(), r + 1000), KVIO_OK);
  EXPECT_EQ(dBtkey(ix.handle(), ix.pad("7").c_str(), &number), KVIO_OK);
  EXPECT_EQ(number, 1001u);
  auto all = ix.walk();
  ASSERT_EQ(all.size(), 200u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Removing everything leaves an empty but usable index.
  for (const Entry& e : all) ASSERT_EQ(dBrmvkey(ix.handle(), e.first.c_str(), e.second), KVIO_OK);
  EXPECT_TRUE(ix.walk().empty());
  EXPECT_EQ(dBtkey(ix.handle(), "1", &number), KVIO_NOT_FOUND);
  ASSERT_EQ(dBakey(ix.handle(), "5", 5), KVIO_OK);
  EXPECT_EQ(ix.walk().size(), 1u);
}

// Random adds and removes against a model, with key lengths that give few
// keys a page, so that every level splits many times.
class IndexSplitTest : public ::testing::TestWithParam<int> {};

TEST_P(IndexSplitTest, MatchesAModelThroughSplitsAtEveryLevel) {
  int key_length = GetParam();
  kvtest::TempDir dir;
  std::string path = dir.file("S.NDX");
  Index ix(path, "NAME", key_length);
  std::multiset<Entry> model;
  std::mt19937 rng(static_cast<unsigned>(key_length));
  uint32_t next_record = 1;
  const int kSteps = 3000;
  for (int step = 0; step < kSteps; ++step) {
    bool remove = !model.empty() && rng() % 4 == 0;
    if (remove) {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      ASSERT_EQ(dBrmvkey(ix.handle(), it->first.c_str(), it->second), KVIO_OK);
      model.erase(it);
    } else {
      // Few distinct keys, so duplicates are common; random lengths.
      std::string key = "K" + std::to_string(rng() % 400);
      key.resize(std::min<size_t>(key.size() + rng() % 5, key_length), 'x');
      uint32_t number = rng() % 3 == 0 ? next_record++ : 1 + rng() % next_record;
      ASSERT_EQ(dBakey(ix.handle(), key.c_str(), number), KVIO_OK);
      model.emplace(ix.pad(key), number);
    }
  }
  auto all = ix.walk();
  std::vector<Entry> expect(model.begin(), model.end());
  EXPECT_EQ(all, expect);
  // The tree grew at least four levels deep: follow the first pointers down.
  std::string bytes = kvtest::read_all(path);
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  int levels = 1;
  for (uint32_t page = u32(0); u32(static_cast<size_t>(page) * 512 + 4) != 0 && levels < 40; ++levels)
    page = u32(static_cast<size_t>(page) * 512 + 4);
  EXPECT_GE(levels, 4);
  // Every key can be sought.
  for (int probe = 0; probe < 200 && !expect.empty(); ++probe) {
    const Entry& e = expect[rng() % expect.size()];
    uint32_t number = 0;
    ASSERT_EQ(dBtkey(ix.handle(), e.first.c_str(), &number), KVIO_OK);
    auto first = std::lower_bound(expect.begin(), expect.end(), Entry(e.first, 0));
    EXPECT_EQ(number, first->second);
  }
  // A reopened file gives the same walk.
  uint32_t again = 0;
  ASSERT_EQ(dBiopen(path.c_str(), &again), KVIO_OK);
  ASSERT_EQ(dBrewind(again), KVIO_OK);
  std::vector<char> key(key_length + 1);
  uint32_t number;
  size_t n = 0;
  while (dBnkey(again, key.data(), &number) == KVIO_OK) ++n;
  EXPECT_EQ(n, expect.size());
  dBiclose(again);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, IndexSplitTest, ::testing::Values(90, 100, 35));

TEST_F(IndexFileTest, KeyLongerThanTheKeyLengthIsRefused) {
  Index ix(dir_.file("K.NDX"), "STR(ID,10)", 10);
  uint32_t number;
  EXPECT_EQ(dBakey(ix.handle(), "12345678901", 1), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_AKEY + KVIO_CAUSE_BAD_KEY);
  EXPECT_EQ(dBtkey(ix.handle(), "12345678901", &number), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_TKEY + KVIO_CAUSE_BAD_KEY);
  EXPECT_EQ(dBicreat(dir_.file("L.NDX").c_str(), "X", 101, 'C'), KVIO_FAILED);
  EXPECT_EQ(dBicreat(dir_.file("L.NDX").c_str(), "X", 10, 'N'), KVIO_FAILED);
}

TEST_F(IndexFileTest, KeyExpressionReadsBack) {
  Index ix(dir_.file("RELATNI.NDX"), "STR(ID,10)+STR(RELATION,5)+STR(ID2,10)+SEQUENCE", 35);
  char expr[KVIO_MAX_KEY_EXPR + 1];
  int length = 0, per_page = 0;
  char type = 0;
  ASSERT_EQ(dBkexpr(ix.handle(), expr, &length, &type, &per_page), KVIO_OK);
  EXPECT_STREQ(expr, "STR(ID,10)+STR(RELATION,5)+STR(ID2,10)+SEQUENCE");
  EXPECT_EQ(length, 35);
  EXPECT_EQ(type, 'C');
  EXPECT_EQ(per_page, 11);
}

// A second handle (as another user would) sees changes made through the first.
TEST_F(IndexFileTest, AnotherHandleSeesChangesAfterItsCacheWasFilled) {
  std::string path = dir_.file("I.NDX");
  Index ix(path, "STR(ID,10)", 10);
  for (uint32_t r = 1; r <= 300; ++r) ASSERT_EQ(dBakey(ix.handle(), ix.pad(std::to_string(r * 2)).c_str(), r), KVIO_OK);
  uint32_t reader = 0, number = 0;
  ASSERT_EQ(dBiopen(path.c_str(), &reader), KVIO_OK);
  ASSERT_EQ(dBtkey(reader, ix.pad("300").c_str(), &number), KVIO_OK);
  EXPECT_EQ(number, 150u);
  ASSERT_EQ(dBtkey(reader, ix.pad("301").c_str(), &number), KVIO_NEXT_GREATER);
  // The writer adds the key just after the reader's position and removes the next one.
  ASSERT_EQ(dBakey(ix.handle(), ix.pad("3010").c_str(), 999), KVIO_OK);
  ASSERT_EQ(dBrmvkey(ix.handle(), ix.pad("302").c_str(), 151), KVIO_OK);
  ASSERT_EQ(dBtkey(reader, ix.pad("3010").c_str(), &number), KVIO_OK);
  EXPECT_EQ(number, 999u);
  char key[11];
  ASSERT_EQ(dBnkey(reader, key, &number), KVIO_OK);
  EXPECT_STREQ(key, ix.pad("304").c_str());
  dBiclose(reader);
}

// The same, with a real second process writing.
TEST_F(IndexFileTest, AnotherProcessSeesChanges) {
  std::string path = dir_.file("P.NDX");
  Index ix(path, "STR(ID,10)", 10);
  for (uint32_t r = 1; r <= 100; ++r) ASSERT_EQ(dBakey(ix.handle(), ix.pad(std::to_string(r)).c_str(), r), KVIO_OK);
  uint32_t number = 0;
  ASSERT_EQ(dBtkey(ix.handle(), ix.pad("50").c_str(), &number), KVIO_OK);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint32_t h = 0;
    int ok = dBiopen(path.c_str(), &h) == KVIO_OK;
    for (uint32_t r = 1000; r < 1400 && ok; ++r) {
      std::string k = std::to_string(r);
      k.resize(10, ' ');
      ok = dBakey(h, k.c_str(), r) == KVIO_OK;
    }
    dBiclose(h);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The walk goes on from "50" over the pages the other process split.
  char key[11];
  ASSERT_EQ(dBnkey(ix.handle(), key, &number), KVIO_OK);
  EXPECT_STREQ(key, ix.pad("51").c_str());
  EXPECT_EQ(number, 51u);
  // Keys "1000".."1399" sort between "100" and "11".
  ASSERT_EQ(dBtkey(ix.handle(), ix.pad("1000").c_str(), &number), KVIO_OK);
  EXPECT_EQ(number, 1000u);
  EXPECT_EQ(ix.walk().size(), 500u);
  ASSERT_EQ(dBtkey(ix.handle(), ix.pad("100").c_str(), &number), KVIO_OK);
  ASSERT_EQ(dBnkey(ix.handle(), key, &number), KVIO_OK);
  EXPECT_EQ(number, 1000u);
}

}  // namespace
