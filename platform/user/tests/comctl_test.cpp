// The common controls against Windows' documented behaviour: classes and notification codes,
// up-downs, trackbars, progress bars, list views, tab controls, tooltips, link controls, image
// lists and controls made from a dialog template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plat/clock.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// What the parent heard: notifications with the fields that matter for each, and scroll messages.
struct Heard {
  UINT msg = 0;   // WM_NOTIFY, WM_HSCROLL or WM_VSCROLL
  UINT code = 0;  // the notification code, or the scroll code
  UINT_PTR id = 0;
  int item = -1;
  int sub = -1;
  UINT newState = 0;
  UINT oldState = 0;
  UINT changed = 0;
  int value = 0;  // a scroll's carried position, an up-down's delta
  std::u16string text;
};

struct Parent {
  static Parent& Get() {
    static Parent p;
    return p;
  }
  std::vector<Heard> heard;
  // An answer to a notification (nothing: 0).
  std::function<std::optional<LRESULT>(NMHDR*)> answer;

  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Parent& p = Get();
    if (msg == WM_HSCROLL || msg == WM_VSCROLL) {
      Heard e;
      e.msg = msg;
      e.code = LOWORD(wp);
      e.value = HIWORD(wp);
      e.id = static_cast<UINT_PTR>(GetDlgCtrlID(reinterpret_cast<HWND>(lp)));
      p.heard.push_back(e);
      return 0;
    }
    if (msg != WM_NOTIFY) return DefWindowProcW(h, msg, wp, lp);
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    Heard e;
    e.msg = msg;
    e.code = hdr->code;
    e.id = hdr->idFrom;
    switch (hdr->code) {
      case LVN_ITEMCHANGING:
      case LVN_ITEMCHANGED:
      case LVN_INSERTITEM:
      case LVN_DELETEITEM:
      case LVN_DELETEALLITEMS:
      case LVN_COLUMNCLICK: {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(lp);
        e.item = nm->iItem;
        e.sub = nm->iSubItem;
        e.newState = nm->uNewState;
        e.oldState = nm->uOldState;
        e.changed = nm->uChanged;
        break;
      }
      case LVN_ITEMACTIVATE: {
        auto* nm = reinterpret_cast<NMITEMACTIVATE*>(lp);
        e.item = nm->iItem;
        e.sub = nm->iSubItem;
        break;
      }
      case UDN_DELTAPOS: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lp);
        e.item = nm->iPos;
        e.value = nm->iDelta;
        break;
      }
      default: break;
    }
    p.heard.push_back(e);
    if (p.answer)
      if (auto a = p.answer(hdr)) return *a;
    return 0;
  }
  std::vector<UINT> Codes() const {
    std::vector<UINT> out;
    for (const Heard& h : heard) out.push_back(h.code);
    return out;
  }
  std::vector<Heard> Of(UINT code) const {
    std::vector<Heard> out;
    for (const Heard& h : heard)
      if (h.code == code && h.msg == WM_NOTIFY) out.push_back(h);
    return out;
  }
};

// How many pixels of a rectangle of the picture have a colour.
int CountColour(const plat::ui::Image& img, RECT r, COLORREF c) {
  int n = 0;
  for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, img.height); ++y)
    for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, img.width); ++x) n += img.At(x, y) == c;
  return n;
}

class CommonControls : public plat::MachineTest {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Parent::Proc;
    wc.lpszClassName = u"ComctlParent";
    RegisterClassExW(&wc);  // once per process
    Parent::Get().heard.clear();
    Parent::Get().answer = nullptr;
    parent_ = CreateWindowExW(0, u"ComctlParent", u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    Parent::Get().answer = nullptr;
    if (IsWindow(parent_)) DestroyWindow(parent_);
  }
  HWND Make(LPCWSTR cls, DWORD style, int id, LPCWSTR text = u"", int x = 10, int y = 10, int w = 300, int h = 200) {
    return CreateWindowExW(0, cls, text, style | WS_CHILD | WS_VISIBLE, x, y, w, h, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  static std::vector<Heard>& Heard_() { return Parent::Get().heard; }
  HWND parent_ = nullptr;
};

// ---- Classes and codes ----

TEST_F(CommonControls, ClassesExistAndInitChecksItsStructure) {
  for (LPCWSTR name : {u"SysListView32", u"msctls_updown32", u"msctls_trackbar32", u"msctls_progress32",
                       u"SysTabControl32", u"tooltips_class32", u"SysLink"}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    EXPECT_TRUE(GetClassInfoExW(nullptr, name, &wc)) << plat::ToUtf8(name);
  }
  struct Case {
    DWORD size;
    DWORD icc;
    BOOL ok;
  } cases[] = {{8, ICC_WIN95_CLASSES, TRUE}, {8, ICC_LINK_CLASS | ICC_LISTVIEW_CLASSES, TRUE}, {0, ICC_WIN95_CLASSES, FALSE},
               {12, ICC_WIN95_CLASSES, FALSE}};
  for (const Case& c : cases) {
    INITCOMMONCONTROLSEX icc{c.size, c.icc};
    SetLastError(0);
    EXPECT_EQ(InitCommonControlsEx(&icc), c.ok) << c.size;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
  EXPECT_FALSE(InitCommonControlsEx(nullptr));
}

TEST_F(CommonControls, NotificationCodesAreWindowsNegativeNumbers) {
  struct Case {
    UINT code;
    int value;
  } cases[] = {{NM_CLICK, -2},          {NM_DBLCLK, -3},         {NM_RETURN, -4},          {NM_RCLICK, -5},
               {NM_SETFOCUS, -7},       {NM_KILLFOCUS, -8},      {NM_CUSTOMDRAW, -12},     {LVN_ITEMCHANGING, -100},
               {LVN_ITEMCHANGED, -101}, {LVN_INSERTITEM, -102},  {LVN_DELETEITEM, -103},   {LVN_DELETEALLITEMS, -104},
               {LVN_ITEMACTIVATE, -114}, {LVN_KEYDOWN, -155},    {LVN_GETDISPINFOW, -177}, {TTN_GETDISPINFOW, -530},
               {TTN_SHOW, -521},        {TTN_POP, -522},         {TCN_SELCHANGE, -551},    {TCN_SELCHANGING, -552},
               {UDN_DELTAPOS, -722}};
  for (const Case& c : cases) EXPECT_EQ(static_cast<int>(c.code), c.value);
}

// ---- Up-downs ----

TEST_F(CommonControls, UpDownStartsAtZeroInTheRangeHundredDownToZero) {
  HWND ud = Make(UPDOWN_CLASSW, 0, 20, u"", 10, 10, 16, 24);
  int lower = -1, upper = -1;
  SendMessageW(ud, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
  EXPECT_EQ(lower, 100);
  EXPECT_EQ(upper, 0);
  EXPECT_EQ(SendMessageW(ud, UDM_GETRANGE, 0, 0), MAKELRESULT(0, 100));
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS, 0, 0), 0);
  EXPECT_EQ(SendMessageW(ud, UDM_GETBASE, 0, 0), 10);
}

TEST_F(CommonControls, UpDownAsksItsParentBeforeEveryMove) {
  struct Case {
    const char* name;
    DWORD style;
    std::optional<std::pair<int, int>> range;  // lower, upper
    int start;
    bool up;
    bool refuse;
    int delta;      // what UDN_DELTAPOS proposes
    int after;      // the position afterwards
    bool scrolled;  // WM_VSCROLL SB_THUMBPOSITION came
  } cases[] = {
      {"default range, up", 0, std::nullopt, 0, true, false, -1, 0, false},
      {"default range, down", 0, std::nullopt, 0, false, false, 1, 1, true},
      {"default range, up from 50", 0, std::nullopt, 50, true, false, -1, 49, true},
      {"refused", 0, std::nullopt, 50, false, true, 1, 50, false},
      {"plain range, up", 0, std::pair{0, 10}, 5, true, false, 1, 6, true},
      {"plain range, up at the top", 0, std::pair{0, 10}, 10, true, false, 1, 10, false},
      {"wrap past the top", UDS_WRAP, std::pair{0, 3}, 3, true, false, 1, 0, true},
      {"wrap past the bottom", UDS_WRAP, std::pair{0, 3}, 0, false, false, -1, 3, true},
  };
  for (const Case& c : cases) {
    HWND ud = Make(UPDOWN_CLASSW, c.style, 21, u"", 10, 10, 16, 24);
    if (c.range) SendMessageW(ud, UDM_SETRANGE32, static_cast<WPARAM>(c.range->first), c.range->second);
    SendMessageW(ud, UDM_SETPOS32, 0, c.start);
    Heard_().clear();
    Parent::Get().answer = [&](NMHDR* h) -> std::optional<LRESULT> {
      if (h->code == UDN_DELTAPOS) return c.refuse ? 1 : 0;
      return std::nullopt;
    };
    EXPECT_TRUE(plat::ui::Spin(ud, c.up)) << c.name;
    auto deltas = Parent::Get().Of(UDN_DELTAPOS);
    ASSERT_EQ(deltas.size(), 1u) << c.name;
    EXPECT_EQ(deltas[0].item, c.start) << c.name;
    EXPECT_EQ(deltas[0].value, c.delta) << c.name;
    EXPECT_EQ(plat::ui::InspectUpDown(ud).pos, c.after) << c.name;
    std::vector<std::pair<UINT, int>> scrolls;
    for (const Heard& h : Heard_())
      if (h.msg == WM_VSCROLL) scrolls.push_back({h.code, h.value});
    std::vector<std::pair<UINT, int>> expected;
    if (c.scrolled) expected.push_back({SB_THUMBPOSITION, c.after});
    expected.push_back({SB_ENDSCROLL, c.after});
    EXPECT_EQ(scrolls, expected) << c.name;
    DestroyWindow(ud);
  }
}

TEST_F(CommonControls, UpDownShowsItsPositionInItsBuddy) {
  struct Case {
    DWORD style;
    int base;
    int pos;
    const char16_t* text;
  } cases[] = {
      {UDS_SETBUDDYINT, 10, 1234, u"1,234"},   {UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 10, 1234, u"1234"},
      {UDS_SETBUDDYINT, 10, -5, u"-5"},        {UDS_SETBUDDYINT, 16, 1234, u"0x04D2"},
      {UDS_SETBUDDYINT, 10, 99999, u"5,000"},  // clamped to the range
  };
  for (const Case& c : cases) {
    HWND edit = Make(u"Edit", 0, 30, u"", 10, 10, 80, 20);
    HWND ud = Make(UPDOWN_CLASSW, c.style | UDS_AUTOBUDDY, 31, u"", 0, 0, 16, 20);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), edit);
    SendMessageW(ud, UDM_SETRANGE32, static_cast<WPARAM>(-10), 5000);
    SendMessageW(ud, UDM_SETBASE, static_cast<WPARAM>(c.base), 0);
    SendMessageW(ud, UDM_SETPOS32, 0, c.pos);
    WCHAR text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(std::u16string(text), c.text);
    DestroyWindow(ud);
    DestroyWindow(edit);
  }
  // The position is read back from what the user typed; text that is no number is an error.
  HWND edit = Make(u"Edit", 0, 32, u"", 10, 10, 80, 20);
  HWND ud = Make(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT, 33, u"", 0, 0, 16, 20);
  RECT er{}, ur{};
  GetWindowRect(edit, &er);
  GetWindowRect(ud, &ur);
  EXPECT_EQ(er.right - er.left, 64);  // the edit gave up the up-down's width
  EXPECT_EQ(ur.left, er.right);
  EXPECT_EQ(ur.bottom - ur.top, er.bottom - er.top);
  SendMessageW(ud, UDM_SETRANGE32, 0, 100);
  SetWindowTextW(edit, u"77");
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS, 0, 0), MAKELRESULT(77, 0));
  SetWindowTextW(edit, u"7x");
  EXPECT_EQ(HIWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 1);
  BOOL error = FALSE;
  SetWindowTextW(edit, u"500");  // out of the range
  SendMessageW(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
  EXPECT_TRUE(error);
  // A press steps from the typed number.
  SetWindowTextW(edit, u"40");
  EXPECT_TRUE(plat::ui::Spin(ud, true));
  WCHAR text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"41");
}

