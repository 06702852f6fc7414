// dBASE III+ record file (.DBF) layout, shared by the reader and the writer.
//
// Header (32 bytes): version (1: 0x03, or 0x83 with a memo field), last update
// YY MM DD (3, year - 1900), record count (u32), header length (u16), record
// length (u16, delete flag included), 20 reserved bytes (0). Then one 32-byte
// descriptor per field: name (11, zero-padded), type (1), 4 reserved, length
// (1), decimals (1), 14 reserved. Then 0x0D. Records follow the header, each a
// delete flag (' ' live, '*' deleted) and the field texts; 0x1A ends the file.
#pragma once
#include <cstdint>

namespace kvio::dbf {
constexpr uint8_t kVersion = 0x03;
constexpr uint8_t kVersionWithMemo = 0x83;
constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr char kLive = ' ';
constexpr char kDeleted = '*';

// Offsets in the header.
constexpr int kOffVersion = 0;
constexpr int kOffDate = 1;
constexpr int kOffCount = 4;
constexpr int kOffHeaderLength = 8;
constexpr int kOffRecordLength = 10;
// Offsets in a field descriptor.
constexpr int kOffFieldName = 0;
constexpr int kFieldNameSize = 11;
constexpr int kOffFieldType = 11;
constexpr int kOffFieldLength = 16;
constexpr int kOffFieldDecimals = 17;
}  // namespace kvio::dbf
