/*
 * Runs the dialog that creates or edits a picture watermark. Opening it loads WatermarkWorkRecord
 * from a template in mode 0, or from the DEVMODE otherwise. The blend box, the centring button and
 * a successful browse then write straight into that shared record, which the preview draws from.
 * The name stays in its edit box until OK. Accepting checks name and path, completes the record,
 * stores it in the watermark list and only then copies it into the DEVMODE, so Cancel leaves both
 * untouched.
 */
#include "ui/BitmapWatermark.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "shared/devmode.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "ui/SettingsStore.h"
#include "ui/WatermarkEdit.h"
#include "ui/WatermarkPage.h"
#include "ui/Watermarks.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace {

constexpr SHORT kPoster = 22;
constexpr DWORD kLargestBitmap = 0x1E00000;  // 30 MB

enum : int {
  kHelp = 1112,
  kNameBox = 1173,
  kPortrait = 1193,
  kPathBox = 1207,
  kBrowse = 1208,
  kBlend = 1209,
  kCentred = 1240,
  kLandscape = 1350,
};

struct Label {
  int control;
  UINT text;
};
constexpr Label kLabels[] = {{1165, 1153}, {1206, 1160}, {kBrowse, 1161}, {kBlend, 1158},
                             {IDOK, 1125}, {IDCANCEL, 1126}, {kHelp, 1041}};

// Help topics per control: newTopic is shown in mode 0, editTopic in any other mode.
struct HelpTopic {
  int control;
  DWORD newTopic, editTopic;
};
constexpr HelpTopic kHelpTopics[] = {
    {kNameBox, 1195, 5006}, {kPathBox, 1196, 5007}, {kBrowse, 1196, 5007}, {kBlend, 1197, 5008}};

// Null until WM_INITDIALOG has stored the pointer, so ModeOf and ContextOf fall back to 0 and
// nullptr for messages that arrive earlier. The dialog keeps only the pointer, so the parameter
// block must outlive it.
const WatermarkDialogParam* ParamOf(HWND dialog) {
  return reinterpret_cast<const WatermarkDialogParam*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
int ModeOf(HWND dialog) {
  const WatermarkDialogParam* param = ParamOf(dialog);
  return param ? param->Mode : 0;
}
SheetContext* ContextOf(HWND dialog) {
  const WatermarkDialogParam* param = ParamOf(dialog);
  return param ? param->Context : nullptr;
}

// The preview control in use, kPortrait or kLandscape. Initialisation picks it from the page
// orientation, and repainting and owner drawing both rely on it.
int PreviewId = kPortrait;

void RepaintPreview(HWND dialog) {
  if (HWND item = GetDlgItem(dialog, PreviewId)) InvalidateRect(item, nullptr, FALSE);
}

// The first bytes of a file opened for shared reading; false when it cannot be opened.
struct FileHead {
  bool opened = false;
  // Low 32 bits of the length, or 0xFFFFFFFF when the length is unknown or needs more than 32
  // bits.
  DWORD size = 0;
  DWORD read = 0;
  BYTE bytes[32] = {};
};
// The caller's want must not exceed the 32 bytes of the buffer. A failed read leaves read at 0
// while opened stays true, so callers can tell the two failures apart.
FileHead ReadHead(LPCWSTR path, DWORD want) {
  FileHead head;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return head;
  head.opened = true;
  DWORD high = 0;
  head.size = GetFileSize(file, &high);
  // Without this a file of 4 GB plus 10 MB would report a size of 10 MB. The value equals
  // INVALID_FILE_SIZE, so the next line also skips reading.
  if (high) head.size = 0xFFFFFFFF;  // beyond 4 GB counts as too big
  if (head.size != 0 && head.size != INVALID_FILE_SIZE) ReadFile(file, head.bytes, want, &head.read, nullptr);
  CloseHandle(file);
  return head;
}

void WarnBrowsed(HWND dialog, UINT textId) {
  SheetContext* context = ContextOf(dialog);
  HMODULE library = context ? context->LanguageLibrary : nullptr;
  WCHAR text[512] = {}, caption[264] = {};
  if (library) {
    LoadUiString(library, textId, text, 512);
    LoadUiString(library, 2000, caption, 264);
  }
  UINT flags = MB_ICONWARNING | (RightToLeftUi ? MB_RTLREADING | MB_RIGHT : 0);
  MessageBoxW(dialog, text, caption, flags);
}

void InitBitmapWatermarkDialog(HWND dialog) {
  BitmapWatermarkState* state = GetBitmapWatermarkState();
  if (!state) return;
  state->Dialog = dialog;
  state->Record = &WatermarkWorkRecord;
  state->PathBox.Attach(dialog, kPathBox);
  // The path box is display only; a path gets there from the record at start-up or from Browse.
  EnableWindow(state->PathBox.Window(), FALSE);
  state->NameBox.Attach(dialog, kNameBox);
  int mode = ModeOf(dialog);
  SheetContext* context = ContextOf(dialog);
  HMODULE library = context ? context->LanguageLibrary : nullptr;
  WCHAR text[260];
  if (library && LoadUiString(library, mode == 0 ? 226 : 273, text, 260) > 0) SetWindowTextW(dialog, text);
  for (const Label& label : kLabels)
    if (HWND item = GetDlgItem(dialog, label.control); item && library && LoadUiString(library, label.text, text, 260) > 0)
      SetWindowTextW(item, text);
  SHORT orientation = 1;
  if (context) {
    DevmodeParts parts{context->StandardPart, context->PrivatePart, &context->Features};
    // An orientation that cannot be read counts as portrait.
    if (GetDevmodeField(&parts, DM_ORIENTATION, &orientation) != S_OK) orientation = 1;
  }
  bool portrait = orientation == 1;
  ShowWindow(GetDlgItem(dialog, kPortrait), portrait ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kLandscape), portrait ? SW_HIDE : SW_SHOW);
  if (portrait) EnableWindow(GetDlgItem(dialog, kLandscape), FALSE);
  PreviewId = portrait ? kPortrait : kLandscape;
  if (mode == 0 || !context) {
    WatermarkWorkRecord = BuiltinWatermarkTable[4];
    // A provisional index: accepting in mode 0 replaces it with NextWatermarkIndex.
    WatermarkWorkRecord.Index = 1;
  } else {
    WatermarkWorkRecord = context->Devmode.Private.WatermarkData;
  }
  SendMessageW(state->NameBox.Window(), EM_LIMITTEXT, 16, 0);
  // Setting the text of an edit control sends EN_CHANGE before the call returns. The flag makes
  // OnWatermarkNameChange ignore it, which would otherwise check the name and perhaps rewrite it
  // or move the focus.
  state->Updating = true;
  SetWindowTextW(state->NameBox.Window(), WatermarkWorkRecord.Name);
  state->Updating = false;
  lstrcpynW(state->LastName, WatermarkWorkRecord.Name, 260);
  SendMessageW(state->PathBox.Window(), EM_LIMITTEXT, 260, 0);
  SetWindowTextW(state->PathBox.Window(), WatermarkWorkRecord.FileName);
  CheckDlgButton(dialog, kBlend, WatermarkWorkRecord.Transparent ? BST_CHECKED : BST_UNCHECKED);
}

