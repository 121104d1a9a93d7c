// Painting: when WM_PAINT comes, what BeginPaint gives, the pixels windows and controls leave,
// the colours parents choose, owner drawing, window regions and PNG pictures.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

#include "platform/user/tests/recorder.h"
#include "plat/ui_test.h"
#include "win/gdi.h"

namespace {

using usertest::Recorder;

constexpr COLORREF kBack = RGB(10, 20, 30);

void RegisterPaintClass() {
  static bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Recorder::Proc;
    wc.hbrBackground = CreateSolidBrush(kBack);
    wc.lpszClassName = u"PaintTest";
    return RegisterClassExW(&wc) != 0;
  }();
  ASSERT_TRUE(done);
}

// The messages the thread's loop hands out until it has none.
std::vector<UINT> Pump() {
  std::vector<UINT> got;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(m.message);
    DispatchMessageW(&m);
  }
  return got;
}

class Paint : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    RegisterPaintClass();
  }
  void TearDown() override {
    // The tests' answers see their locals, which are gone by now.
    Recorder::Get().answer = nullptr;
    UserTest::TearDown();
    for (HGDIOBJ o : objects_) DeleteObject(o);
  }
  HWND Window(int w, int h, DWORD style = WS_POPUP | WS_VISIBLE) {
    HWND hwnd = CreateWindowExW(0, u"PaintTest", u"", style, 5, 5, w, h, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(hwnd);
    return hwnd;
  }
  HBRUSH Brush(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    objects_.push_back(b);
    return b;
  }
  std::vector<HGDIOBJ> objects_;
};

TEST_F(Paint, PaintComesOncePerInvalidationAfterPostedMessages) {
  HWND h = Window(8, 6);
  Pump();
  EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
  PostMessageW(h, WM_USER + 1, 0, 0);
  InvalidateRect(h, nullptr, FALSE);
  InvalidateRect(h, nullptr, TRUE);
  PostMessageW(h, WM_USER + 2, 0, 0);
  EXPECT_EQ(Pump(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_PAINT}));
  EXPECT_EQ(Pump(), std::vector<UINT>{});
  InvalidateRect(h, nullptr, FALSE);
  EXPECT_EQ(Pump(), std::vector<UINT>{WM_PAINT});
  // A hidden window is never invalid.
  ShowWindow(h, SW_HIDE);
  InvalidateRect(h, nullptr, FALSE);
  EXPECT_EQ(Pump(), std::vector<UINT>{});
  // A child of a hidden window is painted once its parent shows.
  HWND child = CreateWindowExW(0, u"PaintTest", u"", WS_CHILD | WS_VISIBLE, 0, 0, 4, 4, h, nullptr, nullptr, nullptr);
  Recorder::Get().Take();
  EXPECT_EQ(Pump(), std::vector<UINT>{});
  ShowWindow(h, SW_SHOWNA);
  Pump();
  auto painted = Recorder::Get().Only({WM_PAINT});
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_TRUE((painted[0].hwnd == h && painted[1].hwnd == child) || (painted[0].hwnd == child && painted[1].hwnd == h));
  // A picture paints what waits even inside a hidden window.
  ShowWindow(h, SW_HIDE);
  InvalidateRect(child, nullptr, TRUE);
  HDC dc = GetDC(child);
  SetPixel(dc, 1, 1, RGB(255, 0, 0));
  ReleaseDC(child, dc);
  EXPECT_EQ(plat::ui::Picture(child).At(1, 1), kBack);  // erased by the painting the picture did
}

