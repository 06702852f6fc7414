/*
 * Takes SQL paths and connect strings apart and adapts connect strings to the server they name.
 * Code inside the library works on parsed items through ConnectStringItem and
 * RemoveConnectStringKey, and OpenConnectString builds on both to turn an Oracle catalog into a
 * schema. The exported functions search the raw text instead and copy into the caller's buffer
 * through CopyIfFits. DetectDatabaseType sets the StoreType, the value that ServerKindOf and the
 * functions preparing a string for opening expect.
 */
#include "runtime/connect_string.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "dbcs.h"
#include "kvado/connect_string.h"
#include "kvadoio/kvadoio.h"
#include "kvos/error.h"

namespace kvadoio {
namespace {

constexpr int kOracleChunkSize = 32000;

// Compares the lengths first, so "Data" does not match "Data Source", and passes a length on
// because a string_view need not end in a terminator.
bool SameKey(const std::string& a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), b.size()) == 0;
}

// Copies len bytes and a terminator when they fit in size bytes.
int32_t CopyIfFits(const char* from, size_t len, char* buffer, uint32_t size) {
  // The terminator needs a byte too: 5 characters need a size of 6. A value that does not fit is
  // not truncated; the buffer becomes empty and the result is 0. An empty value that fits gives 1,
  // which sets it apart from a failure.
  if (len >= size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  lpDBCSStrNCpyTerm(buffer, from, len);
  buffer[len] = '\0';
  return 1;
}

}  // namespace

std::optional<std::string> ConnectStringItem(std::string_view connect, std::string_view key) {
  for (const auto& item : kvado::connect_item_spans(std::string(connect)))
    if (SameKey(item.key, key)) return item.value;
  return std::nullopt;
}

bool RemoveConnectStringKey(std::string& connect, std::string_view key) {
  for (const auto& item : kvado::connect_item_spans(connect)) {
    if (!SameKey(item.key, key)) continue;
    // An end before the end of the string is the position of the separator. Removing B from
    // "A=1;B=2;C=3" erases "B=2;" and leaves "A=1;C=3"; removing C erases from the separator
    // before it and leaves "A=1;B=2".
    if (item.end < connect.size()) {
      connect.erase(item.begin, item.end + 1 - item.begin);
    } else {
      connect.erase(item.begin == 0 ? 0 : item.begin - 1);
    }
    // Returns at once, because the erase has made the positions of the remaining items stale.
    return true;
  }
  return false;
}

// The string is lowered first, so the provider names compared here must be written in lower case.
// In "Provider=SQLOLEDB.1" the name is found at 9 and gives kStoreSqlServer. A null string is
// treated as empty and gives kStoreOther.
void DetectDatabaseType(EncyclopediaHandle* h, const char* connect) {
  std::string lower = connect == nullptr ? std::string() : std::string(connect);
  lpDBCSStrLwr(lower.data());
  auto namedAfterStart = [&](const char* provider) {
    size_t at = lower.find(provider);
    return at != std::string::npos && at > 0;
  };
  int32_t type = kStoreOther;
  if (namedAfterStart("sqloledb.1")) {
    type = kStoreSqlServer;
  } else if (namedAfterStart("msdaora.1") || namedAfterStart("oraoledb.oracle.1")) {
    type = kStoreOracle;
  } else {
    OutputDebugStringA("*** POTENTIAL ERROR - DATABASE TYPE UNKNOWN - Is connect string OK? ***\n");
  }
  if (h != nullptr) h->StoreType = type;
}

// StoreType 3 becomes 1 and 4 becomes 2; the file repository's 1 falls to the default, so the two
// numberings must not be mixed.
ServerKind ServerKindOf(int32_t storeType) {
  switch (storeType) {
    case kStoreSqlServer: return kServerSqlServer;
    case kStoreOracle: return kServerOracle;
    default: return kServerOther;
  }
}

// Can disagree with DetectDatabaseType: "Provider=sqloledb.1" is SQL Server there but
// kProviderOther here.
ProviderKind ProviderKindOf(const char* connect) {
  if (connect == nullptr) return kProviderOther;
  if (std::strstr(connect, "SQLOLEDB.1") != nullptr) return kProviderSqlServer;
  if (std::strstr(connect, "MSDAORA.1") != nullptr) return kProviderOracle;
  if (std::strstr(connect, "OraOLEDB.Oracle.1") != nullptr) return kProviderOracle;
  return kProviderOther;
}

