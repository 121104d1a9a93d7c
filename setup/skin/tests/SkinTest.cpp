// The skinned button, the transparent static and the page routines on small pages of the test's
// own resources: the skins each state shows, which mouse sequences click, the radio group, the
// key filter, captions, the page picture and a frame sized to its pages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mfc/all.h"
#include "plat/testing.h"
#include "plat/ui_test.h"
#include "setup/engine/SetupUtil.h"
#include "setup/skin/PageRoutines.h"
#include "setup/skin/SkinButton.h"
#include "setup/skin/StaticTrans.h"
#include "setup/skin/tests/skintest_ids.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

namespace ui = plat::ui;

// Each skin has a brighter left part and a darker right part of the same hue. The hue tells which
// skin is shown, and the two ends tell that it is stretched over the whole control.
constexpr COLORREF kNormalLeft = RGB(200, 0, 0), kNormalRight = RGB(120, 0, 0);
constexpr COLORREF kDownLeft = RGB(200, 200, 0);
constexpr COLORREF kHoverLeft = RGB(0, 200, 0), kHoverRight = RGB(0, 120, 0);
constexpr COLORREF kDisabledLeft = RGB(0, 0, 200), kDisabledRight = RGB(0, 0, 120);
constexpr COLORREF kPageLeft = RGB(0, 200, 200), kPageRight = RGB(0, 120, 120);
// A private message the typing test posts to itself, to run a check after the input queued before
// it.
constexpr UINT kCheckNow = WM_APP + 7;

// The page under test. It wires the skinned controls, the page picture and the key filter together
// as a setup page would, and counts the clicks of one button.
class CSkinPage : public CDialog {
 public:
  CSkinPage() : CDialog(IDD_SKIN_PAGE) {}
  CxSkinButton go, off, radioA, radioB, radioC, check;
  CStaticTrans label;
  CBitmap picture;
  int goClicks = 0;
  std::function<void()> onCheckNow;

  BOOL OnInitDialog() override {
    // Must come first: the base call runs the data exchange that binds the buttons to their
    // windows, which LoadSkin works on.
    CDialog::OnInitDialog();
    picture.LoadBitmap(IDB_PAGE);
    // The check box keeps no skins: it shows the button face.
    for (CxSkinButton* b : {&go, &off, &radioA, &radioB, &radioC}) b->LoadSkin();
    return TRUE;
  }
  // Runs before a message is dispatched, so a filtered key reaches neither the focused control nor
  // the dialog's own key handling. This takes a message loop that calls PreTranslateMessage, such
  // as DoModal's.
  BOOL PreTranslateMessage(MSG* msg) override { return PageKeyFilter(this, msg); }

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDC_GO, go);
    DDX_Control(dx, IDC_OFF, off);
    DDX_Control(dx, IDC_RADIO_A, radioA);
    DDX_Control(dx, IDC_RADIO_B, radioB);
    DDX_Control(dx, IDC_RADIO_C, radioC);
    DDX_Control(dx, IDC_CHECK, check);
    DDX_Control(dx, IDC_LABEL, label);
  }
  BOOL OnEraseBkgnd(CDC* dc) {
    // Without a picture the routine paints nothing and returns FALSE, and the normal dialog
    // background is used.
    if (!PaintPageBackground(this, dc, picture)) return CDialog::OnEraseBkgnd(dc);
    return TRUE;
  }
  void OnGo() { ++goClicks; }
  LRESULT OnCheckNow(WPARAM, LPARAM) {
    // The function is empty except in the typing test, and calling an empty std::function would
    // throw.
    if (onCheckNow) onCheckNow();
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSkinPage, CDialog)
  ON_WM_ERASEBKGND()
  ON_BN_CLICKED(IDC_GO, &CSkinPage::OnGo)
  ON_MESSAGE(kCheckNow, &CSkinPage::OnCheckNow)
END_MESSAGE_MAP()

