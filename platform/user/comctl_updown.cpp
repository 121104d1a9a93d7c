// The up-down control: a position in a range (100 down to 0 until told otherwise), a buddy window
// that can show the position as text, and the arrows, which ask the parent (UDN_DELTAPOS) before
// they move and report the move with WM_VSCROLL or WM_HSCROLL.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/user/comctl_internal.h"
#include "plat/text.h"

namespace plat::user {

namespace {

UpDownState& Data(HWND h) { return CommonData<UpDownState>(h); }

int Low(const UpDownState& s) { return std::min(s.lower, s.upper); }
int High(const UpDownState& s) { return std::max(s.lower, s.upper); }
bool InRange(const UpDownState& s, int v) { return v >= Low(s) && v <= High(s); }

std::u16string FormatPos(HWND h, const UpDownState& s, int v) {
  char buf[32];
  if (s.base == 16) {
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v) & 0xFFFFFFFFu);
    return plat::FromUtf8(buf);
  }
  std::snprintf(buf, sizeof buf, "%d", v);
  std::string digits = buf;
  if (!(StyleOf(h) & UDS_NOTHOUSANDS)) {
    // Groups of three digits with the machine's thousands separator.
    std::size_t start = digits[0] == '-' ? 1 : 0;
    for (std::size_t i = digits.size(); i > start + 3; i -= 3) digits.insert(i - 3, ",");
  }
  return plat::FromUtf8(digits);
}

// The buddy's text as a number in the control's base; nothing when it is not one.
std::optional<int> ParsePos(const UpDownState& s, std::u16string_view text) {
  std::u16string t;
  for (char16_t c : text)
    if (c != u',' && c != u' ') t.push_back(c);
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == u'-' && s.base == 10) negative = true, i = 1;
  if (s.base == 16 && t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) i = 2;
  if (i >= t.size()) return std::nullopt;
  long long v = 0;
  for (; i < t.size(); ++i) {
    char16_t c = t[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (s.base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (s.base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return std::nullopt;
    v = v * s.base + d;
    if (v > 0x7FFFFFFFLL) return std::nullopt;
  }
  return static_cast<int>(negative ? -v : v);
}

void ShowInBuddy(HWND h) {
  auto& s = Data(h);
  if (!(StyleOf(h) & UDS_SETBUDDYINT) || !s.buddy || !IsWindow(s.buddy)) return;
  std::u16string text = FormatPos(h, s, s.pos);
  SetWindowTextW(s.buddy, text.c_str());
}

// The position, read back from the buddy's text first when the buddy shows it. error is set when
// that text is no number of the range.
int CurrentPos(HWND h, bool* error) {
  auto& s = Data(h);
  if (error) *error = false;
  if ((StyleOf(h) & UDS_SETBUDDYINT) && s.buddy && IsWindow(s.buddy)) {
    int len = GetWindowTextLengthW(s.buddy);
    std::u16string text(static_cast<std::size_t>(std::max(len, 0)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(s.buddy, text.data(), static_cast<int>(text.size()))));
    auto v = ParsePos(s, text);
    if (v && InRange(s, *v)) {
      Data(h).pos = *v;
    } else if (error) {
      *error = true;
    }
  }
  return Data(h).pos;
}

// Puts the control beside its buddy, which gives up the room (UDS_ALIGNRIGHT, UDS_ALIGNLEFT).
void Align(HWND h) {
  auto& s = Data(h);
  DWORD style = StyleOf(h);
  if (!s.buddy || !IsWindow(s.buddy) || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  HWND parent = ParentOf(h);
  RECT b{}, me{};
  GetWindowRect(s.buddy, &b);
  GetWindowRect(h, &me);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
  int width = me.right - me.left;
  if (width <= 0) width = GetSystemMetrics(SM_CXVSCROLL);
  int buddyWidth = std::max<int>(0, (b.right - b.left) - width);
  int height = b.bottom - b.top;
  if (style & UDS_ALIGNRIGHT) {
    SetWindowPos(s.buddy, nullptr, b.left, b.top, buddyWidth, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, nullptr, b.left + buddyWidth, b.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(s.buddy, nullptr, b.left + width, b.top, buddyWidth, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, nullptr, b.left, b.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// UDS_ARROWKEYS: the buddy's Up and Down keys press the arrows. The buddy's procedure is
// replaced by one that hands those keys on and everything else to the procedure it had.
struct Subclass {
  WNDPROC original = nullptr;
  HWND updown = nullptr;
};

std::mutex& SubclassMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<HWND, Subclass>& Subclasses() {
  static auto* m = new std::map<HWND, Subclass>;
  return *m;
}

std::optional<Subclass> SubclassOf(HWND buddy) {
  std::lock_guard lock(SubclassMutex());
  auto it = Subclasses().find(buddy);
  if (it == Subclasses().end()) return std::nullopt;
  return it->second;
}

LRESULT CALLBACK BuddyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto sub = SubclassOf(h);
  if (!sub) return DefWindowProcW(h, msg, wp, lp);
  if (!sub->updown || !IsWindow(sub->updown)) {
    if (msg == WM_NCDESTROY) {
      std::lock_guard lock(SubclassMutex());
      Subclasses().erase(h);
    }
    return CallWindowProcW(sub->original, h, msg, wp, lp);
  }
  bool horz = StyleOf(sub->updown) & UDS_HORZ;
  bool arrow = horz ? (wp == VK_LEFT || wp == VK_RIGHT) : (wp == VK_UP || wp == VK_DOWN);
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (arrow && IsWindow(sub->updown)) return SendMessageW(sub->updown, msg, wp, lp);
      break;
    case WM_GETDLGCODE: return CallWindowProcW(sub->original, h, msg, wp, lp) | DLGC_WANTARROWS;
    case WM_NCDESTROY: {
      {
        std::lock_guard lock(SubclassMutex());
        Subclasses().erase(h);
      }
      SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub->original));
      break;
    }
    default: break;
  }
  return CallWindowProcW(sub->original, h, msg, wp, lp);
}

void Unsubclass(HWND buddy, HWND updown) {
  auto sub = SubclassOf(buddy);
  if (!sub || sub->updown != updown) return;
  if (IsWindow(buddy) && GetWindowLongPtrW(buddy, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&BuddyProc)) {
    SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub->original));
    std::lock_guard lock(SubclassMutex());
    Subclasses().erase(buddy);
    return;
  }
  // Someone subclassed the buddy after us and calls on into our procedure: it stays in the
  // chain, handing everything to the procedure before it.
  std::lock_guard lock(SubclassMutex());
  Subclasses()[buddy].updown = nullptr;
}

void SubclassBuddy(HWND buddy, HWND updown) {
  if (auto sub = SubclassOf(buddy)) {
    // Still in the buddy's chain from an earlier up-down: this one takes its place.
    std::lock_guard lock(SubclassMutex());
    Subclasses()[buddy].updown = updown;
    return;
  }
  auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(buddy, GWLP_WNDPROC));
  if (!original) return;
  {
    std::lock_guard lock(SubclassMutex());
    Subclasses()[buddy] = Subclass{original, updown};
  }
  SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
}

