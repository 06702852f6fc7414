// The identity file DDIDENT.IDN (layout in kvdbio/identity_file.h) and the
// identity cache of each handle.
//
// A reservation reads one slot, adds the count and writes it back. The slot's
// 8 bytes are held under a byte-range lock from the read to the write, so two
// clients never get the same numbers even when neither holds the encyclopedia
// lock. A write that does not record the new value hands out nothing.
#include "identity.h"

#include <cstring>
#include <map>
#include <string>

#include "dbcs.h"
#include "file_deps.h"
#include "format_texts.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/ostrel.h"
#include "kvappcore/strings.h"
#include "kvdbio/files_api.h"
#include "kvdbio/identity_api.h"
#include "kvdbio/identity_file.h"
#include "kvos/clock.h"
#include "kvos/error.h"
#include "kvos/file.h"
#include "kvui/ui.h"
#include "stored_files.h"

namespace kvdbio {
namespace {

constexpr unsigned kMsgUnknownFormatArg = 41096;
constexpr unsigned kMsgUnknownFormatVariantArg = 49243;
constexpr unsigned kProductVariant = 49248;
constexpr DWORD kDefaultSlotLockWait = 3000;

// The identity file each handle's cached block was reserved from.
std::map<const EncyclopediaHandle*, std::string> g_blockSource;

std::string FieldText(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

std::string IdentityFilePath(const std::string& folder) {
  std::string base = EncyFolderForm(folder.c_str());
  return base.empty() ? std::string() : base + kIdentityFileName;
}

KVOpenFileRecord* OpenArea(KVOpenFileRecord* local) {
  if (g_settings == nullptr) return local;
  return reinterpret_cast<KVOpenFileRecord*>(g_settings->openFileArea);
}

// A refused folder gives an empty path, which must not fall back to the open
// area's last file.
HFILE OpenIdentityFile(const std::string& path, KVOpenFileRecord* local, uint32_t flags) {
  if (path.empty()) return HFILE_ERROR;
  return KVOpenFile(path.c_str(), OpenArea(local), flags);
}

bool ProductVariant() {
  const char* text = KVXResGetLocalStringPtr(kProductVariant);
  return text != nullptr && iDBCSStrICmp(text, "y") == 0;
}

void Report(const std::string& file, unsigned id) {
  ReportFileError(file.c_str(), id, true, true, false);
}

// Polls the slot's byte-range lock; a lock never waits in the system call.
bool LockSlot(HFILE file, unsigned slot) {
  DWORD limit = g_settings != nullptr && g_settings->lockRetryTotal != 0 ? g_settings->lockRetryTotal
                                                                          : kDefaultSlotLockWait;
  DWORD start = GetTickCount();
  for (;;) {
    if (LockFile(file, static_cast<DWORD>(IdentitySlotOffset(slot)), 0, sizeof(IdentitySlot), 0))
      return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount() - start >= limit) return false;
    Sleep(1);
  }
}

void UnlockSlot(HFILE file, unsigned slot) {
  UnlockFile(file, static_cast<DWORD>(IdentitySlotOffset(slot)), 0, sizeof(IdentitySlot), 0);
}

bool ReadSlot(HFILE file, unsigned slot, IdentitySlot* out) {
  *out = IdentitySlot{};
  if (_llseek(file, IdentitySlotOffset(slot), FILE_BEGIN) != IdentitySlotOffset(slot)) return false;
  UINT got = _lread(file, out, sizeof(*out));
  // The value alone is enough; a file cut inside the last time field still counts.
  return got != static_cast<UINT>(HFILE_ERROR) && got >= sizeof(out->last);
}

// Writes the slot; on a short write the old bytes are put back when possible,
// so a cut-off value can never send the counter backwards.
bool WriteSlot(HFILE file, unsigned slot, const IdentitySlot& value, const IdentitySlot& old) {
  long off = IdentitySlotOffset(slot);
  if (_llseek(file, off, FILE_BEGIN) != off) return false;
  UINT put = _lwrite(file, &value, sizeof(value));
  if (put == sizeof(value)) return true;
  if (put != static_cast<UINT>(HFILE_ERROR) && put > 0 && _llseek(file, off, FILE_BEGIN) == off)
    _lwrite(file, &old, sizeof(old));
  return false;
}

enum class SlotOp { kRead, kReserve, kSet };

// One visit to a slot of the identity file in `folder`. kRead answers the
// last value, kReserve adds `value` and answers the first new number, kSet
// stores `value` and answers it. 0 on any failure (reported).
uint32_t VisitSlot(const std::string& folder, unsigned slot, SlotOp op, uint32_t value) {
  if (slot >= static_cast<unsigned>(kIdentitySlots)) return 0;
  std::string path = IdentityFilePath(folder);
  KVOpenFileRecord local{};
  HFILE file = OpenIdentityFile(path, &local, op == SlotOp::kRead ? KVOF_READ : KVOF_READWRITE);
  if (file == HFILE_ERROR) {
    Report(path, kMsgFileOpen);
    return 0;
  }
  bool locked = false;
  if (op != SlotOp::kRead) {
    locked = LockSlot(file, slot);
    if (!locked) {
      Report(path, kMsgFileOpen);
      _lclose(file);
      return 0;
    }
  }
  auto finish = [&](uint32_t result) {
    if (locked) UnlockSlot(file, slot);
    _lclose(file);
    return result;
  };
  IdentitySlot old{};
  if (!ReadSlot(file, slot, &old)) {
    Report(path, kMsgFileRead);
    return finish(0);
  }
  if (op == SlotOp::kRead) return finish(old.last);
  IdentitySlot next{};
  uint32_t result = 0;
  if (op == SlotOp::kReserve) {
    // A counter that would wrap would hand out numbers again.
    if (value == 0 || old.last > UINT32_MAX - value) return finish(0);
    next.last = old.last + value;
    result = old.last + 1;
  } else {
    next.last = value;
    result = value;
  }
  next.changed = KVGetServerTime();
  if (!WriteSlot(file, slot, next, old)) {
    Report(path, kMsgFileWrite);
    return finish(0);
  }
  return finish(result);
}

uint32_t ReserveOrRead(const std::string& folder, uint16_t slot, uint16_t count) {
  return VisitSlot(folder, slot, count == 0 ? SlotOp::kRead : SlotOp::kReserve, count);
}

void DropCache(EncyclopediaHandle* handle) {
  handle->nextEntityId = 0;
  handle->idsLeft = 0;
  g_blockSource.erase(handle);
}

// The cache of entity identities in a handle, for the identity file named by
// `source`; `refill` reserves a block there. A block reserved from another
// file is dropped first, so no number is handed out for the wrong file.
template <typename Refill>
uint32_t FromCache(EncyclopediaHandle* handle, uint16_t count, const std::string& source,
                   Refill refill) {
  auto held = g_blockSource.find(handle);
  if (held == g_blockSource.end() || held->second != source) DropCache(handle);
  if (handle->idsLeft >= count && !(handle->nextEntityId == 0 && handle->idsLeft == 0)) {
    if (handle->nextEntityId == 0) return 0;
  } else {
    uint16_t block = count > kIdentityBlock ? count : kIdentityBlock;
    handle->idsLeft = block;
    handle->nextEntityId = refill(block);
    if (handle->nextEntityId == 0) {
      // Nothing reserved: the next request tries again.
      handle->idsLeft = 0;
      return 0;
    }
    g_blockSource[handle] = source;
  }
  uint32_t first = handle->nextEntityId;
  handle->nextEntityId += count;
  handle->idsLeft = static_cast<uint16_t>(handle->idsLeft - count);
  return first;
}

void ShowUnknownFormat(const std::string& folder, bool variant) {
  uint32_t table = g_settings != nullptr ? g_settings->stringTable : 0;
  char arg[260] = {};
  if (variant)
    KVXResGetLocalString(kMsgUnknownFormatVariantArg, arg, sizeof(arg));
  else
    GetStringUtil(table, kMsgUnknownFormatArg, arg, sizeof(arg));
  std::string text = TextFormat(variant ? texts::kIdentityOtherProduct : texts::kIdentityUnknown,
                                arg, folder.c_str());
  MessageBoxA(g_global != nullptr ? g_global->mainWindow : nullptr, text.c_str(),
              g_settings != nullptr ? g_settings->appTitle : "", MB_ICONSTOP);
}

}  // namespace

void DropIdentityCache(EncyclopediaHandle* handle) {
  if (handle != nullptr) DropCache(handle);
}

int CreateIdentityFile(const char* folder) {
  std::string path = IdentityFilePath(folder != nullptr ? folder : "");
  KVOpenFileRecord local{};
  HFILE file = OpenIdentityFile(path, &local, kIdentityCreateFlags);
  if (file == HFILE_ERROR) {
    Report(path, kMsgFileOpen);
    return 0;
  }
  IdentityFile image{};
  std::memcpy(image.signature, ProductVariant() ? "HXL7" : "QRT7", 4);
  uint32_t now = KVGetServerTime();
  for (IdentitySlot& slot : image.slots) slot.changed = now;
  UINT put = _lwrite(file, &image, sizeof(image));
  _lclose(file);
  if (put != sizeof(image)) {
    Report(path, kMsgFileWrite);
    // A cut-off file would pass the format check and then fail every reservation.
    DeleteFileA(path.c_str());
    return 0;
  }
  return 1;
}

}  // namespace kvdbio