TEST_F(CommonControls, ArrowKeysOfTheBuddyPressTheArrows) {
  HWND edit = Make(u"Edit", 0, 34, u"", 10, 10, 80, 20);
  HWND ud = Make(UPDOWN_CLASSW, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS, 35, u"", 0, 0, 16, 20);
  SendMessageW(ud, UDM_SETRANGE32, 0, 10);
  SendMessageW(ud, UDM_SETPOS32, 0, 5);
  EXPECT_TRUE(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS);
  SetFocus(edit);
  Heard_().clear();
  EXPECT_TRUE(plat::ui::PressKey(edit, VK_UP));
  EXPECT_TRUE(plat::ui::PressKey(edit, VK_UP));
  EXPECT_TRUE(plat::ui::PressKey(edit, VK_DOWN));
  std::vector<int> deltas;
  for (const Heard& h : Parent::Get().Of(UDN_DELTAPOS)) deltas.push_back(h.value);
  EXPECT_EQ(deltas, (std::vector<int>{1, 1, -1}));
  EXPECT_EQ(plat::ui::InspectUpDown(ud).pos, 6);
  // Once the up-down is gone the edit has its own keys again.
  DestroyWindow(ud);
  Heard_().clear();
  plat::ui::PressKey(edit, VK_UP);
  EXPECT_TRUE(Parent::Get().Of(UDN_DELTAPOS).empty());
  EXPECT_FALSE(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);

  // A procedure put on the buddy after the up-down's keeps its chain when the up-down goes.
  static WNDPROC before;
  static int seen;
  seen = 0;
  HWND ud2 = Make(UPDOWN_CLASSW, UDS_ARROWKEYS, 36, u"", 0, 0, 16, 20);
  SendMessageW(ud2, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  auto later = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CHAR) ++seen;
    return CallWindowProcW(before, h, m, w, l);
  };
  before = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+later)));
  DestroyWindow(ud2);
  SetWindowTextW(edit, u"");
  EXPECT_TRUE(plat::ui::Type(edit, u"12"));
  EXPECT_EQ(seen, 2);
  WCHAR typed[8] = {};
  GetWindowTextW(edit, typed, 8);
  EXPECT_EQ(std::u16string(typed), u"12");  // the edit's own procedure still runs
}

TEST_F(CommonControls, UpDownKeepsItsAcceleration) {
  HWND ud = Make(UPDOWN_CLASSW, 0, 22, u"", 10, 10, 16, 24);
  UDACCEL got[4] = {};
  EXPECT_EQ(SendMessageW(ud, UDM_GETACCEL, 4, reinterpret_cast<LPARAM>(got)), 3);
  EXPECT_EQ(got[0].nInc, 1u);
  UDACCEL one{200, 1};
  EXPECT_TRUE(SendMessageW(ud, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&one)));
  EXPECT_EQ(SendMessageW(ud, UDM_GETACCEL, 4, reinterpret_cast<LPARAM>(got)), 1);
  EXPECT_EQ(got[0].nSec, 200u);
  EXPECT_FALSE(SendMessageW(ud, UDM_SETACCEL, 0, reinterpret_cast<LPARAM>(&one)));
  UDACCEL five{0, 5};
  SendMessageW(ud, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&five));
  SendMessageW(ud, UDM_SETRANGE32, 0, 100);
  plat::ui::Spin(ud, true);
  EXPECT_EQ(plat::ui::InspectUpDown(ud).pos, 5);
}

// ---- Trackbars and progress bars ----

