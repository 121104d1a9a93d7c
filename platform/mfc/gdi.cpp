// Device contexts and GDI objects.
#include "mfc/all.h"
#include "platform/mfc/internal.h"

namespace {

// A temporary wrapper of a handle the library does not own.
template <class T, class H>
T* Temporary(H handle) {
  // Null in gives null out, so a failed GDI call reaches the caller as a null pointer and leaves
  // nothing in the thread's list.
  if (!handle) return nullptr;
  auto wrapper = std::make_unique<T>();
  wrapper->m_hObject = handle;
  T* p = wrapper.get();
  // The thread's list takes ownership. The raw pointer stays good when the unique_ptr moves, but
  // only until the list is cleared, so callers must neither delete it nor keep it. Each call adds
  // a new wrapper, even for a handle already wrapped.
  vxmfc::Thread().tempObjects.push_back(std::move(wrapper));
  return p;
}

}  // namespace

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // An object holds one handle at a time: a second is refused until Detach or DeleteObject empties
  // it. Null is refused too, so a failed creation call passed straight in comes back as FALSE.
  if (!object || m_hObject) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // Detach runs before the call, so the object is empty afterwards even if the deletion fails.
  BOOL ok = ::DeleteObject(Detach());
  return ok;
}

BOOL CGdiObject::CreateStockObject(int index) { return Attach(::GetStockObject(index)); }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) { return Temporary<CGdiObject>(object); }
CPen* CPen::FromHandle(HPEN pen) { return Temporary<CPen>(pen); }
CBrush* CBrush::FromHandle(HBRUSH brush) { return Temporary<CBrush>(brush); }
CFont* CFont::FromHandle(HFONT font) { return Temporary<CFont>(font); }
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return Temporary<CBitmap>(bitmap); }
CRgn* CRgn::FromHandle(HRGN rgn) { return Temporary<CRgn>(rgn); }

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  return bitmap ? Attach(::CreatePatternBrush(static_cast<HBITMAP>(bitmap->m_hObject))) : FALSE;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return dc ? Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height)) : FALSE;
}

CSize CBitmap::GetSize() const {
  BITMAP info{};
  if (!GetBitmap(&info)) return CSize();
  return CSize(info.bmWidth, info.bmHeight);
}

CDC::~CDC() {
  // DCs from GetDC, GetWindowDC and BeginPaint must not go to DeleteDC; the classes that wrap
  // those clear owns_.
  if (m_hDC && owns_) ::DeleteDC(m_hDC);
}

BOOL CDC::Attach(HDC dc) {
  if (!dc || m_hDC) return FALSE;
  m_hDC = dc;
  // From here on the destructor deletes the DC, unless Detach takes it back first.
  owns_ = true;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = nullptr;
  owns_ = false;
  return h;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC dc) {
  if (!dc) return nullptr;
  auto& temps = vxmfc::Thread().tempDCs;
  // Indexing inserts an empty slot for a new DC, so one thread gets the same wrapper for the same
  // handle until the map is cleared.
  auto& slot = temps[dc];
  if (!slot) {
    slot = std::make_unique<CDC>();
    // Set directly, because Attach would also set owns_ and make the wrapper delete a DC that
    // belongs to someone else.
    slot->m_hDC = dc;
  }
  return slot.get();
}

CPen* CDC::SelectObject(CPen* pen) {
  // The result wraps the pen selected before, which the caller selects again when done. It is a
  // temporary wrapper; a null argument selects nothing.
  return pen ? CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen->m_hObject))) : nullptr;
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return brush ? CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush->m_hObject))) : nullptr;
}
CFont* CDC::SelectObject(CFont* font) {
  return font ? CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font->m_hObject))) : nullptr;
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return bitmap ? CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->m_hObject))) : nullptr;
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return object ? CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject)) : nullptr;
}
CGdiObject* CDC::SelectStockObject(int index) {
  HGDIOBJ stock = ::GetStockObject(index);
  return stock ? CGdiObject::FromHandle(::SelectObject(m_hDC, stock)) : nullptr;
}

CSize CDC::GetTextExtent(LPCWSTR text, int count) const {
  SIZE s{0, 0};
  ::GetTextExtentPoint32W(m_hDC, text, count, &s);
  return CSize(s);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  // ETO_OPAQUE with no text paints the rectangle in the background colour, so no brush is needed.
  // The old colour is put back for later text output.
  COLORREF old = ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, color);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  int x = rect->left, y = rect->top, cx = rect->right - rect->left, cy = rect->bottom - rect->top;
  // The two colours share no pixel. For a 10 by 10 rectangle at 0,0 the top line covers x 0 to 8
  // and the left line y 0 to 8, while the right and bottom lines cover 0 to 9 and take the other
  // corners.
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
  FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
  // A null window gives the DC of the whole screen.
  m_hDC = ::GetDC(hwnd_);
  owns_ = false;
}

CClientDC::~CClientDC() {
  // Detach empties m_hDC before the base destructor runs, so the DC is released once and not
  // deleted.
  if (m_hDC) ::ReleaseDC(hwnd_, Detach());
}

BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(id)); }

BOOL CBitmap::LoadBitmap(LPCWSTR name) { return Attach(::LoadBitmapW(AfxGetResourceHandle(), name)); }

CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
  // BeginPaint fills m_ps, and EndPaint needs the same structure, so it lives as long as the
  // object.
  m_hDC = ::BeginPaint(hwnd_, &m_ps);
  owns_ = false;
}

CPaintDC::~CPaintDC() {
  if (m_hDC) ::EndPaint(hwnd_, &m_ps);
  Detach();
}

CWindowDC::CWindowDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
  m_hDC = ::GetWindowDC(hwnd_);
  owns_ = false;
}

CWindowDC::~CWindowDC() {
  if (m_hDC) ::ReleaseDC(hwnd_, Detach());
}
