// The catalog file behind the Overseer: what an administrator (or a test)
// writes, read afresh at every question so that a change shows at once.
//
// Text, one record a line, fields separated by tabs; blank lines and lines
// starting with "#" are skipped, as are records that do not parse. A
// "catalog" record opens the block of one encyclopedia; the records after it
// belong to that block up to the next "catalog":
//   catalog     <encyclopedia id>          compared exactly
//   ilac        1 | 0                      item-level access control on
//   key         <text>                     the ILAC key; availability and
//                                          defaults are asked with it
//   groups      <text>                     groups in the catalog
//   audit       <text>                     the active audit id
//   defaults    ro | rw   <text>           new-item defaults
//   user        <name>    <flags>   <groups text>
//               flags: "-" or a comma list of admin, configure,
//               unavailable (never available), readonly (available only
//               when read-only use is asked for)
//   permission  <kind>    <name>    <text>  an item; kind 0 to 4
//   state       <user>    <name>    <state> a user's state of an item
// Registration appends, outside any block:
//   database    <encyclopedia id>   <database name>   <value>
// Its path: the environment variable KV_OVERSEER_CATALOG, else the setting
// [Overseer] CatalogFile, else $XDG_CONFIG_HOME/kv/overseer-catalog.tsv.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvoverseer {

struct CatalogUser {
  std::string name;
  bool administrator = false;
  bool configure = false;
  bool unavailable = false;
  bool readOnly = false;
  std::string groups;
};

struct CatalogPermission {
  int32_t kind = 0;
  std::string name;
  std::string text;
};

struct CatalogState {
  std::string user;
  std::string name;
  int32_t state = 0;
};

struct CatalogDatabase {
  std::string encyclopediaId;
  std::string name;
  int32_t value = 0;
};

struct Catalog {
  std::string encyclopediaId;
  bool ilac = false;
  std::string key;
  std::string groups;
  std::string audit;
  std::string defaultsReadOnly;
  std::string defaultsReadWrite;
  std::vector<CatalogUser> users;
  std::vector<CatalogPermission> permissions;
  std::vector<CatalogState> states;

  const CatalogUser* FindUser(const std::string& name) const;
  const CatalogPermission* FindPermission(const std::string& name) const;
};

struct CatalogFile {
  std::vector<Catalog> catalogs;
  std::vector<CatalogDatabase> databases;

  const Catalog* Find(const std::string& encyclopediaId) const;
};

std::string CatalogPath();
CatalogFile ParseCatalog(const std::string& text);
// An unreadable or missing file reads as an empty catalog file.
CatalogFile ReadCatalog(const std::string& path);
// Appends one "database" record; false when the file cannot be written.
bool AppendDatabase(const std::string& path, const CatalogDatabase& database);

}  // namespace kvoverseer
