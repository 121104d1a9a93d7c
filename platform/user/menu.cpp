// Menus: menu objects and their items, MENU/MENUEX resources, window and system menus, and
// popup menus answered from the test's script.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "plat/resources.h"
#include "plat/ui_test.h"
#include "platform/user/user_internal.h"
#include "win/kernel.h"

namespace plat::user {

namespace {

struct Item {
  UINT type = MFT_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  std::u16string text;
  ULONG_PTR data = 0;
  HBITMAP bitmap = nullptr;
};

struct Menu {
  bool popup = true;
  std::vector<Item> items;
};

struct Menus {
  std::recursive_mutex mutex;
  std::unordered_map<HMENU, std::unique_ptr<Menu>> menus;
  std::unordered_map<HWND, HMENU> system;
  bool tracking = false;
  std::vector<plat::ui::PopupMenuRecord> records;
  std::deque<std::function<UINT(const plat::ui::PopupMenuRecord&)>> answers;
};
Menus& M() {
  static auto* m = new Menus;
  return *m;
}

Menu* Get(HMENU h) {
  auto it = M().menus.find(h);
  if (it == M().menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

HMENU NewMenu(bool popup) {
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  auto h = reinterpret_cast<HMENU>(m.get());
  M().menus[h] = std::move(m);
  return h;
}

// An item by position, or by command anywhere in the menu and its submenus (the menu it is in
// comes back in owner).
Item* Locate(HMENU h, UINT what, bool byPosition, Menu** owner = nullptr, std::size_t* index = nullptr) {
  Menu* m = Get(h);
  if (!m) return nullptr;
  if (byPosition) {
    if (what >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = what;
    return &m->items[what];
  }
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    if (!it.sub && it.id == what) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &it;
    }
  }
  for (Item& it : m->items)
    if (it.sub && M().menus.count(it.sub))
      if (Item* found = Locate(it.sub, what, false, owner, index)) return found;
  // A submenu item is found by its command as well (the handle of its popup).
  for (std::size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].sub && reinterpret_cast<UINT_PTR>(m->items[i].sub) == what) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &m->items[i];
    }
  return nullptr;
}

void Destroy(HMENU h) {
  auto it = M().menus.find(h);
  if (it == M().menus.end()) return;
  std::unique_ptr<Menu> m = std::move(it->second);
  M().menus.erase(it);
  for (Item& i : m->items)
    if (i.sub) Destroy(i.sub);
}

// An item from the MF_* flags of AppendMenu, InsertMenu and ModifyMenu.
bool FromFlags(UINT flags, UINT_PTR id, LPCWSTR text, Item* out) {
  Item it;
  it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  it.type = flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
  if (flags & MF_POPUP) {
    it.sub = reinterpret_cast<HMENU>(id);
    if (!Get(it.sub)) return false;
  } else {
    it.id = static_cast<UINT>(id);
  }
  if (flags & MF_BITMAP) it.bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(text));
  else if (flags & MF_OWNERDRAW) it.data = reinterpret_cast<ULONG_PTR>(text);
  else if (!(flags & MF_SEPARATOR) && text) it.text = text;
  *out = std::move(it);
  return true;
}

bool FromInfo(const MENUITEMINFOW* mii, Item* it) {
  if (!mii || (mii->cbSize != sizeof(MENUITEMINFOW) && mii->cbSize != offsetof(MENUITEMINFOW, hbmpItem))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  UINT mask = mii->fMask;
  if (mask & MIIM_TYPE) {
    it->type = mii->fType;
    if (!(mii->fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)))
      it->text = mii->dwTypeData ? std::u16string(mii->dwTypeData) : std::u16string();
  }
  if (mask & MIIM_FTYPE) it->type = mii->fType;
  if (mask & MIIM_STRING) it->text = mii->dwTypeData ? std::u16string(mii->dwTypeData) : std::u16string();
  if (mask & MIIM_ID) it->id = mii->wID;
  if (mask & MIIM_STATE) it->state = mii->fState;
  if (mask & MIIM_DATA) it->data = mii->dwItemData;
  if (mask & MIIM_BITMAP) it->bitmap = mii->hbmpItem;
  if (mask & MIIM_SUBMENU) {
    if (mii->hSubMenu && !Get(mii->hSubMenu)) return false;
    it->sub = mii->hSubMenu;
  }
  return true;
}