TEST_F(Paint, BeginPaintGivesTheUpdateRectangleAndErases) {
  struct Case {
    bool whole;
    RECT invalid;
    BOOL erase;
    bool eraseAnswersZero;
    RECT paint;
    bool eraseSent;
    BOOL fErase;
  };
  const Case cases[] = {
      {true, {}, TRUE, false, {0, 0, 8, 6}, true, FALSE},
      {false, {1, 1, 3, 4}, FALSE, false, {1, 1, 3, 4}, false, FALSE},
      {false, {1, 1, 3, 4}, TRUE, true, {1, 1, 3, 4}, true, TRUE},
      {false, {-5, -5, 2, 2}, TRUE, false, {0, 0, 2, 2}, true, FALSE},
  };
  HWND h = Window(8, 6);
  Pump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.invalid.right);
    PAINTSTRUCT ps{};
    bool erased = false;
    Recorder::Get().answer = [&](HWND w, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (w != h) return std::nullopt;
      if (msg == WM_ERASEBKGND) {
        erased = true;
        if (c.eraseAnswersZero) return 0;
      }
      if (msg == WM_PAINT) {
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
      }
      return std::nullopt;
    };
    InvalidateRect(h, c.whole ? nullptr : &c.invalid, c.erase);
    Pump();
    EXPECT_TRUE(EqualRect(&ps.rcPaint, &c.paint));
    EXPECT_EQ(erased, c.eraseSent);
    EXPECT_EQ(ps.fErase, c.fErase);
    EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
  }
  // Nothing invalid: an empty paint rectangle, and drawing through the DC changes nothing.
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(IsRectEmpty(&ps.rcPaint));
  RECT all{0, 0, 8, 6};
  FillRect(dc, &all, Brush(RGB(255, 0, 0)));
  EndPaint(h, &ps);
  EXPECT_EQ(plat::ui::Picture(h).At(3, 3), kBack);
}

