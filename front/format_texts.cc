/*
 * Turns a built-in wording into its current format and formats it into a string.
 */
#include "format_texts.h"

#include <cstdarg>
#include <cstdio>

#include "kvappcore/strings.h"

namespace kvdbio {

// Compares addresses, not characters, so the argument has to be one of the constants in texts;
// another pointer comes back unchanged.
const char* FormatOf(const char* builtin) {
  for (const texts::FormatText& t : texts::kFormatTexts)
    if (t.builtin == builtin) return KVXResFormatText(t.id, builtin);
  return builtin;
}

std::string TextFormat(const char* builtin, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, builtin);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(buffer, sizeof(buffer), FormatOf(builtin), args);
#pragma GCC diagnostic pop
  va_end(args);
  // Longer text is cut to fit the buffer; a formatting error gives an empty string.
  return n < 0 ? std::string() : std::string(buffer);
}

}  // namespace kvdbio
