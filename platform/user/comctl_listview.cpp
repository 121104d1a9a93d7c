// The list view: items with subitems by column, states (selection, focus, check boxes), images,
// sorting and finding, geometry of the four views, the user's mouse and keys, and custom draw.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "platform/user/comctl_internal.h"
#include "plat/text.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace plat::user {

namespace {

// These are bits of a mouse message's wParam, which ClickSelect tests. They are a different set
// from the LVKF_ bits that KeyFlags builds for the parent.
constexpr WPARAM kMkShift = 0x0004;
constexpr WPARAM kMkControl = 0x0008;
// The sizes are fixed, not measured from the font. Drawing, hit testing and scrolling share them,
// so a change here moves all three together.
constexpr int kHeaderHeight = 24;
constexpr int kRowHeight = 17;
constexpr int kSmallIcon = 16;
constexpr int kIconCellWidth = 75;
constexpr int kIconCellHeight = 70;
constexpr int kListColumnWidth = 120;
constexpr int kLabelMargin = 12;  // the room around a label that autosizing adds
// Only the x coordinate is compared with this value, so a position whose x equals it counts as
// unplaced whatever its y holds.
constexpr LONG kUnplaced = INT32_MIN;  // an icon-view item the layout places

ListViewState& Data(HWND h) { return CommonData<ListViewState>(h); }
DWORD View(HWND h) { return StyleOf(h) & LVS_TYPEMASK; }
bool Report(HWND h) { return View(h) == LVS_REPORT; }

int Count(const ListViewState& s) { return static_cast<int>(s.items.size()); }
// The cast turns a WPARAM of -1 into a negative int, which is refused. Code that subscripts the
// items with a caller's index has to pass this test first.
bool Valid(const ListViewState& s, WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < Count(s); }

RECT Client(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return r;
}

int HeaderHeight(HWND h) { return Report(h) && !(StyleOf(h) & LVS_NOCOLUMNHEADER) ? kHeaderHeight : 0; }

// Check boxes take this room even without a state image list, because DrawCell draws the boxes
// itself.
int StateIconWidth(const ListViewState& s) {
  return (s.exStyle & LVS_EX_CHECKBOXES) || s.images[LVSIL_STATE] ? kSmallIcon : 0;
}
int SmallIconWidth(const ListViewState& s) { return s.images[LVSIL_SMALL] ? kSmallIcon : 0; }

// The floor of one matters because Bounds divides by this number, even for a client area shorter
// than a row. A height of 100 gives 5 rows, since a part of a row does not count.
int RowsPerColumn(HWND h) { return std::max<int>(1, (Client(h).bottom - Client(h).top) / kRowHeight); }
int IconColumns(HWND h, int cell) { return std::max<int>(1, (Client(h).right - Client(h).left) / cell); }

int ListColumnWidth(const ListViewState& s) {
  return !s.columns.empty() && s.columns[0].cx > 0 ? s.columns[0].cx : kListColumnWidth;
}

// The columns in display order, as indexes into the column list.
std::vector<std::size_t> DisplayOrder(const ListViewState& s) {
  // The column list stays in index order while each column's order field says where it is shown.
  // Orders 2, 0, 1 give the result 1, 2, 0. The stable sort leaves columns of equal order in index
  // order.
  std::vector<std::size_t> order(s.columns.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return s.columns[a].order < s.columns[b].order; });
  return order;
}

int TotalWidth(const ListViewState& s) {
  int w = 0;
  for (const auto& c : s.columns) w += c.cx;
  return w;
}

// The whole rectangle of an item in the client area.
RECT Bounds(HWND h, const ListViewState& s, int i) {
  // The index must be valid, since the icon views read the item's position. The rectangle is not
  // clipped and may lie outside the client area.
  switch (View(h)) {
    case LVS_REPORT: {
      // With the header shown and row 3 at the top, item 5 runs from 24 + 2 * 17 = 58 to 75. Items
      // above the top row get smaller or negative coordinates.
      int top = HeaderHeight(h) + (i - s.top) * kRowHeight;
      return RECT{-s.scrollX, top, TotalWidth(s) - s.scrollX, top + kRowHeight};
    }
    case LVS_LIST: {
      int rows = RowsPerColumn(h);
      int w = ListColumnWidth(s);
      // Items run down a column and then continue in the next. With 5 rows and top at 5, item 12
      // is in column 2 - 1 = 1, row 2. The view moves by whole columns, however top falls within
      // one.
      int col = i / rows - s.top / rows;
      int row = i % rows;
      return RECT{col * w - s.scrollX, row * kRowHeight, (col + 1) * w - s.scrollX, (row + 1) * kRowHeight};
    }
    case LVS_SMALLICON: {
      const ListViewItem& it = s.items[static_cast<std::size_t>(i)];
      POINT p = it.position;
      if (p.x == kUnplaced) {
        int cols = IconColumns(h, kListColumnWidth);
        p = POINT{(i % cols) * kListColumnWidth, (i / cols) * kRowHeight};
      }
      return RECT{p.x - s.scrollX, p.y, p.x - s.scrollX + kListColumnWidth, p.y + kRowHeight};
    }
    default: {
      const ListViewItem& it = s.items[static_cast<std::size_t>(i)];
      POINT p = it.position;
      // Unplaced items fill a grid from left to right that follows the client width. In a client
      // area 300 wide there are 4 cells to a line, so item 5 goes to 75, 70. A placed item keeps
      // its stored position when the window is resized.
      if (p.x == kUnplaced) {
        int cols = IconColumns(h, kIconCellWidth);
        p = POINT{(i % cols) * kIconCellWidth, (i / cols) * kIconCellHeight};
      }
      return RECT{p.x - s.scrollX, p.y, p.x - s.scrollX + kIconCellWidth, p.y + kIconCellHeight};
    }
  }
}

// The rectangle of a column's cell in a row of the report view (the subitem's own number).
std::optional<RECT> CellRect(HWND h, const ListViewState& s, int i, int subItem) {
  // Widths are added up in display order until the column showing this subitem is reached. If two
  // columns name the same subitem, the one shown first is returned; if none does, there is no
  // rectangle.
  RECT b = Bounds(h, s, i);
  int x = b.left;
  for (std::size_t c : DisplayOrder(s)) {
    const ListViewColumn& col = s.columns[c];
    if (col.subItem == subItem) return RECT{x, b.top, x + col.cx, b.bottom};
    x += col.cx;
  }
  return std::nullopt;
}

int FirstColumnWidth(const ListViewState& s) {
  for (const auto& c : s.columns)
    if (c.subItem == 0) return c.cx;
  return 0;
}

// LVIR_* parts of an item.
RECT ItemPart(HWND h, const ListViewState& s, int i, int part) {
  RECT b = Bounds(h, s, i);
  if (!Report(h) && View(h) != LVS_LIST && View(h) != LVS_SMALLICON) {
    // Icon view: the icon above its label.
    RECT icon{b.left + (kIconCellWidth - 32) / 2, b.top + 2, b.left + (kIconCellWidth + 32) / 2, b.top + 34};
    // In a cell at 0, 0 the icon spans 21 to 53 across and 2 to 34 down, which leaves 36 to 70 for
    // the label.
    RECT label{b.left, icon.bottom + 2, b.right, b.bottom};
    if (part == LVIR_ICON) return icon;
    if (part == LVIR_LABEL) return label;
    return b;
  }
  // From the left come the state image, the small icon and the label. A picture the list does not
  // have is 0 wide, and its empty rectangle can contain no point.
  int left = b.left + StateIconWidth(s);
  RECT icon{left, b.top, left + SmallIconWidth(s), b.bottom};
  int labelRight = Report(h) ? b.left + FirstColumnWidth(s) : b.right;
  // The maximum keeps the label from turning inside out when the first column is narrower than its
  // pictures; it becomes empty instead.
  RECT label{icon.right, b.top, std::max<LONG>(icon.right, labelRight), b.bottom};
  switch (part) {
    case LVIR_ICON: return icon;
    case LVIR_LABEL: return label;
    case LVIR_SELECTBOUNDS:
      // With full-row selection the bounds run to the end of the last column but still start after
      // the state image, so a check box lies outside them.
      if (Report(h) && (s.exStyle & LVS_EX_FULLROWSELECT)) return RECT{left, b.top, b.right, b.bottom};
      return RECT{icon.left, b.top, label.right, b.bottom};
    default:
      return b;
  }
}

// The right and bottom edges are exclusive, so cells that touch share no pixel and an empty
// rectangle holds no point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

int VisibleRows(HWND h) {
  RECT c = Client(h);
  // Only whole rows count: a client height of 200 with a header leaves 176, which gives 10 rows.
  // The minimum of one keeps paging and scrolling moving in a tiny window.
  return std::max<int>(1, (c.bottom - c.top - HeaderHeight(h)) / kRowHeight);
}

// The defaults describe a miss, so callers test for item < 0 before they use the index.
struct Hit {
  int item = -1;
  int subItem = 0;
  UINT flags = LVHT_NOWHERE;
};

Hit HitTest(HWND h, const ListViewState& s, POINT p) {
  Hit hit;
  RECT client = Client(h);
  if (p.x < client.left) hit.flags = LVHT_TOLEFT;
  else if (p.x >= client.right) hit.flags = LVHT_TORIGHT;
  if (p.y < client.top) hit.flags |= LVHT_ABOVE;
  else if (p.y >= client.bottom) hit.flags |= LVHT_BELOW;
  if (hit.flags != LVHT_NOWHERE) return hit;
  // Rows scrolled off the top have rectangles that reach under the header: the row just above the
  // first one spans 7 to 24. Without this test a click on the header would hit it.
  if (Report(h) && p.y < HeaderHeight(h)) return hit;
  for (int i = 0; i < Count(s); ++i) {
    RECT b = Bounds(h, s, i);
    // Items that the user has placed may overlap; the lowest index wins because the search stops
    // at the first match.
    if (!Inside(b, p)) continue;
    RECT state{b.left, b.top, b.left + StateIconWidth(s), b.bottom};
    RECT icon = ItemPart(h, s, i, LVIR_ICON);
    RECT label = ItemPart(h, s, i, LVIR_LABEL);
    if (Report(h)) {
      // The x position decides the subitem, walking the columns in display order, so reordered
      // columns still report their own subitem number. A point past the last column leaves it at
      // 0.
      int x = b.left;
      for (std::size_t c : DisplayOrder(s)) {
        if (p.x >= x && p.x < x + s.columns[c].cx) hit.subItem = s.columns[c].subItem;
        x += s.columns[c].cx;
      }
    }
    if (StateIconWidth(s) && Inside(state, p)) hit.flags = LVHT_ONITEMSTATEICON;
    else if (Inside(icon, p)) hit.flags = LVHT_ONITEMICON;
    else if (Inside(label, p) || (Report(h) && (s.exStyle & LVS_EX_FULLROWSELECT))) hit.flags = LVHT_ONITEMLABEL;
    else if (Report(h)) hit.flags = LVHT_ONITEMLABEL;  // a subitem's cell of the row
    hit.item = i;
    return hit;
  }
  return hit;
}

