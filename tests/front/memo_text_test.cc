/*
 * Exercises adding, replacing, deleting and reading named entries in a memo, a text where an entry
 * is a "[[[name]]]" line followed by its value and a line end. The writing tests change a Memo
 * through bAddAttribute and bDelAttribute and then compare the whole text, so entry order and line
 * ends count as well as values. The get helper reads one value back and checks that the result
 * flag agrees with it. The last test reaches the same text through property numbers.
 */
#include "memo_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvappcore/kvdesign.h"
#include "property_names.h"

namespace {

using kvdbio::kMemoBufferSize;
using kvdbio::kMemoTextLimit;

// A memo buffer on the heap, exactly as large as a handle's, so an overrun is seen.
struct Memo {
  // The text and its closing zero have to fit in kMemoBufferSize bytes; the rest of the buffer
  // stays zero.
  explicit Memo(const std::string& text = "") : bytes(kMemoBufferSize, '\0') {
    std::memcpy(bytes.data(), text.c_str(), text.size() + 1);
  }
  char* data() { return bytes.data(); }
  std::string text() const { return bytes.data(); }
  std::vector<char> bytes;
};

// An absent entry and an empty value look alike here: both must give a false result and an empty
// string. The buffer starts full of 'X', so the value ends where GetAttributeValue wrote a zero.
std::string get(const char* memo, const char* name, int size = 200) {
  std::vector<char> out(static_cast<size_t>(size), 'X');
  BOOL found = GetAttributeValue(memo, name, out.data(), size);
  std::string value = out.data();
  EXPECT_EQ(found != 0, !value.empty()) << name;
  return value;
}

TEST(MemoText, AddReplaceDeleteAndReadBack) {
  Memo m;
  ASSERT_TRUE(bAddAttribute(m.data(), "GUID", "{1234}", kMemoTextLimit));
  EXPECT_EQ(m.text(), "[[[GUID]]]\r\n{1234}\r\n");
  ASSERT_TRUE(bAddAttribute(m.data(), "Description", "first line\r\nsecond line", kMemoTextLimit));
  ASSERT_TRUE(bAddAttribute(m.data(), "Owner", "me", kMemoTextLimit));
  EXPECT_EQ(get(m.data(), "GUID"), "{1234}");
  EXPECT_EQ(get(m.data(), "Description"), "first line\r\nsecond line");

  // Replacing keeps the entry in its place between GUID and Owner instead of moving it to the end.
  ASSERT_TRUE(bAddAttribute(m.data(), "Description", "new", kMemoTextLimit));
  EXPECT_EQ(m.text(), "[[[GUID]]]\r\n{1234}\r\n[[[Description]]]\r\nnew\r\n[[[Owner]]]\r\nme\r\n");

  ASSERT_TRUE(bDelAttribute(m.data(), "Description"));
  EXPECT_EQ(m.text(), "[[[GUID]]]\r\n{1234}\r\n[[[Owner]]]\r\nme\r\n");
  EXPECT_EQ(get(m.data(), "Description"), "");
  EXPECT_FALSE(bDelAttribute(m.data(), "Description"));
  ASSERT_TRUE(bDelAttribute(m.data(), "Owner"));
  ASSERT_TRUE(bDelAttribute(m.data(), "GUID"));
  EXPECT_EQ(m.text(), "");
}

struct ReadCase {
  const char* memo;
  const char* name;
  const char* value;
};

TEST(MemoText, Reading) {
  const ReadCase cases[] = {
      {"[[[A]]]\r\nx\r\n[[[B]]]\r\ny\r\n", "B", "y"},
      {"[[[A]]]\r\nx\r\n[[[B]]]\r\ny\r\n", "C", ""},
      {"[[[A]]]\r\n\r\n\r\n[[[B]]]\r\ny", "A", ""},  // only line ends: empty
      {"[[[A]]]\r\nlast without line end", "A", "last without line end"},
      {"[[[A]]]\r\n", "A", ""},
      {"[[[A]]]", "A", ""},
      {"[[[A]]]\r\nfirst\r\n[[[A]]]\r\nsecond\r\n", "A", "first"},
      {"[[[ab]]]\r\nx\r\n[[[a]]]\r\ny\r\n", "a", "y"},  // names match whole
      {"[[[a]]]\r\ny\r\n", "A", ""},                      // and with their case
      {"[[[GUID]]]\r\nvalue]]] with brackets\r\n", "GUID", "value]]] with brackets"},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.memo, c.name), c.value) << c.memo;
}

TEST(MemoText, ReadIsCutToTheOutputBuffer) {
  // Five bytes hold four characters and the closing zero, and a cut value still counts as found.
  EXPECT_EQ(get("[[[A]]]\r\n0123456789\r\n", "A", 5), "0123");
  // Called directly, since get would expect false for an empty string; here the entry is found
  // although just the zero fits.
  char one[1] = {'X'};
  EXPECT_TRUE(GetAttributeValue("[[[A]]]\r\nv\r\n", "A", one, 1));
  EXPECT_EQ(one[0], '\0');
}

TEST(MemoText, NamesWithBlanksStayDistinct) {
  Memo m;
  const char* corba = lpPropertyName(586);  // " CORBA Type"
  ASSERT_TRUE(bAddAttribute(m.data(), corba, "long", kMemoTextLimit));
  EXPECT_EQ(get(m.data(), corba), "long");
  // The leading blank belongs to the name, so the lookup without it misses.
  EXPECT_EQ(get(m.data(), "CORBA Type"), "");
  EXPECT_EQ(m.text(), "[[[ CORBA Type]]]\r\nlong\r\n");
}

