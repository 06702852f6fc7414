// Damaged files give an engine error, never a crash or a read outside a buffer.
#include <functional>

#include "engine_test_util.h"

namespace {

// Builds small, sound record, memo and index files through the engine, closes them, changes chosen
// bytes and opens the result again, so the engine meets the damage as it would on disk. A case
// passes when the call fails and iGetdbcerr() gives the operation's base code plus the expected
// cause. Header damage has to show at open, while damage in records, memos or index pages may show
// only when a later call reaches it. The tests on CorruptionTest share its files; the IndexLoops
// test writes an index of its own. put32 patches four existing bytes, low byte first, and never
// lengthens the string.
void put32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// The tests patch fixed places in these files, so the contents made here are part of each case:
// changing the number of records, the memo lengths or the key width moves the offsets and block
// numbers used below. A fatal failure in SetUp keeps the test body from running.
class CorruptionTest : public ::testing::Test {
 protected:
  // A record file with three entity records, a memo file with two memos and
  // an index of 200 keys (several levels).
  void SetUp() override {
    kvtest::EntityFiles files(dir_);
    ASSERT_TRUE(files.created);
    dbf_ = files.dbf;
    dbt_ = files.dbt;
    ndx_ = files.ndx;
    uint32_t f, m, i;
    ASSERT_EQ(dBopen(dbf_.c_str(), &f), KVIO_OK);
    ASSERT_EQ(dBmopen(dbt_.c_str(), &m), KVIO_OK);
    ASSERT_EQ(dBiopen(ndx_.c_str(), &i), KVIO_OK);
    for (uint32_t r = 1; r <= 3; ++r) {
      std::string rec = kvtest::entity_record("E", r, 1, 1);
      ASSERT_EQ(dBputr(f, r, rec.data()), KVIO_OK);
    }
    char ref[10];
    std::memset(ref, ' ', 10);
    ASSERT_EQ(dBputm(m, std::string(600, 'm').c_str(), ref), KVIO_OK);
    // The first call left its block number in ref. Blanks ask for a new memo; with the old number
    // the second text would go into the first memo's place.
    std::memset(ref, ' ', 10);
    ASSERT_EQ(dBputm(m, "second", ref), KVIO_OK);
    for (uint32_t r = 1; r <= 200; ++r) {
      char key[11];
      // Right-aligned in ten characters, the keys sort as text in the order of their numbers, so 1
      // is the first key and 200 the last. The array's eleventh character holds the terminator.
      std::snprintf(key, sizeof key, "%10u", r);
      ASSERT_EQ(dBakey(i, key, r), KVIO_OK);
    }
    // The files are closed before a test reads them as plain bytes, so the copies are complete and
    // no handle from here sees the damage.
    dBclose(f);
    dBmclose(m);
    dBiclose(i);
  }
  kvtest::TempDir dir_;
  std::string dbf_, dbt_, ndx_;
};

TEST_F(CorruptionTest, DamagedRecordFileHeaders) {
  std::string good = kvtest::read_all(dbf_);
  struct Case {
    const char* what;
    void (*damage)(std::string&);
    int cause;
  } cases[] = {
      {"unknown version", [](std::string& b) { b[0] = 0x30; }, KVIO_CAUSE_BAD_HEADER},
      {"header length past the end", [](std::string& b) { b[8] = '\xff'; b[9] = '\x7f'; }, KVIO_CAUSE_BAD_HEADER},
      {"header length too small", [](std::string& b) { b[8] = 40; b[9] = 0; }, KVIO_CAUSE_BAD_HEADER},
      {"record length not the field sum", [](std::string& b) { b[10] = 100; }, KVIO_CAUSE_BAD_HEADER},
      // Twenty fields of 250 that agree with their record length: a record
      // longer than the engine takes (nor any caller's buffer).
      {"record longer than the engine takes", [](std::string& b) {
         // The header is otherwise consistent, so that only the record's size can be the reason
         // for refusal: 32 + 20 * 32 + 1 = 673 bytes of header and 1 + 20 * 250 = 5001 bytes of
         // record, the extra 1 being the delete flag.
         const int fields = 20, width = 250;
         // One byte more than the header: the terminator goes at 672 and the end-of-file mark at
         // 673. With no records the count stays 0 and cannot be what fails.
         b.assign(32 + fields * 32 + 2, '\0');
         b[0] = 0x03;
         uint16_t header = 32 + fields * 32 + 1, record = 1 + fields * width;
         b[8] = static_cast<char>(header & 0xff);
         b[9] = static_cast<char>(header >> 8);
         b[10] = static_cast<char>(record & 0xff);
         b[11] = static_cast<char>(record >> 8);
         for (int f = 0; f < fields; ++f) {
           b[32 + f * 32] = static_cast<char>('A' + f);
           b[32 + f * 32 + 11] = 'C';
           b[32 + f * 32 + 16] = static_cast<char>(width);
         }
         b[header - 1] = 0x0D;
         b[header] = 0x1A;
       }, KVIO_CAUSE_BAD_HEADER},
      {"no terminator", [](std::string& b) { b[32 + 13 * 32] = ' '; }, KVIO_CAUSE_BAD_HEADER},
      {"zero field length", [](std::string& b) { b[32 + 16] = 0; }, KVIO_CAUSE_BAD_HEADER},
      {"record count past the end", [](std::string& b) { put32(b, 4, 1000); }, KVIO_CAUSE_BAD_COUNT},
      {"huge record count", [](std::string& b) { put32(b, 4, 0xFFFFFFFF); }, KVIO_CAUSE_BAD_COUNT},
      {"cut short", [](std::string& b) { b.resize(20); }, KVIO_CAUSE_BAD_HEADER},
      {"empty", [](std::string& b) { b.clear(); }, KVIO_CAUSE_BAD_HEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    kvtest::write_all(dbf_, bytes);
    // Starts as a nonzero value so that the last check proves a failed open sets the handle to 0
    // and does not just leave it alone.
    uint32_t f = 99;
    EXPECT_EQ(dBopen(dbf_.c_str(), &f), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_OPEN + c.cause);
    EXPECT_EQ(f, 0u);
  }
}

TEST_F(CorruptionTest, RecordCountGrowingPastTheEndAfterOpen) {
  uint32_t f;
  ASSERT_EQ(dBopen(dbf_.c_str(), &f), KVIO_OK);
  // Another writer's count now claims records the file does not hold.
  std::string bytes = kvtest::read_all(dbf_);
  std::string header = bytes.substr(0, 8);
  put32(header, 4, 50);
  // Opened for update, not rewritten, so only the first eight bytes change and the file keeps its
  // length while the engine has it open.
  FILE* out = std::fopen(dbf_.c_str(), "r+b");
  ASSERT_NE(out, nullptr);
  std::fwrite(header.data(), 1, header.size(), out);
  std::fclose(out);
  char buf[kvtest::kEntityLength];
  uint8_t status;
  // Record 3 is really in the file, so the false count of 50 must not spoil it. Record 10 is
  // within that count but past the file's end, and is the one refused.
  EXPECT_EQ(dBgetr(f, 3, buf, &status), KVIO_OK);
  EXPECT_EQ(dBgetr(f, 10, buf, &status), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_GETR + KVIO_CAUSE_BAD_COUNT);
  dBclose(f);
}

TEST_F(CorruptionTest, DamagedMemos) {
  std::string good = kvtest::read_all(dbt_);
  // The two ways of being out of range differ. Block 99 is not below the next free block, 4, and
  // is a bad reference. For block 500 the header is raised to 1000 first, so the reference passes
  // and the missing bytes are what fails.
  struct Case {
    const char* what;
    void (*damage)(std::string&);
    const char* ref;
    int cause;
  } cases[] = {
      {"block past the next free one", [](std::string&) {}, "        99", KVIO_CAUSE_BAD_BLOCK},
      {"block past the end", [](std::string& b) { put32(b, 0, 1000); }, "       500", KVIO_CAUSE_SHORT_FILE},
      {"end mark missing at the end", [](std::string& b) { b.resize(3 * 512 + 3); }, "         3", KVIO_CAUSE_SHORT_FILE},
      {"reference not a number", [](std::string&) {}, "     1x   ", KVIO_CAUSE_BAD_BLOCK},
      {"reference to the header", [](std::string&) {}, "         0", KVIO_CAUSE_BAD_BLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    kvtest::write_all(dbt_, bytes);
    uint32_t m;
    ASSERT_EQ(dBmopen(dbt_.c_str(), &m), KVIO_OK);
    std::vector<char> buf(KVIO_MEMO_BUFFER_SIZE);
    EXPECT_EQ(dBgetm(m, c.ref, buf.data()), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_GETM + c.cause);
    dBmclose(m);
  }
  // A header whose next free block is 0 is refused at open.
  std::string bytes = good;
  // Block 0 is the header itself, so a next free block of 0 would hand out the header as memo
  // space.
  put32(bytes, 0, 0);
  kvtest::write_all(dbt_, bytes);
  uint32_t m;
  EXPECT_EQ(dBmopen(dbt_.c_str(), &m), KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_MOPEN + KVIO_CAUSE_BAD_HEADER);
}

TEST_F(CorruptionTest, AMemoFileShorterThanItsHeaderRefusesWritesAndKeepsFailing) {
  // Two memos: blocks 1-2 and block 3; the header hands out blocks up to 3.
  std::string good = kvtest::read_all(dbt_);
  // The sizes below are worked out from this layout: the header, two blocks for the 600 characters
  // and one for the short memo.
  ASSERT_EQ(good.size(), 4u * 512);
  // The last memo needs its six letters and two bytes of end mark, so 3 * 512 + 8 is the shortest
  // file that still holds it. A final block without its padding therefore counts as whole, and
  // only cuts before that point are damage.
  struct Case {
    const char* what;
    size_t size;
    bool damaged;
  } cases[] = {
      {"cut inside the last memo", 3 * 512 + 3, true},
      {"cut before the last memo", 3 * 512, true},
      {"cut inside the first memo", 512 + 100, true},
      {"last block ends right after its end mark", 3 * 512 + 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::write_all(dbt_, good.substr(0, c.size));
    uint32_t m;
    ASSERT_EQ(dBmopen(dbt_.c_str(), &m), KVIO_OK);
    char ref[10];
    std::memset(ref, ' ', 10);
    std::vector<char> buf(KVIO_MEMO_BUFFER_SIZE);
    if (c.damaged) {
      EXPECT_EQ(dBputm(m, "new", ref), KVIO_FAILED);
      EXPECT_EQ(iGetdbcerr(), KVIO_OP_PUTM + KVIO_CAUSE_SHORT_FILE);
      // Nor in place, into a memo that is still whole.
      std::memcpy(ref, "         1", 10);
      EXPECT_EQ(dBputm(m, "in place", ref), KVIO_FAILED);
      // Compares the whole file after both refused writes: the refusal has to come before any byte
      // is changed, in the header as well as in the blocks.
      EXPECT_EQ(kvtest::read_all(dbt_), good.substr(0, c.size)) << "nothing written";
      EXPECT_EQ(dBgetm(m, "         3", buf.data()), KVIO_FAILED);
      EXPECT_EQ(iGetdbcerr(), KVIO_OP_GETM + KVIO_CAUSE_SHORT_FILE);
    } else {
      EXPECT_EQ(dBgetm(m, "         3", buf.data()), KVIO_OK);
      EXPECT_STREQ(buf.data(), "second");
      ASSERT_EQ(dBputm(m, "new", ref), KVIO_OK);
      // The new memo takes block 4, at byte 2048, though the file ended at 1544. The second read
      // of block 3 shows that filling this gap left the neighbour alone.
      EXPECT_EQ(std::string(ref, 10), "         4");
      EXPECT_EQ(dBgetm(m, "         3", buf.data()), KVIO_OK);
      EXPECT_STREQ(buf.data(), "second");
    }
    dBmclose(m);
  }
}

TEST_F(CorruptionTest, DamagedIndexHeaders) {
  std::string good = kvtest::read_all(ndx_);
  struct Case {
    const char* what;
    void (*damage)(std::string&);
    int cause;
  } cases[] = {
      {"root outside the file", [](std::string& b) { put32(b, 0, 5000); }, KVIO_CAUSE_BAD_HEADER},
      {"root zero", [](std::string& b) { put32(b, 0, 0); }, KVIO_CAUSE_BAD_HEADER},
      {"page count past the end", [](std::string& b) { put32(b, 4, 5000); }, KVIO_CAUSE_BAD_HEADER},
      {"key length zero", [](std::string& b) { b[12] = 0; b[13] = 0; }, KVIO_CAUSE_BAD_HEADER},
      {"key length too long", [](std::string& b) { b[12] = '\xff'; }, KVIO_CAUSE_BAD_HEADER},
      {"entry size below key", [](std::string& b) { b[18] = 4; }, KVIO_CAUSE_BAD_HEADER},
      {"numeric keys", [](std::string& b) { b[16] = 1; }, KVIO_CAUSE_UNSUPPORTED},
      {"expression without end", [](std::string& b) { b.replace(24, 488, std::string(488, 'E')); }, KVIO_CAUSE_BAD_HEADER},
      {"cut short", [](std::string& b) { b.resize(100); }, KVIO_CAUSE_BAD_HEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    kvtest::write_all(ndx_, bytes);
    uint32_t i = 99;
    EXPECT_EQ(dBiopen(ndx_.c_str(), &i), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_IOPEN + c.cause);
  }
}

// Damage in the pages shows when the walk or a seek reaches them.
TEST_F(CorruptionTest, DamagedIndexPages) {
  std::string good = kvtest::read_all(ndx_);
  // Two of the four bytes are enough here, as an index of 200 keys has far fewer than 65536 pages.
  uint32_t root = static_cast<unsigned char>(good[0]) | static_cast<unsigned char>(good[1]) << 8;
  uint32_t pages = static_cast<unsigned char>(good[4]) | static_cast<unsigned char>(good[5]) << 8;
  size_t r = static_cast<size_t>(root) * 512;
  // These cases use the root and page count read above, so their lambdas capture and need
  // std::function; a plain function pointer takes only lambdas without captures.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    int cause;
  } cases[] = {
      {"child outside the file", [&](std::string& b) { put32(b, r + 4, pages + 10); }, KVIO_CAUSE_BAD_PAGE},
      {"child is the page itself", [&](std::string& b) { put32(b, r + 4, root); }, KVIO_CAUSE_BAD_PAGE},
      {"key count too big", [&](std::string& b) { put32(b, r, 1000); }, KVIO_CAUSE_BAD_PAGE},
      {"leaf key count too big", [&](std::string& b) { put32(b, 512, 26); }, KVIO_CAUSE_BAD_PAGE},
      // Two inner pages pointing at each other: a loop the walk must not follow for ever.
      {"loop between pages", [&](std::string& b) {
         // The order matters. The root is copied over its first child, making that an inner page,
         // and only then is the copy's first pointer turned back to the root. Done the other way
         // round, the copy would bring back the root's own pointer, and the child would lead to
         // itself, which is a different case.
         uint32_t child = static_cast<unsigned char>(b[r + 4]) | static_cast<unsigned char>(b[r + 5]) << 8;
         b.replace(static_cast<size_t>(child) * 512, 512, b.substr(r, 512));
         put32(b, static_cast<size_t>(child) * 512 + 4, root);
       }, KVIO_CAUSE_TOO_DEEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    kvtest::write_all(ndx_, bytes);
    uint32_t i;
    ASSERT_EQ(dBiopen(ndx_.c_str(), &i), KVIO_OK);
    char key[11];
    uint32_t number;
    // Rewinding succeeds even on a damaged index; the error comes from the dBnkey calls that
    // follow, after however many keys lie before the damage.
    int rc = dBrewind(i);
    EXPECT_EQ(rc, KVIO_OK);
    int walked = 0;
    while ((rc = dBnkey(i, key, &number)) == KVIO_OK) ++walked;
    EXPECT_EQ(rc, KVIO_FAILED) << walked;
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_NKEY + c.cause);
    // Page 1 is the last leaf; the other damage sits on the way to the first key.
    const char* probe = std::string(c.what) == "leaf key count too big" ? "       200" : "         1";
    EXPECT_EQ(dBtkey(i, probe, &number), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_TKEY + c.cause);
    // Adding a key goes down the same path as the seek, so it has to meet the same damage and fail
    // with the same cause.
    EXPECT_EQ(dBakey(i, probe, 1), KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_AKEY + c.cause);
    dBiclose(i);
  }
}

}  // namespace

namespace {

// Two pointers of the root to the same child: the walk would see its keys
// twice (and with more such pointers might never end); it stops with damage.
TEST_F(CorruptionTest, SharedIndexPagesStopTheWalk) {
  std::string bytes = kvtest::read_all(ndx_);
  uint32_t root = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
  size_t r = static_cast<size_t>(root) * 512;
  std::string first_child = bytes.substr(r + 4, 4);
  // An entry here takes 20 bytes: a child pointer, a record number and a ten-character key,
  // padded. Only the pointer is replaced, so the keys in the root stay in order and the page looks
  // sound by itself.
  bytes.replace(r + 4 + 20, 4, first_child);  // entry 1 leads where entry 0 does
  kvtest::write_all(ndx_, bytes);
  uint32_t i;
  ASSERT_EQ(dBiopen(ndx_.c_str(), &i), KVIO_OK);
  ASSERT_EQ(dBrewind(i), KVIO_OK);
  char key[11];
  uint32_t number;
  int rc, walked = 0;
  while ((rc = dBnkey(i, key, &number)) == KVIO_OK) ++walked;
  EXPECT_EQ(rc, KVIO_FAILED);
  EXPECT_EQ(iGetdbcerr(), KVIO_OP_NKEY + KVIO_CAUSE_BAD_PAGE);
  // The walk has to stop before it has given out as many keys as the sound index held.
  EXPECT_LT(walked, 200);
  // After the failure the walk is over.
  EXPECT_EQ(dBnkey(i, key, &number), KVIO_END_OF_INDEX);
  dBiclose(i);
}

}  // namespace

namespace {

// A chain of inner pages whose every entry leads to the next page down, the
// last one a leaf with `leaf_keys` copies of one key: small in pages, but a
// walk that followed every pointer would visit its leaf 25^20 times.
std::string fanned_chain(int leaf_keys) {
  // Page 0 is the header, pages 1 to 20 are the inner ones and page 21 is the leaf, which makes 22
  // pages or 11264 bytes.
  const int depth = 20, entry = 20;
  const uint32_t pages = depth + 2;
  std::string bytes(static_cast<size_t>(pages) * 512, '\0');
  put32(bytes, 0, 1);
  put32(bytes, 4, pages);
  put32(bytes, 8, 1);
  bytes[12] = 10;
  bytes[14] = 25;
  bytes[18] = entry;
  bytes.replace(24, 10, "STR(ID,10)");
  for (uint32_t p = 1; p < pages - 1; ++p) {
    size_t at = static_cast<size_t>(p) * 512;
    put32(bytes, at, 24);
    // An inner page has one pointer more than it has keys: 24 keys, 25 pointers. The last entry
    // therefore gets a pointer but no key text.
    for (int e = 0; e <= 24; ++e) {
      put32(bytes, at + 4 + e * entry, p + 1);
      if (e < 24) bytes.replace(at + 4 + e * entry + 8, 10, "         5");
    }
  }
  size_t leaf = static_cast<size_t>(pages - 1) * 512;
  put32(bytes, leaf, static_cast<uint32_t>(leaf_keys));
  for (int e = 0; e < leaf_keys; ++e) {
    // The leaf's child pointers stay zero from the initial fill; only the record number and the
    // key are set.
    put32(bytes, leaf + 4 + e * entry + 4, 7);
    bytes.replace(leaf + 4 + e * entry + 8, 10, "         5");
  }
  return bytes;
}

TEST(IndexLoops, PagesSharedOverManyLevelsEndTheSeekAndTheWalk) {
  kvtest::TempDir dir;
  std::string ndx = dir.file("LOOP.NDX");
  // An empty leaf makes even a seek go on to the next pointer, so the seek itself must give up.
  // With one key in the leaf, the seek for 1 meets the greater key 5 on its first way down and
  // succeeds, and only the walk runs into the repeated pages.
  for (int leaf_keys : {0, 1}) {
    SCOPED_TRACE(leaf_keys);
    kvtest::write_all(ndx, fanned_chain(leaf_keys));
    uint32_t i;
    ASSERT_EQ(dBiopen(ndx.c_str(), &i), KVIO_OK);
    uint32_t number;
    if (leaf_keys == 0) {
      // The seek runs through every empty leaf looking for a key.
      EXPECT_EQ(dBtkey(i, "         1", &number), KVIO_FAILED);
      EXPECT_EQ(iGetdbcerr(), KVIO_OP_TKEY + KVIO_CAUSE_TOO_DEEP);
    } else {
      EXPECT_EQ(dBtkey(i, "         1", &number), KVIO_NEXT_GREATER);
    }
    ASSERT_EQ(dBrewind(i), KVIO_OK);
    char key[11];
    int rc, walked = 0;
    while ((rc = dBnkey(i, key, &number)) == KVIO_OK) ++walked;
    EXPECT_EQ(rc, KVIO_FAILED);
    EXPECT_EQ(iGetdbcerr(), KVIO_OP_NKEY + KVIO_CAUSE_TOO_DEEP);
    // The lowest inner page alone leads to the leaf 25 times, so fewer than 25 keys means the walk
    // stopped before using up even that page's pointers.
    EXPECT_LT(walked, 25);
    // The failure ended the walk.
    EXPECT_EQ(dBnkey(i, key, &number), KVIO_END_OF_INDEX);
    dBiclose(i);
  }
}

}  // namespace
