/*
 * Checks the conversion between entity and relationship records in memory and their fixed-width
 * text form, along with the number, date, string and mask helpers around it. The entity tests fill
 * an EntityRecord, write it with Externalize_dB3_Entity, compare characters, and read it back with
 * Internalize_dB3_Entity. Those two calls take no handle and report through kvdbio::g_global, so
 * RecordsTest points it at a zeroed handle for each test and restores it afterwards. Stamps are
 * stored as local time, so tests that compare them set the zone first with TimeZone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <string>

#include "dbcs.h"
#include "globals.h"
#include "kvappcore/kvdutils.h"
#include "kvdbio/records.h"
#include "packed.h"
#include "record_format.h"

namespace {

// Pins the time zone for a test and restores it afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // The old value is copied into a string before setenv, which may invalidate the pointer from
    // getenv.
    if (const char* old = getenv("TZ"); old != nullptr) saved_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    // An unset TZ and one set to an empty string are different states, and had_ tells them apart.
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// A POSIX rule, so no zone database is needed: one hour ahead of UTC in winter, two in summer,
// changing on the last Sunday of March at 02:00 and of October at 03:00 local time.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// timegm reads the fields as UTC whatever TZ is set to, so expected values do not depend on the
// zone under test.
uint32_t Utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<uint32_t>(timegm(&t));
}

std::string Text(const EntityFileRecord& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

// The text must not be longer than n: the difference is unsigned and would wrap to a huge count.
std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = kvdbio::g_global;
    std::memset(static_cast<void*>(&global_), 0, sizeof(global_));
    kvdbio::g_global = &global_;
  }
  void TearDown() override { kvdbio::g_global = saved_; }

  EncyclopediaHandle global_;
  EncyclopediaHandle* saved_ = nullptr;
};

EntityRecord Sample() {
  EntityRecord e;
  // Zeroed memory lets the read-back test compare whole structures with memcmp, including the
  // bytes behind the strings.
  std::memset(&e, 0, sizeof(e));
  std::strcpy(e.Name, "Customer");
  e.ID = 42;
  e.Class = 1;
  e.Type = 5;
  e.TypeCopy = 5;
  e.SeqNum = 7;
  e.Flags = kEntityToArrow | (3 << kToAsscCodeShift) | (2 << kFromAsscCodeShift);
  e.ToAssc = 1 | 4;
  e.FromAssc = 4;
  e.UpdateDate = Utc(2026, 6, 15, 12, 34, 56);
  std::strcpy(e.Audit, "JSMITH");
  return e;
}

TEST_F(RecordsTest, EntityRecordIsWrittenFieldByField) {
  TimeZone tz("UTC");
  EntityRecord e = Sample();
  EntityFileRecord r;
  // Filler that shows up in the comparison if a byte is left unwritten. DESCRIPTN is set
  // beforehand because the writer leaves that field alone.
  std::memset(&r, '?', sizeof(r));
  std::memcpy(r.DESCRIPTN, "       123", 10);
  ASSERT_EQ(Externalize_dB3_Entity(&e, &r, 9), 0);
  // ToAssc 1 | 4 becomes "101", one character per bit with the lowest bit first, then code 3 in
  // two places. FromAssc 4 becomes "400", then code 2. The type appears once although the
  // structure holds it twice, so reading has to fill both from one field. The widths add up to
  // 148.
  std::string expected = Pad("Customer", 80) + "        42" + "    1" + "    5" + "    7" + "T" + "F" +
                         "101 3" + "400 2" + "20260615" + "123456" + "JSMITH " + "       123";
  EXPECT_EQ(Text(r), expected);
  EXPECT_EQ(kvtest::V(global_.IoResult), 0);
}

TEST_F(RecordsTest, EntityRecordIsReadFieldByField) {
  TimeZone tz("UTC");
  EntityRecord e = Sample();
  EntityFileRecord r;
  std::memset(&r, ' ', sizeof(r));
  ASSERT_EQ(Externalize_dB3_Entity(&e, &r, 9), 0);
  EntityRecord back;
  // A non-zero fill shows that the reader clears the parts it has no field for.
  std::memset(&back, 0x5A, sizeof(back));
  // A successful read must replace this result with 0 but leave the next two values alone.
  global_.IoResult = -2;
  global_.lastClass = -1;
  global_.lastType = -1;
  ASSERT_EQ(Internalize_dB3_Entity(&back, &r, 77), 0);
  EXPECT_EQ(std::memcmp(&back, &e, sizeof(e)), 0) << "free regions zeroed, every field back";
  EXPECT_EQ(kvtest::V(global_.IOId), 77);
  // The last class and type are the reading handle's, noted where it reads.
  EXPECT_EQ(kvtest::V(global_.lastClass), -1);
  EXPECT_EQ(kvtest::V(global_.lastType), -1);
  EXPECT_EQ(kvtest::V(global_.IoResult), 0);
}

struct RoundTripCase {
  const char* name;
  uint32_t id;
  uint16_t cls, type;
  uint32_t seq;
  uint16_t flags;
  uint32_t toAssc;
  uint8_t fromAssc;
  const char* audit;
};

// The second row fills its fields to the edge: an 80-character name, a ten-digit ID, a five-digit
// sequence number and seven characters of audit text. Such text has no blank behind it to mark its
// end.
TEST_F(RecordsTest, FieldsRoundTrip) {
  TimeZone tz("UTC");
  const std::string name80(80, 'N');
  const std::string name80b = std::string(79, 'x') + "Z";
  const RoundTripCase cases[] = {
      {"", 0, 1, 0, 0, 0, 0, 0, ""},
      {name80.c_str(), 4294967295u, 3, 1286, 99999, 0x8800, 7, 9, "ABCDEFG"},
      {name80b.c_str(), 1, 2, 1150, 12, 0x7700, 2, 1, "a"},
      {"lower case name", 123456, 3, 267, 0, 0x0800 | (5 << 12) | (6 << 8), 1 | 2 | 4, 8, "x y"},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    EntityRecord e;
    std::memset(&e, 0, sizeof(e));
    std::snprintf(e.Name, sizeof(e.Name), "%s", c.name);
    e.ID = c.id;
    e.Class = c.cls;
    e.Type = c.type;
    e.TypeCopy = c.type;
    e.SeqNum = c.seq;
    e.Flags = c.flags;
    e.ToAssc = c.toAssc;
    e.FromAssc = c.fromAssc;
    e.UpdateDate = Utc(2001, 2, 3, 4, 5, 6);
    std::snprintf(e.Audit, sizeof(e.Audit), "%s", c.audit);
    EntityFileRecord r;
    std::memset(&r, ' ', sizeof(r));
    Externalize_dB3_Entity(&e, &r, 1);
    EXPECT_EQ(std::string(r.NAME, 80), Pad(c.name, 80));
    EntityRecord back;
    Internalize_dB3_Entity(&back, &r, 1);
    EXPECT_EQ(std::string(back.Name), c.name);
    EXPECT_EQ(kvtest::V(back.ID), c.id);
    EXPECT_EQ(kvtest::V(back.Class), c.cls);
    EXPECT_EQ(kvtest::V(back.Type), c.type);
    EXPECT_EQ(kvtest::V(back.TypeCopy), c.type);
    EXPECT_EQ(kvtest::V(back.SeqNum), c.seq);
    EXPECT_EQ(kvtest::V(back.Flags), c.flags);
    EXPECT_EQ(kvtest::V(back.ToAssc), c.toAssc);
    EXPECT_EQ(kvtest::V(back.FromAssc), c.fromAssc);
    EXPECT_EQ(kvtest::V(back.UpdateDate), kvtest::V(e.UpdateDate));
    EXPECT_EQ(std::string(back.Audit), c.audit);
  }
}

// Association flags and codes, one row per case: the flag word and flag bits
// written, the ten characters at 107-116, and the flag word read back.
struct AsscCase {
  uint16_t flags;
  uint32_t toAssc;
  uint8_t fromAssc;
  const char* text;
  uint16_t flagsBack;
};

// ToAssc bits 1, 2 and 4 take the first three places, with blanks for leading zeros: 3 gives "110"
// and 2 gives " 10". With no bit set the three places are blank. A code 8 on one side puts a 9 on
// the other, and reading takes that 9 into the flags, so these rows do not come back as they went
// in.
TEST_F(RecordsTest, AssociationCharacters) {
  const AsscCase cases[] = {
      {0x0000, 0, 0, "    0    0", 0x0000},
      {0x7000, 0, 0, "    7    0", 0x7000},
      {0x0700, 0, 0, "    0    7", 0x0700},
      {0x0000, 1, 0, "100 0    0", 0x0000},
      {0x0000, 2, 0, " 10 0    0", 0x0000},
      {0x0000, 4, 0, "  1 0    0", 0x0000},
      {0x0000, 7, 0, "111 0    0", 0x0000},
      {0x2000, 3, 0, "110 2    0", 0x2000},
      // ToAssc code 8: " 8" and " 9"; reading adds 9 at the FromAssc place.
      {kEntityToAsscCode8, 0, 0, "    8    9", kEntityToAsscCode8 | 0x0900},
      // FromAssc code 8: " 8" for it and " 9" for ToAssc.
      {kEntityFromAsscCode8, 0, 0, "    9    8", kEntityFromAsscCode8 | 0x9000},
      // The lock flag survives a ToAssc code of 9 read back.
      {kEntityToArrow | kEntityFromAsscCode8, 0, 0, "    9    8",
       kEntityToArrow | kEntityFromAsscCode8 | 0x9000},
      // Both code-8 bits: the FromAssc one is written last.
      {kEntityToAsscCode8 | kEntityFromAsscCode8, 0, 0, "    9    8",
       kEntityFromAsscCode8 | 0x9000},
  };
  for (const AsscCase& c : cases) {
    SCOPED_TRACE(c.text);
    EntityRecord e;
    std::memset(&e, 0, sizeof(e));
    e.Flags = c.flags;
    e.ToAssc = c.toAssc;
    e.FromAssc = c.fromAssc;
    EntityFileRecord r;
    std::memset(&r, ' ', sizeof(r));
    Externalize_dB3_Entity(&e, &r, 1);
    // Ten characters from TOASSC on take in FROMASSC as well, which follows it directly in the
    // record.
    EXPECT_EQ(std::string(r.TOASSC, 10), c.text);
    EntityRecord back;
    Internalize_dB3_Entity(&back, &r, 1);
    EXPECT_EQ(kvtest::V(back.Flags), c.flagsBack);
    EXPECT_EQ(kvtest::V(back.ToAssc), c.toAssc);
  }
}

// The digit goes in the hundreds place: 4 with code 3 gives "400 3", while 0 leaves blanks before
// the code.
TEST_F(RecordsTest, FromAssociationDigit) {
  for (uint8_t digit = 0; digit <= 9; ++digit) {
    EntityRecord e;
    std::memset(&e, 0, sizeof(e));
    e.FromAssc = digit;
    e.Flags = 3 << kFromAsscCodeShift;
    EntityFileRecord r;
    std::memset(&r, ' ', sizeof(r));
    Externalize_dB3_Entity(&e, &r, 1);
    std::string expected = digit == 0 ? std::string("    3") : std::to_string(digit) + "00 3";
    EXPECT_EQ(std::string(r.FROMASSC, 5), expected);
    EntityRecord back;
    Internalize_dB3_Entity(&back, &r, 1);
    EXPECT_EQ(kvtest::V(back.FromAssc), digit);
  }
}

// SeqNum 123456 needs six places and the field has five, so its last digit is dropped; 65535, the
// largest Class, just fits.
TEST_F(RecordsTest, LongNumbersKeepTheirFirstCharacters) {
  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  e.SeqNum = 123456;
  e.Class = 65535;
  EntityFileRecord r;
  Externalize_dB3_Entity(&e, &r, 1);
  EXPECT_EQ(std::string(r.NUMBER, 5), "12345");
  EXPECT_EQ(std::string(r.CLASS, 5), "65535");
}

TEST_F(RecordsTest, DatesBefore1970AreCorrectedInTheRecord) {
  TimeZone tz(kBerlin);
  EntityFileRecord r;
  std::memset(&r, ' ', sizeof(r));
  std::memcpy(r.UPDATDATE, "19650301", 8);
  std::memcpy(r.UPDATTIME, "101500", 6);
  EntityRecord e;
  Internalize_dB3_Entity(&e, &r, 1);
  EXPECT_EQ(kvtest::V(e.UpdateDate), 0u);  // 1 January 1970, 01:00:00 in Berlin
  // The reader also writes the corrected date and time back into the file record, so its input
  // does not stay unchanged.
  EXPECT_EQ(std::string(r.UPDATDATE, 8), "19700101");
  EXPECT_EQ(std::string(r.UPDATTIME, 6), "010000");

  // The first day, before one o'clock, is corrected too; from one o'clock on it stands.
  char date[9] = "19700101", time[7] = "005959";
  uint32_t value = 99;
  Display_Time_To_Long(&value, date, time);
  EXPECT_STREQ(time, "010000");
  std::memcpy(time, "010001", 6);
  Display_Time_To_Long(&value, date, time);
  EXPECT_EQ(value, 1u);
  EXPECT_STREQ(time, "010001");
}

TEST_F(RecordsTest, BlankDatesReadAsTheEarliestStamp) {
  TimeZone tz("UTC");
  EntityFileRecord r;
  std::memset(&r, ' ', sizeof(r));
  EntityRecord e;
  Internalize_dB3_Entity(&e, &r, 1);
  // The correction works on the local text: the same 01:00:00 that is 0 in Berlin is 3600 in UTC.
  EXPECT_EQ(kvtest::V(e.UpdateDate), 3600u);
  EXPECT_EQ(std::string(r.UPDATDATE, 14), "19700101010000");
}

// Local stamps on both sides of the daylight-saving changes in Berlin.
TEST_F(RecordsTest, LocalTimeAcrossDaylightSaving) {
  // The stamps avoid the hour from 02:00 to 03:00 on the two change days, which is skipped in
  // March and occurs twice in October, so each one converts both ways without ambiguity.
  TimeZone tz(kBerlin);
  struct Case {
    const char* stamp;
    uint32_t utc;
  } cases[] = {
      {"20260329013000", Utc(2026, 3, 29, 0, 30, 0)},   // winter time
      {"20260329033000", Utc(2026, 3, 29, 1, 30, 0)},   // summer time, an hour later
      {"20260715120000", Utc(2026, 7, 15, 10, 0, 0)},
      {"20261025013000", Utc(2026, 10, 24, 23, 30, 0)},  // still summer time
      {"20261025033000", Utc(2026, 10, 25, 2, 30, 0)},   // winter time again
      {"20261231235959", Utc(2026, 12, 31, 22, 59, 59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    char date[9], time[7];
    std::memcpy(date, c.stamp, 8);
    date[8] = '\0';
    std::memcpy(time, c.stamp + 8, 6);
    time[6] = '\0';
    uint32_t value = 0;
    Display_Time_To_Long(&value, date, time);
    EXPECT_EQ(value, c.utc);
    char back[15];
    Long_To_Display_Time(back, c.utc);
    EXPECT_STREQ(back, c.stamp);
    uint32_t d = 0, t = 0;
    Long_To_Date_Time(&d, &t, c.utc);
    // As a number the time loses its leading zero: 013000 becomes 13000. One zero put back is
    // enough, as no stamp here is earlier than 01:00.
    EXPECT_EQ(std::to_string(d) + (t < 100000 ? "0" : "") + std::to_string(t), c.stamp);

    EntityRecord e;
    std::memset(&e, 0, sizeof(e));
    e.UpdateDate = c.utc;
    EntityFileRecord r;
    Externalize_dB3_Entity(&e, &r, 1);
    EXPECT_EQ(std::string(r.UPDATDATE, 14), c.stamp);
    EntityRecord in;
    Internalize_dB3_Entity(&in, &r, 1);
    EXPECT_EQ(kvtest::V(in.UpdateDate), c.utc);
  }
}

// Characters other than digits and the minus sign are skipped, n limits how many are looked at,
// and an n of 0 or less gives 0. 4294967295 reads as -1 when taken as signed, and the Word form
// keeps the low 16 bits.
TEST(NumberText, DecimalDigitsSignAndSkippedCharacters) {
  struct Case {
    const char* text;
    int n;
    int32_t value;
  } cases[] = {
      {" - 4 2", 6, -42}, {"12a3", 4, 123}, {"     42", 7, 42}, {"12345", 3, 123},
      {"99", 0, 0},       {"99", -1, 0},    {"4294967295", 10, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<int32_t>(Num_Char_To_DWord(c.text, c.n)), c.value);
    EXPECT_EQ(static_cast<int16_t>(Num_Char_To_Word(c.text, c.n)), static_cast<int16_t>(c.value));
  }
}

TEST(NumberText, HexadecimalDigits) {
  EXPECT_EQ(Hex_Char_To_DWord("1F", 2), 0x1Fu);
  EXPECT_EQ(Hex_Char_To_DWord("ff", 2), 0xFFu);
  EXPECT_EQ(Hex_Char_To_DWord("DEADBEEF", 8), 0xDEADBEEFu);
  EXPECT_EQ(Hex_Char_To_Word("12345", 5), 0x2345u);
  EXPECT_EQ(Hex_Char_To_DWord("AB", 0), 0u);
}

TEST(FieldCopies, BlankPaddingTrimmingAndComplement) {
  char field[8];
  std::memset(field, '?', sizeof(field));
  LStrLenCpy(field, "abc", 6);
  // The seventh character stays '?', since the copy pads to n and adds no closing zero.
  EXPECT_EQ(std::string(field, 7), "abc   ?");
  LStrLenCpy(field, "abcdefghij", 6);
  EXPECT_EQ(std::string(field, 7), "abcdef?");
  LStrLenCpyCase(field, "AbC", 4, 1);
  EXPECT_EQ(std::string(field, 4), "abc ");
  LStrLenCpyCase(field, "AbC", 4, 0);
  EXPECT_EQ(std::string(field, 4), "AbC ");
  LStrLenCpyComplement(field, "A", 3);
  EXPECT_EQ(static_cast<unsigned char>(field[0]), static_cast<unsigned char>(~'A'));
  EXPECT_EQ(std::string(field + 1, 2), "  ");
  LStrLenCpyComplementCase(field, "A", 2, 1);
  // Lower-casing comes before the complement, so the result is ~'a' and not ~'A'.
  EXPECT_EQ(static_cast<unsigned char>(field[0]), static_cast<unsigned char>(~'a'));

  char out[12];
  // Takes the first six characters, drops the trailing blanks and returns the remaining length, 3.
  // Unlike the field copies above, it closes the output with a zero.
  EXPECT_EQ(LStrCpyLen(out, "abc   xyz", 6), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(LStrCpyLen(out, "      ", 6), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(LStrCpyLen(out, "ab", 10), 2);
  EXPECT_STREQ(out, "ab");
  // Padding longer than eight blanks, blanks inside the text, a zero before n.
  struct Trim {
    const char* src;
    int32_t n;
    const char* want;
  };
  char wide[96];
  for (const Trim& t : {Trim{"Customer 12                      ", 33, "Customer 12"},
                        Trim{"a        b                ", 26, "a        b"},
                        Trim{"                   ", 19, ""},
                        Trim{"x        ", 4, "x"},
                        Trim{"abc\0        def", 16, "abc"}}) {
    SCOPED_TRACE(t.src);
    EXPECT_EQ(LStrCpyLen(wide, t.src, t.n), static_cast<int32_t>(std::strlen(t.want)));
    EXPECT_STREQ(wide, t.want);
  }

  char text[8] = "same";
  EXPECT_EQ(LStrCpy(text, text), text);
  EXPECT_STREQ(text, "same");
  EXPECT_STREQ(LStrCpy(out, "copy"), "copy");
}

// On a Japanese system the trail byte of a double-byte character is not a
// letter of its own, even when it has the value of one.
TEST(FieldCopies, LowerCaseLeavesDoubleByteCharactersAlone) {
  const std::string settings = "[intl]\nsLanguage=JPN\n";
  kvappcore::set_settings_text_for_test(&settings);
  // Detection is reset after each change of the settings text, so that the next copy goes by the
  // new one.
  kvstrings::reset_dbcs_detection_for_test();
  char field[6];
  // 0x82 is a lead byte and 0x41 its trail byte, equal to 'A'. The literal is split because "AB"
  // would otherwise be read as more hex digits.
  LStrLenCpyCase(field, "\x82\x41" "AB", 6, 1);
  EXPECT_EQ(std::string(field, 6), "\x82\x41" "ab  ");
  // The local string must be given up before it goes out of scope. Without the Japanese setting
  // 0x41 is a letter by itself and becomes 0x61.
  kvappcore::set_settings_text_for_test(nullptr);
  kvstrings::reset_dbcs_detection_for_test();
  LStrLenCpyCase(field, "\x82\x41" "AB", 6, 1);
  EXPECT_EQ(std::string(field, 6), "\x82\x61" "ab  ");
}

// A single entry, even at index 279 or 0, is enough to keep a mask; an all-zero or null mask gives
// a null pointer. The set points at the caller's arrays, so they must outlive it.
TEST(Masks, FullMaskKeepsOnlyMasksWithAnEntry) {
  uint8_t m1[kClass1TypeCount] = {}, m2[kClass2TypeCount] = {}, m3[kClass3TypeCount] = {};
  m1[279] = 1;
  m3[0] = 1;
  TypeMaskSet set;
  EXPECT_EQ(KVDBIO_FullMask(&set, m1, m2, m3), &set);
  EXPECT_EQ(kvtest::V(set.mask[0]), m1);
  EXPECT_EQ(kvtest::V(set.mask[1]), nullptr);
  EXPECT_EQ(kvtest::V(set.mask[2]), m3);
  m2[1150] = 7;
  KVDBIO_FullMask(&set, nullptr, m2, nullptr);
  EXPECT_EQ(kvtest::V(set.mask[0]), nullptr);
  EXPECT_EQ(kvtest::V(set.mask[1]), m2);
  EXPECT_EQ(kvtest::V(set.mask[2]), nullptr);
}

TEST(Masks, TypesEnabledByTheCallersTables) {
  EncyclopediaHandle h;
  std::memset(static_cast<void*>(&h), 0, sizeof(h));
  // No tables: every type below the class's count.
  EXPECT_EQ(bTypeEnabled(&h, 1, 279), 1);
  EXPECT_EQ(bTypeEnabled(&h, 1, 280), 0);
  EXPECT_EQ(bTypeEnabled(&h, 2, 1150), 1);
  EXPECT_EQ(bTypeEnabled(&h, 2, 1151), 0);
  EXPECT_EQ(bTypeEnabled(&h, 3, 1286), 1);
  EXPECT_EQ(bTypeEnabled(&h, 3, 1287), 0);
  EXPECT_EQ(bTypeEnabled(&h, 4, 1), 0);
  EXPECT_EQ(bTypeEnabled(&h, 0, 1), 0);

  // A type has one row in its table. Class 1 goes by bit 0 of the row's first byte, class 3 by the
  // row's second byte.
  static uint8_t class1[kClass1TypeCount * kClass1TypeRow] = {};
  static uint8_t class3[kClass3TypeCount * kClass3TypeRow] = {};
  class1[5 * kClass1TypeRow] = 0x01;
  class1[6 * kClass1TypeRow] = 0x02;  // bit 1 only: not defined
  class3[10 * kClass3TypeRow + 1] = 1;
  class3[11 * kClass3TypeRow] = 1;  // byte 0 only: not defined
  h.typeTable1 = class1;
  h.typeTable3 = class3;
  EXPECT_EQ(bTypeEnabled(&h, 1, 5), 1);
  EXPECT_EQ(bTypeEnabled(&h, 1, 6), 0);
  EXPECT_EQ(bTypeEnabled(&h, 3, 10), 1);
  EXPECT_EQ(bTypeEnabled(&h, 3, 11), 0);
  EXPECT_EQ(bTypeEnabled(&h, 3, 267), 1);  // always, whatever the table says
  EXPECT_EQ(bTypeEnabled(&h, 2, 3), 1);   // class 2 has no table
}

TEST(Masks, RelationsEnabledAndCleared) {
  EncyclopediaHandle h;
  std::memset(static_cast<void*>(&h), 0, sizeof(h));
  EXPECT_EQ(bRelationEnabled(&h, 187), 1);  // no table: every relation
  EXPECT_EQ(bRelationEnabled(&h, 188), 0);
  EXPECT_EQ(bRelationEnabled(&h, -1), 0);
  uint8_t table[kRelationCount] = {};
  table[2] = 1;
  table[187] = 1;
  h.relationTable = table;
  EXPECT_EQ(bRelationEnabled(&h, 2), 1);
  EXPECT_EQ(bRelationEnabled(&h, 3), 0);
  uint8_t mask[kRelationCount];
  std::memset(mask, 1, sizeof(mask));
  // Entries whose relation is off become 0 and the others keep their value; a null mask is
  // accepted.
  ClearDisabledRelations(&h, mask);
  for (int r = 0; r < kRelationCount; ++r) EXPECT_EQ(mask[r], (r == 2 || r == 187) ? 1 : 0) << r;
  ClearDisabledRelations(&h, nullptr);
}

// The tables describe the same bytes as the record structures, so the field lengths must add up to
// the structure sizes; changing a field means changing both.
TEST(FileRecords, FieldTablesMatchTheRecordLayouts) {
  int entityWidth = 0, relationWidth = 0;
  for (const FieldDescriptor& f : kvdbio::kEntityFields) entityWidth += f.length;
  for (const FieldDescriptor& f : kvdbio::kRelatnFields) relationWidth += f.length;
  EXPECT_EQ(entityWidth, static_cast<int>(sizeof(EntityFileRecord)));
  EXPECT_EQ(relationWidth, static_cast<int>(sizeof(RelatnFileRecord)));
  EXPECT_EQ(sizeof(FieldDescriptor), 14u);
  EXPECT_STREQ(kvdbio::kEntityFields[12].name, "DESCRIPTN");
  EXPECT_EQ(kvdbio::kEntityFields[12].type, 'M');
  EXPECT_EQ(kvdbio::kEntityFields[9].type, 'D');
  EXPECT_EQ(kvdbio::kEntityFields[5].type, 'L');
  EXPECT_STREQ(kvdbio::kRelatnFields[3].name, "SEQUENCE");
}

TEST(FileRecords, RelationshipRecordBothWays) {
  kvdbio::RelatnFields in;
  in.id1 = 4294967295u;
  in.relation = 187;
  in.id2 = 7;
  std::strcpy(in.sequence, "A1");
  RelatnFileRecord r;
  kvdbio::format_relatn_record(in, &r);
  // 10 + 5 + 10 + 10 = 35 characters: the numbers are right-aligned, the sequence is left-aligned
  // and padded with blanks.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r), 35),
            "4294967295  187         7A1        ");
  kvdbio::RelatnFields out;
  kvdbio::parse_relatn_record(r, &out);
  EXPECT_EQ(out.id1, in.id1);
  EXPECT_EQ(out.relation, kvtest::V(in.relation));
  EXPECT_EQ(out.id2, in.id2);
  EXPECT_STREQ(out.sequence, "A1");

  // Ten characters fill the field with no blank or zero left, so the parser has to stop at the
  // width.
  std::strcpy(in.sequence, "0123456789");
  kvdbio::format_relatn_record(in, &r);
  kvdbio::parse_relatn_record(r, &out);
  EXPECT_STREQ(out.sequence, "0123456789");
}

TEST(FileRecords, IndexKeys) {
  // Five characters for the class, five for the type, 80 for the padded name and a closing zero.
  char key[91];
  kvdbio::entity_name_key(3, 267, "Order", key);
  EXPECT_EQ(std::string(key), "    3  267" + Pad("Order", 80));
  char id[11];
  kvdbio::entity_id_key(42, id);
  EXPECT_STREQ(id, "        42");
}

}  // namespace
