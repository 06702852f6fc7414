#include "engine_test_util.h"

namespace {

class MemoFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("ENTITY.DBT");
    ASSERT_EQ(dBmcreat(path_.c_str()), KVIO_OK);
    ASSERT_EQ(dBmopen(path_.c_str(), &memo_), KVIO_OK);
  }
  void TearDown() override { dBmclose(memo_); }
  std::string get(const char* ref) {
    std::vector<char> buf(KVIO_MEMO_BUFFER_SIZE);
    EXPECT_EQ(dBgetm(memo_, ref, buf.data()), KVIO_OK);
    return buf.data();
  }
  uint32_t next_free() {
    std::string bytes = kvtest::read_all(path_);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[i]);
    return v;
  }
  kvtest::TempDir dir_;
  std::string path_;
  uint32_t memo_ = 0;
};

TEST_F(MemoFileTest, NewFileHasItsHeaderBlock) {
  std::string bytes = kvtest::read_all(path_);
  EXPECT_EQ(bytes.size(), 512u);
  EXPECT_EQ(next_free(), 1u);
}

TEST_F(MemoFileTest, WriteAndReadWithBlockReferences) {
  char ref[10];
  std::memset(ref, ' ', sizeof ref);
  ASSERT_EQ(dBputm(memo_, "first memo\r\nline two", ref), KVIO_OK);
  EXPECT_EQ(std::string(ref, 10), "         1");
  std::string big(1500, 'b');
  char ref2[10];
  std::memset(ref2, ' ', sizeof ref2);
  ASSERT_EQ(dBputm(memo_, big.c_str(), ref2), KVIO_OK);
  EXPECT_EQ(std::string(ref2, 10), "         2");
  EXPECT_EQ(next_free(), 2u + 3u);  // 1502 bytes take three blocks
  EXPECT_EQ(get(ref), "first memo\r\nline two");
  EXPECT_EQ(get(ref2), big);
  // The text ends with 0x1A 0x1A on disk.
  std::string bytes = kvtest::read_all(path_);
  EXPECT_EQ(bytes.substr(512 + 20, 2), "\x1a\x1a");
  EXPECT_EQ(bytes.size(), 5u * 512);
  // Ten blanks: no memo.
  EXPECT_EQ(get("          "), "");
}

TEST_F(MemoFileTest, RewriteInPlaceWhileItFitsElseNewBlocks) {
  char ref[10];
  std::memset(ref, ' ', sizeof ref);
  ASSERT_EQ(dBputm(memo_, std::string(700, 'a').c_str(), ref), KVIO_OK);  // blocks 1-2
  char other[10];
  std::memset(other, ' ', sizeof other);
  ASSERT_EQ(dBputm(memo_, "neighbour", other), KVIO_OK);  // block 3
  struct Case {
    size_t length;
    const char* block;
  } cases[] = {
      {1022, "         1"},  // exactly fills the two blocks with its end mark: in place
      {1023, "         4"},  // one byte more: new blocks after the neighbour
      {1500, "         4"},  // fits the three blocks it now has
      {10, "         4"},    // shorter: in place, and now it holds one block
      {600, "         7"},    // more than that one block: new blocks again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, static_cast<char>('c' + c.length % 20));
    ASSERT_EQ(dBputm(memo_, text.c_str(), ref), KVIO_OK);
    EXPECT_EQ(std::string(ref, 10), c.block);
    EXPECT_EQ(get(ref), text);
    EXPECT_EQ(get(other), "neighbour");
  }
}

TEST_F(MemoFileTest, LongestMemoFitsTheBufferAndLongerIsRefused) {
  std::string longest(KVIO_MEMO_BUFFER_SIZE - 1, 'x');
  char ref[10];
  std::memset(ref, ' ', sizeof ref);
  ASSERT_EQ(dBputm(memo_, longest.c_str(), ref), KVIO_OK);
  EXPECT_EQ(get(ref), longest);
  std::string longer(KVIO_MEMO_BUFFER_SIZE, 'x');
  char ref2[10];
  std::memset(ref2, ' ', sizeof ref2);
  EXPECT_EQ(dBputm(memo_, longer.c_str(), ref2), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_PUTM + KVIO_CAUSE_BAD_MEMO);
  EXPECT_EQ(std::string(ref2, 10), "          ");
  // The end mark cannot be part of a text.
  EXPECT_EQ(dBputm(memo_, "a\x1a" "b", ref2), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_PUTM + KVIO_CAUSE_BAD_MEMO);
}

TEST_F(MemoFileTest, MemoLongerThanTheBufferGivesItsStartAnd4305) {
  // Written by another tool: 40,000 characters.
  std::string bytes = kvtest::read_all(path_);
  std::string text(40000, 'z');
  text.replace(0, 5, "start");
  bytes[0] = 80 + 1;  // next free block after the memo
  bytes += text + "\x1a\x1a";
  bytes.resize(81 * 512, '\0');
  kvtest::write_all(path_, bytes);
  std::vector<char> buf(KVIO_MEMO_BUFFER_SIZE, '?');
  EXPECT_EQ(dBgetm(memo_, "         1", buf.data()), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_E_MEMO_TOO_LONG);
  EXPECT_EQ(std::strlen(buf.data()), static_cast<size_t>(KVIO_MEMO_BUFFER_SIZE - 1));
  EXPECT_EQ(std::string(buf.data(), 5), "start");
  // Rewriting it never reuses its blocks (its length is unknown): new blocks.
  char ref[10];
  std::memcpy(ref, "         1", 10);
  ASSERT_EQ(dBputm(memo_, "short now", ref), KVIO_OK);
  EXPECT_EQ(std::string(ref, 10), "        81");
}

}  // namespace
