// Common dialogs, the work area, activation contexts, the mouse (leave, hover, the window under a
// point), last active pop-ups and animations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/user/tests/recorder.h"
#include "plat/clock.h"
#include "plat/paths.h"
#include "plat/ui_test.h"
#include "win/commdlg.h"
#include "win/gdi.h"

namespace {

namespace fs = std::filesystem;
using usertest::Recorder;

class Misc : public usertest::UserTest {
 protected:
  void TearDown() override {
    // The tests' answers see their locals, which are gone by now.
    Recorder::Get().answer = nullptr;
    UserTest::TearDown();
    plat::ui::ClearFileDialogs();
    plat::ui::ClearColorDialogs();
    plat::ui::ClearAnimations();
  }
  void MakeFile(const char16_t* path) {
    auto host = plat::HostPath(path);
    fs::create_directories(host->parent_path());
    std::ofstream(*host) << "x";
  }
};

TEST_F(Misc, OpenFileDialogAnsweredByTheScript) {
  MakeFile(u"C:\\Data\\logo.bmp");
  struct Case {
    const char* what;
    std::optional<std::u16string> answer;
    DWORD flags;
    DWORD size;
    DWORD buffer;
    BOOL result;
    DWORD error;
    std::u16string file;
  };
  const Case cases[] = {
      {"chosen", u"C:\\Data\\logo.bmp", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, sizeof(OPENFILENAMEW), 260, TRUE, 0,
       u"C:\\Data\\logo.bmp"},
      {"old structure size", u"C:\\Data\\logo.bmp", 0, OPENFILENAME_SIZE_VERSION_400W, 260, TRUE, 0,
       u"C:\\Data\\logo.bmp"},
      {"cancelled", std::nullopt, 0, sizeof(OPENFILENAMEW), 260, FALSE, 0, u""},
      {"missing file refused", u"C:\\Data\\none.bmp", OFN_FILEMUSTEXIST, sizeof(OPENFILENAMEW), 260, FALSE, 0, u""},
      {"missing folder refused", u"C:\\Nowhere\\a.bmp", OFN_PATHMUSTEXIST, sizeof(OPENFILENAMEW), 260, FALSE, 0, u""},
      {"buffer too small", u"C:\\Data\\logo.bmp", 0, sizeof(OPENFILENAMEW), 8, FALSE, FNERR_BUFFERTOOSMALL, u""},
      {"bad size", u"C:\\Data\\logo.bmp", 0, 100, 260, FALSE, CDERR_STRUCTSIZE, u""},
  };
  HWND owner = TopLevel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ui::ClearFileDialogs();
    if (c.answer) plat::ui::AnswerFileDialog(*c.answer);
    WCHAR file[260] = {0};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = c.size;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = u"Bitmaps (*.bmp)\0*.bmp\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = c.buffer;
    ofn.lpstrInitialDir = u"C:\\Data";
    ofn.Flags = c.flags | OFN_NOCHANGEDIR;
    EXPECT_EQ(GetOpenFileNameW(&ofn), c.result);
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    if (c.result) {
      EXPECT_EQ(std::u16string(file), c.file);
      EXPECT_EQ(ofn.nFileOffset, 8);
      EXPECT_EQ(ofn.nFileExtension, 13);
    }
    if (c.error == FNERR_BUFFERTOOSMALL) {
      EXPECT_EQ(file[0], 17);  // the characters needed
    }
    auto records = plat::ui::FileDialogs();
    if (c.error == CDERR_STRUCTSIZE) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].filter, u"Bitmaps (*.bmp)|*.bmp|All files|*.*|");
    EXPECT_EQ(records[0].initialDir, u"C:\\Data");
    EXPECT_TRUE(IsWindowEnabled(owner));  // again, once the dialog is gone
  }
}

TEST_F(Misc, ColorDialogAnsweredByTheScript) {
  COLORREF custom[16];
  std::fill(std::begin(custom), std::end(custom), RGB(255, 255, 255));
  custom[0] = RGB(1, 2, 3);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = RGB(1, 2, 3);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  plat::ui::AnswerColorDialog(RGB(9, 8, 7));
  EXPECT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(9, 8, 7));
  plat::ui::CancelColorDialog();
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_FALSE(ChooseColorW(&cc));  // nothing queued: cancelled
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(cc.rgbResult, RGB(9, 8, 7));
  auto records = plat::ui::ColorDialogs();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].initial, RGB(1, 2, 3));
  EXPECT_EQ(records[0].custom[0], RGB(1, 2, 3));
  EXPECT_EQ(records[0].custom[15], RGB(255, 255, 255));
  EXPECT_TRUE(records[0].chosen);
  EXPECT_FALSE(records[1].chosen);
  cc.lStructSize = 64;
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

