// Entity check-out and check-in.
//
// The check-out is the lock flag of the ENTITY record itself (bit 15 of the
// flag word), stamped with the server time and the user in UpdateDate and
// Audit. In a file repository the flag is read, tested and written back under
// the encyclopedia lock in mode 2, so two users never both see it clear; in a
// SQL repository the SQL library decides in the database.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbcs.h"
#include "format_texts.h"
#include "globals.h"
#include "kvadoio/kvadoio.h"
#include "kvappcore/kvdesign_lockui.h"
#include "kvappcore/kvdesign_memo.h"
#include "kvappcore/ostrel.h"
#include "kvappcore/ostrel_types.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/entity_lock_api.h"
#include "kvdbio/entity_write_api.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/lock_api.h"
#include "kvdbio/log_api.h"
#include "kvdbio/settings_api.h"
#include "lock.h"
#include "log.h"

using kvdbio::g_global;
using kvdbio::g_networkMode;
using kvdbio::g_settings;

namespace kvdbio {
namespace {

constexpr uint16_t kNetLogRecordLocks = 0x0002;  // network log options

// Texts by number.
constexpr unsigned kCheckedOutBy = 40501;

// IOIds of the file-set calls.
enum : uint16_t {
  kIoOpen = 354,
  kIoRead = 355,
  kIoCloseReadFailed = 356,
  kIoCloseHeldByOther = 357,
  kIoChangeLocked = 358,
  kIoCloseLocked = 359,
  kIoChangeUnlocked = 360,
  kIoCloseUnlocked = 361,
  kIoCloseNothingToDo = 362,
};

std::string UserName() {
  if (g_settings == nullptr) return "";
  return std::string(g_settings->userName, strnlen(g_settings->userName, 7));
}

std::string AuditOf(const EntityRecord* e) { return std::string(e->Audit, strnlen(e->Audit, 7)); }

bool Sharing(const EncyclopediaHandle* h) {
  return g_networkMode != 0 || (h != nullptr && h->sqlSwitch != 0);
}

void NoteRefresh() {
  if (Slct4AutoRefresh() && Slct4DisplayLockedIcon()) KVDBIO_NoteEncyChange();
}

void Stamp(EncyclopediaHandle* h, EntityRecord* e, bool lock) {
  if (e == nullptr || e->Class == 2 || !Sharing(h)) return;
  e->UpdateDate = KVGetServerTime();
  std::memset(e->Audit, 0, sizeof(e->Audit));
  std::string user = UserName();
  std::memcpy(e->Audit, user.data(), user.size());
  if (lock)
    e->Flags = static_cast<uint16_t>(e->Flags | kEntityToArrow);
  else
    e->Flags = static_cast<uint16_t>(e->Flags & ~kEntityToArrow);
  if (g_settings != nullptr && (g_settings->networkLogOptions & kNetLogRecordLocks) != 0) {
    std::string text = TextFormat(e->Class == 1 ? texts::kCheckOutClass1 : texts::kCheckOutClass3,
                                  static_cast<unsigned long>(e->ID), "", e->Name);
    NetworkLog(text.c_str());
  }
  NoteRefresh();
}

// The encyclopedia lock and the open file set for one request, when the
// caller has not taken them; released on every way out.
class RecordLockScope {
 public:
  RecordLockScope(EncyclopediaHandle* h, bool setOpen) : h_(h), own_(!setOpen) {}
  ~RecordLockScope() { Release(kIoCloseNothingToDo); }

  bool Acquire() {
    if (!own_) return true;
    path_.assign(h_->encyPath, strnlen(h_->encyPath, sizeof(h_->encyPath)));
    if (!bGetLockEncyclopediaPath_E(path_.c_str(), 1, NETOPENUPDATE, KVNETID_RECORD_LOCK, h_))
      return false;
    locked_ = true;
    if (Open_dB3_Databases_E(path_.c_str(), h_, NETOPENUPDATE, 5, kIoOpen) != 0) {
      Release(0);
      return false;
    }
    open_ = true;
    return true;
  }

