#include "kvos/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <cstdint>
#include <unordered_set>

#include "kvos/error.h"

namespace {

// A block keeps its bytes after a small header, so GlobalHandle can find the
// handle from the address. The live blocks are also kept in a set, so a
// pointer that is not (or no longer) a block is refused without reading
// memory that is not ours. The header keeps the bytes aligned as malloc does.
struct alignas(16) Block {
  uint64_t magic;
  size_t size;
  int locks;
  unsigned flags;
};
constexpr uint64_t kMagic = 0x4b56474c4f42414cULL;  // "KVGLOBAL"

int g_fail_allocs = 0;
std::mutex g_fail_mutex;

std::mutex g_live_mutex;
std::unordered_set<const void*> g_live;

void add_live(const Block* b) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  g_live.insert(b);
}

bool remove_live(const Block* b) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  return g_live.erase(b) != 0;
}

bool is_live(const void* b) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  return g_live.count(b) != 0;
}

bool should_fail() {
  std::lock_guard<std::mutex> lock(g_fail_mutex);
  if (g_fail_allocs > 0) {
    --g_fail_allocs;
    return true;
  }
  return false;
}

Block* as_block(HGLOBAL mem) {
  if (mem == nullptr || !is_live(mem)) return nullptr;
  auto* b = static_cast<Block*>(mem);
  return b->magic == kMagic ? b : nullptr;
}

char* data_of(Block* b) { return reinterpret_cast<char*>(b + 1); }

}  // namespace

namespace kvos {
void fail_next_global_allocs(int count) {
  std::lock_guard<std::mutex> lock(g_fail_mutex);
  g_fail_allocs = count;
}
}  // namespace kvos

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (should_fail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(Block) + bytes)
                                      : std::malloc(sizeof(Block) + bytes);
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* b = static_cast<Block*>(raw);
  b->magic = kMagic;
  b->size = bytes;
  b->locks = 0;
  b->flags = flags;
  add_live(b);
  return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, size_t bytes, UINT flags) {
  Block* b = as_block(mem);
  if (b == nullptr || should_fail()) {
    SetLastError(b == nullptr ? ERROR_INVALID_HANDLE : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  size_t old = b->size;
  remove_live(b);
  void* raw = std::realloc(b, sizeof(Block) + bytes);
  if (raw == nullptr) {
    add_live(b);  // the old block is untouched
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b = static_cast<Block*>(raw);
  add_live(b);
  if ((flags & GMEM_ZEROINIT) && bytes > old) std::memset(data_of(b) + old, 0, bytes - old);
  b->size = bytes;
  return b;
}

void* GlobalLock(HGLOBAL mem) {
  Block* b = as_block(mem);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++b->locks;
  return data_of(b);
}

BOOL GlobalUnlock(HGLOBAL mem) {
  Block* b = as_block(mem);
  if (b == nullptr || b->locks == 0) return FALSE;
  return --b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  if (mem == nullptr) return nullptr;
  Block* b = as_block(mem);
  if (b == nullptr || !remove_live(b)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  b->magic = 0;
  std::free(b);
  return nullptr;
}

size_t GlobalSize(HGLOBAL mem) {
  Block* b = as_block(mem);
  return b == nullptr ? 0 : b->size;
}

HGLOBAL GlobalHandle(const void* address) {
  if (address == nullptr) return nullptr;
  // Computed as an integer: the address may be anything the caller holds.
  auto at = reinterpret_cast<uintptr_t>(address);
  if (at < sizeof(Block)) return nullptr;
  return as_block(reinterpret_cast<void*>(at - sizeof(Block)));
}

}  // extern "C"
