#include "kvappcore/kvdutils.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace kvappcore {
namespace {

std::mutex g_mutex;
std::optional<std::string> g_test_text;

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string read_all() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_test_text) return *g_test_text;
  }
  std::ifstream in(settings_path(), std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Section and key names compare without regard to case, as profile files do.
std::optional<std::string> lookup(const char* section, const char* key) {
  if (section == nullptr || key == nullptr) return std::nullopt;
  std::istringstream in(read_all());
  std::string line;
  bool in_section = false;
  bool first = true;
  while (std::getline(in, line)) {
    // A file saved by an editor that marks UTF-8 starts with its byte-order mark.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      // The name ends at the first ']'; a comment may follow it on the line.
      size_t close = t.find(']');
      std::string name = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_section = strcasecmp(trim(name).c_str(), section) == 0;
      continue;
    }
    if (!in_section) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (strcasecmp(trim(t.substr(0, eq)).c_str(), key) == 0) {
      std::string v = trim(t.substr(eq + 1));
      // One pair of quotes around the whole value is not part of it.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return std::nullopt;
}

std::optional<int> parse_int(const std::string& s) {
  if (s.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
    return std::nullopt;
  return static_cast<int>(v);
}

unsigned copy_out(const std::string& text, char* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<unsigned>(n);
}

}  // namespace

std::string settings_path() {
  if (const char* p = std::getenv("KV_SETTINGS"); p != nullptr && *p != '\0') return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0')
    return std::string(x) + "/kv/kv.ini";
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0')
    return std::string(h) + "/.config/kv/kv.ini";
  return "kv.ini";
}

void set_settings_text_for_test(const std::string* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (text != nullptr)
    g_test_text = *text;
  else
    g_test_text.reset();
}

}  // namespace kvappcore

extern "C" {

int KVDUtils_ReadSettingInt(const char* section, const char* key, int def, int /*final*/) {
  auto v = kvappcore::lookup(section, key);
  if (!v) return def;
  return kvappcore::parse_int(*v).value_or(def);
}

int KVDUtils_ReadSetting(const char* section, const char* key, const char* def, char* buffer,
                         int size) {
  auto v = kvappcore::lookup(section, key);
  std::string text = v ? *v : (def != nullptr ? def : "");
  return static_cast<int>(kvappcore::copy_out(text, buffer, size < 0 ? 0u : unsigned(size)));
}

unsigned GetProfileStringA(const char* section, const char* key, const char* def, char* buffer,
                           unsigned size) {
  auto v = kvappcore::lookup(section, key);
  return kvappcore::copy_out(v ? *v : (def != nullptr ? def : ""), buffer, size);
}

unsigned GetProfileIntA(const char* section, const char* key, int def) {
  auto v = kvappcore::lookup(section, key);
  if (!v) return static_cast<unsigned>(def);
  return static_cast<unsigned>(kvappcore::parse_int(*v).value_or(def));
}

}  // extern "C"