TEST_F(CommonControls, TrackbarReportsEachMoveWithItsCode) {
  struct Case {
    int code;
    int to;  // for the thumb
    int after;
    std::vector<std::pair<UINT, int>> scrolls;
  } cases[] = {
      {TB_LINEDOWN, 0, 51, {{TB_LINEDOWN, 0}, {TB_ENDTRACK, 0}}},
      {TB_LINEUP, 0, 49, {{TB_LINEUP, 0}, {TB_ENDTRACK, 0}}},
      {TB_PAGEDOWN, 0, 70, {{TB_PAGEDOWN, 0}, {TB_ENDTRACK, 0}}},
      {TB_PAGEUP, 0, 30, {{TB_PAGEUP, 0}, {TB_ENDTRACK, 0}}},
      {TB_TOP, 0, 0, {{TB_TOP, 0}, {TB_ENDTRACK, 0}}},
      {TB_BOTTOM, 0, 100, {{TB_BOTTOM, 0}, {TB_ENDTRACK, 0}}},
      {TB_THUMBTRACK, 12, 12, {{TB_THUMBTRACK, 12}, {TB_THUMBPOSITION, 12}, {TB_ENDTRACK, 0}}},
      {TB_THUMBPOSITION, 150, 100, {{TB_THUMBTRACK, 100}, {TB_THUMBPOSITION, 100}, {TB_ENDTRACK, 0}}},
  };
  for (const Case& c : cases) {
    HWND tb = Make(TRACKBAR_CLASSW, 0, 40);
    SendMessageW(tb, TBM_SETPOS, TRUE, 50);
    Heard_().clear();
    EXPECT_TRUE(plat::ui::MoveTrackbar(tb, c.code, c.to)) << c.code;
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), c.after) << c.code;
    std::vector<std::pair<UINT, int>> scrolls;
    for (const Heard& h : Heard_())
      if (h.msg == WM_HSCROLL && h.id == 40) scrolls.push_back({h.code, h.value});
    EXPECT_EQ(scrolls, c.scrolls) << c.code;
    DestroyWindow(tb);
  }
}

TEST_F(CommonControls, TrackbarChannelClicksMoveByAPage) {
  HWND tb = Make(TRACKBAR_CLASSW, 0, 42, u"", 10, 10, 300, 30);
  SendMessageW(tb, TBM_SETPOS, TRUE, 50);
  struct Case {
    int x;
    int after;
    UINT code;
  } cases[] = {{20, 30, TB_PAGEUP}, {290, 50, TB_PAGEDOWN}};
  for (const Case& c : cases) {
    Heard_().clear();
    SendMessageW(tb, WM_LBUTTONDOWN, 1, MAKELPARAM(c.x, 15));
    SendMessageW(tb, WM_LBUTTONUP, 0, MAKELPARAM(c.x, 15));
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), c.after) << c.x;
    std::vector<UINT> codes;
    for (const Heard& h : Heard_())
      if (h.msg == WM_HSCROLL) codes.push_back(h.code);
    EXPECT_EQ(codes, (std::vector<UINT>{c.code, TB_ENDTRACK})) << c.x;
  }
}

TEST_F(CommonControls, TrackbarRangeLimitsThePositionAndVerticalOnesScrollVertically) {
  HWND tb = Make(TRACKBAR_CLASSW, TBS_VERT, 41);
  SendMessageW(tb, TBM_SETRANGE, TRUE, MAKELPARAM(0, 2));
  SendMessageW(tb, TBM_SETPOS, TRUE, 5);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 2);
  EXPECT_EQ(plat::ui::InspectTrackbar(tb).page, 1);  // a fifth of the range, at least 1
  SendMessageW(tb, TBM_SETPOS, TRUE, 1);
  Heard_().clear();
  plat::ui::MoveTrackbar(tb, TB_LINEUP);
  ASSERT_FALSE(Heard_().empty());
  EXPECT_EQ(Heard_()[0].msg, static_cast<UINT>(WM_VSCROLL));
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 0);
  EnableWindow(tb, FALSE);
  EXPECT_FALSE(plat::ui::MoveTrackbar(tb, TB_LINEDOWN));
}

TEST_F(CommonControls, ProgressBarAnswersWithItsPreviousValues) {
  HWND pb = Make(PROGRESS_CLASSW, 0, 50);
  struct Step {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result;
    int pos;
  } steps[] = {
      {PBM_SETRANGE, 0, MAKELPARAM(0, 100), MAKELRESULT(0, 100), 0},
      {PBM_SETSTEP, 1, 0, 10, 0},
      {PBM_SETPOS, 40, 0, 0, 40},
      {PBM_STEPIT, 0, 0, 40, 41},
      {PBM_DELTAPOS, 10, 0, 41, 51},
      {PBM_SETPOS, 500, 0, 51, 100},
      {PBM_STEPIT, 0, 0, 100, 1},  // past the end it starts again
      {PBM_SETRANGE32, 10, 20, MAKELRESULT(0, 100), 10},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(SendMessageW(pb, s.msg, s.wp, s.lp), s.result) << s.msg;
    EXPECT_EQ(SendMessageW(pb, PBM_GETPOS, 0, 0), s.pos) << s.msg;
  }
  PBRANGE r{};
  EXPECT_EQ(SendMessageW(pb, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r)), 10);
  EXPECT_EQ(r.iHigh, 20);
}

// ---- List views ----

class ListViews : public CommonControls {
 protected:
  HWND Report(DWORD style = 0, DWORD ex = 0) {
    HWND lv = Make(WC_LISTVIEWW, LVS_REPORT | style, 60, u"", 10, 10, 400, 200);
    const char16_t* names[] = {u"Name", u"Port", u"Model"};
    for (int i = 0; i < 3; ++i) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.pszText = const_cast<LPWSTR>(names[i]);
      col.cx = 100;
      EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col)), i);
    }
    if (ex) SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex);
    return lv;
  }
  int Add(HWND lv, int at, const char16_t* text, LPARAM param = 0, std::vector<const char16_t*> subs = {}) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = at;
    it.pszText = const_cast<LPWSTR>(text);
    it.lParam = param;
    int i = static_cast<int>(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    for (std::size_t k = 0; k < subs.size(); ++k) {
      LVITEMW s{};
      s.iSubItem = static_cast<int>(k) + 1;
      s.pszText = const_cast<LPWSTR>(subs[k]);
      EXPECT_TRUE(SendMessageW(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&s)));
    }
    return i;
  }
  std::vector<std::u16string> Column(HWND lv, int col) {
    std::vector<std::u16string> out;
    for (const auto& it : plat::ui::InspectListView(lv).items) out.push_back(it.texts[static_cast<std::size_t>(col)]);
    return out;
  }
};

TEST_F(ListViews, ItemsKeepTheirSubitemsWhereverTheyAreInserted) {
  HWND lv = Report();
  EXPECT_EQ(Add(lv, 0, u"b", 2, {u"IP_1", u"V7100"}), 0);
  EXPECT_EQ(Add(lv, 0, u"a", 1, {u"USB001"}), 0);
  EXPECT_EQ(Add(lv, 99, u"c", 3, {u"", u"V7300"}), 2);  // past the end: appended
  EXPECT_EQ(Column(lv, 0), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(Column(lv, 1), (std::vector<std::u16string>{u"USB001", u"IP_1", u""}));
  EXPECT_EQ(Column(lv, 2), (std::vector<std::u16string>{u"", u"V7100", u"V7300"}));
  // A subitem needs its column.
  LVITEMW bad{};
  bad.iSubItem = 3;
  bad.pszText = const_cast<LPWSTR>(u"x");
  EXPECT_FALSE(SendMessageW(lv, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&bad)));
  // Texts come back cut to the caller's buffer.
  WCHAR small[3] = {};
  LVITEMW get{};
  get.iSubItem = 1;
  get.pszText = small;
  get.cchTextMax = 3;
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&get)), 2);
  EXPECT_EQ(std::u16string(small), u"US");
  EXPECT_EQ(Parent::Get().Of(LVN_INSERTITEM).size(), 3u);
}

