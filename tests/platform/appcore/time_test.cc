#include <gtest/gtest.h>

#include "kvappcore/kvdesign.h"
#include "kvappcore/ostrel.h"
#include "kvos/clock.h"

TEST(ServerTime, FollowsTheInstalledClockAndTheServerOffset) {
  kvos::ManualClock manual(1000, 1700000000);
  kvos::Clock* previous = kvos::set_clock(&manual);
  EXPECT_EQ(KVGetServerTime(), 1700000000u);
  Sleep(5000);
  EXPECT_EQ(KVGetClientTime(), 1700000005u);
  KVSetServerTimeOffset(-60);
  EXPECT_EQ(KVGetServerTime(), 1700000005u - 60);
  KVSetServerTimeOffset(0);
  kvos::set_clock(previous);
}

TEST(TickDifference, CountsAcrossTheCounterWrap) {
  EXPECT_EQ(dwMilliDiffClockTick(100, 350), 250u);
  EXPECT_EQ(dwMilliDiffClockTick(0xFFFFFF00u, 0x10u), 0x110u);
}

TEST(QaLog, KeepsTheMessagesInOrder) {
  kvappcore::clear_qa_messages();
  QAMessageOrErrorLog("one");
  QAMessageOrErrorLog(nullptr);
  EXPECT_EQ(kvappcore::qa_messages(), (std::vector<std::string>{"one", ""}));
  kvappcore::clear_qa_messages();
}
