// The application core library (kvdesign): tick differences and the wait cursor.
#pragma once
#include <cstdint>

extern "C" {
// Milliseconds from tick count `earlier` to `later`, across the counter's wrap.
uint32_t dwMilliDiffClockTick(uint32_t earlier, uint32_t later);
// Wait cursor on and off; the caller names its source and line.
void ExSetCursorWait(const char* source, int line);
void ExResetCursorWait(const char* source, int line);
}

namespace kvappcore {
// ExSetCursorWait calls not yet reset (for tests).
int cursor_wait_depth();
}  // namespace kvappcore
