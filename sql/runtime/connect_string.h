// SQL paths ("project|connect string"), the items of a connect string, the
// server a connect string names, and the changes made to a connect string
// before a connection is opened with it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kvdbio/handle.h"

namespace kvadoio {

// The handle's StoreType; 1 is the front library's file repository.
enum StoreType : int32_t { kStoreOther = 0, kStoreFile = 1, kStoreSqlServer = 3, kStoreOracle = 4 };
// The control block's ServerKind, derived from the StoreType.
enum ServerKind : int32_t { kServerOther = 0, kServerSqlServer = 1, kServerOracle = 2 };
// The dialect that schema work chooses by the provider name.
enum ProviderKind : int32_t { kProviderOther = 0, kProviderSqlServer = 1, kProviderOracle = 2 };

// The value of the first item with that key (given without "=", letter case
// ignored), read by parsing the items so that a key inside another item's
// value is never taken for one. Quoted values come back without their quotes.
std::optional<std::string> ConnectStringItem(std::string_view connect, std::string_view key);

// Removes the first item with that key and its separator; when it is the last
// item, the separator before it goes instead. Returns whether one was there.
bool RemoveConnectStringKey(std::string& connect, std::string_view key);

// Sets the handle's StoreType from the provider named anywhere after the first
// character, letter case ignored; an unknown provider gives 0 and a
// diagnostic line.
void DetectDatabaseType(EncyclopediaHandle* h, const char* connect);
ServerKind ServerKindOf(int32_t storeType);
// The provider name as written, letter case significant.
ProviderKind ProviderKindOf(const char* connect);

// A connect string as it goes to Open, and on Oracle the schema that each
// connection then makes current.
struct PreparedConnect {
  std::string connect;
  std::string schema;
};

// For the connections of a normal open. Oracle: the "Initial Catalog" value
// becomes the schema, the item goes and the chunk size is appended; null when
// the string has no catalog. Other servers: unchanged.
std::optional<PreparedConnect> OpenConnectString(const std::string& connect, int32_t storeType);

// For the pre-open property connection: on SQL Server the provider's session
// pooling is turned off; Oracle as for a normal open.
std::optional<PreparedConnect> PropertyConnectString(const std::string& connect, int32_t storeType);

// The starting point of both servers' strings when an encyclopedia is created.
std::string CreationConnectString(const std::string& connect);

}  // namespace kvadoio
