/*
 * Measures text through a replaceable callback held under a mutex. GetTextExtentPoint32A copies
 * the callback out and calls it after the lock is released, so a measurer may install another one
 * without deadlocking.
 */
#include "kvui/gdi.h"

#include <mutex>

namespace {
std::mutex g_mutex;
kvui::TextMeasurer g_measurer;

SIZE fixed_cells(HDC, const std::string& bytes) {
  // Three bytes measure 24 by 16; an empty text still has height 16.
  return SIZE{static_cast<LONG>(bytes.size()) * 8, 16};
}
}  // namespace

namespace kvui {
void set_text_measurer(TextMeasurer measurer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_measurer = std::move(measurer);
}
}  // namespace kvui

extern "C" BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  if (size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  std::string bytes(text == nullptr ? "" : std::string(text, static_cast<size_t>(count)));
  kvui::TextMeasurer m;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    m = g_measurer;
  }
  *size = m ? m(dc, bytes) : fixed_cells(dc, bytes);
  return TRUE;
}
