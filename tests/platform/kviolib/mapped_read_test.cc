// Reads served from the mapping of a file: what another process writes is
// seen (also past what was mapped at first), and a file another process cuts
// short gives an error, never a crash.
#include <sys/wait.h>

#include <functional>

#include "engine_test_util.h"

namespace {

// Runs `body` in a child process; true when it exited with 0.
bool in_child(const std::function<bool()>& body) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) _exit(body() ? 0 : 1);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class MappedReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EntityFiles files(dir_);
    ASSERT_TRUE(files.created);
    dbf_ = files.dbf;
    dbt_ = files.dbt;
    ndx_ = files.ndx;
    ASSERT_EQ(dBopen(dbf_.c_str(), &f_), KVIO_OK);
    ASSERT_EQ(dBmopen(dbt_.c_str(), &m_), KVIO_OK);
    ASSERT_EQ(dBiopen(ndx_.c_str(), &i_), KVIO_OK);
  }
  void TearDown() override {
    dBclose(f_);
    dBmclose(m_);
    dBiclose(i_);
  }
  static std::string id_key(uint32_t id) {
    char key[11];
    std::snprintf(key, sizeof key, "%10u", id);
    return key;
  }
  // Appends records first..last (ID = record number) with their keys, through handles of its own.
  bool append(uint32_t first, uint32_t last) {
    uint32_t f = 0, i = 0;
    bool ok = dBopen(dbf_.c_str(), &f) == KVIO_OK && dBiopen(ndx_.c_str(), &i) == KVIO_OK;
    for (uint32_t n = first; n <= last && ok; ++n) {
      std::string rec = kvtest::entity_record("E" + std::to_string(n), n, 1, 1);
      ok = dBputr(f, n, rec.data()) == KVIO_OK && dBakey(i, id_key(n).c_str(), n) == KVIO_OK;
    }
    return dBclose(f) == KVIO_OK && dBiclose(i) == KVIO_OK && ok;
  }
  std::string get(uint32_t n, int* rc) {
    char buf[kvtest::kEntityLength];
    uint8_t status = 0;
    *rc = dBgetr(f_, n, buf, &status);
    return std::string(buf, sizeof buf);
  }

  kvtest::TempDir dir_;
  std::string dbf_, dbt_, ndx_;
  uint32_t f_ = 0, m_ = 0, i_ = 0;
};

