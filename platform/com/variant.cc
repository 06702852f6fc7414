/*
 * Implements the VARIANT and SAFEARRAY functions, the OLE date and DECIMAL helpers, and the
 * Variant class on top of them. VariantChangeType does the conversions: to_num or text_to_num
 * turns the source into a Num, num_to_variant range-checks it into the target type, and
 * variant_text serves text targets. Ownership goes by type: strings, arrays and interface pointers
 * are duplicated by VariantCopy and given up by VariantClear, and a SAFEARRAY treats its elements
 * likewise. The C functions report failure as an HRESULT or null, which Variant::changed_to turns
 * into ComError.
 */
#include "kvcom/variant.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "kvcom/unknown.h"

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// These bits are set in fFeatures at creation to describe the elements. The functions here decide
// ownership from the array's vt instead.
constexpr uint16_t FADF_HAVEVARTYPE = 0x0080;
constexpr uint16_t FADF_BSTR = 0x0100;
constexpr uint16_t FADF_UNKNOWN = 0x0200;
constexpr uint16_t FADF_DISPATCH = 0x0400;
constexpr uint16_t FADF_VARIANT = 0x0800;

constexpr double kMinDate = -657434.0;  // 1 January 100
constexpr double kMaxDate = 2958465.999999;  // 31 December 9999, end of day

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts a leap day at the very end of its year. For 30
  // December 1899 this gives era 4, yoe 299, doy 304 and doe 109511, and the result is -25569.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil. The era is rounded down rather than towards zero, so doe stays
// within 0 to 146096 for days before the first era too. Day 0 comes out as 1 January 1970.
void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yy + (*m <= 2));
}

// Works out at -25569. Subtracting it turns days since 1970 into OLE days, so 1 January 1970 is
// OLE day 25569.
const int64_t kEpochDays = days_from_civil(1899, 12, 30);

// 0 marks a type that cannot be an array element, among them VT_EMPTY, VT_NULL and anything that
// carries VT_ARRAY or VT_BYREF. SafeArrayCreate refuses such a type.
size_t element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
  }
}

// One empty dimension makes the product 0, so loops over the elements do nothing.
size_t total_elements(const SAFEARRAY* sa) {
  size_t n = 1;
  for (uint32_t d = 0; d < sa->cDims; ++d) n *= sa->rgsabound[d].cElements;
  return n;
}

// The first dimension varies fastest. With 3 and 4 elements, both counted from 0, the index (2, 1)
// gives 2 + 1 * 3 = 5. The result counts elements, not bytes.
HRESULT offset_of(const SAFEARRAY* sa, const int32_t* idx, size_t* out) {
  if (sa == nullptr || idx == nullptr) return E_INVALIDARG;
  size_t off = 0, stride = 1;
  for (uint32_t d = 0; d < sa->cDims; ++d) {
    // Widened to 64 bits because an index minus a distant lower bound can leave the 32-bit range.
    int64_t rel = int64_t(idx[d]) - sa->rgsabound[d].lLbound;
    if (rel < 0 || rel >= int64_t(sa->rgsabound[d].cElements)) return DISP_E_BADINDEX;
    off += size_t(rel) * stride;
    stride *= sa->rgsabound[d].cElements;
  }
  *out = off;
  return S_OK;
}

// Gives up what the elements own but keeps pvData itself. Owning slots are left null or VT_EMPTY,
// and plain numbers need no work.
void clear_elements(SAFEARRAY* sa) {
  size_t n = total_elements(sa);
  if (sa->vt == VT_BSTR) {
    auto* p = static_cast<BSTR*>(sa->pvData);
    for (size_t i = 0; i < n; ++i) SysFreeString(p[i]), p[i] = nullptr;
  } else if (sa->vt == VT_VARIANT) {
    auto* p = static_cast<VARIANT*>(sa->pvData);
    for (size_t i = 0; i < n; ++i) VariantClear(&p[i]);
  } else if (sa->vt == VT_UNKNOWN || sa->vt == VT_DISPATCH) {
    auto* p = static_cast<IUnknown**>(sa->pvData);
    for (size_t i = 0; i < n; ++i)
      if (p[i]) p[i]->Release(), p[i] = nullptr;
  }
}

// Numbers pass through one of three forms during a conversion.
struct Num {
  enum Kind { Int, Real, Dec } kind = Int;
  i128 i = 0;  // Int: the value; Dec: signed mantissa
  // For Dec the value is i divided by 10 to the power of scale: currency 12.5 is i = 125000 with
  // scale 4.
  int scale = 0;
  double r = 0;
};