// ---- Notifications ----

LRESULT NotifyList(HWND h, UINT code, int item, int subItem, UINT newState, UINT oldState, UINT changed, LPARAM param,
                   POINT pt = {-1, -1}) {
  // The parent's answer is handed back, and its meaning depends on the code: nonzero refuses a
  // change or hot tracking, and spares the notices per item when the list is emptied. A point of
  // -1, -1 means that no mouse position belongs to the notice.
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.iSubItem = subItem;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = changed;
  nm.ptAction = pt;
  nm.lParam = param;
  return SendNotify(h, code, &nm.hdr);
}

UINT KeyFlags() {
  UINT f = 0;
  // GetKeyState sets the high bit of its short result while a key is held, which makes the value
  // negative.
  if (GetKeyState(VK_MENU) < 0) f |= LVKF_ALT;
  if (GetKeyState(VK_CONTROL) < 0) f |= LVKF_CONTROL;
  if (GetKeyState(VK_SHIFT) < 0) f |= LVKF_SHIFT;
  return f;
}

LRESULT NotifyActivate(HWND h, UINT code, int item, int subItem, POINT pt, UINT keys) {
  NMITEMACTIVATE nm{};
  nm.iItem = item;
  nm.iSubItem = subItem;
  nm.ptAction = pt;
  nm.uKeyFlags = keys;
  auto& s = Data(h);
  // A click on empty space comes here with item -1; the notice then goes out with state and
  // parameter zero. For a real item both state fields hold the current state, since an action and
  // not a change is reported.
  if (Valid(s, static_cast<WPARAM>(item))) {
    nm.uNewState = nm.uOldState = s.items[static_cast<std::size_t>(item)].state;
    nm.lParam = s.items[static_cast<std::size_t>(item)].param;
  }
  return SendNotify(h, code, &nm.hdr);
}

// Changes an item's own fields as the parent allows: LVN_ITEMCHANGING may refuse, LVN_ITEMCHANGED
// follows a change. Only the bits that really change are reported.
bool Change(HWND h, int i, UINT mask, const ListViewItem& wanted, UINT stateMask) {
  // The steps are to work out what differs, ask the parent, look the item up again, store, and
  // tell the parent. Wanted values equal to the present ones succeed without a notice, so
  // repeating a request is quiet.
  auto& s = Data(h);
  if (!Valid(s, static_cast<WPARAM>(i))) return false;
  ListViewItem& it = s.items[static_cast<std::size_t>(i)];
  UINT changed = 0;
  // Bits outside stateMask are kept: a focused and selected item with a mask of LVIS_SELECTED and
  // a wanted state of 0 stays focused.
  UINT newState = (it.state & ~stateMask) | (wanted.state & stateMask);
  if ((mask & LVIF_STATE) && newState != it.state) changed |= LVIF_STATE;
  if ((mask & LVIF_TEXT) && (wanted.cells[0].text != it.cells[0].text || wanted.cells[0].textCallback != it.cells[0].textCallback))
    changed |= LVIF_TEXT;
  if ((mask & LVIF_IMAGE) && wanted.cells[0].image != it.cells[0].image) changed |= LVIF_IMAGE;
  if ((mask & LVIF_PARAM) && wanted.param != it.param) changed |= LVIF_PARAM;
  // The indent is stored at once and takes no part in the notices, so it holds even if the parent
  // refuses the other fields.
  if (mask & LVIF_INDENT) it.indent = wanted.indent;
  if (!changed) return true;
  // The old state and the parameter are copied before the parent is called, because its handler
  // may insert or delete items and leave the reference dangling.
  UINT oldState = it.state;
  LPARAM param = it.param;
  if (NotifyList(h, LVN_ITEMCHANGING, i, 0, (changed & LVIF_STATE) ? newState : 0,
                 (changed & LVIF_STATE) ? oldState : 0, changed, param))
    return false;
  // The parent's code has run since the item was found, so state, index and reference are all
  // taken afresh. An index that is gone by now ends the change.
  auto& again = Data(h);
  if (!Valid(again, static_cast<WPARAM>(i))) return false;
  ListViewItem& cur = again.items[static_cast<std::size_t>(i)];
  if (changed & LVIF_STATE) cur.state = newState;
  if (changed & LVIF_TEXT) {
    cur.cells[0].text = wanted.cells[0].text;
    cur.cells[0].textCallback = wanted.cells[0].textCallback;
  }
  if (changed & LVIF_IMAGE) cur.cells[0].image = wanted.cells[0].image;
  if (changed & LVIF_PARAM) cur.param = wanted.param;
  // The selection mark follows each item that becomes newly selected. Code that selects a range
  // has to save the mark and put it back, as ClickSelect does.
  if ((changed & LVIF_STATE) && (newState & LVIS_SELECTED) && !(oldState & LVIS_SELECTED)) again.selectionMark = i;
  InvalidateRect(h, nullptr, TRUE);
  NotifyList(h, LVN_ITEMCHANGED, i, 0, (changed & LVIF_STATE) ? newState : 0, (changed & LVIF_STATE) ? oldState : 0,
             changed, cur.param);
  return true;
}

// A state change on one item, keeping one focused item and, with LVS_SINGLESEL, one selected:
// the others give up theirs first.
bool SetState(HWND h, int i, UINT state, UINT mask) {
  auto& s = Data(h);
  if (!Valid(s, static_cast<WPARAM>(i))) return false;
  UINT exclusive = 0;
  if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) exclusive |= LVIS_FOCUSED;
  if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (StyleOf(h) & LVS_SINGLESEL)) exclusive |= LVIS_SELECTED;
  // Only the exclusive bits are taken from the others: moving the focus in a multiple-selection
  // list leaves their selection alone. The count is read again on each pass because each change
  // calls the parent, which may alter the list.
  if (exclusive)
    for (int k = 0; k < Count(Data(h)); ++k) {
      if (k == i || !(Data(h).items[static_cast<std::size_t>(k)].state & exclusive)) continue;
      ListViewItem w;
      w.cells.resize(1);
      w.state = 0;
      Change(h, k, LVIF_STATE, w, exclusive);
    }
  ListViewItem w;
  w.cells.resize(1);
  w.state = state;
  return Change(h, i, LVIF_STATE, w, mask);
}

void ClearState(HWND h, UINT mask, int except) {
  // Each affected item loses its mask bits in one SetState call, so the parent hears of one change
  // per item and may refuse it. Pass -1 as except to spare none.
  for (int k = 0; k < Count(Data(h)); ++k)
    if (k != except && (Data(h).items[static_cast<std::size_t>(k)].state & mask)) SetState(h, k, 0, mask);
}

// The text of a cell, asked of the parent when the item keeps it by callback.
std::u16string CellText(HWND h, int i, int sub) {
  auto& s = Data(h);
  if (!Valid(s, static_cast<WPARAM>(i))) return {};
  ListViewItem& it = s.items[static_cast<std::size_t>(i)];
  // Cells exist only up to the highest subitem ever set, so a missing one reads as empty text. A
  // negative subitem becomes huge in the cast and ends here too.
  if (static_cast<std::size_t>(sub) >= it.cells.size()) return {};
  if (!it.cells[static_cast<std::size_t>(sub)].textCallback) return it.cells[static_cast<std::size_t>(sub)].text;
  NMLVDISPINFOW di{};
  WCHAR buffer[260] = {};
  di.item.mask = LVIF_TEXT;
  di.item.iItem = i;
  di.item.iSubItem = sub;
  di.item.lParam = it.param;
  // The parent may write into this buffer or point pszText at a string of its own; both are
  // accepted below. In the buffer the search for the end stops at 260, in case it was filled
  // without a terminator.
  di.item.pszText = buffer;
  di.item.cchTextMax = 260;
  SendNotify(h, LVN_GETDISPINFOW, &di.hdr);
  std::u16string text;
  if (di.item.pszText && di.item.pszText != LPSTR_TEXTCALLBACKW) {
    if (di.item.pszText == buffer) text.assign(buffer, std::find(buffer, buffer + 260, u'\0'));
    else text = di.item.pszText;
  }
  auto& again = Data(h);
  // With LVIF_DI_SETITEM the parent asks the list to keep the text. The cell stops being a
  // callback cell, and later reads do not ask again. The item is looked up anew because the parent
  // has just been called.
  if ((di.item.mask & LVIF_DI_SETITEM) && Valid(again, static_cast<WPARAM>(i))) {
    auto& cell = again.items[static_cast<std::size_t>(i)].cells;
    if (static_cast<std::size_t>(sub) < cell.size()) {
      cell[static_cast<std::size_t>(sub)].text = text;
      cell[static_cast<std::size_t>(sub)].textCallback = false;
    }
  }
  return text;
}

int CopyOut(const std::u16string& text, LPWSTR buffer, int cch) {
  if (!buffer || cch <= 0) return 0;
  // One place is kept for the terminator, which the returned length leaves out: "Report" into a
  // buffer of 4 gives "Rep" and 3.
  int n = std::min<int>(static_cast<int>(text.size()), cch - 1);
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}

bool SubItemAllowed(const ListViewState& s, int sub) {
  // Subitem 0 is the item itself and exists even in a list without columns; the others need a
  // column that shows them.
  if (sub == 0) return true;
  if (sub < 0) return false;
  return std::any_of(s.columns.begin(), s.columns.end(), [&](const ListViewColumn& c) { return c.subItem == sub; });
}