TEST_F(ListViews, SortedStylesPlaceItemsAndSortItemsOrdersByParameter) {
  HWND lv = Report(LVS_SORTASCENDING);
  for (const char16_t* t : {u"delta", u"Alpha", u"charlie", u"bravo"}) Add(lv, 0, t, static_cast<LPARAM>(t[0]));
  EXPECT_EQ(Column(lv, 0), (std::vector<std::u16string>{u"Alpha", u"bravo", u"charlie", u"delta"}));
  auto descending = [](LPARAM a, LPARAM b, LPARAM) -> int { return a > b ? -1 : a < b ? 1 : 0; };
  EXPECT_TRUE(SendMessageW(lv, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(+descending)));
  EXPECT_EQ(Column(lv, 0), (std::vector<std::u16string>{u"delta", u"charlie", u"bravo", u"Alpha"}));
  // By index: the comparison reads the items as they stand.
  static HWND current;
  current = lv;
  auto byText = [](LPARAM a, LPARAM b, LPARAM) -> int {
    WCHAR ta[32] = {}, tb[32] = {};
    LVITEMW it{};
    it.cchTextMax = 32;
    it.pszText = ta;
    SendMessageW(current, LVM_GETITEMTEXTW, static_cast<WPARAM>(a), reinterpret_cast<LPARAM>(&it));
    it.pszText = tb;
    SendMessageW(current, LVM_GETITEMTEXTW, static_cast<WPARAM>(b), reinterpret_cast<LPARAM>(&it));
    return std::u16string(ta).size() < std::u16string(tb).size() ? -1 : std::u16string(ta).size() > std::u16string(tb).size();
  };
  EXPECT_TRUE(SendMessageW(lv, LVM_SORTITEMSEX, 0, reinterpret_cast<LPARAM>(+byText)));
  EXPECT_EQ(Column(lv, 0), (std::vector<std::u16string>{u"delta", u"bravo", u"Alpha", u"charlie"}));
}

TEST_F(ListViews, FindItemByTextPrefixAndParameter) {
  HWND lv = Report();
  Add(lv, 0, u"Varnex V7100", 10);
  Add(lv, 1, u"Varnex V7200", 20);
  Add(lv, 2, u"other", 30);
  struct Case {
    UINT flags;
    const char16_t* text;
    LPARAM param;
    int start;
    int found;
  } cases[] = {
      {LVFI_STRING, u"varnex v7200", 0, -1, 1},
      {LVFI_STRING, u"Varnex", 0, -1, -1},
      {LVFI_PARTIAL | LVFI_STRING, u"Varnex", 0, -1, 0},
      {LVFI_PARTIAL | LVFI_STRING, u"Varnex", 0, 0, 1},
      {LVFI_PARTIAL | LVFI_STRING, u"Varnex", 0, 1, -1},
      {LVFI_PARTIAL | LVFI_STRING | LVFI_WRAP, u"Varnex", 0, 1, 0},
      {LVFI_PARAM, nullptr, 30, -1, 2},
      {LVFI_PARAM, nullptr, 40, -1, -1},
  };
  for (const Case& c : cases) {
    LVFINDINFOW f{};
    f.flags = c.flags;
    f.psz = c.text;
    f.lParam = c.param;
    EXPECT_EQ(SendMessageW(lv, LVM_FINDITEMW, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(&f)), c.found)
        << c.flags << " from " << c.start;
  }
}

TEST_F(ListViews, ClicksChangeTheSelectionWithChangingBeforeChanged) {
  HWND lv = Report(LVS_SINGLESEL);
  for (int i = 0; i < 3; ++i) Add(lv, i, u"item");
  ASSERT_TRUE(plat::ui::ClickListItem(lv, 1));
  Heard_().clear();
  ASSERT_TRUE(plat::ui::ClickListItem(lv, 2, 1));
  struct Expect {
    UINT code;
    int item;
    UINT newState, oldState;
  };
  std::vector<Expect> expected = {
      {LVN_ITEMCHANGING, 1, 0, LVIS_SELECTED | LVIS_FOCUSED},
      {LVN_ITEMCHANGED, 1, 0, LVIS_SELECTED | LVIS_FOCUSED},
      {LVN_ITEMCHANGING, 2, LVIS_SELECTED | LVIS_FOCUSED, 0},
      {LVN_ITEMCHANGED, 2, LVIS_SELECTED | LVIS_FOCUSED, 0},
      {NM_CLICK, -1, 0, 0},
  };
  std::vector<Heard> got;
  for (const Heard& h : Heard_())
    if (h.code == LVN_ITEMCHANGING || h.code == LVN_ITEMCHANGED || h.code == NM_CLICK) got.push_back(h);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, expected[i].code) << i;
    if (expected[i].code == NM_CLICK) continue;
    EXPECT_EQ(got[i].item, expected[i].item) << i;
    EXPECT_EQ(got[i].newState, expected[i].newState) << i;
    EXPECT_EQ(got[i].oldState, expected[i].oldState) << i;
    EXPECT_EQ(got[i].changed, static_cast<UINT>(LVIF_STATE)) << i;
  }
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  EXPECT_EQ(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  // A parent that refuses the change keeps the selection where it is.
  Parent::Get().answer = [](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code == LVN_ITEMCHANGING && reinterpret_cast<NMLISTVIEW*>(h)->iItem == 0) return TRUE;
    return std::nullopt;
  };
  plat::ui::ClickListItem(lv, 0);
  EXPECT_FALSE(plat::ui::InspectListView(lv).items[0].state & (LVIS_SELECTED | LVIS_FOCUSED));
}

TEST_F(ListViews, MultipleSelectionWithControlAndTheNextSelectedItem) {
  HWND lv = Report();
  for (int i = 0; i < 4; ++i) Add(lv, i, u"item");
  plat::ui::ClickListItem(lv, 1);
  plat::ui::ClickListItem(lv, 3, 0, true);
  EXPECT_EQ(plat::ui::InspectListView(lv).selected, (std::vector<int>{1, 3}));
  struct Case {
    int start;
    UINT flags;
    LRESULT next;
  } cases[] = {{-1, LVNI_SELECTED, 1}, {1, LVNI_SELECTED, 3}, {3, LVNI_SELECTED, -1}, {-1, LVNI_FOCUSED, 3},
               {-1, LVNI_ALL, 0},      {0, LVNI_ALL, 1},        {3, LVNI_ALL, -1},      {3, LVNI_ABOVE | LVNI_SELECTED, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(c.start), c.flags), c.next) << c.start << " " << c.flags;
  plat::ui::ClickListItem(lv, 3, 0, true);
  EXPECT_EQ(plat::ui::InspectListView(lv).selected, (std::vector<int>{1}));
  // A click below the last row clears the selection.
  SendMessageW(lv, WM_LBUTTONDOWN, 1, MAKELPARAM(50, 190));
  EXPECT_EQ(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0), 0);
}

TEST_F(ListViews, TypingFindsAnItemByTheStartOfItsText) {
  // The keys come quickly on the machine's clock whatever the load: a second of it lasts long.
  double speed = plat::ClockSpeed();
  ASSERT_TRUE(plat::SetClockSpeed(0.001));
  HWND lv = Report();
  for (const char16_t* t : {u"alpha", u"beta", u"bravo", u"charlie", u"bravado"}) Add(lv, 99, t);
  struct Step {
    const char16_t* typed;
    int focused;
  } steps[] = {{u"b", 1}, {u"r", 2}, {u"a", 2}, {u"v", 2}, {u"ad", 4}, {u"x", 4}};  // "bravadx": none
  for (const Step& st : steps) {
    EXPECT_TRUE(plat::ui::Type(lv, st.typed));
    EXPECT_EQ(plat::ui::InspectListView(lv).focused, st.focused) << plat::ToUtf8(st.typed);
  }
  EXPECT_EQ(plat::ui::InspectListView(lv).selected, std::vector<int>{4});
  plat::SetClockSpeed(speed);
}

