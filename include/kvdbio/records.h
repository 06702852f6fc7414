// The entity record that both libraries hand to the application, the text
// records of the ENTITY and RELATN files, the type and relation masks, and the
// exported text, number and time conversions around them.
#pragma once
#include <cstdint>

#include "kvdbio/handle.h"
#include "kvdbio/kv_api.h"

#pragma pack(push, 1)
// 429 bytes. When filled from a store it is zeroed whole first; the free
// regions are neither read nor written otherwise.
struct EntityRecord {
  uint8_t free0[4];          // 0
  uint32_t TypeCopy;         // 4    the Type, zero-extended
  uint8_t free8[20];         // 8
  uint16_t Flags;            // 28   kEntity* bits below, plus the association codes
  uint8_t free30[78];        // 30
  char Name[81];             // 108  up to 80 characters and a terminator
  uint8_t free189[71];       // 189
  uint8_t FromAssc;          // 260  digit: 0 none, else 1 to 9
  uint8_t free261[14];       // 261
  uint32_t ToAssc;           // 275  flags: bits 0, 1, 2
  uint8_t free279[42];       // 279
  uint32_t SeqNum;           // 321
  uint8_t free325[4];        // 325
  uint32_t UpdateDate;       // 329  seconds since 1970, local time
  char Audit[8];             // 333  up to 7 characters and a terminator
  uint32_t ID;               // 341
  uint8_t free345[5];        // 345
  uint8_t NorvaLinkFlags;    // 350  0x08 link in, 0x10 link out (SQL only)
  uint8_t free351[6];        // 351
  uint16_t Class;            // 357  1, 2 or 3
  uint16_t Type;             // 359
  uint8_t free361[42];       // 361
  uint32_t NorvaSendFlags;   // 403  0x10 to be sent, 0x20 sent (SQL only)
  uint8_t free407[6];        // 407
  uint8_t HistoryFlags;      // 413  bit 0: history row on change even when nothing differs
  uint8_t free414[7];        // 414
  uint32_t WID;              // 421
  uint32_t WFlags;           // 425
};

// ENTITY.DBF record after the engine's delete flag: fixed-width text, numbers
// right-aligned and blank-padded, texts blank-padded, nothing terminated.
struct EntityFileRecord {
  char NAME[80];       // 0
  char ID[10];         // 80   "%10lu"
  char CLASS[5];       // 90   "%5u"
  char TYPE[5];        // 95   "%5u"
  char NUMBER[5];      // 100  SeqNum, "%5u" (its first 5 characters)
  char TOARROW;        // 105  'T' or 'F'
  char FROMARROW;      // 106
  char TOASSC[5];      // 107  three flag characters, then the ToAssc code "%2u"
  char FROMASSC[5];    // 112  digit (blank when none), "0", "0", then the FromAssc code "%2u"
  char UPDATDATE[8];   // 117  local date YYYYMMDD
  char UPDATTIME[6];   // 125  local time HHMMSS
  char AUDIT[7];       // 131
  char DESCRIPTN[10];  // 138  memo block reference; ten blanks = no memo
};

// RELATN.DBF record; the RELATNI.NDX key is the same 35 characters.
struct RelatnFileRecord {
  char ID[10];         // 0    first entity, "%10lu"
  char RELATION[5];    // 10   "%5u"
  char ID2[10];        // 15   second entity, "%10lu"
  char SEQUENCE[10];   // 25   blank-padded text
};

// Three type masks, for classes 1 to 3; null = class not searched.
struct TypeMaskSet {
  uint8_t* mask[3];
};
#pragma pack(pop)

static_assert(sizeof(EntityRecord) == 429, "EntityRecord size");
static_assert(sizeof(EntityFileRecord) == 148, "ENTITY record size");
static_assert(sizeof(RelatnFileRecord) == 35, "RELATN record size");

