// The fatal stop ends a death test's child process, so the child writes what
// the callback and the message box received to a file, and the provider
// mirrors its log to another; the parent reads both after exit code 99.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kvadoio/control_block.h"
#include "kvui/ui.h"
#include "runtime/error_path.h"
#include "runtime_fixture.h"

namespace kvtest {

inline std::string g_noticePath;
inline ControlBlock* g_cb = nullptr;
// Set in the child just before the stop, for the leak checker.
inline bool g_stopping = false;

template <class F>
void Stopping(F&& f) {
  g_stopping = true;
  f();
}

inline void AppendNotice(int32_t level, const std::string& text, int32_t a, int32_t b, int32_t c,
                         int32_t d) {
  FILE* f = std::fopen(g_noticePath.c_str(), "ab");
  if (f == nullptr) return;
  std::fprintf(f, "%d %d %d %d %d %zu\n", level, a, b, c, d, text.size());
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

// Level 3 also writes the block's lock counters as they stand then, as level -1.
inline int32_t KV_STDCALL WriteNotice(int32_t level, const char* text, int32_t a, int32_t b, int32_t c,
                                      int32_t d) {
  AppendNotice(level, text, a, b, c, d);
  if (level == 3 && g_cb != nullptr)
    AppendNotice(-1, kvadoio::Sprintf("%d %d %d", g_cb->singleThreadCount, g_cb->criticalRegionCount,
                                      g_cb->getIdentityCount), 0, 0, 0, 0);
  return 0;
}

// Message boxes go to the same file as level -2 with their type as c.
class WritingBoxes : public kvui::Sink {
 public:
  WritingBoxes() { previous_ = kvui::set_sink(this); }
  ~WritingBoxes() override { kvui::set_sink(previous_); }
  int message_box(HWND, const std::string& text, const std::string&, UINT type) override {
    AppendNotice(-2, text, 0, 0, static_cast<int32_t>(type), 0);
    return IDOK;
  }

 private:
  kvui::Sink* previous_ = nullptr;
};

inline std::vector<Notice> ReadNotices(const std::string& path) {
  std::vector<Notice> out;
  std::ifstream in(path, std::ios::binary);
  Notice n;
  size_t size = 0;
  while (in >> n.level >> n.a >> n.b >> n.c >> n.d >> size) {
    in.get();
    n.text.assign(size, '\0');
    in.read(n.text.data(), static_cast<std::streamsize>(size));
    in.get();
    out.push_back(n);
  }
  return out;
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace kvtest
