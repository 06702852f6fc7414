// The set-up every front-library fixture shares: a fresh temporary folder,
// removed afterwards, and the process-wide handle, settings, network mode,
// clock and user interface put back as they were.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "globals.h"
#include "kvdbio/handle.h"
#include "kvdbio/settings.h"
#include "kvos/clock.h"
#include "kvui/ui.h"

namespace kvtest {

class FrontTest : public ::testing::Test {
 protected:
  // The folder is named /tmp/kv-<tag>-XXXXXX.
  explicit FrontTest(const char* tag) : tag_(tag) {}

  void SetUp() override {
    saved_global_ = kvdbio::g_global;
    saved_settings_ = kvdbio::g_settings;
    saved_network_ = kvdbio::g_networkMode;
    std::string tmpl = "/tmp/kv-" + tag_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }

  void TearDown() override {
    if (sink_saved_) kvui::set_sink(saved_sink_);
    if (clock_saved_) kvos::set_clock(saved_clock_);
    kvdbio::g_global = saved_global_;
    kvdbio::g_settings = saved_settings_;
    kvdbio::g_networkMode = saved_network_;
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  // Makes root_/name/ and returns it, ending in '/'.
  std::string MakeFolder(const char* name) const {
    std::string folder = root_ + "/" + name + "/";
    std::filesystem::create_directories(folder);
    return folder;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // Clears the test's settings record and makes it the process's.
  void UseSettings() {
    std::memset(static_cast<void*>(&settings_), 0, sizeof(settings_));
    kvdbio::g_settings = &settings_;
  }

  // Installs a user interface or clock until the end of the test.
  void UseSink(kvui::Sink* sink) {
    kvui::Sink* previous = kvui::set_sink(sink);
    if (!sink_saved_) saved_sink_ = previous, sink_saved_ = true;
  }
  void UseClock(kvos::Clock* clock) {
    kvos::Clock* previous = kvos::set_clock(clock);
    if (!clock_saved_) saved_clock_ = previous, clock_saved_ = true;
  }

  std::string root_;  // no trailing '/'
  GlobalSettings settings_{};

 private:
  std::string tag_;
  EncyclopediaHandle* saved_global_ = nullptr;
  GlobalSettings* saved_settings_ = nullptr;
  int32_t saved_network_ = 0;
  kvui::Sink* saved_sink_ = nullptr;
  kvos::Clock* saved_clock_ = nullptr;
  bool sink_saved_ = false;
  bool clock_saved_ = false;
};

}  // namespace kvtest
