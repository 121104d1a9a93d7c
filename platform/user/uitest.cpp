// The test input API: user actions carried out on the window's own thread, and control state.
#include <algorithm>
#include <chrono>

#include "platform/user/controls.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "win/kernel.h"

using namespace plat::user;

namespace plat::ui {
namespace {

bool Usable(HWND h) { return IsWindow(h) && IsWindowVisible(h) && IsWindowEnabled(h); }

bool OnThread(HWND h, const std::function<bool()>& fn) {
  if (!IsWindow(h)) return false;
  return OnWindowThread(h, [&]() -> LRESULT { return fn() ? 1 : 0; }) != 0;
}

// The dialog a control belongs to: its nearest ancestor (or itself) of a dialog. A dialog that is
// a control of another (DS_CONTROL, as a property sheet's page) hands its keys to the outer one.
HWND DialogAround(HWND h) {
  HWND found = nullptr;
  for (HWND w = h; w; w = ParentOf(w))
    if (auto win = Peek(w)) {
      std::lock_guard lock(Global().mutex);
      if (!win->dialog) continue;
      found = w;
      if ((win->style & (WS_CHILD | DS_CONTROL)) != static_cast<DWORD>(WS_CHILD | DS_CONTROL)) break;
    }
  return found;
}

// Delivers one input message as a message loop would: through the dialog manager when there is a
// dialog, then the characters that TranslateMessage queued.
void Deliver(MSG m) {
  HWND dlg = DialogAround(m.hwnd);
  if (dlg) {
    IsDialogMessageW(dlg, &m);
  } else {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  MSG ch;
  while (PeekMessageW(&ch, m.hwnd, WM_CHAR, WM_CHAR, PM_REMOVE)) {
    if (dlg) IsDialogMessageW(dlg, &ch);
    else DispatchMessageW(&ch);
  }
}

std::u16string WithoutMnemonics(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') out.push_back(u'&'), ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool IsClass(HWND h, std::u16string_view name) { return plat::CompareOrdinal(ClassNameOf(h), name, true) == 0; }

void Walk(HWND parent, const std::function<bool(HWND)>& fn) {
  for (HWND c : ChildrenOf(parent)) {
    if (!fn(c)) return;
    Walk(c, fn);
  }
}

}  // namespace

void WhenIdle(std::function<void()> fn) {
  auto q = CurrentQueue();
  std::lock_guard lock(q->mutex);
  q->idle.push_back(std::move(fn));
  q->Wake();
}

HWND WaitForWindow(std::u16string_view cls, std::u16string_view title, DWORD milliseconds) {
  std::u16string c(cls), t(title);
  auto match = [&]() -> HWND {
    for (HWND h : ChildrenOf(nullptr)) {
      // Only what the user can see: a dialog shows once its controls are made and initialised.
      if (!IsWindowVisible(h)) continue;
      if (!c.empty() && !IsClass(h, c)) continue;
      if (!t.empty() && plat::CompareOrdinal(TextOf(h), t, true) != 0) continue;
      return h;
    }
    // The machine's other processes list theirs.
    return FindRemoteShown(c, t);
  };
  auto deadline = plat::RealDeadline(milliseconds);
  // Listening before looking: a window made in between still wakes the wait.
  WindowChangeWaiter waiter;
  if (waiter.Listening()) {
    for (;;) {
      if (HWND h = match()) return h;
      if (!waiter.Wait(deadline)) return match();
    }
  }
  State& s = Global();
  for (;;) {
    if (HWND h = match()) return h;
    std::unique_lock lock(s.creationMutex);
    std::uint64_t seen = s.created;
    if (HWND h = match()) return h;
    if (!s.creationCv.wait_until(lock, deadline, [&] { return s.created != seen; })) return match();
  }
}

bool Click(HWND h) {
  return OnThread(h, [h] {
    if (!Usable(h)) return false;
    if (IsClass(h, u"Button") && (StyleOf(h) & BS_TYPEMASK) == static_cast<DWORD>(BS_GROUPBOX)) return false;
    if (IsClass(h, u"Static") && !(StyleOf(h) & SS_NOTIFY)) return false;
    // The mouse goes to the middle of the control and clicks there.
    RECT rc;
    GetClientRect(h, &rc);
    POINT mid{rc.right / 2, rc.bottom / 2};
    PlaceMouse(h, mid);
    SendMessageW(h, WM_LBUTTONDOWN, 0, MAKELPARAM(mid.x, mid.y));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(mid.x, mid.y));
    return true;
  });
}

bool ClickId(HWND parent, int id) { return Click(FindControl(parent, id)); }

bool Type(HWND h, std::u16string_view text) {
  std::u16string copy(text);
  return OnThread(h, [h, copy] {
    if (!Usable(h)) return false;
    SetFocus(h);
    for (char16_t ch : copy) {
      if (!IsWindow(h)) return false;
      Deliver(MSG{h, WM_CHAR, ch == u'\b' ? static_cast<WPARAM>(VK_BACK) : static_cast<WPARAM>(ch), 1, 0, {0, 0}});
    }
    return true;
  });
}

bool Select(HWND h, int index) {
  return OnThread(h, [h, index] {
    if (!Usable(h) || index < 0) return false;
    bool combo = IsClass(h, u"ComboBox");
    if (!combo && !IsClass(h, u"ListBox")) return false;
    auto count = SendMessageW(h, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    if (index >= count) return false;
    SetFocus(h);
    if (combo) ComboUserSelect(h, index);
    else ListUserSelect(h, index);
    return true;
  });
}

bool SelectText(HWND h, std::u16string_view text) {
  std::u16string t(text);
  int index = -1;
  if (IsClass(h, u"ComboBox"))
    index = static_cast<int>(SendMessageW(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(t.c_str())));
  else if (IsClass(h, u"ListBox"))
    index = static_cast<int>(SendMessageW(h, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(t.c_str())));
  return index >= 0 && Select(h, index);
}

bool PressKey(HWND target, UINT vk, bool shift) {
  return OnThread(target, [target, vk, shift] {
    auto q = CurrentQueue();
    HWND focus = q->focus && IsWindow(q->focus) ? q->focus : target;
    q->keys[VK_SHIFT] = shift;
    q->keys[static_cast<int>(vk)] = true;
    Deliver(MSG{focus, WM_KEYDOWN, vk, 1, 0, {0, 0}});
    q->keys[static_cast<int>(vk)] = false;
    HWND now = q->focus && IsWindow(q->focus) ? q->focus : focus;
    if (IsWindow(now)) {
      MSG up{now, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u), 0, {0, 0}};
      HWND dlg = DialogAround(now);
      if (dlg) IsDialogMessageW(dlg, &up);
      else DispatchMessageW(&up);
    }
    q->keys[VK_SHIFT] = false;
    return true;
  });
}

bool PressEnter(HWND dlg) { return PressKey(dlg, VK_RETURN); }
bool PressEscape(HWND dlg) { return PressKey(dlg, VK_ESCAPE); }
bool PressTab(HWND dlg, bool shift) { return PressKey(dlg, VK_TAB, shift); }

HWND FindControl(HWND parent, int id) {
  HWND found = nullptr;
  Walk(parent, [&](HWND c) {
    if (static_cast<int>(IdOf(c)) == id && ParentOf(c)) found = c;
    return !found;
  });
  return found;
}

HWND FindControlByText(HWND parent, std::u16string_view text) {
  HWND found = nullptr;
  std::u16string wanted = WithoutMnemonics(text);
  Walk(parent, [&](HWND c) {
    if (WithoutMnemonics(TextOf(c)) == wanted) found = c;
    return !found;
  });
  return found;
}

ControlState Inspect(HWND h) {
  ControlState s;
  if (!IsWindow(h)) return s;
  OnWindowThread(h, [&]() -> LRESULT {
    s.hwnd = h;
    s.className = ClassNameOf(h);
    s.id = static_cast<int>(IdOf(h));
    s.style = StyleOf(h);
    int len = GetWindowTextLengthW(h);
    std::u16string text(static_cast<std::size_t>(std::max(len, 0)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
    s.text = text;
    s.enabled = IsWindowEnabled(h);
    s.visible = IsWindowVisible(h);
    s.focused = GetFocus() == h;
    bool combo = IsClass(h, u"ComboBox");
    if (IsClass(h, u"Button")) s.check = static_cast<int>(SendMessageW(h, BM_GETCHECK, 0, 0));
    if (combo || IsClass(h, u"ListBox")) {
      s.selection = static_cast<int>(SendMessageW(h, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
      auto n = SendMessageW(h, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < n; ++i) {
        auto l = SendMessageW(h, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::u16string item(static_cast<std::size_t>(std::max<LRESULT>(l, 0)) + sizeof(ULONG_PTR), u'\0');
        auto got = SendMessageW(h, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, l)));
        s.items.push_back(item);
      }
    }
    return 0;
  });
  return s;
}

std::vector<ControlState> InspectAll(HWND parent) {
  std::vector<ControlState> all;
  Walk(parent, [&](HWND c) {
    all.push_back(Inspect(c));
    return true;
  });
  return all;
}

}  // namespace plat::ui
