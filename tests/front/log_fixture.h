// A settings record, a global handle with a log context, an encyclopedia
// folder, a program folder and a log folder in a fresh temporary folder, the
// clock pinned at 2026-06-15 12:34:56 UTC and the time zone at UTC.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "globals.h"
#include "kvdbio/log_api.h"
#include "kvos/clock.h"
#include "kvos/file.h"
#include "kvui/ui.h"
#include "log.h"
#include "packed.h"

namespace kvtest {

// Keeps every message box and answers OK.
class RecordingSink : public kvui::Sink {
 public:
  int message_box(HWND owner, const std::string& text, const std::string& caption,
                  UINT type) override {
    boxes.push_back({owner, text, caption, type});
    return IDOK;
  }
  void enable_window(HWND window, BOOL enable) override {
    enables.push_back({window, enable});
  }
  struct Box {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
  };
  std::vector<Box> boxes;
  std::vector<std::pair<HWND, BOOL>> enables;
};

class LogTest : public FrontTest {
 protected:
  static constexpr time_t kPinned = 1781526896;  // 2026-06-15 12:34:56 UTC

  LogTest() : FrontTest("log") {}

  void SetUp() override {
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. When TZ was unset, had_tz_ stays false and TearDown removes the variable instead
    // of setting it to an empty text.
    if (const char* old = getenv("TZ"); old != nullptr) saved_tz_ = old, had_tz_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_NO_FATAL_FAILURE(FrontTest::SetUp());
    ency_ = MakeFolder("ency");
    program_ = MakeFolder("prog");
    logs_ = MakeFolder("logs");

    // The handle and the context are zeroed before any of their fields are filled; clearing them
    // later would wipe the paths and the context pointer.
    std::memset(static_cast<void*>(&global_), 0, sizeof(global_));
    UseSettings();
    std::memset(context_, 0, sizeof(context_));
    kvdbio::g_global = &global_;
    kvdbio::g_networkMode = 0;
    global_.logContext = context_;
    std::snprintf(global_.encyPath, sizeof(global_.encyPath), "%s", ency_.c_str());
    std::snprintf(settings_.programFolder, sizeof(settings_.programFolder), "%s", program_.c_str());
    std::snprintf(settings_.logFolder, sizeof(settings_.logFolder), "%s", logs_.c_str());
    // Seven bytes are six letters and the terminator; the title below likewise copies five letters
    // plus one.
    std::memcpy(settings_.userName, "jsmith", 7);
    std::memcpy(settings_.appTitle, "MyApp", 6);
    settings_.generalLog = 1;

    clock_ = new kvos::ManualClock(1000, kPinned);
    UseClock(clock_);
    UseSink(&sink_);
  }

  void TearDown() override {
    // The IO log handle outlives the call that opened it, so without this the next test would go
    // on writing to this test's file.
    CloseIOLog();
    kvos::clear_faults();
    FrontTest::TearDown();
    // Freed after the base teardown, so the pointer handed to UseClock stays valid while that
    // runs.
    delete clock_;
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // The file name is appended without a separator, so the folder strings must end in one to name a
  // file inside the folder.
  std::string EncyLog() const { return ency_ + "ency.log"; }
  std::string GeneralLog() const { return logs_ + "kvdbio.log"; }
  std::string IoLog() const { return program_ + "IO.log"; }
  uint32_t ErrorCount() const {
    uint32_t n;
    // Copied out bytewise because the context is a plain byte array, with no promise that this
    // offset is aligned for a uint32_t.
    std::memcpy(&n, context_ + kvdbio::kLogContextErrorCount, sizeof(n));
    return n;
  }

  std::string ency_, program_, logs_;
  EncyclopediaHandle global_;
  uint8_t context_[2400];
  kvos::ManualClock* clock_ = nullptr;
  RecordingSink sink_;

 private:
  std::string saved_tz_;
  bool had_tz_ = false;
};

}  // namespace kvtest
