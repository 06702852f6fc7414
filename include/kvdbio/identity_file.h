// DDIDENT.IDN, the identity file of a file repository (260 bytes,
// little-endian): signature (4 bytes), then 32 slots of
// { u32 last number handed out, u32 server time of its last change }.
// Slot 0 gives entity identities, slot 3 holds the encyclopedia version, the
// others are counters that callers name by number (stored-file names use the
// slot of their kind).
#pragma once
#include <cstdint>

constexpr const char* kIdentityFileName = "DDIDENT.IDN";
constexpr int kIdentitySlots = 32;
constexpr uint16_t kIdentityVersionSlot = 3;
// A block of entity identities is never smaller than this.
constexpr uint16_t kIdentityBlock = 10;

#pragma pack(push, 1)
struct IdentitySlot {
  uint32_t last;     // last number handed out; 0 in a new file
  uint32_t changed;  // server time of the last change
};
struct IdentityFile {
  char signature[4];  // "QRT7" ("HXL7" in the product variant); older: "QRT6", other "QRT"
  IdentitySlot slots[kIdentitySlots];
};
#pragma pack(pop)
static_assert(sizeof(IdentitySlot) == 8, "IdentitySlot size");
static_assert(sizeof(IdentityFile) == 260, "IdentityFile size");

constexpr long IdentitySlotOffset(unsigned slot) { return 4 + 8 * static_cast<long>(slot); }