// The result is -1 when the list has no sort style, which tells InsertItem to use the requested
// index. Stored text is compared, so the parent is not asked for callback text here.
int SortPosition(HWND h, const ListViewState& s, const std::u16string& text) {
  DWORD style = StyleOf(h);
  bool asc = (style & LVS_SORTASCENDING) != 0, desc = (style & LVS_SORTDESCENDING) != 0;
  if (!asc && !desc) return -1;
  for (int i = 0; i < Count(s); ++i) {
    int c = plat::CompareWords(text, s.items[static_cast<std::size_t>(i)].cells[0].text, true);
    // The strict comparison puts a new item behind its equals: adding "C" to "A", "C", "C" in
    // ascending order gives 3. The scan relies on the items being in order already.
    if (asc ? c < 0 : c > 0) return i;
  }
  return Count(s);
}

// Index bookkeeping when an item comes or goes.
void Shift(ListViewState& s, int at, int by) {
  // Call this after the items have changed, since top is checked against the new count. With hot
  // at 4, a deletion at 2 makes it 3 and an insertion at 4 makes it 5. Deleting the named item
  // gives -1, and -1 stays as it is.
  auto fix = [&](int& v) {
    if (v < 0) return;
    if (by < 0 && v == at) v = -1;
    else if (v >= at) v += by;
  };
  fix(s.hot);
  fix(s.selectionMark);
  if (s.top > 0 && s.top >= Count(s)) s.top = std::max(0, Count(s) - 1);
}

