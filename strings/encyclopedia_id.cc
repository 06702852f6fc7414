/*
 * Turns a SQL path or a connect string into one text id by dropping its credential items.
 * OverseerEncyclopediaId picks the connect part of its argument and passes it to
 * StripConnectCredentials, which splits it with Items, tests each key with IsCredentialKey and
 * joins the rest with semicolons. The items are views into the caller's text, and only the joined
 * result is a copy.
 */
#include "encyclopedia_id.h"

#include <cctype>
#include <vector>

#include "dbcs.h"

namespace kvstrings {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool IsCredentialKey(std::string_view key) {
  std::string lower;
  for (char c : Trim(key)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "password" || lower == "pwd" || lower == "user id" || lower == "uid";
}

// Splits at the semicolons between items. A value that starts with a quote
// runs to its closing quote (a doubled quote stands for one), so a quoted
// semicolon does not end the item.
std::vector<std::string_view> Items(std::string_view s) {
  std::vector<std::string_view> items;
  size_t start = 0;
  size_t i = 0;
  // True once the item's first "=" is passed. Later "=" signs and quotes are then plain text, so
  // in a=b="x;y" the semicolon ends the item.
  bool inValue = false;
  while (i < s.size()) {
    char c = s[i];
    if (c == ';') {
      items.push_back(s.substr(start, i - start));
      start = ++i;
      inValue = false;
      continue;
    }
    if (!inValue && c == '=') {
      inValue = true;
      ++i;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        char quote = s[i++];
        while (i < s.size()) {
          if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          ++i;
        }
      }
      continue;
    }
    ++i;
  }
  if (start < s.size()) items.push_back(s.substr(start));
  return items;
}

}  // namespace

std::string StripConnectCredentials(std::string_view connect) {
  std::string out;
  for (std::string_view item : Items(connect)) {
    std::string_view trimmed = Trim(item);
    // Empty items vanish, so ";;a=1;" gives "a=1".
    if (trimmed.empty()) continue;
    size_t eq = trimmed.find('=');
    if (eq != std::string_view::npos && IsCredentialKey(trimmed.substr(0, eq))) continue;
    if (!out.empty()) out += ';';
    out += trimmed;
  }
  return out;
}


std::string OverseerEncyclopediaId(const char* sqlPathOrConnect) {
  if (sqlPathOrConnect == nullptr) return {};
  const char* bar = lpDBCSStrChr(sqlPathOrConnect, '|');
  const char* equals = lpDBCSStrChr(sqlPathOrConnect, '=');
  const char* connect = sqlPathOrConnect;
  // A bar after the first "=" belongs to a value: "proj|Server=x" gives "Server=x", while
  // "Server=a|b" stays whole.
  if (bar != nullptr && (equals == nullptr || bar < equals)) connect = bar + 1;
  return StripConnectCredentials(connect);
}

}  // namespace kvstrings
