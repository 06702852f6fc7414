/*
 * Answers rule questions about entity classes and types, and checks and completes memos, which are
 * texts made of [[[name]]] entries each followed by a body. Most rules are looked up first among
 * overrides set by the program and then in the "Entity Rules" section of the settings. The install
 * functions edit the caller's memo in place and report whether they changed it. One mutex guards
 * the overrides and the last recorded memo, while results handed out from scratch storage are kept
 * per thread.
 */
#include "kvappcore/kvdesign_memo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdutils.h"
#include "kvos/guid.h"

namespace kvappcore {
namespace {

constexpr const char* kRules = "Entity Rules";
constexpr const char* kTypeNames = "Type Names";
// Passed as the limit on every attribute add here, so a memo buffer given to the install functions
// must be able to hold that much.
constexpr int kMemoLimit = 32765;
constexpr std::string_view kOpen = "[[[";
constexpr std::string_view kClose = "]]]";

using ClassType = std::pair<int, int>;

// Rules set at run time. A missing element means "ask the settings", which differs from a present
// element that holds false, zero or an empty list. The class names have no counterpart in the
// settings.
struct Overrides {
  std::optional<WORD> debugFlags2;
  std::map<ClassType, bool> readonly;
  std::map<ClassType, std::string> defaults;
  std::map<ClassType, std::string> mandatory;
  std::map<ClassType, BYTE> dictionary;
  std::set<std::string> ooClassNames;
};

std::mutex g_mutex;
Overrides g_overrides;
// The memo of the last instance-control call, for tests.
std::optional<std::string> g_lastCtrlMemo;

std::string setting(const std::string& key) {
  // Values longer than 4095 characters are cut here, which for a list may shorten or drop its last
  // items.
  char buffer[4096];
  KVDUtils_ReadSetting(kRules, key.c_str(), "", buffer, sizeof(buffer));
  return buffer;
}

// Builds keys such as "Defaults.3.7" for class 3, type 7.
std::string class_type_key(const char* prefix, int cls, int type) {
  return std::string(prefix) + "." + std::to_string(cls) + "." + std::to_string(type);
}

// Empty pieces are dropped, so "a||b|" gives "a" and "b", and an empty text gives no pieces.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(sep, start);
    // With no separator left, the last piece runs to the end; start then becomes size + 1 and ends
    // the loop.
    if (at == std::string::npos) at = text.size();
    if (at > start) out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

// The settings file's read-only list, as class.type pairs.
std::vector<ClassType> readonly_from_settings() {
  std::vector<ClassType> out;
  for (const std::string& item : split(setting("Readonly"), '|')) {
    int cls = 0, type = 0;
    // Both numbers must be read: "3.7" is taken, while "3" or "x.7" is skipped.
    if (std::sscanf(item.c_str(), "%d.%d", &cls, &type) == 2) out.emplace_back(cls, type);
  }
  return out;
}

bool is_readonly(int cls, int type) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_overrides.readonly.find({cls, type});
    // An override decides either way, so a stored false lifts a read-only mark that the settings
    // give.
    if (it != g_overrides.readonly.end()) return it->second;
  }
  // The lock is already released here, so reading the settings file does not hold up users of the
  // overrides.
  for (const ClassType& ct : readonly_from_settings())
    if (ct == ClassType{cls, type}) return true;
  return false;
}

// The map must be one of those inside g_overrides, because g_mutex is what protects the lookup.
// The list is returned by value and stays usable after the lock is gone.
std::string list_of(const std::map<ClassType, std::string>& overrides, const std::string& key,
                    ClassType ct) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = overrides.find(ct);
    if (it != overrides.end()) return it->second;
  }
  return setting(key);
}

// The probe is tiny because only whether the result is nonzero matters, not the value itself.
bool has_value(const char* memo, const std::string& name) {
  char probe[4];
  return GetAttributeValue(memo, name.c_str(), probe, sizeof(probe)) != 0;
}

// Looks for the bracketed name alone, so an entry with no value counts as present. That is the
// difference from has_value, and callers combine the two to find entries that are there but not
// filled. The memo must not be null.
bool has_entry(const char* memo, const std::string& name) {
  std::string mark = std::string(kOpen) + name + std::string(kClose);
  return std::strstr(memo, mark.c_str()) != nullptr;
}

std::string new_guid_text() {
  GUID guid{};
  // An empty result signals failure, and the caller then leaves the memo as it is.
  if (CoCreateGuid(&guid) != 0) return {};
  char text[37];
  KvGuidToString(&guid, text);
  return text;
}