// Exact up to 10^38, the largest power of ten that fits; an n of zero or less gives 1.
i128 pow10_128(int n) {
  i128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Rounds half to even, as the system's conversions do.
bool round_to_int(double v, i128* out) {
  // 1.7e38 lies just under 2^127. Casting a double beyond the range of i128 is undefined, so this
  // test must come before the cast.
  if (!std::isfinite(v) || std::fabs(v) > 1.7e38) return false;
  double r = std::nearbyint(v);  // default rounding mode is to nearest even
  *out = static_cast<i128>(r);
  return true;
}

// p must be positive. 25 / 10 is an exact half with an even quotient and stays 2, while 35 / 10
// moves from 3 to 4.
i128 div_round_even(i128 m, i128 p) {
  i128 q = m / p, rem = m % p;
  i128 twice = (rem < 0 ? -rem : rem) * 2;
  // The direction comes from m, not q, because a small negative value truncates to 0 and loses its
  // sign: -6 / 10 must become -1.
  if (twice > p || (twice == p && (q % 2 != 0))) q += (m < 0 ? -1 : 1);
  return q;
}

// n must be freshly constructed, as the integer cases rely on its default kind, Int. False means
// the type holds no number this way: VT_NULL, VT_ERROR, arrays and references, and also VT_BSTR,
// which goes through text_to_num.
bool to_num(const VARIANT& v, Num* n) {
  switch (v.vt) {
    case VT_EMPTY: n->kind = Num::Int; n->i = 0; return true;
    case VT_I1: n->i = v.cVal; return true;
    case VT_UI1: n->i = v.bVal; return true;
    case VT_I2: n->i = v.iVal; return true;
    case VT_UI2: n->i = v.uiVal; return true;
    case VT_I4: case VT_INT: n->i = v.lVal; return true;
    case VT_UI4: case VT_UINT: n->i = v.ulVal; return true;
    case VT_I8: n->i = v.llVal; return true;
    case VT_UI8: n->i = v.ullVal; return true;
    // True counts as -1, the value of VARIANT_TRUE, whatever non-zero number boolVal holds.
    case VT_BOOL: n->i = v.boolVal ? -1 : 0; return true;
    case VT_R4: n->kind = Num::Real; n->r = v.fltVal; return true;
    case VT_R8: n->kind = Num::Real; n->r = v.dblVal; return true;
    case VT_DATE: n->kind = Num::Real; n->r = v.date; return true;
    case VT_CY: n->kind = Num::Dec; n->i = v.cyVal; n->scale = 4; return true;
    case VT_DECIMAL: {
      n->kind = Num::Dec;
      // The mantissa has at most 96 bits, so a signed 128-bit integer holds both it and its
      // negative.
      n->i = static_cast<i128>((u128(v.decVal.Hi32) << 64) | v.decVal.Lo64);
      if (v.decVal.sign & DECIMAL_NEG) n->i = -n->i;
      n->scale = v.decVal.scale;
      return true;
    }
    default: return false;
  }
}

double num_to_double(const Num& n) {
  switch (n.kind) {
    case Num::Int: return static_cast<double>(n.i);
    case Num::Real: return n.r;
    case Num::Dec: return static_cast<double>(n.i) / std::pow(10.0, n.scale);
  }
  return 0;
}

bool num_to_int(const Num& n, i128* out) {
  switch (n.kind) {
    case Num::Int: *out = n.i; return true;
    case Num::Real: return round_to_int(n.r, out);
    case Num::Dec: *out = div_round_even(n.i, pow10_128(n.scale)); return true;
  }
  return false;
}

// Integers and scaled values keep their digits and scale; a magnitude of 2^96 or more gives false.
// A double goes through its decimal text instead.
bool num_to_decimal(const Num& n, DECIMAL* d) {
  i128 m;
  int scale = 0;
  if (n.kind == Num::Real) return kvcom::decimal_from_double(n.r, d);
  m = n.i;
  if (n.kind == Num::Dec) scale = n.scale;
  u128 mag = m < 0 ? u128(-m) : u128(m);
  if (mag >> 96) return false;
  d->scale = static_cast<uint8_t>(scale);
  d->sign = m < 0 ? DECIMAL_NEG : 0;
  d->Hi32 = static_cast<uint32_t>(mag >> 64);
  d->Lo64 = static_cast<uint64_t>(mag);
  return true;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Accepts year, month and day with the same separator twice, - or /, and an optional time; or a
// time alone.
bool parse_date_text(const std::string& t, double* out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  int n = std::sscanf(t.c_str(), "%d%c%d%c%d %d:%d:%d", &y, &sep1, &mo, &sep2, &d, &h, &mi, &s);
  kvcom::DateParts p;
  if (n >= 5 && sep1 == sep2 && (sep1 == '-' || sep1 == '/')) {
    p.year = y; p.month = mo; p.day = d;
    // n counts the fields read: 5 is a date alone, 7 adds hours and minutes, 8 adds seconds. 6
    // would be an hour without minutes and is refused.
    if (n >= 7) { p.hour = h; p.minute = mi; p.second = n >= 8 ? s : 0; }
    else if (n == 6) return false;
    return kvcom::ole_date_from_parts(p, out);
  }
  n = std::sscanf(t.c_str(), "%d:%d:%d", &h, &mi, &s);
  if (n >= 2 && t.find(':') != std::string::npos) {
    // A time alone has no whole days and so falls on the epoch day: 06:00 gives 21600 / 86400 =
    // 0.25.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
    *out = (h * 3600 + mi * 60 + (n == 3 ? s : 0)) / 86400.0;
    return true;
  }
  return false;
}

// The time is left out when hour, minute and second are all zero. A date out of range gives a
// marker text rather than a failure.
std::string date_text(double d) {
  kvcom::DateParts p;
  if (!kvcom::parts_from_ole_date(d, &p)) return "#invalid date#";
  char buf[48];
  bool has_time = p.hour || p.minute || p.second;
  if (!has_time)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
  return buf;
}

// Fifteen significant digits hide the binary tail of a double, so 0.1 prints as 0.1.
std::string real_text(double r) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", r);
  return buf;
}

std::string int_text(i128 v) {
  // Handled apart because the digit loop below produces nothing for zero.
  if (v == 0) return "0";
  bool neg = v < 0;
  u128 m = neg ? u128(-v) : u128(v);
  std::string s;
  while (m) s.insert(s.begin(), char('0' + int(m % 10))), m /= 10;
  return neg ? "-" + s : s;
}

// Text to a number of the target kind.
bool text_to_num(const std::string& text, VARTYPE target, Num* n) {
  std::string t = trim(text);
  if (t.empty()) return false;
  // The words come first; other text, such as -1 or 0, goes on to the number parsing below.
  if (target == VT_BOOL) {
    if (strcasecmp(t.c_str(), "true") == 0) { n->i = -1; return true; }
    if (strcasecmp(t.c_str(), "false") == 0) { n->i = 0; return true; }
  }
  // Text that is not a date falls through, so 2.5 still converts as a day number.
  if (target == VT_DATE) {
    double d;
    if (parse_date_text(t, &d)) { n->kind = Num::Real; n->r = d; return true; }
  }
  // Decimal text keeps its digits by staying out of binary: 0.1 becomes mantissa 1 with scale 1.
  if (target == VT_DECIMAL || target == VT_CY) {
    DECIMAL d;
    if (!kvcom::decimal_from_string(t, &d)) return false;
    VARIANT v;
    v.vt = VT_DECIMAL;
    v.decVal = d;
    return to_num(v, n);
  }
  // Whole numbers exactly; anything else through a double.
  char* end = nullptr;
  // strtoll reports a range error through errno and does not reset it on success, so it is cleared
  // before each parse.
  errno = 0;
  long long ll = std::strtoll(t.c_str(), &end, 10);
  if (end && *end == '\0' && errno == 0) { n->kind = Num::Int; n->i = ll; return true; }
  errno = 0;
  double r = std::strtod(t.c_str(), &end);
  if (end && *end == '\0' && errno == 0 && std::isfinite(r)) { n->kind = Num::Real; n->r = r; return true; }
  return false;
}

// Compares in 128 bits, where the limits of signed and unsigned 64-bit types are both exact.
template <class T>
bool fits(i128 v) {
  return v >= i128(std::numeric_limits<T>::min()) && v <= i128(std::numeric_limits<T>::max());
}

// Sets vt together with the value and leaves out alone on failure. It frees nothing, so out must
// not own anything on entry.
HRESULT num_to_variant(const Num& n, VARTYPE vt, VARIANT* out) {
  i128 i;
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_INT: case VT_UI4:
    case VT_UINT: case VT_I8: case VT_UI8: {
      // Rounding comes before the range check: 127.4 fits VT_I1 as 127, while 127.6 becomes 128
      // and overflows.
      if (!num_to_int(n, &i)) return DISP_E_OVERFLOW;
      switch (vt) {
        case VT_I1: if (!fits<int8_t>(i)) return DISP_E_OVERFLOW; out->cVal = int8_t(i); break;
        case VT_UI1: if (!fits<uint8_t>(i)) return DISP_E_OVERFLOW; out->bVal = uint8_t(i); break;
        case VT_I2: if (!fits<int16_t>(i)) return DISP_E_OVERFLOW; out->iVal = int16_t(i); break;
        case VT_UI2: if (!fits<uint16_t>(i)) return DISP_E_OVERFLOW; out->uiVal = uint16_t(i); break;
        case VT_I4: case VT_INT: if (!fits<int32_t>(i)) return DISP_E_OVERFLOW; out->lVal = int32_t(i); break;
        case VT_UI4: case VT_UINT: if (!fits<uint32_t>(i)) return DISP_E_OVERFLOW; out->ulVal = uint32_t(i); break;
        case VT_I8: if (!fits<int64_t>(i)) return DISP_E_OVERFLOW; out->llVal = int64_t(i); break;
        case VT_UI8: if (!fits<uint64_t>(i)) return DISP_E_OVERFLOW; out->ullVal = uint64_t(i); break;
      }
      out->vt = vt;
      return S_OK;
    }
    case VT_R4: {
      double d = num_to_double(n);
      if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out->fltVal = float(d);
      out->vt = vt;
      return S_OK;
    }
    case VT_R8: out->dblVal = num_to_double(n); out->vt = vt; return S_OK;
    case VT_DATE: {
      double d = num_to_double(n);
      // Written as a negated test so that NaN, for which both comparisons are false, is refused as
      // well.
      if (!(d >= kMinDate && d <= kMaxDate)) return DISP_E_OVERFLOW;
      out->date = d;
      out->vt = vt;
      return S_OK;
    }
    case VT_BOOL: {
      // Tested without rounding first, so 0.4 is true although it would convert to the integer 0.
      bool nz = n.kind == Num::Real ? n.r != 0 : n.i != 0;
      out->boolVal = nz ? VARIANT_TRUE : VARIANT_FALSE;
      out->vt = vt;
      return S_OK;
    }
    // Currency counts ten-thousandths, so a double of 12.5 becomes 125000. A DECIMAL of 1.23456
    // has mantissa 123456 and scale 5; it is divided by 10 and rounded to 12346, that is 1.2346.
    case VT_CY: {
      i128 c;
      if (n.kind == Num::Real) {
        if (!round_to_int(n.r * 10000.0, &c)) return DISP_E_OVERFLOW;
      } else if (n.kind == Num::Int) {
        c = n.i * 10000;
      } else {
        c = n.scale <= 4 ? n.i * pow10_128(4 - n.scale) : div_round_even(n.i, pow10_128(n.scale - 4));
      }
      if (!fits<int64_t>(c)) return DISP_E_OVERFLOW;
      out->cyVal = int64_t(c);
      out->vt = vt;
      return S_OK;
    }
    case VT_DECIMAL: {
      DECIMAL d;
      if (!num_to_decimal(n, &d)) return DISP_E_OVERFLOW;
      out->decVal = d;
      out->vt = vt;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// ok tells an empty text from a failure: VT_EMPTY gives an empty string with ok true, and a type
// with no text form gives one with ok false.
std::string variant_text(const VARIANT& v, uint16_t flags, bool* ok) {
  *ok = true;
  Num n;
  switch (v.vt) {
    case VT_EMPTY: return {};
    case VT_BSTR: return kvcom::bstr_to_narrow(v.bstrVal);
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL) return v.boolVal ? "True" : "False";
      return v.boolVal ? "-1" : "0";
    case VT_DATE: return date_text(v.date);
    case VT_R4: return real_text(v.fltVal);
    case VT_R8: return real_text(v.dblVal);
    case VT_DECIMAL: return kvcom::decimal_to_string(v.decVal);
    // Going through DECIMAL drops trailing zeros, so a cyVal of 125000 prints as 12.5.
    case VT_CY: {
      DECIMAL d;
      to_num(v, &n);
      num_to_decimal(n, &d);
      return kvcom::decimal_to_string(d);
    }
    default:
      if (to_num(v, &n) && n.kind == Num::Int) return int_text(n.i);
      *ok = false;
      return {};
  }
}

}  // namespace

extern "C" {

// Overwrites without freeing, so it suits fresh memory; a variant that already holds a value needs
// VariantClear.
void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  // A VT_BYREF value points at storage it does not own, so nothing is freed for it.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        // SafeArrayDestroy refuses a locked array, and the pointer is wiped just below, so the
        // lock count is reset first. Pointers got from SafeArrayAccessData end with the array.
        v->parray->cLocks = 0;
        SafeArrayDestroy(v->parray);
      }
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
      if (v->punkVal) v->punkVal->Release();
    }
  }
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
  return S_OK;
}

