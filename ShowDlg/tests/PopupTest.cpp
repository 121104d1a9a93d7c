// The pop-up's window, run in the test's own thread over the English language library and the
// Flash stand-in: its texts, toner level and animation for each status, its refresh and close
// messages, and its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ShowDlg/PopupStatus.h"
#include "ShowDlg/ShowDlgDlg.h"
#include "mfc/app.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "shared/status/DataFile.h"
#include "shared/status/Messages.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;

// Serves both as the printer's section in the data file and, through the V7200 in it, as the
// choice of vx7200sm.swf.
constexpr const char16_t* kPrinter = u"Varnex V7200";

// Covers each row of the status table, status 1 outside it, and pairs such as 80 with 1 and 2 with
// 3 that have no row and must keep the defaults.
TEST(PopupContent, StatusTable) {
  struct Case {
    UINT status, valueCode;
    bool tonerLow;
    UINT title, detail;
    const char16_t* animation;
    bool tonerTexts;
  };
  // The low toner flag is set on 1 with 5 and 4 with 1 to show that these statuses suppress the
  // extra texts, and on 2 with 2, 16 with 3 and 128 with 132 to show that others take them.
  const Case cases[] = {
      {1, 5, false, 1027, 1028, u"FatalError", false},   {1, 5, true, 1027, 1028, u"FatalError", false},
      {2, 1, false, 1051, 1052, u"FCoverOpen", false},   {2, 2, true, 1053, 1054, u"BCoverOpen", true},
      {4, 1, true, 1055, 1056, u"NoToner", false},       {4, 2, false, 1057, 1058, u"NoToner", false},
      {4, 3, false, 1059, 1060, u"Useout", false},       {8, 1, false, 1063, 1064, u"APaperOut", false},
      {8, 2, false, 1065, 1066, u"MPaperOut", false},    {16, 1, false, 1067, 1068, u"FeedErr", false},
      {16, 2, false, 1069, 1070, u"FeedJam", false},     {16, 3, true, 1071, 1072, u"MidJam", true},
      {16, 4, false, 1073, 1074, u"ExitJam", false},     {64, 1, false, 1077, 1078, u"SourceMis", false},
      {128, 131, false, 1045, 1046, u"PrintReady", false}, {128, 132, true, 1047, 1048, u"Printing", true},
      {0, 0, false, 0, 0, u"FatalError", false},         {126, 0, false, 0, 0, u"FatalError", false},
      {80, 1, false, 0, 0, u"FatalError", false},        {2, 3, false, 0, 0, u"FatalError", false},
  };
  for (const Case& c : cases) {
    // All cases share the same checks, so the trace tells which pair failed.
    SCOPED_TRACE(testing::Message() << c.status << "/" << c.valueCode << " low " << c.tonerLow);
    PopupContent p = ChoosePopupContent(c.status, c.valueCode, c.tonerLow);
    EXPECT_EQ(p.title, c.title);
    EXPECT_EQ(p.detail, c.detail);
    // Wrapped in a string so that the characters are compared and not the two pointers.
    EXPECT_EQ(std::u16string(p.animation), c.animation);
    EXPECT_EQ(p.tonerLowTexts, c.tonerTexts);
    EXPECT_EQ(p.fatalCode, c.status == 1);
  }
}

TEST(PopupContent, TonerText) {
  struct Case {
    UINT status, valueCode;
    const char16_t* remain;
    bool percentFirst;
    const char16_t* expected;
  };
  // Unknown is expected for an empty level, and also for a level of 50 when the status is 126 or
  // the pair is 128 with 128 or 129. A level of 0 is a real one and gives 0%.
  const Case cases[] = {
      {16, 3, u"7", false, u"7%"},        {16, 3, u"40", true, u"%40"},     {16, 3, u"", false, u"Unknown"},
      {128, 128, u"50", false, u"Unknown"}, {128, 129, u"50", false, u"Unknown"}, {126, 0, u"50", false, u"Unknown"},
      {128, 132, u"0", false, u"0%"},
  };
  for (const Case& c : cases) {
    // Needs no initial value: each branch of BuildTonerText begins with a copy, not with an
    // append.
    WCHAR text[128];
    BuildTonerText(c.status, c.valueCode, c.remain, c.percentFirst, u"Unknown", text, 128);
    EXPECT_EQ(std::u16string(text), c.expected) << c.status << "/" << c.valueCode << " " << plat::ToUtf8(c.remain);
  }
  WCHAR request[520];
  AnimationRequest(u"MidJam", request, 520);
  EXPECT_EQ(std::u16string(request),
            u"<invoke name=\"CallMeFromApplication\"><arguments><string>MidJam</string></arguments></invoke>");
}

