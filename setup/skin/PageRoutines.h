// Routines every page of the install and uninstall wizards shares: the key filter, the colours of
// static texts, captions from the string table, showing a page in its frame, and the page's
// stretched background picture.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "mfc/dialog.h"
#include "mfc/gdi.h"

// TRUE when msg is a key-down that a page swallows: Enter, Escape, Space, Cancel, Insert, the
// numeric-pad minus, F4, one of extraKeys, or a key-down whose lParam is exactly 0x2000.
BOOL IsPageFilteredKey(const MSG& msg, std::span<const UINT> extraKeys = {});

// The PreTranslateMessage of a page: TRUE for a swallowed key-down (it never reaches the dialog
// manager, so it makes no character either), else the base CDialog PreTranslateMessage.
BOOL PageKeyFilter(CDialog* page, MSG* msg);
BOOL PageKeyFilter(CDialog* page, MSG* msg, std::span<const UINT> extraKeys);

// WM_CTLCOLOR of a page: the base handling first (a CStaticTrans answers its reflected message);
// a static control otherwise gets black text on white and no brush.
HBRUSH PageOnCtlColor(CWnd* page, CDC* dc, CWnd* control, UINT ctlColor);

// One caption of a page: the window and the string id of its text.
struct DialogTextItem {
  CWnd* window;
  UINT stringId;
};
// text with every "%Text%" replaced by heading (a heading that holds "%Text%" stays as it is).
std::u16string ExpandHeading(std::u16string_view text, std::u16string_view heading);
// Sets each window's text to its string from the current resource module, "%Text%" replaced by
// the configured heading; a missing string gives "Load String Error!".
void SetDialogTexts(const DialogTextItem* items, int count);

// Sizes the frame so that its client area is the page's, puts the page at the client origin,
// shows it and gives it the focus.
void ShowChildPage(CWnd* frame, CWnd* page);

// A page's WM_ERASEBKGND: the whole picture stretched over the client area. FALSE when the page
// has no picture (nothing was painted; the caller erases as a dialog does).
BOOL PaintPageBackground(CWnd* page, CDC* dc, const CBitmap& picture);