// Builds the full copy in tmp before touching dest. A failure therefore leaves dest unchanged, and
// src may live inside something dest owns, such as an element of its array. dest must be
// initialised, because its old value is cleared.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (dest == src) return S_OK;
  VARIANT tmp;
  std::memcpy(&tmp, src, sizeof tmp);
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      tmp.parray = nullptr;
      if (src->parray) {
        HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (src->vt == VT_BSTR) {
      if (src->bstrVal) {
        // Copied by length, not up to a terminator, so embedded zero characters survive.
        tmp.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!tmp.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
      if (src->punkVal) src->punkVal->AddRef();
    }
  }
  VariantClear(dest);
  std::memcpy(dest, &tmp, sizeof tmp);
  return S_OK;
}

// The order of the cases matters. Equal types come first, so NULL to NULL or an array to its own
// type is a copy; then a target of VT_EMPTY accepts whatever the source holds; after that arrays,
// references and NULL are refused.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  // Built apart from dest, so a failure leaves dest as it was and dest may be src itself.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = S_OK;
  if (src->vt == vt) {
    hr = VariantCopy(&result, src);
  } else if (vt == VT_EMPTY) {
    hr = S_OK;
  } else if ((src->vt & (VT_ARRAY | VT_BYREF)) || (vt & (VT_ARRAY | VT_BYREF))) {
    hr = DISP_E_TYPEMISMATCH;
  } else if (src->vt == VT_NULL || vt == VT_NULL) {
    hr = DISP_E_TYPEMISMATCH;
  } else if (vt == VT_VARIANT) {
    // The copy keeps the source's own type; no VT_VARIANT wrapper is made.
    hr = VariantCopy(&result, src);
  } else if (vt == VT_BSTR) {
    bool ok;
    std::string text = variant_text(*src, flags, &ok);
    if (!ok) {
      hr = DISP_E_TYPEMISMATCH;
    } else {
      result.vt = VT_BSTR;
      result.bstrVal = kvcom::alloc_bstr(text, CP_UTF8);
      if (src->vt == VT_BSTR) {  // keep the exact code units
        SysFreeString(result.bstrVal);
        result.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      }
    }
  } else {
    Num n;
    bool ok;
    if (src->vt == VT_BSTR)
      ok = text_to_num(kvcom::bstr_to_narrow(src->bstrVal, CP_UTF8), vt, &n);
    else
      ok = to_num(*src, &n);
    // The two failures differ: text abc to VT_UI1 holds no number and is a type mismatch, while
    // text 300 is a number that does not fit and overflows.
    hr = ok ? num_to_variant(n, vt, &result) : DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // result holds its own data by now, so the old value can be cleared even when it was the source.
  if (dest != src) VariantClear(dest);
  else VariantClear(const_cast<VARIANT*>(src));
  std::memcpy(dest, &result, sizeof result);
  return S_OK;
}

