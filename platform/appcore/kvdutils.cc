/*
 * Reads settings from an ini-style file and serves them through profile-style calls. A lookup gets
 * the parsed settings, from a test text if one is set and otherwise from the file, and searches
 * them by lower-case section and key. The parsed file is cached and read again when its path or
 * state changes, or while the file is too fresh to trust its timestamps. One mutex guards the
 * cache and the test text; the parsed maps are shared and not changed once built.
 */
#include "kvappcore/kvdutils.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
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

// The settings text by lower-case section and key; the first of each wins.
using Parsed = std::map<std::string, std::map<std::string, std::string>>;

// Changes only the letters A to Z and does not depend on the locale; other bytes, such as those of
// UTF-8 text, pass through.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Section and key names compare without regard to case, as profile files do.
std::shared_ptr<const Parsed> parse(const std::string& text) {
  auto parsed = std::make_shared<Parsed>();
  std::istringstream in(text);
  std::string line;
  // Pointing into the map is sound because std::map does not move its elements when others are
  // added.
  std::map<std::string, std::string>* section = nullptr;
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
      // Without a ']' the rest of the line is the name.
      std::string name = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      section = &(*parsed)[lower(trim(name))];
      continue;
    }
    // Keys before the first section header belong nowhere and are dropped.
    if (section == nullptr) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string v = trim(t.substr(eq + 1));
    // One pair of quotes around the whole value is not part of it.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    // emplace leaves an existing key alone, which makes the first one win. A section header that
    // appears again continues the same section, so its new keys are added.
    section->emplace(lower(trim(t.substr(0, eq))), std::move(v));
  }
  return parsed;
}

// What identifies one state of the settings file.
struct FileState {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {}, ctime {};
  // Compares the change time too, because a file can be rewritten with the same size and have its
  // modification time set back.
  bool operator==(const FileState& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileState state_of(const std::string& path) {
  FileState f;
  struct stat st;
  // When stat fails, the default state remains, so two looks at a missing file compare equal.
  if (stat(path.c_str(), &st) == 0) {
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime = st.st_mtim;
    f.ctime = st.st_ctim;
  }
  return f;
}

// A file changed this recently may change again within one tick of its
// timestamp without showing it: it is read again until it is older.
constexpr time_t kSettledSeconds = 2;

struct Kept {
  bool valid = false;
  std::string path;
  FileState state;
  bool settled = false;
  std::shared_ptr<const Parsed> parsed;
};
Kept g_kept;
std::shared_ptr<const Parsed> g_test_parsed;

// Returns shared ownership of the parsed settings, so a caller can go on reading its copy after
// another thread has replaced the cache.
std::shared_ptr<const Parsed> settings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_test_text) {
    if (!g_test_parsed) g_test_parsed = parse(*g_test_text);
    return g_test_parsed;
  }
  std::string path = settings_path();
  // The state is taken before the file is read. A change during the read then shows as a different
  // state on the next call; taken afterwards, it could label old text with the new state.
  FileState now = state_of(path);
  if (g_kept.valid && g_kept.settled && g_kept.path == path && g_kept.state == now) return g_kept.parsed;
  std::string text;
  if (now.exists) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream out;
      out << in.rdbuf();
      text = out.str();
    }
  }
  struct timespec clock_now {};
  clock_gettime(CLOCK_REALTIME, &clock_now);
  g_kept.valid = true;
  g_kept.path = path;
  g_kept.state = now;
  // Both times must be more than two seconds old: a file changed at 98 is still read again at 100
  // and counts as settled from 101. A missing file is settled at once, since creating it changes
  // the state.
  g_kept.settled = !now.exists || (clock_now.tv_sec - now.mtime.tv_sec > kSettledSeconds &&
                                   clock_now.tv_sec - now.ctime.tv_sec > kSettledSeconds);
  g_kept.parsed = parse(text);
  return g_kept.parsed;
}

// An empty optional means no such entry, while a key with nothing after '=' gives an empty string.
// Callers rely on this to choose between the value and their default.
std::optional<std::string> lookup(const char* section, const char* key) {
  if (section == nullptr || key == nullptr) return std::nullopt;
  std::shared_ptr<const Parsed> parsed = settings();
  auto s = parsed->find(lower(section));
  if (s == parsed->end()) return std::nullopt;
  auto k = s->second.find(lower(key));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

std::optional<int> parse_int(const std::string& s) {
  if (s.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // The whole text must be a number within int range: "12" is accepted, "12x" is not. The range is
  // tested because long may be wider than int.
  if (errno != 0 || end == s.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
    return std::nullopt;
  return static_cast<int>(v);
}

// Cuts the text to fit, always ends it when there is room for a byte, and returns the length
// without the terminator. For "abcdef" and size 4 it writes "abc" and returns 3.
unsigned copy_out(const std::string& text, char* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<unsigned>(n);
}

}  // namespace

// The first variable that is set and not empty decides: KV_SETTINGS names the file itself, the
// other two a base folder. With none of them, the file is looked for in the current directory.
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
  // The parsed form belongs to the previous text and must go with it, or settings() would keep
  // serving the old values. Null switches back to the file.
  g_test_parsed.reset();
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
  // A value that is not a whole number gives the default, just like a missing key.
  return kvappcore::parse_int(*v).value_or(def);
}

int KVDUtils_ReadSetting(const char* section, const char* key, const char* def, char* buffer,
                         int size) {
  auto v = kvappcore::lookup(section, key);
  std::string text = v ? *v : (def != nullptr ? def : "");
  // A negative size becomes 0; converted straight to unsigned it would pass as a huge buffer.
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
  // A negative default comes back as its unsigned bit pattern, so -1 is returned as 4294967295
  // where int has 32 bits.
  return static_cast<unsigned>(kvappcore::parse_int(*v).value_or(def));
}

}  // extern "C"
