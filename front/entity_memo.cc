// The memo of the current entity, its class and type attributes, and the
// memo problem reports.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbcs.h"
#include "entity_write.h"
#include "fileset.h"
#include "globals.h"
#include "record_format.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign.h"
#include "kvappcore/kvdesign_io.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/ostrel_types.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/fileset_api.h"
#include "kviolib/kviolib.h"

namespace kvdbio {
namespace {

// AddClassTypeAttributes writes under these two names and DropClassTypeAttributes deletes by them,
// so a changed name would leave the old attributes in memos that already carry them.
constexpr const char* kClassAttribute = "~C~";
constexpr const char* kTypeAttribute = "~T~";
// One byte more than kReportMemoMax, for the terminator.
constexpr size_t kReportSize = 2049;
constexpr size_t kReportMemoMax = 2048;

// Looks at exactly KVIO_MEMO_REF_LENGTH bytes and expects no terminator, as the reference is a
// fixed-width field.
bool blank_reference(const char* reference) {
  for (int i = 0; i < KVIO_MEMO_REF_LENGTH; ++i)
    if (reference[i] != ' ') return false;
  return true;
}

void report_problem(const char* message, const char* context, unsigned entityClass, unsigned type,
                    const char* name, const char* memo) {
  char text[kReportSize];
  int n = std::snprintf(text, sizeof(text), "%s%s\r\n\r\n%s %s \"%.80s\"\r\nMemo Area:\r\n",
                        message != nullptr ? message : "", context != nullptr ? context : "",
                        lpGetMajorTypeName(static_cast<int>(entityClass)),
                        lpGetMinorTypeName(static_cast<int>(entityClass), static_cast<int>(type)),
                        name);
  // snprintf returns the length the heading would have had, not what was stored, so it is capped
  // before it serves as an offset. A negative result counts as an empty heading.
  size_t used = n < 0 ? 0 : std::min(static_cast<size_t>(n), kReportMemoMax);
  size_t room = kReportMemoMax - used;
  size_t length = memo != nullptr ? std::strlen(memo) : 0;
  if (length <= room) {
    if (length > 0) std::memcpy(text + used, memo, length);
    text[used + length] = '\0';
  } else {
    // As much as fits, without splitting a double-byte character, then "...".
    size_t take = room;
    // Dropping a trailing lead byte keeps half a character out of the copy; take is then one less
    // than room.
    if (take > 0 && bEndsInLeadByte(memo, take)) --take;
    std::memcpy(text + used, memo, take);
    text[used + take] = '\0';
    // The dots and their terminator fill the last four bytes, 2045 to 2048, so a cut report is
    // 2048 characters long even when take was reduced by one.
    std::memcpy(text + kReportSize - 4, "...", 4);
  }
  QAMessageOrErrorLog(text);
}

}  // namespace

// Builds both attributes apart, then puts them in front of the memo. The caller's buffer must hold
// kMemoTextMax characters and a terminator; a memo that would grow beyond that stays as it is,
// without attributes.
void AddClassTypeAttributes(const EncyclopediaHandle* h, char* memo) {
  if (h == nullptr || memo == nullptr) return;
  char attributes[256] = "";
  char number[16];
  std::snprintf(number, sizeof(number), "%d", static_cast<int>(h->lastClass));
  bAddAttribute(attributes, kClassAttribute, number, sizeof(attributes) - 1);
  std::snprintf(number, sizeof(number), "%d", static_cast<int>(h->lastType));
  bAddAttribute(attributes, kTypeAttribute, number, sizeof(attributes) - 1);
  size_t head = std::strlen(attributes);
  // The scan stops one past the limit, so a text with no terminator in that range counts as too
  // long and is left alone below.
  size_t length = strnlen(memo, kMemoTextMax + 1);
  if (head + length > static_cast<size_t>(kMemoTextMax)) return;
  // Source and target overlap, hence memmove; the extra byte carries the terminator along.
  std::memmove(memo + head, memo, length + 1);
  std::memcpy(memo, attributes, head);
}

void DropClassTypeAttributes(char* memo) {
  if (memo == nullptr) return;
  bDelAttribute(memo, kClassAttribute);
  bDelAttribute(memo, kTypeAttribute);
}

void ReportMemoProblem(const char* message, const char* context, const EntityFileRecord* record,
                       const char* memo) {
  // A null record is still reported, with class 0, type 0 and an empty name.
  char name[81] = "";
  unsigned entityClass = 0, type = 0;
  if (record != nullptr) {
    LStrCpyLen(name, record->NAME, 80);
    entityClass = Num_Char_To_Word(record->CLASS, 5);
    type = Num_Char_To_Word(record->TYPE, 5);
  }
  report_problem(message, context, entityClass, type, name, memo);
}

void ReportEntityMemoProblem(const char* message, const char* context, const EntityRecord* entity,
                             const char* memo) {
  EntityName name(entity != nullptr ? entity->Name : nullptr);
  report_problem(message, context, entity != nullptr ? entity->Class : 0,
                 entity != nullptr ? entity->Type : 0, name.text, memo);
}

// Returns 0 with an empty buffer when the reference is blank, since an entity without a memo is no
// error, and -2 for a null buffer or a failed read. The handle must not be null.
int32_t ReadMemoAt(EncyclopediaHandle* h, const char* reference, char* buffer,
                   uint32_t errorNumber) {
  if (buffer == nullptr) return -2;
  buffer[0] = '\0';
  if (blank_reference(reference)) return 0;
  // The stored reference has no terminator, so the engine gets a terminated copy.
  char ref[KVIO_MEMO_REF_LENGTH + 1];
  std::memcpy(ref, reference, KVIO_MEMO_REF_LENGTH);
  ref[KVIO_MEMO_REF_LENGTH] = '\0';
  int rc = dBgetm(h->hEntityDbt, ref, buffer);
  h->engineCode = rc;
  if (g_global != nullptr) g_global->engineCode = rc;
  if (rc != KVIO_OK) {
    buffer[0] = '\0';
    int32_t r = report_error_num(errorNumber);
    // The number from report_error_num replaces the raw engine code set above, in the handle and
    // in the global handle alike.
    h->engineCode = r;
    if (g_global != nullptr) g_global->engineCode = r;
    return -2;
  }
  Translate_dB3_Memo(buffer, h->IOId);
  return 0;
}

}  // namespace kvdbio

