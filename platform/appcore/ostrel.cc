/*
 * Gives the server's time as the local clock plus an offset in seconds, which is zero until it is
 * set.
 */
#include "kvappcore/ostrel.h"

#include <atomic>

#include "kvos/clock.h"

namespace {
std::atomic<int32_t> g_server_offset{0};
}

extern "C" {

uint32_t KVGetServerTime(void) {
  return static_cast<uint32_t>(kvos::clock().now() + g_server_offset.load());
}

void KVSetServerTimeOffset(int32_t seconds) { g_server_offset.store(seconds); }

}  // extern "C"
