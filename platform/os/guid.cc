/*
 * Creates GUIDs from libuuid bytes and formats them as text, with an atomic flag that forces
 * creation to fail.
 */
#include "kvos/guid.h"

#include <uuid/uuid.h>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<bool> g_fail{false};
}

namespace kvos {
void fail_guid_creation(bool fail) { g_fail = fail; }
}  // namespace kvos

extern "C" {

int32_t CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return static_cast<int32_t>(0x80070057);  // E_INVALIDARG
  if (g_fail) return static_cast<int32_t>(0x80004005);           // E_FAIL
  uuid_t u;
  uuid_generate(u);
  // uuid_t is big-endian byte order; a GUID keeps its first three fields as integers.
  guid->Data1 = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
  // Shifting gives the same value on any host: bytes 0x12 and 0x34 become 0x1234, which
  // KvGuidToString prints as "1234".
  guid->Data2 = static_cast<uint16_t>((u[4] << 8) | u[5]);
  guid->Data3 = static_cast<uint16_t>((u[6] << 8) | u[7]);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = u[8 + i];
  return 0;
}

void KvGuidToString(const GUID* g, char out[37]) {
  // 32 digits, 4 hyphens and the terminator fill exactly 37 bytes.
  std::snprintf(out, 37, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g->Data1, g->Data2,
                g->Data3, g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4],
                g->Data4[5], g->Data4[6], g->Data4[7]);
}

}  // extern "C"
