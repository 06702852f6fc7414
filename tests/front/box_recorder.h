// A user interface that keeps every message box and answers OK, installed for
// as long as it lives.
#pragma once
#include <string>
#include <vector>

#include "kvui/ui.h"

namespace kvtest {

class BoxRecorder : public kvui::Sink {
 public:
  BoxRecorder() { previous_ = kvui::set_sink(this); }
  ~BoxRecorder() override { kvui::set_sink(previous_); }
  int message_box(HWND, const std::string& text, const std::string& caption, UINT) override {
    texts.push_back(text);
    captions.push_back(caption);
    return IDOK;
  }
  std::vector<std::string> texts;
  std::vector<std::string> captions;

 private:
  kvui::Sink* previous_ = nullptr;
};

}  // namespace kvtest
