// Small text helpers of the handle and settings code: bounded copies that never
// cut a double-byte character, case-insensitive folder comparison, separators.
#pragma once
#include <cstddef>

namespace kvdbio {

// Copies at most `max` bytes of src (null counts as empty) into dst, one byte
// fewer when the last one would be a lead byte without its trail byte, and
// terminates; dst holds max + 1 bytes. Returns the bytes copied.
size_t CopyTextCut(char* dst, const char* src, size_t max);

// 1 when a and b are the same text without regard to case (double-byte aware).
bool TextEqualsNoCase(const char* a, const char* b);

// The last '/' of the text that is not the trail byte of a double-byte
// character, or null.
const char* LastSeparator(const char* text);

// Appends '/' unless the text already ends in a real one; the buffer has room
// for one more byte.
void EnsureTrailingSeparator(char* path);

}  // namespace kvdbio