// Returns null for an unsuitable element type, dimension count or bounds pointer, and when memory
// runs out. Zeroed memory is a valid start for the owning types: null strings and interface
// pointers, and VT_EMPTY variants.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
  size_t es = element_size(vt);
  if (es == 0 || dims == 0 || dims > 64 || bounds == nullptr) return nullptr;
  // The struct already has room for one bound, so dims - 1 more are added.
  size_t head = sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  auto* sa = static_cast<SAFEARRAY*>(std::calloc(1, head));
  if (!sa) return nullptr;
  sa->cDims = static_cast<uint16_t>(dims);
  sa->cbElements = static_cast<uint32_t>(es);
  sa->vt = vt;
  sa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) sa->fFeatures |= FADF_BSTR;
  if (vt == VT_VARIANT) sa->fFeatures |= FADF_VARIANT;
  if (vt == VT_UNKNOWN) sa->fFeatures |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) sa->fFeatures |= FADF_DISPATCH;
  size_t n = 1;
  for (uint32_t d = 0; d < dims; ++d) {
    sa->rgsabound[d] = bounds[d];
    n *= bounds[d].cElements;
    if (n > (size_t(1) << 40) / es) {
      std::free(sa);
      return nullptr;
    }
  }
  // calloc for zero elements may return null, which would look like running out of memory, so an
  // empty array still gets room for one.
  sa->pvData = std::calloc(n ? n : 1, es);
  if (!sa->pvData) {
    std::free(sa);
    return nullptr;
  }
  return sa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lbound, uint32_t elements) {
  SAFEARRAYBOUND b{elements, lbound};
  return SafeArrayCreate(vt, 1, &b);
}

// A null array counts as destroyed, and a locked one is refused and stays whole. The elements go
// first, because pvData holds the pointers needed to release them.
HRESULT SafeArrayDestroy(SAFEARRAY* sa) {
  if (sa == nullptr) return S_OK;
  if (sa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  clear_elements(sa);
  std::free(sa->pvData);
  std::free(sa);
  return S_OK;
}

// The copy owns its elements and starts unlocked, whatever the lock count of src.
HRESULT SafeArrayCopy(const SAFEARRAY* src, SAFEARRAY** out) {
  if (src == nullptr || out == nullptr) return E_INVALIDARG;
  SAFEARRAY* sa = SafeArrayCreate(src->vt, src->cDims, src->rgsabound);
  if (!sa) return E_OUTOFMEMORY;
  size_t n = total_elements(src);
  if (src->vt == VT_BSTR) {
    auto* s = static_cast<BSTR*>(src->pvData);
    auto* d = static_cast<BSTR*>(sa->pvData);
    for (size_t i = 0; i < n; ++i) d[i] = s[i] ? SysAllocStringLen(s[i], SysStringLen(s[i])) : nullptr;
  } else if (src->vt == VT_VARIANT) {
    auto* s = static_cast<VARIANT*>(src->pvData);
    auto* d = static_cast<VARIANT*>(sa->pvData);
    for (size_t i = 0; i < n; ++i) {
      HRESULT hr = VariantCopy(&d[i], &s[i]);
      if (FAILED(hr)) {
        // Elements not reached yet are still VT_EMPTY, so this frees just what was copied so far.
        SafeArrayDestroy(sa);
        return hr;
      }
    }
  } else {
    std::memcpy(sa->pvData, src->pvData, n * src->cbElements);
    // memcpy duplicated the pointers but not their reference counts, so the copy needs a reference
    // of its own for each non-null one.
    if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
      auto* d = static_cast<IUnknown**>(sa->pvData);
      for (size_t i = 0; i < n; ++i)
        if (d[i]) d[i]->AddRef();
    }
  }
  *out = sa;
  return S_OK;
}

