// Fault injection for the record engine's tests.
#pragma once
#include <cstddef>
#include <string>

namespace kvio::testing {
// Writes to files whose path contains `path_part`: the first `writes_allowed`
// succeed; the next puts only `partial_bytes` of its bytes on disk and fails,
// and every write after it fails with nothing written, until cleared.
void set_write_fault(const std::string& path_part, long writes_allowed, size_t partial_bytes);
void clear_write_fault();
// Pages an open index keeps in memory (0: the usual limit).
void set_index_cache_limit(size_t pages);
// The next `times` calls of operation `op` (a KVIO_OP_* value) fail with
// KVIO_FAILED and the engine error op + KVIO_CAUSE_READ_FAILED, doing
// nothing, until cleared.
void fail_operation(int op, int times);
void clear_operation_fault();
}  // namespace kvio::testing
