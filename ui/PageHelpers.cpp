/*
 * Shared helpers for dialog pages: they find a dialog's sheet context, load texts from its
 * language library, show message boxes, fill, measure and draw combo boxes, and manage tooltips,
 * link cursors and file picking. Most functions start from a window handle and read the context
 * out of its DWLP_USER slot, which must already be set. The slot comes in two layouts, so each
 * dialog has to be used with the helpers that match its own. The activation context, the warning
 * icon and the saved cursor are kept for the whole module and shared by its dialogs.
 */
#include "ui/PageHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/kernel.h"

// Created on first demand by CreatePageActivationContext and then reused. INVALID_HANDLE_VALUE
// means that none exists yet, so a failed creation is tried again on the next call.
HANDLE PageActivationContext = INVALID_HANDLE_VALUE;

namespace {

constexpr UINT kWarningIconId = 1077;
HICON g_warningIcon = nullptr;

// Releases the activation context when the DLL goes.
struct ActivationContextRelease {
  ~ActivationContextRelease() {
    if (PageActivationContext != INVALID_HANDLE_VALUE) ReleaseActCtx(PageActivationContext);
    PageActivationContext = INVALID_HANDLE_VALUE;
  }
} g_releaseActivationContext;

// Runs a block inside the pages' activation context, when there is one.
class ActivationScope {
 public:
  // Activation is a per-thread stack, so the destructor must run on the same thread and in reverse
  // order of nesting. If activation fails, the block still runs, just without the context.
  explicit ActivationScope(HMODULE library) {
    HANDLE context = CreatePageActivationContext(library);
    if (context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &cookie_)) active_ = true;
  }
  ~ActivationScope() {
    if (active_) DeactivateActCtx(0, cookie_);
  }
  // A copy would pop the same cookie a second time.
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

HMODULE LanguageOf(const SheetContext* context) { return context ? context->LanguageLibrary : nullptr; }

// Adds right-to-left reading and right alignment to a message box's style; for other languages it
// adds no flags.
UINT ReadingOrder() { return RightToLeftUi ? MB_RTLREADING | MB_RIGHT : 0; }

constexpr WCHAR kReservedChars[] = u"<>(),;?:|\\/'.\"*";

// The terminating zero ends the loop before it is compared, so a zero character counts as not
// reserved.
bool IsReserved(WCHAR c) {
  for (const WCHAR* r = kReservedChars; *r; ++r)
    if (*r == c) return true;
  return false;
}

// The first three boxes: texts of 512 characters, the text passed through "%s" into 260.
int WideBox(HWND owner, const SheetContext* context, UINT textId, UINT captionId, UINT style) {
  // The 260-character buffer decides what is seen: a text of 400 characters is shown as its first
  // 259.
  WCHAR text[512], caption[512], shown[260];
  LoadUiString(LanguageOf(context), textId, text, 512);
  LoadUiString(LanguageOf(context), captionId, caption, 512);
  StringCchPrintfW(shown, 260, u"%s", text);
  return MessageBoxW(owner, shown, caption, style | ReadingOrder());
}

// The other five: text and caption of 264 characters each.
int NarrowBox(HWND owner, const SheetContext* context, UINT textId, UINT captionId, UINT style) {
  WCHAR text[264], caption[264];
  LoadUiString(LanguageOf(context), textId, text, 264);
  LoadUiString(LanguageOf(context), captionId, caption, 264);
  return MessageBoxW(owner, text, caption, style | ReadingOrder());
}

}  // namespace

// For dialogs whose DWLP_USER holds the SheetContext pointer itself. On a dialog that stores a
// state object there, the cast would take that object for a context; those need
// ContextOfDialogState.
SheetContext* ContextOfDialog(HWND dialog) {
  return dialog ? reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
}

// For dialogs whose DWLP_USER holds a state object that begins with a DialogStateHeader; the
// context is one step further on. A slot that is still zero gives nullptr.
SheetContext* ContextOfDialogState(HWND dialog) {
  auto* state = dialog ? reinterpret_cast<DialogStateHeader*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
  return state ? state->context : nullptr;
}