TEST_F(Misc, WorkAreaAndSystemParameters) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(work.bottom, GetSystemMetrics(SM_CYSCREEN) - 40);
  ANIMATIONINFO ai{sizeof ai, 0};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETANIMATION, sizeof ai, &ai, 0));
  EXPECT_EQ(ai.iMinAnimate, 1);
  ai.cbSize = 4;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETANIMATION, sizeof ai, &ai, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &work, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SPI_VALUE));
}

TEST_F(Misc, ActivationContextsFromAManifestResource) {
  auto host = plat::HostPath(u"C:\\Vx\\paint_resources.dll");
  fs::create_directories(host->parent_path());
  fs::copy_file(fs::path(VX_USER_TEST_DIR) / "paint_resources.dll", *host, fs::copy_options::overwrite_existing);
  struct Case {
    const char16_t* source;
    int resource;
    bool made;
    DWORD error;
  };
  const Case cases[] = {
      {u"C:\\Vx\\paint_resources.dll", 2, true, 0},
      {u"C:\\Vx\\paint_resources.dll", 7, false, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"C:\\Vx\\missing.dll", 2, false, ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    ACTCTXW ctx{sizeof ctx, ACTCTX_FLAG_RESOURCE_NAME_VALID, c.source};
    ctx.lpResourceName = MAKEINTRESOURCEW(c.resource);
    SetLastError(0);
    HANDLE h = CreateActCtxW(&ctx);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.made);
    if (!c.made) {
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ULONG_PTR outer = 0, inner = 0;
    ASSERT_TRUE(ActivateActCtx(h, &outer));
    ASSERT_TRUE(ActivateActCtx(h, &inner));
    HANDLE current = nullptr;
    EXPECT_TRUE(GetCurrentActCtx(&current));
    EXPECT_EQ(current, h);
    ReleaseActCtx(current);
    // Contexts come off in the order they went on.
    EXPECT_FALSE(DeactivateActCtx(0, outer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_EARLY_DEACTIVATION));
    EXPECT_TRUE(DeactivateActCtx(0, inner));
    EXPECT_TRUE(DeactivateActCtx(0, outer));
    EXPECT_FALSE(DeactivateActCtx(0, outer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_INVALID_DEACTIVATION));
    ReleaseActCtx(h);
  }
  ACTCTXW bad{12, 0, u"C:\\Vx\\paint_resources.dll"};
  EXPECT_EQ(CreateActCtxW(&bad), INVALID_HANDLE_VALUE);
}

TEST_F(Misc, MouseLeaveAndHover) {
  plat::SetClockSpeed(1000);
  HWND a = TopLevel(u"A"), b = TopLevel(u"B");
  ASSERT_TRUE(plat::ui::MoveMouse(a, POINT{5, 5}));
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE | TME_HOVER, a, 20};
  ASSERT_TRUE(TrackMouseEvent(&t));
  TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
  ASSERT_TRUE(TrackMouseEvent(&q));
  EXPECT_EQ(q.hwndTrack, a);
  EXPECT_EQ(q.dwFlags, static_cast<DWORD>(TME_LEAVE | TME_HOVER));
  // The hover comes through the loop once the mouse rested for the hover time.
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0)) {
    DispatchMessageW(&m);
    if (m.message == WM_MOUSEHOVER) break;
  }
  EXPECT_EQ(m.hwnd, a);
  EXPECT_EQ(m.lParam, MAKELPARAM(5, 5));
  Recorder::Get().Take();
  ASSERT_TRUE(plat::ui::MoveMouse(b, POINT{1, 1}));
  ASSERT_TRUE(plat::ui::MoveMouse(a, POINT{2, 2}));
  ASSERT_TRUE(plat::ui::MoveMouse(b, POINT{1, 1}));
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  auto leaves = Recorder::Get().Only({WM_MOUSELEAVE});
  ASSERT_EQ(leaves.size(), 1u);  // reported once per request
  EXPECT_EQ(leaves[0].hwnd, a);
  // Asking while the mouse is elsewhere hears of the leave at once; a cancelled request never.
  TRACKMOUSEEVENT away{sizeof away, TME_LEAVE, a, 0};
  ASSERT_TRUE(TrackMouseEvent(&away));
  TRACKMOUSEEVENT cancel{sizeof cancel, TME_CANCEL | TME_LEAVE, b, 0};
  TRACKMOUSEEVENT onB{sizeof onB, TME_LEAVE, b, 0};
  ASSERT_TRUE(TrackMouseEvent(&onB));
  ASSERT_TRUE(TrackMouseEvent(&cancel));
  ASSERT_TRUE(plat::ui::MoveMouse(a, POINT{3, 3}));
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  leaves = Recorder::Get().Only({WM_MOUSELEAVE});
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves[1].hwnd, a);
  POINT pos;
  GetCursorPos(&pos);
  POINT expect{3, 3};
  ClientToScreen(a, &expect);
  EXPECT_EQ(pos.x, expect.x);
  EXPECT_EQ(pos.y, expect.y);
}

