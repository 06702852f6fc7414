// Saves the front library's process-wide state around a test and gives it a
// settings file of its own in a fresh temporary folder (named by KV_SETTINGS).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dbcs.h"
#include "globals.h"
#include "kvdbio/handle_api.h"
#include "kvdbio/settings_api.h"

namespace kvtest {

class FrontStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_global_ = kvdbio::g_global;
    saved_settings_ = kvdbio::g_settings;
    saved_mem_ = kvdbio::g_settingsMem;
    saved_initialised_ = kvdbio::g_initialised;
    saved_network_ = kvdbio::g_networkMode;
    saved_summit_ = kvdbio::g_summitMode;
    kvdbio::g_global = nullptr;
    kvdbio::g_settings = nullptr;
    kvdbio::g_settingsMem = nullptr;
    kvdbio::g_initialised = false;
    char tmpl[] = "/tmp/kv-front-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    settings_file_ = root_ + "/kv.ini";
    if (const char* old = getenv("KV_SETTINGS"); old != nullptr) saved_env_ = old;
    setenv("KV_SETTINGS", settings_file_.c_str(), 1);
    kvstrings::reset_dbcs_detection_for_test();
  }

  void TearDown() override {
    kvdbio::ReleaseGlobals();
    for (EncyclopediaHandle* h : made_globals_) FreeKVdB3G(h);
    kvdbio::g_global = saved_global_;
    kvdbio::g_settings = saved_settings_;
    kvdbio::g_settingsMem = saved_mem_;
    kvdbio::g_initialised = saved_initialised_;
    kvdbio::g_networkMode = saved_network_;
    kvdbio::g_summitMode = saved_summit_;
    if (saved_env_)
      setenv("KV_SETTINGS", saved_env_->c_str(), 1);
    else
      unsetenv("KV_SETTINGS");
    kvstrings::reset_dbcs_detection_for_test();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // vKVDBIO_InitGlobal; the handle it makes is freed after the test.
  EncyclopediaHandle* InitGlobal() {
    EncyclopediaHandle* h = vKVDBIO_InitGlobal();
    if (h != nullptr) made_globals_.push_back(h);
    return h;
  }

  void WriteSettings(const std::string& text) {
    std::ofstream(settings_file_, std::ios::binary) << text;
  }

  std::string root_;
  std::string settings_file_;

 private:
  EncyclopediaHandle* saved_global_ = nullptr;
  GlobalSettings* saved_settings_ = nullptr;
  HGLOBAL saved_mem_ = nullptr;
  bool saved_initialised_ = false;
  int32_t saved_network_ = 0;
  int32_t saved_summit_ = 0;
  std::optional<std::string> saved_env_;
  std::vector<EncyclopediaHandle*> made_globals_;
};

}  // namespace kvtest