TEST_F(MappedReadTest, WhatAnotherProcessAppendsIsSeenAsTheFilesGrow) {
  ASSERT_TRUE(append(1, 10));
  int rc;
  EXPECT_EQ(get(10, &rc).substr(0, 3), "E10");
  ASSERT_EQ(rc, KVIO_OK);
  uint32_t number = 0;
  ASSERT_EQ(dBtkey(i_, id_key(5).c_str(), &number), KVIO_OK);
  // Far more than the mapping made for ten records holds.
  ASSERT_TRUE(in_child([&] { return append(11, 12000); }));
  uint32_t count = 0;
  ASSERT_EQ(dBsize(f_, &count), KVIO_OK);
  EXPECT_EQ(count, 12000u);
  for (uint32_t n : {11u, 6000u, 12000u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(get(n, &rc).substr(0, 80), kvtest::entity_record("E" + std::to_string(n), n, 1, 1).substr(0, 80));
    EXPECT_EQ(rc, KVIO_OK);
    ASSERT_EQ(dBtkey(i_, id_key(n).c_str(), &number), KVIO_OK);
    EXPECT_EQ(number, n);
  }
  // A record rewritten by the other process reads as rewritten.
  ASSERT_TRUE(in_child([&] {
    uint32_t f = 0;
    std::string rec = kvtest::entity_record("CHANGED", 6000, 1, 1);
    bool ok = dBopen(dbf_.c_str(), &f) == KVIO_OK && dBupdr(f, 6000, rec.data()) == KVIO_OK;
    return dBclose(f) == KVIO_OK && ok;
  }));
  EXPECT_EQ(get(6000, &rc).substr(0, 7), "CHANGED");

  char ref[10];
  std::memset(ref, ' ', sizeof ref);
  ASSERT_EQ(dBputm(m_, "first", ref), KVIO_OK);
  std::string other(20000, 'x');
  char other_ref[10];
  ASSERT_TRUE(in_child([&] {
    uint32_t m = 0;
    std::memset(other_ref, ' ', sizeof other_ref);
    bool ok = dBmopen(dbt_.c_str(), &m) == KVIO_OK;
    for (int k = 0; k < 200 && ok; ++k) ok = dBputm(m, other.c_str(), other_ref) == KVIO_OK;
    // The last reference, as the file's next free block tells it.
    return dBmclose(m) == KVIO_OK && ok;
  }));
  // The last memo the child wrote starts 40 blocks before the next free block.
  std::string head = kvtest::read_all(dbt_).substr(0, 4);
  uint32_t next = static_cast<unsigned char>(head[0]) | static_cast<unsigned char>(head[1]) << 8 |
                  static_cast<unsigned char>(head[2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(head[3])) << 24;
  char last_ref[11];
  std::snprintf(last_ref, sizeof last_ref, "%10u", next - 40);
  std::vector<char> memo(KVIO_MEMO_BUFFER_SIZE);
  ASSERT_EQ(dBgetm(m_, last_ref, memo.data()), KVIO_OK);
  EXPECT_EQ(std::string(memo.data()), other);
  ASSERT_EQ(dBgetm(m_, ref, memo.data()), KVIO_OK);
  EXPECT_STREQ(memo.data(), "first");
}

// Another program cuts each file short under the open, mapped handles.
struct Cut {
  const char* what;
  int file;        // 0 record, 1 memo, 2 index file
  long keep;       // bytes left; -1: all but the last record's second half
  int cause;       // of the read that meets the cut
};

class CutShortTest : public MappedReadTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(CutShortTest, GivesAnErrorNeverACrash) {
  const Cut& cut = GetParam();
  ASSERT_TRUE(append(1, 3000));
  char ref[10];
  std::memset(ref, ' ', sizeof ref);
  std::string text(3000, 'm');
  std::vector<std::string> refs;
  for (int k = 0; k < 40; ++k) {
    std::memset(ref, ' ', sizeof ref);
    ASSERT_EQ(dBputm(m_, text.c_str(), ref), KVIO_OK);
    refs.emplace_back(ref, sizeof ref);
  }
  // Everything read once through this process's mappings first.
  int rc;
  get(1, &rc);
  get(3000, &rc);
  ASSERT_EQ(rc, KVIO_OK);
  std::vector<char> memo(KVIO_MEMO_BUFFER_SIZE);
  ASSERT_EQ(dBgetm(m_, refs.back().c_str(), memo.data()), KVIO_OK);
  uint32_t number = 0;
  ASSERT_EQ(dBtkey(i_, id_key(1).c_str(), &number), KVIO_OK);
  // A fresh handle on the index has no page in memory yet.
  uint32_t fresh = 0;
  ASSERT_EQ(dBiopen(ndx_.c_str(), &fresh), KVIO_OK);
  ASSERT_EQ(dBtkey(fresh, id_key(1).c_str(), &number), KVIO_OK);
  ASSERT_EQ(dBiclose(fresh), KVIO_OK);
  ASSERT_EQ(dBiopen(ndx_.c_str(), &fresh), KVIO_OK);

  const std::string& path = cut.file == 0 ? dbf_ : cut.file == 1 ? dbt_ : ndx_;
  long keep = cut.keep >= 0 ? cut.keep : static_cast<long>(kvtest::read_all(path).size()) - 80;
  ASSERT_TRUE(in_child([&] { return truncate(path.c_str(), keep) == 0; }));

  if (cut.file == 0) {
    get(3000, &rc);
    EXPECT_EQ(rc, KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_GETR + cut.cause);
  } else if (cut.file == 1) {
    EXPECT_EQ(dBgetm(m_, refs.back().c_str(), memo.data()), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_GETM + cut.cause);
  } else {
    EXPECT_EQ(dBtkey(fresh, id_key(2999).c_str(), &number), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_TKEY + cut.cause);
  }
  dBiclose(fresh);
}

INSTANTIATE_TEST_SUITE_P(
    EachFile, CutShortTest,
    ::testing::Values(Cut{"record file within its last record", 0, -1, KVIO_CAUSE_BAD_COUNT},
                      Cut{"record file to its first page", 0, 1000, KVIO_CAUSE_BAD_COUNT},
                      // A memo file shorter than its header's blocks says so.
                      Cut{"memo file inside its last memo", 1, -1, KVIO_CAUSE_SHORT_FILE},
                      Cut{"memo file to its header", 1, 512, KVIO_CAUSE_SHORT_FILE},
                      Cut{"index to its header and first page", 2, 1024, KVIO_CAUSE_BAD_PAGE}),
    [](const ::testing::TestParamInfo<Cut>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

TEST_F(MappedReadTest, AFileCutToNothingReadsAsEmpty) {
  ASSERT_TRUE(append(1, 100));
  int rc;
  get(100, &rc);
  ASSERT_EQ(rc, KVIO_OK);
  ASSERT_TRUE(in_child([&] { return truncate(dbf_.c_str(), 0) == 0; }));
  uint32_t count = 99;
  ASSERT_EQ(dBsize(f_, &count), KVIO_OK);
  EXPECT_EQ(count, 0u);
  get(1, &rc);
  EXPECT_EQ(rc, KVIO_PAST_END);
}

// The read-ahead hint of a walk changes neither the walk nor what it reads,
// and is harmless on a file another process cut short under it.
TEST_F(MappedReadTest, ReadAheadHintLeavesTheWalkAsItWas) {
  ASSERT_TRUE(append(1, 300));
  EXPECT_EQ(dBahead(i_, f_), KVIO_OK);  // before the walk: nothing to hint
  ASSERT_EQ(dBrewind(i_), KVIO_OK);
  char key[11];
  uint32_t number = 0, expected = 0;
  int rc;
  while (dBnkey(i_, key, &number) == KVIO_OK) {
    ASSERT_EQ(number, ++expected);
    ASSERT_EQ(dBahead(i_, f_), KVIO_OK);
    uint32_t current = 0;
    ASSERT_EQ(dBckey(i_, key, &current), KVIO_OK);
    ASSERT_EQ(current, number);
    std::string want = kvtest::entity_record("E" + std::to_string(number), number, 1, 1);
    ASSERT_EQ(get(number, &rc).substr(0, 80), want.substr(0, 80));
    ASSERT_EQ(rc, KVIO_OK);
    if (number == 150) {
      ASSERT_TRUE(in_child([&] { return truncate(dbf_.c_str(), 4096) == 0; }));
      break;
    }
  }
  EXPECT_EQ(expected, 150u);
  // The hint over records the file no longer holds neither faults nor fails.
  EXPECT_EQ(dBahead(i_, f_), KVIO_OK);
  get(200, &rc);
  EXPECT_NE(rc, KVIO_OK);
  // Handles of the wrong kind are refused.
  EXPECT_EQ(dBahead(f_, i_), KVIO_FAILED);
  EXPECT_EQ(dBahead(i_, m_), KVIO_FAILED);
}

}  // namespace
