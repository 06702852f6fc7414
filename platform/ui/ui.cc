/*
 * Routes message boxes and window enabling to the current sink, an atomic pointer in which null
 * stands for the stderr sink. Each call looks the sink up afresh, so a replacement takes effect
 * from the next call.
 */
#include "kvui/ui.h"
#include "kvui/window.h"

#include <atomic>
#include <cstdio>

namespace kvui {
namespace {

class StderrSink : public Sink {
 public:
  int message_box(HWND, const std::string& text, const std::string& caption, UINT type) override {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return default_answer(type);
  }
  void status(const std::string& text) override {
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
  }
  void report(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "[%s]\n%s\n", title.c_str(), text.c_str());
  }
};

StderrSink g_default;
std::atomic<Sink*> g_sink{nullptr};

}  // namespace

int default_answer(UINT type) {
  // The low four bits hold the button set. MB_YESNO with MB_ICONQUESTION is 0x24, which masks to 4
  // and gives IDNO.
  switch (type & 0x0f) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_YESNOCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDOK;
  }
}

// Ownership stays with the caller: a sink must outlive its installation and the calls still
// running in it.
Sink* set_sink(Sink* s) { return g_sink.exchange(s); }

Sink& sink() {
  Sink* s = g_sink.load();
  return s != nullptr ? *s : g_default;
}

}  // namespace kvui

extern "C" {

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  return kvui::sink().message_box(owner, text != nullptr ? text : "",
                                  caption != nullptr ? caption : "", type);
}

BOOL EnableWindow(HWND window, BOOL enable) {
  kvui::note_window_enabled(window, enable);
  kvui::sink().enable_window(window, enable);
  return TRUE;
}

BOOL IsWindow(HWND window) { return window != nullptr; }

}  // extern "C"