// Entries of a memo: name and where the entry starts; false on the first flaw.
struct Entry {
  std::string name;
  size_t begin;
};
// Walks the memo from one opening mark to the next, checking each name and body. On a flaw it
// stores the code and the byte offset and returns false, but entries collected before the flaw
// stay in the vector. Each of the three outputs may be null. An empty text is well formed.
bool parse_entries(std::string_view text, std::vector<Entry>* entries, int* code, int* offset) {
  auto flaw = [&](int c, size_t at) {
    if (code != nullptr) *code = c;
    if (offset != nullptr) *offset = static_cast<int>(at);
    return false;
  };
  if (code != nullptr) *code = kMemoFormOK;
  if (offset != nullptr) *offset = 0;
  if (text.empty()) return true;
  if (text.substr(0, kOpen.size()) != kOpen) return flaw(kMemoFormTextBeforeEntry, 0);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t close = text.find(kClose, pos + kOpen.size());
    size_t reopen = text.find(kOpen, pos + kOpen.size());
    // Another opening mark before the closing one means the first name was never closed:
    // "[[[A[[[B]]]" is reported at offset 0, not read as a name "A[[[B".
    if (close == std::string_view::npos || (reopen != std::string_view::npos && reopen < close))
      return flaw(kMemoFormUnclosedName, pos);
    if (close == pos + kOpen.size()) return flaw(kMemoFormEmptyName, pos);
    size_t body = close + kClose.size();
    size_t next = text.find(kOpen, body);
    if (next == std::string_view::npos) next = text.size();
    // A body needs at least two characters. In "[[[A]]]x" the body starts at 7 and the text ends
    // at 8, so the flaw is reported at offset 7.
    if (next - body < 2) return flaw(kMemoFormShortEntry, body);
    if (entries != nullptr)
      entries->push_back({std::string(text.substr(pos + kOpen.size(), close - pos - kOpen.size())), pos});
    pos = next;
  }
  return true;
}

// Storage behind returned pointers, one per thread: a result holds until the same thread asks
// again, and other threads cannot overwrite it.
thread_local std::string t_minor_name;
thread_local BYTE t_dictionary_entry[8];
// Serves as a token recognised by its address; the characters are never read here.
const char kAttrData[] = "kvdesign attribute data";

}  // namespace

std::set<std::string> oo_class_names() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_overrides.ooClassNames;
}

}  // namespace kvappcore

using namespace kvappcore;

extern "C" {

BOOL IsReadonlyClassTypeInstanceCtrl(const void*, int entityClass, int type, const char* memo) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The memo is only recorded for KVLastInstanceCtrlMemo; the answer depends on class and type
    // alone.
    g_lastCtrlMemo = memo != nullptr ? std::optional<std::string>(memo) : std::nullopt;
  }
  return is_readonly(entityClass, type) ? TRUE : FALSE;
}

// The pointer leads into the stored copy and holds until the next IsReadonlyClassTypeInstanceCtrl
// call replaces it. Null means that the last call had no memo or that none was made.
const char* KVLastInstanceCtrlMemo(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lastCtrlMemo ? g_lastCtrlMemo->c_str() : nullptr;
}

BOOL bAnyReadonlyClassType(void) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& [ct, on] : g_overrides.readonly)
      if (on) return TRUE;
  }
  for (const ClassType& ct : readonly_from_settings())
    if (is_readonly(ct.first, ct.second)) return TRUE;
  return FALSE;
}

// Fills in a "GUID" whenever the memo has no value for it, but an "Association GUID" only when its
// entry is already there without a value. A memo that never had that entry does not gain one.
BOOL PlugGUIDAndASGUIDIfNeeded(int, int, char* memo, BOOL) {
  if (memo == nullptr) return FALSE;
  BOOL changed = FALSE;
  if (!has_value(memo, "GUID")) {
    std::string guid = new_guid_text();
    if (!guid.empty() && bAddAttribute(memo, "GUID", guid.c_str(), kMemoLimit)) changed = TRUE;
  }
  if (has_entry(memo, "Association GUID") && !has_value(memo, "Association GUID")) {
    std::string guid = new_guid_text();
    if (!guid.empty() && bAddAttribute(memo, "Association GUID", guid.c_str(), kMemoLimit))
      changed = TRUE;
  }
  return changed;
}

// Adds the default properties that the memo lacks. A list "Color=Red|Size" adds Color with the
// value Red and Size with an empty value. Entries already present are left alone, even when empty.
BOOL InstallPropertyDefaults(int entityClass, int type, char* memo) {
  if (memo == nullptr) return FALSE;
  std::string list = list_of(g_overrides.defaults, class_type_key("Defaults", entityClass, type),
                             {entityClass, type});
  BOOL changed = FALSE;
  for (const std::string& item : split(list, '|')) {
    // Only the first '=' splits, so "A=b=c" gives name A and value "b=c". Without '=' the whole
    // item is the name.
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    if (name.empty() || has_entry(memo, name)) continue;
    if (bAddAttribute(memo, name.c_str(), value.c_str(), kMemoLimit)) changed = TRUE;
  }
  return changed;
}

BOOL InstallMandatoryPropertiesIfNeeded(char* memo) {
  if (memo == nullptr) return FALSE;
  // Uses the general list, stored under class 0 and type 0 or the plain "Mandatory" key. The lists
  // for single types are read only by CheckMissingMandatoryProperties.
  std::string list = list_of(g_overrides.mandatory, "Mandatory", {0, 0});
  BOOL changed = FALSE;
  for (const std::string& name : split(list, '|')) {
    if (has_entry(memo, name)) continue;
    if (bAddAttribute(memo, name.c_str(), "", kMemoLimit)) changed = TRUE;
  }
  return changed;
}