// MENU templates: items of WORD flags, WORD id (not for popups), text; MF_END ends a level.
bool ParseMenu(const BYTE*& p, const BYTE* end, HMENU into, int depth) {
  if (depth > 16) return false;
  for (;;) {
    if (end - p < 2) return false;
    WORD flags = static_cast<WORD>(p[0] | (p[1] << 8));
    p += 2;
    WORD id = 0;
    if (!(flags & MF_POPUP)) {
      if (end - p < 2) return false;
      id = static_cast<WORD>(p[0] | (p[1] << 8));
      p += 2;
    }
    std::u16string text;
    for (;;) {
      if (end - p < 2) return false;
      char16_t c = static_cast<char16_t>(p[0] | (p[1] << 8));
      p += 2;
      if (!c) break;
      text.push_back(c);
    }
    Item it;
    // 0x80 is MF_END here, not a highlight.
    it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
    it.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY | MF_OWNERDRAW);
    it.text = std::move(text);
    if (flags & MF_POPUP) {
      it.sub = NewMenu(true);
      Get(into)->items.push_back(it);
      if (!ParseMenu(p, end, it.sub, depth + 1)) return false;
    } else {
      it.id = id;
      // "MENUITEM SEPARATOR" is an item without flags, id or text.
      if (!flags && !id && it.text.empty()) it.type = MFT_SEPARATOR;
      Get(into)->items.push_back(it);
    }
    if (flags & MF_END) return true;
  }
}

// MENUEX templates: DWORD-aligned items of type, state, id, WORD flags (0x80 last, 0x01 popup),
// text; a popup's items follow its help id.
bool ParseMenuEx(const BYTE* base, const BYTE*& p, const BYTE* end, HMENU into, int depth) {
  if (depth > 16) return false;
  auto align = [&] {
    std::size_t off = static_cast<std::size_t>(p - base);
    std::size_t pad = (4 - off % 4) % 4;
    if (static_cast<std::size_t>(end - p) < pad) return false;
    p += pad;
    return true;
  };
  auto u32 = [](const BYTE* q) {
    return static_cast<std::uint32_t>(q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<std::uint32_t>(q[3]) << 24));
  };
  for (;;) {
    if (!align() || end - p < 14) return false;
    Item it;
    it.type = u32(p);
    it.state = u32(p + 4);
    it.id = u32(p + 8);
    WORD res = static_cast<WORD>(p[12] | (p[13] << 8));
    p += 14;
    for (;;) {
      if (end - p < 2) return false;
      char16_t c = static_cast<char16_t>(p[0] | (p[1] << 8));
      p += 2;
      if (!c) break;
      it.text.push_back(c);
    }
    if (!align()) return false;
    if (res & 0x01) {
      if (end - p < 4) return false;
      p += 4;  // help id
      it.sub = NewMenu(true);
      Get(into)->items.push_back(it);
      if (!ParseMenuEx(base, p, end, it.sub, depth + 1)) return false;
    } else {
      Get(into)->items.push_back(it);
    }
    if (res & 0x80) return true;
  }
}

std::vector<plat::ui::MenuItem> View(HMENU h) {
  std::vector<plat::ui::MenuItem> out;
  Menu* m = Get(h);
  if (!m) return out;
  for (const Item& it : m->items) out.push_back(plat::ui::MenuItem{it.sub ? 0 : it.id, it.text, it.type, it.state, it.sub});
  return out;
}

bool EnabledCommand(HMENU h, UINT id) {
  Item* it = Locate(h, id, false);
  return it && !it->sub && !(it->type & MFT_SEPARATOR) && !(it->state & MFS_GRAYED);
}

HMENU StandardSystemMenu() {
  HMENU m = NewMenu(true);
  const struct {
    UINT id;
    const char16_t* text;
  } items[] = {{SC_RESTORE, u"&Restore"}, {SC_MOVE, u"&Move"}, {SC_SIZE, u"&Size"}, {SC_MINIMIZE, u"Mi&nimize"},
               {SC_MAXIMIZE, u"Ma&ximize"}, {0, nullptr}, {SC_CLOSE, u"&Close\tAlt+F4"}};
  for (const auto& i : items) {
    Item it;
    if (!i.text) it.type = MFT_SEPARATOR;
    else {
      it.id = i.id;
      it.text = i.text;
    }
    Get(m)->items.push_back(it);
  }
  return m;
}

}  // namespace

