// Wrappers of the standard controls: creation and owner drawing through reflection.
#include <algorithm>

#include "mfc/all.h"

// Creates the standard Windows controls by class name and routes the owner-draw messages that a
// parent reflects to them into overridable drawing methods. Such a message arrives at
// OnChildNotify, which calls the matching method and reports it handled, or leaves it to the base
// window class. The bitmap button builds on this path: its bitmaps must be loaded first, and
// DrawItem then picks one by the item's state. The list and combo boxes also copy item texts into
// strings, sizing the buffer by a length query first.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"Static", text, style, rect, parent, id);
}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wp, lp, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
  // The caller may pass no result pointer; the TRUE returned below is what marks the message as
  // handled.
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CButton::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"Button", text, style, rect, parent, id);
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wp, lp, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
  if (result) *result = TRUE;
  return TRUE;
}

IMPLEMENT_DYNAMIC(CBitmapButton, CButton)

BOOL CBitmapButton::LoadBitmaps(UINT normal, UINT selected, UINT focus, UINT disabled) {
  // A zero id becomes a null name, which the overload below takes as no bitmap for that state.
  auto name = [](UINT id) { return id ? MAKEINTRESOURCEW(id) : nullptr; };
  return LoadBitmaps(name(normal), name(selected), name(focus), name(disabled));
}

BOOL CBitmapButton::LoadBitmaps(LPCWSTR normal, LPCWSTR selected, LPCWSTR focus, LPCWSTR disabled) {
  // Old bitmaps go first, so a reload with fewer names keeps no stale image. If the normal one
  // then fails to load, all four are left empty.
  for (CBitmap* b : {&m_bitmap, &m_bitmapSel, &m_bitmapFocus, &m_bitmapDisabled}) b->DeleteObject();
  if (!m_bitmap.LoadBitmap(normal)) return FALSE;
  // A missing optional bitmap leaves its state to the normal one.
  if (selected) m_bitmapSel.LoadBitmap(selected);
  if (focus) m_bitmapFocus.LoadBitmap(focus);
  if (disabled) m_bitmapDisabled.LoadBitmap(disabled);
  return TRUE;
}

void CBitmapButton::SizeToContent() {
  CSize size = m_bitmap.GetSize();
  // Only the size changes; position, stacking order and activation are kept. Without a window or a
  // loaded normal bitmap nothing happens.
  if (m_hWnd && size.cx > 0) SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (!dis) return;
  CBitmap* shown = &m_bitmap;
  // Selected wins over focused, and focused over disabled. A state without a bitmap falls through
  // to the next test: a pressed, focused button with only a focus bitmap shows that one, and with
  // no extra bitmaps the normal one.
  if ((dis->itemState & ODS_SELECTED) && m_bitmapSel.m_hObject) shown = &m_bitmapSel;
  else if ((dis->itemState & ODS_FOCUS) && m_bitmapFocus.m_hObject) shown = &m_bitmapFocus;
  else if ((dis->itemState & ODS_DISABLED) && m_bitmapDisabled.m_hObject) shown = &m_bitmapDisabled;
  if (!shown->m_hObject) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  CDC memory;
  if (!memory.CreateCompatibleDC(dc)) return;
  CBitmap* old = memory.SelectObject(shown);
  CSize size = shown->GetSize();
  const RECT& r = dis->rcItem;
  // The bitmap is drawn from the top left corner, cropped and not stretched: one of 40 by 20 in an
  // item of 32 by 32 copies 32 by 20 and leaves the rest unpainted.
  dc->BitBlt(r.left, r.top, std::min<int>(size.cx, r.right - r.left), std::min<int>(size.cy, r.bottom - r.top), &memory,
             0, 0, SRCCOPY);
  // A bitmap can't be deleted or selected elsewhere while a device context holds it, so the old
  // one goes back before memory is destroyed.
  if (old) memory.SelectObject(old);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"Edit", nullptr, style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD s = GetSel();
  // The packed reply has the start in its low word and the end in its high word: 0x00050002 gives
  // 2 and 5.
  start = LOWORD(s);
  end = HIWORD(s);
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"ListBox", nullptr, style, rect, parent, id);
}

void CListBox::GetText(int index, CString& text) const {
  text.Empty();
  int n = GetTextLen(index);
  // A bad index reports a negative length, so it gives an empty string just as an empty item does.
  if (n <= 0) return;
  int got = GetText(index, text.GetBuffer(n));
  // Sets the string's length to the count really copied, or to zero if the copy failed.
  text.ReleaseBuffer(got < 0 ? 0 : got);
}

namespace {

// The owner-drawing messages a list or combo box's parent hands it.
template <class Box>
BOOL OwnerDrawNotify(Box* box, UINT message, LPARAM lp, LRESULT* result) {
  // TRUE means one of the three messages was delivered to the box; FALSE lets the caller pass the
  // message on.
  switch (message) {
    case WM_DRAWITEM: box->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp)); break;
    case WM_MEASUREITEM: box->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lp)); break;
    case WM_DELETEITEM: box->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lp)); break;
    default: return FALSE;
  }
  if (result) *result = TRUE;
  return TRUE;
}

}  // namespace

BOOL CListBox::OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  // The base class sees the message only when the helper did not handle it, as || stops at the
  // first true side.
  return OwnerDrawNotify(this, message, lp, result) || CWnd::OnChildNotify(message, wp, lp, result);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"ComboBox", nullptr, style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
  text.Empty();
  int n = GetLBTextLen(index);
  // As in the list box, an error and an empty item both leave the text empty.
  if (n <= 0) return;
  int got = GetLBText(index, text.GetBuffer(n));
  text.ReleaseBuffer(got < 0 ? 0 : got);
}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  return OwnerDrawNotify(this, message, lp, result) || CWnd::OnChildNotify(message, wp, lp, result);
}