using kvdbio::g_global;

extern "C" {

int32_t KV_STDCALL Translate_dB3_Memo(char* text, uint16_t) {
  if (text != nullptr) {
    // Turns the soft line end 8D 0A into 0D 0A in place, so the length stays the same. An 8D
    // before any other byte is kept, as it may be half of a double-byte character.
    for (char* p = std::strchr(text, '\x8D'); p != nullptr; p = std::strchr(p + 1, '\x8D'))
      if (p[1] == '\n') *p = '\r';
  }
  if (g_global != nullptr) g_global->IoResult = 0;
  return 0;
}

int32_t KV_STDCALL KVDBIO_ReadEntityMemo(EncyclopediaHandle* h, char* buffer, uint16_t IOId) {
  if (h == nullptr) return -2;
  int32_t result;
  if (h->sqlSwitch != 0) {
    result = ADO_Memo_G(h, buffer, IOId);
  } else {
    h->IOId = IOId;
    if (buffer != nullptr) buffer[0] = '\0';
    if (buffer == nullptr || h->openCount <= 0)
      result = -2;
    else
      result = kvdbio::ReadMemoAt(h, h->memoRef, buffer, 2064);
  }
  // Stored after the read because Translate_dB3_Memo zeroes the global handle's IoResult, and h
  // may be that handle.
  h->IoResult = result;
  // Both modes, whatever the read gave: the class and type travel with the text.
  if (buffer != nullptr) kvdbio::AddClassTypeAttributes(h, buffer);
  return result;
}

int32_t KV_STDCALL dB3_Memo_G(char* buffer, uint16_t IOId) {
  return KVDBIO_ReadEntityMemo(g_global, buffer, IOId);
}

int32_t KV_STDCALL Get_dB3_Memo(char* buffer, uint16_t IOId) {
  if (g_global == nullptr) return -2;
  // Set here as well because the SQL branch of KVDBIO_ReadEntityMemo passes IOId on without
  // storing it in the handle.
  g_global->IOId = IOId;
  int32_t result = dB3_Memo_G(buffer, IOId);
  g_global->IoResult = result;
  return result;
}

}  // extern "C"