void Pump() {
  MSG m;
  // Empties the thread's queue and returns, without waiting for more. It does not call
  // PreTranslateMessage, so the page's key filter plays no part here.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The colours near the left and right ends of a control's picture, clear of its caption.
std::pair<COLORREF, COLORREF> Ends(HWND control) {
  ui::Image image = ui::Picture(control);
  // Samples one pixel inside the left and right edges, near the top; in a picture 80 wide these
  // are x = 1 and x = 78.
  return {image.At(1, 1), image.At(image.width - 2, 1)};
}

// Shows a fresh modeless page for each test and drains the queue, so that the first painting is
// done before a picture is taken.
class Skin : public plat::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page_.Create(IDD_SKIN_PAGE));
    page_.ShowWindow(SW_SHOW);
    Pump();
  }
  void TearDown() override { page_.DestroyWindow(); }
  HWND Item(int id) const { return GetDlgItem(page_.m_hWnd, id); }

  // The mouse at a point of the button (over it) or just below it, on the page, as a user's hand
  // puts it there; then the message.
  static void Mouse(HWND button, UINT message, bool over) {
    RECT rc;
    GetClientRect(button, &rc);
    // Six pixels below the bottom edge is outside the button but still close to it, as in a drag
    // that slips off.
    POINT p{rc.right / 2, over ? rc.bottom / 2 : rc.bottom + 6};
    POINT screen = p;
    ClientToScreen(button, &screen);
    // The cursor itself is moved too, so that code asking for its position agrees with the
    // coordinates in the message.
    SetCursorPos(screen.x, screen.y);
    // Moves carry the left button as held, so in these tests a move is a drag.
    WPARAM keys = message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE ? 0x0001 : 0;  // MK_LBUTTON
    // Sent straight to the button even when the point is outside, which is how a window holding
    // the mouse capture receives it.
    SendMessageW(button, message, keys, MAKELPARAM(p.x, p.y));
    Pump();
  }

  CSkinPage page_;
};

TEST_F(Skin, EachStateShowsItsSkinStretchedOverTheButton) {
  HWND go = Item(IDC_GO);
  // Taken before the pointer has been moved onto the button, to fix the resting look that later
  // steps must return to.
  EXPECT_EQ(Ends(go), std::make_pair(kNormalLeft, kNormalRight));

  // The pointer onto the button: hover skin; off it (onto the page): normal again.
  ASSERT_TRUE(ui::MoveMouse(go, POINT{4, 4}));
  Pump();
  EXPECT_TRUE(page_.go.hovering);
  EXPECT_EQ(Ends(go), std::make_pair(kHoverLeft, kHoverRight));
  ASSERT_TRUE(ui::MoveMouse(page_.m_hWnd, POINT{2, 2}));
  Pump();
  EXPECT_FALSE(page_.go.hovering);
  EXPECT_EQ(Ends(go), std::make_pair(kNormalLeft, kNormalRight));

  // Held down: the pressed skin.
  Mouse(go, WM_LBUTTONDOWN, true);
  // The left end is enough here, since its colour differs from that of every other skin.
  EXPECT_EQ(Ends(go).first, kDownLeft);
  Mouse(go, WM_LBUTTONUP, true);
  // The release happens over the button, yet the normal skin is expected and not the hover one.
  EXPECT_EQ(Ends(go).first, kNormalLeft);

  // Disabled: its own skin and an etched caption, light under grey.
  HWND off = Item(IDC_OFF);
  EXPECT_EQ(Ends(off), std::make_pair(kDisabledLeft, kDisabledRight));
  ui::Image image = ui::Picture(off);
  bool light = false, grey = false;
  // The whole picture is searched, because the place of the caption's thin strokes depends on the
  // font.
  for (COLORREF c : image.pixels) {
    light |= c == GetSysColor(COLOR_BTNHIGHLIGHT);
    grey |= c == GetSysColor(COLOR_GRAYTEXT);
  }
  EXPECT_TRUE(light);
  EXPECT_TRUE(grey);

  // Without skins the button face shows.
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  // The check box was given no skins on the page, so both ends must have the plain face colour.
  EXPECT_EQ(Ends(Item(IDC_CHECK)), std::make_pair(face, face));
}

