// The retry loop of the encyclopedia lock: passes of attempts on the lock
// file, one every retry interval until the total lock wait has passed; then
// the user is told who holds the encyclopedia, on the busy panel or in a box,
// and may retry or cancel.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "format_texts.h"
#include "globals.h"
#include "kvappcore/kvdesign_clock.h"
#include "kvappcore/strings.h"
#include "kvdbio/lock_api.h"
#include "kvos/clock.h"
#include "kvui/kvidlg.h"
#include "kvui/ui.h"
#include "lock.h"

namespace kvdbio {
namespace {

// Turns single attempts on the lock file into one answer for the caller. The inner loop repeats
// busy attempts within a pass; the outer loop then updates the handle's wait and hold counters,
// writes the trace line and, after a failure, finds out whether to start another pass. The ticks
// and flags below are shared by the whole process and carry times from one successful call to the
// next.
constexpr size_t kMaxMessage = 4095;

// Tick of the last successful lock (hold statistics) and of the last
// successful lock or unlock (the "used for" text), for the whole process.
DWORD g_lockTick = 0;
// A flag of its own is needed because 0 is also a valid tick.
bool g_lockNoted = false;
DWORD g_successTick = 0;
bool g_hadSuccess = false;

std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

const char* TraceText(uint32_t mode) {
  return mode == NETOPENREAD        ? texts::kTraceRead
         : mode == NETOPENREADWRITE ? texts::kTraceWrite
                                    : texts::kTraceUpdate;
}

std::string TimeOfDay(uint32_t stamp) {
  time_t t = static_cast<time_t>(stamp);
  struct tm local {};
  char text[16] = "00:00:00";
  if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof(text), "%H:%M:%S", &local);
  return text;
}

std::string HolderDetail(const LockHolder& holder) {
  // The read section names its last reader alone, so a read count other than 1 takes the text for
  // several readers.
  const char* text =
      holder.mode == NETOPENREAD && holder.count != 1 ? texts::kLockReadBySeveral : texts::kLockHeldBy;
  long now = static_cast<long>(kvos::clock().now());
  std::string elapsed = LockElapsedText(now, static_cast<long>(holder.stampTime));
  return TextFormat(text, elapsed.c_str(), holder.name, TimeOfDay(holder.stampTime).c_str(),
                    LockModeLetter(holder.mode), static_cast<int>(holder.netId));
}

}  // namespace

void WaitYielding(DWORD from, DWORD ms) {
  for (;;) {
    DWORD gone = dwMilliDiffClockTick(from, GetTickCount());
    if (gone >= ms) return;
    KVUI_VBYield();
    // Short sleeps keep the user interface served: with 25 ms to go it sleeps about 10, 10 and 5
    // ms, yielding before each.
    Sleep(std::min<DWORD>(ms - gone, 10));
  }
}