// Flag word bits of EntityRecord.Flags.
enum : uint16_t {
  kEntityToArrow = 0x8000,    // also the entity's record-lock flag
  kEntityFromArrow = 0x0800,
  kEntityToAsscCode8 = 0x0020,
  kEntityFromAsscCode8 = 0x0010,
};
constexpr int kToAsscCodeShift = 12;    // codes 0 to 7 in bits 12-14
constexpr int kFromAsscCodeShift = 8;   // codes 0 to 7 in bits 8-10

// TypeMask: one byte per type of a class, nonzero = wanted.
// RelationMask and RelationTable: one byte per relation code.
constexpr int kClass1TypeCount = 280;
constexpr int kClass2TypeCount = 1151;
constexpr int kClass3TypeCount = 1287;
constexpr int kRelationCount = 188;
// Caller's type tables (kept in the handle): class 3 rows of 14 bytes, type
// defined when byte 1 is nonzero; class 1 rows of 9 bytes, defined when bit 0
// of the u32 at the row's start is set.
constexpr int kClass3TypeRow = 14;
constexpr int kClass1TypeRow = 9;
// Class 3 type that is always enabled, whatever the table says.
constexpr int kAlwaysEnabledClass3Type = 267;

KV_EXTERN_C {
KV_API int32_t KV_STDCALL Internalize_dB3_Entity(EntityRecord* entity, EntityFileRecord* record,
                                                 uint16_t IOId);
KV_API int32_t KV_STDCALL Externalize_dB3_Entity(const EntityRecord* entity,
                                                 EntityFileRecord* record, uint16_t IOId);

KV_API TypeMaskSet* KV_STDCALL KVDBIO_FullMask(TypeMaskSet* out, uint8_t* class1, uint8_t* class2,
                                               uint8_t* class3);
KV_API int32_t KV_STDCALL bTypeEnabled(const EncyclopediaHandle* h, int32_t entityClass,
                                       int32_t type);
KV_API int32_t KV_STDCALL bRelationEnabled(const EncyclopediaHandle* h, int32_t relation);
KV_API void KV_STDCALL ClearDisabledRelations(const EncyclopediaHandle* h, uint8_t* relationMask);

KV_API uint16_t KV_STDCALL Hex_Char_To_Word(const char* text, int32_t n);
KV_API uint32_t KV_STDCALL Hex_Char_To_DWord(const char* text, int32_t n);
// A '-' anywhere makes the result negative (two's complement in the unsigned result).
KV_API uint16_t KV_STDCALL Num_Char_To_Word(const char* text, int32_t n);
KV_API uint32_t KV_STDCALL Num_Char_To_DWord(const char* text, int32_t n);

KV_API char* KV_STDCALL LStrCpy(char* dst, const char* src);
// dst holds n + 1 bytes.
KV_API int32_t KV_STDCALL LStrCpyLen(char* dst, const char* src, int32_t n);
// Fill an n-character field, no terminator.
KV_API void KV_STDCALL LStrLenCpy(char* dst, const char* src, int32_t n);
KV_API void KV_STDCALL LStrLenCpyCase(char* dst, const char* src, int32_t n, int32_t lower);
KV_API void KV_STDCALL LStrLenCpyComplement(char* dst, const char* src, int32_t n);
KV_API void KV_STDCALL LStrLenCpyComplementCase(char* dst, const char* src, int32_t n,
                                                int32_t lower);

// dst holds 15 bytes: "YYYYMMDDHHMMSS" and a terminator.
KV_API void KV_STDCALL Long_To_Display_Time(char* dst, uint32_t timeValue);
KV_API void KV_STDCALL Long_To_Date_Time(uint32_t* date, uint32_t* time, uint32_t timeValue);
// Reads an 8-character date and a 6-character time; dates before
// 1970-01-01 01:00:00 are corrected in the texts themselves. Returns 0.
KV_API int32_t KV_STDCALL Display_Time_To_Long(uint32_t* timeValue, char* dateText, char* timeText);
}
