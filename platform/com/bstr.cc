/*
 * Allocates and frees length-prefixed UTF-16 strings and converts text between UTF-16 and narrow
 * code pages. The Sys* functions take their memory from alloc_bytes and find the length prefix
 * again through base_of, so a pointer measured or freed here must have come from that allocator.
 * widen and narrow resolve the code page first, then use the local UTF-8 converters or run_iconv,
 * and fall back to UTF-8 when iconv cannot open the page. The process-wide code page is the only
 * mutable shared state, and it is atomic.
 */
#include "kvcom/bstr.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::atomic<unsigned> g_code_page{CP_UTF8};

// Layout: a 32-bit byte count, then the text, then a terminating zero unit.
// The BSTR points at the text.
BSTR alloc_bytes(uint32_t bytes) {
  // The extra byte serves odd byte counts: with 5 bytes of text, offsets 5 to 7 are zeroed, so the
  // unit at offset 6 reads as zero. The sum is done in size_t so that the additions cannot wrap in
  // 32 bits.
  size_t total = sizeof(uint32_t) + size_t(bytes) + sizeof(OLECHAR) + 1;
  // malloc rather than calloc, which bypasses the allocator's per-thread
  // cache: texts are made and freed by the million. Callers fill the text;
  // only the terminator is zeroed here.
  auto* p = static_cast<char*>(std::malloc(total));
  if (p == nullptr) return nullptr;
  std::memset(p + sizeof(uint32_t) + bytes, 0, total - sizeof(uint32_t) - bytes);
  std::memcpy(p, &bytes, sizeof bytes);
  return reinterpret_cast<BSTR>(p + sizeof(uint32_t));
}

char* base_of(BSTR b) { return reinterpret_cast<char*>(b) - sizeof(uint32_t); }

// Expects a code point that is no surrogate and at most 0x10FFFF; both converters settle that
// first. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_utf16(std::u16string& out, uint32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // U+1F600 becomes 0xF600 here; its upper ten bits (0x3D) give D83D and its lower ten (0x200)
    // give DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { out += u'\xFFFD'; ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      // The bounds test comes first, so a sequence cut off by the end of the text counts as
      // malformed and is not read past.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static const uint32_t min_for[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms as well as surrogates: C0 80 decodes to 0, below the 0x80 that a
    // two-byte sequence must reach.
    if (!ok || c < min_for[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\xFFFD';
      // Only the lead byte is skipped, so the bytes after it are examined afresh: E2 82 41 gives
      // U+FFFD twice and then 'A', which is not swallowed.
      ++i;
      continue;
    }
    append_utf16(out, c);
    i += extra + 1;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // Joins a high surrogate with the low one after it, D83D DE00 giving 0x1F600; a surrogate
    // without its partner becomes U+FFFD below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string iconv_name(unsigned cp) {
  switch (cp) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(cp);
  }
}

// One conversion through iconv; bytes that do not convert are replaced.
template <class Out>
bool run_iconv(const char* to, const char* from, const char* in, size_t in_bytes, Out& out,
               const char* replacement, size_t replacement_bytes, size_t unit) {
  // Failure to open is the only false result, and out is still untouched then, so the caller can
  // convert in another way.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buf(in_bytes * 4 + 16);
  char* src = const_cast<char*>(in);
  size_t left = in_bytes;
  std::string bytes;
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    bytes.append(buf.data(), dst - buf.data());
    if (r == static_cast<size_t>(-1)) {
      // A full buffer is no error: iconv has already advanced src and left, and the next round
      // goes on from there with an empty buffer.
      if (errno == E2BIG) continue;
      // An invalid or incomplete sequence: replace one input unit and go on.
      bytes.append(replacement, replacement_bytes);
      size_t skip = left < unit ? left : unit;
      src += skip;
      left -= skip;
    }
  }
  // A call without input makes iconv write what a stateful encoding still needs to return to its
  // initial state.
  char* dst = buf.data();
  size_t room = buf.size();
  iconv(cd, nullptr, nullptr, &dst, &room);
  bytes.append(buf.data(), dst - buf.data());
  iconv_close(cd);
  using Unit = typename Out::value_type;
  out.assign(reinterpret_cast<const Unit*>(bytes.data()), bytes.size() / sizeof(Unit));
  return true;
}