TEST_F(ListViews, CheckBoxesAreStateImagesTheUserToggles) {
  HWND lv = Report(0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE);
  EXPECT_EQ(SendMessageW(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x64);
  Add(lv, 0, u"one");
  Add(lv, 1, u"two");
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));
  Heard_().clear();
  EXPECT_TRUE(plat::ui::CheckListItem(lv, 1, true));
  EXPECT_FALSE(plat::ui::CheckListItem(lv, 1, true));  // already ticked
  auto changed = Parent::Get().Of(LVN_ITEMCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].item, 1);
  EXPECT_EQ(changed[0].newState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(changed[0].oldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
  EXPECT_TRUE(plat::ui::InspectListView(lv).items[1].checked);
  EXPECT_EQ(Parent::Get().Of(NM_CLICK).size(), 1u);
  EXPECT_TRUE(Parent::Get().Of(LVN_ITEMACTIVATE).empty());  // the box is no activation
  // Space on the focused item toggles it too.
  plat::ui::ClickListItem(lv, 0);
  SendMessageW(lv, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(plat::ui::InspectListView(lv).items[0].checked);
}

TEST_F(ListViews, ActivationFollowsTheClickOrTheDoubleClick) {
  struct Case {
    DWORD ex;
    bool doubleClick;
    std::vector<UINT> codes;
  } cases[] = {
      {0, false, {NM_CLICK}},
      {0, true, {NM_CLICK, NM_DBLCLK, LVN_ITEMACTIVATE}},
      {LVS_EX_ONECLICKACTIVATE, false, {NM_CLICK, LVN_ITEMACTIVATE}},
  };
  for (const Case& c : cases) {
    HWND lv = Report(0, c.ex);
    Add(lv, 0, u"one", 0, {u"sub"});
    Heard_().clear();
    ASSERT_TRUE(c.doubleClick ? plat::ui::DoubleClickListItem(lv, 0, 1) : plat::ui::ClickListItem(lv, 0, 1));
    std::vector<UINT> codes;
    for (const Heard& h : Heard_())
      if (h.code == NM_CLICK || h.code == NM_DBLCLK || h.code == LVN_ITEMACTIVATE) codes.push_back(h.code);
    EXPECT_EQ(codes, c.codes) << c.ex;
    for (const Heard& h : Parent::Get().Of(LVN_ITEMACTIVATE)) {
      EXPECT_EQ(h.item, 0);
      EXPECT_EQ(h.sub, 1);
    }
    DestroyWindow(lv);
  }
}

TEST_F(ListViews, CallbackTextIsAskedOfTheParent) {
  HWND lv = Report();
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  it.pszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  int asked = 0;
  Parent::Get().answer = [&](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code != LVN_GETDISPINFOW) return std::nullopt;
    auto* di = reinterpret_cast<NMLVDISPINFOW*>(h);
    ++asked;
    std::u16string text = u"asked " + std::u16string(1, static_cast<char16_t>(u'0' + di->item.iSubItem));
    std::memcpy(di->item.pszText, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    if (asked == 2) di->item.mask |= LVIF_DI_SETITEM;
    return 0;
  };
  EXPECT_EQ(Column(lv, 0)[0], u"asked 0");
  EXPECT_EQ(Column(lv, 0)[0], u"asked 0");  // kept after LVIF_DI_SETITEM
  EXPECT_EQ(Column(lv, 0)[0], u"asked 0");
  EXPECT_EQ(asked, 2);
}

TEST_F(ListViews, CustomDrawAsksForEachStageTheParentWants) {
  HWND lv = Report();
  Add(lv, 0, u"one", 0, {u"http://a"});
  Add(lv, 1, u"two");
  Parent::Get().answer = [](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code != NM_CUSTOMDRAW) return std::nullopt;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
      case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        cd->clrText = cd->iSubItem == 1 ? 0xFF0000 : 0;
        return CDRF_NEWFONT;
      default: return CDRF_DODEFAULT;
    }
  };
  auto drawn = plat::ui::PaintListView(lv);
  std::vector<std::tuple<int, int, DWORD, COLORREF>> got;
  for (const auto& d : drawn) got.emplace_back(d.item, d.subItem, d.stage, d.text);
  const DWORD sub = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
  std::vector<std::tuple<int, int, DWORD, COLORREF>> expected = {
      {-1, -1, CDDS_PREPAINT, 0},          {0, 0, CDDS_ITEMPREPAINT, 0}, {0, 0, sub, 0}, {0, 1, sub, 0xFF0000},
      {0, 2, sub, 0},                      {1, 0, CDDS_ITEMPREPAINT, 0}, {1, 0, sub, 0}, {1, 1, sub, 0xFF0000},
      {1, 2, sub, 0},
  };
  EXPECT_EQ(got, expected);
  // Without item drawing only the whole control is asked.
  Parent::Get().answer = nullptr;
  EXPECT_EQ(plat::ui::PaintListView(lv).size(), 1u);
}

TEST_F(ListViews, CustomDrawAnswersDecideTheStagesThatFollow) {
  const DWORD item = CDDS_ITEMPREPAINT, itemPost = CDDS_ITEMPOSTPAINT;
  struct Case {
    LRESULT prepaint;
    LRESULT itemAnswer;
    std::vector<std::pair<int, DWORD>> stages;  // item, stage
    bool rowPainted;
  } cases[] = {
      {CDRF_DODEFAULT, 0, {{-1, CDDS_PREPAINT}}, true},
      {CDRF_SKIPDEFAULT, 0, {{-1, CDDS_PREPAINT}}, false},
      {CDRF_NOTIFYPOSTPAINT, 0, {{-1, CDDS_PREPAINT}, {-1, CDDS_POSTPAINT}}, true},
      {CDRF_NOTIFYITEMDRAW, CDRF_SKIPDEFAULT, {{-1, CDDS_PREPAINT}, {0, item}}, false},
      {CDRF_NOTIFYITEMDRAW, CDRF_NOTIFYPOSTPAINT, {{-1, CDDS_PREPAINT}, {0, item}, {0, itemPost}}, true},
  };
  for (const Case& c : cases) {
    HWND lv = Report(LVS_SHOWSELALWAYS);
    Add(lv, 0, u"only");
    ListView_SetItemState(lv, 0, LVIS_SELECTED, LVIS_SELECTED);
    Parent::Get().answer = [&](NMHDR* h) -> std::optional<LRESULT> {
      if (h->code != NM_CUSTOMDRAW) return std::nullopt;
      auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(h);
      if (cd->dwDrawStage == CDDS_PREPAINT) return c.prepaint;
      if (cd->dwDrawStage == CDDS_ITEMPREPAINT) return c.itemAnswer;
      return CDRF_DODEFAULT;
    };
    std::vector<std::pair<int, DWORD>> stages;
    for (const auto& d : plat::ui::PaintListView(lv)) stages.emplace_back(d.item, d.stage);
    EXPECT_EQ(stages, c.stages) << c.prepaint << " " << c.itemAnswer;
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    auto img = plat::ui::Picture(lv);
    EXPECT_EQ(CountColour(img, row, GetSysColor(COLOR_HIGHLIGHT)) > 0, c.rowPainted) << c.prepaint << " " << c.itemAnswer;
    Parent::Get().answer = nullptr;
    DestroyWindow(lv);
  }
}

TEST_F(ListViews, DeletingAllTellsThePerItemNoticesUnlessTheParentDeclines) {
  for (bool decline : {false, true}) {
    HWND lv = Report();
    for (int i = 0; i < 3; ++i) Add(lv, i, u"x", i);
    Heard_().clear();
    Parent::Get().answer = [&](NMHDR* h) -> std::optional<LRESULT> {
      if (h->code == LVN_DELETEALLITEMS) return decline ? TRUE : FALSE;
      return std::nullopt;
    };
    EXPECT_TRUE(SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(Parent::Get().Of(LVN_DELETEALLITEMS).size(), 1u);
    EXPECT_EQ(Parent::Get().Of(LVN_DELETEITEM).size(), decline ? 0u : 3u);
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 0);
    DestroyWindow(lv);
  }
}