// With an Oracle store, "Provider=OraOLEDB.Oracle.1;Initial Catalog=KV;Data Source=db" becomes
// "Provider=OraOLEDB.Oracle.1;Data Source=db;ChunkSize=32000" with the schema "KV". The value must
// be read before the item is removed.
std::optional<PreparedConnect> OpenConnectString(const std::string& connect, int32_t storeType) {
  if (storeType != kStoreOracle) return PreparedConnect{connect, {}};
  std::optional<std::string> schema = ConnectStringItem(connect, "Initial Catalog");
  if (!schema) return std::nullopt;
  PreparedConnect out{connect, *schema};
  RemoveConnectStringKey(out.connect, "Initial Catalog");
  char chunk[32];
  std::snprintf(chunk, sizeof chunk, ";ChunkSize=%d", kOracleChunkSize);
  out.connect += chunk;
  return out;
}

std::optional<PreparedConnect> PropertyConnectString(const std::string& connect, int32_t storeType) {
  // The provider is matched in exactly this spelling; a SQL Server string written otherwise goes
  // on to OpenConnectString and comes back unchanged.
  if (storeType == kStoreSqlServer && connect.find("Provider=SQLOLEDB.1") != std::string::npos)
    return PreparedConnect{connect + ";OLE DB Services=-2", {}};
  return OpenConnectString(connect, storeType);
}

std::string CreationConnectString(const std::string& connect) {
  std::string out = connect;
  RemoveConnectStringKey(out, "Persist Security Info");
  return out;
}

}  // namespace kvadoio

// The exported lookup keeps its callers' long-standing rule: the first place
// the key text stands, letter case significant, up to the next ";".
KV_EXTERN_C KV_API int32_t KV_STDCALL Get_ADO_ConnectStringValue(const char* connect, const char* key,
                                                                 char* buffer, uint32_t size) {
  try {
    // An empty key is refused because strstr would find it at the start of any string. These early
    // exits leave the buffer untouched, whereas a key that is not found empties it.
    if (connect == nullptr || key == nullptr || buffer == nullptr || *key == '\0') return 0;
    const char* at = std::strstr(connect, key);
    if (at == nullptr) {
      if (size > 0) buffer[0] = '\0';
      return 0;
    }
    // The value starts right after the key text, so the key has to include its "=": "Data Source="
    // gives "db" where "Data Source" would give "=db". Quotes are copied as they stand.
    const char* value = at + std::strlen(key);
    const char* semi = lpDBCSStrChr(value, ';');
    size_t len = semi != nullptr ? static_cast<size_t>(semi - value) : std::strlen(value);
    return kvadoio::CopyIfFits(value, len, buffer, size);
  } catch (...) {
    return 0;
  }
}

namespace kvadoio {
namespace {

// One side of a SQL path: the project name before the first bar (never a
// trail byte that has the bar's value) or the connect string after it.
int32_t CopySqlPathPart(const char* sqlPath, bool project, char* buffer, uint32_t size) {
  if (sqlPath == nullptr || buffer == nullptr) return 0;
  const char* bar = lpDBCSStrChr(sqlPath, '|');
  if (bar == nullptr) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  // For "Proj|Provider=X" this copies "Proj" and the next line "Provider=X". Only the first bar
  // divides, so later bars stay in the connect string.
  if (project) return CopyIfFits(sqlPath, static_cast<size_t>(bar - sqlPath), buffer, size);
  return CopyIfFits(bar + 1, std::strlen(bar + 1), buffer, size);
}

}  // namespace
}  // namespace kvadoio

KV_EXTERN_C KV_API int32_t KV_STDCALL Get_ADO_ConnectString(const char* sqlPath, char* buffer,
                                                            uint32_t size) {
  try {
    return kvadoio::CopySqlPathPart(sqlPath, false, buffer, size);
  } catch (...) {
    return 0;
  }
}

KV_EXTERN_C KV_API int32_t KV_STDCALL Get_ADO_ProjectName(const char* sqlPath, char* buffer,
                                                          uint32_t size) {
  try {
    return kvadoio::CopySqlPathPart(sqlPath, true, buffer, size);
  } catch (...) {
    return 0;
  }
}
