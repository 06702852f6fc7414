#include "dbcs.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <string>

#include "kvappcore/kvdutils.h"

namespace {

// -99 until determined; then 0 or 1. One copy per library, without a lock:
// two threads that detect at once find the same answer.
constexpr int kUnknown = -99;
std::atomic<int> g_mode{kUnknown};
std::atomic<int> g_japanese{kUnknown};
std::atomic<int> g_korean{kUnknown};
std::atomic<int> g_traditional_chinese{kUnknown};
std::atomic<int> g_simplified_chinese{kUnknown};

// Lead bytes of code page 932, the Japanese ANSI code page. The other three
// languages have no code-page table here, so none of their bytes leads.
bool is_cp932_lead(BYTE b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

enum class ByteClass { kNone, kSingle, kLead, kTrail };

// Walks the first n bytes (stopping at a NUL) with the lead/trail rule and
// gives the class of the last byte examined.
ByteClass last_byte_class(const char* text, size_t n) {
  ByteClass state = ByteClass::kNone;
  for (size_t i = 0; i < n && text[i] != '\0'; ++i) {
    if (state == ByteClass::kLead) {
      state = ByteClass::kTrail;
    } else {
      state = bDBCSLeadByte(static_cast<BYTE>(text[i])) ? ByteClass::kLead : ByteClass::kSingle;
    }
  }
  return state;
}

bool one_apart(const char* dst, const char* src) { return dst == src + 1 || dst + 1 == src; }

// strncpy that also works when the buffers overlap (callers shift a field by
// one byte): at most n bytes up to the NUL, the rest of n filled with NULs.
void copy_n(char* dst, const char* src, size_t n) {
  size_t len = strnlen(src, n);
  std::memmove(dst, src, len);
  if (len < n) std::memset(dst + len, 0, n - len);
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Lower-cases the single-byte characters of a text as they are walked, one
// byte at a time, leaving both bytes of a double-byte character alone.
class LoweringWalk {
 public:
  explicit LoweringWalk(const char* text) : text_(text) {}
  // The byte at the next position, lowered when it is a character of its own.
  BYTE next() {
    char c = text_[pos_++];
    if (after_lead_) {
      after_lead_ = false;
      return static_cast<BYTE>(c);
    }
    if (c != '\0' && bDBCSLeadByte(static_cast<BYTE>(c))) {
      after_lead_ = true;
      return static_cast<BYTE>(c);
    }
    return static_cast<BYTE>(lower_ascii(c));
  }

 private:
  const char* text_;
  size_t pos_ = 0;
  bool after_lead_ = false;
};

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

char* change_case(char* text, char (*convert)(char)) {
  if (text == nullptr || *text == '\0') return text;
  if (!bDBCSActive()) {
    for (char* p = text; *p != '\0'; ++p) *p = convert(*p);
    return text;
  }
  for (char* p = text; *p != '\0'; ++p) {
    if (bDBCSLeadByte(static_cast<BYTE>(*p))) {
      if (p[1] == '\0') break;
      ++p;
    } else {
      *p = convert(*p);
    }
  }
  return text;
}

// The step from one character position to the next in double-byte mode.
const char* step(const char* p) {
  if (*p == '\0') return p;
  if (bDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0') return p + 2;
  return p + 1;
}

const char* find_char(const char* text, int c, bool last) {
  if (text == nullptr) return nullptr;
  if (!bDBCSActive()) return last ? std::strrchr(text, c) : std::strchr(text, c);
  if (c < 0 || c >= 0x80) return nullptr;
  const char* found = nullptr;
  for (const char* p = text;; p = step(p)) {
    if (static_cast<BYTE>(*p) == c) {
      if (!last) return p;
      found = p;
    }
    if (*p == '\0') return found;
  }
}

}  // namespace

void InitDBCSDetection() {
  if (g_mode != kUnknown) return;
  int japanese = bSystemLanguageIs("JPN") ? 1 : 0;
  int korean = bSystemLanguageIs("KOR") ? 1 : 0;
  int traditional = bSystemLanguageIs("CHT") ? 1 : 0;
  int simplified = bSystemLanguageIs("CHS") ? 1 : 0;
  g_japanese = japanese;
  g_korean = korean;
  g_traditional_chinese = traditional;
  g_simplified_chinese = simplified;
  // The mode is set last, so a routine that sees it also sees the flags.
  g_mode = (japanese || korean || traditional || simplified) ? 1 : 0;
}

BOOL bDBCSActive() {
  InitDBCSDetection();
  return g_mode;
}
BOOL bDBCSJapanese() {
  InitDBCSDetection();
  return g_japanese;
}
BOOL bDBCSKorean() {
  InitDBCSDetection();
  return g_korean;
}
BOOL bDBCSTraditionalChinese() {
  InitDBCSDetection();
  return g_traditional_chinese;
}
BOOL bDBCSSimplifiedChinese() {
  InitDBCSDetection();
  return g_simplified_chinese;
}

// The language comes from the settings ([intl] sLanguage), which stand in for
// both the registry value and the profile string of the system.
BOOL bSystemLanguageIs(const char* code) {
  if (code == nullptr) return FALSE;
  char buffer[10] = {};
  GetProfileStringA("intl", "sLanguage", "", buffer, sizeof buffer);
  return strcasecmp(buffer, code) == 0 ? TRUE : FALSE;
}

BOOL bDBCSLeadByte(BYTE byte) {
  if (!bDBCSActive()) return FALSE;
  return g_japanese == 1 && is_cp932_lead(byte) ? TRUE : FALSE;
}

BOOL bEndsInLeadByte(const char* text, size_t n) {
  if (!bDBCSActive() || n == 0 || text == nullptr) return FALSE;
  return last_byte_class(text, n) == ByteClass::kLead ? TRUE : FALSE;
}

char* lpDBCSStrNCpyTerm(char* dst, const char* src, size_t n) {
  if (dst == nullptr || src == nullptr) return dst;
  if (!one_apart(dst, src) && bEndsInLeadByte(src, n)) {
    // The cut character's lead byte is dropped and the text ends where it was,
    // so nothing left from before follows the cut text.
    copy_n(dst, src, n - 1);
    dst[n - 1] = '\0';
    dst[n] = '\0';
    return dst;
  }
  copy_n(dst, src, n);
  return dst;
}

void DBCSStrNCpy(char* dst, const char* src, size_t n) {
  if (dst == nullptr || src == nullptr) return;
  if (!one_apart(dst, src) && bEndsInLeadByte(src, n)) {
    copy_n(dst, src, n - 1);
    return;
  }
  copy_n(dst, src, n);
}

char* lpDBCSStrNCpyFill(char* dst, const char* src, size_t n, char fill) {
  if (dst == nullptr || src == nullptr) return dst;
  // The test is made on the source before copying, which stands for the
  // duplicate: the result is the same and nothing needs allocating.
  size_t len = strnlen(src, n);
  bool cut = bEndsInLeadByte(src, n);
  copy_n(dst, src, n);
  if (cut) dst[len - 1] = fill;
  return dst;
}

char* lpDBCSStrNCpyZero(char* dst, const char* src, size_t n) {
  if (dst == nullptr || src == nullptr) return dst;
  lpDBCSStrNCpyFill(dst, src, n, '\0');
  dst[n] = '\0';
  return dst;
}

char* lpDBCSStrNCat(char* dst, const char* src, size_t n) { return lpDBCSStrNCatFill(dst, src, n, '\0'); }

char* lpDBCSStrNCatFill(char* dst, const char* src, size_t n, char fill) {
  if (dst == nullptr || src == nullptr) return dst;
  size_t len = std::strlen(dst);
  size_t added = strnlen(src, n);
  std::memmove(dst + len, src, added);
  dst[len + added] = '\0';
  if (added > 0 && bEndsInLeadByte(dst, len + n)) dst[len + added - 1] = fill;
  return dst;
}

int iDBCSStrICmp(const char* a, const char* b) {
  if (!bDBCSActive()) {
    for (;; ++a, ++b) {
      int ca = static_cast<BYTE>(lower_ascii(*a));
      int cb = static_cast<BYTE>(lower_ascii(*b));
      if (ca != cb || ca == 0) return ca - cb;
    }
  }
  LoweringWalk wa(a), wb(b);
  for (;;) {
    BYTE ca = wa.next();
    BYTE cb = wb.next();
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int iDBCSStrNICmp(const char* a, const char* b, size_t n) {
  bool dbcs = bDBCSActive();
  LoweringWalk wa(a), wb(b);
  for (size_t i = 0; i < n; ++i) {
    int ca, cb;
    if (dbcs) {
      ca = wa.next();
      cb = wb.next();
    } else {
      ca = static_cast<BYTE>(lower_ascii(a[i]));
      cb = static_cast<BYTE>(lower_ascii(b[i]));
    }
    if (ca != cb) return dbcs ? sign(ca - cb) : ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

char* lpDBCSStrLwr(char* text) { return change_case(text, lower_ascii); }
char* lpDBCSStrUpr(char* text) { return change_case(text, upper_ascii); }

char* lpDBCSStrChr(char* text, int c) { return const_cast<char*>(find_char(text, c, false)); }
const char* lpDBCSStrChr(const char* text, int c) { return find_char(text, c, false); }
char* lpDBCSStrRChr(char* text, int c) { return const_cast<char*>(find_char(text, c, true)); }
const char* lpDBCSStrRChr(const char* text, int c) { return find_char(text, c, true); }

const char* lpDBCSCharNext(const char* p) {
  if (p == nullptr) return nullptr;
  if (*p == '\0') return p;
  if (!bDBCSActive()) return p + 1;
  if (p[1] == '\0') return p + 1;
  return bDBCSLeadByte(static_cast<BYTE>(*p)) ? p + 2 : p + 1;
}
char* lpDBCSCharNext(char* p) { return const_cast<char*>(lpDBCSCharNext(static_cast<const char*>(p))); }

// In double-byte mode the text is walked from its start, so a trail byte that
// has the value of a lead byte is never taken for the start of a character.
const char* lpDBCSCharPrev(const char* start, const char* p) {
  if (start == nullptr || p == nullptr || p <= start) return start;
  if (!bDBCSActive() || p - start < 2) return p - 1;
  const char* prev = start;
  for (const char* q = start; q < p;) {
    prev = q;
    q += (bDBCSLeadByte(static_cast<BYTE>(*q)) && q + 1 < p) ? 2 : 1;
  }
  return prev;
}
char* lpDBCSCharPrev(char* start, char* p) {
  return const_cast<char*>(lpDBCSCharPrev(static_cast<const char*>(start), static_cast<const char*>(p)));
}

void DBCSGetTextExtent(HDC dc, const char* text, int n, SIZE* size) {
  if (size == nullptr) return;
  if (text == nullptr) text = "";
  // Never measure past the text.
  size_t len = std::strlen(text);
  size_t count = n < 0 ? 0 : static_cast<size_t>(n);
  if (count > len) count = len;
  std::string copy(text, len);
  if (bDBCSJapanese()) {
    size_t limit = count + 1 < len ? count + 1 : len;
    for (size_t i = 0; i < limit;) {
      if (bDBCSLeadByte(static_cast<BYTE>(copy[i])) && i + 1 < len) {
        copy[i] = static_cast<char>(0xE2);
        copy[i + 1] = static_cast<char>(0x70);
        i += 2;
      } else {
        ++i;
      }
    }
  }
  GetTextExtentPoint32A(dc, copy.c_str(), static_cast<int>(count), size);
}

namespace kvstrings {

void ensure_trailing_separator(char* path, char separator) {
  if (path == nullptr) return;
  size_t len = std::strlen(path);
  bool append = len == 0 || path[len - 1] != separator;
  if (!append && len > 1 && bDBCSActive()) append = last_byte_class(path, len) == ByteClass::kTrail;
  if (append) {
    path[len] = separator;
    path[len + 1] = '\0';
  }
}

void remove_trailing_separator(char* path, char separator) {
  if (path == nullptr) return;
  size_t len = std::strlen(path);
  if (len == 0 || path[len - 1] != separator) return;
  if (bDBCSActive() && last_byte_class(path, len) == ByteClass::kTrail) return;
  path[len - 1] = '\0';
}

void reset_dbcs_detection_for_test() {
  g_mode = kUnknown;
  g_japanese = kUnknown;
  g_korean = kUnknown;
  g_traditional_chinese = kUnknown;
  g_simplified_chinese = kUnknown;
}

}  // namespace kvstrings

void EnsureTrailingBackslash(char* path) { kvstrings::ensure_trailing_separator(path, '/'); }
void RemoveTrailingBackslash(char* path) { kvstrings::remove_trailing_separator(path, '/'); }