  // Closes the file set with the IOId of this way out, then unlocks.
  void Release(uint16_t closeIoId) {
    if (open_) Close_dB3_Databases_E(h_, closeIoId);
    open_ = false;
    if (locked_)
      bGetLockEncyclopediaPath_E(path_.c_str(), 0, NETOPENUPDATE, KVNETID_RECORD_LOCK, h_);
    locked_ = false;
  }

  // True when this request opened the encyclopedia itself.
  bool own() const { return own_; }

 private:
  EncyclopediaHandle* h_;
  bool own_;
  bool locked_ = false;
  bool open_ = false;
  std::string path_;
};

struct OperationHooks {
  OperationHooks() { vOperationStartHook(); }
  ~OperationHooks() { vOperationEndHook(); }
};

// Fills text with the in-use text of the record, logs it and, when the
// request opened the encyclopedia, shows it.
void ReportInUse(const EntityRecord& e, char* text, bool show) {
  BuildLockMessage(nullptr, &e, text);
  LockLogLine("%s", text);
  if (show) StartInUseDlg(nullptr, text);
}

int SqlRecordLock(EncyclopediaHandle* h, bool setOpen, bool lock, uint16_t entityClass,
                  uint32_t id, char* text) {
  OperationHooks hooks;
  if (entityClass == 2) return 1;
  RecordLockScope scope(h, setOpen);
  if (!scope.Acquire()) return 0;
  std::string user = UserName();
  int32_t r = KVADOIO_LockEntityById(h, lock ? 1u : 0u, id, user.c_str(), KVNETID_RECORD_LOCK);
  if (r == 0) {
    NoteRefresh();
    ChangeTWLLStructuresLockStatus(id, lock ? 1 : 0);
    scope.Release(kIoCloseReadFailed);
    return 1;
  }
  if (lock) {
    EntityRecord e;
    std::memset(&e, 0, sizeof(e));
    int32_t found = KVDBIO_OneOfEntityByID(h, &e, id, kIoRead);
    scope.Release(kIoCloseHeldByOther);
    if (found != 0) return 0;
    ReportInUse(e, text, scope.own());
    return 0;
  }
  scope.Release(kIoCloseHeldByOther);
  LockLogLine("%s", TextFormat(texts::kSqlNothingToCheckIn, static_cast<unsigned long>(id)).c_str());
  return 1;
}

int FileRecordLock(EncyclopediaHandle* h, bool setOpen, bool lock, uint32_t id, char* text) {
  OperationHooks hooks;
  RecordLockScope scope(h, setOpen);
  if (!scope.Acquire()) return 0;
  EntityRecord e;
  std::memset(&e, 0, sizeof(e));
  if (KVDBIO_OneOfEntityByID(h, &e, id, kIoRead) != 0) {
    scope.Release(kIoCloseReadFailed);
    return 0;
  }
  const bool held = bCheckLockEntity(&e) != 0;
  if (lock) {
    if (held) {
      scope.Release(kIoCloseHeldByOther);
      ReportInUse(e, text, scope.own());
      return 0;
    }
    LockEntityRecord(h, &e);
    // A flag that did not reach the file is no check-out.
    if (KVDBIO_ChangeEntity(h, &e, 0, nullptr, kIoChangeLocked) != 0) {
      scope.Release(kIoCloseLocked);
      return 0;
    }
    ChangeTWLLStructuresLockStatus(id, 1);
    scope.Release(kIoCloseLocked);
    return 1;
  }
  if (!held) {
    scope.Release(kIoCloseNothingToDo);
    LockLogLine("%s", TextFormat(texts::kNothingToCheckIn, static_cast<unsigned long>(id), e.Name).c_str());
    return 1;
  }
  // Only the holder checks an entity in.
  std::string holder = AuditOf(&e);
  if (iDBCSStrICmp(holder.c_str(), UserName().c_str()) != 0) {
    scope.Release(kIoCloseHeldByOther);
    BuildLockMessage(nullptr, &e, text);
    LockLogLine("Unlock %lu refused: checked out by %s", static_cast<unsigned long>(id),
                holder.c_str());
    return 0;
  }
  UnlockEntityRecord(h, &e);
  if (KVDBIO_ChangeEntity(h, &e, 0, nullptr, kIoChangeUnlocked) != 0) {
    scope.Release(kIoCloseUnlocked);
    return 0;
  }
  ChangeTWLLStructuresLockStatus(id, 0);
  scope.Release(kIoCloseUnlocked);
  return 1;
}

int RecordLock(EncyclopediaHandle* h, int setOpen, int lock, uint16_t entityClass, uint32_t id,
               char* inUse) {
  if (h == nullptr) return 0;
  if (!Sharing(h) || entityClass == 2) return 1;
  char local[KV_IN_USE_TEXT_SIZE];
  char* text = inUse != nullptr ? inUse : local;
  text[0] = '\0';
  LockLogLine("Start %s %lu with ency %s", lock ? "Lock" : "Unlock", static_cast<unsigned long>(id),
              setOpen ? "open" : "closed");
  if (id == 0) return 1;
  if (h->readOnlyEncy != 0 || h->workspaceReadOnly != 0) return 0;
  if (h->sqlSwitch != 0 && (h->StoreType == 3 || h->StoreType == 4))
    return SqlRecordLock(h, setOpen != 0, lock != 0, entityClass, id, text);
  return FileRecordLock(h, setOpen != 0, lock != 0, id, text);
}

// Appends piece when out stays below the text size; false when it does not fit.
bool AppendPiece(char* out, const char* piece) {
  size_t have = std::strlen(out);
  size_t add = std::strlen(piece);
  if (have + add >= KV_IN_USE_TEXT_SIZE) return false;
  std::memcpy(out + have, piece, add + 1);
  return true;
}

}  // namespace
}  // namespace kvdbio

