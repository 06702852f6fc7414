// Connect-string helpers of the front library.
#pragma once
#include <string>
#include <string_view>

namespace kvdbio {

// The connect string without its credential items (Password, Pwd, User ID,
// Uid, in any letter case). The other items keep their text and order, so
// provider, server and database still name the encyclopedia.
std::string StripConnectCredentials(std::string_view connect);

}  // namespace kvdbio