using kvdbio::FieldText;

extern "C" {

KV_API uint32_t KV_STDCALL ddGetIdentityPath_inner(const char* path, uint16_t slot, uint16_t count) {
  EncyclopediaHandle* global = kvdbio::g_global;
  if (global != nullptr && global->sqlSwitch != 0)
    return ddGetIdentityPath_ADO(path, global, slot, count);
  return kvdbio::ReserveOrRead(path != nullptr ? path : "", slot, count);
}

KV_API uint32_t KV_STDCALL ddGetIdentityPath_inner_E(EncyclopediaHandle* handle, uint16_t slot,
                                                     uint16_t count) {
  if (handle == nullptr) return 0;
  if (handle->sqlSwitch != 0) return ddGetIdentityPath_ADO(handle->encyPath, handle, slot, count);
  return kvdbio::ReserveOrRead(FieldText(handle->encyPath, sizeof(handle->encyPath)), slot, count);
}

KV_API uint32_t KV_STDCALL ddGetIdentityPath_E(EncyclopediaHandle* handle, uint16_t slot,
                                               uint16_t count) {
  if (handle == nullptr) return 0;
  if (slot != 0) return ddGetIdentityPath_inner_E(handle, slot, count);
  std::string source = FieldText(handle->encyPath, sizeof(handle->encyPath));
  return kvdbio::FromCache(handle, count, source, [handle](uint16_t block) {
    return ddGetIdentityPath_inner_E(handle, 0, block);
  });
}

KV_API uint32_t KV_STDCALL ddGetIdentityPath(const char* path, uint16_t slot, uint16_t count) {
  EncyclopediaHandle* global = kvdbio::g_global;
  if (slot != 0 || global == nullptr) return ddGetIdentityPath_inner(path, slot, count);
  std::string asked = path != nullptr ? path : "";
  return kvdbio::FromCache(global, count, asked, [&asked](uint16_t block) {
    return ddGetIdentityPath_inner(asked.c_str(), 0, block);
  });
}

KV_API uint32_t KV_STDCALL ddGetIdentity(uint16_t slot, uint16_t count) {
  EncyclopediaHandle* global = kvdbio::g_global;
  if (global == nullptr) return 0;
  std::string path = FieldText(global->encyPath, sizeof(global->encyPath));
  return ddGetIdentityPath(path.c_str(), slot, count);
}

KV_API uint32_t KV_STDCALL ddGetEntityId(void) { return ddGetIdentity(0, 1); }

KV_API uint32_t KV_STDCALL ddGetEncyVersion(const char* path) {
  if (kvdbio::g_global != nullptr && kvdbio::g_global->sqlSwitch != 0) return 0;
  return kvdbio::VisitSlot(path != nullptr ? path : "", kIdentityVersionSlot,
                           kvdbio::SlotOp::kRead, 0);
}

KV_API uint32_t KV_STDCALL ddSetEncyVersion(const char* path, uint32_t version) {
  if (kvdbio::g_global != nullptr && kvdbio::g_global->sqlSwitch != 0) return 0;
  return kvdbio::VisitSlot(path != nullptr ? path : "", kIdentityVersionSlot, kvdbio::SlotOp::kSet,
                           version);
}

KV_API int KV_STDCALL bCheckIDNIdPath(const char* folder, int32_t* older, int32_t* older6) {
  std::string where = folder != nullptr ? folder : "";
  std::string path = kvdbio::IdentityFilePath(where);
  KVOpenFileRecord local{};
  HFILE file = kvdbio::OpenIdentityFile(path, &local, KVOF_READ);
  if (file == HFILE_ERROR) {
    kvdbio::Report(path, kvdbio::kMsgFileSignature);
    return 0;
  }
  char signature[4] = {};
  UINT got = _lread(file, signature, sizeof(signature));
  _lclose(file);
  if (got != sizeof(signature)) {
    kvdbio::Report(path, kvdbio::kMsgFileSignature);
    return 0;
  }
  if (older != nullptr) *older = 0;
  if (older6 != nullptr) *older6 = 0;
  if (std::memcmp(signature, "HXL7", 4) == 0 || std::memcmp(signature, "QRT7", 4) == 0) return 1;
  bool variant = kvdbio::ProductVariant();
  if (!variant && std::memcmp(signature, "QRT", 3) == 0) {
    if (signature[3] == '6') {
      if (older6 != nullptr) *older6 = 1;
    } else if (older != nullptr) {
      *older = 1;
    }
    return 1;
  }
  kvdbio::ShowUnknownFormat(where, variant);
  return 0;
}

KV_API int KV_STDCALL KVDBIO_EncyVersionCheck(EncyclopediaHandle* handle, int32_t* older,
                                              int32_t* older6) {
  if (handle == nullptr) return 0;
  if (handle->sqlSwitch != 0) return bCheckIDNIdPath2_ADO(handle, older, older6);
  std::string folder = FieldText(handle->encyPath, sizeof(handle->encyPath));
  return bCheckIDNIdPath(folder.c_str(), older, older6);
}

KV_API int KV_STDCALL bCheckIDNId(void) {
  EncyclopediaHandle* global = kvdbio::g_global;
  if (global == nullptr) return 0;
  int32_t older = 0;
  int32_t older6 = 0;
  int ok = KVDBIO_EncyVersionCheck(global, &older, &older6);
  if (global->callerEncyRecord != nullptr) {
    std::memcpy(global->callerEncyRecord + kvdbio::kCallerOlderFlag, &older, sizeof(older));
    std::memcpy(global->callerEncyRecord + kvdbio::kCallerOlder6Flag, &older6, sizeof(older6));
  }
  return ok;
}

}  // extern "C"
