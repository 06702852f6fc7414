// The encyclopedia lock file. Only its first 104 bytes are used, little-endian:
//
//   0   char[4]          signature, "QRT5" (current) or "QRT4" (older)
//   4   u16, u16         1, 1
//   8   LockModeSection  write section  (mode 3, exclusive)
//   40  LockModeSection  read section   (mode 1, shared)
//   72  LockModeSection  update section (mode 2)
//
// A section is 32 bytes: holder count (u16), server time of the last change
// (u32 seconds), holder name (7 characters and a NUL), holder operation number
// (u16) and 16 zero bytes. Every client rewrites one section at a time under a
// byte-range lock on bytes 0 to 103.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct LockModeSection {
  uint16_t count;       // 0
  uint32_t stampTime;   // 2   server time, seconds
  char holder[8];       // 6
  uint16_t holderNetId; // 14
  uint8_t zero[16];     // 16  never read
};

struct LockFileHeader {
  char signature[4];          // 0
  uint16_t one1;              // 4
  uint16_t one2;              // 6
  LockModeSection write;      // 8   NETOPENREADWRITE, "Write Count"
  LockModeSection read;       // 40  NETOPENREAD, "Read Count"
  LockModeSection update;     // 72  NETOPENUPDATE, "Update Count"
};
#pragma pack(pop)

// On-disk records are exact on every target.
static_assert(sizeof(LockModeSection) == 32, "LockModeSection size");
static_assert(sizeof(LockFileHeader) == 104, "LockFileHeader size");
static_assert(offsetof(LockModeSection, stampTime) == 2, "LockModeSection.stampTime");
static_assert(offsetof(LockModeSection, holder) == 6, "LockModeSection.holder");
static_assert(offsetof(LockModeSection, holderNetId) == 14, "LockModeSection.holderNetId");
static_assert(offsetof(LockFileHeader, write) == 8, "LockFileHeader.write");
static_assert(offsetof(LockFileHeader, read) == 40, "LockFileHeader.read");
static_assert(offsetof(LockFileHeader, update) == 72, "LockFileHeader.update");

// Byte offsets of the sections, as the writers seek to them.
constexpr long kLockWriteSectionAt = 8;
constexpr long kLockReadSectionAt = 40;
constexpr long kLockUpdateSectionAt = 72;
constexpr unsigned kLockHeaderBytes = 104;