uint32_t SafeArrayGetDim(const SAFEARRAY* sa) { return sa ? sa->cDims : 0; }
uint32_t SafeArrayGetElemsize(const SAFEARRAY* sa) { return sa ? sa->cbElements : 0; }

HRESULT SafeArrayGetLBound(const SAFEARRAY* sa, uint32_t dim, int32_t* lbound) {
  if (!sa || !lbound) return E_INVALIDARG;
  if (dim < 1 || dim > sa->cDims) return DISP_E_BADINDEX;
  *lbound = sa->rgsabound[dim - 1].lLbound;
  return S_OK;
}

// The bound is inclusive: lower bound 1 with 3 elements gives 3, and an empty dimension gives one
// less than its lower bound.
HRESULT SafeArrayGetUBound(const SAFEARRAY* sa, uint32_t dim, int32_t* ubound) {
  if (!sa || !ubound) return E_INVALIDARG;
  if (dim < 1 || dim > sa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = sa->rgsabound[dim - 1];
  *ubound = static_cast<int32_t>(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* sa, VARTYPE* vt) {
  if (!sa || !vt) return E_INVALIDARG;
  *vt = sa->vt;
  return S_OK;
}

// The pointer leads into the array's own storage, so the caller must not free it or use it after
// the array is destroyed.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* sa, const int32_t* indices, void** element) {
  if (!element) return E_INVALIDARG;
  size_t off;
  HRESULT hr = offset_of(sa, indices, &off);
  if (FAILED(hr)) return hr;
  *element = static_cast<char*>(sa->pvData) + off * sa->cbElements;
  return S_OK;
}

// For a BSTR or interface element, value is the string or interface pointer itself; for other
// types it points to the value. SafeArrayGetElement differs: there value is the address that
// receives the result.
HRESULT SafeArrayPutElement(SAFEARRAY* sa, const int32_t* indices, const void* value) {
  void* p;
  HRESULT hr = SafeArrayPtrOfIndex(sa, indices, &p);
  if (FAILED(hr)) return hr;
  if (sa->vt == VT_BSTR) {
    BSTR src = static_cast<BSTR>(const_cast<void*>(value));
    // Copied before the old string is freed, since value may be the very string in this slot. A
    // failed allocation then leaves the slot as it was.
    BSTR copy = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
    if (src && !copy) return E_OUTOFMEMORY;
    SysFreeString(*static_cast<BSTR*>(p));
    *static_cast<BSTR*>(p) = copy;
  } else if (sa->vt == VT_VARIANT) {
    if (!value) return E_INVALIDARG;
    return VariantCopy(static_cast<VARIANT*>(p), static_cast<const VARIANT*>(value));
  } else if (sa->vt == VT_UNKNOWN || sa->vt == VT_DISPATCH) {
    auto* src = static_cast<IUnknown*>(const_cast<void*>(value));
    // AddRef comes before Release: when the slot already holds src, releasing first could destroy
    // it.
    if (src) src->AddRef();
    IUnknown*& slot = *static_cast<IUnknown**>(p);
    if (slot) slot->Release();
    slot = src;
  } else {
    if (!value) return E_INVALIDARG;
    std::memcpy(p, value, sa->cbElements);
  }
  return S_OK;
}

// What value held before is overwritten, not freed, so the caller passes an empty slot. Afterwards
// the caller frees the string, clears the variant or releases the pointer it received.
HRESULT SafeArrayGetElement(const SAFEARRAY* sa, const int32_t* indices, void* value) {
  if (!value) return E_INVALIDARG;
  void* p;
  HRESULT hr = SafeArrayPtrOfIndex(const_cast<SAFEARRAY*>(sa), indices, &p);
  if (FAILED(hr)) return hr;
  if (sa->vt == VT_BSTR) {
    BSTR src = *static_cast<BSTR*>(p);
    BSTR copy = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
    if (src && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(value) = copy;
  } else if (sa->vt == VT_VARIANT) {
    // VariantCopy clears its destination, so the caller's memory must first be a valid empty
    // variant.
    VariantInit(static_cast<VARIANT*>(value));
    return VariantCopy(static_cast<VARIANT*>(value), static_cast<const VARIANT*>(p));
  } else if (sa->vt == VT_UNKNOWN || sa->vt == VT_DISPATCH) {
    IUnknown* src = *static_cast<IUnknown**>(p);
    if (src) src->AddRef();
    *static_cast<IUnknown**>(value) = src;
  } else {
    std::memcpy(value, p, sa->cbElements);
  }
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* sa) {
  if (!sa) return E_INVALIDARG;
  ++sa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* sa) {
  if (!sa) return E_INVALIDARG;
  // Without this test the unsigned count would wrap round, and SafeArrayDestroy would then see a
  // locked array.
  if (sa->cLocks == 0) return E_UNEXPECTED;
  --sa->cLocks;
  return S_OK;
}

// Counts as a lock, so a successful call needs a matching SafeArrayUnaccessData before
// SafeArrayDestroy will free the array.
HRESULT SafeArrayAccessData(SAFEARRAY* sa, void** data) {
  if (!sa || !data) return E_INVALIDARG;
  ++sa->cLocks;
  *data = sa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* sa) { return SafeArrayUnlock(sa); }

}  // extern "C"

namespace kvcom {

bool ole_date_from_parts(const DateParts& p, DATE* out) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 || p.hour < 0 ||
      p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
      p.millisecond < 0 || p.millisecond > 999)
    return false;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
  int maxd = mdays[p.month - 1] + (p.month == 2 && leap ? 1 : 0);
  if (p.day > maxd) return false;
  // days is negative before the epoch, and the fraction is then subtracted: 29 December 1899,
  // 06:00, is day -1 with fraction 0.25, stored as -1.25.
  int64_t days = days_from_civil(p.year, p.month, p.day) - kEpochDays;
  double frac = (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.millisecond) /
                86400000.0;
  *out = days >= 0 ? double(days) + frac : double(days) - frac;
  return true;
}

