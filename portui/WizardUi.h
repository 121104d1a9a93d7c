// What every window of the port wizard shares: strings of the language library and message boxes
// that read right to left for Arabic and Hebrew.
#pragma once

#include "mfc/string.h"
#include "win/user.h"

// The language library the DLL loaded at start-up (none before).
HMODULE WizardLanguageLibrary();
void SetWizardLanguageLibrary(HMODULE library);

// A string of the language library; else of the class library's resource module, then of the
// module itself; empty when none has it.
CString LoadWizardString(UINT id);

// MessageBoxW with the style, read right to left with right alignment when RightToLeftUi is set.
int ShowMessage(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);
// The same with the strings of the language library.
int ShowWizardMessage(HWND owner, UINT textId, UINT captionId, UINT style);
