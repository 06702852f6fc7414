// The maker's time library (ostrel): server and client time in seconds since
// the epoch. Both read the clock of platform/os, so a test's manual clock
// moves them too.
#pragma once
#include <cstdint>

extern "C" {
// Time of the shared server, seconds. With no server at hand it is the
// client's time plus the offset last set.
uint32_t KVGetServerTime(void);
// Seconds the server is ahead of this client.
void KVSetServerTimeOffset(int32_t seconds);
}
