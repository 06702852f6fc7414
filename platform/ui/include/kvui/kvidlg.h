// The dialog library (kvidlg): the busy panel with its status text and cancel
// button, yielding to the user interface, and the request that the browser
// release the encyclopedia. Every call goes through the process-wide sink.
#pragma once
#include "kvos/types.h"

extern "C" {
// Shows (shown 1) or hides (0) the status panel.
void KVUI_SetPanelState(int panel, int shown);
// Text of one part of the status panel.
void KVUI_SetStatusText(const char* text, int part);
// Nonzero when the user pressed the panel's cancel button.
int KVUI_GetCancelState(void);
// Lets the user interface process its pending events.
void KVUI_VBYield(void);
// Asks the browser to close its view and give up its encyclopedia lock.
void KVUI_CloseUnlockEncy(void);

// Tells the user interface that objects of the encyclopedia changed.
void KVUI_AdjustForNewObject(DWORD* value);

// TRUE when the window is minimised.
BOOL IsIconic(HWND window);
}