TEST_F(ListViews, AutosizedColumnsFitTheirTextsAndTheLastFillsTheRest) {
  HWND lv = Report();
  Add(lv, 0, u"A rather long printer name", 0, {u"IP_10.0.0.1"});
  int wide = static_cast<int>(SendMessageW(lv, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"A rather long printer name")));
  int narrow = static_cast<int>(SendMessageW(lv, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"A")));
  EXPECT_GT(wide, narrow);
  EXPECT_GT(narrow, 0);
  EXPECT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE));
  EXPECT_GT(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 0, 0), wide);
  EXPECT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE_USEHEADER));
  RECT client{};
  GetClientRect(lv, &client);
  auto widths = plat::ui::InspectListView(lv).widths;
  EXPECT_EQ(widths[0] + widths[1] + widths[2], client.right);
  EXPECT_FALSE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 3, 50));
}

TEST_F(ListViews, AParentThatEmptiesTheListWhileNotifiedIsSafe) {
  HWND lv = Report(0, LVS_EX_ONECLICKACTIVATE | LVS_EX_CHECKBOXES);
  for (int i = 0; i < 3; ++i) Add(lv, i, u"x");
  for (UINT when : {LVN_ITEMCHANGING, LVN_ITEMCHANGED, NM_CLICK, LVN_DELETEITEM}) {
    for (int i = static_cast<int>(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0)); i < 3; ++i) Add(lv, i, u"x");
    Parent::Get().answer = [&](NMHDR* h) -> std::optional<LRESULT> {
      if (h->code == when) SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0);
      return std::nullopt;
    };
    plat::ui::ClickListItem(lv, 1);
    plat::ui::CheckListItem(lv, 2, true);
    SendMessageW(lv, LVM_DELETEITEM, 0, 0);
    EXPECT_LE(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 3) << static_cast<int>(when);
    Parent::Get().answer = nullptr;
  }
}

TEST_F(ListViews, HeaderClicksNameTheirColumn) {
  struct Case {
    DWORD style;
    int x;
    int column;  // -1: no notification
  } cases[] = {{0, 50, 0}, {0, 150, 1}, {0, 250, 2}, {0, 350, -1}, {LVS_NOSORTHEADER, 150, -1}};
  for (const Case& c : cases) {
    HWND lv = Report(c.style);
    Heard_().clear();
    SendMessageW(lv, WM_LBUTTONDOWN, 1, MAKELPARAM(c.x, 10));
    SendMessageW(lv, WM_LBUTTONUP, 0, MAKELPARAM(c.x, 10));
    auto clicks = Parent::Get().Of(LVN_COLUMNCLICK);
    ASSERT_EQ(clicks.size(), c.column < 0 ? 0u : 1u) << c.x;
    if (c.column >= 0) {
      EXPECT_EQ(clicks[0].sub, c.column) << c.x;
    }
    EXPECT_TRUE(Parent::Get().Of(NM_CLICK).empty());
    DestroyWindow(lv);
  }
}

TEST_F(ListViews, VirtualListsAreRefused) {
  EXPECT_EQ(Make(WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA, 61), nullptr);
  EXPECT_NE(Make(WC_LISTVIEWW, LVS_REPORT, 61), nullptr);
}

TEST_F(ListViews, GeometryOfTheReportView) {
  HWND lv = Report();
  for (int i = 0; i < 20; ++i) Add(lv, i, u"row");
  POINT p{};
  EXPECT_TRUE(SendMessageW(lv, LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&p)));
  RECT b{LVIR_BOUNDS, 0, 0, 0};
  EXPECT_TRUE(SendMessageW(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&b)));
  EXPECT_EQ(b.top - p.y, 2 * (b.bottom - b.top));
  EXPECT_EQ(b.right - b.left, 300);  // the three columns
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 1, 0), 100);
  LVHITTESTINFO hit{};
  hit.pt = POINT{150, (b.top + b.bottom) / 2};
  EXPECT_EQ(SendMessageW(lv, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
  EXPECT_EQ(hit.iSubItem, 1);
  // Rows below the client area come into view when clicked.
  int perPage = static_cast<int>(SendMessageW(lv, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_LT(perPage, 20);
  EXPECT_TRUE(plat::ui::ClickListItem(lv, 19));
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 20 - perPage);
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 19);
  // The pointer is where the user clicked, for a parent that asks GetCursorPos.
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(lv, &cursor);
  hit = LVHITTESTINFO{};
  hit.pt = cursor;
  EXPECT_EQ(SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 19);
}

// ---- Tab controls ----

TEST_F(CommonControls, TabChoiceMayBeRefusedAndSetCurSelTellsNobody) {
  HWND tab = Make(WC_TABCONTROLW, 0, 70);
  for (const char16_t* t : {u"Basic", u"Paper", u"Layout"}) {
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(t);
    SendMessageW(tab, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&it));
  }
  EXPECT_EQ(plat::ui::InspectTab(tab).current, 0);  // the first tab is chosen
  EXPECT_EQ(plat::ui::InspectTab(tab).texts, (std::vector<std::u16string>{u"Basic", u"Paper", u"Layout"}));
  struct Case {
    int choose;
    bool refuse;
    bool ok;
    int current;
    std::vector<UINT> codes;
  } cases[] = {
      {2, false, true, 2, {TCN_SELCHANGING, TCN_SELCHANGE}},
      {1, true, false, 2, {TCN_SELCHANGING}},
      {2, false, true, 2, {}},  // the current tab again: nothing to ask
      {5, false, false, 2, {}},
  };
  for (const Case& c : cases) {
    Heard_().clear();
    Parent::Get().answer = [&](NMHDR* h) -> std::optional<LRESULT> {
      if (h->code == TCN_SELCHANGING) return c.refuse ? TRUE : FALSE;
      return std::nullopt;
    };
    EXPECT_EQ(plat::ui::ChooseTab(tab, c.choose), c.ok) << c.choose;
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), c.current) << c.choose;
    std::vector<UINT> codes;
    for (const Heard& h : Heard_())
      if (h.code == TCN_SELCHANGING || h.code == TCN_SELCHANGE) codes.push_back(h.code);
    EXPECT_EQ(codes, c.codes) << c.choose;
  }
  Heard_().clear();
  EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 0, 0), 2);
  EXPECT_TRUE(Heard_().empty());
  // The arrow keys choose the neighbour, after TCN_KEYDOWN.
  Parent::Get().answer = nullptr;
  SetFocus(tab);
  EXPECT_TRUE(plat::ui::PressKey(tab, VK_RIGHT));
  EXPECT_EQ(Parent::Get().Codes(), (std::vector<UINT>{TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE}));
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
  RECT r{0, 0, 300, 200};
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  RECT back = r;
  SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
  EXPECT_GT(r.top, 0);
  EXPECT_EQ(back.top, 0);
  EXPECT_EQ(back.right, 300);
}

// ---- Tooltips ----