TEST_F(Misc, ClassCursorOverTheClientArea) {
  HWND h = TopLevel(u"Cursor");
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND), wait = LoadCursorW(nullptr, IDC_WAIT);
  SetClassLongPtrW(h, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(hand));
  SetCursor(nullptr);
  ASSERT_TRUE(plat::ui::MoveMouse(h, POINT{4, 4}));
  EXPECT_EQ(GetCursor(), hand);
  // Without a class cursor the one the window chose on WM_MOUSEMOVE stays.
  EXPECT_EQ(SetClassLongW(h, GCL_HCURSOR, 0), static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(hand)));
  Recorder::Get().answer = [&](HWND w, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (w == h && msg == WM_MOUSEMOVE) SetCursor(wait);
    return std::nullopt;
  };
  ASSERT_TRUE(plat::ui::MoveMouse(h, POINT{5, 5}));
  EXPECT_EQ(GetCursor(), wait);
  ASSERT_TRUE(plat::ui::MoveMouse(h, POINT{6, 6}));
  EXPECT_EQ(GetCursor(), wait);
}

TEST_F(Misc, AButtonHoldsTheMouseWhilePressed) {
  HWND parent = TopLevel(u"Capture");
  HWND b = Child(parent, u"Button", u"Go", BS_PUSHBUTTON, 5, 10, 10);
  auto pushed = [&] { return (SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; };
  SendMessageW(b, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(GetCapture(), b);
  EXPECT_TRUE(pushed());
  // The button follows the pointer while it holds the mouse.
  struct Step {
    POINT at;  // in the parent's client area
    bool pushed;
  };
  const Step steps[] = {{{200, 150}, false}, {{15, 15}, true}, {{200, 150}, false}};
  for (const Step& st : steps) {
    ASSERT_TRUE(plat::ui::MoveMouse(parent, st.at));
    EXPECT_EQ(pushed(), st.pushed) << st.at.x;
  }
  Recorder::Get().Take();
  SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(190, 140));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(Recorder::Get().Notifications(parent).empty());  // released away from the button
  // A click from the test API happens over the control's middle.
  ASSERT_TRUE(plat::ui::Click(b));
  EXPECT_EQ(Recorder::Get().Notifications(parent), std::vector<WORD>{BN_CLICKED});
  POINT pos;
  GetCursorPos(&pos);
  EXPECT_EQ(WindowFromPoint(pos), b);
}

TEST_F(Misc, WindowUnderAPoint) {
  HWND top = CreateWindowExW(0, u"Recorder", u"Under", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
  windows_.push_back(top);
  HWND button = CreateWindowExW(0, u"Button", u"B", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top, nullptr, nullptr, nullptr);
  HWND label = CreateWindowExW(0, u"Static", u"L", WS_CHILD | WS_VISIBLE, 70, 10, 50, 20, top, nullptr, nullptr, nullptr);
  HWND off = CreateWindowExW(0, u"Button", u"D", WS_CHILD | WS_VISIBLE | WS_DISABLED, 130, 10, 50, 20, top, nullptr,
                             nullptr, nullptr);
  struct Case {
    POINT at;
    HWND want;
  };
  const Case cases[] = {{{115, 115}, button}, {{175, 115}, top},  // a static lets the mouse through
                        {{235, 115}, top},    {{150, 180}, top}, {{50, 50}, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(WindowFromPoint(c.at), c.want) << c.at.x;
  (void)label;
  (void)off;
}

TEST_F(Misc, LastActivePopupAndAnimations) {
  HWND owner = TopLevel(u"Owner");
  HWND popup = CreateWindowExW(0, u"Recorder", u"Popup", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, owner, nullptr, nullptr,
                               nullptr);
  windows_.push_back(popup);
  EXPECT_EQ(GetLastActivePopup(owner), popup);
  ShowWindow(popup, SW_HIDE);
  EXPECT_EQ(GetLastActivePopup(owner), owner);
  // AnimateWindow shows at once and refuses to show what is shown.
  EXPECT_TRUE(AnimateWindow(popup, 200, AW_SLIDE | AW_VER_NEGATIVE));
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_FALSE(AnimateWindow(popup, 200, AW_SLIDE | AW_VER_NEGATIVE));
  EXPECT_TRUE(AnimateWindow(popup, 200, AW_HIDE | AW_BLEND));
  EXPECT_FALSE(IsWindowVisible(popup));
  RECT from{0, 0, 10, 10}, to{100, 100, 110, 110};
  EXPECT_TRUE(DrawAnimatedRects(owner, IDANI_CAPTION, &from, &to));
  auto records = plat::ui::Animations();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].flags, static_cast<DWORD>(AW_SLIDE | AW_VER_NEGATIVE));
  EXPECT_TRUE(records[2].rects);
  EXPECT_EQ(records[2].to.left, 100);
}

}  // namespace