// The first library that succeeds determines the context for good; later calls get the same handle
// whatever library they pass. The handle is owned here and must not be released by callers.
HANDLE CreatePageActivationContext(HMODULE languageLibrary) {
  if (PageActivationContext != INVALID_HANDLE_VALUE || !languageLibrary) return PageActivationContext;
  // The full path of the library's file, growing the buffer while the path is cut.
  std::vector<WCHAR> path;
  DWORD size = MAX_PATH;
  for (int attempt = 0; attempt < 10; ++attempt, size *= 2) {
    path.assign(size, 0);
    DWORD n = GetModuleFileNameW(languageLibrary, path.data(), size);
    if (n == 0) return INVALID_HANDLE_VALUE;
    // A cut path returns the full buffer size, so only a smaller count proves that it fitted. The
    // buffer doubles from 260 to 520, 1040 and so on, and the tenth failure gives up.
    if (n < size) break;
    if (attempt == 9) return INVALID_HANDLE_VALUE;
  }
  ACTCTXW request{};
  request.cbSize = sizeof request;
  // Takes the manifest from resource 2 inside the library file rather than from a separate
  // manifest file.
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.data();
  request.lpResourceName = MAKEINTRESOURCEW(2);
  PageActivationContext = CreateActCtxW(&request);
  return PageActivationContext;
}

// The caller's buffer must hold 260 characters. The result is the length LoadUiString reported.
int LoadDefaultItemName(LPWSTR out, const SheetContext* context) {
  WCHAR name[260];
  int length = LoadUiString(LanguageOf(context), 5005, name, 260);
  lstrcpynW(out, name, 260);
  return length;
}

// The comparison is case-sensitive and covers the whole name; a null name is not reserved. The
// owner must be a dialog with a state object.
bool IsReservedItemName(LPCWSTR name, HWND owner) {
  WCHAR reserved[32];
  LoadUiString(LanguageOf(ContextOfDialogState(owner)), 5025, reserved, 32);
  return name && lstrcmpW(name, reserved) == 0;
}

// An empty name passes, so callers that need a name must check for that themselves. The name must
// not be null.
bool HasNoReservedChars(LPCWSTR name) {
  for (; *name; ++name)
    if (IsReserved(*name)) return false;
  return true;
}

LPWSTR StripReservedChars(LPWSTR name) {
  // Walking from the end and dropping each listed character (and its runs) leaves exactly the
  // other characters in their order.
  int kept = 0;
  // The write position never overtakes the read position, so the text can be compacted in place:
  // "a:b?c" becomes "abc". A name made only of reserved characters ends up empty.
  for (int i = 0; name[i]; ++i)
    if (!IsReserved(name[i])) name[kept++] = name[i];
  name[kept] = 0;
  return name;
}

void FillComboFromStringIds(HWND dialog, int itemId, int count, const ComboStringRow* rows) {
  HWND combo = GetDlgItem(dialog, itemId);
  HMODULE library = LanguageOf(ContextOfDialog(dialog));
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) {
    WCHAR text[512];
    LoadUiString(library, static_cast<UINT>(rows[i].stringId), text, 512);
    // CB_INSERTSTRING does not sort even in a sorted combo box, unlike CB_ADDSTRING. Row i
    // therefore stays at index i, and the item data set next belongs to the right text.
    SendMessageW(combo, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETITEMDATA, i, static_cast<LPARAM>(rows[i].itemData));
  }
  // Selecting by message sends no CBN_SELCHANGE, so a caller must update whatever depends on the
  // selection itself.
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

// With duplicate values the first item wins. An empty list, or an error from CB_GETCOUNT, skips
// the loop and gives -1.
int FindComboItemByData(HWND combo, LPARAM value) {
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (SendMessageW(combo, CB_GETITEMDATA, i, 0) == value) return static_cast<int>(i);
  return -1;
}

