// The process-wide settings record of the front library. The SQL library reads
// the user name and the title from it, so its layout is an interface.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
struct GlobalSettings {
  uint8_t openFileArea[268];    // 0    open record for the identity file routines
  char lockSignature[4];        // 268  "QRT5", no terminator
  char programFolder[260];      // 272  ends in a separator
  uint16_t networkLogOptions;   // 532
  uint16_t debugFlags;          // 534
  uint32_t lockValueA;          // 536
  uint32_t lockRetryTotal;      // 540  ms
  uint32_t lockValueC;          // 544
  char userName[8];             // 548
  uint32_t generalLog;          // 556  bit 0 on = general log written
  uint16_t ioLogOptions;        // 560
  char logFolder[260];          // 562  ends in a separator
  char appTitle[30];            // 822
  char localeDecimal[2];        // 852
  uint32_t localeNumber1;       // 854
  char localeDate[2];           // 858
  uint32_t localeNumber2;       // 860
  char localeTime[2];           // 864
  char amSuffix[5];             // 866
  char pmSuffix[5];             // 871
  uint8_t reserved876[6];       // 876
  uint32_t stringTable;         // 882
  uint32_t lockRetryInterval;   // 886  ms
};
#pragma pack(pop)
