/*
 * Forwards status text to the user interface, turning null into an empty text.
 */
#include "kvappcore/kvdesign_status.h"

#include "kvui/kvidlg.h"

extern "C" void SetStatusInfoTextEx(const char* text) {
  KVUI_SetStatusText(text != nullptr ? text : "", 0);
}
