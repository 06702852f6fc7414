// VARIANT values, DECIMAL, OLE dates and SAFEARRAY.
//
// An OLE date is a double: whole days since 30 December 1899, plus the time of
// day as a fraction. Before the epoch the whole part is negative while the
// fraction still counts forward from midnight: -1.25 is 29 December 1899, 06:00.
#pragma once
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kvcom/bstr.h"
#include "kvcom/hresult.h"

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DATE = double;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// A 96-bit unsigned integer with a power-of-ten scale (0 to 28) and a sign.
struct DECIMAL {
  uint8_t scale;
  uint8_t sign;  // DECIMAL_NEG when negative
  uint32_t Hi32;
  uint64_t Lo64;
};
constexpr uint8_t DECIMAL_NEG = 0x80;

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  VARTYPE vt;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];  // cDims entries, the first dimension first
};

struct IUnknown;
struct IDispatch;

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    int8_t cVal;
    uint8_t bVal;
    int16_t iVal;
    uint16_t uiVal;
    int32_t lVal;
    uint32_t ulVal;
    int64_t llVal;
    uint64_t ullVal;
    int32_t intVal;
    uint32_t uintVal;
    float fltVal;
    double dblVal;
    int64_t cyVal;  // currency: value times 10,000
    DATE date;
    BSTR bstrVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    DECIMAL decVal;
    SAFEARRAY* parray;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};

constexpr uint16_t VARIANT_NOVALUEPROP = 0x1;
constexpr uint16_t VARIANT_ALPHABOOL = 0x2;

extern "C" {
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src to type vt into dest (which may be src itself).
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lbound, uint32_t elements);
HRESULT SafeArrayDestroy(SAFEARRAY* sa);
HRESULT SafeArrayCopy(const SAFEARRAY* src, SAFEARRAY** out);
uint32_t SafeArrayGetDim(const SAFEARRAY* sa);
uint32_t SafeArrayGetElemsize(const SAFEARRAY* sa);
// dim counts from 1.
HRESULT SafeArrayGetLBound(const SAFEARRAY* sa, uint32_t dim, int32_t* lbound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* sa, uint32_t dim, int32_t* ubound);
HRESULT SafeArrayGetVartype(const SAFEARRAY* sa, VARTYPE* vt);
// indices[0] is the first dimension's index. A BSTR or VARIANT element is copied
// in and out, so the caller keeps ownership of what it passes and receives.
HRESULT SafeArrayPutElement(SAFEARRAY* sa, const int32_t* indices, const void* value);
HRESULT SafeArrayGetElement(const SAFEARRAY* sa, const int32_t* indices, void* value);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* sa, const int32_t* indices, void** element);
HRESULT SafeArrayAccessData(SAFEARRAY* sa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* sa);
HRESULT SafeArrayLock(SAFEARRAY* sa);
HRESULT SafeArrayUnlock(SAFEARRAY* sa);
}

namespace kvcom {

// Calendar parts of a date and time.
struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int day_of_week = 6;  // 0 Sunday; filled by parts_from_ole_date
  bool operator==(const DateParts& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour &&
           minute == o.minute && second == o.second && millisecond == o.millisecond;
  }
};
// False when the parts are out of range (years 100 to 9999).
bool ole_date_from_parts(const DateParts& parts, DATE* out);
// Rounded to the millisecond; false outside the years 100 to 9999.
bool parts_from_ole_date(DATE date, DateParts* out);
// Seconds since 1970 taken as local time, and back; false when not convertible
// (a date before 1970 gives false from the second).
DATE ole_date_from_local_time(time_t t);
bool local_time_from_ole_date(DATE date, time_t* out);

// DECIMAL helpers.
DECIMAL decimal_from_int64(int64_t v);
bool decimal_from_double(double v, DECIMAL* out);
double decimal_to_double(const DECIMAL& d);
std::string decimal_to_string(const DECIMAL& d);
bool decimal_from_string(const std::string& text, DECIMAL* out);

// An owned VARIANT with conversions, used wherever a value passes.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const VARIANT& v) {
    if (owns_nothing(v.vt))
      std::memcpy(static_cast<VARIANT*>(this), &v, sizeof(VARIANT));
    else
      copy_owned(v);
  }
  Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
  Variant(Variant&& v) noexcept {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&v), sizeof(VARIANT));
    std::memset(static_cast<VARIANT*>(&v), 0, sizeof(VARIANT));  // EMPTY
  }
  Variant& operator=(const Variant& v);
  Variant& operator=(Variant&& v) noexcept {
    if (this != &v) {
      if (!owns_nothing(vt)) VariantClear(this);
      std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&v), sizeof(VARIANT));
      std::memset(static_cast<VARIANT*>(&v), 0, sizeof(VARIANT));
    }
    return *this;
  }
  ~Variant() {
    if (!owns_nothing(vt)) VariantClear(this);
  }

  Variant(int16_t v);
  Variant(int32_t v);
  Variant(int64_t v);
  Variant(uint8_t v);
  Variant(double v);
  Variant(bool v);
  Variant(const char* text);
  Variant(const std::string& text);
  Variant(std::u16string_view text);
  Variant(const DECIMAL& v);

  static Variant null();
  static Variant from_date(DATE d);
  static Variant bytes(const void* data, size_t n);
  static Variant bytes(const std::vector<uint8_t>& data) { return bytes(data.data(), data.size()); }
  static Variant error(HRESULT code);
  // Takes ownership of a SAFEARRAY (vt is the element type, without VT_ARRAY).
  static Variant array(SAFEARRAY* sa);
  // Takes ownership of what a VARIANT holds, leaving it empty.
  static Variant attach(VARIANT& v);

  VARTYPE type() const { return vt; }
  bool is_empty() const { return vt == VT_EMPTY; }
  bool is_null() const { return vt == VT_NULL; }
  bool is_empty_or_null() const { return vt == VT_EMPTY || vt == VT_NULL; }

  // Conversions raise ComError (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW) when the
  // value does not convert; NULL and EMPTY convert only to text and to zero
  // where the method says so.
  int16_t as_i2() const;
  int32_t as_i4() const;
  int64_t as_i8() const;
  double as_r8() const;
  bool as_bool() const;
  DATE as_date() const;
  DECIMAL as_decimal() const;
  std::string as_string(unsigned cp = CP_ACP) const;  // NULL and EMPTY give ""
  std::u16string as_wstring() const;
  std::vector<uint8_t> as_bytes() const;  // VT_UI1|VT_ARRAY or text bytes
  // The converted copy, or raises.
  Variant changed_to(VARTYPE vt) const;

  // Same type and same value (texts compare exactly, arrays element by element).
  bool operator==(const Variant& o) const;
  bool operator!=(const Variant& o) const { return !(*this == o); }
  // A short text for logs: NULL, EMPTY, 12, 'text', 0x0102...
  std::string debug_string() const;

  VARIANT* out() {
    VariantClear(this);
    return this;
  }
  VARIANT detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }

 private:
  // Numbers, dates, NULL and references hold nothing to copy or free, so the
  // values of a row pass without a call.
  static bool owns_nothing(VARTYPE t) {
    return (t & VT_BYREF) || !((t & VT_ARRAY) || t == VT_BSTR || t == VT_UNKNOWN || t == VT_DISPATCH);
  }
  void copy_owned(const VARIANT& v);
};

// The text of a variant type: "VT_I4", "VT_ARRAY|VT_UI1", ...
std::string vartype_name(VARTYPE vt);

}  // namespace kvcom
