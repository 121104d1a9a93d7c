// A report-view list whose cells can be links: a cell with a URL is drawn in the link colours and
// font (by the page's custom drawing) and opens the URL in the shell when it is clicked.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "mfc/commctl.h"
#include "mfc/gdi.h"
#include "mfc/msgmap.h"

// The look of a kind of cell.
class CLinkProperties {
 public:
  virtual ~CLinkProperties() = default;
  DWORD underline = 1;
  COLORREF colour = 0xFF0000;         // blue
  COLORREF visitedColour = 0x800080;  // purple
  HCURSOR cursor = nullptr;
};

// What the list keeps for one cell that the page filled through it.
class CLinkItem : public CObject {
  DECLARE_DYNAMIC(CLinkItem)
 public:
  CLinkItem() = default;
  ~CLinkItem() override = default;
  std::u16string GetUrl() const { return url; }

  DWORD visited = 0;
  std::u16string url;  // empty for a plain cell
  CLinkProperties* properties = nullptr;
};

class CListCtrlLink : public CListCtrl {
 public:
  CListCtrlLink();
  ~CListCtrlLink() override;

  // Once, after the page bound the list: report view with check boxes, full-row selection and
  // one-click activation, item 0 selected, and the two fonts.
  void Init();
  // A new row with text in column 0 and a plain item for that cell; -1 when no row was inserted.
  int InsertLinkItem(int row, LPCWSTR text);
  // The cell's text, and its item: a link when url is not empty, else plain.
  BOOL SetLinkItemText(int row, int column, LPCWSTR text, LPCWSTR url);
  // The list takes item; an item the cell held before is freed.
  void SetCellItem(int row, int column, CLinkItem* item);
  CLinkItem* GetCellItem(int row, int column) const;
  // The item of the cell of row under the mouse cursor, or null.
  CLinkItem* GetItemUnderCursor(int row) const;
  // Creates font from the list's current font with the properties' underline, unless font holds
  // one already.
  void CreateLinkFont(const CLinkProperties& properties, CFont& font);

  // "row x column", as FormatMessage makes it from "%1!d! x %2!d!".
  static std::u16string CellKey(int row, int column);

  CLinkProperties linkProperties;
  CLinkProperties plainProperties;
  HCURSOR defaultCursor = nullptr;
  POINT origin{};
  std::map<std::u16string, std::unique_ptr<CLinkItem>> cells;
  CFont linkFont;
  CFont plainFont;

 protected:
  void OnItemActivate(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()
};
