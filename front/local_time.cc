/*
 * Converts between local date fields and seconds since 1970, keeping the C library's answer for an
 * hour and working out the minutes and seconds by arithmetic. Both public functions take the
 * mutex, let watch_zone empty the two tables if the zone changed, and only then look up their
 * hour, so an answer from an old zone is not used. A missing hour is asked of the library and
 * stored with a flag saying whether the offset is steady around it. Hours that are not steady go
 * to the library on every call.
 */
#include "local_time.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kvos/clock.h"

namespace kvdbio {
namespace {

constexpr const char* kZoneFile = "/etc/localtime";
constexpr DWORD kZoneFileCheckMs = 1000;
// 4096 hours are about 170 days. Two hours exactly 4096 apart share a slot, and the later request
// replaces the earlier one.
constexpr size_t kSlots = 4096;  // hours kept each way, by hour number
constexpr time_t kHour = 3600;
// An hour is taken as one offset only when none changes this near it, so
// that neither a gap nor a repeated hour can fall inside it.
constexpr time_t kClearance = 4 * kHour;

// Local civil hour (days since 1970 * 24 + hour) -> the time of its start.
struct ToTime {
  // Marks an empty slot. Zero would not do, as it is a real hour, the first of 1970.
  int64_t hour = INT64_MIN;
  time_t start = 0;
  bool plain = false;  // false: near a change of offset, asked each time
};
// Hour since 1970 (UTC) -> the local offset throughout it.
struct ToLocal {
  int64_t hour = INT64_MIN;
  long offset = 0;
  int isdst = 0;
  const char* zone = nullptr;
  bool plain = false;
};

// Guards the tables and the zone state below; watch_zone and every use of a slot rely on it being
// held.
std::mutex g_mutex;
ToTime g_to_time[kSlots];
ToLocal g_to_local[kSlots];
bool g_watching = false;
// Kept apart from the text because an unset TZ and an empty one mean different things to the C
// library.
bool g_tz_set = false;
std::string g_tz;
DWORD g_last_file_check = 0;
struct ZoneFile {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  bool operator==(const ZoneFile& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
} g_zone_file;

// A missing file gives the default record, so the file's appearing or vanishing counts as a change
// too.
ZoneFile look_at_zone_file() {
  ZoneFile z;
  struct stat st;
  if (stat(kZoneFile, &st) == 0) {
    z.exists = true;
    z.dev = st.st_dev;
    z.ino = st.st_ino;
    z.size = st.st_size;
    z.mtime = st.st_mtim;
  }
  return z;
}

// With the mutex held: a changed zone drops what is kept.
void watch_zone() {
  bool changed = !g_watching;
  const char* tz = std::getenv("TZ");
  if ((tz != nullptr) != g_tz_set || (tz != nullptr && g_tz != tz)) {
    changed = true;
    g_tz_set = tz != nullptr;
    g_tz = tz != nullptr ? tz : "";
  }
  DWORD now = kvos::clock().ticks();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x200 is 768
  // ms, so no check is due yet.
  if (!g_watching || now - g_last_file_check >= kZoneFileCheckMs) {
    g_last_file_check = now;
    ZoneFile z = look_at_zone_file();
    if (!(z == g_zone_file)) {
      changed = true;
      g_zone_file = z;
    }
  }
  g_watching = true;
  if (!changed) return;
  // localtime_r is not required to reread the zone by itself, so this must come before the slots
  // are filled again.
  tzset();
  for (auto& slot : g_to_time) slot = ToTime{};
  for (auto& slot : g_to_local) slot = ToLocal{};
}

// Years are counted from March, which puts the leap day last. For 1 January 1970, y becomes 1969,
// era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives day 0.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The corrections take out leap days, so the last day of a long year stays in it: doe 1460 gives
  // 1459 / 365 = 3, where plain division would give 4.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

// m must be 1 to 12, as it indexes the table; local_to_time tests the month first.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// ok is only ever cleared, so one flag set to true beforehand can cover several calls.
long offset_at(time_t t, bool* ok) {
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) {
    *ok = false;
    return 0;
  }
  return local.tm_gmtoff;
}

// The same offset all around t: no change of offset within the clearance.
bool steady_around(time_t t, long offset) {
  bool ok = true;
  return offset_at(t - kClearance, &ok) == offset && offset_at(t + kClearance, &ok) == offset && ok;
}

time_t ask_mktime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

}  // namespace

time_t local_to_time(int year, int month, int day, int hour, int minute, int second) {
  std::lock_guard<std::mutex> lock(g_mutex);
  watch_zone();
  // Fields out of range are the C library's to carry over.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return ask_mktime(year, month, day, hour, minute, second);
  int64_t key = days_from_civil(year, month, day) * 24 + hour;
  // The unsigned cast keeps hours before 1970 inside the table: key -1 lands in slot 4095.
  ToTime& slot = g_to_time[static_cast<uint64_t>(key) % kSlots];
  if (slot.hour != key) {
    slot.hour = key;
    struct tm start {};
    start.tm_year = year - 1900;
    start.tm_mon = month - 1;
    start.tm_mday = day;
    start.tm_hour = hour;
    start.tm_isdst = -1;
    slot.start = mktime(&start);
    // mktime moves a time that falls in a gap, so a changed hour or day shows that this local hour
    // does not exist as asked.
    slot.plain = slot.start != -1 && start.tm_hour == hour && start.tm_mday == day &&
                 steady_around(slot.start, start.tm_gmtoff);
  }
  if (!slot.plain) return ask_mktime(year, month, day, hour, minute, second);
  return slot.start + minute * 60 + second;
}

bool time_to_local(time_t t, struct tm* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  watch_zone();
  // Rounds down before 1970 as well: t = -1 gives -3600 / 3600 = -1, where plain division would
  // give hour 0.
  int64_t key = t >= 0 ? t / kHour : (t - kHour + 1) / kHour;
  ToLocal& slot = g_to_local[static_cast<uint64_t>(key) % kSlots];
  if (slot.hour != key) {
    slot.hour = key;
    struct tm local;
    time_t start = static_cast<time_t>(key * kHour);
    slot.plain = localtime_r(&start, &local) != nullptr && steady_around(start, local.tm_gmtoff);
    slot.offset = local.tm_gmtoff;
    slot.isdst = local.tm_isdst;
    slot.zone = local.tm_zone;
  }
  if (!slot.plain) return localtime_r(&t, out) != nullptr;
  int64_t local = static_cast<int64_t>(t) + slot.offset;
  // Rounds down likewise, so rest is never negative: local -1 is day -1 with rest 86399, or
  // 23:59:59 on 31 December 1969.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t rest = local - days * 86400;
  int y, m, d;
  civil_from_days(days, &y, &m, &d);
  std::memset(out, 0, sizeof(*out));
  out->tm_year = y - 1900;
  out->tm_mon = m - 1;
  out->tm_mday = d;
  out->tm_hour = static_cast<int>(rest / 3600);
  out->tm_min = static_cast<int>(rest / 60 % 60);
  out->tm_sec = static_cast<int>(rest % 60);
  // Adding 11 keeps the sum positive for days before 1970: day 0 gives 4, Thursday, and day -1
  // gives 3, Wednesday.
  out->tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1 January 1970 was a Thursday
  out->tm_yday = static_cast<int>(days - days_from_civil(y, 1, 1));
  out->tm_isdst = slot.isdst;
  out->tm_gmtoff = slot.offset;
  out->tm_zone = slot.zone;
  return true;
}

}  // namespace kvdbio