TEST_F(Skin, OnlyAPressAndReleaseOverTheButtonClicksIt) {
  struct Step {
    UINT message;
    bool over;
  };
  // A step is a message and whether the pointer is over the button; clicks is the number of
  // BN_CLICKED notices the page must receive for the whole sequence.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int clicks;
  };
  // In the double click the first down and up give one click. The second press arrives as
  // WM_LBUTTONDBLCLK and its release must add none, so the total stays 1.
  const Case cases[] = {
      {"press and release", {{WM_LBUTTONDOWN, true}, {WM_LBUTTONUP, true}}, 1},
      {"dragged off", {{WM_LBUTTONDOWN, true}, {WM_MOUSEMOVE, false}, {WM_LBUTTONUP, false}}, 0},
      {"dragged off and back",
       {{WM_LBUTTONDOWN, true}, {WM_MOUSEMOVE, false}, {WM_MOUSEMOVE, true}, {WM_LBUTTONUP, true}},
       1},
      {"double click",
       {{WM_LBUTTONDOWN, true}, {WM_LBUTTONUP, true}, {WM_LBUTTONDBLCLK, true}, {WM_LBUTTONUP, true}},
       1},
  };
  HWND go = Item(IDC_GO);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_.goClicks = 0;
    // The steps share the button's state: what a release does depends on the press and the moves
    // before it.
    for (const Step& s : c.steps) Mouse(go, s.message, s.over);
    EXPECT_EQ(page_.goClicks, c.clicks);
    // Every sequence must end with the press forgotten and the mouse released, or the next case
    // would start in a held state.
    EXPECT_FALSE(page_.go.buttonDown);
    EXPECT_EQ(GetCapture(), nullptr);
  }

  // Keys never press it.
  page_.goClicks = 0;
  SetFocus(go);
  for (UINT key : {VK_SPACE, VK_RETURN}) {
    // Sent directly to the window, so PreTranslateMessage is passed by and the button's own key
    // handlers are tested; 1 is their answer.
    EXPECT_EQ(SendMessageW(go, WM_KEYDOWN, key, 1), 1);
    EXPECT_EQ(SendMessageW(go, WM_KEYUP, key, 1), 1);
  }
  EXPECT_EQ(page_.goClicks, 0);
}

TEST_F(Skin, LosingTheFocusWhileHeldReleasesTheMouse) {
  HWND go = Item(IDC_GO);
  Mouse(go, WM_LBUTTONDOWN, true);
  // The press must have taken the capture, otherwise the check after the focus change would prove
  // nothing.
  ASSERT_EQ(GetCapture(), go);
  SetFocus(Item(IDC_FIELD));
  EXPECT_EQ(GetCapture(), nullptr);
  // With the press forgotten, a release that comes later has no press to complete.
  EXPECT_FALSE(page_.go.buttonDown);
}