HMENU MenuFromTemplate(const BYTE* p, std::size_t size) {
  if (!p || size < 4) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const BYTE* end = p + size;
  std::lock_guard lock(M().mutex);
  HMENU m = NewMenu(false);
  WORD version = static_cast<WORD>(p[0] | (p[1] << 8)), offset = static_cast<WORD>(p[2] | (p[3] << 8));
  bool ok = false;
  if (4u + offset <= size) {
    const BYTE* q = p + 4 + offset;
    ok = version == 0 ? ParseMenu(q, end, m, 0) : version == 1 ? ParseMenuEx(p, q, end, m, 0) : false;
  }
  if (!ok) {
    Destroy(m);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return m;
}

}  // namespace plat::user

using namespace plat::user;

namespace plat::ui {

std::vector<MenuItem> MenuItems(HMENU menu) {
  std::lock_guard lock(M().mutex);
  return View(menu);
}

std::vector<PopupMenuRecord> PopupMenus() {
  std::lock_guard lock(M().mutex);
  return M().records;
}

void ClearPopupMenus() {
  std::lock_guard lock(M().mutex);
  M().records.clear();
  M().answers.clear();
}

void AnswerPopupMenu(UINT id) {
  AnswerPopupMenu([id](const PopupMenuRecord&) { return id; });
}

void AnswerPopupMenu(std::function<UINT(const PopupMenuRecord&)> answer) {
  std::lock_guard lock(M().mutex);
  M().answers.push_back(std::move(answer));
}

}  // namespace plat::ui