// Checks the name on each user edit and keeps the last acceptable one in LastName. With "Draft"
// remembered, typing a reserved character puts "Draft" back. An empty box is left alone, so the
// user can clear it and retype; LastName then keeps its old value.
void OnWatermarkNameChange(BitmapWatermarkState* state) {
  if (state->Updating) return;
  WCHAR text[260] = {};
  GetWindowTextW(state->NameBox.Window(), text, 260);
  TrimBlanks(text);
  if (!text[0]) {
    SetFocus(state->NameBox.Window());
    return;
  }
  if (!HasNoReservedChars(text)) {
    // The template name "<New>" itself holds reserved characters: putting it back would be refused
    // again, so the typed text loses its reserved characters instead.
    WCHAR restored[260];
    lstrcpynW(restored, state->LastName, 260);
    if (!HasNoReservedChars(restored)) {
      // Reads the box again because restored still holds the unusable old name. With "<New>"
      // remembered and "A<" typed, the box ends up as "A". LastName follows at the next accepted
      // edit.
      GetWindowTextW(state->NameBox.Window(), restored, 260);
      StripReservedChars(restored);
    }
    state->Updating = true;
    SetWindowTextW(state->NameBox.Window(), restored);
    state->Updating = false;
    SetFocus(state->NameBox.Window());
    return;
  }
  lstrcpynW(state->LastName, text, 260);
}

void Browse(BitmapWatermarkState* state) {
  HWND dialog = state->Dialog;
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  WCHAR path[260] = {};
  // The count includes the terminator, so "C:\Windows" gives "C:".
  lstrcpynW(path, windows, 3);  // the drive
  // Pairs of label and pattern. The written final \0 and the literal's own terminator together
  // form the double null that ends the list.
  static const WCHAR kFilter[] = u"bitmap file (*.bmp)\0*.bmp\0";
  if (!BrowseForFile(dialog, path, kFilter)) return;
  switch (CheckBrowsedBitmap(path)) {
    // This also covers a file that could not be opened or read; CheckBitmapPath tests the file
    // again on OK and refuses it if that still fails.
    case 0:
      SetWindowTextW(state->PathBox.Window(), path);
      lstrcpynW(WatermarkWorkRecord.FileName, path, 260);
      RepaintPreview(dialog);
      return;
    case 2:
      WarnBrowsed(dialog, 2085);
      return;
    default:
      WarnBrowsed(dialog, 2086);
      return;
  }
}

}  // namespace

