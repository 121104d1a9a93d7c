#include "StatusMonitor/ListCtrlLink.h"

#include "shared/status/Messages.h"
#include "win/gdi.h"
#include "win/user.h"

#ifndef DT_NOPREFIX
#define DT_NOPREFIX 0x00000800
#endif

BEGIN_MESSAGE_MAP(CListCtrlLink, CListCtrl)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_MESSAGE(WM_SETFONT, &CListCtrlLink::OnSetFont)
END_MESSAGE_MAP()

BOOL CListCtrlLink::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_MEASUREITEM) {
    MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    if (result) *result = TRUE;
    return TRUE;
  }
  return CListCtrl::OnChildNotify(message, wParam, lParam, result);
}

void CListCtrlLink::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  LOGFONTW font{};
  HFONT handle = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  if (handle) GetObjectW(handle, sizeof font, &font);
  mis->itemHeight = static_cast<UINT>((font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) + 4);
}

LRESULT CListCtrlLink::OnSetFont(WPARAM, LPARAM) {
  LRESULT r = Default();
  // The list measures its rows again only when its size changes.
  RECT rect;
  GetWindowRect(&rect);
  WINDOWPOS pos{m_hWnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOOWNERZORDER | SWP_NOZORDER};
  SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  return r;
}

void CListCtrlLink::DrawItem(LPDRAWITEMSTRUCT dis) {
  HDC dc = dis->hDC;
  const int row = static_cast<int>(dis->itemID);
  LinkRowData* data = RowData(row);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  int columns = 0;
  for (;;) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    if (!SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(columns), reinterpret_cast<LPARAM>(&column))) break;
    ++columns;
  }
  int oldMode = ::SetBkMode(dc, TRANSPARENT);
  for (int column = 0; column < columns; ++column) {
    CRect cell;
    if (!GetSubItemRect(row, column, LVIR_BOUNDS, cell)) continue;
    if (column == 0) cell.right = cell.left + GetColumnWidth(0);
    FillRect(dc, &cell, white);
    CString text = GetItemText(row, column);
    const UINT format = DT_NOPREFIX | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_LEFT;
    if (column == 0) {
      if (data && data->link) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)), sizeof font, &font);
        font.lfUnderline = TRUE;
        HFONT underlined = CreateFontIndirectW(&font);
        HGDIOBJ old = SelectObject(dc, underlined);
        COLORREF oldColor = ::SetTextColor(dc, RGB(0, 0, 255));
        RECT measure = cell;
        DrawTextW(dc, text.GetString(), -1, &measure, format | DT_CALCRECT);
        DrawTextW(dc, text.GetString(), -1, &cell, format);
        ::SetTextColor(dc, RGB(0, 0, 0));
        (void)oldColor;
        SelectObject(dc, old);
        DeleteObject(underlined);
        data->linkRect = cell;
        if (measure.right < data->linkRect.right) data->linkRect.right = measure.right;
        if (dis->itemState & ODS_FOCUS) DrawFocusRect(dc, &data->linkRect);
      } else {
        DrawTextW(dc, text.GetString(), -1, &cell, format);
      }
    } else if (column == 1) {
      if (data && data->linkRect.right > cell.left) data->linkRect.right = cell.left;
      DrawTextW(dc, text.GetString(), -1, &cell, format);
    } else {
      SIZE extent{};
      GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
      if (extent.cx <= cell.right - cell.left) DrawTextW(dc, text.GetString(), -1, &cell, format);
    }
  }
  ::SetBkMode(dc, oldMode);
  DeleteObject(white);
}

void CListCtrlLink::OpenRow(int row) {
  CWnd* parent = GetParent();
  if (parent) parent->SendMessage(WM_SM_OPENPOPUP, static_cast<WPARAM>(row), 0);
}

void CListCtrlLink::OnMouseMove(UINT flags, CPoint point) {
  UINT hit = 0;
  int row = HitTest(point, &hit);
  LinkRowData* data = RowData(row);
  if (data && data->link && point.x > data->linkRect.left && point.x < data->linkRect.right)
    ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
  CListCtrl::OnMouseMove(flags, point);
}

void CListCtrlLink::OnLButtonDown(UINT flags, CPoint point) {
  if (inButtonDown_) return;
  inButtonDown_ = true;
  SetFocus();
  UINT hit = 0;
  int row = HitTest(point, &hit);
  if (row < 0) {
    for (int i = 0; i < GetItemCount(); ++i) SetItemState(i, 0, LVIS_FOCUSED);
  } else {
    SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
    LinkRowData* data = RowData(row);
    if (data && data->link && PtInRect(&data->linkRect, point)) OpenRow(row);
  }
  inButtonDown_ = false;
}

void CListCtrlLink::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_RETURN || key == VK_SPACE) {
    int row = GetNextItem(-1, LVNI_FOCUSED);
    LinkRowData* data = RowData(row);
    if (data && data->link) OpenRow(row);
    return;
  }
  CListCtrl::OnKeyDown(key, repeat, flags);
}