TEST_F(Paint, DrawingIsClippedToTheUpdateRegion) {
  HWND h = Window(8, 6);
  Pump();
  HBRUSH red = Brush(RGB(255, 0, 0));
  Recorder::Get().answer = [&](HWND w, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (w != h || msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT all{0, 0, 8, 6};
    FillRect(dc, &all, red);
    EndPaint(h, &ps);
    return 0;
  };
  RECT left{0, 0, 4, 6};
  InvalidateRect(h, &left, FALSE);
  plat::ui::Image img = plat::ui::Picture(h);
  ASSERT_EQ(img.width, 8);
  ASSERT_EQ(img.height, 6);
  for (LONG y = 0; y < 6; ++y)
    for (LONG x = 0; x < 8; ++x) EXPECT_EQ(img.At(x, y), x < 4 ? RGB(255, 0, 0) : kBack) << x << "," << y;
  // GetDC draws at once, anywhere in the client area.
  HDC dc = GetDC(h);
  SetPixel(dc, 6, 1, RGB(0, 255, 0));
  EXPECT_EQ(ReleaseDC(h, dc), 1);
  EXPECT_EQ(plat::ui::Picture(h).At(6, 1), RGB(0, 255, 0));
  EXPECT_EQ(ReleaseDC(h, dc), 0);  // once only
}

TEST_F(Paint, FrameAroundTheClientArea) {
  HWND h = Window(6, 5, WS_POPUP | WS_BORDER | WS_VISIBLE);
  plat::ui::Image img = plat::ui::Picture(h);
  ASSERT_EQ(img.width, 6);
  for (LONG y = 0; y < 5; ++y)
    for (LONG x = 0; x < 6; ++x) {
      bool edge = x == 0 || y == 0 || x == 5 || y == 4;
      EXPECT_EQ(img.At(x, y), edge ? RGB(0, 0, 0) : kBack) << x << "," << y;
    }
  // The window DC reaches the frame; the client DC starts inside it.
  HDC whole = GetWindowDC(h), client = GetDC(h);
  SetPixel(whole, 0, 0, RGB(1, 1, 1));
  SetPixel(client, 0, 0, RGB(2, 2, 2));
  ReleaseDC(h, whole);
  ReleaseDC(h, client);
  img = plat::ui::Picture(h);
  EXPECT_EQ(img.At(0, 0), RGB(1, 1, 1));
  EXPECT_EQ(img.At(1, 1), RGB(2, 2, 2));
}

TEST_F(Paint, ControlsPaintWithTheBrushTheirParentChooses) {
  struct Case {
    const char16_t* cls;
    DWORD style;
    UINT message;
    bool brushAtCorner;  // the control's bottom-right pixel shows the brush
  };
  const Case cases[] = {
      {u"Static", SS_LEFT, WM_CTLCOLORSTATIC, true},
      {u"Edit", 0, WM_CTLCOLOREDIT, true},
      {u"Edit", ES_READONLY, WM_CTLCOLORSTATIC, true},
      {u"ListBox", 0, WM_CTLCOLORLISTBOX, true},
      {u"Button", BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC, true},
      {u"Button", BS_PUSHBUTTON, WM_CTLCOLORBTN, false},
  };
  HWND parent = Window(60, 30);
  HBRUSH chosen = Brush(RGB(1, 2, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls, c.cls + std::char_traits<char16_t>::length(c.cls)) + " " + std::to_string(c.style));
    HWND child = CreateWindowExW(0, c.cls, u"", WS_CHILD | WS_VISIBLE | c.style, 10, 5, 30, 15, parent, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    std::vector<UINT> asked;
    Recorder::Get().answer = [&](HWND w, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
      if (w != parent || msg < WM_CTLCOLORMSGBOX || msg > WM_CTLCOLORSTATIC || reinterpret_cast<HWND>(lp) != child)
        return std::nullopt;
      asked.push_back(msg);
      return reinterpret_cast<LRESULT>(chosen);
    };
    plat::ui::Image img = plat::ui::Picture(parent);
    EXPECT_EQ(asked, std::vector<UINT>{c.message});
    if (c.brushAtCorner) {
      EXPECT_EQ(img.At(10 + 29, 5 + 14), RGB(1, 2, 3));
    }
    Recorder::Get().answer = nullptr;
    DestroyWindow(child);
  }
  // A parent that chooses nothing: the static takes the dialog face colour.
  HWND plain = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  EXPECT_EQ(plat::ui::Picture(parent).At(5, 5), GetSysColor(COLOR_BTNFACE));
  DestroyWindow(plain);
}

TEST_F(Paint, CheckBoxesShowTheirState) {
  HWND parent = Window(60, 20);
  HWND box = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_AUTO3STATE, 0, 0, 40, 13, parent, nullptr,
                             nullptr, nullptr);
  // The 13-pixel box at the left: a black line around white, the tick's corner at (5, 7).
  struct Case {
    UINT check;
    COLORREF tick;
  };
  const Case cases[] = {{BST_UNCHECKED, RGB(255, 255, 255)},
                        {BST_CHECKED, RGB(0, 0, 0)},
                        {BST_INDETERMINATE, GetSysColor(COLOR_BTNSHADOW)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    SendMessageW(box, BM_SETCHECK, c.check, 0);
    plat::ui::Image img = plat::ui::Picture(parent);
    EXPECT_EQ(img.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(img.At(12, 12), RGB(0, 0, 0));
    EXPECT_EQ(img.At(1, 1), RGB(255, 255, 255));
    EXPECT_EQ(img.At(5, 7), c.tick);
    EXPECT_EQ(img.At(30, 6), GetSysColor(COLOR_BTNFACE));  // past the box: the parent's colour
  }
}

TEST_F(Paint, TransparentChildrenShowTheirParent) {
  HWND parent = Window(40, 30);
  HWND label = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, 20, 10, parent, nullptr, nullptr,
                               nullptr);
  COLORREF background = RGB(200, 0, 0);
  Recorder::Get().answer = [&](HWND w, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (w != parent) return std::nullopt;
    if (msg == WM_CTLCOLORSTATIC) {
      SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    if (msg == WM_ERASEBKGND) {
      RECT all{0, 0, 40, 30};
      HBRUSH b = CreateSolidBrush(background);
      FillRect(reinterpret_cast<HDC>(wp), &all, b);
      DeleteObject(b);
      return 1;
    }
    return std::nullopt;
  };
  EXPECT_EQ(plat::ui::Picture(parent).At(20, 15), background);
  // The parent paints again under its children, and they over it.
  background = RGB(0, 200, 0);
  InvalidateRect(parent, nullptr, TRUE);
  std::vector<UINT> order;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT) order.push_back(m.hwnd == parent ? 1 : 2);
    DispatchMessageW(&m);
  }
  EXPECT_EQ(order, (std::vector<UINT>{1, 2}));
  EXPECT_EQ(plat::ui::Picture(parent).At(20, 15), background);
  (void)label;
}

struct DrawLog {
  std::vector<DRAWITEMSTRUCT> draws;
  std::vector<MEASUREITEMSTRUCT> measures;
};

