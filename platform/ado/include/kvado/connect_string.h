// Connect strings: "key=value;key=value". A value may be quoted with double or
// single quotation marks (the mark doubled inside) or, as ODBC writes them,
// in braces (a closing brace doubled inside). Keys compare without regard to
// case; blanks around keys and values are dropped.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kvado {

using ConnectItems = std::vector<std::pair<std::string, std::string>>;

// One item as it stands in the text: [begin, end) runs from the first byte
// after the previous separator up to its own ";" (or the end of the text).
struct ConnectItemSpan {
  size_t begin = 0;
  size_t end = 0;
  std::string key;
  std::string value;
};

// The items in order; texts without "=" and items with an empty key are left out.
std::vector<ConnectItemSpan> connect_item_spans(const std::string& text);
ConnectItems parse_connect_string(const std::string& text);
// The value of the first item with that key, or "" (found tells which).
std::string connect_value(const ConnectItems& items, const std::string& key, bool* found = nullptr);
// ODBC form: values that need it go in braces.
std::string odbc_connect_string(const ConnectItems& items);

}  // namespace kvado
