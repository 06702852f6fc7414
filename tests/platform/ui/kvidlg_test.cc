/*
 * Checks that the KVUI_ calls are passed on to the installed sink, and what they answer without
 * one.
 */
#include "kvui/kvidlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvui/ui.h"

namespace {

// Panel and text calls share one list, so their relative order is checked as well; yields and
// closes are just counted.
class PanelSink : public kvui::Sink {
 public:
  int message_box(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
  void panel_state(int panel, int shown) override { calls.push_back("panel " + std::to_string(panel) + " " + std::to_string(shown)); }
  void status_text(const std::string& text, int part) override { calls.push_back("text " + std::to_string(part) + " " + text); }
  bool cancel_state() override { return cancel; }
  void yield() override { ++yields; }
  void close_unlock_ency() override { ++closes; }
  std::vector<std::string> calls;
  bool cancel = false;
  int yields = 0;
  int closes = 0;
};

TEST(DialogLibrary, PanelCallsReachTheInstalledSink) {
  PanelSink sink;
  kvui::Sink* previous = kvui::set_sink(&sink);
  KVUI_SetPanelState(0, 1);
  KVUI_SetStatusText("busy", 1);
  // Null text arrives as an empty string, hence the entry "text 1 " with nothing after the blank.
  KVUI_SetStatusText(nullptr, 1);
  EXPECT_EQ(KVUI_GetCancelState(), 0);
  sink.cancel = true;
  EXPECT_EQ(KVUI_GetCancelState(), 1);
  KVUI_VBYield();
  KVUI_CloseUnlockEncy();
  KVUI_SetPanelState(0, 0);
  // The sink lives on this stack frame and must be uninstalled before it goes. The checks above
  // are EXPECTs, which do not return early and skip this.
  kvui::set_sink(previous);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"panel 0 1", "text 1 busy", "text 1 ", "panel 0 0"}));
  EXPECT_EQ(sink.yields, 1);
  EXPECT_EQ(sink.closes, 1);
}

TEST(DialogLibrary, HeadlessDefaultsNeverCancelNorMinimise) {
  EXPECT_EQ(KVUI_GetCancelState(), 0);
  int window = 0;
  EXPECT_FALSE(IsIconic(&window));
}

}  // namespace
