// Entity records both ways, the file field tables and keys, the masks and the
// text, number and time conversions.
#include "kvdbio/records.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "globals.h"
#include "local_time.h"
#include "record_format.h"
#include "strings_bridge.h"

namespace kvdbio {

// Name, type letter, width and decimals of each entity column. The widths have to agree with the
// literal widths used in Internalize_dB3_Entity and Externalize_dB3_Entity, such as 80 for NAME
// and 5 for CLASS; changing one side alone shifts or cuts the text. Neither conversion touches
// DESCRIPTN.
const FieldDescriptor kEntityFields[kEntityFieldCount] = {
    {"NAME", 'C', 80, 0},     {"ID", 'N', 10, 0},       {"CLASS", 'C', 5, 0},
    {"TYPE", 'C', 5, 0},      {"NUMBER", 'N', 5, 0},    {"TOARROW", 'L', 1, 0},
    {"FROMARROW", 'L', 1, 0}, {"TOASSC", 'C', 5, 0},    {"FROMASSC", 'C', 5, 0},
    {"UPDATDATE", 'D', 8, 0}, {"UPDATTIME", 'N', 6, 0}, {"AUDIT", 'C', 7, 0},
    {"DESCRIPTN", 'M', 10, 0},
};

// The widths 10, 5, 10 and 10 add up to 35 and follow the same order as the parts of a
// relationship key, ID1, relation, ID2 and sequence. format_relatn_record and parse_relatn_record
// repeat them as literals.
const FieldDescriptor kRelatnFields[kRelatnFieldCount] = {
    {"ID", 'N', 10, 0},
    {"RELATION", 'N', 5, 0},
    {"ID2", 'N', 10, 0},
    {"SEQUENCE", 'C', 10, 0},
};

// A number printed with fmt, its first `width` characters into the field.
void put_number(char* field, int width, const char* fmt, unsigned long value) {
  char text[32];
  // snprintf returns the length it wanted, so a number wider than the field keeps its leading
  // digits: 123456 printed into 5 characters leaves "12345". No terminator is written, which lets
  // fields lie side by side.
  int len = std::snprintf(text, sizeof(text), fmt, value);
  // A negative length means the print failed; the field then becomes all blanks.
  if (len < 0) len = 0;
  for (int i = 0; i < width; ++i) field[i] = i < len ? text[i] : ' ';
}

namespace {

// The source (at most n bytes), optionally lower-cased and complemented, then blanks.
void fill_field(char* dst, const char* src, int32_t n, bool lower, bool complement) {
  // With no target or no width nothing is written. A null source is accepted and gives a field of
  // blanks.
  if (dst == nullptr || n <= 0) return;
  // strnlen looks at no more than n bytes, so a source that fills the whole width needs no
  // terminator.
  size_t len = src != nullptr ? strnlen(src, static_cast<size_t>(n)) : 0;
  // memmove allows the source to overlap the target, so a field can be converted in place.
  std::memmove(dst, src, len);
  if (lower) lower_bytes(dst, len);
  // The complement comes after the lower-casing, because inverted bytes are no longer letters: 'A'
  // (0x41) becomes 'a' (0x61) and then 0x9E. The padding below is added last and stays plain
  // blanks.
  if (complement)
    for (size_t i = 0; i < len; ++i) dst[i] = static_cast<char>(~static_cast<unsigned char>(dst[i]));
  std::memset(dst + len, ' ', static_cast<size_t>(n) - len);
}

bool local_time(uint32_t value, struct tm* out) {
  return time_to_local(static_cast<time_t>(value), out);
}

}  // namespace

// Numbers are right-aligned and the sequence is left-aligned with blanks behind it; relation 42 is
// stored as "   42". No field gets a terminator.
void format_relatn_record(const RelatnFields& in, RelatnFileRecord* out) {
  put_number(out->ID, 10, "%10lu", in.id1);
  put_number(out->RELATION, 5, "%5lu", in.relation);
  put_number(out->ID2, 10, "%10lu", in.id2);
  LStrLenCpy(out->SEQUENCE, in.sequence, 10);
}

// Reverses format_relatn_record. Trailing blanks of the sequence are dropped, and the target needs
// 11 bytes, since a full sequence of 10 still gets its terminator.
void parse_relatn_record(const RelatnFileRecord& in, RelatnFields* out) {
  out->id1 = Num_Char_To_DWord(in.ID, 10);
  out->relation = Num_Char_To_Word(in.RELATION, 5);
  out->id2 = Num_Char_To_DWord(in.ID2, 10);
  LStrCpyLen(out->sequence, in.SEQUENCE, 10);
}

// The class takes characters 0-4, the type 5-9 and the name 10-89, with the terminator at 90.
// Class 2 and type 7 start the key as "    2    7". Right-aligned numbers make the byte order of
// keys follow the numeric order, since a blank sorts below a digit.
void entity_name_key(uint16_t entityClass, uint16_t type, const char* name, char out[91]) {
  put_number(out, 5, "%5lu", entityClass);
  put_number(out + 5, 5, "%5lu", type);
  LStrLenCpy(out + 10, name, 80);
  out[90] = '\0';
}

void entity_id_key(uint32_t id, char out[11]) {
  put_number(out, 10, "%10lu", id);
  out[10] = '\0';
}

}  // namespace kvdbio