// Returns the length after cutting, so a capacity of 10 gives at most 9. With no selection or no
// capacity it returns -1 and leaves the buffer untouched.
int GetComboSelText(HWND combo, LPWSTR buffer, int capacity) {
  LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (selected < 0 || capacity <= 0) return -1;
  LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, selected, 0);
  if (length < 0) return -1;
  // The item is read whole and cut to the caller's buffer.
  std::vector<WCHAR> text(static_cast<size_t>(length) + 1, 0);
  SendMessageW(combo, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data()));
  lstrcpynW(buffer, text.data(), capacity);
  return lstrlenW(buffer);
}

void FitComboDropWidth(HWND combo) {
  HDC dc = GetDC(combo);
  if (!dc) return;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0));
  // A fresh DC carries the system font; without the combo's own font the measured widths would not
  // match the drawn items.
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  LONG widest = 0;
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
    if (length < 0) continue;
    std::vector<WCHAR> text(static_cast<size_t>(length) + 1, 0);
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    SIZE extent{};
    if (GetTextExtentPoint32W(dc, text.data(), std::min<int>(lstrlenW(text.data()), 1023), &extent))
      widest = std::max(widest, extent.cx);
  }
  if (oldFont) SelectObject(dc, oldFont);
  ReleaseDC(combo, dc);
  SendMessageW(combo, CB_SETDROPPEDWIDTH, widest + 10, 0);
}

// Gives items the height of a 12-point line, at least 16 pixels: 96 dpi gives 16, 144 dpi gives
// 24. DrawComboItem uses the same formula, so the two must change together.
void MeasureComboItem(HWND dialog, MEASUREITEMSTRUCT* measure) {
  if (!measure) return;
  HWND control = GetDlgItem(dialog, static_cast<int>(measure->CtlID));
  HDC dc = GetDC(control);
  int height = dc ? GetDeviceCaps(dc, LOGPIXELSY) * 12 / 72 : 16;
  if (dc) ReleaseDC(control, dc);
  measure->itemHeight = static_cast<UINT>(std::max(height, 16));
}

void DrawComboItem(const DRAWITEMSTRUCT* draw, HBITMAP picture, LPCWSTR text) {
  if (!draw || !draw->hDC) return;
  HDC dc = draw->hDC;
  int h = GetDeviceCaps(dc, LOGPIXELSY) * 12 / 72;
  // Pictures are scaled by the same ratio as the row: at 144 dpi the height is 24 and the scale
  // 1.5, while at 96 dpi or less both stay at 16 and 1.
  float scale = 1.0f;
  if (h <= 16) h = 16;
  else scale = static_cast<float>(h) / 16.0f;
  SendMessageW(draw->hwndItem, CB_SETITEMHEIGHT, draw->itemID, h);

  int background = COLOR_WINDOW, foreground = COLOR_WINDOWTEXT;
  if (draw->itemState & ODS_SELECTED) background = COLOR_HIGHLIGHT, foreground = COLOR_HIGHLIGHTTEXT;
  else if (draw->itemState & ODS_DISABLED) background = COLOR_BTNFACE, foreground = COLOR_GRAYTEXT;
  HBRUSH brush = CreateSolidBrush(GetSysColor(background));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  SetTextColor(dc, GetSysColor(foreground));
  SetBkColor(dc, GetSysColor(background));

  WCHAR itemText[256] = {};
  LRESULT length = SendMessageW(draw->hwndItem, CB_GETLBTEXTLEN, draw->itemID, 0);
  if (length >= 0) {
    // Read whole, shown cut to the item's 255 characters.
    std::vector<WCHAR> whole(static_cast<size_t>(length) + 1, 0);
    SendMessageW(draw->hwndItem, CB_GETLBTEXT, draw->itemID, reinterpret_cast<LPARAM>(whole.data()));
    lstrcpynW(itemText, whole.data(), 256);
  }
  // A non-empty text from the caller replaces the item's own; otherwise the list text read above
  // is drawn.
  if (text && text[0]) lstrcpynW(itemText, text, 256);

  const RECT& r = draw->rcItem;
  // Starting at -16 and running r.right + 16 wide, the fill ends exactly at r.right. It has to
  // precede the text and picture, which are drawn over it.
  PatBlt(dc, -16, r.top, r.right + 16, h, PATCOPY);
  TextOutW(dc, h - 12, r.top + h / 6, itemText, lstrlenW(itemText));
  if (picture) {
    BITMAP info{};
    if (GetObjectW(picture, sizeof info, &info)) {
      int top = r.top + (h > 16 ? h / 10 : 0);
      // The left 16 pixels of the scaled picture fall outside the item. At scale 1.5 a picture 40
      // wide spans -16 to 44.
      RECT target{-16, top, static_cast<LONG>(info.bmWidth * scale) - 16, top + static_cast<LONG>(info.bmHeight * scale)};
      DrawTransparentBitmap(dc, picture, &target, RGB(214, 211, 206));
    }
  }
  // The brush must leave the DC before it is deleted.
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

// Stretches the whole bitmap into the rectangle, whose size alone sets the scaling. The caller
// keeps ownership of the bitmap, and the DC is left with black text on a white background colour.
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, const RECT* rect, COLORREF keyColour) {
  if (!dc || !bitmap || !rect) return;
  BITMAP info{};
  if (!GetObjectW(bitmap, sizeof info, &info)) return;
  HDC source = CreateCompatibleDC(dc);
  if (!source) return;
  HGDIOBJ old = SelectObject(source, bitmap);
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, source, 0, 0,
             info.bmWidth, info.bmHeight, SRCCOPY);
  SetStretchBltMode(dc, oldMode);
  SelectObject(source, old);
  DeleteDC(source);
}

