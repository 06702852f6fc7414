// A control block on the scripted provider with a manual clock, a status
// callback and a message-box sink that keep what they are given.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kvado/ado.h"
#include "kvado/scripted.h"
#include "kvadoio/kvadoio.h"
#include "kvos/clock.h"
#include "kvui/ui.h"
#include "runtime/control_block_internal.h"

namespace kvtest {

struct Notice {
  int32_t level;
  std::string text;
  int32_t a, b, c, d;
};

// The status callback is a plain function without a context argument, so its notices need a place
// it can reach without an object. The list outlives single tests, which is why the fixture clears
// it.
inline std::vector<Notice>& Notices() {
  static std::vector<Notice> notices;
  return notices;
}

inline int32_t KV_STDCALL RecordNotice(int32_t level, const char* text, int32_t a, int32_t b, int32_t c,
                                       int32_t d) {
  // The text is copied, so the caller's buffer need not outlive the call. A null text is kept as
  // an empty string.
  Notices().push_back({level, text != nullptr ? text : "", a, b, c, d});
  return 17;
}

struct Box {
  std::string text;
  UINT type;
};

// Installs itself on construction and puts the previous sink back on destruction, so sinks must be
// destroyed in the reverse order of their creation.
class BoxSink : public kvui::Sink {
 public:
  BoxSink() { previous_ = kvui::set_sink(this); }
  ~BoxSink() override { kvui::set_sink(previous_); }
  int message_box(HWND, const std::string& text, const std::string&, UINT type) override {
    boxes.push_back({text, type});
    // Answers at once, so no test waits for a user.
    return IDOK;
  }
  std::vector<Box> boxes;

 private:
  kvui::Sink* previous_ = nullptr;
};

class RuntimeTest : public ::testing::Test {
 public:
  static constexpr const char* kConnect = "Provider=SQLOLEDB.1;Data Source=srv;User ID=kv;Password=secret";

  RuntimeTest() : script(scope.script()) {
    Notices().clear();
    previousClock_ = kvos::set_clock(&clock);
    EXPECT_EQ(KVADOIO_MallocControlBlock(&cb), 0);
    cb->statusCallback = &RecordNotice;
    cb->ADORetryCount = 3;
    cb->ADORetryWait = 25;
    cb->IOId = 4711;
    cb->callItem = 90001;
    cb->callWorkspace = 7;
    cb->singleThreadMode = 1;
    cb->ServerKind = 1;
  }
  ~RuntimeTest() override {
    // Done in the destructor body, while the scope, the script and the clock are still alive,
    // because members are destroyed after it.
    KVADOIO_FreeControlBlock(&cb);
    kvos::set_clock(previousClock_);
  }

  // Opens a scripted connection into the slot.
  kvado::ConnectionPtr Open(int slot) {
    kvado::ConnectionPtr c = kvado::Connection::Create();
    c->Open(kConnect);
    kvadoio::StoreConnection(cb, slot, c);
    return c;
  }

  std::vector<Notice> NoticesAt(int32_t level) const {
    std::vector<Notice> out;
    for (const Notice& n : Notices())
      if (n.level == level) out.push_back(n);
    return out;
  }

  // The scripted log without the connects, which every test makes alike.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of the line.
    for (const std::string& line : script.lines())
      if (line.rfind("connect ", 0) != 0) out.push_back(line);
    return out;
  }

  // Must be declared before script, which the constructor binds to this object's script.
  kvado::scripted::Scope scope;
  kvado::scripted::Script& script;
  kvos::ManualClock clock{1000};
  BoxSink boxes;
  ControlBlock* cb = nullptr;

 private:
  kvos::Clock* previousClock_ = nullptr;
};

}  // namespace kvtest
