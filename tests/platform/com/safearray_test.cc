/*
 * Checks SAFEARRAY creation, bounds, element access, locking and ownership. An element is
 * addressed by one index per dimension, each counted from that dimension's own lower bound, and is
 * copied on the way in and out. Whoever holds the array destroys it, unless it has been handed to
 * a Variant.
 */
#include <gtest/gtest.h>

#include "kvcom/variant.h"

namespace {

TEST(SafeArray, OneDimensionalBytesWithBounds) {
  // Three elements from lower bound 5 have the indices 5, 6 and 7, so 4 and 8 are refused below.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 5, 3);
  ASSERT_NE(sa, nullptr);
  int32_t lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetDim(sa), 1u);
  EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(sa, 1, &ub), S_OK);
  EXPECT_EQ(lb, 5);
  EXPECT_EQ(ub, 7);
  // Dimensions are numbered from 1, and this array has only one.
  EXPECT_EQ(SafeArrayGetLBound(sa, 2, &lb), DISP_E_BADINDEX);
  uint8_t v = 0xAB;
  int32_t i = 7;
  EXPECT_EQ(SafeArrayPutElement(sa, &i, &v), S_OK);
  i = 8;
  EXPECT_EQ(SafeArrayPutElement(sa, &i, &v), DISP_E_BADINDEX);
  i = 4;
  EXPECT_EQ(SafeArrayGetElement(sa, &i, &v), DISP_E_BADINDEX);
  void* data;
  ASSERT_EQ(SafeArrayAccessData(sa, &data), S_OK);
  // The raw data starts at the lower bound, so index 7 lies at offset 7 - 5 = 2.
  EXPECT_EQ(static_cast<uint8_t*>(data)[2], 0xAB);
  // The array is locked while its data pointer is out. It can be destroyed only after
  // SafeArrayUnaccessData.
  EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
}

TEST(SafeArray, TwoDimensionalVariantsCopyTheirElements) {
  SAFEARRAYBOUND b[2] = {{3, 0}, {2, 0}};  // 3 columns by 2 rows
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, b);
  ASSERT_NE(sa, nullptr);
  for (int32_t row = 0; row < 2; ++row)
    for (int32_t col = 0; col < 3; ++col) {
      // The indices follow the order of the bounds, so the column comes first.
      int32_t idx[2] = {col, row};
      kvcom::Variant v("r" + std::to_string(row) + "c" + std::to_string(col));
      ASSERT_EQ(SafeArrayPutElement(sa, idx, &v), S_OK);
    }
  int32_t bad[2] = {3, 0};
  kvcom::Variant x;
  EXPECT_EQ(SafeArrayPutElement(sa, bad, &x), DISP_E_BADINDEX);
  int32_t ub;
  EXPECT_EQ(SafeArrayGetUBound(sa, 2, &ub), S_OK);
  EXPECT_EQ(ub, 1);
  kvcom::Variant holder = kvcom::Variant::array(sa);  // owns it now
  EXPECT_EQ(holder.vt, VT_ARRAY | VT_VARIANT);
  // Copies the array as well, so each Variant frees its own and the comparison below looks at the
  // contents.
  kvcom::Variant copy = holder;
  // Column 2 of row 1, hence "r1c2".
  int32_t idx[2] = {2, 1};
  kvcom::Variant got;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, idx, got.out()), S_OK);
  EXPECT_EQ(got.as_string(), "r1c2");
  EXPECT_TRUE(copy == holder);
}

TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, 1);
  kvcom::Bstr in("text");
  int32_t i = 0;
  // A BSTR is passed in as the pointer itself, while reading one back takes the address of a BSTR
  // variable.
  ASSERT_EQ(SafeArrayPutElement(sa, &i, in.get()), S_OK);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(sa, &i, &out), S_OK);
  EXPECT_NE(out, in.get());
  EXPECT_EQ(kvcom::bstr_to_narrow(out), "text");
  // The string read out is a copy that belongs to the caller.
  SysFreeString(out);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
}

TEST(SafeArray, RefusesBadShapes) {
  SAFEARRAYBOUND b{1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
  SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 0, 0);
  ASSERT_NE(empty, nullptr);
  int32_t ub;
  SafeArrayGetUBound(empty, 1, &ub);
  // The upper bound is lower bound + count - 1, so an empty array from 0 ends at -1.
  EXPECT_EQ(ub, -1);
  SafeArrayDestroy(empty);
}

}  // namespace
