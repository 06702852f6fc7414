// Window state the libraries ask about (enabled, focus, active window) and the
// default beep. Windows are the application's; a test sets the focus and
// active windows.
#pragma once
#include "kvos/types.h"

extern "C" {
// TRUE unless the window was disabled with EnableWindow.
BOOL IsWindowEnabled(HWND window);
HWND GetFocus(void);
HWND GetActiveWindow(void);
BOOL MessageBeep(UINT type);
}

namespace kvui {
void set_focus_window(HWND window);
void set_active_window(HWND window);
// Kept by EnableWindow.
void note_window_enabled(HWND window, BOOL enable);
// Counts for tests.
int beep_count();
void reset_window_state();
}  // namespace kvui
