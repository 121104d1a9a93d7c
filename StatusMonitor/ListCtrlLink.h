// The status monitor's printer list: an owner-drawn report list whose first column can be a link
// that opens the printer's pop-up (message WM_SM_OPENPOPUP to the parent).
#pragma once

#include "mfc/commctl.h"
#include "mfc/gdi.h"
#include "mfc/msgmap.h"

// A row's item data, owned by the list's owner (who frees it with the row).
struct LinkRowData {
  bool link = false;
  RECT linkRect{};  // the part of column 0 its text covers, as last drawn
};

class CListCtrlLink : public CListCtrl {
 public:
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  // Row height: the list font's height and 4.
  void MeasureItem(LPMEASUREITEMSTRUCT mis);

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  LinkRowData* RowData(int row) const { return row < 0 ? nullptr : reinterpret_cast<LinkRowData*>(GetItemData(row)); }
  void OpenRow(int row);
  bool inButtonDown_ = false;
};
