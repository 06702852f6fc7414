// The application core's status line: progress texts of long operations go to
// the first part of the dialog library's status panel.
#pragma once

extern "C" {
void SetStatusInfoTextEx(const char* text);
}
