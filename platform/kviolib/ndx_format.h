// dBASE III index file (.NDX) layout, shared by the reader and the writer.
//
// 512-byte pages; page 0 is the header:
//   0 root page (u32), 4 pages in the file, header included (u32),
//   8 change counter (u32, ours: bumped on every change; 0 from other writers),
//   12 key length (u16), 14 keys per page (u16), 16 key type (u16, 0 character),
//   18 key entry size (u16: key length + 8, rounded up to 4), 23 unique (u8),
//   24 key expression, zero-terminated.
// Every other page: key count n (u32), then n entries of the entry size, each
//   left page (u32), record number (u32), key (key length, blank-padded).
// A leaf has left page 0 in every entry. An inner page has record number 0 in
// every entry and one more entry after the n keys that holds only a left page:
// the keys of child i are at most key i and at least key i - 1, and the extra
// entry leads to the keys above the last one.
#pragma once
#include <cstdint>

namespace kvio::ndx {
constexpr int kPageSize = 512;
constexpr int kOffRoot = 0;
constexpr int kOffPages = 4;
constexpr int kOffCounter = 8;
constexpr int kOffKeyLength = 12;
constexpr int kOffKeysPerPage = 14;
constexpr int kOffKeyType = 16;
constexpr int kOffEntrySize = 18;
constexpr int kOffUnique = 23;
constexpr int kOffExpression = 24;
constexpr int kExpressionRoom = kPageSize - kOffExpression;
constexpr int kPageHeader = 4;  // key count
constexpr int kMaxDepth = 32;

inline int entry_size(int key_length) { return (key_length + 8 + 3) / 4 * 4; }
// Keys in a leaf; an inner page also needs room for its last left page.
inline int leaf_capacity(int key_length) { return (kPageSize - kPageHeader) / entry_size(key_length); }
inline int inner_capacity(int key_length) {
  return (kPageSize - kPageHeader - 4) / entry_size(key_length);
}
}  // namespace kvio::ndx
