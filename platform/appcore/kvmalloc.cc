/*
 * Wraps malloc and free with a count of live blocks and a way to make a chosen allocation fail.
 */
#include "kvappcore/kvmalloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<int> g_fail_countdown{0};
std::atomic<long> g_live{0};

bool should_fail() {
  int n = g_fail_countdown.load();
  while (n > 0) {
    // The exchange succeeds for one thread per step and reloads n when it fails. Armed with 3, two
    // allocations pass, the third fails, and the counter rests at 0, which means disarmed.
    if (g_fail_countdown.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}
}  // namespace

namespace kvappcore {
void kvmalloc_fail_at(int nth) { g_fail_countdown = nth < 0 ? 0 : nth; }
long kvmalloc_live_blocks() { return g_live.load(); }
}  // namespace kvappcore

extern "C" {

void* __kvmalloc(size_t bytes) {
  if (should_fail()) return nullptr;
  // malloc(0) may return null, which callers would take for a failure.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) ++g_live;
  return p;
}

void __kvfree(void* block) {
  if (block == nullptr) return;
  --g_live;
  std::free(block);
}

char* __kvstrdup(const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text) + 1;
  // Goes through __kvmalloc, so copies are counted and can be made to fail as well.
  auto* copy = static_cast<char*>(__kvmalloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // extern "C"