// Loads the icon once, from the first dialog whose context has a bitmap library, and shares it
// afterwards. The control is left hidden until the page shows it.
void SetWarningIcon(HWND dialog, int itemId) {
  if (!g_warningIcon) {
    const SheetContext* context = ContextOfDialog(dialog);
    if (context && context->BitmapLibrary)
      g_warningIcon = static_cast<HICON>(
          LoadImageW(context->BitmapLibrary, MAKEINTRESOURCEW(kWarningIconId), IMAGE_ICON, 18, 18, LR_DEFAULTCOLOR));
  }
  HWND item = GetDlgItem(dialog, itemId);
  if (g_warningIcon) SendMessageW(item, STM_SETICON, reinterpret_cast<WPARAM>(g_warningIcon), 0);
  ShowWindow(item, SW_HIDE);
}

HWND CreateTooltip(HWND dialog, int itemId) {
  HMODULE library = LanguageOf(ContextOfDialog(dialog));
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&classes);
  HWND tooltip = nullptr;
  {
    // The tooltip class is looked up in the active context, so the scope has to enclose the
    // window's creation.
    ActivationScope scope(library);
    tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, library,
                              nullptr);
  }
  if (!tooltip) return nullptr;
  SetWindowPos(tooltip, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // The tool is identified by the control's window handle, and the tooltip subclasses that control
  // to see its mouse messages, so no relaying is needed.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, itemId));
  tool.hinst = library;
  // The text is not stored here; the tooltip asks the dialog for it with TTN_GETDISPINFO each time
  // it needs it.
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // Setting a maximum width is what lets long texts wrap onto several lines.
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, 300);
  SendMessageW(tooltip, TTM_SETTIPBKCOLOR, RGB(255, 246, 216), 0);
  return tooltip;
}

// The dialog and control must be the pair given to CreateTooltip, since together they identify the
// tool. Switching the tooltip off and on around the update removes a bubble still showing the old
// text. A disabled control is skipped.
void UpdateTooltipText(HWND dialog, HWND tooltip, int itemId) {
  HWND item = GetDlgItem(dialog, itemId);
  if (!item || !IsWindowEnabled(item)) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(item);
  tool.hinst = LanguageOf(ContextOfDialog(dialog));
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tooltip, TTM_ACTIVATE, FALSE, 0);
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tooltip, TTM_ACTIVATE, TRUE, 0);
}

void SetDefaultSourceFromIndex(int index, SheetContext* context) {
  static constexpr SHORT kSources[] = {7, 4, 1};  // DMBIN_AUTO, DMBIN_MANUAL, the first tray
  if (!context || index < 0 || index > 2) return;
  context->Devmode.Public.dmDefaultSource = kSources[index];
}