bool parts_from_ole_date(DATE date, DateParts* out) {
  // The extra day at the low end is needed because times on 1 January 100 lie below kMinDate:
  // 18:00 is -657434.75. The year test further down makes the exact cut.
  if (!(date >= kMinDate - 1 && date < kMaxDate + 1) || !std::isfinite(date)) return false;
  double whole = std::trunc(date);
  // The fraction counts forward on both sides of the epoch, so its sign is dropped: -1.25 gives
  // day -1 and 21600000 ms, which is 06:00.
  double frac = std::fabs(date - whole);
  int64_t ms = std::llround(frac * 86400000.0);
  int64_t days = static_cast<int64_t>(whole);
  if (ms >= 86400000) {  // rounding reached the next midnight: the next calendar day
    ms -= 86400000;
    // Adding one is right before the epoch too: -1.9999999999 is the very end of 29 December 1899,
    // and the next midnight is day 0.
    days += 1;
  }
  int64_t abs_days = days + kEpochDays;
  DateParts p;
  civil_from_days(abs_days, &p.year, &p.month, &p.day);
  if (p.year < 100 || p.year > 9999) return false;
  p.hour = int(ms / 3600000);
  p.minute = int(ms / 60000 % 60);
  p.second = int(ms / 1000 % 60);
  p.millisecond = int(ms % 1000);
  int64_t dow = (abs_days + 4) % 7;  // 1 January 1970 was a Thursday
  // % keeps the sign of a negative day count, so 7 is added to bring the result into 0 to 6. The
  // epoch gives -25565 % 7 = -1, hence 6, a Saturday.
  p.day_of_week = int(dow < 0 ? dow + 7 : dow);
  *out = p;
  return true;
}

DATE ole_date_from_local_time(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  DateParts p;
  p.year = tm.tm_year + 1900;
  p.month = tm.tm_mon + 1;
  p.day = tm.tm_mday;
  p.hour = tm.tm_hour;
  p.minute = tm.tm_min;
  // The C library may report second 60 for a leap second; ole_date_from_parts would refuse it and
  // leave the result at 0.
  p.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  DATE d = 0;
  ole_date_from_parts(p, &d);
  return d;
}

bool local_time_from_ole_date(DATE date, time_t* out) {
  DateParts p;
  if (!parts_from_ole_date(date, &p) || p.year < 1970) return false;
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // -1 has mktime work out from the date whether daylight saving time applies.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  // The year test alone is not enough: in a zone one hour ahead of UTC, 00:30 on 1 January 1970 is
  // -1800. -1 is also mktime's error value.
  if (t == static_cast<time_t>(-1) || t < 0) return false;
  *out = t;
  return true;
}

DECIMAL decimal_from_int64(int64_t v) {
  DECIMAL d{};
  // Widened before negating, because the lowest int64_t has no positive counterpart in 64 bits.
  u128 mag = v < 0 ? u128(-(i128)v) : u128(v);
  d.sign = v < 0 ? DECIMAL_NEG : 0;
  d.Lo64 = uint64_t(mag);
  d.Hi32 = 0;
  return d;
}

bool decimal_from_double(double v, DECIMAL* out) {
  if (!std::isfinite(v) || std::fabs(v) >= 7.9228162514264337593543950335e28) return false;
  char buf[64];
  // Fifteen digits turn 0.1 into mantissa 1 with scale 1 instead of a long binary tail. Large and
  // tiny values come out with an exponent, which decimal_from_string reads.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return decimal_from_string(buf, out);
}

double decimal_to_double(const DECIMAL& d) {
  u128 m = (u128(d.Hi32) << 64) | d.Lo64;
  double r = static_cast<double>(m) / std::pow(10.0, d.scale);
  return (d.sign & DECIMAL_NEG) ? -r : r;
}

std::string decimal_to_string(const DECIMAL& d) {
  u128 m = (u128(d.Hi32) << 64) | d.Lo64;
  std::string digits;
  while (m) digits.insert(digits.begin(), char('0' + int(m % 10))), m /= 10;
  if (digits.empty()) digits = "0";
  int scale = d.scale;
  // Zeros are added in front until a digit stands before the point: mantissa 5 with scale 2
  // becomes 005 and then 0.05. Trailing zeros are cut only here, so a whole number such as 100
  // keeps its own.
  if (scale > 0) {
    while (int(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - scale, '.');
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  bool zero = digits == "0";
  return ((d.sign & DECIMAL_NEG) && !zero) ? "-" + digits : digits;
}

// Reads an optional sign, digits with at most one point, and an optional exponent; anything left
// over makes it fail. out is written on success only.
bool decimal_from_string(const std::string& text, DECIMAL* out) {
  std::string t = trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  u128 m = 0;
  int scale = 0, digits = 0;
  bool point = false;
  int dropped_exp = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.' && !point) { point = true; continue; }
    if (c < '0' || c > '9') break;
    ++digits;
    // The first test keeps m below 2^96, so the m * 10 in the second cannot overflow 128 bits.
    if ((m >> 96) == 0 && m * 10 + (c - '0') < (u128(1) << 96) && scale < 28) {
      m = m * 10 + (c - '0');
      if (point) ++scale;
    } else if (!point) {
      ++dropped_exp;  // more integer digits than fit: overflow below
    }
  }
  // Refuses text without a digit, such as a lone sign or point.
  if (digits == 0) return false;
  int exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    char* end = nullptr;
    long e = std::strtol(t.c_str() + i + 1, &end, 10);
    if (end == t.c_str() + i + 1 || *end != '\0') return false;
    exp = int(e);
    i = t.size();
  }
  if (i != t.size()) return false;
  if (dropped_exp) return false;
  // The exponent moves the point: 1.5e3 has mantissa 15 and scale 1 - 3 = -2, and the next loop
  // turns that into 1500 with scale 0.
  scale -= exp;
  while (scale < 0) {
    if ((m * 10) >> 96) return false;
    m *= 10;
    ++scale;
  }
  // A scale above 28 is brought down by cutting digits, not rounding: 25e-29 becomes mantissa 2
  // with scale 28.
  while (scale > 28) {
    m /= 10;
    --scale;
  }
  out->scale = uint8_t(scale);
  // Tested after digits are cut, so a tiny negative number that has shrunk to zero carries no
  // sign.
  out->sign = neg && m != 0 ? DECIMAL_NEG : 0;
  out->Hi32 = uint32_t(m >> 64);
  out->Lo64 = uint64_t(m);
  return true;
}