unsigned resolve(unsigned cp) { return cp == CP_ACP ? g_code_page.load() : cp; }

}  // namespace

namespace kvcom {

unsigned narrow_code_page() { return g_code_page; }
// CP_ACP is never stored, so resolve cannot yield it. A page that iconv does not know is accepted
// here and shows only as the UTF-8 fallback during conversion.
void set_narrow_code_page(unsigned cp) { g_code_page = cp == CP_ACP ? CP_UTF8 : cp; }

std::u16string widen(std::string_view text, unsigned cp) {
  cp = resolve(cp);
  if (cp == CP_UTF8) return utf8_to_utf16(text);
  std::u16string out;
  static const char16_t repl = u'\xFFFD';
  // The result is read as char16_t in host order, so this relies on a little-endian host. The
  // replacement is already in the target encoding because run_iconv appends it raw; one input byte
  // is skipped per error.
  if (!run_iconv("UTF-16LE", iconv_name(cp).c_str(), text.data(), text.size(), out,
                 reinterpret_cast<const char*>(&repl), 2, 1))
    return utf8_to_utf16(text);
  return out;
}

std::string narrow(std::u16string_view text, unsigned cp) {
  cp = resolve(cp);
  if (cp == CP_UTF8) return utf16_to_utf8(text);
  std::string out;
  if (!run_iconv(iconv_name(cp).c_str(), "UTF-16LE", reinterpret_cast<const char*>(text.data()),
                 text.size() * 2, out, "?", 1, 2))
    return utf16_to_utf8(text);
  return out;
}

BSTR alloc_bstr(std::string_view text, unsigned cp) {
  std::u16string w = widen(text, cp);
  return SysAllocStringLen(w.data(), static_cast<uint32_t>(w.size()));
}

std::string bstr_to_narrow(BSTR text, unsigned cp) {
  if (text == nullptr) return {};
  // The stored length is used rather than a search for the terminator, so embedded zero units
  // survive.
  return narrow(std::u16string_view(text, SysStringLen(text)), cp);
}

}  // namespace kvcom

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // Keeps the doubling below within 32 bits: 0x3FFFFFFF units make 0x7FFFFFFE bytes.
  if (length > 0x3FFFFFFFu) return nullptr;
  BSTR b = alloc_bytes(length * 2);
  if (b != nullptr) {
    if (text != nullptr)
      std::memcpy(b, text, size_t(length) * 2);
    else
      std::memset(b, 0, size_t(length) * 2);
  }
  return b;
}

BSTR SysAllocStringByteLen(const char* data, uint32_t bytes) {
  if (bytes > 0x7FFFFFFFu) return nullptr;
  BSTR b = alloc_bytes(bytes);
  if (b != nullptr) {
    if (data != nullptr)
      std::memcpy(b, data, bytes);
    else
      std::memset(b, 0, bytes);
  }
  return b;
}

int SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (target == nullptr) return 0;
  // The copy is made before the old string is freed, so text may point into *target and a failed
  // allocation leaves *target as it was. A null text is a success that sets *target to null.
  BSTR b = SysAllocString(text);
  if (b == nullptr && text != nullptr) return 0;
  SysFreeString(*target);
  *target = b;
  return 1;
}

int SysReAllocStringLen(BSTR* target, const OLECHAR* text, uint32_t length) {
  if (target == nullptr) return 0;
  BSTR b = SysAllocStringLen(text, length);
  if (b == nullptr) return 0;
  SysFreeString(*target);
  *target = b;
  return 1;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(base_of(text));
}

// An odd trailing byte is not counted: 5 bytes give a length of 2.
uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

uint32_t SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, base_of(text), sizeof bytes);
  return bytes;
}

}  // extern "C"