TEST(MemoText, BadNamesAndValuesAreRefused) {
  Memo m("[[[A]]]\r\nx\r\n");
  EXPECT_FALSE(bAddAttribute(m.data(), "", "v", kMemoTextLimit));
  EXPECT_FALSE(bAddAttribute(m.data(), nullptr, "v", kMemoTextLimit));
  // A triple bracket in a name, or an opening one in a value, could be read as part of an entry's
  // header, so such calls fail and leave the text as it was.
  EXPECT_FALSE(bAddAttribute(m.data(), "a]]]b", "v", kMemoTextLimit));
  EXPECT_FALSE(bAddAttribute(m.data(), "B", "has [[[ inside", kMemoTextLimit));
  EXPECT_FALSE(bDelAttribute(m.data(), "[[[A"));
  EXPECT_EQ(m.text(), "[[[A]]]\r\nx\r\n");
  EXPECT_FALSE(GetAttributeValue(nullptr, "A", nullptr, 0));
}

TEST(MemoText, DeleteRemovesEveryDuplicate) {
  Memo m("[[[A]]]\r\n1\r\n[[[B]]]\r\n2\r\n[[[A]]]\r\n3\r\n");
  // One call removes both A entries, whereas a read returns the first of them.
  ASSERT_TRUE(bDelAttribute(m.data(), "A"));
  EXPECT_EQ(m.text(), "[[[B]]]\r\n2\r\n");
}

// Entry of name N with a value of v bytes: "[[[N]]]" CR LF value CR LF.
size_t entry_size(const std::string& name, size_t v) { return 3 + name.size() + 3 + 2 + v + 2; }

// GUID takes 3 + 4 + 3 + 2 + 6 + 2 = 20 bytes and Big with an empty value takes 13, so big is the
// limit minus 33 and the two entries fill the text exactly.
TEST(MemoText, TextLimitOf32765) {
  // One property that makes the text exactly the limit.
  size_t big = static_cast<size_t>(kMemoTextLimit) - entry_size("GUID", 6) - entry_size("Big", 0);
  Memo m;
  ASSERT_TRUE(bAddAttribute(m.data(), "GUID", "{abcd}", kMemoTextLimit));
  ASSERT_TRUE(bAddAttribute(m.data(), "Big", std::string(big, 'b').c_str(), kMemoTextLimit));
  EXPECT_EQ(m.text().size(), static_cast<size_t>(kMemoTextLimit));
  EXPECT_EQ(get(m.data(), "Big", kMemoBufferSize).size(), big);
  EXPECT_EQ(get(m.data(), "GUID"), "{abcd}");

  // One byte more is refused and changes nothing.
  std::string before = m.text();
  // X with an empty value still needs 11 bytes; the next two calls each lengthen an existing value
  // by one byte.
  EXPECT_FALSE(bAddAttribute(m.data(), "X", "", kMemoTextLimit));
  EXPECT_FALSE(bAddAttribute(m.data(), "GUID", "{abcde}", kMemoTextLimit));
  EXPECT_FALSE(bAddAttribute(m.data(), "Big", std::string(big + 1, 'b').c_str(), kMemoTextLimit));
  EXPECT_EQ(m.text(), before);

  // Replacing with something as long or shorter still works at the limit.
  EXPECT_TRUE(bAddAttribute(m.data(), "GUID", "{wxyz}", kMemoTextLimit));
  EXPECT_EQ(m.text().size(), static_cast<size_t>(kMemoTextLimit));
  EXPECT_TRUE(bAddAttribute(m.data(), "GUID", "{}", kMemoTextLimit));
  EXPECT_EQ(get(m.data(), "GUID"), "{}");
  EXPECT_TRUE(bDelAttribute(m.data(), "Big"));
  EXPECT_EQ(m.text(), "[[[GUID]]]\r\n{}\r\n");
}

TEST(MemoText, PropertiesByNumber) {
  Memo m;
  ASSERT_TRUE(kvdbio::SetMemoProperty(m.data(), kPropGuid, "{guid}"));
  ASSERT_TRUE(kvdbio::SetMemoProperty(m.data(), kPropDgxFileName, "D0000001.DGX"));
  EXPECT_EQ(m.text(), "[[[GUID]]]\r\n{guid}\r\n[[[DGX File Name]]]\r\nD0000001.DGX\r\n");
  char out[65];
  ASSERT_TRUE(kvdbio::GetMemoProperty(m.data(), kPropGuid, out, sizeof out));
  EXPECT_STREQ(out, "{guid}");
  // The output still holds "{guid}" from the read before, so the empty string shows that a failed
  // read clears it.
  EXPECT_FALSE(kvdbio::GetMemoProperty(m.data(), 815, out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(kvdbio::SetMemoProperty(m.data(), -1, "x"));
  ASSERT_TRUE(kvdbio::DeleteMemoProperty(m.data(), kPropGuid));
  EXPECT_FALSE(kvdbio::GetMemoProperty(m.data(), kPropGuid, out, sizeof out));
  EXPECT_FALSE(kvdbio::DeleteMemoProperty(m.data(), kPropGuid));
}

}  // namespace
