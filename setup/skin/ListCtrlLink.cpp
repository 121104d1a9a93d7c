/*
 * Pairs the cells filled through it with heap records of their URL and look, kept in a map under a
 * text key made from row and column. InsertLinkItem makes a row and SetLinkItemText fills its
 * further cells; both hand their record to SetCellItem. A click arrives in OnItemActivate, which
 * works out the row, looks up the record and opens its URL in the shell. Records are filed by
 * position, so they do not follow a row that moves. Init must run before anything draws with the
 * two fonts.
 */
#include "setup/skin/ListCtrlLink.h"

#include "win/gdi.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/user.h"

IMPLEMENT_DYNAMIC(CLinkItem, CObject)

BEGIN_MESSAGE_MAP(CListCtrlLink, CListCtrl)
  ON_NOTIFY_REFLECT(LVN_ITEMACTIVATE, &CListCtrlLink::OnItemActivate)
END_MESSAGE_MAP()

namespace {
constexpr int kMaxColumns = 100;
}

CListCtrlLink::CListCtrlLink() {
  linkProperties.cursor = LoadCursorW(nullptr, IDC_HAND);
  plainProperties.cursor = linkProperties.cursor;
}

CListCtrlLink::~CListCtrlLink() {
  cells.clear();
  linkFont.DeleteObject();
  plainFont.DeleteObject();
}

// FormatMessage reads its argument array in pointer-sized slots, hence the widening casts. Row 3,
// column 1 gives "3 x 1"; a failed call gives an empty key.
std::u16string CListCtrlLink::CellKey(int row, int column) {
  WCHAR key[64] = {};
  DWORD_PTR args[] = {static_cast<DWORD_PTR>(row), static_cast<DWORD_PTR>(column)};
  if (!FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1!d! x %2!d!", 0, 0, key, 64,
                      reinterpret_cast<va_list*>(args)))
    return {};
  return key;
}

void CListCtrlLink::Init() {
  defaultCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Remembers where item 0 sits before any scrolling, as the reference for GetItemUnderCursor. An
  // empty list has no item 0 and leaves origin as it was.
  POINT position{};
  if (SendMessage(LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&position))) origin = position;
  ModifyStyle(LVS_SMALLICON, LVS_REPORT);
  SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE);
  SetFocus();
  SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // The defaults describe a link, so the plain look must lose its underline before its font is
  // created below: CreateLinkFont never rebuilds a font that exists.
  plainProperties.underline = 0;
  plainProperties.colour = 0;
  plainProperties.visitedColour = 0;
  plainProperties.cursor = defaultCursor ? defaultCursor : LoadCursorW(nullptr, IDC_HAND);
  CreateLinkFont(linkProperties, linkFont);
  CreateLinkFont(plainProperties, plainFont);
}

void CListCtrlLink::CreateLinkFont(const CLinkProperties& properties, CFont& font) {
  if (font.GetSafeHandle()) return;
  LOGFONTW logFont{};
  auto current = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
  // A list without a font of its own draws with the system's dialog font.
  if (!current || !GetObjectW(current, sizeof logFont, &logFont))
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof logFont, &logFont);
  logFont.lfUnderline = static_cast<BYTE>(properties.underline);
  font.CreateFontIndirect(&logFont);
}

int CListCtrlLink::InsertLinkItem(int row, LPCWSTR text) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(text);
  int index = InsertItem(&item);
  if (index < 0) return -1;
  auto cell = std::make_unique<CLinkItem>();
  cell->properties = &plainProperties;
  // The record is filed under the row asked for, not the index returned, so callers must pass a
  // row at which the list really inserts.
  SetCellItem(row, 0, cell.release());
  return index;
}

BOOL CListCtrlLink::SetLinkItemText(int row, int column, LPCWSTR text, LPCWSTR url) {
  auto cell = std::make_unique<CLinkItem>();
  if (url && *url) {
    cell->url = url;
    cell->properties = &linkProperties;
  } else {
    cell->properties = &plainProperties;
  }
  BOOL set = SetItemText(row, column, text);
  // The fresh record replaces the cell's old one, so refilling a cell also makes it unvisited
  // again. Its properties pointer refers to a member of this list, which therefore has to outlive
  // it.
  SetCellItem(row, column, cell.release());
  return set;
}

void CListCtrlLink::SetCellItem(int row, int column, CLinkItem* item) {
  std::u16string key = CellKey(row, column);
  // Ownership has already passed to the list, so an item that cannot be filed is freed here.
  if (key.empty()) {
    delete item;
    return;
  }
  cells[key].reset(item);
}

CLinkItem* CListCtrlLink::GetCellItem(int row, int column) const {
  auto found = cells.find(CellKey(row, column));
  return found == cells.end() ? nullptr : found->second.get();
}

CLinkItem* CListCtrlLink::GetItemUnderCursor(int row) const {
  POINT cursor;
  RECT window;
  if (!GetCursorPos(&cursor)) return nullptr;
  GetWindowRect(&window);
  if (!PtInRect(&window, cursor)) return nullptr;
  POINT first{};
  SendMessage(LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&first));
  // Item 0's position moves with horizontal scrolling.
  int right = first.x - origin.x + window.left;
  int column = 0;
  // Adds up column widths until the right edge passes the cursor. With the window at 100, origin.x
  // 4 and item 0 scrolled to -46, the start is 50; widths 120 and 80 give edges 170 and 250, so a
  // cursor at 200 is in column 1. Past the last column the widths are 0 and the limit ends the
  // loop.
  for (; column < kMaxColumns; ++column) {
    right += GetColumnWidth(column);
    if (right > cursor.x) break;
  }
  return GetCellItem(row, column);
}

void CListCtrlLink::OnItemActivate(NMHDR* header, LRESULT* result) {
  auto* activate = reinterpret_cast<NMITEMACTIVATE*>(header);
  if (activate->uChanged == LVIF_STATE) {
    *result = 0;
    return;
  }
  int count = GetItemCount();
  int hit = -1;
  // Finds the row from the click's height, starting at the first visible one. Both edges count as
  // inside, so a click on an edge shared by two rows goes to the upper one.
  for (int row = static_cast<int>(SendMessage(LVM_GETTOPINDEX)); row >= 0 && row < count; ++row) {
    RECT bounds{};
    if (GetItemRect(row, &bounds, LVIR_BOUNDS) && bounds.top <= activate->ptAction.y &&
        activate->ptAction.y <= bounds.bottom) {
      hit = row;
      break;
    }
  }
  if (hit >= 0) {
    CLinkItem* item = GetCellItem(hit, activate->iSubItem);
    if (item && !item->url.empty()) {
      ShellExecuteW(m_hWnd, nullptr, item->url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      item->visited = 1;
    }
  }
  *result = 1;
}
