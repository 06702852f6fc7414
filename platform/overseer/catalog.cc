/*
 * Turns the tab-separated catalog text into plain structs and appends database records to it.
 * Reading goes from the path to the whole text, then line by line: each line is split into fields,
 * and its first field decides whether it opens a block, joins the file-wide databases or goes to
 * the block now open. Records that do not parse are dropped without a report, so one bad line does
 * not spoil the rest. Lookups return pointers into the parsed vectors, which hold only while those
 * vectors live unchanged.
 */
#include "kvoverseer/catalog.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kvappcore/kvdutils.h"

namespace kvoverseer {
namespace {

// Keeps empty fields, so positions stay fixed: "a", tab, tab, "b" gives three fields. There is at
// least one field even for an empty line, which lets callers read f[0] unchecked.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// The whole text must be the number: "12" parses, while "12x", " 12", "+12" and values beyond 32
// bits give nothing.
std::optional<int32_t> ParseInt(const std::string& text) {
  int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<CatalogUser> ParseUser(const std::vector<std::string>& f) {
  if (f.size() < 3 || f[1].empty()) return std::nullopt;
  CatalogUser u;
  u.name = f[1];
  if (f[2] != "-") {
    std::stringstream flags(f[2]);
    std::string flag;
    while (std::getline(flags, flag, ',')) {
      // An unknown flag rejects the whole user, so a misspelt restriction cannot turn into a user
      // without it.
      if (flag == "admin") u.administrator = true;
      else if (flag == "configure") u.configure = true;
      else if (flag == "unavailable") u.unavailable = true;
      else if (flag == "readonly") u.readOnly = true;
      else return std::nullopt;
    }
  }
  if (f.size() > 3) u.groups = f[3];
  return u;
}

// One record inside a catalog block; false when it does not parse.
bool ApplyToCatalog(Catalog& c, const std::vector<std::string>& f) {
  // Single-valued records overwrite, so the last one in a block wins; user, permission and state
  // records add up.
  const std::string& kind = f[0];
  if (f.size() < 2) return false;
  if (kind == "ilac") {
    if (f[1] != "0" && f[1] != "1") return false;
    c.ilac = f[1] == "1";
  } else if (kind == "key") {
    c.key = f[1];
  } else if (kind == "groups") {
    c.groups = f[1];
  } else if (kind == "audit") {
    c.audit = f[1];
  } else if (kind == "defaults") {
    if (f.size() < 3 || (f[1] != "ro" && f[1] != "rw")) return false;
    (f[1] == "ro" ? c.defaultsReadOnly : c.defaultsReadWrite) = f[2];
  } else if (kind == "user") {
    auto u = ParseUser(f);
    if (!u) return false;
    c.users.push_back(*u);
  } else if (kind == "permission") {
    // A parsed number also proves there are four fields, so f[2] and f[3] may be read below.
    auto k = f.size() >= 4 ? ParseInt(f[1]) : std::nullopt;
    if (!k || f[2].empty()) return false;
    c.permissions.push_back({*k, f[2], f[3]});
  } else if (kind == "state") {
    auto s = f.size() >= 4 ? ParseInt(f[3]) : std::nullopt;
    if (!s) return false;
    c.states.push_back({f[1], f[2], *s});
  } else {
    return false;
  }
  return true;
}

}  // namespace

const CatalogUser* Catalog::FindUser(const std::string& name) const {
  // With duplicate names the first record in the file wins.
  for (const auto& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

const CatalogPermission* Catalog::FindPermission(const std::string& name) const {
  for (const auto& p : permissions)
    if (p.name == name) return &p;
  return nullptr;
}

const Catalog* CatalogFile::Find(const std::string& encyclopediaId) const {
  // Blocks that repeat an id are not merged; the first one answers.
  for (const auto& c : catalogs)
    if (c.encyclopediaId == encyclopediaId) return &c;
  return nullptr;
}

std::string CatalogPath() {
  // A variable that is set but empty counts as unset here and below.
  if (const char* env = std::getenv("KV_OVERSEER_CATALOG"); env && *env) return env;
  char buf[1024];
  if (KVDUtils_ReadSetting("Overseer", "CatalogFile", "", buf, sizeof buf) > 0) return buf;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else base = "/tmp";
  return base + "/kv/overseer-catalog.tsv";
}

CatalogFile ParseCatalog(const std::string& text) {
  CatalogFile file;
  Catalog* current = nullptr;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = SplitTabs(line);
    if (f[0] == "catalog") {
      if (f.size() < 2 || f[1].empty()) {
        current = nullptr;  // the records of a nameless block belong to nobody
        continue;
      }
      file.catalogs.push_back({});
      // push_back may move the earlier catalogs, so the pointer is taken again after each one.
      current = &file.catalogs.back();
      current->encyclopediaId = f[1];
    } else if (f[0] == "database") {
      // Tested before the open block because appended records land at the end of the file, usually
      // after some catalog's records. They go to the file-wide list and leave that block open.
      auto v = f.size() >= 4 ? ParseInt(f[3]) : std::nullopt;
      if (v) file.databases.push_back({f[1], f[2], *v});
    } else if (current != nullptr) {
      ApplyToCatalog(*current, f);
    }
  }
  return file;
}

CatalogFile ReadCatalog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return ParseCatalog(text.str());
}

bool AppendDatabase(const std::string& path, const CatalogDatabase& database) {
  // A tab or line break inside a field would shift the fields or start another record when the
  // file is read back.
  for (const std::string* field : {&database.encyclopediaId, &database.name})
    if (field->find_first_of("\t\r\n") != std::string::npos) return false;
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  int n = std::fprintf(f, "database\t%s\t%s\t%d\n", database.encyclopediaId.c_str(),
                       database.name.c_str(), static_cast<int>(database.value));
  bool ok = n > 0 && std::fflush(f) == 0;
  // fclose comes first in the condition so that the file is closed even after a failed write; its
  // own result counts because closing can report a write error.
  return std::fclose(f) == 0 && ok;
}

}  // namespace kvoverseer
