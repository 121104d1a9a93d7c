// Painting inside the user interface: every window's pixels, the DCs over them, and the drawing
// helpers the standard controls share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/user/user_internal.h"
#include "win/gdi.h"

namespace plat::user {

// A window's pixels: 32 bits per pixel (blue, green, red, unused), rows top down, as big as the
// window's rectangle. DCs keep the surface they draw on alive, so a window that is resized or
// destroyed while a DC is out never has its pixels freed under that DC.
struct Surface {
  LONG width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// The window's surface, made again (white) when the window's size changed.
std::shared_ptr<Surface> SurfaceOf(HWND h);
// A DC over the window's client area (whole = false) or its whole rectangle; nullptr when the
// window is gone or has no pixels (an empty rectangle).
HDC OpenWindowDc(HWND h, bool whole);
// Paints what waits to be painted in h and its children that are shown themselves, even when an
// ancestor is hidden (for pictures).
void PaintPending(HWND h);
// Marks the whole window, frame included, for painting.
void InvalidateAll(HWND h);

// The brush (and DC colours) a control's parent chooses with WM_CTLCOLOR*: the parent's answer,
// or DefWindowProc's when the parent gives none.
HBRUSH ControlColor(HWND control, HDC hdc, UINT message);
// The font a control draws its text with: WM_SETFONT's, else the dialog font.
HFONT ControlFont(HWND control);
// Paints a standard control on WM_PAINT (BeginPaint to EndPaint).
void PaintButton(HWND h);
// Shows a changed highlight now, as BM_SETSTATE does.
void RedrawButtonState(HWND h);
void PaintStatic(HWND h);
void PaintEdit(HWND h);
void PaintListBox(HWND h);
void PaintComboBox(HWND h);
// The height of a combo box's picture: its field while the list is closed, -1 for all of it.
LONG ComboVisibleHeight(HWND h);
// What every standard control does alike for painting: WM_PAINT with paint, WM_SETFONT and
// WM_GETFONT, a repaint when the focus or the enabled state changes. True when the message was
// answered (result set); the others go on to the control's own handling.
bool ControlPaintMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, void (*paint)(HWND), LRESULT* result);

// The size of a bitmap or icon (0 by 0 for a handle that is neither).
SIZE ImageSizeOf(HANDLE image, UINT type);
// Icons and cursors (images.cpp): true for a live icon handle; DrawIconTo draws one into a DC.
bool IsIcon(HICON icon);
BOOL DrawIconTo(HDC hdc, int x, int y, HICON icon, int cx, int cy);

}  // namespace plat::user