int LockRetryLoop(EncyclopediaHandle* h, const char* folder, bool lock, uint32_t mode,
                  uint16_t netId, const char* user, DWORD* lastError) {
  *lastError = 0;
  // With no lock mode, with sqlSwitch set or with networking off, the call succeeds without
  // touching the lock file.
  if (mode == NETOPENNOLOCK || h->sqlSwitch != 0 || g_networkMode == 0) return 1;
  // Retry times come from the settings; without them a lock is refused, while an unlock still
  // counts as done.
  if (g_settings == nullptr) return lock ? 0 : 1;
  LockLogLine("%s Mode 0x%x\n", lock ? "Lock" : "Unlock", static_cast<unsigned>(mode));
  const char* letter = LockModeLetter(mode);
  int passes = 0;
  bool panelUsed = false;
  int result = 0;
  for (;;) {
    ExSetCursorWait("NETWORK2", __LINE__);
    // Read again for every pass, so changed settings take effect when the user retries.
    const uint16_t netOptions = g_settings->networkLogOptions;
    const uint16_t ioOptions = g_settings->ioLogOptions;
    const DWORD total = g_settings->lockRetryTotal;
    const DWORD interval = g_settings->lockRetryInterval;
    DWORD passStart = GetTickCount();
    DWORD previous = passStart;
    bool attempted = false;
    bool busySeen = false;
    LockAttempt outcome = LockAttempt::kBusy;
    LockHolder holder;
    DWORD error = 0;
    for (;;) {
      // The interval runs from the start of the previous attempt: with 300 ms set and an attempt
      // that took 40, about 260 are waited.
      if (attempted) WaitYielding(previous, interval);
      // Checked before an attempt, never during one. With a total of 1000 and an interval of 300,
      // attempts start near 0, 300, 600 and 900, and the pass ends near 1200.
      if (dwMilliDiffClockTick(passStart, GetTickCount()) >= total) break;
      previous = GetTickCount();
      attempted = true;
      // Cleared each time, so that a busy result without holder data cannot report the holder of
      // an earlier attempt.
      holder = LockHolder();
      outcome = LockFileAttempt(h, folder, lock, mode, netId, user, &holder, &error);
      if (outcome != LockAttempt::kBusy) break;
      busySeen = true;
    }
    const DWORD now = GetTickCount();
    const DWORD passMs = dwMilliDiffClockTick(passStart, now);
    const bool ok = outcome == LockAttempt::kDone;

    // A pass adds one wait however many attempts it made; a lock obtained at the first try adds
    // none.
    if (busySeen && passMs > 0) {
      ++h->perfLockWaits;
      h->perfMsWaited += passMs;
    }
    if (ok && lock) {
      g_lockTick = now;
      g_lockNoted = true;
    } else if (ok && g_lockNoted) {
      h->perfMsHeld += dwMilliDiffClockTick(g_lockTick, now);
      ++h->perfLockHolds;
    }
    if ((netOptions & 4) != 0 || (ioOptions & 4) != 0) {
      // The line is built once when either log wants it, and then goes to the logs whose own bit 4
      // is set.
      std::string line = TextFormat(TraceText(mode), lock ? "lock  " : "unlock", ok ? "OK  " : "fail",
                                    static_cast<int>(netId));
      if (lock && busySeen)
        line += Printf(" busy for %d.%03d Secs", static_cast<int>(passMs / 1000),
                       static_cast<int>(passMs % 1000));
      if (ok && g_hadSuccess) {
        DWORD d = dwMilliDiffClockTick(g_successTick, now);
        // The gap since the last success is time not used when a lock ends it, and time used when
        // an unlock does.
        const char* what = lock ? "not" : "   ";
        // From one minute on, seconds are rounded: 61500 ms gives 1 mins 2 secs. Below that the
        // milliseconds are kept: 5042 gives 5.042.
        if (d > 59999)
          line += Printf(" %s used for %d mins %d secs", what, static_cast<int>(d / 60000),
                         static_cast<int>((d % 60000 + 500) / 1000));
        else
          line += Printf(" %s used for %2d.%03d secs", what, static_cast<int>(d / 1000),
                         static_cast<int>(d % 1000));
      }
      if ((netOptions & 4) != 0) LockNetworkLog(line);
      if ((ioOptions & 4) != 0) LockIoLog(line);
    }
    if (ok) {
      // Set after the trace line, which still needs the tick of the previous success.
      g_successTick = now;
      g_hadSuccess = true;
    }
    ExResetCursorWait("NETWORK2", __LINE__);
    if (ok) {
      result = 1;
      break;
    }
    *lastError = error;

    // The panel needs a main window that is present, not minimised and enabled, and a delay that
    // is not 0; otherwise a box is shown.
    const bool panel = h->mainWindow != nullptr && !IsIconic(h->mainWindow) &&
                       LockWindowEnabled(h->mainWindow) && h->panelDelay != 0;
    std::string message;
    if (outcome == LockAttempt::kError) {
      message = TextFormat(texts::kLockFileUnusable, letter, static_cast<int>(netId), static_cast<int>(error));
      if (!panel) {
        message += "\r\n";
        // 9999 is what LockFileAttempt returns when the system gave no code, so there is no system
        // text to look up.
        message += error == 9999 ? LockText(5470) : LockSystemText(error);
      }
    } else if (lock) {
      message = TextFormat(texts::kLockBusy, letter, static_cast<int>(netId));
      if (holder.stampTime != 0) {
        std::string detail = HolderDetail(holder);
        message += panel ? " " : "\r\n";
        message += detail;
        if ((netOptions & 4) != 0) LockNetworkLog("Mode busy    " + detail);
        if ((ioOptions & 4) != 0) LockIoLog("Mode busy    " + detail);
      }
    } else {
      message = TextFormat(texts::kUnlockFailed, letter, static_cast<int>(netId));
    }
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);

    bool again = false;
    if (panel) {
      KVUI_SetPanelState(0, 1);
      panelUsed = true;
      // Yields while waiting, so a cancel made in this time is seen by the check below.
      WaitYielding(GetTickCount(), h->panelDelay);
      ++passes;
      std::string status = message + TextFormat(texts::kLockRetrying, passes);
      KVUI_SetStatusText(status.c_str(), 1);
      if (KVUI_GetCancelState() != 0) {
        KVUI_SetStatusText(message.c_str(), 1);
      } else {
        again = true;
      }
    } else if (!lock && outcome == LockAttempt::kError && (error == 32 || error == 33)) {
      // Codes 32 and 33 are sharing and lock violations, which pass. The box has no cancel,
      // because giving up would leave this client's count in the lock file.
      LockMessageBox(message, MB_OK | MB_TASKMODAL);
      again = true;
    } else {
      again = LockMessageBox(message, MB_TASKMODAL | MB_ICONEXCLAMATION | MB_RETRYCANCEL) == IDRETRY;
    }
    if (again) continue;
    if (!lock) {
      std::string text = TextFormat(texts::kUserUnlockFailed, user != nullptr ? user : "", letter,
                                    static_cast<int>(netId), static_cast<int>(error));
      LockErrorLog(text);
      LockGeneralLog(text);
      LockNetworkLog(text);
      if ((ioOptions & 4) != 0) LockIoLog(text);
    }
    result = lock ? 0 : 1;
    break;
  }
  if (panelUsed) {
    KVUI_SetPanelState(0, 0);
    KVUI_SetStatusText("", 1);
  }
  return result;
}

}  // namespace kvdbio
