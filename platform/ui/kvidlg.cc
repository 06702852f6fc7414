/*
 * Forwards each dialog call to the sink installed at that moment, adapting C arguments on the way:
 * null text becomes an empty string, a null value pointer becomes 0, and bool answers become
 * integers.
 */
#include "kvui/kvidlg.h"

#include "kvui/ui.h"

extern "C" {

void KVUI_SetPanelState(int panel, int shown) { kvui::sink().panel_state(panel, shown); }

void KVUI_SetStatusText(const char* text, int part) {
  kvui::sink().status_text(text != nullptr ? text : "", part);
}

int KVUI_GetCancelState(void) { return kvui::sink().cancel_state() ? 1 : 0; }

void KVUI_VBYield(void) { kvui::sink().yield(); }

void KVUI_CloseUnlockEncy(void) { kvui::sink().close_unlock_ency(); }

void KVUI_AdjustForNewObject(DWORD* value) {
  kvui::sink().adjust_for_new_object(value != nullptr ? *value : 0);
}

BOOL IsIconic(HWND window) { return kvui::sink().window_minimised(window) ? TRUE : FALSE; }

}  // extern "C"