// Prepares what the application sets up before its dialog: COM, the control's registration, the
// language library, the window class and the data file. Each test then writes the printer's keys,
// runs a real CShowDlgDlg modally and inspects it from a callback while it is open.
class Popup : public plat::MachineTest {
 protected:
  void SetUp() override {
    fs::path system = plat::DriveRoot() / "Windows" / "System32";
    fs::path package = plat::BuildDir() / "package" / "x64";
    // The dialog looks for its movie beside the running program, which the tests below expect to
    // be in System32.
    for (const char* file : {"Flash.ocx", "vx7200smenus.dll", "vx7200sm.swf", "vx7400sm.swf"})
      fs::copy_file(package / file, system / file, fs::copy_options::overwrite_existing);
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    HMODULE flash = LoadLibraryW(u"C:\\Windows\\System32\\Flash.ocx");
    ASSERT_NE(flash, nullptr);
    auto reg = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(flash, "DllRegisterServer")));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    // The registration outlasts the library, which COM loads again when the control is created.
    FreeLibrary(flash);
    ASSERT_TRUE(AtlAxWinInit());
    language_ = LoadLibraryW(u"C:\\Windows\\System32\\vx7200smenus.dll");
    ASSERT_NE(language_, nullptr);
    // Kept so that TearDown can put back the handle that was in force before the test.
    previous_ = AfxGetResourceHandle();
    AfxSetResourceHandle(language_);
    // Registers a copy of the standard dialog class under the pop-up's own class name, as
    // InitInstance does.
    WNDCLASSW windowClass{};
    ASSERT_TRUE(GetClassInfoW(nullptr, u"#32770", &windowClass));
    windowClass.lpszClassName = SHOWDLG_WINDOW_CLASS;
    RegisterClassW(&windowClass);
    ASSERT_TRUE(InitDataFilePath(TRUE));
    // A static member keeps its value from one test to the next, so it is set for each.
    CShowDlgDlg::percentSignFirst = false;
  }
  void TearDown() override {
    // The resource handle is switched back before the library it refers to is freed.
    AfxSetResourceHandle(previous_);
    FreeLibrary(language_);
    OleUninitialize();
  }
  static void Keys(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
    // Only the keys given are written; the others keep their values, which lets a test change a
    // single key between two refreshes.
    for (auto [key, value] : keys) WriteDataKey(kPrinter, key, value);
  }
  static std::u16string Text(HWND dialog, int id) { return ui::Inspect(ui::FindControl(dialog, id)).text; }
  static std::u16string String(UINT id) {
    WCHAR text[512] = {};
    LoadStringW(AfxGetResourceHandle(), id, text, 512);
    return text;
  }
  static std::u16string Key(const char16_t* key) {
    WCHAR text[64] = {};
    // The default tells a key that was never written from one that holds an empty value.
    GetPrivateProfileStringW(kPrinter, key, u"<absent>", text, 64, DataFilePath);
    return text;
  }
  // Runs the pop-up of printer; inside calls check while it shows. Returns DoModal's result.
  static INT_PTR Run(CShowDlgDlg& dialog, std::function<void(HWND)> inside) {
    // The callback has to be registered first, because DoModal does not return until the dialog
    // has ended.
    ui::WhenIdle([&] {
      if (inside) inside(dialog.m_hWnd);
      // wParam 1 closes the dialog whatever RunMode the test has written, so DoModal is sure to
      // return.
      if (dialog.m_hWnd) dialog.SendMessage(WM_SD_CLOSE, 1, 0);
    });
    return dialog.DoModal();
  }
  // The movie the Flash control holds and whether it plays.
  static std::u16string Movie(HWND dialog, bool* playing) {
    IUnknown* unknown = nullptr;
    if (AtlAxGetControl(ui::FindControl(dialog, 1018), &unknown) != S_OK) return u"<no control>";
    IDispatch* control = nullptr;
    unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&control));
    unknown->Release();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    control->Invoke(0x66, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    // A BSTR may be null and then means an empty string, so the pointer is tested as well as the
    // type.
    std::u16string movie = result.vt == VT_BSTR && result.bstrVal ? result.bstrVal : u"";
    // Frees the string and leaves result empty, ready for the second query.
    VariantClear(&result);
    control->Invoke(0x7D, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    *playing = result.vt == VT_BOOL && result.boolVal;
    control->Release();
    return movie;
  }

  HMODULE language_ = nullptr;
  HINSTANCE previous_ = nullptr;
};

