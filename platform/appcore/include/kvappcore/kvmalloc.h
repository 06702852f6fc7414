// The maker's tracked allocator (kvmalloc). Blocks are counted, so a test can
// see that everything handed out came back.
#pragma once
#include <cstddef>

extern "C" {
void* __kvmalloc(size_t bytes);
// Frees a block of __kvmalloc or __kvstrdup; null is ignored.
void __kvfree(void* block);
char* __kvstrdup(const char* text);
}

namespace kvappcore {
// Test hook: the nth allocation from now (1 = the next) fails; 0 turns it off.
void kvmalloc_fail_at(int nth);
// Blocks handed out and not yet freed.
long kvmalloc_live_blocks();
}  // namespace kvappcore