extern "C" {

HMENU WINAPI CreateMenu() {
  std::lock_guard lock(M().mutex);
  return NewMenu(false);
}

HMENU WINAPI CreatePopupMenu() {
  std::lock_guard lock(M().mutex);
  return NewMenu(true);
}

BOOL WINAPI DestroyMenu(HMENU h) {
  std::lock_guard lock(M().mutex);
  if (!Get(h)) return FALSE;
  Destroy(h);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU h) {
  std::lock_guard lock(M().mutex);
  return M().menus.count(h) ? TRUE : FALSE;
}

HMENU WINAPI LoadMenuIndirectW(const void* tmpl) {
  if (!tmpl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Without a size the template is trusted as Windows trusts it; resources come with theirs.
  const BYTE* p = static_cast<const BYTE*>(tmpl);
  const BYTE* end = p + (1 << 20);
  std::lock_guard lock(M().mutex);
  HMENU m = NewMenu(false);
  WORD version = static_cast<WORD>(p[0] | (p[1] << 8)), offset = static_cast<WORD>(p[2] | (p[3] << 8));
  const BYTE* q = p + 4 + offset;
  bool ok = version == 0 ? ParseMenu(q, end, m, 0) : version == 1 ? ParseMenuEx(p, q, end, m, 0) : false;
  if (!ok) {
    Destroy(m);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return m;
}

HMENU WINAPI LoadMenuW(HINSTANCE inst, LPCWSTR name) {
  auto res = plat::FindResourceBytes(inst, RT_MENU, name);
  if (!res) return nullptr;
  return plat::user::MenuFromTemplate(res->data, res->size);
}

BOOL WINAPI InsertMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::lock_guard lock(M().mutex);
  Menu* m = Get(h);
  if (!m) return FALSE;
  Item it;
  if (!FromFlags(flags, id, text, &it)) return FALSE;
  Menu* owner = m;
  std::size_t at = m->items.size();
  if (flags & MF_BYPOSITION) {
    if (pos < m->items.size()) at = pos;
  } else if (pos != static_cast<UINT>(-1)) {
    if (!Locate(h, pos, false, &owner, &at)) {
      SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
      return FALSE;
    }
  }
  owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  return TRUE;
}

BOOL WINAPI AppendMenuW(HMENU h, UINT flags, UINT_PTR id, LPCWSTR text) {
  return InsertMenuW(h, static_cast<UINT>(-1), flags | MF_BYPOSITION, id, text);
}

BOOL WINAPI ModifyMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::lock_guard lock(M().mutex);
  Item* it = Locate(h, pos, (flags & MF_BYPOSITION) != 0);
  if (!it) {
    if (Get(h)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  Item now;
  if (!FromFlags(flags, id, text, &now)) return FALSE;
  if (it->sub && it->sub != now.sub) Destroy(it->sub);
  *it = std::move(now);
  return TRUE;
}

BOOL WINAPI InsertMenuItemW(HMENU h, UINT item, BOOL byPosition, LPCMENUITEMINFOW mii) {
  std::lock_guard lock(M().mutex);
  Menu* m = Get(h);
  if (!m) return FALSE;
  Item it;
  if (!FromInfo(mii, &it)) return FALSE;
  Menu* owner = m;
  std::size_t at = m->items.size();
  if (byPosition) {
    if (item < m->items.size()) at = item;
  } else if (!Locate(h, item, false, &owner, &at)) {
    owner = m;
    at = m->items.size();
  }
  owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoW(HMENU h, UINT item, BOOL byPosition, LPCMENUITEMINFOW mii) {
  std::lock_guard lock(M().mutex);
  Item* it = Locate(h, item, byPosition != FALSE);
  if (!it) {
    if (Get(h)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  Item now = *it;
  if (!FromInfo(mii, &now)) return FALSE;
  *it = std::move(now);
  return TRUE;
}

BOOL WINAPI GetMenuItemInfoW(HMENU h, UINT item, BOOL byPosition, LPMENUITEMINFOW mii) {
  std::lock_guard lock(M().mutex);
  Item* it = Locate(h, item, byPosition != FALSE);
  if (!it) {
    if (Get(h)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  if (!mii || (mii->cbSize != sizeof(MENUITEMINFOW) && mii->cbSize != offsetof(MENUITEMINFOW, hbmpItem))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UINT mask = mii->fMask;
  if (mask & (MIIM_TYPE | MIIM_FTYPE)) mii->fType = it->type;
  if (mask & MIIM_ID) mii->wID = it->id;
  if (mask & MIIM_STATE) mii->fState = it->state;
  if (mask & MIIM_SUBMENU) mii->hSubMenu = it->sub;
  if (mask & MIIM_DATA) mii->dwItemData = it->data;
  if ((mask & MIIM_BITMAP) && mii->cbSize == sizeof(MENUITEMINFOW)) mii->hbmpItem = it->bitmap;
  if (mask & (MIIM_STRING | MIIM_TYPE)) {
    if (!mii->dwTypeData || !mii->cch) {
      mii->cch = static_cast<UINT>(it->text.size());
    } else {
      mii->cch = static_cast<UINT>(CopyText(it->text, mii->dwTypeData, static_cast<int>(mii->cch)));
    }
  }
  return TRUE;
}

BOOL WINAPI RemoveMenu(HMENU h, UINT pos, UINT flags) {
  std::lock_guard lock(M().mutex);
  Menu* owner = nullptr;
  std::size_t at = 0;
  if (!Locate(h, pos, (flags & MF_BYPOSITION) != 0, &owner, &at)) {
    if (Get(h)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(at));
  return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU h, UINT pos, UINT flags) {
  std::lock_guard lock(M().mutex);
  Item* it = Locate(h, pos, (flags & MF_BYPOSITION) != 0);
  HMENU sub = it ? it->sub : nullptr;
  if (!RemoveMenu(h, pos, flags)) return FALSE;
  if (sub) Destroy(sub);
  return TRUE;
}

int WINAPI GetMenuItemCount(HMENU h) {
  std::lock_guard lock(M().mutex);
  Menu* m = Get(h);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU h, int pos) {
  std::lock_guard lock(M().mutex);
  Item* it = pos >= 0 ? Locate(h, static_cast<UINT>(pos), true) : nullptr;
  return it && !it->sub ? it->id : static_cast<UINT>(-1);
}

UINT WINAPI GetMenuState(HMENU h, UINT id, UINT flags) {
  std::lock_guard lock(M().mutex);
  Item* it = Locate(h, id, (flags & MF_BYPOSITION) != 0);
  if (!it) return static_cast<UINT>(-1);
  UINT state = it->state | it->type;
  if (it->sub) {
    Menu* sub = Get(it->sub);
    return (sub ? static_cast<UINT>(sub->items.size()) << 8 : 0) | (state & 0xFF) | MF_POPUP;
  }
  return state;
}

int WINAPI GetMenuStringW(HMENU h, UINT id, LPWSTR buffer, int cch, UINT flags) {
  std::lock_guard lock(M().mutex);
  Item* it = Locate(h, id, (flags & MF_BYPOSITION) != 0);
  if (!it) return 0;
  if (!buffer || cch <= 0) return static_cast<int>(it->text.size());
  return CopyText(it->text, buffer, cch);
}

HMENU WINAPI GetSubMenu(HMENU h, int pos) {
  std::lock_guard lock(M().mutex);
  Item* it = pos >= 0 ? Locate(h, static_cast<UINT>(pos), true) : nullptr;
  return it ? it->sub : nullptr;
}

DWORD WINAPI CheckMenuItem(HMENU h, UINT id, UINT check) {
  std::lock_guard lock(M().mutex);
  Item* it = Locate(h, id, (check & MF_BYPOSITION) != 0);
  if (!it) return static_cast<DWORD>(-1);
  DWORD old = it->state & MF_CHECKED;
  it->state = (it->state & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

BOOL WINAPI CheckMenuRadioItem(HMENU h, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard lock(M().mutex);
  bool found = false;
  for (UINT i = first; i <= last; ++i) {
    Item* it = Locate(h, i, (flags & MF_BYPOSITION) != 0);
    if (!it) {
      if (i == last) break;
      continue;
    }
    if (i == check) {
      it->state |= MFS_CHECKED;
      it->type |= MFT_RADIOCHECK;
      found = true;
    } else {
      it->state &= ~MFS_CHECKED;
    }
    if (i == last) break;
  }
  return found ? TRUE : FALSE;
}

BOOL WINAPI EnableMenuItem(HMENU h, UINT id, UINT enable) {
  std::lock_guard lock(M().mutex);
  Item* it = Locate(h, id, (enable & MF_BYPOSITION) != 0);
  if (!it) return -1;
  UINT old = it->state & (MF_GRAYED | MF_DISABLED);
  it->state = (it->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

BOOL WINAPI SetMenuDefaultItem(HMENU h, UINT item, UINT byPos) {
  std::lock_guard lock(M().mutex);
  Menu* m = Get(h);
  if (!m) return FALSE;
  Item* target = nullptr;
  if (item != static_cast<UINT>(-1)) {
    if (byPos) target = item < m->items.size() ? &m->items[item] : nullptr;
    else
      for (Item& it : m->items)
        if (!it.sub && it.id == item) target = &it;
    if (!target) {
      SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
      return FALSE;
    }
  }
  for (Item& it : m->items) it.state &= ~MFS_DEFAULT;
  if (target) target->state |= MFS_DEFAULT;
  return TRUE;
}

UINT WINAPI GetMenuDefaultItem(HMENU h, UINT byPos, UINT) {
  std::lock_guard lock(M().mutex);
  Menu* m = Get(h);
  if (!m) return static_cast<UINT>(-1);
  for (std::size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].state & MFS_DEFAULT) return byPos ? static_cast<UINT>(i) : m->items[i].id;
  return static_cast<UINT>(-1);
}

HMENU WINAPI GetMenu(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  return (w->style & WS_CHILD) ? nullptr : w->menu;
}

BOOL WINAPI SetMenu(HWND hwnd, HMENU menu) {
  auto w = Find(hwnd);
  if (!w) return FALSE;
  if (menu && !IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(Global().mutex);
  if (w->style & WS_CHILD) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->menu = menu;
  return TRUE;
}

BOOL WINAPI DrawMenuBar(HWND hwnd) { return Find(hwnd) ? TRUE : FALSE; }

HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!Find(hwnd)) return nullptr;
  std::lock_guard lock(M().mutex);
  auto it = M().system.find(hwnd);
  if (revert) {
    if (it != M().system.end()) {
      Destroy(it->second);
      M().system.erase(it);
    }
    return nullptr;
  }
  if (it != M().system.end() && M().menus.count(it->second)) return it->second;
  HMENU m = StandardSystemMenu();
  M().system[hwnd] = m;
  return m;
}

BOOL WINAPI TrackPopupMenuEx(HMENU h, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  plat::ui::PopupMenuRecord rec;
  std::function<UINT(const plat::ui::PopupMenuRecord&)> answer;
  {
    std::lock_guard lock(M().mutex);
    if (!Get(h)) return FALSE;
    if (M().tracking) {
      SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
      return FALSE;
    }
  }
  if (!owner || !Find(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(h), MAKELPARAM(0, FALSE));
  }
  {
    std::lock_guard lock(M().mutex);
    if (!Get(h)) return FALSE;  // the owner destroyed it on WM_INITMENUPOPUP
    M().tracking = true;
    rec.menu = h;
    rec.owner = owner;
    rec.flags = flags;
    rec.x = x;
    rec.y = y;
    rec.items = View(h);
    if (!M().answers.empty()) {
      answer = std::move(M().answers.front());
      M().answers.pop_front();
    }
  }
  UINT chosen = answer ? answer(rec) : 0;
  {
    std::lock_guard lock(M().mutex);
    M().tracking = false;
    if (chosen && (!Get(h) || !EnabledCommand(h, chosen))) chosen = 0;
    rec.answer = chosen;
    M().records.push_back(rec);
  }
  if (notify) {
    SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(h), 0);
    SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen && notify) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU h, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(h, flags, x, y, owner, nullptr);
}

BOOL WINAPI EndMenu() { return TRUE; }

}  // extern "C"
