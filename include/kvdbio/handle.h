// The encyclopedia handle: the one record that describes an encyclopedia in use.
// The application and the SQL library read its fields by offset, so every byte
// position is part of the interface (see layout_check.h). Pointer-sized fields
// take the platform's pointer width; the documented offsets are those of the
// 32-bit build.
#pragma once
#include <cstdint>

#include "kvdbio/kv_api.h"

struct ControlBlock;
struct EntityStateFilterBytes {
  uint8_t bytes[105];
};

// Status callback of the SQL library: level (0 information, 1 warning, 3 fatal,
// 4 and 5 retries, 99 trace), a text and four values (the fatal message passes
// the last ADO error number and the last native error as the third and fourth).
typedef int32_t(KV_STDCALL* StatusCallback)(int32_t level, const char* text, int32_t a, int32_t b,
                                            int32_t c, int32_t d);

#pragma pack(push, 1)
struct EncyclopediaHandle {
  uint32_t hEntityDbf;         // 0    ENTITY.DBF
  uint32_t hEntityIdNdx;       // 4    ENTITYI.NDX
  uint32_t hEntityNameNdx;     // 8    first of ENTITYN, ENTITYC, ENTITYT that opened
  uint32_t hEntityDbt;         // 12   ENTITY.DBT (0 without data files)
  uint32_t hRelatnDbf;         // 16   RELATN.DBF
  uint32_t hRelatnNdx;         // 20   RELATNI.NDX
  uint8_t reserved24[24];      // 24
  uint32_t curEntityRec;       // 48
  uint32_t curRelationRec;     // 52
  uint8_t reserved56[8];       // 56
  int32_t IoResult;            // 64
  int32_t engineCode;          // 68
  uint8_t deletedMark;         // 72
  char memoRef[10];            // 73   DESCRIPTN of the current entity; blanks = no memo
  char* memoBuffer;            // 83   32,766-byte memo work buffer
  uint32_t reorgBuffer;        // 87   global-memory handle of the reorganiser's buffer
  char keyScratch[12];         // 91
  int32_t openCount;           // 103
  uint32_t bKeyHasClass;       // 107
  char lpKeyExpression[33];    // 111  documented as 35 wide, but 144 is IOId: 32 characters and a terminator
  uint16_t IOId;               // 144
  char encyPath[1024];         // 146
  char projectName[260];       // 1170
  char selectionText[260];     // 1430
  uint32_t selected;           // 1690
  uint8_t* typeTable3;         // 1694
  uint8_t* typeTable1;         // 1698
  uint32_t lockMode;           // 1702
  uint32_t netId;              // 1706
  uint8_t* logContext;         // 1710
  uint8_t* callerEncyRecord;   // 1714
  uint32_t failedLogWrites;    // 1718
  uint32_t lockNesting;        // 1722
  uint32_t lockReentryGuard;   // 1726
  void* mainWindow;            // 1730
  uint32_t panelDelay;         // 1734
  uint32_t sqlSwitch;          // 1738
  uint32_t validated;          // 1742
  uint32_t overseerLink;       // 1746
  uint32_t reservedFlag;       // 1750
  uint32_t readOnlyEncy;       // 1754
  uint32_t norvaWanted;        // 1758
  uint32_t ilacEnabled;        // 1762
  uint32_t ilacStateStored;    // 1766
  uint32_t sqlRepository;      // 1770
  ControlBlock* preOpenCb;     // 1774
  ControlBlock* controlBlock;  // 1778
  uint32_t perfCloses;         // 1782
  uint32_t perfMsOpening;      // 1786
  uint32_t perfMsOpen;         // 1790
  uint32_t perfLockHolds;      // 1794
  uint32_t perfMsHeld;         // 1798
  uint32_t perfLockWaits;      // 1802
  uint32_t perfMsWaited;       // 1806
  uint32_t startTick;          // 1810
  uint8_t reserved1814[208];   // 1814
  uint32_t sqlServerFlag;      // 2022
  int32_t StoreType;           // 2026
  uint32_t hGuidNdx;           // 2030
  StatusCallback statusCallback;          // 2034
  EntityStateFilterBytes entityStateFilter;  // 2038
  uint32_t changeNoted;        // 2143
  char sqlPath[1024];          // 2147
  uint32_t nextEntityId;       // 3171
  uint16_t idsLeft;            // 3175
  int32_t lastClass;           // 3177
  int32_t lastType;            // 3181
  uint8_t* relationTable;      // 3185
  uint32_t templateWanted;     // 3189
  char templateFolder[516];    // 3193
  uint32_t schemaChecked;      // 3709
  uint8_t reserved3713[4];     // 3713
  char activeCR[40];           // 3717
  uint32_t serverCursorWanted; // 3757
  uint32_t WID;                // 3761
  char tableNames[6][80];      // 3765
  uint32_t workspaceReadOnly;  // 4245
  uint32_t optimisedReader;    // 4249
  uint32_t workspacesSchema;   // 4253
  uint32_t clientCursorWanted; // 4257
};
#pragma pack(pop)

// lpKeyExpression runs into IOId at 144; at most this many characters and a
// terminator are stored there.
constexpr int kKeyExpressionMax = 32;
