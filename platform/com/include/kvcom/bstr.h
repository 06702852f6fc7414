// BSTR: length-prefixed UTF-16 text, and conversion between UTF-16 and the
// process's narrow code page (UTF-8 unless a test or the application sets
// another one) or any code page named by number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

enum : unsigned {
  CP_ACP = 0,       // the process's narrow code page
  CP_UTF8 = 65001,
};

extern "C" {
// A copy of the terminated text; null for a null text.
BSTR SysAllocString(const OLECHAR* text);
// `length` code units copied from text (or left zero when text is null).
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
// A BSTR of `bytes` bytes copied from `data` (zero-filled when null).
BSTR SysAllocStringByteLen(const char* data, uint32_t bytes);
// Replaces *target by a copy of text; returns 1 on success.
int SysReAllocString(BSTR* target, const OLECHAR* text);
int SysReAllocStringLen(BSTR* target, const OLECHAR* text, uint32_t length);
void SysFreeString(BSTR text);
// Length in code units (0 for null).
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);
}

namespace kvcom {

// The process's narrow code page; CP_ACP reads as this. Default CP_UTF8.
unsigned narrow_code_page();
void set_narrow_code_page(unsigned cp);

// Code-page conversions. UTF-8 is converted here; other code pages (932,
// 1252, ...) through iconv. A byte sequence that does not convert becomes
// U+FFFD; a character the code page lacks becomes '?'.
std::u16string widen(std::string_view text, unsigned cp = CP_ACP);
std::string narrow(std::u16string_view text, unsigned cp = CP_ACP);

// A BSTR made from narrow text; the caller frees it.
BSTR alloc_bstr(std::string_view text, unsigned cp = CP_ACP);
std::string bstr_to_narrow(BSTR text, unsigned cp = CP_ACP);

// Owns one BSTR, as a text value that code can pass around.
class Bstr {
 public:
  Bstr() = default;
  Bstr(const char* text) : b_(text ? alloc_bstr(text) : nullptr) {}
  Bstr(const std::string& text) : b_(alloc_bstr(text)) {}
  Bstr(std::u16string_view text)
      : b_(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()))) {}
  Bstr(const Bstr& other) : b_(other.b_ ? SysAllocStringLen(other.b_, other.length()) : nullptr) {}
  Bstr(Bstr&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
  Bstr& operator=(Bstr other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }
  ~Bstr() { SysFreeString(b_); }

  // Takes ownership of an existing BSTR.
  static Bstr attach(BSTR b) {
    Bstr r;
    r.b_ = b;
    return r;
  }
  BSTR detach() {
    BSTR b = b_;
    b_ = nullptr;
    return b;
  }
  BSTR get() const { return b_; }
  BSTR* out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  uint32_t length() const { return SysStringLen(b_); }
  std::u16string wide() const { return b_ ? std::u16string(b_, length()) : std::u16string(); }
  std::string str(unsigned cp = CP_ACP) const { return bstr_to_narrow(b_, cp); }
  bool operator==(const Bstr& o) const { return wide() == o.wide(); }

 private:
  BSTR b_ = nullptr;
};

}  // namespace kvcom
