// dBASE III memo file (.DBT) layout, shared by the reader and the writer.
//
// 512-byte blocks. Block 0 is the header: next free block (u32), then zeros
// (byte 16 holds the version 0x03). A memo starts at a block boundary and runs
// over as many blocks as it needs; its text ends with 0x1A 0x1A, and the rest
// of its last block is zero when first written (a rewrite in place may leave
// old bytes behind the mark). A record names its memo by the block number,
// written right-aligned in its 10-character memo field (ten blanks: no memo).
#pragma once
#include <cstdint>

namespace kvio::dbt {
constexpr int kBlockSize = 512;
constexpr int kOffNextFree = 0;
constexpr int kOffVersion = 16;
constexpr uint8_t kVersion = 0x03;
constexpr uint8_t kEndMark = 0x1A;  // twice after the text
constexpr int kRefLength = 10;
}  // namespace kvio::dbt
