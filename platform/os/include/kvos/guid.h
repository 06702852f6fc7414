// GUID creation and its standard text form, on libuuid.
#pragma once
#include "kvos/types.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

using HRESULT_OS = int32_t;

extern "C" {
// 0 (S_OK) on success.
int32_t CoCreateGuid(GUID* guid);
// 36 lower-case hexadecimal characters with hyphens, no braces, and a terminator:
// `out` must hold 37 bytes.
void KvGuidToString(const GUID* guid, char out[37]);
}

namespace kvos {
// Test hook: make GUID creation fail while set.
void fail_guid_creation(bool fail);
}  // namespace kvos
