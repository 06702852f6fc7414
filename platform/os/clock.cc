/*
 * Sends tick counts and pauses through one process-wide clock that can be swapped atomically,
 * falling back to the real one while none is installed.
 */
#include "kvos/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kvos {
namespace {

class RealClock : public Clock {
 public:
  DWORD ticks() override {
    auto d = std::chrono::steady_clock::now().time_since_epoch();
    // The steady clock is not moved by changes to the wall time. The cast keeps the low bits, so
    // the count wraps.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  }
  void sleep(DWORD ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  time_t now() override { return std::time(nullptr); }
};

RealClock g_real;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

// Only the pointer is stored, so the caller must keep the clock alive while it is installed.
Clock* set_clock(Clock* c) { return g_clock.exchange(c); }

Clock& clock() {
  Clock* c = g_clock.load();
  return c != nullptr ? *c : g_real;
}

}  // namespace kvos

extern "C" {
DWORD GetTickCount(void) { return kvos::clock().ticks(); }
void Sleep(DWORD ms) { kvos::clock().sleep(ms); }
}
