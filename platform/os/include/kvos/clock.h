// Tick count, pauses and the wall clock. Everything that waits or stamps a time
// reads it here, so a test can install a manual clock and no wait costs real time.
#pragma once
#include <ctime>
#include "kvos/types.h"

namespace kvos {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DWORD ticks() = 0;          // milliseconds since an arbitrary start, wrapping
  virtual void sleep(DWORD ms) = 0;   // a pause of ms milliseconds
  virtual time_t now() = 0;           // seconds since the epoch
};

// A clock that moves only when told to, or by the pauses taken on it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(DWORD start_ticks = 1000, time_t start_time = 1700000000)
      : ticks_(start_ticks), time_ms_(static_cast<long long>(start_time) * 1000) {}
  DWORD ticks() override { return ticks_; }
  void sleep(DWORD ms) override { advance(ms); }
  time_t now() override { return static_cast<time_t>(time_ms_ / 1000); }
  void advance(DWORD ms) {
    ticks_ += ms;
    time_ms_ += ms;
  }
  void set_time(time_t t) { time_ms_ = static_cast<long long>(t) * 1000; }

 private:
  DWORD ticks_;
  long long time_ms_;
};

// Installs a clock for the process (null restores the real one); returns the previous one.
Clock* set_clock(Clock* clock);
Clock& clock();

}  // namespace kvos

extern "C" {
DWORD GetTickCount(void);
void Sleep(DWORD ms);
}
