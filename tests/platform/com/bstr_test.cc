/*
 * Checks the BSTR functions, the conversion between wide text and narrow code pages, and the Bstr
 * wrapper that owns such a string. The conversions take a code page or fall back to one default
 * for the process, which a test that changes it has to put back. Wide text is UTF-16, so a
 * character beyond the first plane takes two units.
 */
#include "kvcom/bstr.h"

#include <gtest/gtest.h>

namespace {

TEST(Bstr, LengthPrefixedWithEmbeddedZeros) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[3], 0);  // always terminated
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // Takes the address of the variable, because the string may move when it grows.
  ASSERT_EQ(SysReAllocString(&b, u"longer text"), 1);
  EXPECT_EQ(SysStringLen(b), 11u);
  SysFreeString(b);
  SysFreeString(nullptr);
  // A null source gives null, whereas an empty one gives a real string of length 0 that must be
  // freed.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(Bstr, ByteLengthKeepsOddCounts) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // Three bytes hold one whole two-byte character. The length in characters rounds down, but the
  // byte length keeps the odd byte.
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(reinterpret_cast<const char*>(b)[2], 'c');
  SysFreeString(b);
}

struct RoundTrip {
  unsigned cp;
  std::string narrow;
  std::u16string wide;
};

TEST(CodePage, RoundTripsIncludingDoubleByteText) {
  const RoundTrip cases[] = {
      {CP_UTF8, "plain", u"plain"},
      {CP_UTF8, "Gr\xC3\xBC\xC3\x9F" "e", u"Grüße"},
      {CP_UTF8, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"日本語"},
      {CP_UTF8, "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // a character beyond the first plane
      {932, "\x93\xFA\x96\x7B\x8C\xEA", u"日本語"},
      {932, "\x83\x5C", u"ソ"},  // trail byte equal to a backslash
      {932, "ABC\xB1", u"ABCｱ"},  // single-byte katakana
      {1252, "caf\xE9", u"café"},
  };
  for (const RoundTrip& c : cases) {
    EXPECT_EQ(kvcom::widen(c.narrow, c.cp), c.wide) << c.cp << " " << c.narrow;
    EXPECT_EQ(kvcom::narrow(c.wide, c.cp), c.narrow) << c.cp << " " << c.narrow;
  }
}

// A bad sequence never fails the conversion. Each stray byte becomes one U+FFFD, so the two bytes
// of a cut-off character give two; a character that code page 1252 lacks becomes "?".
TEST(CodePage, BadBytesAndMissingCharactersAreReplaced) {
  EXPECT_EQ(kvcom::widen("a\xFF" "b", CP_UTF8), u"a\xFFFD" "b");
  EXPECT_EQ(kvcom::widen("a\xE6\x97", CP_UTF8), u"a\xFFFD\xFFFD");
  EXPECT_EQ(kvcom::narrow(u"a\xD800" "b", CP_UTF8), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(kvcom::narrow(u"日x", 1252), "?x");
  EXPECT_EQ(kvcom::widen("\x93", 932), u"\xFFFD");  // a lead byte cut off at the end
}

TEST(CodePage, ProcessCodePageDrivesTheDefault) {
  EXPECT_EQ(kvcom::narrow_code_page(), CP_UTF8);
  kvcom::set_narrow_code_page(932);
  EXPECT_EQ(kvcom::narrow(u"日本"), "\x93\xFA\x96\x7B");
  kvcom::Bstr b("\x93\xFA\x96\x7B");
  EXPECT_EQ(b.wide(), u"日本");
  // CP_ACP brings back the UTF-8 default, which later tests rely on.
  kvcom::set_narrow_code_page(CP_ACP);
  EXPECT_EQ(kvcom::narrow_code_page(), CP_UTF8);
  // The wrapper holds wide text, so the same string now comes out in UTF-8 although it was built
  // from code page 932.
  EXPECT_EQ(b.str(), "日本");
}

TEST(BstrWrapper, OwnsCopiesAndDetaches) {
  kvcom::Bstr a("one");
  kvcom::Bstr b = a;
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a == b);
  // After detach the caller owns the string, and attach hands it to c without a copy. Each string
  // thus has one owner and is freed once.
  BSTR raw = b.detach();
  EXPECT_EQ(b.get(), nullptr);
  kvcom::Bstr c = kvcom::Bstr::attach(raw);
  EXPECT_EQ(c.str(), "one");
}

}  // namespace