TEST_F(CommonControls, TooltipAsksTheToolsWindowForItsTextEachTime) {
  HWND icon = Make(u"Static", 0, 1447, u"", 10, 10, 18, 18);
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                             0, parent_, nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = parent_;
  ti.uId = reinterpret_cast<UINT_PTR>(icon);
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
  SendMessageW(tip, TTM_SETTIPBKCOLOR, 0x00D8F6FF, 0);
  std::vector<std::u16string> texts = {u"Media type & paper", u"Second reason"};
  std::size_t next = 0;
  std::vector<std::pair<UINT_PTR, UINT>> asked;
  Parent::Get().answer = [&](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code != TTN_GETDISPINFOW) return std::nullopt;
    auto* di = reinterpret_cast<NMTTDISPINFOW*>(h);
    asked.push_back({h->idFrom, di->uFlags});
    const std::u16string& t = texts[std::min(next++, texts.size() - 1)];
    std::memcpy(di->szText, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
    return 0;
  };
  EXPECT_EQ(plat::ui::HoverTool(tip, icon), std::optional<std::u16string>(u"Media type & paper"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, reinterpret_cast<UINT_PTR>(icon));
  EXPECT_TRUE(asked[0].second & TTF_IDISHWND);
  auto info = plat::ui::InspectTooltip(tip);
  EXPECT_TRUE(info.showing);
  EXPECT_EQ(info.maxWidth, 300);
  EXPECT_EQ(info.background, 0x00D8F6FFu);
  // Off, updated and on again: the next tip asks again.
  SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
  EXPECT_FALSE(plat::ui::HoverTool(tip, icon));
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
  EXPECT_EQ(plat::ui::HoverTool(tip, icon), std::optional<std::u16string>(u"Second reason"));
  EXPECT_EQ(asked.size(), 2u);
  // An empty answer shows no tip.
  texts = {u""};
  next = 0;
  SendMessageW(tip, TTM_POP, 0, 0);
  EXPECT_FALSE(plat::ui::HoverTool(tip, icon));
  // A structure too small for any version is refused.
  TTTOOLINFOW small = ti;
  small.cbSize = 20;
  EXPECT_FALSE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&small)));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  DestroyWindow(parent_);
  EXPECT_FALSE(IsWindow(tip));  // the owner's end is the tooltip's
}

TEST_F(CommonControls, TheTipShowsWhenThePointerRestsOnASubclassedTool) {
  HWND icon = Make(u"Static", 0, 1448, u"", 10, 10, 18, 18);
  HWND other = Make(u"Static", 0, 1449, u"", 100, 10, 18, 18);
  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent_, nullptr,
                             nullptr, nullptr);
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = parent_;
  ti.uId = reinterpret_cast<UINT_PTR>(icon);
  ti.lpszText = const_cast<LPWSTR>(u"Toner saving is on");
  ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 20);
  auto pumpUntil = [&](bool showing) {
    // The tip comes with the tooltip's timer; a guard timer bounds the wait.
    SetTimer(parent_, 99, 5000, nullptr);
    MSG m;
    while (plat::ui::InspectTooltip(tip).showing != showing && GetMessageW(&m, nullptr, 0, 0)) {
      if (m.message == WM_TIMER && m.hwnd == parent_ && m.wParam == 99) break;
      DispatchMessageW(&m);
    }
    KillTimer(parent_, 99);
    return plat::ui::InspectTooltip(tip).showing == showing;
  };
  ASSERT_TRUE(plat::ui::MoveMouse(icon, POINT{5, 5}));
  EXPECT_TRUE(pumpUntil(true));
  EXPECT_EQ(plat::ui::InspectTooltip(tip).text, u"Toner saving is on");
  EXPECT_TRUE(IsWindowVisible(tip));
  // Leaving the tool takes the tip away.
  ASSERT_TRUE(plat::ui::MoveMouse(other, POINT{5, 5}));
  EXPECT_TRUE(pumpUntil(false));
  EXPECT_FALSE(IsWindowVisible(tip));
  // The tool's own procedure still gets its messages, and gets them back when the tooltip goes.
  DestroyWindow(tip);
  EXPECT_EQ(SendMessageW(icon, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(CommonControls, TooltipTextsStoredOrFromResourcesAndPrefixes) {
  struct Case {
    DWORD style;
    const char16_t* text;
    const char16_t* shown;
  } cases[] = {{TTS_ALWAYSTIP, u"&Save\tCtrl+S", u"Save"}, {TTS_ALWAYSTIP | TTS_NOPREFIX, u"A && B", u"A && B"},
               {TTS_ALWAYSTIP, u"A && B", u"A & B"}};
  for (const Case& c : cases) {
    HWND tool = Make(u"Button", 0, 5, u"b");
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | c.style, 0, 0, 0, 0, parent_, nullptr, nullptr,
                               nullptr);
    TTTOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V1_SIZE;
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = parent_;
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    ti.lpszText = const_cast<LPWSTR>(c.text);
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(plat::ui::HoverTool(tip, tool), std::optional<std::u16string>(c.shown));
    DestroyWindow(tip);
    DestroyWindow(tool);
  }
}

// ---- Link controls ----

TEST_F(CommonControls, LinkMarkupGivesShownTextAndLinks) {
  struct Case {
    const char16_t* markup;
    const char16_t* shown;
    std::vector<std::vector<std::u16string>> links;  // text, id, url
  } cases[] = {
      {u"Read the <a>user guide</a>", u"Read the user guide", {{u"user guide", u"", u""}}},
      {u"<A HREF=\"http://x/\" id=lic>I agree</A> now", u"I agree now", {{u"I agree", u"lic", u"http://x/"}}},
      {u"<a href='u1'>one</a> and <a>two", u"one and two", {{u"one", u"", u"u1"}, {u"two", u"", u""}}},
      {u"no links < here >", u"no links < here >", {}},
      {u"<a href=\"unclosed>text", u"<a href=\"unclosed>text", {}},
  };
  for (const Case& c : cases) {
    HWND link = Make(WC_LINK, 0, 1008, c.markup, 10, 10, 300, 14);
    auto info = plat::ui::InspectLink(link);
    EXPECT_EQ(info.text, c.shown) << plat::ToUtf8(c.markup);
    ASSERT_EQ(info.links.size(), c.links.size()) << plat::ToUtf8(c.markup);
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      EXPECT_EQ(info.links[i].text, c.links[i][0]);
      EXPECT_EQ(info.links[i].id, c.links[i][1]);
      EXPECT_EQ(info.links[i].url, c.links[i][2]);
    }
    WCHAR text[64] = {};
    GetWindowTextW(link, text, 64);
    EXPECT_EQ(std::u16string(text), c.markup);  // the window text keeps the markup
    DestroyWindow(link);
  }
}

TEST_F(CommonControls, ClickOnALinkTellsTheParentWhichLink) {
  HWND link = Make(WC_LINK, 0, 1042, u"<a id=\"guide\" href=\"g.htm\">Guide</a> or <a>licence</a>", 10, 10, 300, 14);
  std::vector<std::pair<int, std::u16string>> clicks;
  Parent::Get().answer = [&](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code == NM_CLICK) {
      auto* nm = reinterpret_cast<NMLINK*>(h);
      clicks.push_back({nm->item.iLink, std::u16string(nm->item.szID) + u"|" + nm->item.szUrl});
    }
    return std::nullopt;
  };
  EXPECT_TRUE(plat::ui::ClickLink(link, 1));
  EXPECT_TRUE(plat::ui::ClickLink(link, 0));
  EXPECT_FALSE(plat::ui::ClickLink(link, 2));
  EXPECT_EQ(clicks, (std::vector<std::pair<int, std::u16string>>{{1, u"|"}, {0, u"guide|g.htm"}}));
  EXPECT_EQ(Parent::Get().Of(NM_CLICK)[0].id, 1042u);
  // A click on the plain text between the links tells nothing.
  clicks.clear();
  SendMessageW(link, WM_LBUTTONDOWN, 1, MAKELPARAM(299, 5));
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(299, 5));
  EXPECT_TRUE(clicks.empty());
}

// ---- Image lists ----

