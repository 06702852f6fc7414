// The open record of KVOpenFile and its flags.
#pragma once
#include <cstdint>

// The caller's open record (268 bytes, little-endian). KVOpenFile leaves the
// last open error at byte 2 and the path of the last successful open or
// existence test at byte 8. The identity file routines pass the first 268
// bytes of the settings record.
#pragma pack(push, 1)
struct KVOpenFileRecord {
  uint8_t unused0[2];  // 0
  uint16_t error;      // 2  last error of the last failed open
  uint8_t unused4[4];  // 4
  char path[260];      // 8  path of the last successful open or existence test
};
#pragma pack(pop)
static_assert(sizeof(KVOpenFileRecord) == 268, "KVOpenFileRecord size");

// KVOpenFile flags (the values of the platform's open-file flags).
enum : uint32_t {
  KVOF_READ = 0x0000,
  KVOF_WRITE = 0x0001,
  KVOF_READWRITE = 0x0002,
  KVOF_ACCESS_MASK = 0x0003,
  KVOF_SHARE_MASK = 0x0070,
  KVOF_SHARE_DENY_NONE = 0x0040,
  KVOF_DELETE = 0x0200,
  KVOF_CREATE = 0x1000,
  KVOF_EXIST = 0x4000,
};
