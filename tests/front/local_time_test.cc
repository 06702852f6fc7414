#include "local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

namespace {

class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = getenv("TZ"); old != nullptr) saved_ = old, had_ = true;
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void Use(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

struct Zone {
  const char* name;
  const char* tz;
  int year, month, day;  // a day with a change of offset; the days around it are walked too
};

class KeptAnswersTest : public ZoneTest, public ::testing::WithParamInterface<Zone> {};

// Every 7 minutes and 13 seconds over three days around each change, both
// ways, as the C library answers: gaps, repeated hours and half-hour offsets.
TEST_P(KeptAnswersTest, AreTheCLibrarysAnswers) {
  const Zone& zone = GetParam();
  Use(zone.tz);
  struct tm noon {};
  noon.tm_year = zone.year - 1900;
  noon.tm_mon = zone.month - 1;
  noon.tm_mday = zone.day;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  time_t middle = mktime(&noon);
  for (time_t t = middle - 36 * 3600; t < middle + 36 * 3600; t += 433) {
    struct tm expected {}, got {};
    ASSERT_NE(localtime_r(&t, &expected), nullptr);
    ASSERT_TRUE(kvdbio::time_to_local(t, &got));
    char a[64], b[64];
    std::strftime(a, sizeof a, "%Y-%m-%d %H:%M:%S %z %j %w", &expected);
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S %z %j %w", &got);
    ASSERT_STREQ(b, a) << t;
    ASSERT_EQ(got.tm_isdst, expected.tm_isdst) << t;
    // And back from the local fields, which may name a time in a gap or twice.
    struct tm fields = expected;
    fields.tm_isdst = -1;
    time_t back = mktime(&fields);
    ASSERT_EQ(kvdbio::local_to_time(expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday,
                                    expected.tm_hour, expected.tm_min, expected.tm_sec),
              back)
        << a;
  }
  // Local times that do not exist, and fields out of range, as mktime carries them over.
  const int odd[][6] = {{zone.year, zone.month, zone.day, 2, 30, 0},
                        {zone.year, zone.month, zone.day, 3, 30, 0},
                        {zone.year, 2, 30, 10, 0, 0},
                        {zone.year, 13, 1, 0, 0, 0},
                        {zone.year, 6, 1, 24, 61, 75}};
  for (const auto& f : odd) {
    struct tm t {};
    t.tm_year = f[0] - 1900;
    t.tm_mon = f[1] - 1;
    t.tm_mday = f[2];
    t.tm_hour = f[3];
    t.tm_min = f[4];
    t.tm_sec = f[5];
    t.tm_isdst = -1;
    time_t expected = mktime(&t);
    EXPECT_EQ(kvdbio::local_to_time(f[0], f[1], f[2], f[3], f[4], f[5]), expected)
        << f[0] << "-" << f[1] << "-" << f[2] << " " << f[3] << ":" << f[4] << ":" << f[5];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, KeptAnswersTest,
    ::testing::Values(Zone{"Berlin_spring", "CET-1CEST,M3.5.0,M10.5.0/3", 2026, 3, 29},
                      Zone{"Berlin_autumn", "CET-1CEST,M3.5.0,M10.5.0/3", 2026, 10, 25},
                      Zone{"StJohns_spring", "NST3:30NDT,M3.2.0,M11.1.0", 2026, 3, 8},
                      Zone{"StJohns_autumn", "NST3:30NDT,M3.2.0,M11.1.0", 2026, 11, 1},
                      Zone{"LordHowe_spring", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 2026, 10, 4},
                      Zone{"LordHowe_autumn", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 2026, 4, 5},
                      Zone{"UTC", "UTC0", 2026, 1, 1}),
    [](const ::testing::TestParamInfo<Zone>& info) { return std::string(info.param.name); });

TEST_F(ZoneTest, AChangeOfZoneIsSeenAtTheNextCall) {
  Use("UTC0");
  const time_t t = 1781524800;  // 2026-06-15 12:00:00 UTC
  struct tm local {};
  ASSERT_TRUE(kvdbio::time_to_local(t, &local));
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(kvdbio::local_to_time(2026, 6, 15, 12, 0, 0), t);
  // The same hours asked again after the zone moved: nothing kept answers.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ASSERT_TRUE(kvdbio::time_to_local(t, &local));
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(kvdbio::local_to_time(2026, 6, 15, 12, 0, 0), t - 2 * 3600);
  unsetenv("TZ");
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(kvdbio::local_to_time(2026, 6, 15, 12, 0, 0), t);
}

}  // namespace