TEST_F(Skin, KindsComeFromTheStyleAndRadioButtonsClearTheirGroup) {
  // The kind has to be remembered by the button, because the check below finds the style's type
  // bits replaced by owner draw in all three.
  EXPECT_EQ(page_.go.kind, CxSkinButton::kPush);
  EXPECT_EQ(page_.radioA.kind, CxSkinButton::kRadio);
  EXPECT_EQ(page_.check.kind, CxSkinButton::kCheckBox);
  for (int id : {IDC_GO, IDC_RADIO_A, IDC_CHECK})
    EXPECT_EQ(GetWindowLongPtrW(Item(id), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW) << id;

  // Reads the three radio buttons in order A, B, C, after draining the queue so that posted work
  // is done.
  auto checks = [&] {
    Pump();
    return std::vector<LRESULT>{SendMessageW(Item(IDC_RADIO_A), BM_GETCHECK, 0, 0),
                                SendMessageW(Item(IDC_RADIO_B), BM_GETCHECK, 0, 0),
                                SendMessageW(Item(IDC_RADIO_C), BM_GETCHECK, 0, 0)};
  };
  SendMessageW(Item(IDC_RADIO_B), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(checks(), (std::vector<LRESULT>{0, 1, 0}));
  // A comes before B in the group, so clearing B shows that the walk reaches buttons on either
  // side of its start.
  SendMessageW(Item(IDC_RADIO_A), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(checks(), (std::vector<LRESULT>{1, 0, 0}));
  // A real click must have the same effect as the message: C is set and A is cleared.
  ASSERT_TRUE(ui::Click(Item(IDC_RADIO_C)));
  EXPECT_EQ(checks(), (std::vector<LRESULT>{0, 0, 1}));

  // A disabled radio button checked by the program: the group walk starting on it never comes
  // back to it, and still ends.
  EnableWindow(Item(IDC_RADIO_B), FALSE);
  SendMessageW(Item(IDC_RADIO_B), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(checks(), (std::vector<LRESULT>{0, 1, 0}));

  // A check box toggles on each click; a push button keeps no check.
  for (LRESULT expected : {1, 0}) {
    // Two clicks in turn: the first sets the check, the second clears it again.
    ASSERT_TRUE(ui::Click(Item(IDC_CHECK)));
    EXPECT_EQ(SendMessageW(Item(IDC_CHECK), BM_GETCHECK, 0, 0), expected);
  }
  SendMessageW(Item(IDC_GO), BM_SETCHECK, BST_CHECKED, 0);
  // The set message is ignored for a push button, so reading it back gives 0.
  EXPECT_EQ(SendMessageW(Item(IDC_GO), BM_GETCHECK, 0, 0), 0);
}

TEST_F(Skin, TheButtonTakesEnterDownAndEveryKeyUpBeforeTheDialog) {
  struct Case {
    UINT message;
    WPARAM key;
    BOOL taken;
  };
  const Case cases[] = {{WM_KEYDOWN, VK_RETURN, TRUE}, {WM_KEYUP, VK_RETURN, TRUE}, {WM_KEYUP, 'A', TRUE},
                        {WM_KEYDOWN, VK_SPACE, FALSE}, {WM_KEYDOWN, 'A', FALSE},    {WM_CHAR, VK_RETURN, FALSE}};
  for (const Case& c : cases) {
    // The message is handed to PreTranslateMessage and not dispatched, so the result shows just
    // whether the button claims it.
    MSG msg{Item(IDC_GO), c.message, c.key, 1, 0, {}};
    // TRUE keeps the message from the dialog, which would otherwise use Enter for its default
    // button. Enter as WM_CHAR and other keys going down are left alone.
    EXPECT_EQ(page_.go.PreTranslateMessage(&msg), c.taken) << c.message << " " << c.key;
  }
}

TEST_F(Skin, ThePagePictureFillsThePageAndShowsThroughItsTexts) {
  ui::Image image = ui::Picture(page_.m_hWnd);
  RECT window, client;
  GetWindowRect(page_.m_hWnd, &window);
  GetClientRect(page_.m_hWnd, &client);
  POINT origin{0, 0};
  ClientToScreen(page_.m_hWnd, &origin);
  // The picture covers the whole window with its frame, while the client area starts further in;
  // x0 and y0 convert client points to picture points.
  LONG x0 = origin.x - window.left, y0 = origin.y - window.top;
  EXPECT_EQ(image.At(x0 + 1, y0 + 1), kPageLeft);
  // The opposite corner has the right-hand colour, so the picture is stretched to the client size
  // and not just drawn at the origin.
  EXPECT_EQ(image.At(x0 + client.right - 2, y0 + client.bottom - 2), kPageRight);

  // The transparent label's blank end shows the picture, not a face of its own.
  RECT label;
  GetWindowRect(Item(IDC_LABEL), &label);
  // Two pixels in from the label's right end, at half height, given relative to the window's
  // corner. The label lies over the left part, so the left colour must show.
  EXPECT_EQ(image.At(label.right - 2 - window.left, (label.top + label.bottom) / 2 - window.top), kPageLeft);

  CBitmap none;
  CClientDC dc(&page_);
  // A bitmap object without a bitmap gives FALSE, the answer that sends the page back to its
  // default background.
  EXPECT_FALSE(PaintPageBackground(&page_, &dc, none));
}

TEST(PageKeys, TheFilterSwallowsItsKeyDownsOnly) {
  // lParam matters as well as the key: 'A' passes with 1, is swallowed with 0x2000, and passes
  // again with 0x20002000.
  struct Case {
    UINT message;
    WPARAM key;
    LPARAM lParam;
    bool withArrows;
    BOOL swallowed;
  };
  // The numbers are virtual-key codes, not characters, so 109 is the keypad's minus while the main
  // keyboard's is 189. The rows with key 38 differ in withArrows alone.
  const Case cases[] = {
      {WM_KEYDOWN, 13, 1, false, TRUE},   {WM_KEYDOWN, 27, 1, false, TRUE},   {WM_KEYDOWN, 32, 1, false, TRUE},
      {WM_KEYDOWN, 3, 1, false, TRUE},    {WM_KEYDOWN, 45, 1, false, TRUE},   {WM_KEYDOWN, 109, 1, false, TRUE},
      {WM_KEYDOWN, 115, 1, false, TRUE},  {WM_KEYDOWN, 'A', 1, false, FALSE}, {WM_KEYDOWN, '7', 1, false, FALSE},
      {WM_KEYDOWN, 189, 1, false, FALSE},  // the main keyboard's minus
      {WM_KEYDOWN, 190, 1, false, FALSE},  // the period
      {WM_KEYDOWN, 'A', 0x2000, false, TRUE},      {WM_KEYDOWN, 'A', 0x20002000, false, FALSE},
      {WM_KEYUP, 13, 1, false, FALSE},             {WM_CHAR, 13, 1, false, FALSE},
      {WM_SYSKEYDOWN, 115, 0x20000001, false, FALSE},  // Alt+F4 reaches the frame
      {WM_KEYDOWN, 38, 1, false, FALSE},           {WM_KEYDOWN, 38, 1, true, TRUE},
      {WM_KEYDOWN, 40, 1, true, TRUE},             {WM_KEYDOWN, 37, 1, true, FALSE},
  };
  // The extra keys a page may add to the filter: up and down. Left, 37, is not among them and
  // passes even when they are given.
  const UINT arrows[] = {38, 40};
  for (const Case& c : cases) {
    MSG msg{nullptr, c.message, c.key, c.lParam, 0, {}};
    std::span<const UINT> extra = c.withArrows ? std::span<const UINT>(arrows) : std::span<const UINT>();
    EXPECT_EQ(IsPageFilteredKey(msg, extra), c.swallowed) << c.message << " " << c.key << " " << c.lParam;
  }
}

TEST_F(Skin, TypingIntoAPageFieldPassesCharactersButNotTheFilteredKeys) {
  // The page from SetUp is not needed here: its loop would skip the key filter, so a second page
  // runs modally instead.
  page_.DestroyWindow();
  CSkinPage modal;
  std::u16string typed;
  bool open = false;
  int rounds = 0;
  // The lambdas capture these locals by reference; that holds because DoModal returns before they
  // go out of scope.
  modal.onCheckNow = [&] {
    // The characters the keys made were queued after the first round.
    if (++rounds == 1) {
      // Posting the message again puts the second round behind the character messages already in
      // the queue, so the field holds its final text by then.
      PostMessageW(modal.m_hWnd, kCheckNow, 0, 0);
      return;
    }
    WCHAR text[64] = {};
    GetDlgItemTextW(modal.m_hWnd, IDC_FIELD, text, 64);
    typed = text;
    // Read before EndDialog, which hides the page.
    open = IsWindowVisible(modal.m_hWnd) != FALSE;
    modal.EndDialog(IDOK);
  };
  // Set up before DoModal, since that call blocks until the page ends; the keys are posted once
  // its loop is idle.
  ui::WhenIdle([&] {
    HWND field = GetDlgItem(modal.m_hWnd, IDC_FIELD);
    SetFocus(field);
    for (WPARAM key : {WPARAM('V'), WPARAM(VK_SPACE), WPARAM('7'), WPARAM(VK_INSERT), WPARAM(109), WPARAM(VK_RETURN),
                       WPARAM(VK_ESCAPE), WPARAM('X')}) {
      PostMessageW(field, WM_KEYDOWN, key, 1);
      // A key-up has the two top bits of lParam set, for a key that was down and is now being
      // released.
      PostMessageW(field, WM_KEYUP, key, 0xC0000001);
    }
    PostMessageW(modal.m_hWnd, kCheckNow, 0, 0);
  });
  EXPECT_EQ(modal.DoModal(), IDOK);
  // Of the eight keys only V, 7 and X get through; space, Insert, 109, Enter and Escape are
  // filtered. The letters are small because Shift is not held.
  EXPECT_EQ(typed, u"v7x");
  // Still visible in the second round, so neither Enter nor Escape has closed the page.
  EXPECT_TRUE(open);
}

TEST_F(Skin, CaptionsComeFromTheStringTableWithTheHeading) {
  // The heading is a global buffer, so it is saved here and put back at the end for the tests that
  // follow.
  std::u16string saved = HeadingText;
  std::u16string heading = u"Vx Series";
  heading.copy(HeadingText, heading.size());
  // copy writes no terminator, so it is added by hand, or the rest of the longer old heading would
  // remain.
  HeadingText[heading.size()] = 0;
  // One item for each case: a text that takes the heading, an id with no string, and a text with a
  // line break mark.
  const DialogTextItem items[] = {{&page_.label, IDS_HEADED}, {&page_.go, 4242}, {page_.GetDlgItem(IDC_FIELD), IDS_LINE_BREAK}};
  SetDialogTexts(items, 3);
  auto text = [&](int id) { return ui::Inspect(Item(id)).text; };
  // The heading is put in at both of its places in the string.
  EXPECT_EQ(text(IDC_LABEL), u"Welcome to Vx Series, from Vx Series");
  // A missing string does not leave the old caption; the control shows this error text.
  EXPECT_EQ(text(IDC_GO), u"Load String Error!");
  // The backslash and the n stay two characters; they are not turned into a line break.
  EXPECT_EQ(text(IDC_FIELD), u"One\\nTwo");
  saved.copy(HeadingText, saved.size());
  HeadingText[saved.size()] = 0;
}

TEST_F(Skin, StaticsOfAPageGetBlackOnWhiteAndNoBrush) {
  HDC dc = CreateCompatibleDC(nullptr);
  CDC* wrapped = CDC::FromHandle(dc);
  // Unlikely colours, so that a request that must change nothing can be told from one that sets
  // black on white.
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  // An edit field's request must leave both colours as they were.
  PageOnCtlColor(&page_, wrapped, page_.GetDlgItem(IDC_FIELD), CTLCOLOR_EDIT);
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
  // For a static the routine sets the colours on the context and returns a null brush.
  EXPECT_EQ(PageOnCtlColor(&page_, wrapped, page_.GetDlgItem(IDC_LABEL), CTLCOLOR_STATIC), nullptr);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(0xFF, 0xFF, 0xFF));
  DeleteDC(dc);
}

// A fixture of its own, because these tests need several dialogs and not the skinned page.
class Frame : public plat::MachineTest {};

TEST_F(Frame, AFrameTakesTheClientSizeOfThePageItShows) {
  CDialog frame(IDD_FRAME), big(IDD_BIG_PAGE), small(IDD_SMALL_PAGE);
  ASSERT_TRUE(frame.Create(IDD_FRAME));
  ASSERT_TRUE(big.Create(IDD_BIG_PAGE, &frame));
  ASSERT_TRUE(small.Create(IDD_SMALL_PAGE, &frame));
  frame.ShowWindow(SW_SHOW);
  auto size = [](HWND h) {
    RECT r;
    GetClientRect(h, &r);
    return std::make_pair(r.right, r.bottom);
  };
  // The big page comes again after the small one, so the frame has to shrink and then grow back.
  for (CDialog* page : {&big, &small, &big}) {
    // Both pages are hidden first, so the visibility checked below can come just from
    // ShowChildPage.
    for (CDialog* other : {&big, &small}) other->ShowWindow(SW_HIDE);
    ShowChildPage(&frame, page);
    EXPECT_EQ(size(frame.m_hWnd), size(page->m_hWnd));
    RECT placed;
    GetWindowRect(page->m_hWnd, &placed);
    POINT origin{0, 0};
    ClientToScreen(frame.m_hWnd, &origin);
    // The page's corner must meet the frame's client origin, both in screen coordinates, so no
    // strip of the frame shows beside it.
    EXPECT_EQ(placed.left, origin.x);
    EXPECT_EQ(placed.top, origin.y);
    EXPECT_TRUE(IsWindowVisible(page->m_hWnd));
    HWND focus = GetFocus();
    // The focus may be on the page or on one of its controls, depending on whether it has one that
    // takes it.
    EXPECT_TRUE(focus == page->m_hWnd || IsChild(page->m_hWnd, focus));
  }
  // Shows that the two pages differ in width; with equal sizes the loop would pass without any
  // resizing.
  EXPECT_GT(size(big.m_hWnd).first, size(small.m_hWnd).first);
  // Destroying the frame also destroys the page windows created under it.
  frame.DestroyWindow();
}

}  // namespace
