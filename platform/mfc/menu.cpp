// Menus.
#include "mfc/menu.h"

#include "mfc/all.h"
#include "platform/mfc/internal.h"

// Wraps menu handles, with the same rule as the GDI objects: one handle at a time, taken by Attach
// and given up by Detach. Loading goes through Attach, while submenus and the system menu come
// back as temporary wrappers that the thread's state owns, so callers must not keep them.
BOOL CMenu::Attach(HMENU menu) {
  if (!menu || m_hMenu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  m_hMenu = nullptr;
  return h;
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  auto wrapper = std::make_unique<CMenu>();
  wrapper->m_hMenu = menu;
  CMenu* p = wrapper.get();
  vxmfc::Thread().tempMenus.push_back(std::move(wrapper));
  return p;
}

BOOL CMenu::LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCEW(id)); }

BOOL CMenu::LoadMenu(LPCWSTR name) { return Attach(::LoadMenuW(AfxGetResourceHandle(), name)); }

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  // The handle is given up first, so the object is empty whatever the call returns.
  return ::DestroyMenu(Detach());
}

CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  text.Empty();
  WCHAR buffer[512] = {};
  // Text beyond 511 characters is cut to fit the buffer. On failure the caller's string stays
  // empty and 0 is returned.
  int n = ::GetMenuStringW(m_hMenu, item, buffer, 512, flags);
  if (n > 0) text = CString(buffer, n);
  return n;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }
