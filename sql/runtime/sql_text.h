// Caller text as it enters a SQL statement: inside a Unicode literal with its
// apostrophes doubled, so that it can never end the literal.
#pragma once
#include <string>
#include <string_view>

namespace kvadoio {

inline std::string DoubledApostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

inline std::string UnicodeLiteral(std::string_view text) { return "N'" + DoubledApostrophes(text) + "'"; }

}  // namespace kvadoio
