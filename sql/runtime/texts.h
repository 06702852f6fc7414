// Texts by number that this library formats. Each declares the printf
// conversions its callers pass, in order, and its built-in wording; FormatText
// refuses at compile time a call whose arguments differ, and at run time uses
// the strings file's text only when its directives agree with the built-in
// wording, so an edited text never reads arguments that were not passed.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "kvappcore/strings.h"

namespace kvadoio {

struct FormatTextId {
  unsigned id;
  // One letter per argument: s text, d signed, u unsigned.
  std::string_view conversions;
  // The wording used when the strings file's text reads other arguments.
  const char* builtin;
};

// The fatal stop's heading; its one argument is "(site, IOId, workspace, item, mode)".
inline constexpr FormatTextId kFatalStopText{
    28970, "s", "A database error has stopped the program; work not yet committed is rolled back. %s\r\n"};
// A schema statement the server refused: source, description, statement.
inline constexpr FormatTextId kSchemaStatementFailedText{
    28971, "sss", "The database refused a statement.\r\nSource: %s\r\nDescription: %s\r\nStatement:\r\n%s"};
// The upgrade notice that other users see while one user adds workspaces: the user id.
inline constexpr FormatTextId kWorkspaceUpgradeText{
    41238, "s",
    "User %s is changing this encyclopedia to hold workspaces. Open it again when the change is finished."};

// A provider error while the schema is rendered or granted: source, description.
inline constexpr FormatTextId kSchemaComErrorText{
    28980, "ss", "The schema could not be written to the database.\r\nSource: %s\r\nDescription: %s"};

inline constexpr FormatTextId kFormatTexts[] = {kFatalStopText, kSchemaStatementFailedText,
                                                kWorkspaceUpgradeText, kSchemaComErrorText};

namespace texts_detail {
template <class T>
constexpr char ConversionOf() {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) return 's';
  else if constexpr (std::is_same_v<U, int32_t>) return 'd';
  else if constexpr (std::is_same_v<U, uint32_t>) return 'u';
  else return '?';
}

template <class... Args>
constexpr bool Matches(std::string_view conversions) {
  constexpr char kinds[] = {ConversionOf<Args>()..., '\0'};
  if (conversions.size() != sizeof...(Args)) return false;
  for (size_t i = 0; i < sizeof...(Args); ++i)
    if (kinds[i] != conversions[i]) return false;
  return true;
}
}  // namespace texts_detail

// The text of Text formatted with args, cut to size - 1 characters.
template <const FormatTextId& Text, class... Args>
std::string FormatText(size_t size, Args... args) {
  static_assert(texts_detail::Matches<Args...>(Text.conversions),
                "the arguments differ from the conversions declared for this text");
  if (size == 0) return {};
  std::string out(size, '\0');
  const char* format = KVXResFormatText(Text.id, Text.builtin);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  int n = std::snprintf(out.data(), size, format, args...);
#pragma GCC diagnostic pop
  out.resize(n > 0 ? std::min(static_cast<size_t>(n), size - 1) : 0);
  return out;
}

}  // namespace kvadoio