using kvdbio::g_global;

extern "C" {

// Turns the fixed-width text of r into the binary record e. The arrow letters and the two
// association codes are packed into the one Flags word. A null record gives -2, also noted in the
// global handle if there is one.
int32_t KV_STDCALL Internalize_dB3_Entity(EntityRecord* e, EntityFileRecord* r, uint16_t IOId) {
  if (e == nullptr || r == nullptr) {
    if (g_global != nullptr) g_global->IoResult = -2;
    return -2;
  }
  // The clearing is needed because ToAssc is built up with |= below, and members not read from r
  // must come out as zero.
  std::memset(e, 0, sizeof(*e));
  LStrCpyLen(e->Name, r->NAME, 80);
  e->ID = kvdbio::number_field(r->ID, 10);
  e->Class = kvdbio::word_field(r->CLASS, 5);
  e->Type = kvdbio::word_field(r->TYPE, 5);
  e->TypeCopy = e->Type;
  e->SeqNum = kvdbio::number_field(r->NUMBER, 5);
  // The last class and type belong to the handle the record was read
  // through, which its reader notes; a conversion alone reads nothing.
  if (g_global != nullptr) g_global->IOId = IOId;

  uint32_t flags = 0;
  // Just a capital 'T' counts as true; a blank or another letter reads as false.
  if (r->TOARROW == 'T') flags |= kEntityToArrow;
  if (r->FROMARROW == 'T') flags |= kEntityFromArrow;
  LStrCpyLen(e->Audit, r->AUDIT, 7);
  uint32_t updated = 0;
  // This call may write to r: a stamp before 19700101 010000 is replaced in the file record itself
  // by that earliest stamp.
  Display_Time_To_Long(&updated, r->UPDATDATE, r->UPDATTIME);
  e->UpdateDate = updated;

  // The first three characters are separate switches worth 1, 2 and 4, and the last two hold a
  // code. "110 3" gives ToAssc 3 and code 3.
  if (r->TOASSC[0] == '1') e->ToAssc |= 1u;
  if (r->TOASSC[1] == '1') e->ToAssc |= 2u;
  if (r->TOASSC[2] == '1') e->ToAssc |= 4u;
  // The codes are or-ed in: a code of 9 then keeps the arrow bit it shares
  // (a sum would carry it out of the 16-bit word and lose the lock flag).
  uint32_t toCode = kvdbio::word_field(r->TOASSC + 3, 2);
  // Externalize_dB3_Entity reads the shifted code back through a three-bit mask, where 8 would
  // come out as 0. So 8 is kept in a flag of its own.
  if (toCode == 8)
    flags |= kEntityToAsscCode8;
  else
    flags |= toCode << kToAsscCodeShift;

  // One digit holds the value, '3' giving 3; a blank stands for 0, which is how
  // Externalize_dB3_Entity leaves it.
  e->FromAssc = r->FROMASSC[0] == ' ' ? 0 : static_cast<uint8_t>(r->FROMASSC[0] - '0');
  uint32_t fromCode = kvdbio::word_field(r->FROMASSC + 3, 2);
  if (fromCode == 8)
    flags |= kEntityFromAsscCode8;
  else
    flags |= fromCode << kFromAsscCodeShift;
  e->Flags = static_cast<uint16_t>(flags);

  if (g_global != nullptr) g_global->IoResult = 0;
  return 0;
}

// Writes e back as fixed-width text. The association fields are written in overlapping layers, so
// the order of the steps counts: blanks, switches, three-bit codes and last the special code 8.
int32_t KV_STDCALL Externalize_dB3_Entity(const EntityRecord* e, EntityFileRecord* r,
                                          uint16_t IOId) {
  (void)IOId;
  if (e == nullptr || r == nullptr) {
    if (g_global != nullptr) g_global->IoResult = -2;
    return -2;
  }
  // The copy gets its own terminator, so a name that fills all 80 bytes is still a proper string
  // for LStrLenCpy.
  char name[81];
  std::memcpy(name, e->Name, 80);
  name[80] = '\0';
  LStrLenCpy(r->NAME, name, 80);
  kvdbio::put_number(r->ID, 10, "%10lu", e->ID);
  kvdbio::put_number(r->CLASS, 5, "%5lu", e->Class);
  kvdbio::put_number(r->TYPE, 5, "%5lu", e->Type);
  kvdbio::put_number(r->NUMBER, 5, "%5lu", e->SeqNum);
  r->TOARROW = (e->Flags & kEntityToArrow) ? 'T' : 'F';
  r->FROMARROW = (e->Flags & kEntityFromArrow) ? 'T' : 'F';

  std::memset(r->TOASSC, ' ', 5);
  std::memset(r->FROMASSC, ' ', 5);
  // Each write starts at its own position and runs to the end of the field, so going left to right
  // keeps the earlier ones: bits 1 and 4 give "10000", then "10100".
  if (e->ToAssc & 1u) std::memcpy(r->TOASSC, "10000", 5);
  if (e->ToAssc & 2u) std::memcpy(r->TOASSC + 1, "1000", 4);
  if (e->ToAssc & 4u) std::memcpy(r->TOASSC + 2, "100", 3);
  if (e->FromAssc >= 1) {
    r->FROMASSC[0] = static_cast<char>('0' + e->FromAssc);
    std::memcpy(r->FROMASSC + 1, "0000", 4);
  }
  // The code replaces the last two characters laid down above. ToAssc 1 with code 3 ends as "100
  // 3".
  kvdbio::put_number(r->TOASSC + 3, 2, "%2lu", (e->Flags >> kToAsscCodeShift) & 7u);
  kvdbio::put_number(r->FROMASSC + 3, 2, "%2lu",
                                (e->Flags >> kFromAsscCodeShift) & 7u);

  char stamp[15];
  // The stamp is 14 digits, split into 8 for the date and 6 for the time.
  Long_To_Display_Time(stamp, e->UpdateDate);
  std::memcpy(r->UPDATDATE, stamp, 8);
  std::memcpy(r->UPDATTIME, stamp + 8, 6);
  char audit[8];
  std::memcpy(audit, e->Audit, 7);
  audit[7] = '\0';
  LStrLenCpy(r->AUDIT, audit, 7);

  // This must follow the three-bit codes, which it overwrites. The side with code 8 gets " 8" and
  // the opposite side " 9".
  if (e->Flags & kEntityToAsscCode8) {
    std::memcpy(r->TOASSC + 3, " 8", 2);
    std::memcpy(r->FROMASSC + 3, " 9", 2);
  }
  // If both flags are set this block has the last word, leaving " 8" in FROMASSC and " 9" in
  // TOASSC.
  if (e->Flags & kEntityFromAsscCode8) {
    std::memcpy(r->FROMASSC + 3, " 8", 2);
    std::memcpy(r->TOASSC + 3, " 9", 2);
  }
  if (g_global != nullptr) g_global->IoResult = 0;
  return 0;
}

// A class mask without a single non-zero entry is passed on as null. The other masks are not
// copied: out points into the caller's arrays, which must outlive it.
TypeMaskSet* KV_STDCALL KVDBIO_FullMask(TypeMaskSet* out, uint8_t* class1, uint8_t* class2,
                                        uint8_t* class3) {
  if (out == nullptr) return nullptr;
  uint8_t* masks[3] = {class1, class2, class3};
  const int sizes[3] = {kClass1TypeCount, kClass2TypeCount, kClass3TypeCount};
  for (int c = 0; c < 3; ++c) {
    bool any = false;
    if (masks[c] != nullptr)
      for (int t = 0; t < sizes[c] && !any; ++t) any = masks[c][t] != 0;
    out->mask[c] = any ? masks[c] : nullptr;
  }
  return out;
}

// A type outside its class's range is disabled. Inside it, classes 1 and 3 consult the handle's
// tables, class 2 has no table, and a missing handle or table leaves the type enabled.
int32_t KV_STDCALL bTypeEnabled(const EncyclopediaHandle* h, int32_t entityClass, int32_t type) {
  if (type < 0) return 0;
  switch (entityClass) {
    case 1: {
      if (type >= kClass1TypeCount) return 0;
      const uint8_t* table = h != nullptr ? h->typeTable1 : nullptr;
      if (table == nullptr) return 1;
      uint32_t word;
      // Bit 0 of the row's first four bytes is the switch. memcpy reads them without requiring the
      // table to be aligned.
      std::memcpy(&word, table + type * kClass1TypeRow, sizeof(word));
      return (word & 1u) ? 1 : 0;
    }
    case 2:
      return type < kClass2TypeCount ? 1 : 0;
    case 3: {
      if (type >= kClass3TypeCount) return 0;
      // Tested before the table, so no table entry can switch this type off.
      if (type == kAlwaysEnabledClass3Type) return 1;
      const uint8_t* table = h != nullptr ? h->typeTable3 : nullptr;
      if (table == nullptr) return 1;
      return table[type * kClass3TypeRow + 1] != 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

int32_t KV_STDCALL bRelationEnabled(const EncyclopediaHandle* h, int32_t relation) {
  if (relation < 0 || relation >= kRelationCount) return 0;
  // Without a table every relation is valid.
  const uint8_t* table = h != nullptr ? h->relationTable : nullptr;
  if (table == nullptr) return 1;
  return table[relation] != 0 ? 1 : 0;
}

// Entries are cleared but not set, so relations the caller left out stay out. The mask must hold
// kRelationCount bytes.
void KV_STDCALL ClearDisabledRelations(const EncyclopediaHandle* h, uint8_t* mask) {
  if (mask == nullptr) return;
  for (int r = 0; r < kRelationCount; ++r)
    if (!bRelationEnabled(h, r)) mask[r] = 0;
}

uint16_t KV_STDCALL Hex_Char_To_Word(const char* text, int32_t n) {
  return static_cast<uint16_t>(Hex_Char_To_DWord(text, n));
}

uint32_t KV_STDCALL Hex_Char_To_DWord(const char* text, int32_t n) {
  uint32_t v = 0;
  if (text == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) {
    int c = static_cast<signed char>(text[i]);
    // '7' gives 55 - 48 = 7, 'B' gives 66 - 55 = 11 and 'b' gives 98 - 87 = 11. Characters are not
    // checked, and a terminator does not stop the loop, so n must be the exact digit count.
    int digit = c < 58 ? c - 48 : c < 71 ? c - 55 : c - 87;
    v = v * 16u + static_cast<uint32_t>(digit);
  }
  return v;
}

uint16_t KV_STDCALL Num_Char_To_Word(const char* text, int32_t n) {
  // Keeps the low 16 bits: "70000" gives 4464.
  return static_cast<uint16_t>(Num_Char_To_DWord(text, n));
}

uint32_t KV_STDCALL Num_Char_To_DWord(const char* text, int32_t n) {
  return kvdbio::number_field(text, n);
}

char* KV_STDCALL LStrCpy(char* dst, const char* src) {
  if (dst == nullptr || src == nullptr || dst == src) return dst;
  std::memmove(dst, src, std::strlen(src) + 1);
  return dst;
}

// Copies a field without its trailing blanks and returns the length left. The target needs n + 1
// bytes, and a null source gives an empty string.
int32_t KV_STDCALL LStrCpyLen(char* dst, const char* src, int32_t n) {
  if (dst == nullptr) return 0;
  int32_t len = 0;
  if (src != nullptr && n > 0) {
    len = static_cast<int32_t>(strnlen(src, static_cast<size_t>(n)));
    // A field is mostly its padding: blanks are passed over eight at a time.
    static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (len >= 8 && std::memcmp(src + len - 8, kBlanks, 8) == 0) len -= 8;
    while (len > 0 && src[len - 1] == ' ') --len;
    std::memmove(dst, src, static_cast<size_t>(len));
  }
  dst[len] = '\0';
  return len;
}

void KV_STDCALL LStrLenCpy(char* dst, const char* src, int32_t n) {
  kvdbio::fill_field(dst, src, n, false, false);
}

void KV_STDCALL LStrLenCpyCase(char* dst, const char* src, int32_t n, int32_t lower) {
  kvdbio::fill_field(dst, src, n, lower != 0, false);
}

void KV_STDCALL LStrLenCpyComplement(char* dst, const char* src, int32_t n) {
  kvdbio::fill_field(dst, src, n, false, true);
}

void KV_STDCALL LStrLenCpyComplementCase(char* dst, const char* src, int32_t n, int32_t lower) {
  kvdbio::fill_field(dst, src, n, lower != 0, true);
}

// Writes 14 digits and a terminator, so dst needs 15 bytes. A time that cannot be split into local
// parts gives 14 zeros.
void KV_STDCALL Long_To_Display_Time(char* dst, uint32_t timeValue) {
  if (dst == nullptr) return;
  struct tm t {};
  char text[64];
  if (kvdbio::local_time(timeValue, &t))
    std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  else
    std::snprintf(text, sizeof(text), "%s", "00000000000000");
  std::memcpy(dst, text, 14);
  dst[14] = '\0';
}

void KV_STDCALL Long_To_Date_Time(uint32_t* date, uint32_t* time, uint32_t timeValue) {
  struct tm t {};
  uint32_t d = 0, hms = 0;
  if (kvdbio::local_time(timeValue, &t)) {
    // tm_year counts from 1900 and tm_mon from 0, so 101, 2 and 5 give 20010305.
    d = static_cast<uint32_t>((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
    hms = static_cast<uint32_t>(t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec);
  }
  if (date != nullptr) *date = d;
  if (time != nullptr) *time = hms;
}

int32_t KV_STDCALL Display_Time_To_Long(uint32_t* timeValue, char* dateText, char* timeText) {
  if (dateText == nullptr || timeText == nullptr) {
    if (timeValue != nullptr) *timeValue = 0;
    return 0;
  }
  // Digits of fixed width compare bytewise in date order, and the time counts only on the first
  // day itself. A blank date sorts below '1' and so becomes the earliest stamp too.
  int dateOrder = std::memcmp(dateText, "19700101", 8);
  if (dateOrder < 0 || (dateOrder == 0 && std::memcmp(timeText, "010000", 6) < 0)) {
    std::memcpy(dateText, "19700101", 8);
    std::memcpy(timeText, "010000", 6);
  }
  time_t seconds = kvdbio::local_to_time(
      static_cast<int>(kvdbio::number_field(dateText, 4)), kvdbio::word_field(dateText + 4, 2),
      kvdbio::word_field(dateText + 6, 2), kvdbio::word_field(timeText, 2),
      kvdbio::word_field(timeText + 2, 2), kvdbio::word_field(timeText + 4, 2));
  // East of Greenwich the earliest stamp lies before 1970: it reads as 0, not
  // as a date far in the future.
  if (timeValue != nullptr) *timeValue = seconds < 0 ? 0u : static_cast<uint32_t>(seconds);
  return 0;
}

}  // extern "C"
