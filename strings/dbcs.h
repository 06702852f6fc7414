// Double-byte-aware string routines. On a system whose language is Japanese,
// Korean or Chinese the ANSI code page is a double-byte one: a lead byte is
// followed by a trail byte that may have the value of an ASCII character. These
// routines never cut such a character in two and never take a trail byte for a
// character of its own. When the language is none of the four, each behaves
// exactly like the plain runtime routine it stands for.
//
// The language is the [intl] key sLanguage of the settings, read once per
// library. Compiled into both libraries; nothing here is exported.
#pragma once
#include <cstddef>

#include "kvos/types.h"
#include "kvui/gdi.h"

// Determines the language and the double-byte mode once; every routine that
// depends on the mode calls it first.
void InitDBCSDetection();
BOOL bDBCSActive();
BOOL bDBCSJapanese();
BOOL bDBCSKorean();
BOOL bDBCSTraditionalChinese();
BOOL bDBCSSimplifiedChinese();
// 1 when the language setting equals code, compared without regard to case.
BOOL bSystemLanguageIs(const char* code);
// 0 when the mode is off; else whether the byte is a lead byte of the code page.
BOOL bDBCSLeadByte(BYTE byte);
// 1 when the last byte examined among the first n (the walk stops at a NUL) is a
// lead byte without its trail byte; 0 when the mode is off or n is 0.
BOOL bEndsInLeadByte(const char* text, size_t n);

// Copies for fixed-width fields; dst holds at least n + 1 bytes. When the n-th
// byte would be an unpaired lead byte, n - 1 bytes are copied and NULs are
// written at dst[n - 1] and dst[n]; otherwise a plain strncpy of n bytes.
char* lpDBCSStrNCpyTerm(char* dst, const char* src, size_t n);
// As lpDBCSStrNCpyTerm without any terminator: n - 1 bytes when the n-th would
// be an unpaired lead byte, else n (strncpy rules).
void DBCSStrNCpy(char* dst, const char* src, size_t n);
// strncpy of n bytes; an unpaired lead byte ending the copied bytes becomes fill.
char* lpDBCSStrNCpyFill(char* dst, const char* src, size_t n, char fill);
// lpDBCSStrNCpyFill with fill NUL, then dst[n] = NUL (dst holds n + 1 bytes).
char* lpDBCSStrNCpyZero(char* dst, const char* src, size_t n);
// strncat of at most n bytes; an unpaired lead byte ending the text becomes NUL.
char* lpDBCSStrNCat(char* dst, const char* src, size_t n);
char* lpDBCSStrNCatFill(char* dst, const char* src, size_t n, char fill);

// Case-blind comparisons; in double-byte mode the results are -1, 0 or 1.
int iDBCSStrICmp(const char* a, const char* b);
int iDBCSStrNICmp(const char* a, const char* b, size_t n);
// In place; both bytes of a double-byte character are left alone.
char* lpDBCSStrLwr(char* text);
char* lpDBCSStrUpr(char* text);
// strchr and strrchr that never match a trail byte; c is a single-byte
// character below 0x80 (the terminator counts as a position).
char* lpDBCSStrChr(char* text, int c);
const char* lpDBCSStrChr(const char* text, int c);
char* lpDBCSStrRChr(char* text, int c);
const char* lpDBCSStrRChr(const char* text, int c);
// The next character after p (p itself at the terminator; null for null).
char* lpDBCSCharNext(char* p);
const char* lpDBCSCharNext(const char* p);
// The character before p in the text that starts at start (start when p is
// at or before the first character).
char* lpDBCSCharPrev(char* start, char* p);
const char* lpDBCSCharPrev(const char* start, const char* p);
// The extent of the first n bytes of text on the device context. On a Japanese
// system every double-byte character is measured as the same one character.
void DBCSGetTextExtent(HDC dc, const char* text, int n, SIZE* size);

// Folder texts. Paths use '/' as their separator; the buffer has room for one
// more byte. A separator that is the trail byte of a double-byte character
// does not count as one.
void EnsureTrailingBackslash(char* path);
void RemoveTrailingBackslash(char* path);

namespace kvstrings {
// The separator-generic forms behind the two routines above.
void ensure_trailing_separator(char* path, char separator);
void remove_trailing_separator(char* path, char separator);

// Test hook: forget the detected language, so the next call detects it again.
void reset_dbcs_detection_for_test();
}  // namespace kvstrings