LRESULT InsertItem(HWND h, const LVITEMW* in) {
  // Only whole items are inserted; text for the other columns is added afterwards with SetItem.
  if (!in || in->iSubItem != 0) return -1;
  auto& s = Data(h);
  ListViewItem it;
  it.position = POINT{kUnplaced, kUnplaced};
  it.cells.resize(1);
  if (in->mask & LVIF_TEXT) {
    if (in->pszText == LPSTR_TEXTCALLBACKW) it.cells[0].textCallback = true;
    else if (in->pszText) it.cells[0].text = in->pszText;
  }
  if (in->mask & LVIF_IMAGE) it.cells[0].image = in->iImage;
  if (in->mask & LVIF_PARAM) it.param = in->lParam;
  if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
  if (in->mask & LVIF_STATE) it.state = in->state & in->stateMask;
  // State image 1 is the empty box and 2 the checked one. An item that arrives without a state
  // image starts unchecked, while one that brings its own keeps it.
  if ((s.exStyle & LVS_EX_CHECKBOXES) && !(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
  int at = SortPosition(h, s, it.cells[0].text);
  // Without a sort style the requested index is held between 0 and the count, so a very large
  // iItem appends.
  if (at < 0) at = std::clamp(in->iItem, 0, Count(s));
  // One focused item and, in a single-selection list, one selected item.
  UINT exclusive = it.state & (LVIS_FOCUSED | ((StyleOf(h) & LVS_SINGLESEL) ? LVIS_SELECTED : 0u));
  // The bits are stripped straight from the other items, without the round of LVN_ITEMCHANGING
  // that SetState makes.
  if (exclusive)
    for (auto& other : s.items) other.state &= ~exclusive;
  s.items.insert(s.items.begin() + at, std::move(it));
  Shift(s, at, 1);
  InvalidateRect(h, nullptr, TRUE);
  NotifyList(h, LVN_INSERTITEM, at, 0, 0, 0, 0, 0);
  return at;
}

bool DeleteItem(HWND h, int i) {
  auto& s = Data(h);
  if (!Valid(s, static_cast<WPARAM>(i))) return false;
  // The notice goes out before the item is erased, so the parent can still read it and release
  // what its parameter refers to. Its handler may change the list, hence the second index check
  // before the erase.
  NotifyList(h, LVN_DELETEITEM, i, 0, 0, 0, 0, s.items[static_cast<std::size_t>(i)].param);
  auto& again = Data(h);
  if (!Valid(again, static_cast<WPARAM>(i))) return false;
  again.items.erase(again.items.begin() + i);
  Shift(again, i, -1);
  InvalidateRect(h, nullptr, TRUE);
  return true;
}

void DeleteAll(HWND h) {
  auto& s = Data(h);
  // A parent that empties the list again while told of the deletion finds it being emptied.
  if (s.items.empty() || s.deletingAll) return;
  s.deletingAll = true;
  // A parent that answers TRUE to LVN_DELETEALLITEMS is spared the notices per item.
  bool each = !NotifyList(h, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0, 0);
  // The items all stay in place while the notices are sent, so the parent can read each one by the
  // index it is given. They are cleared together afterwards.
  if (each)
    for (int i = 0; i < Count(Data(h)); ++i)
      NotifyList(h, LVN_DELETEITEM, i, 0, 0, 0, 0, Data(h).items[static_cast<std::size_t>(i)].param);
  auto& again = Data(h);
  again.deletingAll = false;
  again.items.clear();
  // No index survives an emptied list: the hot item and the mark become -1 and the view returns to
  // the top.
  again.hot = again.selectionMark = -1;
  again.top = 0;
  InvalidateRect(h, nullptr, TRUE);
}

bool SetItem(HWND h, const LVITEMW* in) {
  if (!in) return false;
  auto& s = Data(h);
  if (!Valid(s, static_cast<WPARAM>(in->iItem)) || !SubItemAllowed(s, in->iSubItem)) return false;
  if (in->iSubItem > 0) {
    ListViewItem& it = s.items[static_cast<std::size_t>(in->iItem)];
    // Cells grow on demand: setting subitem 3 of an item with one cell gives it four, with the
    // ones between left empty.
    if (it.cells.size() <= static_cast<std::size_t>(in->iSubItem)) it.cells.resize(static_cast<std::size_t>(in->iSubItem) + 1);
    ListViewCell& cell = it.cells[static_cast<std::size_t>(in->iSubItem)];
    if (in->mask & LVIF_TEXT) {
      // LPSTR_TEXTCALLBACKW is a marker value and not a string, so it must be recognised before
      // the pointer is read. A null pointer clears the text.
      cell.textCallback = in->pszText == LPSTR_TEXTCALLBACKW;
      cell.text = cell.textCallback || !in->pszText ? std::u16string() : std::u16string(in->pszText);
    }
    if (in->mask & LVIF_IMAGE) cell.image = in->iImage;
    InvalidateRect(h, nullptr, TRUE);
    // The item's own fields go through LVN_ITEMCHANGING as for subitem 0.
    if (!(in->mask & (LVIF_STATE | LVIF_PARAM | LVIF_INDENT))) return true;
  }
  // The wanted values start as a copy of the item, so a field that is not named in the mask
  // compares equal to the present one.
  ListViewItem w = s.items[static_cast<std::size_t>(in->iItem)];
  UINT mask = in->mask;
  // Text and image were already stored in the subitem's own cell; left in the mask, they would go
  // on to overwrite those of subitem 0.
  if (in->iSubItem > 0) mask &= ~(LVIF_TEXT | LVIF_IMAGE);
  if (mask & LVIF_TEXT) {
    w.cells[0].textCallback = in->pszText == LPSTR_TEXTCALLBACKW;
    w.cells[0].text = w.cells[0].textCallback || !in->pszText ? std::u16string() : std::u16string(in->pszText);
  }
  if (mask & LVIF_IMAGE) w.cells[0].image = in->iImage;
  if (mask & LVIF_PARAM) w.param = in->lParam;
  if (mask & LVIF_INDENT) w.indent = in->iIndent;
  if (mask & LVIF_STATE) {
    // Focus and single selection stay with one item.
    UINT state = in->state & in->stateMask;
    // The other fields go first and the state follows through SetState, which takes focus or
    // single selection from the other items. A request that changes both kinds gives the parent
    // two rounds of notices; if it refuses the first, the state is not tried.
    if (!Change(h, in->iItem, mask & ~LVIF_STATE, w, 0)) return false;
    return SetState(h, in->iItem, state, in->stateMask);
  }
  return Change(h, in->iItem, mask, w, 0);
}

bool GetItem(HWND h, LVITEMW* out) {
  if (!out) return false;
  auto& s = Data(h);
  if (!Valid(s, static_cast<WPARAM>(out->iItem)) || !SubItemAllowed(s, out->iSubItem)) return false;
  int i = out->iItem, sub = out->iSubItem;
  // The text comes first because reading it may call the parent; the item is then looked up again
  // before the other fields are copied.
  if (out->mask & LVIF_TEXT) {
    std::u16string t = CellText(h, i, sub);
    CopyOut(t, out->pszText, out->cchTextMax);
  }
  auto& again = Data(h);
  if (!Valid(again, static_cast<WPARAM>(i))) return false;
  const ListViewItem& it = again.items[static_cast<std::size_t>(i)];
  if (out->mask & LVIF_IMAGE)
    out->iImage = static_cast<std::size_t>(sub) < it.cells.size() ? it.cells[static_cast<std::size_t>(sub)].image : 0;
  if (out->mask & LVIF_PARAM) out->lParam = it.param;
  if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
  if (out->mask & LVIF_STATE) {
    // Bits in the callback mask are kept by the parent. If selected and cut are asked for and the
    // mask holds cut, selected comes from the item and cut from the LVN_GETDISPINFOW answer, which
    // is trimmed to the bits asked for.
    out->state = it.state & out->stateMask & ~again.callbackMask;
    UINT asked = out->stateMask & again.callbackMask;
    if (asked) {
      NMLVDISPINFOW di{};
      di.item.mask = LVIF_STATE;
      di.item.iItem = i;
      di.item.stateMask = asked;
      di.item.lParam = it.param;
      SendNotify(h, LVN_GETDISPINFOW, &di.hdr);
      out->state |= di.item.state & asked;
    }
  }
  return true;
}

LRESULT NextItem(HWND h, int start, UINT flags) {
  auto& s = Data(h);
  UINT want = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
  // All the wanted bits must be set at once. With none wanted every item matches, which makes this
  // a plain step to the next index.
  auto matches = [&](int i) { return (s.items[static_cast<std::size_t>(i)].state & want) == want; };
  int n = Count(s);
  // Directions come down to index order, not geometry: above and left search backwards, anything
  // else forwards. The starting item is left out: with items 1 and 4 of 5 selected, a start of -1
  // gives 1, 1 gives 4, and 4 gives -1.
  if (flags & (LVNI_ABOVE | LVNI_TOLEFT)) {
    for (int i = std::min(start, n) - 1; i >= 0; --i)
      if (matches(i)) return i;
    return -1;
  }
  for (int i = start < 0 ? 0 : start + 1; i < n; ++i)
    if (matches(i)) return i;
  return -1;
}

LRESULT FindItem(HWND h, int start, const LVFINDINFOW* f) {
  if (!f) return -1;
  auto& s = Data(h);
  int n = Count(s);
  if (!n) return -1;
  if (f->flags & LVFI_NEARESTXY) {
    // Distance is measured to the item's top left corner and compared as a square. On a tie the
    // lower index stays, and the start index plays no part in this search.
    long best = -1;
    int found = -1;
    for (int i = 0; i < n; ++i) {
      RECT b = Bounds(h, s, i);
      long dx = b.left - f->pt.x, dy = b.top - f->pt.y;
      long d = dx * dx + dy * dy;
      if (best < 0 || d < best) best = d, found = i;
    }
    return found;
  }
  std::u16string wanted = (f->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) && f->psz ? f->psz : u"";
  bool partial = (f->flags & (LVFI_PARTIAL | LVFI_SUBSTRING)) != 0;
  int from = start < 0 ? 0 : start + 1;
  // With 5 items and a start of 3 the search begins at 4. Without wrapping that is one step; with
  // wrapping it is five, over 4, 0, 1, 2, 3, so the starting item is tried last.
  int steps = (f->flags & LVFI_WRAP) ? n : n - std::min(from, n);
  for (int k = 0; k < steps; ++k) {
    int i = (from + k) % n;
    // A search by parameter compares the values alone and skips the text, so the parent is not
    // asked for any.
    if (f->flags & LVFI_PARAM) {
      if (s.items[static_cast<std::size_t>(i)].param == f->lParam) return i;
      continue;
    }
    std::u16string text = CellText(h, i, 0);
    // A partial match is a match at the start of the text, without regard to case; LVFI_SUBSTRING
    // is handled the same way.
    bool match = partial ? text.size() >= wanted.size() &&
                               plat::CompareOrdinal(std::u16string_view(text).substr(0, wanted.size()), wanted, true) == 0
                         : plat::CompareOrdinal(text, wanted, true) == 0;
    if (match) return i;
  }
  return -1;
}

// Keeps the selection mark and hot item on the items they named while the order changes.
template <class Sorter>
void Reorder(ListViewState& s, Sorter sorter) {
  // The sorter rearranges indexes and not items: ids[k] is the old index of the item that ends up
  // at k, and where is the inverse. With ids 2, 0, 1 a hot item 2 becomes 0. The sorter must keep
  // each index exactly once, because the items are moved out one by one.
  std::vector<std::size_t> ids(s.items.size());
  std::iota(ids.begin(), ids.end(), std::size_t{0});
  sorter(ids);
  std::vector<ListViewItem> sorted;
  sorted.reserve(s.items.size());
  std::vector<int> where(s.items.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    sorted.push_back(std::move(s.items[ids[k]]));
    where[ids[k]] = static_cast<int>(k);
  }
  s.items = std::move(sorted);
  if (s.hot >= 0) s.hot = where[static_cast<std::size_t>(s.hot)];
  if (s.selectionMark >= 0) s.selectionMark = where[static_cast<std::size_t>(s.selectionMark)];
}

void SetExStyle(HWND h, DWORD mask, DWORD style) {
  auto& s = Data(h);
  DWORD old = s.exStyle;
  // A mask of 0 stands for all bits, so the given style then replaces the old one entirely.
  if (!mask) mask = 0xFFFFFFFFu;
  s.exStyle = (old & ~mask) | (style & mask);
  bool had = old & LVS_EX_CHECKBOXES, has = s.exStyle & LVS_EX_CHECKBOXES;
  // Turning check boxes on gives each item without a state image the empty box. Turning them off
  // wipes the state images, so checks do not come back when the style is set again.
  if (has && !had)
    for (auto& it : s.items)
      if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
  if (had && !has)
    for (auto& it : s.items) it.state &= ~LVIS_STATEIMAGEMASK;
  InvalidateRect(h, nullptr, TRUE);
}

int AutoWidth(HWND h, int column, bool useHeader) {
  auto& s = Data(h);
  const ListViewColumn& col = s.columns[static_cast<std::size_t>(column)];
  int w = 0;
  // Each item's text is measured, visible or not, and callback cells ask the parent for theirs. A
  // widest text of 50 with check boxes and small icons gives 50 + 12 + 32 = 94 for the first
  // column.
  for (int i = 0; i < Count(s); ++i) w = std::max(w, TextWidth(s.font, CellText(h, i, col.subItem)));
  w += kLabelMargin;
  if (col.subItem == 0) w += StateIconWidth(s) + SmallIconWidth(s);
  if (useHeader) {
    w = std::max(w, TextWidth(s.font, col.text) + kLabelMargin);
    // The last column takes what is left of the client width.
    if (static_cast<std::size_t>(column) + 1 == s.columns.size()) {
      int others = TotalWidth(s) - col.cx;
      // In a client area 400 wide where the other columns take 250, the last one gets at least
      // 150. A wider text still wins, and the list then runs past the edge.
      w = std::max<int>(w, Client(h).right - others + s.scrollX);
    }
  }
  return w;
}

// The default drawing of one cell (subItem of item i) in the colours custom draw left.
void DrawCell(HWND h, HDC dc, int i, int sub, RECT cell, COLORREF text, COLORREF textBk) {
  auto& s = Data(h);
  // The parent is called between the stages of painting and may have deleted the item since, so an
  // index that is gone draws nothing.
  if (!dc || !Valid(s, static_cast<WPARAM>(i))) return;
  const ListViewItem& it = s.items[static_cast<std::size_t>(i)];
  // A selected item looks selected only while the list has the keyboard focus, unless
  // LVS_SHOWSELALWAYS is set.
  bool selected = (it.state & LVIS_SELECTED) && (GetFocus() == h || (StyleOf(h) & LVS_SHOWSELALWAYS));
  bool wholeRow = Report(h) && (s.exStyle & LVS_EX_FULLROWSELECT);
  RECT label = cell;
  if (sub == 0) {
    if (s.exStyle & LVS_EX_CHECKBOXES) {
      // The 13-pixel box is centred in the row: with a height of 17 it starts 2 pixels down.
      RECT box{cell.left + 2, cell.top + (cell.bottom - cell.top - 13) / 2, 0, 0};
      box.right = box.left + 13;
      box.bottom = box.top + 13;
      DrawCheckBox(dc, box, ((it.state & LVIS_STATEIMAGEMASK) >> 12) == 2);
    }
    // State images of the list's own (check boxes draw themselves) and the small icon.
    UINT stateImage = (it.state & LVIS_STATEIMAGEMASK) >> 12;
    // State image numbers count from 1, with 0 for none, while image lists count from 0; hence the
    // subtraction when drawing.
    if (!(s.exStyle & LVS_EX_CHECKBOXES) && s.images[LVSIL_STATE] && stateImage > 0)
      ImageList_Draw(s.images[LVSIL_STATE], static_cast<int>(stateImage) - 1, dc, cell.left,
                     cell.top + (cell.bottom - cell.top - kSmallIcon) / 2, ILD_TRANSPARENT);
    if (SmallIconWidth(s) && it.cells[0].image >= 0)
      ImageList_Draw(s.images[LVSIL_SMALL], it.cells[0].image, dc, cell.left + StateIconWidth(s),
                     cell.top + (cell.bottom - cell.top - kSmallIcon) / 2, ILD_TRANSPARENT);
    // The label starts after the pictures, so the highlight and the text background do not cover
    // them.
    label.left += StateIconWidth(s) + SmallIconWidth(s);
  }
  bool highlight = selected && (sub == 0 || wholeRow);
  // On a highlighted cell the system colours win over those custom draw returned. Elsewhere
  // CLR_DEFAULT means the window text colour, and a background of CLR_NONE or CLR_DEFAULT leaves
  // what is already painted.
  COLORREF fg = highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : (text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text);
  if (highlight) FillColor(dc, label, GetSysColor(COLOR_HIGHLIGHT));
  else if (textBk != CLR_NONE && textBk != CLR_DEFAULT) FillColor(dc, label, textBk);
  std::u16string t = CellText(h, i, sub);
  RECT r{label.left + 2, label.top, label.right - 2, label.bottom};
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
  int fmt = 0;
  for (const auto& c : Data(h).columns)
    if (c.subItem == sub) fmt = c.fmt & LVCFMT_JUSTIFYMASK;
  // Subitem 0 stays left-aligned whatever its column's format says; only the other cells follow
  // it.
  if (sub != 0 && fmt == LVCFMT_RIGHT) format |= DT_RIGHT;
  else if (sub != 0 && fmt == LVCFMT_CENTER) format |= DT_CENTER;
  if (!Report(h) && View(h) == LVS_ICON) format = DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS;
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF old = SetTextColor(dc, IsWindowEnabled(h) ? fg : GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, format);
  // The text colour and background mode are put back because the parent's custom draw works in the
  // same device context between cells.
  SetTextColor(dc, old);
  SetBkMode(dc, oldMode);
  if (sub == 0 && (it.state & LVIS_FOCUSED) && GetFocus() == h) {
    // DrawFocusRect inverts pixels, so a second call on the same rectangle would remove it. Only
    // the cell of subitem 0 draws it, stretched to the end of the row for full-row selection.
    RECT f = wholeRow ? RECT{label.left, cell.top, Bounds(h, Data(h), i).right, cell.bottom} : label;
    DrawFocusRect(dc, &f);
  }
}

void DrawHeader(HWND h, HDC dc) {
  auto& s = Data(h);
  if (!dc || !Report(h) || (StyleOf(h) & LVS_NOCOLUMNHEADER)) return;
  // The headings start at minus the scroll offset, as the rows do, so they stay above their cells
  // when the list is scrolled sideways.
  int x = -s.scrollX;
  int oldMode = SetBkMode(dc, TRANSPARENT);
  for (std::size_t c : DisplayOrder(s)) {
    const ListViewColumn& col = s.columns[c];
    RECT r{x, 0, x + col.cx, kHeaderHeight};
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    RECT t{r.left + 6, r.top, r.right - 4, r.bottom};
    DrawTextW(dc, col.text.c_str(), static_cast<int>(col.text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    x += col.cx;
  }
  // What is left to the right of the last column is filled as an empty heading, unless the columns
  // already reach the edge.
  RECT rest{x, 0, Client(h).right, kHeaderHeight};
  if (rest.left < rest.right) {
    FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT);
  }
  SetBkMode(dc, oldMode);
}

// The cells of a row in display order, each with its rectangle (the whole item outside the
// report view).
std::vector<std::pair<int, RECT>> Cells(HWND h, int i) {
  // The rectangles are returned by value, so the caller can go through them while drawing calls
  // the parent for texts.
  auto& s = Data(h);
  std::vector<std::pair<int, RECT>> out;
  if (!Report(h)) {
    out.push_back({0, View(h) == LVS_ICON ? ItemPart(h, s, i, LVIR_LABEL) : Bounds(h, s, i)});
    return out;
  }
  for (std::size_t c : DisplayOrder(s))
    if (auto r = CellRect(h, s, i, s.columns[c].subItem)) out.push_back({s.columns[c].subItem, *r});
  return out;
}

// Custom draw around one painting: the parent is asked at each stage it asked for.
void Paint(HWND h, HDC hdc) {
  auto& s = Data(h);
  // The drawn list records each stage of this painting with the colours and the answer the parent
  // gave, in the order sent; -1 as item marks the stages of the whole list. With a null device
  // context the stages still run and the drawing is left out.
  s.drawn.clear();
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = hdc;
  cd.nmcd.rc = Client(h);
  cd.nmcd.dwDrawStage = CDDS_PREPAINT;
  cd.clrText = s.text;
  cd.clrTextBk = s.textBk;
  LRESULT r = SendNotify(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
  Data(h).drawn.push_back({-1, -1, CDDS_PREPAINT, cd.clrText, cd.clrTextBk, r});
  // The font is read after the first stage, so one the parent selects there becomes the font that
  // items start from and that is restored at the end.
  HGDIOBJ font = hdc ? GetCurrentObject(hdc, OBJ_FONT) : nullptr;
  // CDRF_SKIPDEFAULT here drops the background, the header and the items together. The closing
  // stage further down is still sent if it was asked for.
  if (hdc && !(r & CDRF_SKIPDEFAULT)) {
    RECT all = Client(h);
    if (Data(h).bk != CLR_NONE) FillColor(hdc, all, Data(h).bk);
    DrawHeader(h, hdc);
  }
  if (hdc && !(r & CDRF_SKIPDEFAULT) && !(r & CDRF_NOTIFYITEMDRAW)) {
    // No item stages asked for: every visible item in the list's own colours.
    int first = (Report(h) || View(h) == LVS_LIST) ? Data(h).top : 0;
    // One row more than fits is painted, to cover the part of a row at the bottom: from top 3 with
    // 10 whole rows that is items 3 to 13. The views other than the report run to the last item.
    int last = Report(h) ? std::min(Count(Data(h)), first + VisibleRows(h) + 1) : Count(Data(h));
    for (int i = first; i < last && i < Count(Data(h)); ++i)
      for (auto& [sub, rect] : Cells(h, i)) DrawCell(h, hdc, i, sub, rect, Data(h).text, Data(h).textBk);
  }
  if (!(r & CDRF_SKIPDEFAULT) && (r & CDRF_NOTIFYITEMDRAW)) {
    int first = (Report(h) || View(h) == LVS_LIST) ? Data(h).top : 0;
    int last = Report(h) ? std::min(Count(Data(h)), first + VisibleRows(h) + 1) : Count(Data(h));
    bool focused = GetFocus() == h;
    // The count is read again on each pass because the parent is called for each item and may
    // shorten the list meanwhile.
    for (int i = first; i < last && i < Count(Data(h)); ++i) {
      auto& st = Data(h);
      const ListViewItem& it = st.items[static_cast<std::size_t>(i)];
      NMLVCUSTOMDRAW item{};
      item.nmcd.hdc = hdc;
      item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
      item.nmcd.rc = Bounds(h, st, i);
      item.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
      item.nmcd.lItemlParam = it.param;
      if (it.state & LVIS_SELECTED) item.nmcd.uItemState |= CDIS_SELECTED;
      if ((it.state & LVIS_FOCUSED) && focused) item.nmcd.uItemState |= CDIS_FOCUS;
      if (st.hot == i) item.nmcd.uItemState |= CDIS_HOT;
      if (!IsWindowEnabled(h)) item.nmcd.uItemState |= CDIS_DISABLED;
      // Each item starts with the list's colours, which the parent may overwrite in the structure;
      // what it leaves there is what the cells are drawn with.
      item.clrText = st.text;
      item.clrTextBk = st.textBk;
      // Each item starts from the list's own font; CDRF_NEWFONT keeps what the parent selected.
      if (hdc && font) SelectObject(hdc, font);
      LRESULT ri = SendNotify(h, NM_CUSTOMDRAW, &item.nmcd.hdr);
      Data(h).drawn.push_back({i, 0, CDDS_ITEMPREPAINT, item.clrText, item.clrTextBk, ri});
      // Skipping here also passes over the item's subitem stages and its post-paint notice.
      if (ri & CDRF_SKIPDEFAULT) continue;
      if (!(Report(h) && (ri & CDRF_NOTIFYSUBITEMDRAW)))
        for (auto& [sub, rect] : Cells(h, i)) DrawCell(h, hdc, i, sub, rect, item.clrText, item.clrTextBk);
      if (Report(h) && (ri & CDRF_NOTIFYSUBITEMDRAW)) {
        // These are the colours the item stage ended with. Each cell starts from them again, so a
        // colour set for one cell does not carry over to the next.
        COLORREF text = item.clrText, textBk = item.clrTextBk;
        auto& now = Data(h);
        for (std::size_t c : DisplayOrder(now)) {
          int sub = Data(h).columns.size() > c ? Data(h).columns[c].subItem : 0;
          NMLVCUSTOMDRAW cell = item;
          cell.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
          cell.iSubItem = sub;
          if (Valid(Data(h), static_cast<WPARAM>(i)))
            if (auto rc = CellRect(h, Data(h), i, sub)) cell.nmcd.rc = *rc;
          cell.clrText = text;
          cell.clrTextBk = textBk;
          // The list's font is selected again before each cell, so a font chosen for one cell ends
          // with it. If the item stage answered CDRF_NEWFONT this is skipped, and the item's font
          // stays selected for its cells.
          if (hdc && font && !(ri & CDRF_NEWFONT)) SelectObject(hdc, font);
          LRESULT rs = SendNotify(h, NM_CUSTOMDRAW, &cell.nmcd.hdr);
          Data(h).drawn.push_back({i, sub, CDDS_ITEMPREPAINT | CDDS_SUBITEM, cell.clrText, cell.clrTextBk, rs});
          if (!(rs & CDRF_SKIPDEFAULT)) DrawCell(h, hdc, i, sub, cell.nmcd.rc, cell.clrText, cell.clrTextBk);
          // A cell the parent drew itself still gets its post-paint notice, unlike a whole item,
          // where skipping ends the matter.
          if (rs & CDRF_NOTIFYPOSTPAINT) {
            cell.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
            LRESULT rp = SendNotify(h, NM_CUSTOMDRAW, &cell.nmcd.hdr);
            Data(h).drawn.push_back({i, sub, CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, cell.clrText, cell.clrTextBk, rp});
          }
        }
      }
      if (ri & CDRF_NOTIFYPOSTPAINT) {
        item.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
        LRESULT rp = SendNotify(h, NM_CUSTOMDRAW, &item.nmcd.hdr);
        Data(h).drawn.push_back({i, 0, CDDS_ITEMPOSTPAINT, item.clrText, item.clrTextBk, rp});
      }
    }
  }
  // Whatever fonts the parent selected along the way, the device context gets back the one from
  // the first stage before the closing notice.
  if (hdc && font) SelectObject(hdc, font);
  if (r & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
    LRESULT rp = SendNotify(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    Data(h).drawn.push_back({-1, -1, CDDS_POSTPAINT, cd.clrText, cd.clrTextBk, rp});
  }
}

bool ToggleCheck(HWND h, int i) {
  auto& s = Data(h);
  if (!Valid(s, static_cast<WPARAM>(i)) || !(s.exStyle & LVS_EX_CHECKBOXES)) return false;
  UINT image = (s.items[static_cast<std::size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
  // Image 2 turns to 1 and anything else to 2, so an item with no state image becomes checked. The
  // change goes through SetState, and the parent may refuse it, in which case the result is false.
  return SetState(h, i, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// A plain click (or a click with Ctrl or Shift) on an item, as the selection follows the mouse.
void ClickSelect(HWND h, int item, WPARAM keys) {
  bool single = StyleOf(h) & LVS_SINGLESEL;
  auto& s = Data(h);
  if (item < 0) {
    // A click on empty space clears the selection unless Ctrl is held; the focused item keeps its
    // focus.
    if (!(keys & kMkControl)) ClearState(h, LVIS_SELECTED, -1);
    return;
  }
  if ((keys & kMkControl) && !single) {
    bool on = s.items[static_cast<std::size_t>(item)].state & LVIS_SELECTED;
    SetState(h, item, (on ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The mark is set here because Change moves it only on selecting, and a Ctrl click that
    // deselects must also become the start of the next Shift range.
    Data(h).selectionMark = item;
    return;
  }
  if ((keys & kMkShift) && !single && s.selectionMark >= 0) {
    int a = std::min(s.selectionMark, item), b = std::max(s.selectionMark, item);
    // Selecting the range moves the mark with each newly selected item, so it is saved here and
    // put back at the end. With the mark at 2, a Shift click on 5 selects 2 to 5, and a following
    // one on 1 selects 1 to 2.
    int mark = s.selectionMark;
    for (int k = 0; k < Count(Data(h)); ++k)
      if (k < a || k > b) SetState(h, k, 0, LVIS_SELECTED);
    for (int k = a; k <= b; ++k) SetState(h, k, LVIS_SELECTED, LVIS_SELECTED);
    SetState(h, item, LVIS_FOCUSED, LVIS_FOCUSED);
    Data(h).selectionMark = mark;
    return;
  }
  // The others give up selection and focus in one change each, then the item takes both.
  ClearState(h, LVIS_SELECTED | LVIS_FOCUSED, item);
  SetState(h, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Data(h).selectionMark = item;
}

void KeyMove(HWND h, int to) {
  // Arrow keys and type-ahead both end here. The selection moves along with the focus, whichever
  // of Ctrl or Shift is held.
  auto& s = Data(h);
  if (!Valid(s, static_cast<WPARAM>(to))) return;
  ClearState(h, LVIS_SELECTED | LVIS_FOCUSED, to);
  SetState(h, to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  auto& again = Data(h);
  again.selectionMark = to;
  // Keep the item in view.
  if (Report(h)) {
    // The list scrolls by the least that shows the item: with 10 rows and top at 0, moving to 12
    // makes top 3, and 12 becomes the last whole row.
    if (to < again.top) again.top = to;
    else if (to >= again.top + VisibleRows(h)) again.top = to - VisibleRows(h) + 1;
  }
}

// The halves are sign-extended, so points left of or above the client area stay negative.
POINT PointOf(LPARAM lp) { return POINT{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))}; }

}  // namespace

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: Data(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_CREATE:
      // Virtual lists, whose items live with the parent, are not simulated: refused rather than
      // run as a list that would never ask for its items.
      if (StyleOf(h) & LVS_OWNERDATA) {
        SetLastError(ERROR_NOT_SUPPORTED);
        // An answer of -1 to WM_CREATE makes the creation of the window fail.
        return -1;
      }
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_DESTROY: {
      // The items go first, while the window can still notify, so the parent gets its chance to
      // release their parameters.
      DeleteAll(h);
      auto& s = Data(h);
      // Without LVS_SHAREIMAGELISTS the list owns its image lists and destroys them here; with it
      // they are left to whoever set them.
      if (!(StyleOf(h) & LVS_SHAREIMAGELISTS))
        for (HIMAGELIST& l : s.images)
          if (l) ImageList_Destroy(l), l = nullptr;
      return 0;
    }
    case WM_SETFONT:
      Data(h).font = reinterpret_cast<HFONT>(wp);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(Data(h).font);
    case WM_PAINT: {
      CommonPainting p(h, Data(h).font);
      Paint(h, p.dc());
      return 0;
    }
    // The caller supplies the device context, so no painting of the window's own is begun or
    // ended.
    case WM_PRINTCLIENT: Paint(h, reinterpret_cast<HDC>(wp)); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_SETFOCUS: {
      NMHDR nm{};
      SendNotify(h, NM_SETFOCUS, &nm);
      return 0;
    }
    case WM_KILLFOCUS: {
      NMHDR nm{};
      SendNotify(h, NM_KILLFOCUS, &nm);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      if (GetFocus() != h) SetFocus(h);
      auto& s = Data(h);
      POINT p = PointOf(lp);
      Hit hit = HitTest(h, s, p);
      // A click on a column's header tells the parent which column (the sorting is the parent's).
      if (msg == WM_LBUTTONDOWN && Report(h) && p.y >= 0 && p.y < HeaderHeight(h)) {
        // With LVS_NOSORTHEADER a press on the header is swallowed: no notice is sent and the
        // selection does not change.
        if (StyleOf(h) & LVS_NOSORTHEADER) return 0;
        int x = -s.scrollX;
        for (std::size_t c : DisplayOrder(s)) {
          if (p.x >= x && p.x < x + s.columns[c].cx) {
            // The notice carries the column's index in the column list, which differs from its
            // place on screen once columns are reordered.
            NotifyList(h, LVN_COLUMNCLICK, -1, static_cast<int>(c), 0, 0, 0, 0, p);
            break;
          }
          x += s.columns[c].cx;
        }
        return 0;
      }
      // This has to be read before ClickSelect runs, since that selects the item. It decides
      // whether a right click keeps the selection and whether a two-click list activates.
      bool wasSelected = hit.item >= 0 && (s.items[static_cast<std::size_t>(hit.item)].state & LVIS_SELECTED);
      UINT keys = KeyFlags();
      if (msg == WM_RBUTTONDOWN) {
        // A right click on a selected item keeps the whole selection, so a context menu can act on
        // it. On an unselected item it works as a plain click, with Ctrl and Shift left out.
        if (hit.item >= 0 && !wasSelected) ClickSelect(h, hit.item, 0);
        NotifyActivate(h, NM_RCLICK, hit.item, hit.subItem, p, keys);
        return 0;
      }
      // A click on the check box toggles it and leaves selection and focus alone; it does not
      // activate the item either.
      if (hit.flags == LVHT_ONITEMSTATEICON && (s.exStyle & LVS_EX_CHECKBOXES)) {
        ToggleCheck(h, hit.item);
        NotifyActivate(h, NM_CLICK, hit.item, hit.subItem, p, keys);
        return 0;
      }
      ClickSelect(h, hit.item, wp);
      NotifyActivate(h, NM_CLICK, hit.item, hit.subItem, p, keys);
      auto& again = Data(h);
      if (hit.item >= 0 && Valid(again, static_cast<WPARAM>(hit.item))) {
        // With LVS_EX_TWOCLICKACTIVATE the first click selects and a later one on the still
        // selected item activates.
        bool activate = (again.exStyle & LVS_EX_ONECLICKACTIVATE) ||
                        ((again.exStyle & LVS_EX_TWOCLICKACTIVATE) && wasSelected);
        if (activate) NotifyActivate(h, LVN_ITEMACTIVATE, hit.item, hit.subItem, p, keys);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      auto& s = Data(h);
      POINT p = PointOf(lp);
      Hit hit = HitTest(h, s, p);
      UINT keys = KeyFlags();
      if (msg == WM_RBUTTONDBLCLK) {
        NotifyActivate(h, NM_RDBLCLK, hit.item, hit.subItem, p, keys);
        return 0;
      }
      // The second press of a quick pair arrives as a double click and not as a button down, so
      // the box must toggle here too, or fast clicking would lose every other change.
      if (hit.flags == LVHT_ONITEMSTATEICON && (s.exStyle & LVS_EX_CHECKBOXES)) {
        ToggleCheck(h, hit.item);
        NotifyActivate(h, NM_DBLCLK, hit.item, hit.subItem, p, keys);
        return 0;
      }
      NotifyActivate(h, NM_DBLCLK, hit.item, hit.subItem, p, keys);
      // Double-click activation unless one click already activates.
      if (hit.item >= 0 && !(Data(h).exStyle & LVS_EX_ONECLICKACTIVATE))
        NotifyActivate(h, LVN_ITEMACTIVATE, hit.item, hit.subItem, p, keys);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: return 0;
    case WM_MOUSEMOVE: {
      auto& s = Data(h);
      if (!(s.exStyle & (LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE))) return 0;
      POINT p = PointOf(lp);
      Hit hit = HitTest(h, s, p);
      // The parent hears of hot tracking only when the pointer reaches another item, or leaves for
      // empty space as item -1. A nonzero answer keeps the old hot item, so the next move asks
      // again.
      if (hit.item == s.hot) return 0;
      if (NotifyList(h, LVN_HOTTRACK, hit.item, hit.subItem, 0, 0, 0, 0, p)) return 0;
      Data(h).hot = hit.item;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case WM_CHAR: {
      // Typing finds an item by the start of its text: characters typed within a second of
      // each other make one search text, which starts at the focused item.
      auto ch = static_cast<char16_t>(wp);
      // Codes below a space, such as those of Enter, Tab and Backspace, are not search text.
      if (ch < 0x20 || Count(Data(h)) == 0) return 0;
      auto& s = Data(h);
      ULONGLONG now = GetTickCount64();
      bool more = !s.search.empty() && now - s.searchTime < 1000;
      s.search = more ? s.search + ch : std::u16string(1, ch);
      s.searchTime = now;
      int focus = static_cast<int>(NextItem(h, -1, LVNI_FOCUSED));
      LVFINDINFOW f{};
      f.flags = LVFI_PARTIAL | LVFI_STRING | LVFI_WRAP;
      // FindItem may call the parent for texts, so psz points into a copy that no other message
      // can change meanwhile.
      std::u16string wanted = s.search;
      f.psz = wanted.c_str();
      // A longer search text may stay on the focused item; a new one looks past it.
      int start = more ? focus - 1 : focus;
      // FindItem starts one past the index it gets. With the focus on 4, a second character passes
      // 3 and tries item 4 first, while a new search passes 4, begins at 5 and reaches 4 last by
      // wrapping.
      int found = static_cast<int>(FindItem(h, start < 0 ? -1 : start, &f));
      if (found < 0 && more) found = static_cast<int>(FindItem(h, -1, &f));
      if (found >= 0) KeyMove(h, found);
      return 0;
    }
    case WM_KEYDOWN: {
      NMLVKEYDOWN kd{};
      kd.wVKey = static_cast<WORD>(wp);
      // The parent is told before the key takes effect, so the count and the focus are read
      // afterwards. Its answer is not used.
      SendNotify(h, LVN_KEYDOWN, &kd.hdr);
      auto& s = Data(h);
      int n = Count(s);
      if (!n) return 0;
      int focus = static_cast<int>(NextItem(h, -1, LVNI_FOCUSED));
      // Outside the report view a page is a single item.
      int page = Report(h) ? VisibleRows(h) : 1;
      switch (wp) {
        case VK_DOWN: KeyMove(h, focus < 0 ? 0 : std::min(focus + 1, n - 1)); break;
        case VK_UP: KeyMove(h, focus < 0 ? 0 : std::max(focus - 1, 0)); break;
        case VK_HOME: KeyMove(h, 0); break;
        case VK_END: KeyMove(h, n - 1); break;
        // The target is held within the list: from item 3 of 8 a page of 10 ends on 7. With no
        // item focused the page is counted from item 0.
        case VK_NEXT: KeyMove(h, std::min(std::max(focus, 0) + page, n - 1)); break;
        case VK_PRIOR: KeyMove(h, std::max(std::max(focus, 0) - page, 0)); break;
        case VK_SPACE:
          if (focus >= 0) ToggleCheck(h, focus);
          break;
        case VK_RETURN: {
          NMHDR nm{};
          SendNotify(h, NM_RETURN, &nm);
          // Activation needs a focused item, while NM_RETURN goes out without one. The point of
          // -1, -1 shows that no mouse was involved.
          if (focus >= 0) NotifyActivate(h, LVN_ITEMACTIVATE, focus, 0, POINT{-1, -1}, KeyFlags());
          break;
        }
        default: break;
      }
      return 0;
    }

    case LVM_GETITEMCOUNT: return Count(Data(h));
    case LVM_INSERTITEMW: return InsertItem(h, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_SETITEMW: return SetItem(h, reinterpret_cast<const LVITEMW*>(lp)) ? TRUE : FALSE;
    case LVM_GETITEMW: return GetItem(h, reinterpret_cast<LVITEMW*>(lp)) ? TRUE : FALSE;
    case LVM_SETITEMTEXTW: {
      auto* in = reinterpret_cast<const LVITEMW*>(lp);
      if (!in) return FALSE;
      // The caller's structure is copied because the item index comes from wParam and the mask is
      // narrowed to text; other fields it may hold are ignored.
      LVITEMW w = *in;
      w.iItem = static_cast<int>(wp);
      w.mask = LVIF_TEXT;
      return SetItem(h, &w) ? TRUE : FALSE;
    }
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(lp);
      auto& s = Data(h);
      if (!out || !Valid(s, wp) || !SubItemAllowed(s, out->iSubItem)) return 0;
      return CopyOut(CellText(h, static_cast<int>(wp), out->iSubItem), out->pszText, out->cchTextMax);
    }
    case LVM_SETITEMSTATE: {
      auto* in = reinterpret_cast<const LVITEMW*>(lp);
      if (!in) return FALSE;
      // An index of -1 means every item. Setting focus this way is refused, as is selecting in a
      // single-selection list, because only one item can hold either; clearing them is allowed.
      if (static_cast<int>(wp) == -1) {
        if ((in->stateMask & in->state & LVIS_SELECTED) && (StyleOf(h) & LVS_SINGLESEL)) return FALSE;
        if ((in->stateMask & in->state & LVIS_FOCUSED)) return FALSE;
        for (int i = 0; i < Count(Data(h)); ++i) SetState(h, i, in->state, in->stateMask);
        return TRUE;
      }
      if (!Valid(Data(h), wp)) return FALSE;
      SetState(h, static_cast<int>(wp), in->state, in->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      auto& s = Data(h);
      if (!Valid(s, wp)) return 0;
      return s.items[wp].state & static_cast<UINT>(lp);
    }
    case LVM_DELETEITEM: return DeleteItem(h, static_cast<int>(wp)) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS: DeleteAll(h); return TRUE;
    case LVM_GETNEXTITEM: return NextItem(h, static_cast<int>(wp), static_cast<UINT>(LOWORD(lp)));
    case LVM_FINDITEMW: return FindItem(h, static_cast<int>(wp), reinterpret_cast<const LVFINDINFOW*>(lp));
    case LVM_GETSELECTEDCOUNT: {
      auto& s = Data(h);
      return std::count_if(s.items.begin(), s.items.end(), [](const ListViewItem& it) { return it.state & LVIS_SELECTED; });
    }
    case LVM_GETSELECTIONMARK: return Data(h).selectionMark;
    case LVM_SETSELECTIONMARK: {
      auto& s = Data(h);
      int old = s.selectionMark;
      // An index outside the list clears the mark instead of failing.
      s.selectionMark = static_cast<int>(lp) >= -1 && static_cast<int>(lp) < Count(s) ? static_cast<int>(lp) : -1;
      return old;
    }
    case LVM_GETHOTITEM: return Data(h).hot;
    case LVM_SETHOTITEM: {
      auto& s = Data(h);
      int old = s.hot;
      s.hot = Valid(s, wp) ? static_cast<int>(wp) : -1;
      return old;
    }
    case LVM_SORTITEMS: {
      auto compare = reinterpret_cast<PFNLVCOMPARE>(lp);
      if (!compare) return FALSE;
      auto& s = Data(h);
      // The comparison gets the items' parameters, copied beforehand, so no item moves until the
      // order is settled. The caller's wParam is handed through to it unchanged.
      std::vector<LPARAM> params;
      for (auto& it : s.items) params.push_back(it.param);
      Reorder(s, [&](std::vector<std::size_t>& ids) {
        std::stable_sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) {
          return compare(params[a], params[b], static_cast<LPARAM>(wp)) < 0;
        });
      });
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_SORTITEMSEX: {
      // The comparison gets the items' indexes as they stand at the moment it is called, so the
      // sort moves items in place (an insertion sort: stable, and every index it names is live).
      auto compare = reinterpret_cast<PFNLVCOMPARE>(lp);
      if (!compare) return FALSE;
      auto& s = Data(h);
      // The number of comparisons grows with the square of the count when the order is bad: 1000
      // items in reverse take 499500 calls.
      for (int i = 1; i < Count(s); ++i)
        for (int j = i; j > 0 && compare(j, j - 1, static_cast<LPARAM>(wp)) < 0; --j) {
          std::swap(s.items[static_cast<std::size_t>(j)], s.items[static_cast<std::size_t>(j - 1)]);
          // The hot item and the mark travel with their items: when 3 and 2 change places, an
          // index of 3 becomes 2 and one of 2 becomes 3.
          auto swapIndex = [&](int& v) {
            if (v == j) v = j - 1;
            else if (v == j - 1) v = j;
          };
          swapIndex(s.hot);
          swapIndex(s.selectionMark);
        }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }

    case LVM_INSERTCOLUMNW: {
      auto* in = reinterpret_cast<const LVCOLUMNW*>(lp);
      if (!in) return -1;
      auto& s = Data(h);
      int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(s.columns.size()));
      ListViewColumn c;
      if (in->mask & LVCF_FMT) c.fmt = in->fmt;
      if (in->mask & LVCF_WIDTH) c.cx = std::max(0, in->cx);
      // LPSTR_TEXTCALLBACKW is a marker and not an address, so it must not be read as a string;
      // the heading stays empty.
      if ((in->mask & LVCF_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKW) c.text = in->pszText;
      // Without LVCF_SUBITEM the column shows the subitem equal to its index at insertion. The
      // number stays with the column when others are inserted or deleted.
      c.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : at;
      if (in->mask & LVCF_IMAGE) c.image = in->iImage;
      // Room is made in the display order: inserting at 1 among orders 0, 1, 2 turns those into 0,
      // 2, 3.
      for (auto& other : s.columns)
        if (other.order >= at) other.order++;
      c.order = (in->mask & LVCF_ORDER) ? std::clamp(in->iOrder, 0, static_cast<int>(s.columns.size())) : at;
      s.columns.insert(s.columns.begin() + at, std::move(c));
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case LVM_DELETECOLUMN: {
      auto& s = Data(h);
      if (wp >= s.columns.size()) return FALSE;
      int order = s.columns[wp].order;
      s.columns.erase(s.columns.begin() + static_cast<std::ptrdiff_t>(wp));
      // The gap in the display order closes: after order 1 of 0, 1, 2 goes, the rest are 0 and 1.
      // The items keep the cells of that subitem.
      for (auto& c : s.columns)
        if (c.order > order) c.order--;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETCOLUMNW: {
      auto* out = reinterpret_cast<LVCOLUMNW*>(lp);
      auto& s = Data(h);
      if (!out || wp >= s.columns.size()) return FALSE;
      const ListViewColumn& c = s.columns[wp];
      if (out->mask & LVCF_FMT) out->fmt = c.fmt;
      if (out->mask & LVCF_WIDTH) out->cx = c.cx;
      if (out->mask & LVCF_TEXT) CopyOut(c.text, out->pszText, out->cchTextMax);
      if (out->mask & LVCF_SUBITEM) out->iSubItem = c.subItem;
      if (out->mask & LVCF_IMAGE) out->iImage = c.image;
      if (out->mask & LVCF_ORDER) out->iOrder = c.order;
      return TRUE;
    }
    case LVM_SETCOLUMNW: {
      auto* in = reinterpret_cast<const LVCOLUMNW*>(lp);
      auto& s = Data(h);
      if (!in || wp >= s.columns.size()) return FALSE;
      ListViewColumn& c = s.columns[wp];
      if (in->mask & LVCF_FMT) c.fmt = in->fmt;
      if (in->mask & LVCF_WIDTH) c.cx = std::max(0, in->cx);
      if ((in->mask & LVCF_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKW) c.text = in->pszText;
      if (in->mask & LVCF_SUBITEM) c.subItem = in->iSubItem;
      if (in->mask & LVCF_IMAGE) c.image = in->iImage;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
      auto& s = Data(h);
      if (View(h) == LVS_LIST) return ListColumnWidth(s);
      if (!Report(h) || wp >= s.columns.size()) return 0;
      return s.columns[wp].cx;
    }
    case LVM_SETCOLUMNWIDTH: {
      auto& s = Data(h);
      // The width is read as a signed half, so the negative codes LVSCW_AUTOSIZE and
      // LVSCW_AUTOSIZE_USEHEADER come through. Other negative widths are refused.
      int w = static_cast<SHORT>(LOWORD(lp));
      if (View(h) == LVS_LIST) {
        if (w < 0) return FALSE;
        // The list view keeps its one width in the first column, and creates that column if there
        // is none, so ListColumnWidth finds it.
        if (s.columns.empty()) s.columns.push_back(ListViewColumn{});
        s.columns[0].cx = w;
        return TRUE;
      }
      if (!Report(h) || wp >= s.columns.size()) return FALSE;
      if (w == LVSCW_AUTOSIZE || w == LVSCW_AUTOSIZE_USEHEADER) w = AutoWidth(h, static_cast<int>(wp), w == LVSCW_AUTOSIZE_USEHEADER);
      if (w < 0) return FALSE;
      // The state is fetched again because measuring may have called the parent for texts.
      Data(h).columns[wp].cx = w;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETHEADER: return 0;  // the column headers are drawn by the list itself

    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      auto& s = Data(h);
      // The caller passes the wanted part in the left field of the rectangle that receives the
      // answer, so it is checked and read before being overwritten.
      if (!r || !Valid(s, wp) || r->left < LVIR_BOUNDS || r->left > LVIR_SELECTBOUNDS) return FALSE;
      *r = ItemPart(h, s, static_cast<int>(wp), r->left);
      return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      auto& s = Data(h);
      if (!r || !Valid(s, wp) || !Report(h)) return FALSE;
      // On entry top holds the subitem and left the part; both are taken out before the rectangle
      // is filled. For subitems above 0 the part makes no difference and the whole cell is
      // returned.
      int sub = r->top, part = r->left;
      if (sub == 0) {
        *r = ItemPart(h, s, static_cast<int>(wp), part == LVIR_LABEL ? LVIR_LABEL : part == LVIR_ICON ? LVIR_ICON : LVIR_BOUNDS);
        return TRUE;
      }
      auto cell = CellRect(h, s, static_cast<int>(wp), sub);
      if (!cell) return FALSE;
      *r = *cell;
      return TRUE;
    }
    case LVM_GETITEMPOSITION: {
      auto* p = reinterpret_cast<POINT*>(lp);
      auto& s = Data(h);
      if (!p || !Valid(s, wp)) return FALSE;
      RECT b = Bounds(h, s, static_cast<int>(wp));
      *p = POINT{b.left, b.top};
      return TRUE;
    }
    case LVM_SETITEMPOSITION:
    case LVM_SETITEMPOSITION32: {
      auto& s = Data(h);
      if (!Valid(s, wp) || Report(h) || View(h) == LVS_LIST) return FALSE;
      // One message packs the point into two 16-bit halves, the other points to a POINT with full
      // 32-bit coordinates.
      POINT p = msg == LVM_SETITEMPOSITION ? PointOf(lp) : (lp ? *reinterpret_cast<POINT*>(lp) : POINT{0, 0});
      // The stored position is independent of scrolling: with an offset of 40, a point at x 10 is
      // kept as 50, and Bounds takes the 40 off again.
      s.items[wp].position = POINT{p.x + s.scrollX, p.y};
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
      if (!info) return -1;
      Hit hit = HitTest(h, Data(h), info->pt);
      if (msg == LVM_HITTEST && Report(h) && hit.item >= 0 && hit.subItem != 0 &&
          !(Data(h).exStyle & LVS_EX_FULLROWSELECT)) {
        // Only the first column's icon and label are the item for a plain hit test.
        hit = Hit{};
      }
      info->flags = hit.flags;
      info->iItem = hit.item;
      info->iSubItem = msg == LVM_SUBITEMHITTEST ? hit.subItem : 0;
      return hit.item;
    }
    case LVM_GETTOPINDEX: return (Report(h) || View(h) == LVS_LIST) ? Data(h).top : 0;
    case LVM_GETCOUNTPERPAGE: {
      if (Report(h)) return VisibleRows(h);
      if (View(h) == LVS_LIST) {
        RECT c = Client(h);
        // A client area of 250 by 100 holds 5 rows and 2 columns of 120, so 10 items.
        return RowsPerColumn(h) * std::max<int>(1, (c.right - c.left) / ListColumnWidth(Data(h)));
      }
      return Count(Data(h));
    }
    case LVM_ENSUREVISIBLE: {
      auto& s = Data(h);
      if (!Valid(s, wp)) return FALSE;
      int i = static_cast<int>(wp);
      if (Report(h)) {
        if (i < s.top) s.top = i;
        else if (i >= s.top + VisibleRows(h)) s.top = i - VisibleRows(h) + 1;
      }
      return TRUE;
    }
    case LVM_SCROLL: {
      auto& s = Data(h);
      int dx = static_cast<int>(wp), dy = static_cast<int>(lp);
      s.scrollX = std::clamp(s.scrollX + dx, 0, std::max(0, TotalWidth(s)));
      // The vertical distance comes in pixels but the list moves by whole rows: 40 gives 2 rows,
      // and 10 gives none.
      if (Report(h)) s.top = std::clamp(s.top + dy / kRowHeight, 0, std::max(0, Count(s) - 1));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETORIGIN: {
      auto* p = reinterpret_cast<POINT*>(lp);
      if (!p || Report(h) || View(h) == LVS_LIST) return FALSE;
      *p = POINT{Data(h).scrollX, 0};
      return TRUE;
    }
    case LVM_GETVIEWRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || Report(h)) return FALSE;
      auto& s = Data(h);
      RECT all{0, 0, 0, 0};
      for (int i = 0; i < Count(s); ++i) {
        RECT b = Bounds(h, s, i);
        // UnionRect leaves out empty rectangles, so starting from all zeros does not pull the
        // origin into the result.
        UnionRect(&all, &all, &b);
      }
      *r = all;
      return TRUE;
    }
    case LVM_ARRANGE:
      // Forgetting the positions is enough, since Bounds then lays the items out in its grid.
      for (auto& it : Data(h).items) it.position = POINT{kUnplaced, kUnplaced};
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_REDRAWITEMS:
    case LVM_UPDATE: InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_SETITEMCOUNT:
      // The count is only a hint for reserving memory; no items are created. The cap limits what a
      // very large count can reserve.
      Data(h).items.reserve(std::min<std::size_t>(static_cast<std::size_t>(wp), 100000));
      return TRUE;
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return Data(h).exStyle;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = Data(h).exStyle;
      SetExStyle(h, static_cast<DWORD>(wp), static_cast<DWORD>(lp));
      return old;
    }
    case LVM_GETIMAGELIST: return wp <= LVSIL_STATE ? reinterpret_cast<LRESULT>(Data(h).images[wp]) : 0;
    case LVM_SETIMAGELIST: {
      if (wp > LVSIL_STATE) return 0;
      auto& s = Data(h);
      HIMAGELIST old = s.images[wp];
      // The previous image list is handed back and not destroyed, so from here on it is the
      // caller's.
      s.images[wp] = reinterpret_cast<HIMAGELIST>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETCALLBACKMASK: return Data(h).callbackMask;
    case LVM_SETCALLBACKMASK: Data(h).callbackMask = static_cast<UINT>(wp); return TRUE;
    case LVM_GETBKCOLOR: return Data(h).bk;
    case LVM_SETBKCOLOR: Data(h).bk = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_GETTEXTCOLOR: return Data(h).text;
    case LVM_SETTEXTCOLOR: Data(h).text = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_GETTEXTBKCOLOR: return Data(h).textBk;
    case LVM_SETTEXTBKCOLOR: Data(h).textBk = static_cast<COLORREF>(lp); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_GETSTRINGWIDTHW: return lp ? TextWidth(Data(h).font, reinterpret_cast<LPCWSTR>(lp)) : 0;
    case LVM_GETITEMSPACING:
      return (wp ? MAKELRESULT(kListColumnWidth, kRowHeight) : MAKELRESULT(kIconCellWidth, kIconCellHeight));
    case LVM_GETVIEW: return View(h);
    case LVM_SETVIEW:
      // The four view numbers up to LV_VIEW_LIST equal the LVS_ type bits, so they can go straight
      // into the style. The tile view lies above them and is refused.
      if (wp > LV_VIEW_LIST) return -1;
      SetStyleBits(h, static_cast<DWORD>(wp), LVS_TYPEMASK);
      InvalidateRect(h, nullptr, TRUE);
      return 1;
    case LVM_GETEDITCONTROL: return 0;  // no label is being edited
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

bool ListViewUserClick(HWND h, int item, int subItem, bool doubleClick, bool right, WPARAM keys) {
  // The rectangle is worked out by a function because it is needed again after scrolling. A
  // negative subitem stands for the state image, so -1 clicks the check box.
  auto target = [&]() -> std::optional<RECT> {
    auto& s = Data(h);
    if (!Valid(s, static_cast<WPARAM>(item))) return std::nullopt;
    if (subItem < 0) {
      if (!StateIconWidth(s)) return std::nullopt;
      RECT b = Bounds(h, s, item);
      return RECT{b.left, b.top, b.left + StateIconWidth(s), b.bottom};
    }
    if (Report(h) && subItem > 0) return CellRect(h, s, item, subItem);
    RECT r = ItemPart(h, s, item, LVIR_LABEL);
    // A label without width, as in a column narrower than its pictures, falls back to the whole
    // item.
    return r.right > r.left ? r : Bounds(h, s, item);
  };
  auto r = target();
  if (!r) return false;
  POINT p{(r->left + r->right) / 2, (r->top + r->bottom) / 2};
  if (!Inside(Client(h), p)) {
    // Scrolled into view first, as the user would.
    SendMessageW(h, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
    r = target();
    if (!r) return false;
    p = POINT{(r->left + r->right) / 2, (r->top + r->bottom) / 2};
    // Scrolling into view moves only the report view, and only vertically, so an item may still be
    // out of reach; the click is then not made.
    if (!Inside(Client(h), p)) return false;
  }
  LPARAM at = MAKELPARAM(p.x, p.y);
  PointerTo(h, at);
  // The move comes first, as with a real mouse, so hot tracking takes notice before the button
  // goes down.
  SendMessageW(h, WM_MOUSEMOVE, 0, at);
  UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
  SendMessageW(h, down, (right ? 0x0002 : 0x0001) | keys, at);
  SendMessageW(h, up, 0, at);
  if (doubleClick) {
    // The order is that of Windows: down, up, double click, up. The first pair has already
    // selected the item, so the double click only has to report and activate.
    SendMessageW(h, right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, right ? 0x0002 : 0x0001, at);
    SendMessageW(h, up, 0, at);
  }
  return true;
}

bool ListViewUserToggleCheck(HWND h, int item) {
  auto& s = Data(h);
  if (!(s.exStyle & LVS_EX_CHECKBOXES)) return false;
  // This goes through a real click on the box, so the parent gets the usual notices. True means
  // that the click was sent, not that the parent let the check change.
  return ListViewUserClick(h, item, -1, false, false, 0);
}

}  // namespace plat::user
