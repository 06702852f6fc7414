// Bounded copies for the fixed-width text fields of the handle and the
// settings record, on the shared double-byte routines.
#pragma once
#include <cstddef>
#include <cstring>

#include "dbcs.h"

namespace kvdbio {

// Copies at most `max` bytes of src (null counts as empty) into dst, one byte
// fewer when the last one would be a lead byte without its trail byte, and
// terminates; dst holds max + 1 bytes. Returns the length copied.
inline size_t CopyTextCut(char* dst, const char* src, size_t max) {
  lpDBCSStrNCpyZero(dst, src != nullptr ? src : "", max);
  return std::strlen(dst);
}

}  // namespace kvdbio
