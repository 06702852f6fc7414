/*
 * Exercises the memo buffer functions, which keep a list of allocated buffers ordered by address
 * and look a pointer up there before they trust it. Misuse is reported as a message box, and a
 * recording sink collects the boxes for comparison. The fixture switches quality assurance mode
 * on, since most of these reports depend on it, and after each test checks that the list is empty
 * and the number of live blocks is back where it began. Buffers must therefore be freed or swept
 * before a test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "dbcs.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdutils.h"
#include "kvappcore/kvmalloc.h"
#include "kvdbio/memo_api.h"
#include "kvui/ui.h"

namespace {

// Misuse reports begin with the caller's file and line, so this text must match the "memo.cc" and
// 7 that the tests pass.
const std::string kAt = "Inappropriate call to memo buffer function at memo.cc line: 7.\n";

class RecordingSink : public kvui::Sink {
 public:
  int message_box(HWND, const std::string& text, const std::string&, UINT type) override {
    boxes.push_back(text);
    types.push_back(type);
    return IDOK;
  }
  // Title and text are joined with a bar so that one comparison covers both.
  void report(const std::string& title, const std::string& text) override {
    reports.push_back(title + "|" + text);
  }
  std::vector<std::string> boxes;
  std::vector<UINT> types;
  std::vector<std::string> reports;
};

class MemoBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = kvui::set_sink(&sink_);
    SetQAReportingOrDebuggingKVDESIGN(TRUE);
    // Taken as a baseline, because blocks from outside the test may already be live.
    live_ = kvappcore::kvmalloc_live_blocks();
  }
  void TearDown() override {
    SetQAReportingOrDebuggingKVDESIGN(FALSE);
    // Checked before the sweep, which empties the list. The sweep then keeps a leak in one test
    // from failing the next.
    EXPECT_EQ(*AddressOflpMemoListHead(), nullptr) << "buffers left listed";
    KVDBIO_MemosAllFreed(nullptr, 0);
    EXPECT_EQ(kvappcore::kvmalloc_live_blocks(), live_);
    // Restored after the sweep, which can still raise a box. The sink is a member of the fixture
    // and must not stay installed once that is gone.
    kvui::set_sink(previous_);
    // Undone here and not in the double-byte test, so that the Japanese setting is removed even
    // when that test stops early.
    kvappcore::set_settings_text_for_test(nullptr);
    kvstrings::reset_dbcs_detection_for_test();
  }
  char* alloc(uint32_t capacity) { return KVDBIO_MemoAlloc(capacity, "memo.cc", 7); }
  // Takes the pointer by reference, because a successful free sets the caller's variable to null.
  void free(char*& p) { KVDBIO_MemoFree(&p, "memo.cc", 7); }

  // A snapshot of the list: its node pointers must not be followed once the buffer they belong to
  // has been freed.
  static std::vector<MemoNode*> nodes() {
    std::vector<MemoNode*> out;
    for (MemoNode* n = *AddressOflpMemoListHead(); n != nullptr; n = n->next) out.push_back(n);
    return out;
  }
  static bool sorted() {
    auto v = nodes();
    // Addresses are compared as integers, since ordering pointers to separate blocks with < is
    // unspecified.
    return std::is_sorted(v.begin(), v.end(), [](MemoNode* a, MemoNode* b) {
      return reinterpret_cast<uintptr_t>(a->buffer) < reinterpret_cast<uintptr_t>(b->buffer);
    });
  }

  RecordingSink sink_;
  kvui::Sink* previous_ = nullptr;
  long live_ = 0;
};

TEST_F(MemoBuffers, AllocationKeepsTheListSortedAndFreeRelinks) {
  std::vector<char*> bufs;
  // Sizes are mixed so that address order need not match allocation order. A capacity of 0 is
  // valid and still gives one byte for the terminator.
  for (uint32_t cap : {100u, 5u, 3000u, 0u, 64u, 32765u}) {
    char* b = alloc(cap);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], '\0');
    b[cap] = 'x';  // capacity + 1 bytes are there
    bufs.push_back(b);
    EXPECT_TRUE(sorted());
  }
  ASSERT_EQ(nodes().size(), 6u);
  MemoNode* first = nodes()[0];
  EXPECT_STREQ(first->file, "memo.cc");
  EXPECT_EQ(first->line, 7);

  auto v = nodes();
  // The buffer and its neighbours are picked out first, as the fourth node is gone after the free
  // and only the link from the third to the fifth remains to check.
  char* middle = v[3]->buffer;
  MemoNode* before = v[2];
  MemoNode* after = v[4];
  free(middle);
  EXPECT_EQ(middle, nullptr);
  EXPECT_EQ(before->next, after);
  EXPECT_EQ(nodes().size(), 5u);
  EXPECT_TRUE(sink_.boxes.empty());

  for (char*& b : bufs)
    if (KVDBIO_MemoIsValid(b, nullptr, 0)) free(b);
  EXPECT_EQ(*AddressOflpMemoListHead(), nullptr);
}

TEST_F(MemoBuffers, FreeingTwiceReportsLocationZero) {
  char* b = alloc(10);
  free(b);
  ASSERT_EQ(b, nullptr);
  // The first free has set the variable to null, so the second passes a null pointer, reported as
  // location 0.
  free(b);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0], kAt +
                                "Attempt to free memo buffer at location 0 (perhaps the area has "
                                "already been freed) - not freed.");
  EXPECT_EQ(sink_.types[0], UINT{MB_OK});
}

TEST_F(MemoBuffers, FreeingAnUnlistedBufferBetweenListedOnesFreesNothing) {
  char* a = alloc(10);
  char* b = alloc(10);
  char* low = std::min(a, b, [](char* x, char* y) { return reinterpret_cast<uintptr_t>(x) < reinterpret_cast<uintptr_t>(y); });
  // The address lies above one listed buffer and below the other, so the ordered search must end
  // between two nodes and not just run off the end. The pointer keeps its value, since nothing was
  // freed.
  char* inside = low + 1;  // between the two, never listed
  char* copy = inside;
  free(copy);
  EXPECT_EQ(copy, inside);
  EXPECT_EQ(nodes().size(), 2u);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0], kAt + "Attempt to free memo buffer not noted in memo area list - not freed.");
  free(a);
  free(b);
}

TEST_F(MemoBuffers, MisuseIsShownOnlyInQualityAssuranceMode) {
  SetQAReportingOrDebuggingKVDESIGN(FALSE);
  char* none = nullptr;
  free(none);
  char local[8] = "abc";
  EXPECT_EQ(KVDBIO_MemoClear(local, "memo.cc", 7), 0);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(MemoBuffers, FailedAllocationLeavesNothingBehind) {
  // Each of the first three block requests fails in turn. Blocks obtained before the failing one
  // must be given back, or the live count would stay raised.
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    kvappcore::kvmalloc_fail_at(nth);
    EXPECT_EQ(alloc(50), nullptr);
    EXPECT_EQ(*AddressOflpMemoListHead(), nullptr);
    EXPECT_EQ(kvappcore::kvmalloc_live_blocks(), live_);
  }
  kvappcore::kvmalloc_fail_at(0);
  // Starts as a non-null value, so the null found afterwards must have been stored by the failing
  // call.
  char* out = reinterpret_cast<char*>(1);
  kvappcore::kvmalloc_fail_at(1);
  EXPECT_EQ(KVDBIO_MemoCopyAlloc(50, &out, "x", "memo.cc", 7), nullptr);
  EXPECT_EQ(out, nullptr);
}

std::string twenty() { return "abcdefghijklmnopqrst"; }

TEST_F(MemoBuffers, CopyBetweenListedBuffers) {
  char* src = alloc(100);
  char* dst = alloc(10);
  std::strcpy(src, "hello");
  // A full copy returns the bytes written with the terminator, 6 for "hello". A truncated one
  // returns the destination's address instead.
  EXPECT_EQ(KVDBIO_MemoCopy(dst, src, "memo.cc", 7), 6);
  EXPECT_STREQ(dst, "hello");

  std::strcpy(src, "abcdefghij");  // exactly the capacity
  EXPECT_EQ(KVDBIO_MemoCopy(dst, src, "memo.cc", 7), 11);
  EXPECT_STREQ(dst, "abcdefghij");
  EXPECT_TRUE(sink_.boxes.empty());

  std::strcpy(src, twenty().c_str());
  EXPECT_EQ(KVDBIO_MemoCopy(dst, src, "memo.cc", 7), reinterpret_cast<intptr_t>(dst));
  EXPECT_STREQ(dst, "abcdefghij");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0], kAt +
                                "Attempt to copy to a memo buffer the content of which exceeds the "
                                "capacity of the destination - truncated.");
  free(src);
  free(dst);
}

TEST_F(MemoBuffers, TruncatedCopyNeverSplitsADoubleByteCharacter) {
  std::string jpn = "[intl]\nsLanguage=JPN\n";
  kvappcore::set_settings_text_for_test(&jpn);
  // Detection is reset after the settings text changes, so that it runs again and finds the
  // Japanese setting.
  kvstrings::reset_dbcs_detection_for_test();
  char* src = alloc(100);
  char* dst = alloc(10);
  // Cutting at 10 bytes would keep 0x81 and lose its second byte 0x40. The copy drops both and
  // ends after nine characters.
  std::strcpy(src, "abcdefghi\x81\x40jklmnopq");  // byte 10 is a lead byte
  // Fills all 11 bytes, so the zero checked at the last position must come from the call.
  std::memset(dst, 'X', 11);
  EXPECT_EQ(KVDBIO_MemoCopy(dst, src, "memo.cc", 7), reinterpret_cast<intptr_t>(dst));
  EXPECT_STREQ(dst, "abcdefghi");
  EXPECT_EQ(dst[10], '\0');
  free(src);
  free(dst);
}

struct UnlistedCase {
  bool src_listed, dst_listed;
  intptr_t result;
  const char* dst_after;
  const char* message;
};

// An unlisted source is still copied, cut to the destination's capacity of 10, while an unlisted
// destination is left untouched because its size is unknown. The result is 0 in all three cases.
TEST_F(MemoBuffers, CopyWithUnlistedBuffers) {
  const UnlistedCase cases[] = {
      {true, false, 0, "zzzz",
       "Attempt to copy to a memo buffer (the destination) not noted in memo area list - not copied."},
      {false, true, 0, "abcdefghij",
       "Attempt to copy a memo buffer (the source) not noted in memo area list - copied anyway."},
      {false, false, 0, "zzzz",
       "Attempt to copy memo buffers where neither the source not the target are noted in memo area "
       "list - not copied."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    sink_.boxes.clear();
    char* listed_src = alloc(100);
    char* listed_dst = alloc(10);
    std::string local_src = twenty();
    char local_dst[5] = "zzzz";
    std::strcpy(listed_src, local_src.c_str());
    const char* src = c.src_listed ? listed_src : local_src.c_str();
    char* dst = c.dst_listed ? listed_dst : local_dst;
    EXPECT_EQ(KVDBIO_MemoCopy(dst, src, "memo.cc", 7), c.result);
    EXPECT_STREQ(dst, c.dst_after);
    // Only the first box is compared: the case with an unlisted source also truncates and may
    // raise another.
    ASSERT_FALSE(sink_.boxes.empty());
    EXPECT_EQ(sink_.boxes[0], kAt + c.message);
    free(listed_src);
    free(listed_dst);
  }
}

TEST_F(MemoBuffers, CopyAlloc) {
  char* out = nullptr;
  char* b = KVDBIO_MemoCopyAlloc(20, &out, "text", "memo.cc", 7);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(out, b);
  EXPECT_STREQ(b, "text");
  EXPECT_TRUE(KVDBIO_MemoIsValid(b, nullptr, 0));
  ASSERT_EQ(sink_.boxes.size(), 1u);  // the source was not a listed buffer
  free(b);
}

TEST_F(MemoBuffers, ClearEmptyAndValid) {
  char* b = alloc(10);
  std::strcpy(b, "abc");
  EXPECT_FALSE(KVDBIO_MemoIsEmpty(b, "memo.cc", 7));
  EXPECT_NE(KVDBIO_MemoClear(b, "memo.cc", 7), 0);
  EXPECT_TRUE(KVDBIO_MemoIsEmpty(b, "memo.cc", 7));
  EXPECT_TRUE(sink_.boxes.empty());

  char local[8] = "abc";
  EXPECT_FALSE(KVDBIO_MemoIsValid(local, "memo.cc", 7));
  EXPECT_TRUE(sink_.boxes.empty());  // the validity test never reports
  EXPECT_FALSE(KVDBIO_MemoIsEmpty(local, "memo.cc", 7));
  // An unlisted buffer is cleared all the same, and the 0 tells only that it was not listed.
  EXPECT_EQ(KVDBIO_MemoClear(local, "memo.cc", 7), 0);
  EXPECT_EQ(local[0], '\0');
  EXPECT_TRUE(KVDBIO_MemoIsEmpty(nullptr, "memo.cc", 7));
  // The boxes come from the emptiness test on the local array, the clear, and the emptiness test
  // on null, in that order. The first shares its wording with the clear apart from the ending.
  ASSERT_EQ(sink_.boxes.size(), 3u);
  EXPECT_EQ(sink_.boxes[0], kAt + "Attempt to clear memo buffer not noted in memo area list.");
  EXPECT_EQ(sink_.boxes[1], kAt + "Attempt to clear memo buffer not noted in memo area list - cleared anyway.");
  free(b);
}

TEST_F(MemoBuffers, SweepReportsAndFreesEverything) {
  char* a = KVDBIO_MemoAlloc(32, "alpha.cc", 11);
  char* b = KVDBIO_MemoAlloc(7, "beta.cc", 22);
  // The result is 0 when buffers were left over and 1 when the list was already empty, as the
  // second call shows.
  EXPECT_EQ(KVDBIO_MemosAllFreed(nullptr, 0), 0);
  EXPECT_EQ(*AddressOflpMemoListHead(), nullptr);
  EXPECT_EQ(kvappcore::kvmalloc_live_blocks(), live_);
  EXPECT_EQ(KVDBIO_MemosAllFreed(nullptr, 0), 1);

  ASSERT_EQ(sink_.reports.size(), 1u);
  char la[200], lb[200];
  // The address has at least eight hexadecimal digits and grows longer where pointers need more.
  // The freed pointers are used here only as numbers.
  std::snprintf(la, sizeof la, "%10d bytes capacity at %08" PRIXPTR " allocated at %s line %d", 32,
                reinterpret_cast<uintptr_t>(a), "alpha.cc", 11);
  std::snprintf(lb, sizeof lb, "%10d bytes capacity at %08" PRIXPTR " allocated at %s line %d", 7,
                reinterpret_cast<uintptr_t>(b), "beta.cc", 22);
  // The report follows the list, so its lines are in address order, whichever buffer was allocated
  // first.
  bool a_first = reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  std::string lines = a_first ? std::string(la) + "\n" + lb + "\n" : std::string(lb) + "\n" + la + "\n";
  EXPECT_EQ(sink_.reports[0], "Unfreed memo allocations|" + lines);
  EXPECT_NE(std::string(la).find("        32 bytes capacity at "), std::string::npos);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0],
            "Some memo buffers have not been freed. The accompanying report shows the details.\nThey "
            "have now all been freed.");
}

TEST_F(MemoBuffers, SweepOutsideQualityAssuranceStillTellsTheUser) {
  SetQAReportingOrDebuggingKVDESIGN(FALSE);
  // The pointer is dropped on purpose, leaving the buffer for the sweep. Outside quality assurance
  // mode the detailed report is omitted but the box still appears.
  alloc(5);
  EXPECT_EQ(KVDBIO_MemosAllFreed(nullptr, 0), 0);
  EXPECT_TRUE(sink_.reports.empty());
  EXPECT_EQ(sink_.boxes.size(), 1u);
}

}  // namespace