TEST_F(Paint, OwnerDrawnControlsGetTheirItems) {
  HWND parent = Window(200, 120);
  DrawLog log;
  HBRUSH blue = Brush(RGB(0, 0, 255));
  Recorder::Get().answer = [&](HWND w, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (w != parent) return std::nullopt;
    if (msg == WM_MEASUREITEM) {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      log.measures.push_back(*m);
      m->itemHeight = 9;
      return TRUE;
    }
    if (msg == WM_DRAWITEM) {
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      log.draws.push_back(*d);
      FillRect(d->hDC, &d->rcItem, blue);
      return TRUE;
    }
    return std::nullopt;
  };
  auto make = [&](const char16_t* cls, DWORD style, int id, int x, int y, int w, int h) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  HWND button = make(u"Button", BS_OWNERDRAW, 7, 0, 0, 30, 12);
  HWND list = make(u"ListBox", LBS_OWNERDRAWFIXED, 8, 40, 0, 50, 40);
  HWND combo = make(u"ComboBox", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 9, 100, 0, 60, 80);
  for (ULONG_PTR data : {0x11u, 0x22u, 0x33u}) SendMessageW(list, LB_ADDSTRING, 0, static_cast<LPARAM>(data));
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  for (const char16_t* t : {u"A4", u"Letter", u"Legal"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendMessageW(combo, CB_SETITEMDATA, 2, 0x99);
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  // The list and the combo box measure their items once, when they are made.
  ASSERT_EQ(log.measures.size(), 3u);
  EXPECT_EQ(log.measures[0].CtlType, static_cast<UINT>(ODT_LISTBOX));
  EXPECT_EQ(log.measures[0].CtlID, 8u);
  EXPECT_EQ(log.measures[1].itemID, static_cast<UINT>(-1));  // the combo box's field
  plat::ui::Image img = plat::ui::Picture(parent);

  struct Want {
    HWND hwnd;
    UINT type, id, item, state;
    RECT rc;
    ULONG_PTR data;
  };
  const Want wanted[] = {
      {button, ODT_BUTTON, 7, 0, 0, {0, 0, 30, 12}, 0},
      {list, ODT_LISTBOX, 8, 0, 0, {0, 0, 50, 9}, 0x11},
      {list, ODT_LISTBOX, 8, 1, ODS_SELECTED, {0, 9, 50, 18}, 0x22},
      {list, ODT_LISTBOX, 8, 2, 0, {0, 18, 50, 27}, 0x33},
      {combo, ODT_COMBOBOX, 9, 2, ODS_COMBOBOXEDIT, {3, 3, 40, 12}, 0x99},
  };
  for (const Want& want : wanted) {
    SCOPED_TRACE(want.id * 10 + want.item);
    auto it = std::find_if(log.draws.begin(), log.draws.end(), [&](const DRAWITEMSTRUCT& d) {
      return d.hwndItem == want.hwnd && d.itemID == want.item;
    });
    ASSERT_NE(it, log.draws.end());
    EXPECT_EQ(it->CtlType, want.type);
    EXPECT_EQ(it->CtlID, want.id);
    EXPECT_EQ(it->itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
    EXPECT_EQ(it->itemState, want.state);
    EXPECT_TRUE(EqualRect(&it->rcItem, &want.rc));
    EXPECT_EQ(it->itemData, want.data);
    EXPECT_NE(it->hDC, nullptr);
  }
  // What the parent drew shows in the controls.
  EXPECT_EQ(img.At(29, 11), RGB(0, 0, 255));
  EXPECT_EQ(img.At(40 + 49, 26), RGB(0, 0, 255));

  // A closed combo box shows its field only; dropped down, its items below the field.
  EXPECT_EQ(img.At(100 + 30, 40), kBack);
  log.draws.clear();
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  img = plat::ui::Picture(parent);
  std::vector<std::pair<UINT, UINT>> listed;  // item, state
  for (const DRAWITEMSTRUCT& d : log.draws)
    if (d.hwndItem == combo && !(d.itemState & ODS_COMBOBOXEDIT)) listed.emplace_back(d.itemID, d.itemState);
  EXPECT_EQ(listed, (std::vector<std::pair<UINT, UINT>>{{0, 0}, {1, 0}, {2, ODS_SELECTED}}));
  EXPECT_EQ(img.At(100 + 30, 20), RGB(0, 0, 255));
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);

  // States follow the focus and the enabled state.
  struct StateCase {
    std::function<void()> act;
    UINT state;
  };
  const StateCase states[] = {
      {[&] { SetFocus(button); }, ODS_FOCUS},
      {[&] { SendMessageW(button, BM_SETSTATE, TRUE, 0); }, ODS_FOCUS | ODS_SELECTED},
      {[&] {
         SendMessageW(button, BM_SETSTATE, FALSE, 0);
         EnableWindow(button, FALSE);
       },
       ODS_DISABLED},
  };
  for (const StateCase& s : states) {
    log.draws.clear();
    s.act();
    plat::ui::Picture(parent);
    // The last drawing is what shows.
    auto it = std::find_if(log.draws.rbegin(), log.draws.rend(), [&](const DRAWITEMSTRUCT& d) { return d.hwndItem == button; });
    ASSERT_NE(it, log.draws.rend());
    EXPECT_EQ(it->itemState, s.state);
  }
}

// BM_SETSTATE draws at once, and only when the highlight changes: an owner-drawn button's parent
// is told of the selection alone, any other button paints itself before the call returns.
TEST_F(Paint, ButtonHighlightDrawsAtOnce) {
  HWND parent = Window(100, 40);
  std::vector<std::pair<UINT, UINT>> draws;  // action, state
  Recorder::Get().answer = [&](HWND w, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (w != parent || msg != WM_DRAWITEM) return std::nullopt;
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    EXPECT_NE(d->hDC, nullptr);
    draws.emplace_back(d->itemAction, d->itemState);
    return TRUE;
  };
  HWND owner = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 30, 12, parent,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
  HWND push = CreateWindowExW(0, u"Button", u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 40, 0, 40, 20, parent,
                              reinterpret_cast<HMENU>(8), nullptr, nullptr);
  Pump();
  struct Case {
    BOOL state;
    std::vector<std::pair<UINT, UINT>> draws;
  } cases[] = {
      {TRUE, {{ODA_SELECT, ODS_SELECTED}}},
      {TRUE, {}},
      {FALSE, {{ODA_SELECT, 0}}},
      {FALSE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    draws.clear();
    SendMessageW(owner, BM_SETSTATE, c.state, 0);
    EXPECT_EQ(draws, c.draws);
    EXPECT_FALSE(GetUpdateRect(owner, nullptr, FALSE));
    EXPECT_EQ((SendMessageW(owner, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0, c.state != FALSE);

    SendMessageW(push, BM_SETSTATE, c.state, 0);
    EXPECT_FALSE(GetUpdateRect(push, nullptr, FALSE));
    EXPECT_EQ(Pump(), std::vector<UINT>{});
  }
  // The pushed look differs from the raised one, and is there without painting later.
  plat::ui::Image up = plat::ui::Picture(push);
  SendMessageW(push, BM_SETSTATE, TRUE, 0);
  EXPECT_FALSE(GetUpdateRect(push, nullptr, FALSE));
  EXPECT_NE(plat::ui::Picture(push).pixels, up.pixels);
}

TEST_F(Paint, WindowRegionCutsThePicture) {
  HWND parent = Window(20, 20);
  HWND child = CreateWindowExW(0, u"PaintTest", u"", WS_CHILD | WS_VISIBLE, 4, 4, 10, 10, parent, nullptr, nullptr, nullptr);
  HDC dc = GetDC(child);
  RECT all{0, 0, 10, 10};
  FillRect(dc, &all, Brush(RGB(200, 0, 0)));
  ReleaseDC(child, dc);
  ValidateRect(child, nullptr);
  EXPECT_EQ(SetWindowRgn(child, CreateRectRgn(0, 0, 3, 2), FALSE), 1);
  plat::ui::Image img = plat::ui::Picture(parent);
  for (LONG y = 4; y < 14; ++y)
    for (LONG x = 4; x < 14; ++x)
      EXPECT_EQ(img.At(x, y), x < 7 && y < 6 ? RGB(200, 0, 0) : kBack) << x << "," << y;
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(child, copy), SIMPLEREGION);
  RECT box;
  GetRgnBox(copy, &box);
  EXPECT_EQ(box.right, 3);
  DeleteObject(copy);
}

TEST_F(Paint, PngFileHoldsThePicture) {
  HWND h = Window(7, 4, WS_POPUP | WS_BORDER | WS_VISIBLE);
  auto file = std::filesystem::temp_directory_path() / ("vx_paint_" + std::to_string(GetCurrentProcessId()) + ".png");
  ASSERT_TRUE(plat::ui::SavePng(h, file.string()));
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, file.string().c_str()));
  img.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  std::filesystem::remove(file);
  ASSERT_EQ(img.width, 7u);
  ASSERT_EQ(img.height, 4u);
  plat::ui::Image want = plat::ui::Picture(h);
  for (std::size_t i = 0; i < want.pixels.size(); ++i)
    EXPECT_EQ(RGB(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]), want.pixels[i]) << i;
  EXPECT_FALSE(plat::ui::SavePng(nullptr, file.string()));
}

}  // namespace
