// The settings record, the process-wide modes and the caller's context.
#include <cstring>

#include "globals.h"
#include "handle_internal.h"
#include "kvappcore/kvdutils.h"
#include "kvappcore/strings.h"
#include "kvdbio/settings_api.h"
#include "kvos/guid.h"
#include "kvos/memory.h"
#include "kvos/module.h"
#include "kvui/kvidlg.h"
#include "text.h"

namespace kvdbio {
namespace {

// Texts by number: the settings section (cressa), the keys, the LogOptions
// delimiters and its "off" word, the [intl] section and its keys (kvnutl).
constexpr unsigned kSectionText = 49246;
constexpr unsigned kKeyValueA = 49341;
constexpr unsigned kKeyRetryTotal = 49359;
constexpr unsigned kKeyValueC = 49342;
constexpr unsigned kKeyNetworkLogOptions = 49343;
constexpr unsigned kKeyLogOptions = 49329;
constexpr unsigned kLogOptionsDelimiters = 48435;
constexpr unsigned kLogOptionsOff = 48438;
constexpr unsigned kIntlSection = 48525;
constexpr const char* kKeyRetryInterval = "NetworkRetryIntervalTime";

// One byte of appTitle is kept for the terminating zero, so this is the longest title that fits.
constexpr size_t kTitleMax = sizeof(GlobalSettings::appTitle) - 1;
constexpr size_t kLogOptionsMax = 260;

// Looks the text up afresh by number. Before the settings record exists it uses table 0, so it can
// be called at any stage of start-up.
const char* Text(unsigned id) {
  return lpStringAddressUtil(g_settings != nullptr ? g_settings->stringTable : 0, id);
}

// The offsets passed in, such as 6627, are not multiples of four, so the bytes are copied out
// rather than read through a uint32_t pointer.
uint32_t ReadU32(const uint8_t* record, size_t offset) {
  uint32_t v;
  std::memcpy(&v, record + offset, sizeof(v));
  return v;
}

// Reads an integer setting whose default is `def`; true with the value when it
// lies in [lo, hi].
bool ReadInRange(const char* section, const char* key, uint32_t def, int lo, int hi, int* out) {
  // The default goes through the same range check as a stored value. With a default of 0 and a
  // range of 1 to 5000, a missing key gives 0, the check fails and the caller keeps what it had.
  int v = KVDUtils_ReadSettingInt(section, key, static_cast<int>(def), 0);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Keeps the module path up to and including its last slash: "/opt/kv/lib.so" becomes "/opt/kv/"
// with n = 8. On failure the field is left untouched, which is empty in a freshly zeroed record.
void SetProgramFolder(GlobalSettings* s) {
  char path[sizeof(s->programFolder)];
  if (GetModuleFileNameA(g_module, path, sizeof(path)) == 0) return;
  const char* slash = lpDBCSStrRChr(path, '/');
  if (slash == nullptr) return;
  size_t n = static_cast<size_t>(slash - path) + 1;
  std::memcpy(s->programFolder, path, n);
  s->programFolder[n] = '\0';
}

// LogOptions: a first word equal to the "off" text turns the general log off;
// a second word names the log folder.
void ApplyLogOptions(GlobalSettings* s, const char* section) {
  char text[kLogOptionsMax + 1];
  KVDUtils_ReadSetting(section, Text(kKeyLogOptions), "", text, sizeof(text));
  // The log is turned on before the text is looked at, so an empty or missing setting leaves it
  // on.
  s->generalLog |= 1;
  if (text[0] == '\0') return;
  const char* delimiters = Text(kLogOptionsDelimiters);
  char* rest = nullptr;
  char* first = strtok_r(text, delimiters, &rest);
  if (first == nullptr) return;
  // Folder names keep their case on this system: only the word is compared
  // without regard to case.
  if (iDBCSStrICmp(first, Text(kLogOptionsOff)) == 0) s->generalLog &= ~1u;
  // The folder is taken even when the first word turned the log off, so the two choices are
  // independent.
  char* second = strtok_r(nullptr, delimiters, &rest);
  if (second == nullptr || second[0] == '\0') return;
  // Two bytes beyond the limit leave room for an added separator and the terminating zero.
  char folder[kLogOptionsMax + 2];
  CopyTextCut(folder, second, kLogOptionsMax);
  EnsureTrailingBackslash(folder);
  CopyTextCut(s->logFolder, folder, sizeof(s->logFolder) - 1);
}

void ReadSettings(GlobalSettings* s) {
  const char* section = KVXResGetLocalStringPtr(kSectionText);
  int v;
  // The order of these reads matters, because the value found here becomes the default of the next
  // two.
  if (ReadInRange(section, Text(kKeyValueA), s->lockValueA, 1, 5000, &v)) s->lockValueA = v;
  // With this key absent, a lockValueA of 200 lies in range, so lockRetryTotal becomes 200 and
  // lockValueA goes back to 0. A lockValueA of 20 is below 50, so the total stays 3000 and the 20
  // is kept.
  if (ReadInRange(section, Text(kKeyRetryTotal), s->lockValueA, 50, 30000, &v)) {
    s->lockRetryTotal = v;
    s->lockValueA = 0;
  }
  // Continuing that example, a remaining lockValueA of 20 is the default here and replaces the
  // preset 100, while a lockValueA reset to 0 fails the range and leaves 100.
  if (ReadInRange(section, Text(kKeyValueC), s->lockValueA, 1, 5000, &v)) s->lockValueC = v;
  // Zero is accepted here, unlike for the settings above.
  if (ReadInRange(section, kKeyRetryInterval, s->lockRetryInterval, 0, 5000, &v))
    s->lockRetryInterval = v;
  s->networkLogOptions =
      static_cast<uint16_t>(KVDUtils_ReadSettingInt(section, Text(kKeyNetworkLogOptions), 0, 0));
  ApplyLogOptions(s, section);
  // The fallback needs programFolder, so SetProgramFolder has to run before ReadSettings.
  if (s->logFolder[0] == '\0')
    CopyTextCut(s->logFolder, s->programFolder, sizeof(s->logFolder) - 1);
}

// The locale separators and suffixes of the system's [intl] section.
void ReadLocale(GlobalSettings* s) {
  const char* intl = Text(kIntlSection);
  GetProfileStringA(intl, Text(48530), ".", s->localeDecimal, sizeof(s->localeDecimal));
  s->localeNumber1 = GetProfileIntA(intl, Text(48523), 0);
  GetProfileStringA(intl, Text(48529), "/", s->localeDate, sizeof(s->localeDate));
  s->localeNumber2 = GetProfileIntA(intl, Text(48526), 0);
  GetProfileStringA(intl, Text(48531), ":", s->localeTime, sizeof(s->localeTime));
  GetProfileStringA(intl, Text(48527), "AM", s->amSuffix, sizeof(s->amSuffix));
  GetProfileStringA(intl, Text(48528), "PM", s->pmSuffix, sizeof(s->pmSuffix));
}

// g_settings points into the block held by g_settingsMem, so both are cleared together. A second
// call then does nothing.
void FreeSettings() {
  if (g_settingsMem != nullptr) {
    GlobalUnlock(g_settingsMem);
    GlobalFree(g_settingsMem);
  }
  g_settingsMem = nullptr;
  g_settings = nullptr;
}

// Title followed by suffix, cut to 29 characters without splitting a
// double-byte character.
void SetTitle(const char* title, const char* suffix) {
  if (g_settings == nullptr) return;
  // Holds up to 30 bytes of title, 30 of suffix and the terminator, 61 in all. A 20-character
  // title with a 15-character suffix joins to 35, and the final copy keeps the title and the first
  // 9 of the suffix.
  char joined[2 * (kTitleMax + 1) + 1];
  size_t n = CopyTextCut(joined, title, kTitleMax + 1);
  CopyTextCut(joined + n, suffix, kTitleMax + 1);
  CopyTextCut(g_settings->appTitle, joined, kTitleMax);
}

}  // namespace

// Unload work: releases the settings record made by vKVDBIO_InitGlobal.
void ReleaseGlobals() {
  if (!g_initialised) return;
  // The table number lives in the settings record, so the tables go before the record is freed.
  UnloadStringTablesUtil(g_settings != nullptr ? g_settings->stringTable : 0);
  FreeSettings();
  g_initialised = false;
}

}  // namespace kvdbio

using namespace kvdbio;

extern "C" {

EncyclopediaHandle* KV_STDCALL vKVDBIO_InitGlobal(void) {
  // A repeated call starts over. The flag stays false until the new record is complete, so after a
  // failed call ReleaseGlobals has nothing to release.
  FreeSettings();
  g_initialised = false;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, sizeof(GlobalSettings));
  if (mem == nullptr) return nullptr;
  auto* s = static_cast<GlobalSettings*>(GlobalLock(mem));
  if (s == nullptr) {
    GlobalFree(mem);
    return nullptr;
  }
  // The handle a previous call made stays with whoever holds it.
  EncyclopediaHandle* global = AllocHandle();
  // Nothing has been published in the globals yet, so the block is released here through the local
  // pointer.
  if (global == nullptr) {
    GlobalUnlock(mem);
    GlobalFree(mem);
    return nullptr;
  }
  g_settingsMem = mem;
  // Has to be set before the settings are read, because Text takes its table number from
  // g_settings.
  g_settings = s;
  g_global = global;
  SetProgramFolder(s);
  std::memcpy(s->lockSignature, "QRT5", 4);
  // These presets must precede ReadSettings, which uses some as defaults and leaves them in place
  // when a value is out of range.
  s->lockValueC = 100;
  s->lockValueA = 0;
  s->lockRetryTotal = 3000;
  s->lockRetryInterval = 100;
  ReadSettings(s);
  ReadLocale(s);
  g_initialised = true;
  return g_global;
}

// The log context and window are kept as pointers, so they must outlive their use through the
// handle. encyRecord must have at least 6717 bytes, since four are read at offset 6713.
void KV_STDCALL KVDBSetGlobals_E(EncyclopediaHandle* handle, const uint8_t* encyRecord,
                                 uint8_t* logContext, const char* title, const char* suffix,
                                 void* mainWindow) {
  if (handle != nullptr) {
    handle->logContext = logContext;
    handle->mainWindow = mainWindow;
    if (encyRecord != nullptr) handle->panelDelay = ReadU32(encyRecord, 6627);
  }
  if (title != nullptr || suffix != nullptr) SetTitle(title, suffix);
  // The mark is only set here; a later record with zero at this offset does not clear it.
  if (handle != nullptr && encyRecord != nullptr && ReadU32(encyRecord, 6713) != 0)
    handle->sqlRepository = 1;
}

char* KV_STDCALL KVDBSetGlobals(const uint8_t* encyRecord, uint8_t* logContext,
                                const char* title, const char* suffix, void* mainWindow) {
  KVDBSetGlobals_E(g_global, encyRecord, logContext, title, suffix, mainWindow);
  // Unlike the call above, this one also runs when title and suffix are both null.
  SetTitle(title, suffix);
  // The pointer leads into the settings record and is dead once that record is freed by a new
  // vKVDBIO_InitGlobal or by ReleaseGlobals.
  return g_settings != nullptr ? g_settings->appTitle : nullptr;
}

void KV_STDCALL KVDBSetGlobalEncyclopediaPath(const char* path) {
  if (g_global == nullptr) return;
  CopyTextCut(g_global->encyPath, path, sizeof(g_global->encyPath) - 1);
}

int32_t KV_STDCALL KVDBIO_SetNetworkVersion(int32_t flag) { return g_networkMode = flag; }

int32_t KV_STDCALL KVDBIO_SetSummitVersion(int32_t flag) { return g_summitMode = flag; }

int KV_STDCALL IsNetworkLogVersion(void) { return g_networkMode != 0 ? 1 : 0; }

void KV_STDCALL KVDBIO_NoteEncyChange(void) {
  // While the global handle counts something open, the change is only marked in bit 0; otherwise
  // the adjustment is made at once.
  if (g_global != nullptr && g_global->openCount != 0) {
    g_global->changeNoted |= 1;
    return;
  }
  DWORD value = 0;
  KVUI_AdjustForNewObject(&value);
}

uint32_t KV_STDCALL vKVDBIO_GetPerformanceData(EncyclopediaHandle* handle, uint32_t* closes,
                                               uint32_t* msOpening, uint32_t* msOpen,
                                               uint32_t* lockHolds, uint32_t* msHeld,
                                               uint32_t* lockWaits, uint32_t* msWaited) {
  if (handle == nullptr) return 0;
  // The order must match outs below. When sqlSwitch is set, the opening time is reported from
  // perfMsOpen, so msOpening and msOpen receive the same number.
  const uint32_t values[7] = {
      handle->perfCloses,    handle->sqlSwitch != 0 ? handle->perfMsOpen : handle->perfMsOpening,
      handle->perfMsOpen,    handle->perfLockHolds,
      handle->perfMsHeld,    handle->perfLockWaits,
      handle->perfMsWaited};
  uint32_t* outs[7] = {closes, msOpening, msOpen, lockHolds, msHeld, lockWaits, msWaited};
  for (int i = 0; i < 7; ++i)
    if (outs[i] != nullptr) *outs[i] = values[i];
  return values[6];
}

int KV_STDCALL bGetStringGUID(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  GUID guid;
  if (CoCreateGuid(&guid) != 0) return 0;
  char text[37];
  KvGuidToString(&guid, text);
  // The whole buffer is cleared, so bytes after the text are zero. A size of 10 gives the first 9
  // characters and a terminator, and the call still returns 1.
  std::memset(buffer, 0, static_cast<size_t>(size));
  CopyTextCut(buffer, text, static_cast<size_t>(size) - 1);
  return 1;
}

int KV_STDCALL DBLogOut_E(EncyclopediaHandle* handle) {
  if (handle != nullptr) handle->logContext = nullptr;
  return 0;
}

int KV_STDCALL DBLogOut(void) { return DBLogOut_E(g_global); }

}  // extern "C"
