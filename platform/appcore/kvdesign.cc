#include "kvappcore/kvdesign.h"

#include <atomic>
#include <mutex>

#include "kvos/error.h"

namespace {
std::mutex g_mutex;
std::vector<std::string> g_qa;
std::atomic<int> g_cursor_depth{0};
}  // namespace

extern "C" {

uint32_t dwMilliDiffClockTick(uint32_t earlier, uint32_t later) { return later - earlier; }

void ExSetCursorWait(const char*, int) { ++g_cursor_depth; }

void ExResetCursorWait(const char*, int) {
  if (g_cursor_depth.load() > 0) --g_cursor_depth;
}

void QAMessageOrErrorLog(const char* text) {
  std::string t = text != nullptr ? text : "";
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Bounded, so a long-running process does not grow without end.
    if (g_qa.size() >= 1000) g_qa.erase(g_qa.begin());
    g_qa.push_back(t);
  }
  OutputDebugStringA((t + "\n").c_str());
}

}  // extern "C"

namespace kvappcore {

std::vector<std::string> qa_messages() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_qa;
}

void clear_qa_messages() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_qa.clear();
}

int cursor_wait_depth() { return g_cursor_depth.load(); }

}  // namespace kvappcore
