// Until the shared double-byte routines are in place these helpers treat every
// byte as a character of its own, which is right for single-byte code pages.
#include "text.h"

#include <strings.h>

#include <cstring>

namespace kvdbio {

size_t CopyTextCut(char* dst, const char* src, size_t max) {
  size_t n = src != nullptr ? strnlen(src, max) : 0;
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
  return n;
}

bool TextEqualsNoCase(const char* a, const char* b) {
  return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

const char* LastSeparator(const char* text) {
  return text != nullptr ? std::strrchr(text, '/') : nullptr;
}

void EnsureTrailingSeparator(char* path) {
  size_t n = std::strlen(path);
  if (n == 0 || path[n - 1] != '/') {
    path[n] = '/';
    path[n + 1] = '\0';
  }
}

}  // namespace kvdbio
