// The application core library (kvdesign), what the entity check-out code
// asks of the user interface: the selection window's refresh switches, the
// locked icons of the tree windows and the in-use dialog.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kvos/types.h"

extern "C" {
// Whether the selection window refreshes itself, and shows locked icons.
BOOL Slct4AutoRefresh(void);
BOOL Slct4DisplayLockedIcon(void);
// Tree windows redraw the entity with (1) or without (0) its locked icon.
void ChangeTWLLStructuresLockStatus(uint32_t entityId, int locked);
// The in-use dialog with the text; shown as an information box.
void StartInUseDlg(HWND owner, const char* text);
}

namespace kvappcore {
// Answers of the two switches (both off until set).
void set_select_window_switches(bool autoRefresh, bool displayLockedIcon);
// What the calls above were given, for tests; cleared by clear_lock_ui_log().
struct LockUiLog {
  std::vector<std::string> lockStatus;  // ChangeTWLLStructuresLockStatus: "id locked"
  std::vector<std::string> inUse;       // StartInUseDlg texts
};
LockUiLog lock_ui_log();
void clear_lock_ui_log();
}  // namespace kvappcore
