// The test-facing side of the user interface: what a user does (click, type, select, press keys,
// answer message boxes) and what a user sees (every control's state). The package never calls it.
//
// Every action runs on the thread that owns the window, as input would: called from another
// thread it waits until that thread takes it from its queue (in GetMessage, PeekMessage, a modal
// loop or its own SendMessage). An action a user could not do (a hidden or disabled control, an
// item that does not exist) does nothing and returns false.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/user.h"

namespace plat::ui {

// ---- Message boxes ----

struct MessageBoxRecord {
  HWND owner = nullptr;  // as passed
  std::u16string text;
  std::u16string caption;  // "Error" when none was given, as Windows shows it
  UINT style = 0;
  WORD language = 0;
  int answer = 0;
  bool ownerDisabled = false;  // the owner's top-level window was disabled while the box ran
};

// This process's message boxes, oldest first.
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
// Queues the answer of the next message box: a button id, or a function called while the box runs
// (its owner disabled) that returns one. With nothing queued a box answers with its default button.
void AnswerMessageBox(int id);
void AnswerMessageBox(std::function<int(const MessageBoxRecord&)> answer);
// Drops the answers not used yet.
void ClearMessageBoxAnswers();

// ---- Driving a thread's loop ----

// Runs fn on the calling thread the next time its message loop (GetMessage, a modal dialog's loop)
// finds nothing to do: the way a single-threaded test acts inside DialogBox.
void WhenIdle(std::function<void()> fn);
// The first visible top-level window with this class and title (an empty one matches any), of this
// process or another of the machine, waiting up to milliseconds of the machine's clock for another
// thread or process to make or show it; nullptr when none came.
HWND WaitForWindow(std::u16string_view className, std::u16string_view title, DWORD milliseconds);

// ---- Input ----

// A mouse click: a button is pressed and released (BN_CLICKED, the auto styles' checks), a static
// with SS_NOTIFY reports STN_CLICKED, another control takes the focus.
bool Click(HWND control);
bool ClickId(HWND parent, int id);
// Focuses the control and types text into it, one WM_CHAR per character (a '\b' is a backspace).
bool Type(HWND control, std::u16string_view text);
// Selects an item of a list box or combo box as the user does with the mouse, with Windows'
// notifications in order (a combo box: CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP).
bool Select(HWND listOrCombo, int index);
bool SelectText(HWND listOrCombo, std::u16string_view itemText);
// A key pressed and released at the focus window of target's thread, through the dialog manager
// of its dialog (Enter, Esc, Tab and the arrows navigate there); characters follow as
// TranslateMessage makes them.
bool PressKey(HWND target, UINT virtualKey, bool shift = false);
bool PressEnter(HWND dialog);
bool PressEscape(HWND dialog);
bool PressTab(HWND dialog, bool shift = false);

// ---- What the user sees ----

// A control by id among parent's children and their children, or by its text (without '&').
HWND FindControl(HWND parent, int id);
HWND FindControlByText(HWND parent, std::u16string_view text);

struct ControlState {
  HWND hwnd = nullptr;
  std::u16string className;
  int id = 0;
  std::u16string text;
  DWORD style = 0;
  bool enabled = false;
  bool visible = false;
  bool focused = false;
  int check = 0;       // buttons: BST_*
  int selection = -1;  // list and combo boxes
  std::vector<std::u16string> items;
};
ControlState Inspect(HWND control);
// Every descendant of parent, depth first in Z order.
std::vector<ControlState> InspectAll(HWND parent);

// ---- Common controls ----
// The user's actions on the common controls of win/commctrl.h, with Windows' notifications in
// their order, and what each control shows. Codes and states are those of win/commctrl.h.

// A click on a list view's item (subItem: the column's subitem in the report view) selects it
// alone, or with control adds it to the selection or takes it out; NM_CLICK follows and, where
// one click activates (LVS_EX_ONECLICKACTIVATE), LVN_ITEMACTIVATE. A double click sends NM_DBLCLK
// and LVN_ITEMACTIVATE.
bool ClickListItem(HWND list, int item, int subItem = 0, bool control = false);
bool DoubleClickListItem(HWND list, int item, int subItem = 0);
bool RightClickListItem(HWND list, int item);
// A click on the item's check box when it is not already as wanted; false without check boxes.
bool CheckListItem(HWND list, int item, bool checked);

struct ListViewItemInfo {
  std::vector<std::u16string> texts;  // by column, in the columns' order of insertion
  UINT state = 0;                     // LVIS_*
  bool checked = false;
  LPARAM param = 0;
  int image = 0;
};
struct ListViewInfo {
  HWND hwnd = nullptr;
  DWORD view = 0;  // LVS_REPORT...
  DWORD exStyle = 0;
  std::vector<std::u16string> columns;
  std::vector<int> widths;
  std::vector<ListViewItemInfo> items;
  std::vector<int> selected;
  int focused = -1;
  int hot = -1;
  int top = 0;
};
ListViewInfo InspectListView(HWND list);

// One stage of a painting of a list view and what the parent's NM_CUSTOMDRAW answer left.
struct CustomDrawRecord {
  int item = -1;     // -1 for the whole control
  int subItem = -1;  // -1 for the whole control, 0 for the item itself
  DWORD stage = 0;   // CDDS_*
  COLORREF text = 0;
  COLORREF textBk = 0;
  LRESULT answer = 0;
};
// Paints the list view now and returns the stages in order.
std::vector<CustomDrawRecord> PaintListView(HWND list);

// One press of an up-down's arrow.
bool Spin(HWND updown, bool up);
struct UpDownInfo {
  int pos = 0;
  int lower = 0;  // the end the down arrow moves to
  int upper = 0;
  HWND buddy = nullptr;
  int base = 10;
};
UpDownInfo InspectUpDown(HWND updown);

// A trackbar moved by its keys with one of the codes TB_LINEUP, TB_LINEDOWN, TB_PAGEUP,
// TB_PAGEDOWN, TB_TOP or TB_BOTTOM (the code, then TB_ENDTRACK), or its thumb dragged to a position
// (TB_THUMBTRACK or TB_THUMBPOSITION: TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK).
bool MoveTrackbar(HWND trackbar, int code, int position = 0);
struct TrackbarInfo {
  int pos = 0, min = 0, max = 0, line = 0, page = 0;
};
TrackbarInfo InspectTrackbar(HWND trackbar);

struct ProgressInfo {
  int pos = 0, low = 0, high = 0, step = 0;
};
ProgressInfo InspectProgress(HWND progress);

// A click on a tab: false when the parent refuses in TCN_SELCHANGING.
bool ChooseTab(HWND tab, int index);
struct TabInfo {
  int current = -1;
  std::vector<std::u16string> texts;
};
TabInfo InspectTab(HWND tab);

// The pointer rests on a tool (a window tool by its window, another by its window and id): the
// tip shows with the text it has or asks for (TTN_GETDISPINFOW). Nothing when no tip shows.
std::optional<std::u16string> HoverTool(HWND tooltip, HWND tool, UINT_PTR id = 0);
struct TooltipInfo {
  bool active = false;
  int tools = 0;
  COLORREF background = 0;
  int maxWidth = -1;
  bool showing = false;
  std::u16string text;  // of the tip showing
};
TooltipInfo InspectTooltip(HWND tooltip);

// A click on a link of a link control (NM_CLICK to its parent).
bool ClickLink(HWND link, int index = 0);
struct LinkInfo {
  std::u16string text;  // as shown, without the markup
  struct Item {
    std::u16string id, url, text;
    UINT state = 0;
  };
  std::vector<Item> links;
};
LinkInfo InspectLink(HWND link);

// ---- Property sheets ----

struct SheetState {
  HWND hwnd = nullptr;
  std::u16string caption;
  bool wizard = false;
  int current = -1;  // the page shown; -1 once the sheet ended
  std::vector<std::u16string> titles;
  std::vector<HWND> pages;  // nullptr for the pages not made yet
  bool applyEnabled = false;
  DWORD wizardButtons = 0;  // PSWIZB_BACK, PSWIZB_NEXT, PSWIZB_FINISH of the buttons shown and enabled
  bool ended = false;
};
// The state of a property sheet (empty for a window that is not one).
SheetState InspectSheet(HWND sheet);
// A click on one of the sheet's buttons (PSBTN_OK, PSBTN_CANCEL, PSBTN_APPLYNOW, PSBTN_HELP,
// PSBTN_BACK, PSBTN_NEXT, PSBTN_FINISH); false when the button is hidden or disabled.
bool PressSheetButton(HWND sheet, int button);
// Shows a page as PSM_SETCURSEL does (a click on a tab itself is ChooseTab on the sheet's
// PropSheet_GetTabControl); false when the current page refuses to let go (PSN_KILLACTIVE) or the
// new one cannot be shown.
bool ChoosePage(HWND sheet, int index);

// ---- The shell's notification area and what the shell was asked to open ----

struct TrayIcon {
  DWORD processId = 0;  // the process that added it
  HWND hwnd = nullptr;
  UINT id = 0;
  GUID guid{};
  bool byGuid = false;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::u16string tip;
  DWORD state = 0;  // NIS_HIDDEN, NIS_SHAREDICON
  UINT version = 0;
  std::u16string infoTitle;  // the last balloon
  std::u16string info;
  DWORD infoFlags = 0;
};
// The machine's icons in the notification area (of every process), in the order they were added;
// an icon whose process ended is dropped.
std::vector<TrayIcon> TrayIcons();
// The user's mouse on an icon, as the shell reports it: posted to the icon's window with its
// callback message (WM_LBUTTONDOWN and WM_LBUTTONUP for a click, with WM_LBUTTONDBLCLK and a second
// WM_LBUTTONUP for a double click; the right button alike). False when there is no such icon or it
// has no callback message.
enum class TrayClick { Left, Right, DoubleLeft };
bool ClickTrayIcon(HWND hwnd, UINT id, TrayClick click = TrayClick::Left);
// The shell starts again: every icon is gone and "TaskbarCreated" is posted to the top-level
// windows so that their programs add their icons anew.
void RestartTaskbar();
// The messages ChangeWindowMessageFilter was told to let in (MSGFLT_ADD) and not taken out again.
std::vector<UINT> AllowedMessages();

struct ShellExecuteRecord {
  DWORD caller = 0;  // the process that called
  HWND owner = nullptr;
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  int show = 0;
  std::u16string target;  // the full path of the file or program, or the address as given
  bool started = false;   // a program of the machine was started (else the call was only recorded)
  DWORD processId = 0;
  INT_PTR result = 0;     // what ShellExecute answered (above 32: success)
};
// The ShellExecute and ShellExecuteEx calls of the machine's processes, oldest first.
std::vector<ShellExecuteRecord> ShellExecutes();
void ClearShellExecutes();

struct HtmlHelpRecord {
  DWORD callerProcess = 0;
  HWND caller = nullptr;
  std::u16string file;
  UINT command = 0;
  DWORD_PTR data = 0;
  bool found = false;  // the help file exists
};
// The HtmlHelp calls of the machine's processes, oldest first.
std::vector<HtmlHelpRecord> HtmlHelpCalls();
void ClearHtmlHelpCalls();

// ---- Pictures of windows ----

// What a window shows: its pixels with its visible children on top (in Z order), each child cut
// to its parent's client area and to its window region; pending painting is done first on the
// window's thread. Pixels are COLORREFs (0x00BBGGRR), rows top down; empty for no window.
struct Image {
  LONG width = 0, height = 0;
  std::vector<COLORREF> pixels;
  COLORREF At(LONG x, LONG y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Image Picture(HWND hwnd);
// The picture written as an 8-bit RGB PNG file at a path of this (Linux) machine.
bool SavePng(HWND hwnd, const std::string& path);

// ---- Popup menus ----

struct MenuItem {
  UINT id = 0;  // the command (0 for a separator and for a submenu)
  std::u16string text;
  UINT type = 0;   // MFT_*
  UINT state = 0;  // MFS_*
  HMENU submenu = nullptr;
};
// The items of a menu as the user sees them.
std::vector<MenuItem> MenuItems(HMENU menu);

struct PopupMenuRecord {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  UINT flags = 0;
  int x = 0, y = 0;
  std::vector<MenuItem> items;
  UINT answer = 0;  // the command chosen, 0 when the menu was dismissed
};
// This process's popup menus (TrackPopupMenu, TrackPopupMenuEx), oldest first.
std::vector<PopupMenuRecord> PopupMenus();
void ClearPopupMenus();
// Queues the choice of the next popup menu: a command id (0 dismisses the menu), or a function
// called while the menu is shown. An id that is not an enabled command of the menu or of its
// submenus dismisses it. With nothing queued a menu is dismissed.
void AnswerPopupMenu(UINT id);
void AnswerPopupMenu(std::function<UINT(const PopupMenuRecord&)> answer);

// ---- Common dialogs ----

struct FileDialogRecord {
  HWND owner = nullptr;
  bool save = false;
  std::u16string title;
  std::u16string filter;  // the pairs, each part ended by '|' here
  DWORD filterIndex = 0;
  std::u16string initialDir;
  std::u16string initialFile;
  DWORD flags = 0;
  std::u16string answer;  // the full path chosen; empty when cancelled
};
std::vector<FileDialogRecord> FileDialogs();
void ClearFileDialogs();
// Queues the answer of the next open or save dialog: a full path, or an empty one to cancel.
// With nothing queued the dialog is cancelled.
void AnswerFileDialog(std::u16string path);

struct ColorDialogRecord {
  HWND owner = nullptr;
  COLORREF initial = 0;
  DWORD flags = 0;
  std::vector<COLORREF> custom;  // the 16 custom colours as passed
  bool chosen = false;
  COLORREF answer = 0;
};
std::vector<ColorDialogRecord> ColorDialogs();
void ClearColorDialogs();
// Queues the colour the next colour dialog returns; CancelColorDialog queues a cancel. With
// nothing queued the dialog is cancelled.
void AnswerColorDialog(COLORREF color);
void CancelColorDialog();

// ---- The mouse ----

// The mouse moves to a point of hwnd's client area: the cursor position changes, a window that
// tracked the mouse's leaving and is left gets WM_MOUSELEAVE, and hwnd gets WM_MOUSEMOVE (on its
// thread). Hover requests time out on the machine's clock while the mouse rests, through the
// window's message loop. False for a window that is not there.
bool MoveMouse(HWND hwnd, POINT client);

// ---- Animations ----

struct AnimationRecord {
  HWND hwnd = nullptr;
  bool rects = false;  // DrawAnimatedRects (else AnimateWindow)
  DWORD time = 0;
  DWORD flags = 0;     // AW_* or IDANI_*
  RECT from{}, to{};
};
std::vector<AnimationRecord> Animations();
void ClearAnimations();

}  // namespace plat::ui
