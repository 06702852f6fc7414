// Texts by number that this library formats. Each declares the printf
// conversions its callers pass, in order; FormatText refuses at compile time a
// call whose arguments differ, and a test holds the strings file to the same
// conversions, so a text and its callers cannot drift apart.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "kvappcore/strings.h"

namespace kvadoio {

struct FormatTextId {
  unsigned id;
  // One letter per argument: s text, d signed, u unsigned.
  std::string_view conversions;
};

// The fatal stop's heading; its one argument is "(site, IOId, workspace, item, mode)".
inline constexpr FormatTextId kFatalStopText{28970, "s"};
// A schema statement the server refused: source, description, statement.
inline constexpr FormatTextId kSchemaStatementFailedText{28971, "sss"};
// The upgrade notice that other users see while one user adds workspaces: the user id.
inline constexpr FormatTextId kWorkspaceUpgradeText{41238, "s"};

// A provider error while the schema is rendered or granted: source, description.
inline constexpr FormatTextId kSchemaComErrorText{28980, "ss"};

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
  std::string out(size, '\0');
  int n = KVXResFormatString(out.data(), static_cast<int>(size), Text.id, args...);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace kvadoio
