/*
 * Drives the double-byte string helpers under a forced settings language and compares their
 * results byte by byte. Each test builds a Language object, which swaps the settings text and
 * clears the remembered detection, before it calls the helpers. That detection outlives a single
 * call, so a Language has to exist before the first helper call that depends on it. Several tests
 * run one input as JPN, where a lead byte and its trail byte form one character, and again as ENU,
 * where every byte stands alone.
 */
#include "dbcs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvappcore/kvdutils.h"

namespace {

// Forces the language of the settings and makes the next call detect it anew.
class Language {
 public:
  // The hook receives the address of text_, a member, so the string is filled first and stays
  // alive while the object does.
  explicit Language(const std::string& code) {
    // An empty code gives a text with no [intl] section, which tests a missing setting rather than
    // an empty value.
    text_ = code.empty() ? std::string("[other]\nx=1\n") : "[intl]\nsLanguage=" + code + "\n";
    kvappcore::set_settings_text_for_test(&text_);
    // Without this reset the language detected by an earlier test would still be in force.
    kvstrings::reset_dbcs_detection_for_test();
  }
  // Runs before text_ is destroyed, so the hook is cleared while its string still exists.
  ~Language() {
    kvappcore::set_settings_text_for_test(nullptr);
    kvstrings::reset_dbcs_detection_for_test();
  }

