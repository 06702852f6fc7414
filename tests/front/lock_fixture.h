// A networked file encyclopedia with a fresh lock file, the settings the lock
// reads, a recording user interface and a manual clock.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "globals.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/handle.h"
#include "kvdbio/lock_api.h"
#include "kvdbio/lock_file.h"
#include "kvos/clock.h"
#include "kvos/file.h"
#include "kvui/ui.h"

namespace kvtest {

// Records every box and panel call; answers boxes from a script (then the
// headless default).
class LockUiSink : public kvui::Sink {
 public:
  int message_box(HWND, const std::string& text, const std::string&, UINT type) override {
    boxes.push_back(text);
    types.push_back(type);
    int answer = kvui::default_answer(type);
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    if (on_box) on_box();
    return answer;
  }
  void panel_state(int panel, int shown) override {
    panel_calls.push_back("panel " + std::to_string(panel) + " " + std::to_string(shown));
  }
  void status_text(const std::string& text, int) override { status_texts.push_back(text); }
  bool cancel_state() override { return cancel_after >= 0 && ++cancel_asks > cancel_after; }
  void yield() override {
    ++yields;
    if (on_yield) on_yield();
  }
  void close_unlock_ency() override {
    ++close_requests;
    if (on_close_unlock) on_close_unlock();
  }

  std::vector<std::string> boxes;
  std::vector<UINT> types;
  std::vector<int> answers;
  std::vector<std::string> panel_calls;
  std::vector<std::string> status_texts;
  int cancel_after = -1;  // cancel at the (n+1)th ask; -1 never
  int cancel_asks = 0;
  int yields = 0;
  int close_requests = 0;
  std::function<void()> on_yield;
  std::function<void()> on_close_unlock;
  std::function<void()> on_box;
};

class LockTest : public FrontTest {
 protected:
  LockTest() : FrontTest("lock") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FrontTest::SetUp());
    folder_ = root_ + "/";
    UseSettings();
    std::memcpy(settings_.lockSignature, "QRT5", 4);
    settings_.lockRetryTotal = 3000;
    settings_.lockRetryInterval = 100;
    SetUser("tester");
    kvdbio::g_networkMode = 1;
    global_ = NewHandle();
    kvdbio::g_global = global_;
    UseClock(&clock_);
    UseSink(&ui_);
    ASSERT_EQ(bCreateLockFile(folder_.c_str()), 1);
  }

  void TearDown() override {
    kvos::clear_faults();
    FrontTest::TearDown();
    for (EncyclopediaHandle* h : handles_) delete h;
  }

  // A new file repository in the folder, for real processes on the real
  // clock, with the given lock retry total and interval (ms).
  void UseRepository(DWORD retryTotal, DWORD retryInterval) {
    KVClearEntityRules();
    kvos::set_clock(nullptr);
    settings_.lockRetryTotal = retryTotal;
    settings_.lockRetryInterval = retryInterval;
    ASSERT_EQ(Create_dB3_Databases(folder_.c_str(), 0, 0, 1), 0);
  }

  EncyclopediaHandle* NewHandle() {
    auto* h = new EncyclopediaHandle();
    std::memset(h, 0, sizeof(*h));
    std::snprintf(h->encyPath, sizeof(h->encyPath), "%s", folder_.c_str());
    h->selected = 1;
    h->StoreType = 1;
    handles_.push_back(h);
    return h;
  }

  void SetUser(const char* name) {
    std::memset(settings_.userName, 0, sizeof(settings_.userName));
    std::memcpy(settings_.userName, name, strnlen(name, sizeof(settings_.userName) - 1));
  }

  int Lock(EncyclopediaHandle* h, int mode, uint16_t netId = 5) {
    return bGetLockEncyclopediaPath_E(folder_.c_str(), 1, mode, netId, h);
  }
  int Unlock(EncyclopediaHandle* h, int mode, uint16_t netId = 5) {
    return bGetLockEncyclopediaPath_E(folder_.c_str(), 0, mode, netId, h);
  }

  std::string LockPath() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      if (entry.path().extension() == ".LCK") return entry.path().string();
    return folder_ + "missing.LCK";
  }

  LockFileHeader Header() const {
    LockFileHeader header{};
    std::ifstream in(LockPath(), std::ios::binary);
    in.read(reinterpret_cast<char*>(&header), sizeof(header));
    EXPECT_EQ(in.gcount(), 104);
    return header;
  }

  void WriteHeader(const LockFileHeader& header) {
    std::fstream out(LockPath(), std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
  }

  // Counts as "write/read/update".
  std::string Counts() const {
    LockFileHeader h = Header();
    return std::to_string(h.write.count) + "/" + std::to_string(h.read.count) + "/" +
           std::to_string(h.update.count);
  }

  std::string folder_;  // root_ with its '/'
  EncyclopediaHandle* global_ = nullptr;
  std::vector<EncyclopediaHandle*> handles_;
  kvos::ManualClock clock_;
  LockUiSink ui_;
};

// A child process that takes a lock on the same folder, reports the result on
// a pipe, holds the lock until told and then unlocks (or dies holding it).
class LockHolderProcess {
 public:
  // Uses the real clock: the child waits for its peers, not for a test clock.
  LockHolderProcess(const std::string& folder, int mode, const char* user, uint16_t netId = 9) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      kvos::set_clock(nullptr);
      kvui::set_sink(nullptr);
      std::strncpy(kvdbio::g_settings->userName, user, 7);
      kvdbio::g_settings->lockRetryTotal = 100;
      kvdbio::g_settings->lockRetryInterval = 10;
      EncyclopediaHandle h{};
      std::snprintf(h.encyPath, sizeof(h.encyPath), "%s", folder.c_str());
      char got = static_cast<char>(
          '0' + bGetLockEncyclopediaPath_E(folder.c_str(), 1, mode, netId, &h));
      if (write(up[1], &got, 1) != 1) _exit(3);
      char order = 0;
      if (read(down[0], &order, 1) != 1 || order == 'd') _exit(0);  // dies holding it
      got = static_cast<char>('0' + bGetLockEncyclopediaPath_E(folder.c_str(), 0, mode, netId, &h));
      if (write(up[1], &got, 1) != 1) _exit(3);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    up_ = up[0];
    down_ = down[1];
  }
  ~LockHolderProcess() { Finish('d'); }

  // Result of the child's lock: 1 granted, 0 refused, -1 no answer.
  int Locked() {
    char got = 0;
    return read(up_, &got, 1) == 1 ? got - '0' : -1;
  }
  // Tells the child to unlock; returns the unlock's result.
  int Unlock() {
    char order = 'u';
    if (write(down_, &order, 1) != 1) return -1;
    char got = 0;
    int r = read(up_, &got, 1) == 1 ? got - '0' : -1;
    Finish('u');
    return r;
  }
  // Ends the child without an unlock.
  void Die() { Finish('d'); }

 private:
  void Finish(char order) {
    if (pid_ <= 0) return;
    if (down_ >= 0) {
      if (order == 'd') {
        char c = 'd';
        (void)!write(down_, &c, 1);
      }
      close(down_);
      down_ = -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (up_ >= 0) close(up_);
    up_ = -1;
  }
  pid_t pid_ = -1;
  int up_ = -1;
  int down_ = -1;
};

}  // namespace kvtest
