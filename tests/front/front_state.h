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
#include "front_fixture.h"
#include "globals.h"
#include "kvdbio/handle_api.h"
#include "kvdbio/settings_api.h"

namespace kvtest {

// Starts each test with no global handle, no settings and the library marked as not initialised,
// then puts the earlier state back.
class FrontStateTest : public FrontTest {
 protected:
  FrontStateTest() : FrontTest("front") {}

  void SetUp() override {
    // A fatal failure in the base SetUp returns from that function alone. Without this check the
    // test would go on with an empty root_ and use "/kv.ini".
    ASSERT_NO_FATAL_FAILURE(FrontTest::SetUp());
    saved_mem_ = kvdbio::g_settingsMem;
    saved_initialised_ = kvdbio::g_initialised;
    saved_summit_ = kvdbio::g_summitMode;
    kvdbio::g_global = nullptr;
    kvdbio::g_settings = nullptr;
    kvdbio::g_settingsMem = nullptr;
    kvdbio::g_initialised = false;
    settings_file_ = root_ + "/kv.ini";
    // Copied before setenv, which may invalidate the pointer. The optional keeps an unset variable
    // apart from an empty one, so TearDown can unset it again.
    if (const char* old = getenv("KV_SETTINGS"); old != nullptr) saved_env_ = old;
    setenv("KV_SETTINGS", settings_file_.c_str(), 1);
    kvstrings::reset_dbcs_detection_for_test();
  }

  void TearDown() override {
    // Must run while the test's own globals are still in place; after the restores below it would
    // release the saved ones. The base TearDown comes last, since it removes the folder that holds
    // the settings file.
    kvdbio::ReleaseGlobals();
    for (EncyclopediaHandle* h : made_globals_) FreeKVdB3G(h);
    kvdbio::g_settingsMem = saved_mem_;
    kvdbio::g_initialised = saved_initialised_;
    kvdbio::g_summitMode = saved_summit_;
    if (saved_env_)
      setenv("KV_SETTINGS", saved_env_->c_str(), 1);
    else
      unsetenv("KV_SETTINGS");
    kvstrings::reset_dbcs_detection_for_test();
    FrontTest::TearDown();
  }

  // vKVDBIO_InitGlobal; the handle it makes is freed after the test.
  EncyclopediaHandle* InitGlobal() {
    // Noted here so that TearDown can free it; a null result leaves nothing to free.
    EncyclopediaHandle* h = vKVDBIO_InitGlobal();
    if (h != nullptr) made_globals_.push_back(h);
    return h;
  }

  void WriteSettings(const std::string& text) {
    std::ofstream(settings_file_, std::ios::binary) << text;
  }

  std::string settings_file_;

 private:
  HGLOBAL saved_mem_ = nullptr;
  bool saved_initialised_ = false;
  int32_t saved_summit_ = 0;
  std::optional<std::string> saved_env_;
  std::vector<EncyclopediaHandle*> made_globals_;
};

}  // namespace kvtest