extern "C" {

int KV_STDCALL bCheckLockEntity(const EntityRecord* entity) {
  if (entity == nullptr || entity->Class == 2) return 0;
  return (entity->Flags & kEntityToArrow) != 0 ? 1 : 0;
}

void KV_STDCALL LockEntityRecord(EncyclopediaHandle* handle, EntityRecord* entity) {
  kvdbio::Stamp(handle, entity, true);
}

void KV_STDCALL UnlockEntityRecord(EncyclopediaHandle* handle, EntityRecord* entity) {
  kvdbio::Stamp(handle, entity, false);
}

char* KV_STDCALL BuildLockMessageGS(const char* name, uint16_t entityClass, uint16_t type,
                                    const char* user, char* out) {
  if (out == nullptr) return nullptr;
  out[0] = '\0';
  const char* minor = lpGetMinorTypeName(entityClass, type);
  kvdbio::AppendPiece(out, minor != nullptr ? minor : "");
  kvdbio::AppendPiece(out, " ");
  const char* major = lpGetMajorTypeName(entityClass);
  kvdbio::AppendPiece(out, major != nullptr ? major : "");
  kvdbio::AppendPiece(out, " \"");
  kvdbio::AppendPiece(out, name != nullptr ? name : "");
  kvdbio::AppendPiece(out, "\" ");
  kvdbio::AppendPiece(out, kvdbio::LockText(kvdbio::kCheckedOutBy).c_str());
  if (!kvdbio::AppendPiece(out, user != nullptr ? user : "")) return nullptr;
  return out;
}

char* KV_STDCALL BuildLockMessage(void*, const EntityRecord* entity, char* out) {
  if (entity == nullptr) return nullptr;
  std::string name(entity->Name, strnlen(entity->Name, sizeof(entity->Name)));
  std::string user = kvdbio::AuditOf(entity);
  return BuildLockMessageGS(name.c_str(), entity->Class, entity->Type, user.c_str(), out);
}

int KV_STDCALL bRecordLockWithControlBlock(EncyclopediaHandle* handle, int setOpen, int lock,
                                           uint16_t entityClass, uint32_t id, char* inUse) {
  return kvdbio::RecordLock(handle, setOpen, lock, entityClass, id, inUse);
}

int KV_STDCALL bRecordLock(void*, int setOpen, int lock, uint16_t entityClass, uint32_t id,
                           char* inUse) {
  return kvdbio::RecordLock(g_global, setOpen, lock, entityClass, id, inUse);
}

}  // extern "C"
