// Wrappers of the common controls.
#include "mfc/commctl.h"

#include "mfc/all.h"

// Turns method calls into the messages and functions of the Windows common controls. Creation
// passes the control's window class name to the base window; later calls pack their arguments into
// the structure a message expects, send it to the wrapper's window and cast the reply. The image
// list is no window: it holds a raw handle that Attach takes in and Detach gives up. Owner drawing
// runs the other way, from a reflected parent message to the list view's DrawItem. The tooltip
// calls share one routine that builds a tool's identity, so a tool must be named by the same
// window and id each time.
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

// ---- Image lists ----

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  // A failed creation yields a null handle, which Attach turns into FALSE.
  return Attach(::ImageList_Create(cx, cy, flags, initial, grow));
}

// Takes a handle only while none is held; otherwise the held one stays in place and the call
// returns FALSE.
BOOL CImageList::Attach(HIMAGELIST list) {
  if (!list || m_hImageList) return FALSE;
  m_hImageList = list;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST h = m_hImageList;
  m_hImageList = nullptr;
  return h;
}

BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  // Detach clears the member before the list is destroyed, so the object does not go on holding a
  // handle to a destroyed list.
  return ::ImageList_Destroy(Detach());
}

int CImageList::Add(CBitmap* bitmap, CBitmap* mask) {
  return ::ImageList_Add(m_hImageList, bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr,
                         mask ? static_cast<HBITMAP>(mask->m_hObject) : nullptr);
}

int CImageList::Add(CBitmap* bitmap, COLORREF maskColor) {
  return ::ImageList_AddMasked(m_hImageList, bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr, maskColor);
}

// ---- List views ----

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_LISTVIEWW, nullptr, style, rect, parent, id);
}

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem) {
  LVCOLUMNW c{};
  c.mask = LVCF_FMT | LVCF_TEXT;
  c.fmt = format;
  c.pszText = const_cast<LPWSTR>(heading);
  // A negative width or subItem leaves its mask bit off, and the control then ignores that field.
  // Zero is a real value and is passed on.
  if (width >= 0) {
    c.mask |= LVCF_WIDTH;
    c.cx = width;
  }
  if (subItem >= 0) {
    c.mask |= LVCF_SUBITEM;
    c.iSubItem = subItem;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, LPCWSTR text) {
  LVITEMW i{};
  i.mask = LVIF_TEXT;
  i.iItem = item;
  i.pszText = const_cast<LPWSTR>(text);
  return InsertItem(&i);
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCWSTR text) {
  LVITEMW i{};
  // This message takes the row from wParam and only the sub-item and text from the structure, so
  // iItem and mask stay zero.
  i.iSubItem = subItem;
  i.pszText = const_cast<LPWSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&i)));
}

int CListCtrl::GetItemText(int item, int subItem, LPWSTR buffer, int length) const {
  if (!buffer || length <= 0) return 0;
  // Leaves an empty string for the caller even if the control writes nothing.
  buffer[0] = 0;
  LVITEMW i{};
  i.iSubItem = subItem;
  i.pszText = buffer;
  i.cchTextMax = length;
  return static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&i)));
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  // Grows until the text fits (a cut text fills the buffer but for its terminator).
  for (int size = 256;; size *= 2) {
    CString text;
    // The first round has room for 256 characters and a terminator. A text of 255 returns 255 and
    // is done; one of 256 fills the room and might be cut, so a second round with 512 confirms it.
    // At 1 << 20 characters the loop gives up and returns what it has.
    int n = GetItemText(item, subItem, text.GetBuffer(size), size + 1);
    text.ReleaseBuffer(n < 0 ? 0 : n);
    if (n < size || size >= (1 << 20)) return text;
  }
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  LVITEMW i{};
  i.mask = LVIF_PARAM;
  i.iItem = item;
  i.lParam = static_cast<LPARAM>(data);
  return SetItem(&i);
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
  LVITEMW i{};
  i.mask = LVIF_PARAM;
  i.iItem = item;
  // A failed lookup gives 0, which the caller cannot tell from a stored 0.
  return GetItem(&i) ? static_cast<DWORD_PTR>(i.lParam) : 0;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMW i{};
  i.state = state;
  // Only the bits in mask change: state LVIS_SELECTED with mask LVIS_SELECTED | LVIS_FOCUSED
  // selects the item and takes the focus from it.
  i.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&i)));
}

BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const {
  if (!rect) return FALSE;
  // The rectangle is input as well as output: the control reads from left which part of the item
  // is wanted, then overwrites it.
  rect->left = static_cast<LONG>(code);
  return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int area, CRect& rect) const {
  // Here too the request travels in the rectangle, with the sub-item in top and the wanted area in
  // left, so both must be set before sending.
  rect.top = subItem;
  rect.left = area;
  return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rect)));
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const {
  LVHITTESTINFO info{};
  info.pt = point;
  int item = HitTest(&info);
  if (flags) *flags = info.flags;
  return item;
}

HIMAGELIST CListCtrl::SetImageList(CImageList* list, int kind) {
  return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                                                  reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
}

BOOL CListCtrl::OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wp, lp, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
  if (result) *result = TRUE;
  return TRUE;
}

// ---- Progress bars and tabs ----

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rect, parent, id);
}

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_TABCONTROLW, nullptr, style, rect, parent, id);
}

LONG CTabCtrl::InsertItem(int item, LPCWSTR text) {
  TCITEMW t{};
  t.mask = TCIF_TEXT;
  t.pszText = const_cast<LPWSTR>(text);
  return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&t)));
}

// ---- Tooltips ----

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  return CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr);
}

// Fills in the pair of hwnd and uId by which the control knows a tool. Callers pass a zeroed
// structure, since the rectangle and text are not touched here.
void CToolTipCtrl::FillTool(TTTOOLINFOW& info, CWnd* tool, UINT_PTR id) const {
  info.cbSize = sizeof info;
  // The tooltip is a popup, so GetParent returns the owner it was created with.
  HWND owner = ::GetParent(m_hWnd);
  // With no id the whole window is the tool, keyed by its own handle under its parent. With an id
  // the tool is an area of that window, or of the owner when tool is null: window w with id 7
  // gives hwnd w and uId 7.
  if (tool && !id) {
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = tool->m_hWnd ? ::GetParent(tool->m_hWnd) : owner;
    info.uId = reinterpret_cast<UINT_PTR>(tool->m_hWnd);
  } else {
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = tool ? tool->m_hWnd : owner;
    info.uId = id;
  }
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, LPCWSTR text, LPCRECT rect, UINT_PTR id) {
  TTTOOLINFOW info{};
  FillTool(info, tool, id);
  // The rectangle matters only for area tools, which cover the full client area when none is
  // given; the control ignores it for a tool that is a whole window.
  if (rect) info.rect = *rect;
  else if (tool && tool->m_hWnd) ::GetClientRect(tool->m_hWnd, &info.rect);
  info.lpszText = const_cast<LPWSTR>(text);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* tool, UINT_PTR id) {
  TTTOOLINFOW info{};
  // Finds the tool only if tool and id match those given to AddTool.
  FillTool(info, tool, id);
  SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* tool, UINT_PTR id) {
  TTTOOLINFOW info{};
  FillTool(info, tool, id);
  info.lpszText = const_cast<LPWSTR>(text);
  SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}
