/*
 * Checks the server time, which is the installed clock's time plus a settable offset, and the
 * difference between two tick counts.
 */
#include <gtest/gtest.h>

#include "kvappcore/kvdesign_clock.h"
#include "kvappcore/ostrel.h"
#include "kvos/clock.h"

TEST(ServerTime, FollowsTheInstalledClockAndTheServerOffset) {
  kvos::ManualClock manual(1000, 1700000000);
  kvos::Clock* previous = kvos::set_clock(&manual);
  EXPECT_EQ(KVGetServerTime(), 1700000000u);
  // Moves the manual clock on by 5000 ms, hence 5 seconds below.
  Sleep(5000);
  EXPECT_EQ(KVGetServerTime(), 1700000005u);
  KVSetServerTimeOffset(-60);
  EXPECT_EQ(KVGetServerTime(), 1700000005u - 60);
  KVSetServerTimeOffset(0);
  kvos::set_clock(previous);
}

TEST(TickDifference, CountsAcrossTheCounterWrap) {
  EXPECT_EQ(dwMilliDiffClockTick(100, 350), 250u);
  // 0x100 ticks up to the wrap and 0x10 after it.
  EXPECT_EQ(dwMilliDiffClockTick(0xFFFFFF00u, 0x10u), 0x110u);
}