// The type number is the index, and VT_15 fills the unused number so that VT_I1 stays at 16. A
// number past the table is printed in digits, and with both flags set the text begins
// VT_ARRAY|VT_BYREF|.
std::string vartype_name(VARTYPE vt) {
  static const char* names[] = {"VT_EMPTY", "VT_NULL", "VT_I2", "VT_I4", "VT_R4", "VT_R8",
                                "VT_CY", "VT_DATE", "VT_BSTR", "VT_DISPATCH", "VT_ERROR",
                                "VT_BOOL", "VT_VARIANT", "VT_UNKNOWN", "VT_DECIMAL", "VT_15",
                                "VT_I1", "VT_UI1", "VT_UI2", "VT_UI4", "VT_I8", "VT_UI8",
                                "VT_INT", "VT_UINT"};
  VARTYPE base = vt & VT_TYPEMASK;
  std::string s = base < sizeof names / sizeof names[0] ? names[base] : "VT_" + std::to_string(base);
  if (vt & VT_BYREF) s = "VT_BYREF|" + s;
  if (vt & VT_ARRAY) s = "VT_ARRAY|" + s;
  return s;
}

void Variant::copy_owned(const VARIANT& v) {
  // The base is still raw memory at this point, and VariantCopy clears its destination, so stray
  // bytes could otherwise be freed as a value.
  VariantInit(this);
  check(VariantCopy(this, &v), "VariantCopy");
}

Variant& Variant::operator=(const Variant& v) {
  if (this != &v) check(VariantCopy(this, &v), "VariantCopy");
  return *this;
}

Variant::Variant(int16_t v) { VariantInit(this); vt = VT_I2; iVal = v; }
Variant::Variant(int32_t v) { VariantInit(this); vt = VT_I4; lVal = v; }
Variant::Variant(int64_t v) { VariantInit(this); vt = VT_I8; llVal = v; }
Variant::Variant(uint8_t v) { VariantInit(this); vt = VT_UI1; bVal = v; }
Variant::Variant(double v) { VariantInit(this); vt = VT_R8; dblVal = v; }
Variant::Variant(bool v) { VariantInit(this); vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
Variant::Variant(const char* text) {
  VariantInit(this);
  // A null pointer gives an EMPTY variant, not an error.
  if (text == nullptr) return;
  bstrVal = alloc_bstr(text);
  if (!bstrVal) throw ComError(E_OUTOFMEMORY, "Variant");
  vt = VT_BSTR;
}
Variant::Variant(const std::string& text) {
  VariantInit(this);
  bstrVal = alloc_bstr(text);
  if (!bstrVal) throw ComError(E_OUTOFMEMORY, "Variant");
  vt = VT_BSTR;
}
Variant::Variant(std::u16string_view text) {
  VariantInit(this);
  bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  if (!bstrVal) throw ComError(E_OUTOFMEMORY, "Variant");
  vt = VT_BSTR;
}
Variant::Variant(const DECIMAL& v) { VariantInit(this); vt = VT_DECIMAL; decVal = v; }

Variant Variant::null() {
  Variant v;
  v.vt = VT_NULL;
  return v;
}

// DATE is a plain double, so passing one to the constructor would make a VT_R8; this is the way to
// get VT_DATE.
Variant Variant::from_date(DATE d) {
  Variant v;
  v.vt = VT_DATE;
  v.VARIANT::date = d;
  return v;
}

Variant Variant::bytes(const void* data, size_t n) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(n));
  if (!sa) throw ComError(E_OUTOFMEMORY, "Variant");
  // With n of 0 data is not read, and the result is an array without elements rather than EMPTY.
  if (n) std::memcpy(sa->pvData, data, n);
  return array(sa);
}

Variant Variant::error(HRESULT code) {
  Variant v;
  v.vt = VT_ERROR;
  v.scode = code;
  return v;
}

Variant Variant::array(SAFEARRAY* sa) {
  Variant v;
  // A null array gives EMPTY instead of an array variant without data.
  if (!sa) return v;
  v.vt = VT_ARRAY | sa->vt;
  v.parray = sa;
  return v;
}

Variant Variant::attach(VARIANT& src) {
  Variant v;
  std::memcpy(static_cast<VARIANT*>(&v), &src, sizeof(VARIANT));
  // The bits were moved, not duplicated, so src is reset to keep both variants from freeing the
  // same string, array or reference.
  VariantInit(&src);
  return v;
}

// With VARIANT_ALPHABOOL a boolean becomes True or False here; VariantChangeType without that flag
// gives -1 or 0.
Variant Variant::changed_to(VARTYPE t) const {
  Variant r;
  HRESULT hr = VariantChangeType(&r, this, VARIANT_ALPHABOOL, t);
  if (FAILED(hr))
    throw ComError(hr, "Variant", "Cannot convert " + vartype_name(vt) + " to " + vartype_name(t));
  return r;
}

// In these numeric conversions EMPTY becomes 0 and NULL raises. The value is copied out before the
// temporary from changed_to is destroyed.
int16_t Variant::as_i2() const { return changed_to(VT_I2).iVal; }
// The value already of the type asked for needs no conversion.
int32_t Variant::as_i4() const { return vt == VT_I4 ? lVal : changed_to(VT_I4).lVal; }
int64_t Variant::as_i8() const { return vt == VT_I8 ? llVal : changed_to(VT_I8).llVal; }
double Variant::as_r8() const { return vt == VT_R8 ? dblVal : changed_to(VT_R8).dblVal; }
bool Variant::as_bool() const { return changed_to(VT_BOOL).boolVal != 0; }
DATE Variant::as_date() const { return changed_to(VT_DATE).VARIANT::date; }
DECIMAL Variant::as_decimal() const { return changed_to(VT_DECIMAL).decVal; }

