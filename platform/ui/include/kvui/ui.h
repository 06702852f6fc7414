// Message boxes, window enabling and the dialog library (kvidlg), all through
// one process-wide sink. The application, or a test, installs its own sink; the
// default one writes each text to standard error and answers Cancel or No where
// offered, else OK, so a process without a user never waits.
#pragma once
#include <string>
#include "kvos/types.h"

enum : UINT {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_ABORTRETRYIGNORE = 0x0002,
  MB_YESNOCANCEL = 0x0003,
  MB_YESNO = 0x0004,
  MB_RETRYCANCEL = 0x0005,
  MB_ICONHAND = 0x0010,
  MB_ICONSTOP = 0x0010,
  MB_ICONERROR = 0x0010,
  MB_ICONQUESTION = 0x0020,
  MB_ICONEXCLAMATION = 0x0030,
  MB_ICONWARNING = 0x0030,
  MB_ICONINFORMATION = 0x0040,
  MB_ICONASTERISK = 0x0040,
  MB_DEFBUTTON2 = 0x0100,
  MB_APPLMODAL = 0x0000,
  MB_SYSTEMMODAL = 0x1000,
  MB_TASKMODAL = 0x2000,
  MB_SETFOREGROUND = 0x10000,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

namespace kvui {

class Sink {
 public:
  virtual ~Sink() = default;
  // Returns the button chosen (IDOK, IDCANCEL, ...).
  virtual int message_box(HWND owner, const std::string& text, const std::string& caption,
                          UINT type) = 0;
  virtual void enable_window(HWND, BOOL) {}
  // Status panel and report dialog of the dialog library.
  virtual void status(const std::string& /*text*/) {}
  virtual void report(const std::string& /*title*/, const std::string& /*text*/) {}
  virtual bool cancelled() { return false; }
  // The dialog library's busy panel and yielding (kvidlg.h). The defaults keep
  // a headless process moving: panel calls do nothing, no cancel, no yield.
  virtual void panel_state(int /*panel*/, int /*shown*/) {}
  virtual void status_text(const std::string& text, int /*part*/) { status(text); }
  virtual bool cancel_state() { return cancelled(); }
  virtual void yield() {}
  // Asked to make the browser give up the encyclopedia lock it holds.
  virtual void close_unlock_ency() {}
  // Whether a window is minimised (the lock panel is not used then).
  virtual bool window_minimised(HWND) { return false; }
  // The dialog library's notice that the encyclopedia's objects changed.
  virtual void adjust_for_new_object(DWORD /*value*/) {}
};

// The default answer of a headless process for a box of this type.
int default_answer(UINT type);

// Installs a sink (null restores the default one); returns the previous one.
Sink* set_sink(Sink* sink);
Sink& sink();

}  // namespace kvui

extern "C" {
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindow(HWND window);
}
