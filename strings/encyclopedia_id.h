// The id by which an encyclopedia is known to the Overseer, the same in both
// libraries: the connect string alone, without its credentials. Compiled into
// both libraries; nothing here is exported.
#pragma once
#include <string>
#include <string_view>

namespace kvstrings {

// The connect string without its credential items (Password, Pwd, User ID,
// Uid, in any letter case). The other items keep their text and order, so
// provider, server and database still name the encyclopedia.
std::string StripConnectCredentials(std::string_view connect);

// The id of the encyclopedia that a SQL path ("project|connect string") or a
// connect string names: the connect string, which a SQL path holds after its
// first bar when that bar comes before the first "=", stripped of credentials.
// Applying it to its own result changes nothing.
std::string OverseerEncyclopediaId(const char* sqlPathOrConnect);

}  // namespace kvstrings
