// The maker's application core library (kvdesign): tick differences, the wait
// cursor and the quality-assurance message log.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// Milliseconds from tick count `earlier` to `later`, across the counter's wrap.
uint32_t dwMilliDiffClockTick(uint32_t earlier, uint32_t later);
// Wait cursor on and off; the caller names its source and line.
void ExSetCursorWait(const char* source, int line);
void ExResetCursorWait(const char* source, int line);
// A message for the people testing the application: kept and sent to the
// debugger output, never shown to a user.
void QAMessageOrErrorLog(const char* text);
}

namespace kvappcore {
// The QA messages logged so far in this process, oldest first (for tests).
std::vector<std::string> qa_messages();
void clear_qa_messages();
// Wait-cursor depth: ExSetCursorWait calls not yet reset.
int cursor_wait_depth();
}  // namespace kvappcore
