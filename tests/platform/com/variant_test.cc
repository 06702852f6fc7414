/*
 * Checks the Variant type: conversion between value types, ownership of text and byte arrays,
 * decimals and OLE dates. Most of it runs on tables, where each row gives an input and the
 * expected result, and a failing row reports its name or value. Conversions go through
 * VariantChangeType and answer with an HRESULT, while the as_ methods of Variant return the value
 * directly and as_i4 throws a ComError when there is none.
 */
#include "kvcom/variant.h"

#include <gtest/gtest.h>

#include <cmath>

using kvcom::DateParts;
using kvcom::Variant;

namespace {

// One row of the conversion table. The expected value counts only when hr is S_OK; otherwise the
// target has to stay empty.
struct Conversion {
  const char* name;
  Variant from;
  VARTYPE to;
  HRESULT hr;
  Variant expected;
};

Variant text(const char* s) { return Variant(s); }
// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
// function that returns one.
Variant dec(const char* s) {
  DECIMAL d{};
  EXPECT_TRUE(kvcom::decimal_from_string(s, &d)) << s;
  return Variant(d);
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and the decimal -12.5 gives -12. True
// is -1 as a number. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the row for it
// fails if the conversion passes through one. Empty converts to 0 or "", but null converts to
// nothing.
TEST(VariantConversion, TableOfTypes) {
  const Conversion cases[] = {
      {"i4 to i2", Variant(int32_t(1234)), VT_I2, S_OK, Variant(int16_t(1234))},
      {"i4 to i2 overflow", Variant(int32_t(40000)), VT_I2, DISP_E_OVERFLOW, Variant()},
      {"r8 to i4 rounds half to even", Variant(2.5), VT_I4, S_OK, Variant(int32_t(2))},
      {"r8 to i4 rounds half to even up", Variant(3.5), VT_I4, S_OK, Variant(int32_t(4))},
      {"r8 negative to i4", Variant(-2.6), VT_I4, S_OK, Variant(int32_t(-3))},
      {"text to i4", text(" 42 "), VT_I4, S_OK, Variant(int32_t(42))},
      {"bad text to i4", text("4x2"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"text to r8", text("1.25"), VT_R8, S_OK, Variant(1.25)},
      {"i4 to text", Variant(int32_t(-7)), VT_BSTR, S_OK, text("-7")},
      {"r8 to text", Variant(0.1), VT_BSTR, S_OK, text("0.1")},
      {"bool to i2", Variant(true), VT_I2, S_OK, Variant(int16_t(-1))},
      {"i4 to bool", Variant(int32_t(5)), VT_BOOL, S_OK, Variant(true)},
      {"text to bool", text("False"), VT_BOOL, S_OK, Variant(false)},
      {"bool to text", Variant(true), VT_BSTR, S_OK, text("True")},
      {"empty to i4", Variant(), VT_I4, S_OK, Variant(int32_t(0))},
      {"empty to text", Variant(), VT_BSTR, S_OK, text("")},
      {"null to i4", Variant::null(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"null to text", Variant::null(), VT_BSTR, DISP_E_TYPEMISMATCH, Variant()},
      {"decimal to i4", dec("-12.5"), VT_I4, S_OK, Variant(int32_t(-12))},
      {"decimal to text", dec("123.4500"), VT_BSTR, S_OK, text("123.45")},
      {"text to decimal", text("-0.001"), VT_DECIMAL, S_OK, dec("-0.001")},
      {"i8 to decimal", Variant(int64_t(9007199254740993)), VT_DECIMAL, S_OK, dec("9007199254740993")},
      {"text to date", text("2024-02-29 13:45:10"), VT_DATE, S_OK, Variant::from_date(45351.573032407404)},
      {"date to text", Variant::from_date(2.0), VT_BSTR, S_OK, text("1900-01-01")},
      {"i4 to ui1 overflow", Variant(int32_t(256)), VT_UI1, DISP_E_OVERFLOW, Variant()},
      {"bytes to i4", Variant::bytes("ab", 2), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
  };
  for (const Conversion& c : cases) {
    Variant out;
    // VARIANT_ALPHABOOL makes a boolean turn into "True" or "False" instead of a number.
    HRESULT hr = VariantChangeType(&out, &c.from, VARIANT_ALPHABOOL, c.to);
    EXPECT_EQ(hr, c.hr) << c.name;
    if (hr == S_OK) {
      // Dates are fractions of a day in a double, so they are compared with a tolerance: 1e-9 of a
      // day is less than a tenth of a millisecond.
      if (c.to == VT_DATE)
        EXPECT_NEAR(out.date, c.expected.date, 1e-9) << c.name;
      else
        EXPECT_TRUE(out == c.expected) << c.name << ": got " << out.debug_string() << " want "
                                       << c.expected.debug_string();
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << c.name;
    }
  }
}

// Source and target are the same variable here. The new value has to be complete before the old
// one is given up, or a failed conversion would lose the text.
TEST(VariantConversion, InPlaceChangeKeepsValueOnFailure) {
  Variant v("not a number");
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(v.as_string(), "not a number");
  Variant n("17");
  EXPECT_EQ(VariantChangeType(&n, &n, 0, VT_I4), S_OK);
  EXPECT_EQ(n.vt, VT_I4);
  EXPECT_EQ(n.lVal, 17);
}

TEST(Variant, NullAndEmptyAreDistinct) {
  Variant e, n = Variant::null();
  EXPECT_TRUE(e.is_empty());
  EXPECT_TRUE(n.is_null());
  EXPECT_FALSE(e == n);
  // The method as_string reads null as "", unlike the conversion to VT_BSTR in the table, which
  // refuses it.
  EXPECT_EQ(n.as_string(), "");
  EXPECT_EQ(e.as_i4(), 0);
  EXPECT_THROW(n.as_i4(), kvcom::ComError);
  // EXPECT_THROW checks only the type of the exception, so a second call is needed to look at its
  // code.
  try {
    n.as_i4();
  } catch (const kvcom::ComError& err) {
    EXPECT_EQ(err.Error(), DISP_E_TYPEMISMATCH);
  }
}

TEST(Variant, CopiesOwnTheirTextAndBytes) {
  Variant a("Grüße");
  Variant b = a;
  // Gives up the text of a; b can still read its own only if the copy was a real one.
  a = Variant(int32_t(1));
  EXPECT_EQ(b.as_string(), "Grüße");
  Variant bytes = Variant::bytes(std::vector<uint8_t>{0, 1, 2, 255});
  Variant copy = bytes;
  EXPECT_TRUE(copy == bytes);
  EXPECT_EQ(copy.as_bytes(), (std::vector<uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(copy.vt, VT_ARRAY | VT_UI1);
  Variant moved = std::move(copy);
  // Moving leaves the source empty, so the array has one owner and is not freed twice.
  EXPECT_TRUE(copy.is_empty());
  EXPECT_EQ(moved.as_bytes().size(), 4u);
}

TEST(Decimal, TextRoundTripsAndLimits) {
  // A decimal has a 96-bit whole number behind it, and 79228162514264337593543950335 is 2^96 - 1,
  // the largest one. The next number, tried below, no longer fits and is refused.
  for (const char* s : {"0", "1", "-1", "79228162514264337593543950335", "0.0000000000000000000000000001",
                        "-123456789.987654321"}) {
    DECIMAL d;
    ASSERT_TRUE(kvcom::decimal_from_string(s, &d)) << s;
    EXPECT_EQ(kvcom::decimal_to_string(d), s);
  }
  DECIMAL d;
  EXPECT_FALSE(kvcom::decimal_from_string("79228162514264337593543950336", &d));
  EXPECT_FALSE(kvcom::decimal_from_string("12a", &d));
  // Exponents are understood: 1.5e3 is stored as the plain value 1500.
  EXPECT_TRUE(kvcom::decimal_from_string("1.5e3", &d));
  EXPECT_EQ(kvcom::decimal_to_string(d), "1500");
  EXPECT_DOUBLE_EQ(kvcom::decimal_to_double(d), 1500.0);
}

struct DateCase {
  DATE date;
  DateParts parts;
};

// Day 0 is 30 December 1899. The whole part counts days in either direction, but the fraction
// always counts forward from midnight: -1.25 is one day back, 29 December, plus a quarter of a
// day, so 06:00. The first and last rows mark the limits, the years 100 and 9999.
TEST(OleDate, AcrossTheEpoch) {
  const DateCase cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0, 0}},
      {1.0, {1899, 12, 31, 0, 0, 0, 0}},
      {-1.0, {1899, 12, 29, 0, 0, 0, 0}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
      {2.75, {1900, 1, 1, 18, 0, 0, 0}},
      {-0.5, {1899, 12, 30, 12, 0, 0, 0}},
      {60.0, {1900, 2, 28, 0, 0, 0, 0}},
      {61.0, {1900, 3, 1, 0, 0, 0, 0}},
      {25569.0, {1970, 1, 1, 0, 0, 0, 0}},
      {36526.5, {2000, 1, 1, 12, 0, 0, 0}},
      {-657434.0, {100, 1, 1, 0, 0, 0, 0}},
      {2958465.0, {9999, 12, 31, 0, 0, 0, 0}},
  };
  for (const DateCase& c : cases) {
    DateParts p;
    ASSERT_TRUE(kvcom::parts_from_ole_date(c.date, &p)) << c.date;
    EXPECT_TRUE(p == c.parts) << c.date << " gave " << p.year << "-" << p.month << "-" << p.day
                              << " " << p.hour;
    DATE back;
    ASSERT_TRUE(kvcom::ole_date_from_parts(c.parts, &back));
    // -0.5 and 0.5 both mean noon on day 0, so the way back cannot restore the sign and this row
    // is left out.
    if (c.date != -0.5) {
      EXPECT_DOUBLE_EQ(back, c.date);
    }
  }
  DateParts p;
  // Noon on day 1 plus just under half a second, which rounds down to second 0.
  EXPECT_TRUE(kvcom::parts_from_ole_date(1.5 + 0.4999 / 86400.0, &p));
  EXPECT_EQ(p.second, 0);
  // A time that rounds up to midnight moves to the next calendar day on both
  // sides of the epoch (before it, the fraction still counts forward).
  const DateCase rounding[] = {
      {1.0 + 0.99999999999, {1900, 1, 1, 0, 0, 0, 0}},
      {-1.0 - 0.99999999999, {1899, 12, 30, 0, 0, 0, 0}},
      {-2.0 - 0.99999999999, {1899, 12, 29, 0, 0, 0, 0}},
  };
  // The second row, for example, is just before midnight at the end of 29 December. It becomes 30
  // December, although the number itself is close to -2.
  for (const DateCase& c : rounding) {
    ASSERT_TRUE(kvcom::parts_from_ole_date(c.date, &p)) << c.date;
    EXPECT_TRUE(p == c.parts) << c.date << " gave " << p.year << "-" << p.month << "-" << p.day << " " << p.hour;
  }
  DATE d;
  // 2023 is no leap year, and the year 99 lies below the lower limit of 100.
  EXPECT_FALSE(kvcom::ole_date_from_parts({2023, 2, 29, 0, 0, 0, 0}, &d));
  EXPECT_FALSE(kvcom::ole_date_from_parts({99, 12, 31, 0, 0, 0, 0}, &d));
  // NaN names no day, so it has to be refused before any arithmetic turns it into one.
  EXPECT_FALSE(kvcom::parts_from_ole_date(NAN, &p));
}

// The date holds local time, so the number in d depends on the time zone. The test therefore
// checks only that the way back returns the same second. Day 100 falls in 1900 and is refused.
TEST(OleDate, LocalTimeRoundTripAndPre1970) {
  time_t t = 1700000000;
  DATE d = kvcom::ole_date_from_local_time(t);
  time_t back = 0;
  ASSERT_TRUE(kvcom::local_time_from_ole_date(d, &back));
  EXPECT_EQ(back, t);
  EXPECT_FALSE(kvcom::local_time_from_ole_date(100.0, &back));
}

// The array flag and the element type are named separately and joined by "|".
TEST(VarTypeName, NamesArraysAndBaseTypes) {
  EXPECT_EQ(kvcom::vartype_name(VT_I4), "VT_I4");
  EXPECT_EQ(kvcom::vartype_name(VT_ARRAY | VT_UI1), "VT_ARRAY|VT_UI1");
}

}  // namespace
