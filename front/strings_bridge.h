// Bounded copies into fixed buffers, over the double-byte-aware routines.
#pragma once
#include <cctype>
#include <cstddef>
#include <cstring>

#include "dbcs.h"

namespace kvdbio {

// Copies at most srcWidth bytes of a field (stopping at its terminator) into
// dst of dstSize bytes, always terminated, never cutting a double-byte character.
inline void bounded_copy(char* dst, size_t dstSize, const char* src, size_t srcWidth) {
  if (dst == nullptr || dstSize == 0) return;
  size_t n = src != nullptr ? strnlen(src, srcWidth) : 0;
  if (n > dstSize - 1) n = dstSize - 1;
  if (n > 0 && bEndsInLeadByte(src, n)) --n;
  std::memmove(dst, src, n);
  dst[n] = '\0';
}

// Appends src to the text in dst (dstSize bytes), cut to fit without cutting a
// double-byte character, always terminated.
inline void bounded_append(char* dst, size_t dstSize, const char* src) {
  if (dst == nullptr || dstSize == 0 || src == nullptr) return;
  size_t used = strnlen(dst, dstSize - 1);
  dst[used] = '\0';
  lpDBCSStrNCat(dst, src, dstSize - 1 - used);
}

// Lower-cases the first len bytes in place: single-byte characters only;
// both bytes of a double-byte character stay.
inline void lower_bytes(char* text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (bDBCSLeadByte(c)) {
      ++i;
      continue;
    }
    text[i] = static_cast<char>(std::tolower(c));
  }
}

}  // namespace kvdbio
