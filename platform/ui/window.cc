/*
 * Keeps process-wide window state: a mutex-guarded set of disabled windows, and atomics for focus,
 * active window and beep count. Only disabled windows are stored, so an unknown window counts as
 * enabled; null is not stored and is reported as disabled.
 */
#include "kvui/window.h"

#include <atomic>
#include <mutex>
#include <set>

namespace kvui {
namespace {

std::mutex g_mutex;
std::set<HWND> g_disabled;
std::atomic<HWND> g_focus{nullptr};
std::atomic<HWND> g_active{nullptr};
std::atomic<int> g_beeps{0};

}  // namespace

void set_focus_window(HWND window) { g_focus = window; }
void set_active_window(HWND window) { g_active = window; }

void note_window_enabled(HWND window, BOOL enable) {
  if (window == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (enable)
    g_disabled.erase(window);
  else
    g_disabled.insert(window);
}

int beep_count() { return g_beeps; }

// Focus, active window and beeps are read without this lock, so a concurrent reader can see a
// partly reset state.
void reset_window_state() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_disabled.clear();
  g_focus = nullptr;
  g_active = nullptr;
  g_beeps = 0;
}

}  // namespace kvui

extern "C" {

BOOL IsWindowEnabled(HWND window) {
  if (window == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(kvui::g_mutex);
  return kvui::g_disabled.count(window) == 0 ? TRUE : FALSE;
}

HWND GetFocus(void) { return kvui::g_focus; }
HWND GetActiveWindow(void) { return kvui::g_active; }

BOOL MessageBeep(UINT) {
  ++kvui::g_beeps;
  return TRUE;
}

}  // extern "C"
