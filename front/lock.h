// Internals of the encyclopedia lock (lock.cc, lock_retry.cc, lock_file.cc).
#pragma once
#include <cstdint>
#include <string>

#include "kvdbio/handle.h"
#include "kvdbio/lock_file.h"
#include "kvos/types.h"

namespace kvdbio {

// KVOpenFile flags of a new lock file: create, then read and write.
constexpr uint32_t kLockFileCreateFlags = 14337;

// What an attempt on the lock file found.
enum class LockAttempt {
  kDone,   // section changed and written
  kBusy,   // mode taken, or the header could not be used: retried
  kError,  // failed with a system error code: the pass ends
};

// The holder of the section that made a lock busy.
struct LockHolder {
  uint32_t stampTime = 0;  // 0: not known
  char name[8] = {};
  uint16_t netId = 0;
  uint16_t count = 0;
  uint32_t mode = 0;
};

// The lock file of an encyclopedia folder.
std::string LockFilePath(const char* folder);
// True when folder's lock file is a plain file holding a whole header with a
// signature the protocol takes.
bool LockFileUsable(const char* folder);
// Mode as one letter: "R", "U", "W", else a blank.
const char* LockModeLetter(uint32_t mode);

// One attempt on the lock file (open, range lock, read, decide, write one
// section, close). error gets the system code of a kError.
LockAttempt LockFileAttempt(EncyclopediaHandle* h, const char* folder, bool lock, uint32_t mode,
                            uint16_t netId, const char* user, LockHolder* holder, DWORD* error);
// Writes a fresh header (signature, 1, 1, three empty sections) at offset 0 of
// an open lock file; reports 40513 and returns false when it is not all written.
bool WriteFreshLockHeader(int file, const std::string& path);

// The retry loop: passes of attempts at the retry interval until the total
// wait, then the busy panel or a box; 1 done, 0 refused (an unlock that is
// given up counts as done). lastError gets the last system code.
int LockRetryLoop(EncyclopediaHandle* h, const char* folder, bool lock, uint32_t mode,
                  uint16_t netId, const char* user, DWORD* lastError);

// Texts by number (kvnutl and cressa read the same tables).
std::string LockText(unsigned id);

// Waits `ms` milliseconds from tick `from`, yielding to the user interface.
void WaitYielding(DWORD from, DWORD ms);

// Calls into the logs and boxes of the rest of the front library.
void LockLogLine(const char* format, ...);  // lock log (debug flag bit 15)
void LockNetworkLog(const std::string& text);
void LockIoLog(const std::string& text);
void LockErrorLog(const std::string& text);
void LockGeneralLog(const std::string& text);
void LockEncyLog(const std::string& text);
void LockErrorReport(const std::string& text);
void LockFileError(const std::string& file, unsigned id, bool withSystemText);
void LockQaMessage(const std::string& text);
int LockMessageBox(const std::string& text, UINT flags);
int LockMessageBoxId(unsigned id, UINT flags);
bool LockWindowEnabled(void* window);
// "hh:mm:ss" elapsed-time text from earlier to later (seconds).
std::string LockElapsedText(long later, long earlier);
// The platform's text for a system error code.
std::string LockSystemText(DWORD code);
// The file set of a handle.
int LockOpenFileSet(EncyclopediaHandle* h, int mode);
void LockCloseFileSet(EncyclopediaHandle* h);
// Case-insensitive, double-byte-aware path comparison: true when equal.
bool LockSamePath(const char* a, const char* b);

}  // namespace kvdbio