// Counts the mandatory properties of this class and type that have no value, and lists their names
// one per line. An entry that exists but is empty counts as missing, and with a null memo they all
// do. The count covers the whole list even when the text is cut to fit the buffer or no buffer is
// given.
int CheckMissingMandatoryProperties(int entityClass, int type, const char* memo, char* textOut,
                                    int textSize) {
  std::string list = list_of(g_overrides.mandatory,
                             class_type_key("Mandatory", entityClass, type), {entityClass, type});
  std::string missing;
  int count = 0;
  for (const std::string& name : split(list, '|')) {
    if (memo != nullptr && has_value(memo, name)) continue;
    if (count++ > 0) missing += "\r\n";
    missing += name;
  }
  if (textOut != nullptr && textSize > 0) {
    size_t n = std::min(missing.size(), static_cast<size_t>(textSize - 1));
    std::memcpy(textOut, missing.data(), n);
    textOut[n] = '\0';
  }
  return count;
}

// A null memo is judged like an empty one, which is well formed.
BOOL bMemoFormOK(const char* memo, int* code, int* offset) {
  return parse_entries(memo != nullptr ? memo : "", nullptr, code, offset) ? TRUE : FALSE;
}

BOOL bMemoHasDuplicates(const char* memo, int* count) {
  std::vector<Entry> entries;
  int code = 0, offset = 0;
  // A flawed memo is judged on its entries before the flaw.
  parse_entries(memo != nullptr ? memo : "", &entries, &code, &offset);
  std::set<std::string> seen;
  int duplicates = 0;
  for (const Entry& e : entries)
    if (!seen.insert(e.name).second) ++duplicates;
  if (count != nullptr) *count = duplicates;
  return duplicates > 0 ? TRUE : FALSE;
}

const char* lpGetMinorTypeName(int entityClass, int type) {
  char buffer[256];
  std::string key = std::to_string(entityClass) + "." + std::to_string(type);
  // Without a setting for "3.7", type 7 of class 3 is shown as "Type 7".
  std::string def = "Type " + std::to_string(type);
  KVDUtils_ReadSetting(kTypeNames, key.c_str(), def.c_str(), buffer, sizeof(buffer));
  t_minor_name = buffer;
  return t_minor_name.c_str();
}

const void* lpGetCurrAttrData(void) { return kAttrData; }

// Accepts only the token from lpGetCurrAttrData and returns null for any other pointer. The result
// is an eight-byte record, zero except for the flags in byte 5, and it is overwritten by the same
// thread's next call.
const BYTE* lpDictionaryForMinorType(const void* attrData, int entityClass, int type) {
  if (attrData != kAttrData) return nullptr;
  std::memset(t_dictionary_entry, 0, sizeof(t_dictionary_entry));
  BYTE flags;
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    auto it = g_overrides.dictionary.find({entityClass, type});
    if (it != g_overrides.dictionary.end()) {
      flags = it->second;
    } else {
      // Unlocks early so that the settings are not read while holding the overrides; unique_lock
      // remembers this and does not unlock twice.
      lock.unlock();
      flags = static_cast<BYTE>(KVDUtils_ReadSettingInt(
          kRules, class_type_key("Dictionary", entityClass, type).c_str(), 0, 0));
    }
  }
  t_dictionary_entry[5] = flags;
  return t_dictionary_entry;
}

WORD wKVDesignDebugFlags2(void) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Tests for presence, not value, so an override of 0 hides flags given in the settings.
    if (g_overrides.debugFlags2) return *g_overrides.debugFlags2;
  }
  return static_cast<WORD>(KVDUtils_ReadSettingInt(kRules, "DebugFlags2", 0, 0));
}

void AddOOClassName(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The names form a set: adding one twice keeps one copy, and a single delete removes it.
  g_overrides.ooClassNames.insert(name != nullptr ? name : "");
}

void DeleteOOClassName(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_overrides.ooClassNames.erase(name != nullptr ? name : "");
}

void KVSetDesignDebugFlags2(WORD flags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_overrides.debugFlags2 = flags;
}

void KVSetReadonlyClassType(int entityClass, int type, BOOL readonly) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_overrides.readonly[{entityClass, type}] = readonly != 0;
}

void KVSetPropertyDefaults(int entityClass, int type, const char* list) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Null removes the override, so the settings apply again. An empty list stays as an override and
  // means no defaults at all.
  if (list == nullptr)
    g_overrides.defaults.erase({entityClass, type});
  else
    g_overrides.defaults[{entityClass, type}] = list;
}

void KVSetMandatoryProperties(int entityClass, int type, const char* list) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (list == nullptr)
    g_overrides.mandatory.erase({entityClass, type});
  else
    g_overrides.mandatory[{entityClass, type}] = list;
}

void KVSetTypeDictionaryFlags(int entityClass, int type, BYTE flags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_overrides.dictionary[{entityClass, type}] = flags;
}

void KVClearEntityRules(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Drops the class names along with the rule overrides; the last recorded memo is kept.
  g_overrides = Overrides{};
}

}  // extern "C"