 private:
  std::string text_;
};

// One setting and the flags it must give; active is 1 exactly when one of the four language flags
// is.
struct DetectionCase {
  const char* setting;
  BOOL active, japanese, korean, traditional, simplified;
};

TEST(DbcsDetection, LanguageCodes) {
  // The rows show that case is ignored and that the whole code must match: JPNX is not taken for
  // JPN.
  const DetectionCase cases[] = {
      {"JPN", 1, 1, 0, 0, 0}, {"jpn", 1, 1, 0, 0, 0}, {"KOR", 1, 0, 1, 0, 0},
      {"cht", 1, 0, 0, 1, 0}, {"CHS", 1, 0, 0, 0, 1}, {"ENU", 0, 0, 0, 0, 0},
      {"JPNX", 0, 0, 0, 0, 0}, {"", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Language lang(c.setting);
    EXPECT_EQ(bDBCSActive(), c.active);
    EXPECT_EQ(bDBCSJapanese(), c.japanese);
    EXPECT_EQ(bDBCSKorean(), c.korean);
    EXPECT_EQ(bDBCSTraditionalChinese(), c.traditional);
    EXPECT_EQ(bDBCSSimplifiedChinese(), c.simplified);
  }
}

TEST(DbcsDetection, StateIsKeptOnceDetected) {
  Language lang("JPN");
  ASSERT_TRUE(bDBCSActive());
  std::string english = "[intl]\nsLanguage=ENU\n";
  // Swaps the text without resetting detection, so the helpers must go on treating 0x81 as a
  // Japanese lead byte.
  kvappcore::set_settings_text_for_test(&english);
  EXPECT_TRUE(bDBCSActive());
  EXPECT_TRUE(bDBCSLeadByte(0x81));
  EXPECT_FALSE(bSystemLanguageIs("JPN"));  // the setting itself is read afresh
}

TEST(DbcsDetection, LeadBytesOfTheJapaneseCodePage) {
  {
    Language lang("JPN");
    // The counter is an int because a BYTE would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
      bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      EXPECT_EQ(bDBCSLeadByte(static_cast<BYTE>(b)), lead ? 1 : 0) << b;
    }
  }
  // KOR turns double-byte mode on, yet bDBCSLeadByte reports no lead bytes for it; only JPN has
  // them here.
  for (const char* other : {"KOR", "ENU"}) {
    Language lang(other);
    for (int b = 0; b < 256; ++b) EXPECT_FALSE(bDBCSLeadByte(static_cast<BYTE>(b))) << other << b;
  }
}

TEST(DbcsEndsInLeadByte, Walk) {
  Language lang("JPN");
  struct Case {
    const char* text;
    size_t n;
    BOOL expected;
  };
  // The last byte alone cannot decide the answer. In 81 81 81 the first two bytes pair up, so
  // length 2 ends on a trail byte and length 3 on a lone lead byte.
  const Case cases[] = {
      {"abcd\x81\x40", 5, 1},   // cut after the lead byte
      {"abcd\x81\x40", 6, 0},   // whole character
      {"abc\x81\x40\x81", 5, 0},  // ends on a trail byte
      {"\x81\x81\x81", 3, 1},   // trail with a lead value, then a lead
      {"\x81\x81\x81", 2, 0},
      {"ab\x81", 10, 1},        // the walk stops at the NUL
      {"ab", 10, 0},
      {"\x81", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bEndsInLeadByte(c.text, c.n), c.expected) << c.text << " " << c.n;
}

// The fifth byte of the text is a lead byte.
const char kCut[] = "abcd\x81\x40zz";

// The X filler shows which bytes a copy left untouched.
std::vector<char> filled(size_t n) { return std::vector<char>(n, 'X'); }

TEST(DbcsCopy, FifthByteLeadWithJapanese) {
  Language lang("JPN");
  auto d = filled(8);
  // The cut lead byte is dropped and nothing replaces it: d[4] is still X and there is no
  // terminator.
  DBCSStrNCpy(d.data(), kCut, 5);
  EXPECT_EQ(std::string(d.data(), 8), "abcdXXXX");

  d = filled(8);
  // On a cut, NUL goes to d[4] and also to d[5], one past the count, so the buffer needs n + 1
  // bytes.
  EXPECT_EQ(lpDBCSStrNCpyTerm(d.data(), kCut, 5), d.data());
  EXPECT_EQ(std::string(d.data(), 8), std::string("abcd\0\0XX", 8));

  d = filled(8);
  // The fill character takes the place of the cut lead byte only; d[5] stays X, so the result is
  // not terminated.
  lpDBCSStrNCpyFill(d.data(), kCut, 5, '_');
  EXPECT_EQ(std::string(d.data(), 8), "abcd_XXX");

  d = filled(8);
  lpDBCSStrNCpyZero(d.data(), kCut, 5);
  EXPECT_EQ(std::string(d.data(), 8), std::string("abcd\0\0XX", 8));
}

TEST(DbcsCopy, FifthByteLeadWithoutDoubleByteMode) {
  Language lang("ENU");
  auto d = filled(8);
  DBCSStrNCpy(d.data(), kCut, 5);
  EXPECT_EQ(std::string(d.data(), 8), "abcd\x81XXX");

  d = filled(8);
  lpDBCSStrNCpyTerm(d.data(), kCut, 5);  // plain strncpy: no terminator added
  EXPECT_EQ(std::string(d.data(), 8), "abcd\x81XXX");

  d = filled(8);
  lpDBCSStrNCpyFill(d.data(), kCut, 5, '_');
  EXPECT_EQ(std::string(d.data(), 8), "abcd\x81XXX");

  d = filled(8);
  // Unlike the Term variant, this one writes a NUL at d[5] even when nothing was cut, so it needs
  // n + 1 bytes here too.
  lpDBCSStrNCpyZero(d.data(), kCut, 5);
  EXPECT_EQ(std::string(d.data(), 8), std::string("abcd\x81\0XX", 8));
}

TEST(DbcsCopy, ShortSourceIsPaddedLikeStrncpy) {
  Language lang("JPN");
  auto d = filled(8);
  lpDBCSStrNCpyTerm(d.data(), "ab", 5);
  EXPECT_EQ(std::string(d.data(), 8), std::string("ab\0\0\0XXX", 8));
  d = filled(8);
  // The whole character fits in four bytes, the fifth is NUL padding, and d[5] is not written.
  lpDBCSStrNCpyTerm(d.data(), "ab\x81\x40", 5);
  EXPECT_EQ(std::string(d.data(), 8), std::string("ab\x81\x40\0XXX", 8));
}

// Overlapping buffers must give the bytes of a memmove; a forward byte loop would smear the first
// letter of right into aaaaa. The final 0x81 stays in both results, unlike with separate buffers.
TEST(DbcsCopy, BuffersOneByteApartShift) {
  Language lang("JPN");
  char right[8] = "abc\x81\x40";
  lpDBCSStrNCpyTerm(right + 1, right, 4);
  EXPECT_EQ(std::string(right, 6), std::string("aabc\x81\0", 6));
  char left[8] = "xabc\x81";
  DBCSStrNCpy(left, left + 1, 4);
  EXPECT_EQ(std::string(left, 5), "abc\x81\x81");
}

// Every cut, at every length, of texts mixing single and double-byte
// characters leaves whole characters only.
TEST(DbcsCopy, NeverSplitsACharacter) {
  Language lang("JPN");
  // The trail bytes include a backslash value and lead values. The last literal is split because c
  // would otherwise be read as part of the hex escape.
  const char* texts[] = {"\x81\x40\x82\xA0", "a\x81\x5C\x81\x81z", "\xE0\x40\xFC\xFC", "ab\x9F\x7E" "c"};
  for (const char* t : texts) {
    size_t len = std::strlen(t);
    // Running to len + 1 also covers a source shorter than the count.
    for (size_t n = 1; n <= len + 1; ++n) {
      SCOPED_TRACE(std::string(t) + " n=" + std::to_string(n));
      char term[16];
      std::memset(term, 'X', sizeof term);
      lpDBCSStrNCpyTerm(term, t, n);
      // When n ends on a whole character no NUL is added, and strlen would run on into the X
      // filler.
      term[n] = '\0';
      EXPECT_FALSE(bEndsInLeadByte(term, std::strlen(term)));
      EXPECT_EQ(std::strncmp(term, t, std::strlen(term)), 0);

      char zero[16];
      lpDBCSStrNCpyZero(zero, t, n);
      EXPECT_FALSE(bEndsInLeadByte(zero, std::strlen(zero)));

      char cat[32] = "\x81\x40";
      lpDBCSStrNCat(cat, t, n);
      EXPECT_FALSE(bEndsInLeadByte(cat, std::strlen(cat)));
    }
  }
}

TEST(DbcsConcat, CutLeadByteIsReplaced) {
  Language lang("JPN");
  char a[16] = "ab";
  // Three bytes take c, d and the lead byte 0x81; the lead byte gives way to the terminator.
  lpDBCSStrNCat(a, "cd\x81\x40", 3);
  EXPECT_STREQ(a, "abcd");
  char b[16] = "ab";
  lpDBCSStrNCatFill(b, "cd\x81\x40", 3, '?');
  EXPECT_STREQ(b, "abcd?");
  char c[16] = "ab";
  lpDBCSStrNCat(c, "cd\x81\x40", 4);
  EXPECT_STREQ(c, "abcd\x81\x40");
  // Overrides the JPN object that is still alive, since the constructor replaces the text and
  // resets detection.
  Language off("ENU");
  char d[16] = "ab";
  lpDBCSStrNCat(d, "cd\x81\x40", 3);
  EXPECT_STREQ(d, "abcd\x81");
}

TEST(DbcsCompare, CaseAndTrailBytes) {
  {
    Language lang("JPN");
    EXPECT_EQ(iDBCSStrICmp("abc", "ABD"), -1);
    EXPECT_EQ(iDBCSStrICmp("ABD", "abc"), 1);
    EXPECT_EQ(iDBCSStrICmp("Hello", "hELLO"), 0);
    // 0x41 and 0x61 are trail bytes here, never letters.
    EXPECT_EQ(iDBCSStrICmp("\x81\x41", "\x81\x61"), -1);
    // 0xE0 is 224 and sorts above a; as a signed char it would be negative and sort below.
    EXPECT_EQ(iDBCSStrICmp("\xE0", "a"), 1);  // unsigned bytes
    EXPECT_EQ(iDBCSStrNICmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(iDBCSStrNICmp("abcX", "ABCy", 4), -1);
    // The count is in bytes: 3 covers x and one double-byte character.
    EXPECT_EQ(iDBCSStrNICmp("x\x81\x41", "X\x81\x61", 3), -1);
  }
  {
    Language lang("ENU");
    EXPECT_LT(iDBCSStrICmp("abc", "ABD"), 0);
    EXPECT_GT(iDBCSStrICmp("abd", "ABC"), 0);
    // Here 0x41 and 0x61 are the letters A and a, so folding case makes the texts equal.
    EXPECT_EQ(iDBCSStrICmp("\x81\x41", "\x81\x61"), 0);
    EXPECT_EQ(iDBCSStrNICmp("x\x81\x41", "X\x81\x61", 3), 0);
    EXPECT_LT(iDBCSStrNICmp("abc", "abd", 3), 0);
  }
}

TEST(DbcsCase, DoubleByteCharactersKeepTheirBytes) {
  {
    Language lang("JPN");
    char t[] = "AB\x82\x41Z";
    // The trail byte 0x41 has the value of A but must survive, while the Z after it is still
    // lowered.
    EXPECT_STREQ(lpDBCSStrLwr(t), "ab\x82\x41z");
    char u[] = "ab\x82\x61z";
    EXPECT_STREQ(lpDBCSStrUpr(u), "AB\x82\x61Z");
    char e[] = "";
    EXPECT_EQ(lpDBCSStrLwr(e), e);
  }
  {
    Language lang("ENU");
    char t[] = "AB\x82\x41Z";
    EXPECT_STREQ(lpDBCSStrLwr(t), "ab\x82\x61z");
  }
}

TEST(DbcsSearch, TrailBytesAreNeverMatched) {
  const char t[] = "\x81\x5C\\x";  // a character with a backslash trail, then a real one
  const char r[] = "a\\\x81\x5C";
  {
    Language lang("JPN");
    // A plain strchr would stop at t + 1, inside the first character.
    EXPECT_EQ(lpDBCSStrChr(t, '\\'), t + 2);
    EXPECT_EQ(lpDBCSStrRChr(r, '\\'), r + 1);
    EXPECT_EQ(lpDBCSStrChr(t, 0), t + 4);
    // A lead byte is half a character, so searching for it alone finds nothing.
    EXPECT_EQ(lpDBCSStrChr(t, 0x81), nullptr);
    EXPECT_EQ(lpDBCSStrChr("\x81\x5C", '\\'), nullptr);
    EXPECT_EQ(lpDBCSStrRChr("\x81\x5C", '\\'), nullptr);
  }
  {
    Language lang("ENU");
    EXPECT_EQ(lpDBCSStrChr(t, '\\'), t + 1);
    EXPECT_EQ(lpDBCSStrRChr(r, '\\'), r + 3);
    EXPECT_EQ(lpDBCSStrChr(t, 0x81), t);
  }
}

TEST(DbcsStep, NextAndPrevious) {
  {
    Language lang("JPN");
    const char t[] = "\x81\x40" "a";
    EXPECT_EQ(lpDBCSCharNext(t), t + 2);
    EXPECT_EQ(lpDBCSCharNext(t + 2), t + 3);
    // At the terminator the step stays put, so a loop cannot run off the text.
    EXPECT_EQ(lpDBCSCharNext(t + 3), t + 3);
    const char lone[] = "\x81";
    // A lead byte right before the NUL advances by one only, not over the terminator.
    EXPECT_EQ(lpDBCSCharNext(lone), lone + 1);
    EXPECT_EQ(lpDBCSCharNext(static_cast<const char*>(nullptr)), nullptr);

    // A trail byte with a lead value before a single byte.
    const char p[] = "\x81\x81" "a";
    // Looking back one byte would pair the second 0x81 with a; only pairing from the start shows
    // that a stands alone.
    EXPECT_EQ(lpDBCSCharPrev(p, p + 3), p + 2);
    EXPECT_EQ(lpDBCSCharPrev(p, p + 2), p);
    EXPECT_EQ(lpDBCSCharPrev(p, p + 1), p);
    EXPECT_EQ(lpDBCSCharPrev(p, p), p);
    const char q[] = "ab\x81\x40";
    EXPECT_EQ(lpDBCSCharPrev(q, q + 4), q + 2);
  }
  {
    Language lang("ENU");
    const char t[] = "\x81\x40" "a";
    EXPECT_EQ(lpDBCSCharNext(t), t + 1);
    EXPECT_EQ(lpDBCSCharPrev(t, t + 3), t + 2);
    EXPECT_EQ(lpDBCSCharPrev(t, t), t);
  }
}

TEST(DbcsPaths, TrailingSeparator) {
  struct Case {
    const char* lang;
    const char* in;
    char sep;
    const char* ensured;
    const char* removed;
  };
  const Case cases[] = {
      {"ENU", "C:", '/', "C:/", "C:"},
      {"ENU", "", '/', "/", ""},
      {"ENU", "/data/ency/", '/', "/data/ency/", "/data/ency"},
      {"ENU", "/", '/', "/", ""},
      // A last character whose trail byte has the backslash value.
      {"JPN", "abc\x81\x5C", '\\', "abc\x81\x5C\\", "abc\x81\x5C"},
      {"JPN", "abc\x81\x5C\\", '\\', "abc\x81\x5C\\", "abc\x81\x5C"},
      {"JPN", "\\", '\\', "\\", ""},
      {"ENU", "abc\x81\x5C", '\\', "abc\x81\x5C", "abc\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.in);
    Language lang(c.lang);
    char e[32];
    std::strcpy(e, c.in);
    char r[32];
    std::strcpy(r, c.in);
    // The slash rows use the calls that take no separator; the backslash rows pass theirs
    // explicitly.
    if (c.sep == '/') {
      EnsureTrailingBackslash(e);
      RemoveTrailingBackslash(r);
    } else {
      kvstrings::ensure_trailing_separator(e, c.sep);
      kvstrings::remove_trailing_separator(r, c.sep);
    }
    EXPECT_STREQ(e, c.ensured);
    EXPECT_STREQ(r, c.removed);
  }
}

TEST(DbcsExtent, JapaneseCharactersMeasureAlike) {
  std::string seen;
  kvui::set_text_measurer([&](HDC, const std::string& bytes) {
    seen = bytes;
    return SIZE{static_cast<LONG>(bytes.size()), 1};
  });
  const char t[] = "a\x81\x40\x82\xA0";
  SIZE size{};
  {
    Language lang("JPN");
    DBCSGetTextExtent(nullptr, t, 5, &size);
    // Both double-byte characters reach the measurer as the same pair E2 70, so they get equal
    // widths.
    EXPECT_EQ(seen, "a\xE2\x70\xE2\x70");
    EXPECT_EQ(size.cx, 5);
    DBCSGetTextExtent(nullptr, t, 40, &size);  // never past the text
    EXPECT_EQ(size.cx, 5);
  }
  {
    Language lang("KOR");
    DBCSGetTextExtent(nullptr, t, 3, &size);
    EXPECT_EQ(seen, "a\x81\x40");
  }
  // The lambda refers to the local seen, so it must be removed before the test returns.
  kvui::set_text_measurer(nullptr);
}

}  // namespace
