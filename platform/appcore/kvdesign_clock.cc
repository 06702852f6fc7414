/*
 * Counts nested wait cursors for the whole process and measures elapsed ticks; the cursor names
 * and numbers passed in are ignored.
 */
#include "kvappcore/kvdesign_clock.h"

#include <atomic>

namespace {
std::atomic<int> g_cursor_depth{0};
}  // namespace

extern "C" {

// Unsigned subtraction stays right across one wrap of the tick counter: from 0xFFFFFFF0 to 0x10
// gives 0x20.
uint32_t dwMilliDiffClockTick(uint32_t earlier, uint32_t later) { return later - earlier; }

void ExSetCursorWait(const char*, int) { ++g_cursor_depth; }

void ExResetCursorWait(const char*, int) {
  // A reset without a matching set leaves the depth at zero.
  if (g_cursor_depth.load() > 0) --g_cursor_depth;
}

}  // extern "C"

namespace kvappcore {
int cursor_wait_depth() { return g_cursor_depth.load(); }
}  // namespace kvappcore
