/*
 * Reads the process clock, converts its seconds to local time and turns broken-down times into
 * fixed-width text. Both formatters write an empty string for a null time and leave the buffer
 * untouched when it is null or has no room.
 */
#include "kvappcore/clienttime.h"

#include <cstdio>

#include "kvos/clock.h"

extern "C" {

time_t KVGetClientTime(void) { return kvos::clock().now(); }

int KVLocalTime(const time_t* t, struct tm* out) {
  if (t == nullptr || out == nullptr) return -1;
  // localtime_r fills the caller's own struct, so no static result is shared between threads.
  return localtime_r(t, out) != nullptr ? 0 : -1;
}

void GetNormalizedDate(const struct tm* t, char* out, int size) {
  if (out == nullptr || size <= 0) return;
  if (t == nullptr) {
    out[0] = '\0';
    return;
  }
  char text[48];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01.
  std::snprintf(text, sizeof(text), "%04d/%02d/%02d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday);
  std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

void GetNormalizedTime(const struct tm* t, char* out, int size) {
  if (out == nullptr || size <= 0) return;
  if (t == nullptr) {
    out[0] = '\0';
    return;
  }
  char text[48];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d", t->tm_hour, t->tm_min, t->tm_sec);
  std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

}  // extern "C"
