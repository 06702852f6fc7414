// Client time of the maker's time libraries: the clock (ostrel), its local
// time (kvnutl) and the date and time texts of log lines (ostrel).
#pragma once
#include <ctime>

extern "C" {
// Seconds since the epoch, from the process clock (kvos::clock()).
time_t KVGetClientTime(void);
// Local time of `t` into *out; 0 on success, -1 when it cannot be converted.
int KVLocalTime(const time_t* t, struct tm* out);
// "YYYY/MM/DD" and "HH:MM:SS" (11 and 9 bytes with the terminator); cut to size.
void GetNormalizedDate(const struct tm* t, char* out, int size);
void GetNormalizedTime(const struct tm* t, char* out, int size);
}
