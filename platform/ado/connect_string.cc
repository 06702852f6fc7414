/*
 * Turns "key=value;" connect strings into items and back into text. connect_item_spans does the
 * scanning and records where each item sits in the input; parse_connect_string keeps just its key
 * and value pairs, in input order. Lookup, the ODBC form and password masking work on those pairs,
 * and keys are compared without regard to letter case.
 */
#include "kvado/connect_string.h"

#include <strings.h>

#include "kvado/provider.h"

namespace kvado {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<ConnectItemSpan> connect_item_spans(const std::string& text) {
  std::vector<ConnectItemSpan> items;
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t eq = text.find('=', i);
    size_t semi = text.find(';', i);
    // In "a;b=1" the semicolon at 1 comes before the "=" at 3, so scanning resumes at 2 and "a"
    // yields no item.
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      // An item without "=": skipped.
      if (semi == std::string::npos) break;
      i = semi + 1;
      continue;
    }
    ConnectItemSpan item;
    item.begin = i;
    item.key = trim(text.substr(i, eq - i));
    size_t j = eq + 1;
    while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
    size_t next;
    if (j < n && (text[j] == '"' || text[j] == '\'' || text[j] == '{')) {
      char open = text[j];
      char close = open == '{' ? '}' : open;
      ++j;
      while (j < n) {
        if (text[j] == close) {
          // A doubled closing character stands for one literal: {a}}b} reads as a}b.
          if (j + 1 < n && text[j + 1] == close) {
            item.value += close;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        item.value += text[j++];
      }
      // Searching from past the closing quote keeps semicolons inside the quotes in the value;
      // text between the quote and the next semicolon is dropped.
      next = text.find(';', j);
    } else {
      next = text.find(';', j);
      item.value = trim(text.substr(j, next == std::string::npos ? std::string::npos : next - j));
    }
    // The end is exclusive and leaves out the semicolon: "a=1;b=2" gives 0 to 3 and 4 to 7.
    item.end = next == std::string::npos ? n : next;
    i = next == std::string::npos ? n : next + 1;
    if (!item.key.empty()) items.push_back(std::move(item));
  }
  return items;
}

ConnectItems parse_connect_string(const std::string& text) {
  ConnectItems items;
  for (auto& item : connect_item_spans(text)) items.emplace_back(std::move(item.key), std::move(item.value));
  return items;
}

// The first of duplicate keys wins; found tells a missing key from an empty value.
std::string connect_value(const ConnectItems& items, const std::string& key, bool* found) {
  for (const auto& [k, v] : items)
    if (strcasecmp(k.c_str(), key.c_str()) == 0) {
      if (found) *found = true;
      return v;
    }
  if (found) *found = false;
  return {};
}

std::string odbc_connect_string(const ConnectItems& items) {
  std::string out;
  for (const auto& [k, v] : items) {
    bool brace = v.find_first_of(";{}=") != std::string::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
    out += k;
    out += '=';
    if (brace) {
      out += '{';
      for (char c : v) {
        out += c;
        // Doubled so that the brace does not end the value early.
        if (c == '}') out += '}';
      }
      out += '}';
    } else {
      out += v;
    }
    out += ';';
  }
  return out;
}

std::string mask_password(const std::string& connect) {
  ConnectItems items = parse_connect_string(connect);
  bool any = false;
  for (auto& [k, v] : items)
    if (strcasecmp(k.c_str(), "password") == 0 || strcasecmp(k.c_str(), "pwd") == 0) {
      v = "***";
      any = true;
    }
  if (!any) return connect;
  std::string out;
  for (const auto& [k, v] : items) {
    if (!out.empty()) out += ';';
    out += k + "=" + v;
  }
  return out;
}

}  // namespace kvado
