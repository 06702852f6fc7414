// One attempt on the lock file.
//
// Every client runs the same read-modify-write: open the lock file, take the
// byte-range lock on bytes 0 to 103 (polled, never waited on), read the
// header, decide by the grant rules, write back the one 32-byte section it
// changed and close the file, which releases the range. The counts therefore
// change atomically between clients. A section that is not written whole
// fails the attempt: a grant that was not recorded must not hold.
//
// Grant rules on the header just read:
//   read (1):    busy while the write count is not 0, the update count is above 1
//                or the read count is at its maximum (one more would wrap it to 0)
//   update (2):  busy while the write or the update count is not 0
//   write (3):   busy while any count is not 0
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "globals.h"
#include "kvappcore/kvdesign_clock.h"
#include "kvappcore/ostrel.h"
#include "kvdbio/files_api.h"
#include "kvdbio/lock_api.h"
#include "lock.h"
#include "kvos/clock.h"
#include "kvos/error.h"
#include "kvos/file.h"
#include "kvui/ui.h"
#include "stored_files.h"

namespace kvdbio {
namespace {

// The write bit opens for reading and writing; others may open it meanwhile.
constexpr uint32_t kOpenReadWriteShared = KVOF_WRITE | KVOF_SHARE_DENY_NONE;
constexpr unsigned kStrNoSystemCode = 5467;
constexpr unsigned kStrRewritten = 5468;
constexpr unsigned kStrSeveralReaders = 49674;
constexpr unsigned kStrRewriteOffer = 40986;
constexpr unsigned kStrLockFileName = 48532;
constexpr unsigned kErrWrite = 40513;
constexpr unsigned kErrRead = 40514;
constexpr unsigned kErrSignature = 40515;
constexpr const char* kOlderSignature = "QRT4";

// Name of the reader stamped in the read section before this process's last
// read lock, and the read count right after it.
char g_prevReader[8] = {};
uint16_t g_readCountAfterLock = 0;

const char* Signature() {
  return g_settings != nullptr ? g_settings->lockSignature : "QRT5";
}

void SetSignatureFlag(EncyclopediaHandle* h, uint32_t value) {
  if (h->logContext != nullptr) std::memcpy(h->logContext + 2305, &value, sizeof(value));
}

void Stamp(LockModeSection* s, const char* user, uint16_t netId) {
  s->stampTime = KVGetServerTime();
  std::memset(s->holder, 0, sizeof(s->holder));
  if (user != nullptr) std::strncpy(s->holder, user, 7);
  s->holderNetId = netId;
}

void Busy(LockHolder* out, const LockModeSection& s, uint32_t mode) {
  out->stampTime = s.stampTime;
  std::memcpy(out->name, s.holder, sizeof(out->name));
  out->name[7] = '\0';
  out->netId = s.holderNetId;
  out->count = s.count;
  out->mode = mode;
}

bool KnownSignature(const LockFileHeader& header) {
  return std::memcmp(header.signature, Signature(), 4) == 0 ||
         std::memcmp(header.signature, kOlderSignature, 4) == 0;
}

bool SameName(const char* a, const char* b) { return std::strncmp(a, b, 7) == 0; }

// Writes one section; a short write restores what was there, so that no
// half-written grant is left behind, and fails.
bool WriteSection(int file, const std::string& path, long at, const LockModeSection& now,
                  const LockModeSection& before, DWORD* error) {
  if (_llseek(file, at, FILE_BEGIN) == at &&
      _lwrite(file, &now, sizeof(now)) == sizeof(now))
    return true;
  DWORD code = GetLastError();
  *error = code != 0 ? code : ERROR_WRITE_FAULT;
  if (_llseek(file, at, FILE_BEGIN) == at) _lwrite(file, &before, sizeof(before));
  LockFileError(path, kErrWrite, false);
  return false;
}

}  // namespace

std::string LockFilePath(const char* folder) {
  std::string base = EncyFolderForm(folder);
  return base.empty() ? std::string() : base + LockText(kStrLockFileName);
}

const char* LockModeLetter(uint32_t mode) {
  switch (mode) {
    case NETOPENREAD: return "R";
    case NETOPENUPDATE: return "U";
    case NETOPENREADWRITE: return "W";
    default: return " ";
  }
}

bool WriteFreshLockHeader(int file, const std::string& path) {
  LockFileHeader header{};
  std::memcpy(header.signature, Signature(), 4);
  header.one1 = 1;
  header.one2 = 1;
  uint32_t now = KVGetServerTime();
  header.write.stampTime = now;
  header.read.stampTime = now;
  header.update.stampTime = now;
  if (_llseek(file, 0, FILE_BEGIN) == 0 &&
      _lwrite(file, &header, sizeof(header)) == sizeof(header))
    return true;
  LockFileError(path, kErrWrite, false);
  return false;
}

bool LockFileUsable(const char* folder) {
  std::string path = LockFilePath(folder);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  HFILE file = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
  if (file == HFILE_ERROR) return false;
  LockFileHeader header{};
  UINT got = _lread(file, &header, sizeof(header));
  _lclose(file);
  return got == sizeof(header) && KnownSignature(header);
}

LockAttempt LockFileAttempt(EncyclopediaHandle* h, const char* folder, bool lock, uint32_t mode,
                            uint16_t netId, const char* user, LockHolder* holder, DWORD* error) {
  *error = 0;
  LockLogLine("Do      %s mode %d by %d.  Lock count = %d", lock ? "Lock" : "Unlock",
              static_cast<int>(mode), netId, static_cast<int>(h->lockNesting));
  std::string path = LockFilePath(folder);
  KVOpenFileRecord record{};
  int file = KVOpenFile(path.c_str(), &record, kOpenReadWriteShared);
  if (file == HFILE_ERROR) {
    *error = record.error != 0 ? DWORD{record.error} : DWORD{ERROR_FILE_NOT_FOUND};
    return LockAttempt::kError;
  }

  // The range lock is polled: other clients hold it only for one read and
  // one write.
  int32_t total = g_settings != nullptr ? static_cast<int32_t>(g_settings->lockRetryTotal) : 0;
  uint32_t limit = static_cast<uint32_t>(std::abs(total));
  DWORD start = GetTickCount();
  while (!LockFile(file, 0, 0, kLockHeaderBytes, 0)) {
    DWORD code = GetLastError();
    if ((code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) &&
        dwMilliDiffClockTick(start, GetTickCount()) < limit) {
      Sleep(1);
      continue;
    }
    if (code == 0) {
      LockNetworkLog(LockText(kStrNoSystemCode));
      code = 9999;
    }
    KVCloseFile(file);
    *error = code;
    return LockAttempt::kError;
  }

  LockFileHeader header{};
  bool positioned = _llseek(file, 0, FILE_BEGIN) == 0;
  UINT got = positioned ? _lread(file, &header, sizeof(header)) : 0;
  if (!positioned || got != sizeof(header)) {
    // The report names why: the failing call's error, or a file that ends
    // inside the header (never an error left over from an earlier call).
    if (positioned && got != static_cast<UINT>(HFILE_ERROR)) SetLastError(ERROR_HANDLE_EOF);
    LockFileError(path, kErrRead, true);
    UnlockFile(file, 0, 0, kLockHeaderBytes, 0);
    KVCloseFile(file);
    return LockAttempt::kBusy;
  }

  if (std::memcmp(header.signature, Signature(), 4) == 0) {
    SetSignatureFlag(h, 1);
  } else if (std::memcmp(header.signature, kOlderSignature, 4) == 0) {
    SetSignatureFlag(h, 0);
    if (h->selected != 0 && lock) {
      h->selected = 0;
      if (LockMessageBoxId(kStrRewriteOffer, MB_TASKMODAL | MB_ICONEXCLAMATION | MB_YESNO) == IDYES) {
        if (!WriteFreshLockHeader(file, path)) {
          KVCloseFile(file);
          return LockAttempt::kBusy;
        }
        header.write.count = 0;
        header.read.count = 0;
        header.update.count = 0;
        LockEncyLog(LockText(kStrRewritten));
        LockNetworkLog(LockText(kStrRewritten));
        SetSignatureFlag(h, 1);
      }
    }
  } else {
    UnlockFile(file, 0, 0, kLockHeaderBytes, 0);
    KVCloseFile(file);
    LockFileError(path, kErrSignature, false);
    return LockAttempt::kBusy;
  }

  LockModeSection* section = nullptr;
  long at = 0;
  if (lock) {
    switch (mode) {
      case NETOPENREAD:
        if (header.write.count != 0) {
          Busy(holder, header.write, NETOPENREADWRITE);
        } else if (header.update.count > 1) {
          Busy(holder, header.update, NETOPENUPDATE);
        } else if (header.read.count == UINT16_MAX) {
          Busy(holder, header.read, NETOPENREAD);
        } else {
          section = &header.read;
          at = kLockReadSectionAt;
        }
        break;
      case NETOPENUPDATE:
        if (header.write.count != 0) {
          Busy(holder, header.write, NETOPENREADWRITE);
        } else if (header.update.count != 0) {
          Busy(holder, header.update, NETOPENUPDATE);
        } else {
          section = &header.update;
          at = kLockUpdateSectionAt;
        }
        break;
      case NETOPENREADWRITE:
        if (header.write.count != 0) {
          Busy(holder, header.write, NETOPENREADWRITE);
        } else if (header.read.count != 0) {
          if (header.update.count != 0)
            Busy(holder, header.update, NETOPENUPDATE);
          else
            Busy(holder, header.read, NETOPENREAD);
        } else if (header.update.count != 0) {
          Busy(holder, header.update, NETOPENUPDATE);
        } else {
          section = &header.write;
          at = kLockWriteSectionAt;
        }
        break;
      default:
        break;
    }
    if (section == nullptr) {
      KVCloseFile(file);
      return LockAttempt::kBusy;
    }
    LockModeSection before = *section;
    if (mode == NETOPENREAD) {
      Stamp(section, user, netId);
      ++section->count;
      holder->stampTime = section->stampTime;
    } else {
      Stamp(section, user, netId);
      section->count = 1;
    }
    bool written = WriteSection(file, path, at, *section, before, error);
    KVCloseFile(file);
    if (!written) return LockAttempt::kError;
    if (mode == NETOPENREAD) {
      std::memcpy(g_prevReader, before.holder, sizeof(g_prevReader));
      g_readCountAfterLock = section->count;
    }
    return LockAttempt::kDone;
  }

  const char* unbalanced = nullptr;
  switch (mode) {
    case NETOPENREAD:
      section = &header.read;
      at = kLockReadSectionAt;
      unbalanced = "Unbalanced Unlock NETOPENREAD %d Read Count %d";
      break;
    case NETOPENUPDATE:
      section = &header.update;
      at = kLockUpdateSectionAt;
      unbalanced = "Unbalanced Unlock NETOPENUPDATE %d Update Count %d";
      break;
    case NETOPENREADWRITE:
      section = &header.write;
      at = kLockWriteSectionAt;
      unbalanced = "Unbalanced Unlock NETOPENREADWRITE %d Write Count %d";
      break;
    default:
      KVCloseFile(file);
      return LockAttempt::kBusy;
  }
  if (section->count == 0) {
    char text[128];
    std::snprintf(text, sizeof(text), unbalanced, netId, static_cast<int>(section->count));
    LockNetworkLog(text);
    LockErrorLog(text);
    KVCloseFile(file);
    return LockAttempt::kBusy;
  }
  LockModeSection before = *section;
  char name[8] = {};
  if (mode == NETOPENREAD) {
    // The read section names its last reader: give back the name that was
    // there before this process's read lock when nobody came since.
    if (section->count == g_readCountAfterLock && SameName(section->holder, user ? user : ""))
      std::memcpy(name, g_prevReader, sizeof(name));
    else if (section->count == 1)
      std::strncpy(name, user != nullptr ? user : "", 7);
    else
      std::strncpy(name, LockText(kStrSeveralReaders).c_str(), 7);
  }
  --section->count;
  Stamp(section, user, netId);
  if (mode == NETOPENREAD) std::memcpy(section->holder, name, sizeof(name));
  section->holder[7] = '\0';
  bool written = WriteSection(file, path, at, *section, before, error);
  KVCloseFile(file);
  return written ? LockAttempt::kDone : LockAttempt::kError;
}

}  // namespace kvdbio
