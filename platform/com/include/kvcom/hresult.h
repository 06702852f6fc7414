// Result codes, the COM-error exception and the message text of a code.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

using HRESULT = int32_t;
// As unixODBC declares it, so both headers can meet in one unit.
using ULONG = unsigned long;
using LONG = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;

#define KV_HR(x) static_cast<HRESULT>(x##u)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = KV_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = KV_HR(0x80004002);
constexpr HRESULT E_POINTER = KV_HR(0x80004003);
constexpr HRESULT E_ABORT = KV_HR(0x80004004);
constexpr HRESULT E_FAIL = KV_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = KV_HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = KV_HR(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = KV_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = KV_HR(0x80070057);

constexpr HRESULT CLASS_E_NOAGGREGATION = KV_HR(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = KV_HR(0x80040111);
constexpr HRESULT REGDB_E_WRITEREGDB = KV_HR(0x80040151);
constexpr HRESULT REGDB_E_CLASSNOTREG = KV_HR(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = KV_HR(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = KV_HR(0x800401F8);
constexpr HRESULT SELFREG_E_CLASS = KV_HR(0x80040201);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = KV_HR(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = KV_HR(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = KV_HR(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = KV_HR(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = KV_HR(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = KV_HR(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = KV_HR(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = KV_HR(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = KV_HR(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = KV_HR(0x8002000E);
constexpr HRESULT DISP_E_ARRAYISLOCKED = KV_HR(0x8002000D);

// Data-access codes.
constexpr HRESULT DB_E_ERRORSINCOMMAND = KV_HR(0x80040E14);
constexpr HRESULT DB_E_ERRORSOCCURRED = KV_HR(0x80040E21);
constexpr HRESULT DB_E_INTEGRITYVIOLATION = KV_HR(0x80040E2F);
constexpr HRESULT DB_E_TIMEOUT = KV_HR(0x80040E31);
constexpr HRESULT DB_E_CONCURRENCYVIOLATION = KV_HR(0x80040E38);
constexpr HRESULT DB_E_NOTSUPPORTED = KV_HR(0x80040E53);
constexpr HRESULT XACT_E_NOTRANSACTION = KV_HR(0x8004D00E);
constexpr HRESULT XACT_E_XTIONEXISTS = KV_HR(0x8004D013);

#undef KV_HR

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

namespace kvcom {

// The text the system gives for a code ("Unspecified error", ...); codes it does
// not know read as "Unknown error 0x%08X".
std::string hresult_message(HRESULT hr);

// A failed COM call: the code, the component that raised it and its own text.
class ComError : public std::exception {
 public:
  explicit ComError(HRESULT hr, std::string source = {}, std::string description = {});
  HRESULT Error() const noexcept { return hr_; }
  const std::string& Source() const noexcept { return source_; }
  const std::string& Description() const noexcept { return description_; }
  // The system message of the code.
  std::string ErrorMessage() const { return hresult_message(hr_); }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  HRESULT hr_;
  std::string source_;
  std::string description_;
  std::string what_;
};

// Raises a ComError for a failed code; returns the code otherwise.
HRESULT check(HRESULT hr, const char* source = nullptr);

}  // namespace kvcom
