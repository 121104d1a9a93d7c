#include <gtest/gtest.h>

#include "platform/user/tests/recorder.h"
#include "plat/text.h"

namespace {

using usertest::Recorder;
using usertest::Seen;

class Windows : public usertest::UserTest {};

TEST_F(Windows, ClassesAreFoundWithoutCaseAndRefuseDuplicatesAndLiveWindows) {
  for (LPCWSTR name : {u"Button", u"STATIC", u"edit", u"ComboBox", u"ListBox", u"#32770", u"recorder"}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    EXPECT_NE(GetClassInfoExW(nullptr, name, &wc), 0) << plat::ToUtf8(name);
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Mine";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  wc.lpszClassName = u"MINE";
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  HWND h = CreateWindowExW(0, u"mine", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(UnregisterClassW(u"Mine", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassW(u"Mine", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"Mine", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_EQ(CreateWindowExW(0, u"Mine", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Windows, CreationSendsItsMessagesInOrderWithTheCreateStruct) {
  int param = 5;
  HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, u"Recorder", u"Hello", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20, 300, 200,
                           nullptr, nullptr, nullptr, &param);
  ASSERT_NE(h, nullptr);
  windows_.push_back(h);
  auto seen = Recorder::Get().Only({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS});
  std::vector<UINT> order;
  for (const Seen& s : seen) order.push_back(s.msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(GetFocus(), h);
  WCHAR text[16];
  EXPECT_EQ(GetWindowTextW(h, text, 16), 5);
  EXPECT_EQ(std::u16string(text), u"Hello");
  RECT r, c;
  GetWindowRect(h, &r);
  GetClientRect(h, &c);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(c.right, 300 - 16);      // sizing frame 8 on each side
  EXPECT_EQ(c.bottom, 200 - 16 - 22);  // and the caption
}

TEST_F(Windows, CreationFailsWhenTheWindowRefusesIt) {
  struct Case {
    UINT msg;
    LRESULT answer;
  } cases[] = {{WM_NCCREATE, FALSE}, {WM_CREATE, -1}};
  for (const Case& c : cases) {
    Recorder::Get().answer = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == c.msg) return c.answer;
      return std::nullopt;
    };
    Recorder::Get().Take();
    HWND h = CreateWindowExW(0, u"Recorder", u"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(h, nullptr);
    auto seen = Recorder::Get().Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(IsWindow(seen.front().hwnd));
    EXPECT_EQ(seen.back().msg, static_cast<UINT>(WM_NCDESTROY));
  }
}

TEST_F(Windows, DestroyGoesToOwnedWindowsFirstThenParentBeforeChildrenAndNcDestroyChildrenFirst) {
  HWND top = TopLevel();
  HWND a = Child(top, u"Recorder", u"a", 0, 1);
  HWND b = Child(top, u"Recorder", u"b", 0, 2);
  HWND aa = Child(a, u"Recorder", u"aa", 0, 3);
  HWND owned = CreateWindowExW(0, u"Recorder", u"owned", WS_POPUP, 0, 0, 5, 5, a, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);  // the owner is the top-level window
  Recorder::Get().Take();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : Recorder::Get().Only({WM_DESTROY, WM_NCDESTROY})) order.push_back({s.hwnd, s.msg});
  std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {top, WM_DESTROY}, {a, WM_DESTROY}, {aa, WM_DESTROY},
      {b, WM_DESTROY},     {aa, WM_NCDESTROY},    {a, WM_NCDESTROY}, {b, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND h : {top, a, b, aa, owned}) EXPECT_FALSE(IsWindow(h));
}

LRESULT CALLBACK Doubler(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (msg == WM_USER) return 2 * CallWindowProcW(old, h, msg, wp, lp);
  return CallWindowProcW(old, h, msg, wp, lp);
}

TEST_F(Windows, WindowLongsAndSubclassing) {
  HWND top = TopLevel();
  HWND c = Child(top, u"Recorder", u"", 0, 77);
  EXPECT_EQ(GetDlgCtrlID(c), 77);
  EXPECT_EQ(GetWindowLongPtrW(c, GWLP_ID), 77);
  EXPECT_EQ(SetWindowLongPtrW(c, GWLP_ID, 78), 77);
  EXPECT_EQ(GetDlgCtrlID(c), 78);
  EXPECT_EQ(GetWindowLongPtrW(c, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
  // Extra bytes of the class: 16 of them.
  EXPECT_EQ(SetWindowLongPtrW(c, 8, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(c, 8), 1234);
  EXPECT_EQ(GetWindowLongPtrW(c, 9), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  Recorder::Get().answer = [](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) return static_cast<LRESULT>(wp) + 1;
    return std::nullopt;
  };
  auto old = SetWindowLongPtrW(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Doubler));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(Recorder::Proc));
  SetWindowLongPtrW(c, GWLP_USERDATA, old);
  EXPECT_EQ(SendMessageW(c, WM_USER, 20, 0), 42);
  // Style changes are announced.
  Recorder::Get().Take();
  SetWindowLongPtrW(c, GWL_STYLE, GetWindowLongPtrW(c, GWL_STYLE) | WS_TABSTOP);
  auto seen = Recorder::Get().Only({WM_STYLECHANGING, WM_STYLECHANGED});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg, static_cast<UINT>(WM_STYLECHANGING));
}

TEST_F(Windows, TextIsCutAtTheBuffer) {
  HWND h = TopLevel(u"Printer");
  WCHAR buf[4];
  EXPECT_EQ(GetWindowTextW(h, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"Pri");
  EXPECT_EQ(GetWindowTextLengthW(h), 7);
  EXPECT_TRUE(SetWindowTextW(h, nullptr));
  EXPECT_EQ(GetWindowTextLengthW(h), 0);
}

TEST_F(Windows, FocusMovesWithKillFocusBeforeSetFocus) {
  HWND top = TopLevel();
  HWND a = Child(top, u"Recorder", u"a", 0, 1);
  HWND b = Child(top, u"Recorder", u"b", 0, 2);
  EXPECT_EQ(SetFocus(a), top);
  Recorder::Get().Take();
  EXPECT_EQ(SetFocus(b), a);
  auto seen = Recorder::Get().Only({WM_KILLFOCUS, WM_SETFOCUS});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].hwnd, a);
  EXPECT_EQ(seen[0].msg, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(reinterpret_cast<HWND>(seen[0].wp), b);
  EXPECT_EQ(seen[1].hwnd, b);
  EXPECT_EQ(seen[1].msg, static_cast<UINT>(WM_SETFOCUS));
  EXPECT_EQ(reinterpret_cast<HWND>(seen[1].wp), a);
  EXPECT_EQ(GetFocus(), b);
  // Disabling the focus window takes the focus away; the answer is the previous disabled state.
  Recorder::Get().Take();
  EXPECT_FALSE(EnableWindow(b, FALSE));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_TRUE(EnableWindow(b, FALSE));
  EXPECT_TRUE(EnableWindow(b, TRUE));
  auto enables = Recorder::Get().Only({WM_ENABLE});
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_EQ(enables[0].wp, 0u);
  EXPECT_EQ(enables[1].wp, 1u);
  // Hiding the focus window gives the focus to its parent.
  SetFocus(a);
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(GetFocus(), top);
  EXPECT_FALSE(IsWindowVisible(a));
}

TEST_F(Windows, FamilyAndZOrder) {
  HWND top = TopLevel();
  HWND a = Child(top, u"Recorder", u"a", 0, 1);
  HWND b = Child(top, u"Recorder", u"b", 0, 2);
  HWND aa = Child(a, u"Recorder", u"aa", 0, 3);
  EXPECT_EQ(GetParent(a), top);
  EXPECT_EQ(GetParent(top), nullptr);
  EXPECT_EQ(GetAncestor(aa, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_TRUE(IsChild(top, aa));
  EXPECT_FALSE(IsChild(a, b));
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);
  EXPECT_EQ(SetParent(aa, b), a);
  EXPECT_EQ(GetParent(aa), b);
  HWND popup = CreateWindowExW(0, u"Recorder", u"p", WS_POPUP, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
  windows_.push_back(popup);
  EXPECT_EQ(GetParent(popup), top);  // a popup's parent is its owner
  EXPECT_EQ(FindWindowW(u"recorder", u"TOP"), top);
  EXPECT_EQ(FindWindowW(nullptr, u"p"), popup);
  EXPECT_EQ(FindWindowExW(top, nullptr, nullptr, u"a"), a);
  EXPECT_EQ(FindWindowExW(top, a, u"Recorder", nullptr), nullptr);  // b moved to the top
  EXPECT_EQ(FindWindowW(u"Recorder", u"none"), nullptr);
}

TEST_F(Windows, CoordinatesMapThroughParents) {
  HWND top = TopLevel(u"t", WS_POPUP | WS_BORDER | WS_VISIBLE);  // border 1
  HWND c = CreateWindowExW(0, u"Recorder", u"", WS_CHILD | WS_VISIBLE, 5, 7, 50, 30, top, nullptr, nullptr, nullptr);
  RECT r;
  GetWindowRect(c, &r);
  EXPECT_EQ(r.left, 10 + 1 + 5);
  EXPECT_EQ(r.top, 20 + 1 + 7);
  POINT p{0, 0};
  ClientToScreen(c, &p);
  EXPECT_EQ(p.x, 16);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 7);
  POINT pts[2] = {{0, 0}, {1, 1}};
  MapWindowPoints(c, top, pts, 2);
  EXPECT_EQ(pts[1].x, 6);
  EXPECT_EQ(pts[1].y, 8);
  Recorder::Get().Take();
  MoveWindow(c, 8, 9, 60, 30, TRUE);
  auto seen = Recorder::Get().Only({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE});
  std::vector<UINT> order;
  for (const Seen& s : seen) order.push_back(s.msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  RECT cr;
  GetClientRect(c, &cr);
  EXPECT_EQ(cr.right, 60);
}

}  // namespace
