/*
 * Checks that Sleep and GetTickCount follow an installed ManualClock; each test puts the previous
 * clock back at its end, because later code would otherwise keep using a local object.
 */
#include "kvos/clock.h"

#include <gtest/gtest.h>

TEST(ManualClock, PausesCostNoRealTimeAndMoveTheTicks) {
  kvos::ManualClock manual(5000);
  kvos::Clock* previous = kvos::set_clock(&manual);
  DWORD start = GetTickCount();
  Sleep(30000);
  EXPECT_EQ(GetTickCount() - start, 30000u);
  kvos::set_clock(previous);
}

TEST(ManualClock, TickCountWrapsLikeA32BitCounter) {
  kvos::ManualClock manual(0xFFFFFFF0u);
  kvos::Clock* previous = kvos::set_clock(&manual);
  DWORD start = GetTickCount();
  // 0xFFFFFFF0 + 0x20 wraps to 0x10, and the unsigned difference is still 0x20.
  manual.advance(0x20);
  EXPECT_EQ(GetTickCount() - start, 0x20u);
  kvos::set_clock(previous);
}