TEST_F(Popup, ShowsTheTextsTonerAndAnimationOfEachStatusClass) {
  struct Case {
    const char16_t *status, *valueCode, *tonerLow, *remain;
    // The expected texts are loaded from the language library when the table is built, so they are
    // held as strings and follow the library's wording.
    std::u16string title, detail, toner;
    const char16_t* animation;
  };
  // Status 1 with code 5 shows the code as (005). The pair 128 with 129 has no row: its title and
  // detail consist of the low toner strings alone, and its toner text is the unknown one in spite
  // of the level 12.
  const Case cases[] = {
      {u"16", u"3", u"1", u"7", String(1071) + String(1061), String(1072) + String(1062), u"7%", u"MidJam"},
      {u"1", u"5", u"0", u"80", String(1027) + u"(005)", String(1028), u"80%", u"FatalError"},
      {u"4", u"1", u"1", u"0", String(1055), String(1056), u"0%", u"NoToner"},
      {u"2", u"2", u"", u"", String(1053), String(1054), String(1012), u"BCoverOpen"},
      {u"8", u"2", u"", u"30", String(1065), String(1066), u"30%", u"MPaperOut"},
      {u"64", u"1", u"", u"30", String(1077), String(1078), u"30%", u"SourceMis"},
      {u"128", u"132", u"1", u"12", String(1047) + String(1061), String(1048) + String(1062), u"12%", u"Printing"},
      {u"128", u"129", u"1", u"12", String(1061), String(1062), String(1012), u"FatalError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.status) + "/" + plat::ToUtf8(c.valueCode));
    // All four keys are written for each case, so none is left over from the case before. An empty
    // TonerLow does not count as 1.
    Keys({{u"Status", c.status}, {u"ValueCode", c.valueCode}, {u"TonerLow", c.tonerLow}, {u"TonerRemain", c.remain}});
    CShowDlgDlg dialog(kPrinter);
    Run(dialog, [&](HWND h) {
      EXPECT_EQ(Text(h, 1019), c.title);
      EXPECT_EQ(Text(h, 1020), c.detail);
      EXPECT_EQ(Text(h, 1021), c.toner);
      EXPECT_EQ(Text(h, 1022), kPrinter);
      EXPECT_EQ(Text(h, 1005), String(1005));
      EXPECT_EQ(ui::Inspect(h).text, std::u16string(kPrinter) + String(1014));
      EXPECT_EQ(std::u16string(dialog.LastAnimation()), c.animation);
      bool playing = false;
      EXPECT_EQ(Movie(h, &playing), u"C:\\Windows\\System32\\vx7200sm.swf");
      EXPECT_TRUE(playing);
    });
  }
}

TEST_F(Popup, NothingToShowClosesAtOnceAndKeepsTheMonitorFromStartingItAgain) {
  struct Case {
    const char16_t *status, *tonerLow;
  };
  // Status 0 closes even with low toner, 128 closes only without it, and an empty status reads as
  // 0.
  for (const Case& c : {Case{u"0", u"1"}, Case{u"128", u"0"}, Case{u"", u""}}) {
    // ShowDlgAgain starts at 0, so the 1 found afterwards must come from the dialog. Code 132 has
    // a row in the table, so the closing is not due to a lack of texts.
    Keys({{u"Status", c.status}, {u"ValueCode", u"132"}, {u"TonerLow", c.tonerLow}, {u"ShowDlgAgain", u"0"}});
    CShowDlgDlg dialog(kPrinter);
    // Stays false when the dialog ends before the idle callback gets its turn.
    bool shown = false;
    Run(dialog, [&](HWND) { shown = true; });
    EXPECT_FALSE(shown) << plat::ToUtf8(c.status);
    EXPECT_EQ(Key(u"ShowDlgAgain"), u"1");
  }
}

TEST_F(Popup, RefreshAndCloseMessages) {
  // RunMode 1 is what keeps the pop-up open at the first WM_SD_CLOSE below.
  Keys({{u"Status", u"16"}, {u"ValueCode", u"1"}, {u"TonerRemain", u"50"}, {u"RunMode", u"1"}});
  CShowDlgDlg dialog(kPrinter);
  INT_PTR result = Run(dialog, [&](HWND h) {
    ASSERT_EQ(dialog.AnimationRequests(), 1);
    // Only the toner value changed: its text alone, no animation.
    Keys({{u"TonerRemain", u"49"}});
    // wParam 1 asks for the texts only, so the request count has to stay at 1.
    dialog.SendMessage(WM_SD_REFRESH, 1, 0);
    EXPECT_EQ(Text(h, 1021), u"49%");
    EXPECT_EQ(Text(h, 1019), String(1067));
    EXPECT_EQ(dialog.AnimationRequests(), 1);
    // A new status: texts and animation.
    Keys({{u"ValueCode", u"4"}});
    dialog.SendMessage(WM_SD_REFRESH, 0, 0);
    EXPECT_EQ(Text(h, 1019), String(1073));
    EXPECT_EQ(std::u16string(dialog.LastAnimation()), u"ExitJam");
    EXPECT_EQ(dialog.AnimationRequests(), 2);
    // Back to normal while the user had opened it: it stays and shows the new status.
    Keys({{u"Status", u"128"}, {u"ValueCode", u"132"}});
    dialog.SendMessage(WM_SD_CLOSE, 0, 0);
    // Fatal on failure, because the steps after it need the window to be there still.
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(std::u16string(dialog.LastAnimation()), u"Printing");
    // Opened automatically: back to normal closes it.
    Keys({{u"RunMode", u"0"}});
    dialog.SendMessage(WM_SD_CLOSE, 0, 0);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(Key(u"ShowDlgAgain"), u"<absent>");  // closed by the monitor, not by the user
}

TEST_F(Popup, TheUsersCloseButtonWritesShowDlgAgain) {
  Keys({{u"Status", u"8"}, {u"ValueCode", u"1"}});
  CShowDlgDlg dialog(kPrinter);
  // Run is not used here: its closing message would end the dialog without the key that this test
  // looks for.
  ui::WhenIdle([&] { EXPECT_TRUE(ui::ClickId(dialog.m_hWnd, 1113)); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(Key(u"ShowDlgAgain"), u"1");
}

TEST_F(Popup, MovieByPrinterNameAndMissingMovie) {
  // Contains V7400 and not V7200, so the second name test in OnInitDialog picks the movie.
  const char16_t* printer = u"Varnex V7400 Office";
  WriteDataKey(printer, u"Status", u"2");
  WriteDataKey(printer, u"ValueCode", u"1");
  {
    // The inner scope destroys this dialog before the movie file is removed.
    CShowDlgDlg dialog(printer);
    Run(dialog, [&](HWND h) {
      bool playing = false;
      EXPECT_EQ(Movie(h, &playing), u"C:\\Windows\\System32\\vx7400sm.swf");
    });
  }
  fs::remove(plat::DriveRoot() / "Windows" / "System32" / "vx7400sm.swf");
  CShowDlgDlg dialog(printer);
  Run(dialog, [&](HWND h) {
    // Without its movie the pop-up shows its fixed texts only.
    EXPECT_EQ(Text(h, 1005), String(1005));
    EXPECT_EQ(Text(h, 1019), u"");
    // OnInitDialog returns before its first RefreshPopup, so nothing was asked of the movie and
    // the status texts were never set.
    EXPECT_EQ(dialog.AnimationRequests(), 0);
  });
}

TEST_F(Popup, PictureShowsTheBackgroundAndItsPlacementIsTheWorkAreasCorner) {
  Keys({{u"Status", u"16"}, {u"ValueCode", u"2"}, {u"TonerRemain", u"20"}});
  CShowDlgDlg dialog(kPrinter);
  Run(dialog, [&](HWND h) {
    RECT work{}, window{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(h, &window);
    // The right edge keeps a gap of 2 pixels, while the bottom edge lies flush with the work area.
    EXPECT_EQ(window.right, work.right - 2);
    EXPECT_EQ(window.bottom, work.bottom);
    // The recorded list may hold other animations, so it is searched for this window's slide of
    // 200 milliseconds.
    bool slid = false;
    for (const auto& a : ui::Animations())
      if (a.hwnd == h && !a.rects && a.time == 200 && (a.flags & (AW_SLIDE | AW_VER_NEGATIVE)) == (AW_SLIDE | AW_VER_NEGATIVE))
        slid = true;
    EXPECT_TRUE(slid);
    ui::Image picture = ui::Picture(h);
    ASSERT_GT(picture.width, 0);
    // The band at the top of the background picture and its light panel below.
    RECT client;
    GetClientRect(h, &client);
    EXPECT_EQ(picture.At(picture.width / 2, picture.height - 4), RGB(0xF2, 0xF4, 0xF8));
    // The title text is drawn in black somewhere on the panel.
    HWND title = ui::FindControl(h, 1019);
    RECT r;
    GetWindowRect(title, &r);
    // The control's place is known in screen coordinates, but the picture is read in the dialog's
    // client coordinates.
    POINT origin{r.left, r.top};
    ScreenToClient(h, &origin);
    bool black = false;
    // Both loops also stop at the picture's edge, so a control reaching past it causes no read
    // outside. One black pixel is enough.
    for (LONG y = origin.y; y < origin.y + (r.bottom - r.top) && y < picture.height; ++y)
      for (LONG x = origin.x; x < origin.x + (r.right - r.left) && x < picture.width; ++x)
        if (picture.At(x, y) == RGB(0, 0, 0)) black = true;
    EXPECT_TRUE(black);
  });
}

}  // namespace

namespace {

TEST_F(Popup, TheLinkOpensOnlyOnItsText) {
  Keys({{u"Status", u"16"}, {u"ValueCode", u"1"}});
  CShowDlgDlg dialog(kPrinter);
  Run(dialog, [&](HWND h) {
    HWND link = ui::FindControl(h, 1024);
    ASSERT_NE(link, nullptr);
    UpdateWindow(h);
    ui::Picture(h);  // painted: the link knows its text's extent now
    // The link's client area is wider than its text, so r.right - 1 is in the control but past the
    // measured extent.
    RECT r;
    GetClientRect(link, &r);
    ui::ClearShellExecutes();
    // Right of the text's end, inside the control: nothing opens.
    SendMessageW(link, WM_LBUTTONDOWN, 1, MAKELPARAM(r.right - 1, 1));
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(r.right - 1, 1));
    EXPECT_TRUE(ui::ShellExecutes().empty());
    SendMessageW(link, WM_LBUTTONDOWN, 1, MAKELPARAM(1, 1));
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    auto opened = ui::ShellExecutes();
    // Fatal on failure, because opened[0] is read next.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].verb, u"open");
    EXPECT_EQ(opened[0].file, String(1011));
  });
}

TEST_F(Popup, AButtonDrawsTheBitmapOfItsState) {
  Keys({{u"Status", u"16"}, {u"ValueCode", u"1"}});
  CShowDlgDlg dialog(kPrinter);
  Run(dialog, [&](HWND h) {
    HWND close = ui::FindControl(h, 1113);
    // Finds the object attached to the window handle; the cast gives null if it is not a picture
    // button.
    auto* button = dynamic_cast<CPictureButton*>(CWnd::FromHandlePermanent(close));
    ASSERT_NE(button, nullptr);
    SetFocus(close);
    struct Step {
      UINT message;
      UINT bitmap;  // normal 135, pressed 137, hover 136
    };
    // The order matters: the leave follows the hover to show the return to 135, and the press
    // comes last.
    const Step steps[] = {{WM_NULL, 135}, {WM_MOUSEHOVER, 136}, {WM_MOUSELEAVE, 135}, {WM_LBUTTONDOWN, 137}};
    for (const Step& step : steps) {
      // WM_NULL marks the first step, which sends nothing and checks the bitmap the button starts
      // with.
      if (step.message != WM_NULL) SendMessageW(close, step.message, step.message == WM_LBUTTONDOWN ? 1 : 0, MAKELPARAM(2, 2));
      RedrawWindow(close, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      EXPECT_EQ(button->CurrentBitmapId(), step.bitmap) << step.message;
    }
    SendMessageW(close, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  });
}

TEST_F(Popup, ALinkClickedBeforeItsFirstPaintOpensNothing) {
  CHyperlinkStatic link;
  // The parent is created without WS_VISIBLE, so its child is not painted and the link has no font
  // yet.
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 200, 40, nullptr, nullptr, nullptr, nullptr);
  HWND text = CreateWindowExW(0, u"Static", u"www.varnex.example", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, parent,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(link.SubclassWindow(text));
  link.SetLink(u"http://www.varnex.example/");
  // The style was absent at creation; subclassing adds it through PreSubclassWindow.
  EXPECT_TRUE(GetWindowLongPtrW(text, GWL_STYLE) & SS_NOTIFY);
  ui::ClearShellExecutes();
  // The point (1, 1) would hit the text if its extent were known. MeasureText gives up without a
  // font, so the hit test says no.
  SendMessageW(text, WM_LBUTTONDOWN, 1, MAKELPARAM(1, 1));
  EXPECT_TRUE(ui::ShellExecutes().empty());
  EXPECT_FALSE(link.ExtentKnown());
  // Detaches the object first, so that destroying the parent and its child no longer reaches link.
  link.UnsubclassWindow();
  DestroyWindow(parent);
}

}  // namespace
