/*
 * Serves user-interface texts by number from a tab-separated file, kv-strings.tsv. The table is
 * loaded on first use, from the folder set by the program, else from the folder of this module,
 * else from the installed data folder. Lookups go through text_of, which takes the mutex and makes
 * up a placeholder for unknown numbers. Pointers handed out must stay valid, so texts are retired
 * rather than freed when the folder changes. Translated formats can be checked against the
 * built-in ones before use.
 */
#include "kvappcore/strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <list>

#include "kvappcore/installed_folders.h"
#include "kvos/module.h"

namespace {

std::mutex g_mutex;
std::string g_folder;
bool g_loaded = false;
std::map<unsigned, std::string> g_texts;
// Texts handed out by pointer live here until the process ends.
std::map<unsigned, std::unique_ptr<std::string>> g_missing;

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      if (c == 'n' || c == 't' || c == 'r' || c == '\\')
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
      else
        out.append({'\\', c});  // not an escape: the backslash is part of the text
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string own_folder() {
  char path[4096];
  // Passing an address inside this code finds the module that contains it, which need not be the
  // main program.
  if (GetModuleFileNameA(KvModuleFromAddress(reinterpret_cast<const void*>(&own_folder)), path,
                         sizeof(path)) == 0)
    return {};
  std::string p(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

void load_from(const std::string& folder) {
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::ifstream in(dir + "kv-strings.tsv");
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    char* end = nullptr;
    unsigned long id = std::strtoul(line.c_str(), &end, 10);
    // The number must fill the whole first column, so a line starting "12x" before the tab is
    // skipped.
    if (end != line.c_str() + tab) continue;
    // When a number appears twice, the later line wins.
    g_texts[static_cast<unsigned>(id)] = unescape(line.substr(tab + 1));
  }
}

void ensure_loaded() {
  if (g_loaded) return;
  // Set before loading, so that a missing file is not searched for again at each lookup. Only
  // KVXResSetStringtablePath clears it.
  g_loaded = true;
  if (!g_folder.empty()) load_from(g_folder);
  // A later folder is tried only while the table is empty; tables from two folders are not mixed.
  if (g_texts.empty()) load_from(own_folder());
  if (g_texts.empty()) {
    std::string installed = kvappcore::installed_data_folder(own_folder());
    if (!installed.empty()) load_from(installed);
  }
}

// The reference is used after the lock is released. That works because map elements keep their
// address, retired tables are kept, and placeholders are not removed.
const std::string& text_of(unsigned id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_loaded();
  auto it = g_texts.find(id);
  if (it != g_texts.end()) return it->second;
  auto& slot = g_missing[id];
  if (!slot) {
    char text[16];
    // An unknown number 42 shows as "#42", which points to the missing text.
    std::snprintf(text, sizeof(text), "#%u", id);
    slot = std::make_unique<std::string>(text);
  }
  return *slot;
}

// The kinds of the arguments that a printf format reads, one letter each in
// the order it reads them: i int, l long, q long long, z size, j intmax,
// t ptrdiff, d double, D long double, s text, p pointer. False for a format
// that no argument list can be checked against: a directive it cannot name,
// positional arguments, or one that writes through its argument.
bool argument_kinds(const char* format, std::string* kinds) {
  kinds->clear();
  if (format == nullptr) return false;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
    // A '*' takes its width from an int argument ahead of the value, so "%*d %s" yields "iis".
    if (*p == '*') {
      *kinds += 'i';
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == '$') return false;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        *kinds += 'i';
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') ++p;
      }
    }
    char length = 'i';
    if (p[0] == 'h') {
      // Arguments of type char and short reach a variadic function as int, so these lengths keep
      // the letter i.
      p += p[1] == 'h' ? 2 : 1;  // promoted to int
    } else if (p[0] == 'l' && p[1] == 'l') {
      length = 'q';
      p += 2;
    } else if (*p == 'l' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L') {
      length = *p++;
    }
    if (*p == '\0') return false;
    if (std::strchr("diouxXc", *p) != nullptr) {
      if (length == 'L') return false;
      // "%lc" reads a wide character rather than a long, so it is turned down instead of being
      // given the wrong letter.
      if (*p == 'c' && length != 'i') return false;
      *kinds += length;
    } else if (std::strchr("fFeEgGaA", *p) != nullptr) {
      // An l before a floating-point conversion changes nothing: "%lf" and "%f" both read a
      // double.
      if (length != 'i' && length != 'l' && length != 'L') return false;
      *kinds += length == 'L' ? 'D' : 'd';
    } else if (*p == 's' || *p == 'p') {
      if (length != 'i') return false;
      *kinds += *p;
    } else {
      return false;
    }
  }
  return true;
}

int copy_text(const std::string& t, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  size_t n = t.size() < size_t(size - 1) ? t.size() : size_t(size - 1);
  std::memcpy(buffer, t.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

void KVXResSetStringtablePath(const char* folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_folder = folder != nullptr ? folder : "";
  g_loaded = false;
  // Texts already handed out by pointer stay valid: the old table is kept, not freed.
  static std::list<std::map<unsigned, std::string>> retired;
  // Moving the map hands over its elements without copying them, so addresses given out earlier
  // stay the same.
  if (!g_texts.empty()) retired.push_back(std::move(g_texts));
  g_texts.clear();
}

const char* KVXResGetLocalStringPtr(unsigned id) { return text_of(id).c_str(); }

int KVXResGetLocalString(unsigned id, char* buffer, int size) {
  return copy_text(text_of(id), buffer, size);
}

int KVXResFormatAgrees(const char* text, const char* builtin) {
  std::string a, b;
  if (!argument_kinds(text, &a) || !argument_kinds(builtin, &b)) return 0;
  // Formats agree when they read the same kinds in the same order: "%d of %s" matches "%i: %s" but
  // not "%s: %d".
  return a == b ? 1 : 0;
}

const char* KVXResFormatText(unsigned id, const char* builtin) {
  const char* text = text_of(id).c_str();
  // The stored text is used only if it reads the same arguments as the built-in one. For a missing
  // text the placeholder reads none, so a built-in with arguments is returned instead.
  return KVXResFormatAgrees(text, builtin) ? text : builtin;
}

int KVXResFormatString(char* buffer, int size, unsigned id, ...) {
  if (buffer == nullptr || size <= 0) return 0;
  va_list ap;
  va_start(ap, id);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The stored text itself is the format, so the arguments must match what it reads;
  // KVXResFormatAgrees can test this beforehand.
  int n = std::vsnprintf(buffer, static_cast<size_t>(size), text_of(id).c_str(), ap);
#pragma GCC diagnostic pop
  va_end(ap);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the full text would need. With size 10 and a text of 25
  // characters, 9 are in the buffer and 9 is returned.
  return n < size ? n : size - 1;
}

int GetStringUtil(uint32_t, unsigned id, char* buffer, int size) {
  return copy_text(text_of(id), buffer, size);
}

int CatStringUtil(uint32_t, unsigned id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  size_t used = strnlen(buffer, static_cast<size_t>(size));
  // No terminator within the given size means there is no room to append, and the buffer is left
  // as it was.
  if (used >= size_t(size)) return 0;
  // Returns the number of characters added, not the total length.
  return copy_text(text_of(id), buffer + used, size - static_cast<int>(used));
}

const char* lpStringAddressUtil(uint32_t, unsigned id) { return text_of(id).c_str(); }

// Unloads nothing, so pointers from lpStringAddressUtil remain usable after the call.
void UnloadStringTablesUtil(uint32_t) {}

}  // extern "C"