// Creates the state on first use and leaves it in the slot for later calls. When memory runs out
// it returns nullptr and the slot stays empty, so the next call tries again.
BitmapWatermarkState* GetBitmapWatermarkState() {
  PageStateObject*& slot = PageStateOf(kBitmapWatermarkSlot);
  if (!slot) slot = new (std::nothrow) BitmapWatermarkState;
  return static_cast<BitmapWatermarkState*>(slot);
}

// The order of tests matters: an unknown or oversized length gives 2 before the missing read is
// looked at. Exactly 31457280 bytes still passes, one more gives 2. A one-byte file gives 1,
// because both signature bytes are needed.
int CheckBrowsedBitmap(LPCWSTR path) {
  FileHead head = ReadHead(path, 2);
  if (!head.opened) return 0;
  if (head.size == 0) return 1;
  if (head.size > kLargestBitmap) return 2;
  if (head.read == 0) return 0;
  return head.read >= 2 && head.bytes[0] == 'B' && head.bytes[1] == 'M' ? 0 : 1;
}

// Stricter than CheckBrowsedBitmap: a file that cannot be opened or read fails here.
bool IsBitmapFile(LPCWSTR path) {
  FileHead head = ReadHead(path, 32);
  return head.opened && head.size != 0 && head.read >= 2 && head.bytes[0] == 'B' && head.bytes[1] == 'M';
}

// Compares the trimmed name exactly, case included, with each stored entry. In mode 0 a match
// gives -3; when editing, an entry with the working record's own Index is skipped, so a watermark
// may keep its name.
int CheckWatermarkName(HWND dialog, LPCWSTR name, int mode) {
  WCHAR trimmed[260];
  lstrcpynW(trimmed, name, 260);
  TrimBlanks(trimmed);
  if (!trimmed[0]) return -2;
  if (IsReservedItemName(trimmed, dialog)) return -1;
  if (WatermarkStore().Count() <= 0) return 1;
  for (const WatermarkRecord& entry : ReadAllWatermarks()) {
    if (std::u16string_view(entry.Name) != std::u16string_view(trimmed)) continue;
    if (mode == 0 || entry.Index != WatermarkWorkRecord.Index) return -3;
  }
  return 1;
}

// Looks for a colon in second place followed by a slash, so "C:\a.bmp" goes on to the file test,
// while "a.bmp" and "\\server\a.bmp" give -5.
int CheckBitmapPath(LPCWSTR path) {
  WCHAR trimmed[260];
  lstrcpynW(trimmed, path, 260);
  TrimBlanks(trimmed);
  size_t length = static_cast<size_t>(lstrlenW(trimmed));
  bool drive = length >= 3 && trimmed[1] == u':' &&
               (trimmed[2] == u'\\' || trimmed[2] == u'/' || (length >= 4 && trimmed[3] == u'/'));
  if (!drive) return -5;
  return IsBitmapFile(trimmed) ? 1 : -6;
}

void AcceptBitmapWatermark(HWND dialog) {
  BitmapWatermarkState* state = GetBitmapWatermarkState();
  SheetContext* context = ContextOf(dialog);
  if (!state || !context) {
    EndDialog(dialog, 0);
    return;
  }
  // With this MultipleUp setting the dialog closes before any check, and neither the list nor the
  // DEVMODE changes.
  if (context->Devmode.Private.MultipleUp == kPoster) {
    if (context->LanguageLibrary) MessageBoxWarnB(dialog, context);
    EndDialog(dialog, 1);
    return;
  }
  int mode = ModeOf(dialog);
  WCHAR name[260] = {};
  GetWindowTextW(state->NameBox.Window(), name, 260);
  TrimBlanks(name);
  int check = CheckWatermarkName(dialog, name, mode);
  if (check < 0) {
    // Only a Yes to replacing the entry of that name goes on.
    if (ReportImageFileError(dialog, check) != IDYES) {
      SetFocus(state->NameBox.Window());
      return;
    }
  }
  WCHAR path[260] = {};
  GetWindowTextW(state->PathBox.Window(), path, 260);
  TrimBlanks(path);
  int pathCheck = CheckBitmapPath(path);
  if (pathCheck < 0) {
    ReportImageFileError(dialog, pathCheck);
    SetFocus(state->PathBox.Window());
    return;
  }
  // The record is filled only after both checks have passed, so a refused name or path leaves its
  // Name and FileName as they were.
  WatermarkRecord& r = WatermarkWorkRecord;
  r.Kind = 2;
  lstrcpynW(r.FileName, path, 260);
  // Keeps at most 32 characters plus the terminator.
  lstrcpynW(r.Name, name, 33);
  if (mode == 0) {
    r.Index = NextWatermarkIndex();
    // If storing fails the dialog stays open and the DEVMODE keeps its previous watermark.
    if (!StoreWatermark(r)) return;
  } else {
    ReplaceWatermark(r);
  }
  // Comes after the index is assigned, so the DEVMODE copy carries it. A later edit starts from
  // that copy and needs the Index to recognise its own list entry.
  std::memcpy(&context->Devmode.Private.WatermarkData, &r, sizeof r);
  EndDialog(dialog, 1);
}