// A byte array is returned as it stands and cp is not applied. Other types are converted to a BSTR
// and read by a second call, which ends in the VT_BSTR branch.
std::string Variant::as_string(unsigned cp) const {
  if (vt == VT_NULL || vt == VT_EMPTY) return {};
  if (vt == VT_BSTR) return bstr_to_narrow(bstrVal, cp);
  if (vt == (VT_ARRAY | VT_UI1) && parray) {
    return std::string(static_cast<const char*>(parray->pvData), total_elements(parray));
  }
  return changed_to(VT_BSTR).as_string(cp);
}

// Unlike as_string, this does not take a byte array: changed_to raises a type mismatch for it.
std::u16string Variant::as_wstring() const {
  if (vt == VT_NULL || vt == VT_EMPTY) return {};
  if (vt == VT_BSTR) return bstrVal ? std::u16string(bstrVal, SysStringLen(bstrVal)) : u"";
  Variant t = changed_to(VT_BSTR);
  return t.as_wstring();
}

// Text becomes bytes in the default code page of as_string. Numbers raise rather than giving their
// bytes in memory.
std::vector<uint8_t> Variant::as_bytes() const {
  if (vt == (VT_ARRAY | VT_UI1)) {
    if (!parray) return {};
    auto* p = static_cast<const uint8_t*>(parray->pvData);
    return std::vector<uint8_t>(p, p + total_elements(parray));
  }
  if (vt == VT_NULL || vt == VT_EMPTY) return {};
  if (vt == VT_BSTR) {
    std::string s = as_string();
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  throw ComError(DISP_E_TYPEMISMATCH, "Variant", "Cannot convert " + vartype_name(vt) + " to bytes");
}

// Nothing is converted, so an I2 of 5 and an I4 of 5 are unequal. Arrays must also agree in their
// lower bounds, not just in their sizes.
bool Variant::operator==(const Variant& o) const {
  if (vt != o.vt) return false;
  if (vt & VT_ARRAY) {
    // Two null arrays are equal, but a null array and one without elements are not.
    if (!parray || !o.parray) return parray == o.parray;
    if (parray->cDims != o.parray->cDims) return false;
    for (uint32_t d = 0; d < parray->cDims; ++d)
      if (parray->rgsabound[d].cElements != o.parray->rgsabound[d].cElements ||
          parray->rgsabound[d].lLbound != o.parray->rgsabound[d].lLbound)
        return false;
    size_t n = total_elements(parray);
    if ((vt & VT_TYPEMASK) == VT_VARIANT) {
      auto* a = static_cast<const VARIANT*>(parray->pvData);
      auto* b = static_cast<const VARIANT*>(o.parray->pvData);
      // Wrapping the elements lets nested strings and arrays compare by content, at the cost of
      // copying both for the test.
      for (size_t i = 0; i < n; ++i)
        if (!(Variant(a[i]) == Variant(b[i]))) return false;
      return true;
    }
    if ((vt & VT_TYPEMASK) == VT_BSTR) {
      auto* a = static_cast<const BSTR*>(parray->pvData);
      auto* b = static_cast<const BSTR*>(o.parray->pvData);
      for (size_t i = 0; i < n; ++i) {
        // A null string has length 0 and so equals an empty one.
        uint32_t la = SysStringLen(a[i]), lb = SysStringLen(b[i]);
        if (la != lb || (la && std::memcmp(a[i], b[i], la * 2) != 0)) return false;
      }
      return true;
    }
    // The remaining element types compare byte for byte, so interface elements are equal when they
    // are the same pointer.
    return std::memcmp(parray->pvData, o.parray->pvData, n * parray->cbElements) == 0;
  }
  switch (vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR: {
      uint32_t la = SysStringLen(bstrVal), lb = SysStringLen(o.bstrVal);
      return la == lb && (la == 0 || std::memcmp(bstrVal, o.bstrVal, la * 2) == 0);
    }
    case VT_DECIMAL:
      // The text leaves out the scale, so 1.50 and 1.5 are equal although their mantissas differ.
      return decimal_to_string(decVal) == decimal_to_string(o.decVal);
    case VT_BOOL: return (boolVal != 0) == (o.boolVal != 0);
    case VT_R8: return dblVal == o.dblVal;
    case VT_DATE: return VARIANT::date == o.VARIANT::date;
    case VT_R4: return fltVal == o.fltVal;
    default: {
      // The union's members share one address, so es bytes from llVal cover whichever member is in
      // use and leave out the bytes behind it. A type that element_size does not know compares as
      // unequal.
      size_t es = element_size(vt);
      return es != 0 && std::memcmp(&llVal, &o.llVal, es) == 0;
    }
  }
}

std::string Variant::debug_string() const {
  switch (vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_BSTR: {
      std::string s = as_string(CP_UTF8), q = "'";
      // A quote inside the text is doubled, so the closing quote stays recognisable.
      for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
      return q + "'";
    }
    case VT_BOOL: return boolVal ? "true" : "false";
    case VT_DATE: return "#" + date_text(VARIANT::date) + "#";
    case VT_ERROR: {
      char b[24];
      std::snprintf(b, sizeof b, "error 0x%08X", unsigned(scode));
      return b;
    }
    default: break;
  }
  if (vt == (VT_ARRAY | VT_UI1)) {
    std::vector<uint8_t> b = as_bytes();
    std::string s = "0x";
    char h[4];
    // Long data is cut to keep logs short: 40 bytes give 64 hex digits followed by ...(40 bytes).
    for (size_t i = 0; i < b.size() && i < 32; ++i) std::snprintf(h, sizeof h, "%02X", b[i]), s += h;
    if (b.size() > 32) s += "...(" + std::to_string(b.size()) + " bytes)";
    return s;
  }
  if (vt & VT_ARRAY) return vartype_name(vt);
  bool ok;
  std::string t = variant_text(*this, VARIANT_ALPHABOOL, &ok);
  // A type with no text form, such as an interface pointer, is shown by its type name.
  return ok ? t : vartype_name(vt);
}

}  // namespace kvcom