HWND SetBuddy(HWND h, HWND buddy) {
  auto& s = Data(h);
  HWND old = s.buddy;
  if (old) Unsubclass(old, h);
  s.buddy = buddy && IsWindow(buddy) ? buddy : nullptr;
  if (s.buddy && (StyleOf(h) & UDS_ARROWKEYS)) SubclassBuddy(s.buddy, h);
  Align(h);
  return old;
}

int Clamp(const UpDownState& s, long long v) {
  return static_cast<int>(std::clamp<long long>(v, Low(s), High(s)));
}

void Scroll(HWND h, WORD code) {
  HWND parent = ParentOf(h);
  if (!parent) return;
  UINT msg = (StyleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  SendMessageW(parent, msg, MAKEWPARAM(code, static_cast<WORD>(Data(h).pos)), reinterpret_cast<LPARAM>(h));
}

// One press of an arrow. The parent sees the proposed change first and may refuse it; the
// notification comes even at the end of the range, where the position then stays.
void Press(HWND h, bool up) {
  auto& s = Data(h);
  int step = s.accel.empty() ? 1 : static_cast<int>(s.accel[0].nInc);
  int delta = up ? step : -step;
  if (s.lower > s.upper) delta = -delta;
  int pos = CurrentPos(h, nullptr);
  NMUPDOWN nm{};
  nm.iPos = pos;
  nm.iDelta = delta;
  if (SendNotify(h, UDN_DELTAPOS, &nm.hdr)) return;
  auto& now = Data(h);
  long long next = static_cast<long long>(pos) + delta;
  if (!InRange(now, static_cast<int>(std::clamp<long long>(next, INT32_MIN, INT32_MAX)))) {
    if (StyleOf(h) & UDS_WRAP) next = next > High(now) ? Low(now) : High(now);
    else next = Clamp(now, next);
  }
  if (static_cast<int>(next) == pos) return;
  now.pos = static_cast<int>(next);
  ShowInBuddy(h);
  Scroll(h, SB_THUMBPOSITION);
}

bool UpperHalf(HWND h, LPARAM lp) {
  RECT c{};
  GetClientRect(h, &c);
  int x = static_cast<SHORT>(LOWORD(lp)), y = static_cast<SHORT>(HIWORD(lp));
  // Vertical: the top half is the up arrow. Horizontal: the right half moves up.
  if (StyleOf(h) & UDS_HORZ) return x >= (c.right - c.left) / 2;
  return y < (c.bottom - c.top) / 2;
}

}  // namespace

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: Data(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_CREATE:
      // The window just before it in the Z order (its predecessor in a dialog template).
      if (StyleOf(h) & UDS_AUTOBUDDY) SetBuddy(h, GetWindow(h, GW_HWNDPREV));
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: PaintUpDown(h); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_DESTROY: {
      auto& s = Data(h);
      if (s.buddy) Unsubclass(s.buddy, h);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (!IsWindowEnabled(h)) return 0;
      Press(h, UpperHalf(h, lp));
      return 0;
    case WM_LBUTTONUP: Scroll(h, SB_ENDSCROLL); return 0;
    case WM_KEYDOWN: {
      bool horz = StyleOf(h) & UDS_HORZ;
      if (wp == static_cast<WPARAM>(horz ? VK_RIGHT : VK_UP)) Press(h, true);
      else if (wp == static_cast<WPARAM>(horz ? VK_LEFT : VK_DOWN)) Press(h, false);
      else return 0;
      return 0;
    }
    case WM_KEYUP:
      if (wp == VK_UP || wp == VK_DOWN || wp == VK_LEFT || wp == VK_RIGHT) Scroll(h, SB_ENDSCROLL);
      return 0;
    case UDM_SETRANGE: {
      auto& s = Data(h);
      s.upper = static_cast<SHORT>(LOWORD(lp));
      s.lower = static_cast<SHORT>(HIWORD(lp));
      return 0;
    }
    case UDM_GETRANGE: {
      auto& s = Data(h);
      return MAKELRESULT(static_cast<WORD>(s.upper), static_cast<WORD>(s.lower));
    }
    case UDM_SETRANGE32: {
      auto& s = Data(h);
      s.lower = static_cast<int>(wp);
      s.upper = static_cast<int>(lp);
      return 0;
    }
    case UDM_GETRANGE32: {
      auto& s = Data(h);
      if (wp) *reinterpret_cast<int*>(wp) = s.lower;
      if (lp) *reinterpret_cast<int*>(lp) = s.upper;
      return 0;
    }
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      auto& s = Data(h);
      int old = CurrentPos(h, nullptr);
      int wanted = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lp)) : static_cast<int>(lp);
      s.pos = Clamp(s, wanted);
      ShowInBuddy(h);
      return msg == UDM_SETPOS ? static_cast<LRESULT>(static_cast<SHORT>(old)) : old;
    }
    case UDM_GETPOS: {
      bool error = false;
      int pos = CurrentPos(h, &error);
      return MAKELRESULT(static_cast<WORD>(pos), error ? 1 : 0);
    }
    case UDM_GETPOS32: {
      bool error = false;
      int pos = CurrentPos(h, &error);
      if (lp) *reinterpret_cast<BOOL*>(lp) = error ? TRUE : FALSE;
      return pos;
    }
    case UDM_SETBUDDY: return reinterpret_cast<LRESULT>(SetBuddy(h, reinterpret_cast<HWND>(wp)));
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(Data(h).buddy);
    case UDM_SETACCEL: {
      auto* a = reinterpret_cast<const UDACCEL*>(lp);
      if (!a || wp == 0 || wp > 1024) return FALSE;
      Data(h).accel.assign(a, a + wp);
      return TRUE;
    }
    case UDM_GETACCEL: {
      auto& s = Data(h);
      auto* out = reinterpret_cast<UDACCEL*>(lp);
      if (out) std::copy_n(s.accel.begin(), std::min<std::size_t>(wp, s.accel.size()), out);
      return static_cast<LRESULT>(s.accel.size());
    }
    case UDM_SETBASE: {
      if (wp != 10 && wp != 16) return 0;
      auto& s = Data(h);
      int old = s.base;
      s.base = static_cast<int>(wp);
      ShowInBuddy(h);
      return old;
    }
    case UDM_GETBASE: return Data(h).base;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

bool UpDownUserPress(HWND h, bool up) {
  if (!IsWindowEnabled(h)) return false;
  RECT c{};
  GetClientRect(h, &c);
  int w = std::max<int>(2, c.right - c.left), ht = std::max<int>(2, c.bottom - c.top);
  POINT p = (StyleOf(h) & UDS_HORZ) ? POINT{up ? w * 3 / 4 : w / 4, ht / 2} : POINT{w / 2, up ? ht / 4 : ht * 3 / 4};
  // A control too small to have halves is pressed by its keys.
  if ((StyleOf(h) & UDS_HORZ) ? c.right - c.left < 2 : c.bottom - c.top < 2) {
    bool horz = StyleOf(h) & UDS_HORZ;
    WPARAM key = horz ? (up ? VK_RIGHT : VK_LEFT) : (up ? VK_UP : VK_DOWN);
    SendMessageW(h, WM_KEYDOWN, key, 1);
    SendMessageW(h, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    return true;
  }
  PointerTo(h, MAKELPARAM(p.x, p.y));
  SendMessageW(h, WM_LBUTTONDOWN, 0x0001, MAKELPARAM(p.x, p.y));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  return true;
}

}  // namespace plat::user