// The path is both input and output: it supplies the starting folder and receives the chosen file,
// so it needs room for 256 characters. On cancel or failure it stays unchanged and the result is
// 0.
int BrowseForFile(HWND owner, LPWSTR path, LPCWSTR filter) {
  if (!path) return 0;
  WCHAR file[260] = {};
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = filter;
  request.nFilterIndex = 1;
  request.lpstrFile = file;
  request.nMaxFile = 260;
  request.lpstrInitialDir = path;
  request.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOLONGNAMES;
  BOOL chosen;
  {
    ActivationScope scope(LanguageOf(ContextOfDialogState(owner)));
    chosen = GetOpenFileNameW(&request);
  }
  if (!chosen) return 0;
  lstrcpynW(path, file, 256);
  return 1;
}

void MessageBoxWarnA(HWND owner, const SheetContext* context) { WideBox(owner, context, 5032, 5004, MB_ICONWARNING); }

void MessageBoxWarnKind(HWND owner, int kind, const SheetContext* context) {
  WideBox(owner, context, kind == 1 ? 2068 : 2067, 5004, MB_ICONWARNING);
}

void MessageBoxWarnB(HWND owner, const SheetContext* context) { WideBox(owner, context, 2067, 5004, MB_ICONWARNING); }

void MessageBoxWarnById(HWND owner, UINT textId) {
  NarrowBox(owner, ContextOfDialog(owner), textId, 2000, MB_ICONWARNING);
}

void MessageBoxWarnByIdFromState(HWND owner, UINT textId) {
  NarrowBox(owner, ContextOfDialogState(owner), textId, 2000, MB_ICONWARNING);
}

void MessageBoxErrorById(HWND owner, UINT textId) { NarrowBox(owner, ContextOfDialog(owner), textId, 2070, MB_ICONERROR); }

// Returns the button pressed, IDYES or IDNO.
int MessageBoxAskById(HWND owner, UINT textId) {
  return NarrowBox(owner, ContextOfDialog(owner), textId, 2000, MB_ICONWARNING | MB_YESNO);
}

int MessageBoxAskByIdFromState(HWND owner, UINT textId) {
  return NarrowBox(owner, ContextOfDialogState(owner), textId, 2000, MB_ICONWARNING | MB_YESNO);
}

bool PointerOverControl(HWND page, int id, LPARAM lParam) {
  HWND control = GetDlgItem(page, id);
  if (!control) return false;
  // The coordinates are signed: left of or above the page they are negative, and without the SHORT
  // cast -1 would become 65535.
  POINT point{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  ClientToScreen(page, &point);
  RECT rect;
  return GetWindowRect(control, &rect) && PtInRect(&rect, point);
}

void TrackLinkCursor(HWND page, int id, LPARAM lParam) {
  static HCURSOR replaced = nullptr;
  if (PointerOverControl(page, id, lParam)) {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_HAND));
    // Only the first move onto the link saves the old cursor; on later moves the previous cursor
    // is already the hand.
    if (!replaced) replaced = previous;
    return;
  }
  if (replaced) {
    SetCursor(replaced);
    replaced = nullptr;
  }
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// Only code -3 asks a question and returns its answer; the other known codes show a warning and
// return 0, as do unknown codes, which show nothing.
int ReportImageFileError(HWND dialog, int code) {
  UINT textId = 0;
  if (code == -1 || code == -2) textId = 2040;
  else if (code == -5 || code == -6) textId = 2045;
  else if (code == -3) return MessageBoxAskByIdFromState(dialog, 5010);
  else return 0;
  HMODULE library = LanguageOf(ContextOfDialogState(dialog));
  WCHAR text[264] = {}, caption[264] = {};
  // A null module would make LoadStringW search the host program's own strings, so without a
  // library the texts stay empty.
  if (library) {
    LoadStringW(library, textId, text, 264);
    LoadStringW(library, 2000, caption, 264);
  }
  MessageBoxW(dialog, text, caption, MB_ICONWARNING | ReadingOrder());
  return 0;
}
