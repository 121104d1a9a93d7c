// The look both status programs give their dialogs: a picture of the language library stretched
// over the client area, and controls drawn transparent in black on it.
#pragma once

#include "win/base.h"
#include "win/gdi.h"

// Stretches bitmap `bitmapId` of the current resource module over the window's client area; false
// when the module has no such bitmap (the dialog then erases as usual).
bool PaintStretchedBackground(HWND window, HDC dc, UINT bitmapId);
// Sets the control's DC to transparent black text and answers the null brush.
HBRUSH TransparentControlColours(HDC dc);