TEST_F(CommonControls, ImageListsCutBitmapsIntoImages) {
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 4);
  ASSERT_NE(il, nullptr);
  struct Case {
    int width;
    int height;
    int index;  // of the first image added, -1 for a failure
    int count;  // afterwards
  } cases[] = {{32, 16, 0, 2}, {16, 16, 2, 3}, {20, 16, -1, 3}, {48, 8, -1, 3}};
  for (const Case& c : cases) {
    HBITMAP bm = CreateBitmap(c.width, c.height, 1, 32, nullptr);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(ImageList_AddMasked(il, bm, 0x00FF00FF), c.index) << c.width;
    EXPECT_EQ(ImageList_GetImageCount(il), c.count) << c.width;
    DeleteObject(bm);  // the list keeps its own copy
  }
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(il, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_TRUE(ImageList_Remove(il, 0));
  EXPECT_EQ(ImageList_GetImageCount(il), 2);
  EXPECT_EQ(ImageList_ReplaceIcon(il, -1, reinterpret_cast<HICON>(0x1234)), -1);  // no icon
  HBITMAP color = CreateBitmap(32, 32, 1, 32, nullptr), mask = CreateBitmap(32, 32, 1, 1, nullptr);
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ImageList_AddIcon(il, icon), 2);  // a 32-pixel icon in a 16-pixel list
  EXPECT_EQ(ImageList_ReplaceIcon(il, 0, icon), 0);
  EXPECT_EQ(ImageList_ReplaceIcon(il, 7, icon), -1);
  EXPECT_EQ(ImageList_GetImageCount(il), 3);
  DestroyIcon(icon);
  DeleteObject(color);
  DeleteObject(mask);
  EXPECT_TRUE(ImageList_Destroy(il));
  SetLastError(0);
  EXPECT_EQ(ImageList_Add(il, nullptr, nullptr), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ImageList_Destroy(il));
  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR, 1, 1), nullptr);
}

// ---- Pictures ----

TEST_F(CommonControls, ControlsPaintTheirState) {
  HWND pb = Make(PROGRESS_CLASSW, 0, 80, u"", 10, 10, 202, 20);
  SendMessageW(pb, PBM_SETPOS, 50, 0);
  auto img = plat::ui::Picture(pb);
  ASSERT_EQ(img.width, 202);
  COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_GT(CountColour(img, RECT{1, 1, 101, 19}, bar), 90 * 16);  // the first half filled
  EXPECT_EQ(CountColour(img, RECT{102, 1, 201, 19}, bar), 0);      // the rest not

  HWND lv = Make(WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS, 81, u"", 10, 40, 300, 120);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.pszText = const_cast<LPWSTR>(u"Name");
  col.cx = 150;
  SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  for (int i = 0; i < 3; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(u"Printer");
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  ListView_SetItemState(lv, 1, LVIS_SELECTED, LVIS_SELECTED);
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  RECT other{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&other));
  img = plat::ui::Picture(lv);
  EXPECT_GT(CountColour(img, row, bar), 0);    // the selected row is highlighted
  EXPECT_EQ(CountColour(img, other, bar), 0);  // the next is not
  EXPECT_GT(CountColour(img, RECT{0, 0, 150, 24}, GetSysColor(COLOR_BTNFACE)), 0);  // the column header

  // A small icon from the list's image list: red where its mask lets it show.
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  std::vector<DWORD> red(16 * 16, 0x00FF0000u);
  for (int x = 0; x < 16; ++x) red[x] = 0x00FF00FFu;  // the top row is the key colour
  HBITMAP bm = CreateBitmap(16, 16, 1, 32, red.data());
  EXPECT_EQ(ImageList_AddMasked(il, bm, RGB(255, 0, 255)), 0);
  DeleteObject(bm);
  SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(il));
  LVITEMW image{};
  image.mask = LVIF_IMAGE;
  image.iItem = 2;
  image.iImage = 0;
  SendMessageW(lv, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&image));
  RECT icon{LVIR_ICON, 0, 0, 0};
  SendMessageW(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&icon));
  img = plat::ui::Picture(lv);
  EXPECT_EQ(CountColour(img, icon, RGB(255, 0, 0)), 16 * 15);
  EXPECT_EQ(CountColour(img, icon, RGB(255, 0, 255)), 0);

  HWND link = Make(WC_LINK, 0, 82, u"See <a>the guide</a>", 10, 170, 200, 14);
  img = plat::ui::Picture(link);
  EXPECT_GT(CountColour(img, RECT{0, 0, 200, 14}, GetSysColor(COLOR_HOTLIGHT)), 0);
}

// ---- Dialog templates ----

// A DLGTEMPLATE with items named by class.
std::vector<WORD> Template(const std::vector<std::tuple<std::u16string, std::u16string, DWORD, WORD>>& items) {
  std::vector<WORD> t;
  auto dword = [&](DWORD v) {
    t.push_back(static_cast<WORD>(v & 0xFFFF));
    t.push_back(static_cast<WORD>(v >> 16));
  };
  auto text = [&](const std::u16string& s) {
    for (char16_t c : s) t.push_back(c);
    t.push_back(0);
  };
  dword(WS_POPUP | WS_VISIBLE);
  dword(0);
  t.push_back(static_cast<WORD>(items.size()));
  for (int v : {0, 0, 200, 100}) t.push_back(static_cast<WORD>(v));
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  t.push_back(0);  // no title
  short y = 5;
  for (const auto& [cls, title, style, id] : items) {
    if (t.size() % 2) t.push_back(0);  // items start on a DWORD boundary
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    for (short v : {short{5}, y, short{80}, short{12}}) t.push_back(static_cast<WORD>(v));
    y = static_cast<short>(y + 14);
    t.push_back(id);
    text(cls);
    text(title);
    t.push_back(0);  // no creation data
  }
  return t;
}

TEST_F(CommonControls, DialogTemplatesMakeTheControlsByClassName) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  auto t = Template({{u"SysListView32", u"", LVS_REPORT, 1052},
                     {u"Edit", u"", 0, 1019},
                     {u"msctls_updown32", u"", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 1020},
                     {u"msctls_trackbar32", u"", 0, 1438},
                     {u"msctls_progress32", u"", 0, 1028},
                     {u"SysTabControl32", u"", 0, 1200},
                     {u"SysLink", u"<a>User guide</a>", 0, 1008}});
  auto proc = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; };
  HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(t.data()), parent_, +proc, 0);
  ASSERT_NE(dlg, nullptr);
  struct Case {
    int id;
    const char16_t* cls;
  } cases[] = {{1052, u"SysListView32"},   {1020, u"msctls_updown32"}, {1438, u"msctls_trackbar32"},
               {1028, u"msctls_progress32"}, {1200, u"SysTabControl32"}, {1008, u"SysLink"}};
  for (const Case& c : cases) {
    HWND h = GetDlgItem(dlg, c.id);
    ASSERT_NE(h, nullptr) << c.id;
    WCHAR cls[64] = {};
    GetClassNameW(h, cls, 64);
    EXPECT_EQ(std::u16string(cls), c.cls);
  }
  EXPECT_EQ(plat::ui::InspectUpDown(GetDlgItem(dlg, 1020)).buddy, GetDlgItem(dlg, 1019));
  EXPECT_EQ(plat::ui::InspectLink(GetDlgItem(dlg, 1008)).links.size(), 1u);
  // Enter on the focused link reaches the link, which tells the dialog (NM_RETURN).
  static std::vector<UINT> dialogHeard;
  dialogHeard.clear();
  SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(+[](HWND, UINT msg, WPARAM, LPARAM lp) -> INT_PTR {
    if (msg == WM_NOTIFY) dialogHeard.push_back(reinterpret_cast<NMHDR*>(lp)->code);
    if (msg == WM_COMMAND) dialogHeard.push_back(0);
    return FALSE;
  }));
  SetFocus(GetDlgItem(dlg, 1008));
  EXPECT_EQ(plat::ui::InspectLink(GetDlgItem(dlg, 1008)).links[0].state & LIS_FOCUSED, static_cast<UINT>(LIS_FOCUSED));
  EXPECT_TRUE(plat::ui::PressEnter(dlg));
  EXPECT_EQ(dialogHeard, std::vector<UINT>{NM_RETURN});
  // The copies spin of a page: its parent steps the edit on UDN_DELTAPOS.
  SendDlgItemMessageW(dlg, 1020, UDM_SETRANGE32, 1, 999);
  SendDlgItemMessageW(dlg, 1020, UDM_SETPOS32, 0, 3);
  EXPECT_TRUE(plat::ui::Spin(GetDlgItem(dlg, 1020), true));
  EXPECT_EQ(GetDlgItemInt(dlg, 1019, nullptr, FALSE), 4u);
  DestroyWindow(dlg);
}

}  // namespace