void OnBitmapWatermarkCommand(HWND dialog, int id, int code) {
  BitmapWatermarkState* state = GetBitmapWatermarkState();
  if (!state) return;
  switch (id) {
    case IDOK:
      AcceptBitmapWatermark(dialog);
      return;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return;
    case kHelp:
      ShowHelp(dialog, ModeOf(dialog) == 0 ? 4400 : 4200);
      return;
    case kNameBox:
      if (code == EN_CHANGE) {
        OnWatermarkNameChange(state);
      } else if (code == EN_KILLFOCUS) {
        WCHAR text[260] = {};
        GetWindowTextW(state->NameBox.Window(), text, 260);
        // An empty box is tolerated while typing and filled in only when the focus leaves it. The
        // flag matters here because "<New>" would fail the reserved character check.
        if (!TrimBlanks(text)[0]) {
          state->Updating = true;
          SetWindowTextW(state->NameBox.Window(), u"<New>");
          state->Updating = false;
        }
      }
      return;
    case kBrowse:
      Browse(state);
      return;
    case kBlend:
      // Written at once rather than on OK, because the preview is drawn from this record.
      WatermarkWorkRecord.Transparent = IsDlgButtonChecked(dialog, kBlend) == BST_CHECKED ? 1 : 0;
      RepaintPreview(dialog);
      return;
    case kCentred:
      WatermarkWorkRecord.Position = 5;
      RepaintPreview(dialog);
      return;
    default:
      return;
  }
}

void OnBitmapWatermarkDrawItem(HWND dialog, const DRAWITEMSTRUCT* item) {
  if (!item) return;
  if (static_cast<int>(item->CtlID) == PreviewId) {
    DrawWatermarkPreview(item->hwndItem, WatermarkWorkRecord);
    return;
  }
  // Two further owner-drawn controls show fixed pictures from the bitmap library; other ids give 0
  // and draw nothing.
  int bitmapId = item->CtlID == 1435 ? 4055 : item->CtlID == 1436 ? 4056 : 0;
  SheetContext* context = ContextOf(dialog);
  if (!bitmapId || !context || !context->BitmapLibrary) return;
  HBITMAP bitmap = LoadBitmapW(context->BitmapLibrary, MAKEINTRESOURCEW(bitmapId));
  if (!bitmap) return;
  BITMAP size{};
  GetObjectW(bitmap, sizeof size, &size);
  // The target takes the bitmap's own size, not the control's: a left edge of 10 and a width of 32
  // give a right edge of 42.
  RECT target{item->rcItem.left, item->rcItem.top, item->rcItem.left + size.bmWidth, item->rcItem.top + size.bmHeight};
  DrawTransparentBitmap(item->hDC, bitmap, &target, 0xFFFFFF);
  // The bitmap is loaded anew for each paint, so keeping it would leak a GDI handle every time.
  DeleteObject(bitmap);
}

INT_PTR CALLBACK BitmapWatermarkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Must precede the initialisation, which reads the mode and context through this pointer.
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      InitBitmapWatermarkDialog(window);
      return 0;
    case WM_DRAWITEM:
      OnBitmapWatermarkDrawItem(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 0;
    case WM_COMMAND:
      OnBitmapWatermarkCommand(window, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_HELP: {
      const auto* help = reinterpret_cast<const HELPINFO*>(lParam);
      if (!help) return 0;
      for (const HelpTopic& row : kHelpTopics)
        if (row.control == help->iCtrlId) ShowHelp(window, ModeOf(window) == 0 ? row.newTopic : row.editTopic);
      return 0;
    }
    default:
      return 0;
  }
}
