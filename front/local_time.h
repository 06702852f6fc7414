// Local time both ways, as the C library converts it, without asking it
// again for every row: its answers are kept by hour. The zone is watched:
// TZ on every call, the modification of /etc/localtime at most once a second
// (on the process clock), and a change empties what is kept.
#pragma once
#include <ctime>

namespace kvdbio {

// Seconds since 1970 of a local date and time (month 1 to 12), daylight
// saving decided by the platform; what mktime gives, -1 included.
time_t local_to_time(int year, int month, int day, int hour, int minute, int second);
// The local date and time of t; false when it has none.
bool time_to_local(time_t t, struct tm* out);

}  // namespace kvdbio
