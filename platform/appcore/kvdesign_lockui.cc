// The user-interface calls of the entity check-out code: switches and
// recordings, and the in-use dialog as a box through the ui sink.
#include "kvappcore/kvdesign_lockui.h"

#include <mutex>

#include "kvui/ui.h"

namespace kvappcore {
namespace {
std::mutex g_mutex;
LockUiLog g_log;
bool g_autoRefresh = false;
bool g_lockedIcon = false;
}  // namespace

// Both switches change under one lock.
void set_select_window_switches(bool autoRefresh, bool displayLockedIcon) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_autoRefresh = autoRefresh;
  g_lockedIcon = displayLockedIcon;
}

// The copy is taken under the lock and belongs to the caller; later recordings do not show up in
// it.
LockUiLog lock_ui_log() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_log;
}

void clear_lock_ui_log() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log = LockUiLog{};
}

}  // namespace kvappcore

extern "C" {

BOOL Slct4AutoRefresh(void) {
  std::lock_guard<std::mutex> lock(kvappcore::g_mutex);
  return kvappcore::g_autoRefresh ? TRUE : FALSE;
}

BOOL Slct4DisplayLockedIcon(void) {
  std::lock_guard<std::mutex> lock(kvappcore::g_mutex);
  return kvappcore::g_lockedIcon ? TRUE : FALSE;
}

void ChangeTWLLStructuresLockStatus(uint32_t entityId, int locked) {
  std::lock_guard<std::mutex> lock(kvappcore::g_mutex);
  // Each entry is the id, a space and the status: entity 17 with locked 1 is recorded as "17 1".
  kvappcore::g_log.lockStatus.push_back(std::to_string(entityId) + " " + std::to_string(locked));
}

void StartInUseDlg(HWND owner, const char* text) {
  {
    // The lock covers only the recording and is released before the box opens. Held across
    // MessageBoxA, it would block every other function here while the box is up, and a call back
    // into them from the same thread would lock a non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(kvappcore::g_mutex);
    kvappcore::g_log.inUse.push_back(text != nullptr ? text : "");
  }
  MessageBoxA(owner, text != nullptr ? text : "", "In use", MB_OK | MB_ICONINFORMATION);
}

}  // extern "C"
