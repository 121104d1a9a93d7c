// The test-facing side of the user interface: what a user does (click, type, select, press keys,
// answer message boxes) and what a user sees (every control's state). The package never calls it.
//
// Every action runs on the thread that owns the window, as input would: called from another
// thread it waits until that thread takes it from its queue (in GetMessage, PeekMessage, a modal
// loop or its own SendMessage). An action a user could not do (a hidden or disabled control, an
// item that does not exist) does nothing and returns false.
#pragma once

#include <functional>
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
// The first visible top-level window with this class and title (an empty one matches any), waiting up to
// milliseconds of the machine's clock for another thread to make it; nullptr when none came.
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
// The user picks a page as by its tab; false when the current page refuses to let go
// (PSN_KILLACTIVE) or the new one cannot be shown.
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

}  // namespace plat::ui
