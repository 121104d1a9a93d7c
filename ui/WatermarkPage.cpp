/*
 * Runs the property sheet page that lists the stored watermarks, and draws the thumbnail shared
 * with the watermark dialogs. The DEVMODE's WatermarkData is the current choice; the list shows
 * the store in Index order, and initialisation brings the two into line. Commands change the
 * store, the DEVMODE or both, then refresh the controls and thumbnail and tell the sheet that
 * something changed. Applying copies a bitmap watermark's file and hands over to the sheet's
 * apply. The preview works on a copy of the record, draws the page and watermark into a memory
 * bitmap and copies that to the control.
 */
#include "ui/WatermarkPage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "shared/devmode.h"
#include "ui/BasicPage.h"
#include "ui/BitmapWatermark.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "ui/SettingsStore.h"
#include "ui/WatermarkEdit.h"
#include "ui/Watermarks.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/prsht.h"
#include "win/shell.h"
#include "win/spooler.h"

// The id of the thumbnail now in use, chosen by orientation. Repainting and drawing both go by it,
// so it must be set before either.
int WatermarkThumbnailId = 1193;
// Becomes 0 when InitWatermarkPage finds that the printer belongs to a server; new bitmap
// watermarks and the selection of stored ones are then refused.
int BitmapWatermarksAllowed = 1;

namespace {

constexpr int kPageNumber = 4;
// The MultipleUp value with which only the entry of index 0 can be selected.
constexpr SHORT kPoster = 22;
constexpr DWORD kRecordSize = sizeof(WatermarkRecord);
// A limit in bytes of 24-bit pixel data: 0x1E00000 is 31,457,280, room for about 10.4 million
// pixels.
constexpr size_t kLargestPreviewPixels = 0x1E00000;

enum : int {
  kDefaults = 1064,
  kDelete = 1066,
  kList = 1145,
  kEdit = 1182,
  kNewText = 1185,
  kNewBitmap = 1186,
  kListLabel = 1192,
  kPortrait = 1193,
  kFirstPageOnly = 1195,
  kOverlayLabel = 1196,
  kOverlayName = 1199,
  kLandscape = 1350,
  kPicture4032 = 1417,
  kLogo = 1418,
  kPicture4031 = 1419,
};

struct Label {
  int control;
  UINT text;
};
constexpr Label kLabels[] = {{kNewText, 1140}, {kNewBitmap, 1141}, {kEdit, 4030},      {kDelete, 1044},
                             {kFirstPageOnly, 1142}, {kDefaults, 1011}, {kListLabel, 1139}, {kOverlayLabel, 1143}};

struct HelpTopic {
  int control;
  DWORD topic;
};
constexpr HelpTopic kHelpTopics[] = {{kList, 1180},     {kEdit, 1180},      {kDelete, 1180}, {kFirstPageOnly, 1737},
                                     {kNewText, 1181},  {kNewBitmap, 1181}, {kDefaults, 2006}};

// The cursor that the hand replaced; not null means that the pointer was last seen over the logo.
HCURSOR g_replacedCursor = nullptr;
HCURSOR g_handCursor = nullptr;

DevmodeParts PartsOf(SheetContext* context) {
  return DevmodeParts{context->StandardPart, context->PrivatePart, &context->Features};
}

// PSM_CHANGED makes the property sheet, the page's parent, enable its Apply button.
void NotifyChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

void ShowItem(HWND page, int id, bool show) {
  if (HWND item = GetDlgItem(page, id)) ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void EnableItem(HWND page, int id, bool enable) {
  if (HWND item = GetDlgItem(page, id)) EnableWindow(item, enable ? TRUE : FALSE);
}

void RepaintThumbnail(HWND window) {
  if (HWND item = GetDlgItem(window, WatermarkThumbnailId)) InvalidateRect(item, nullptr, FALSE);
}

// Returns a copy, so changing it does not touch the DEVMODE. If the feature cannot be read,
// built-in entry 0 stands in and callers need no error path.
WatermarkRecord CurrentWatermark(SheetContext* context) {
  WatermarkRecord record{};
  DevmodeParts parts = PartsOf(context);
  if (GetFeature(&parts, "WatermarkData", &record, kRecordSize) != S_OK) record = BuiltinWatermarkTable[0];
  return record;
}

// 1 portrait or unreadable; the thumbnail of the orientation is shown.
void ChooseThumbnail(HWND window, SheetContext* context, bool disableOther) {
  SHORT orientation = 1;
  DevmodeParts parts = PartsOf(context);
  if (GetDevmodeField(&parts, DM_ORIENTATION, &orientation) != S_OK) orientation = 1;
  bool portrait = orientation == 1;
  ShowItem(window, kPortrait, portrait);
  ShowItem(window, kLandscape, !portrait);
  if (disableOther) EnableItem(window, portrait ? kLandscape : kPortrait, false);
  WatermarkThumbnailId = portrait ? kPortrait : kLandscape;
}

void ShowOverlayName(HWND page, SheetContext* context) {
  HWND edit = GetDlgItem(page, kOverlayName);
  if (!edit) return;
  SendMessageW(edit, EM_LIMITTEXT, 127, 0);
  // The search for the terminator stops at the end of the array, so a name that fills it
  // completely is not read beyond its bounds.
  std::u16string name(context->Devmode.Private.OverlayFileName,
                      std::find(std::begin(context->Devmode.Private.OverlayFileName),
                                std::end(context->Devmode.Private.OverlayFileName), u'\0'));
  // Only the display loses the extension: "letter.frm" shows as "letter" while the DEVMODE keeps
  // the full name.
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  SetWindowTextW(edit, name.c_str());
}

int ListCount(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); }

// The dialog of a watermark kind; its result (1 after OK).
INT_PTR RunWatermarkDialog(HWND page, SheetContext* context, bool bitmap, BYTE mode) {
  // May live on the stack because DialogBoxParamW returns only after the dialog has ended.
  WatermarkDialogParam param{mode, context};
  HMODULE library = context->LanguageLibrary;
  return DialogBoxParamW(library, MAKEINTRESOURCEW(bitmap ? 647 : 646), page,
                         bitmap ? BitmapWatermarkProc : WatermarkEditProc, reinterpret_cast<LPARAM>(&param));
}

// The dialog has already written the store and the DEVMODE. The list must be filled before a row
// can be selected, and the index is read afresh because a new watermark has one the page does not
// know yet.
void RefreshAfterDialog(WatermarkListState* state, SheetContext* context) {
  FillWatermarkList(state);
  int index = CurrentWatermark(context).Index;
  SelectCurrentWatermark(state, index);
  UpdateWatermarkControls(state->Page, index, 0);
  RepaintThumbnail(state->Page);
}

bool StoreIsFull() {
  WatermarkStore store;
  return store.Count() >= kStoreMaxEntries;
}

// Kind 1 opens the text dialog, any other kind the bitmap one. The caller decides whether the
// favorite's name is replaced; the sheet is told of a change even after Cancel.
void OpenEditDialog(WatermarkListState* state, SheetContext* context, bool markUntitled) {
  bool bitmap = CurrentWatermark(context).Kind != 1;
  if (RunWatermarkDialog(state->Page, context, bitmap, 1) == 1) {
    RefreshAfterDialog(state, context);
    if (markUntitled) MarkWatermarkUntitled(context);
  }
  NotifyChanged(state->Page);
}

// The result is -1 when no row is selected.
int SelectedLine(const WatermarkListState* state) {
  return static_cast<int>(SendMessageW(state->List.Window(), LB_GETCURSEL, 0, 0));
}

void ShowHelpFor(HWND page, const HELPINFO* help) {
  if (!help) return;
  for (const HelpTopic& row : kHelpTopics)
    if (row.control == help->iCtrlId) {
      ShowHelp(page, row.topic);
      return;
    }
}

void OnMouseMove(HWND page, LPARAM lParam) {
  if (PointerOverControl(page, kLogo, lParam)) {
    if (!g_handCursor) g_handCursor = LoadCursorW(nullptr, IDC_HAND);
    HCURSOR previous = SetCursor(g_handCursor);
    // Kept from the first move only, since a later SetCursor may return the hand itself.
    if (!g_replacedCursor) g_replacedCursor = previous;
    return;
  }
  if (g_replacedCursor) {
    SetCursor(g_replacedCursor);
    g_replacedCursor = nullptr;
    if (g_handCursor) DestroyCursor(g_handCursor);
    g_handCursor = nullptr;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
}

// The thumbnails take their fixed sizes, centred on the portrait one's place in the template.
void PlaceThumbnails(HWND page) {
  HWND portrait = GetDlgItem(page, kPortrait);
  HWND landscape = GetDlgItem(page, kLandscape);
  bool rtl = RightToLeftUi != 0;
  // In a right-to-left interface the list label supplies the vertical centre instead of the
  // portrait thumbnail.
  HWND reference = rtl ? GetDlgItem(page, kListLabel) : portrait;
  if (!portrait || !landscape || !reference) return;
  RECT ref;
  GetWindowRect(reference, &ref);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&ref), 2);
  RECT dialog;
  GetClientRect(page, &dialog);
  // Both thumbnails share this middle: at 150 the portrait one starts at 150 - 81 = 69 and the
  // landscape one at 150 - 59 = 91.
  int middle = (ref.top + ref.bottom) / 2;
  struct {
    HWND window;
    int width, height;
  } rows[] = {{portrait, 117, 163}, {landscape, 155, 119}};
  for (const auto& row : rows) {
    RECT own;
    GetWindowRect(row.window, &own);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&own), 2);
    // For right-to-left the distance from the page's right edge becomes the left coordinate, which
    // mirrors the place in the template.
    int left = rtl ? dialog.right - own.right : own.left;
    SetWindowPos(row.window, nullptr, left, middle - row.height / 2, row.width, row.height, SWP_NOZORDER);
  }
}

// The chosen bitmap watermark's file is copied beside the settings so the job finds it on apply.
void CopyBitmapToConfigFolder(SheetContext* context) {
  WatermarkRecord record = CurrentWatermark(context);
  // A watermark without a file name, or whose file no longer exists, has nothing to copy.
  if (!record.FileName[0] || GetFileAttributesW(record.FileName) == INVALID_FILE_ATTRIBUTES) return;
  WCHAR folder[MAX_PATH];
  GetWatermarkBaseFolder(folder);
  std::u16string target = std::u16string(folder) + u"\\Varnex\\Config";
  // CreateDirectoryW makes one level at a time, so the parent folder comes first.
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    CreateDirectoryW((std::u16string(folder) + u"\\Varnex").c_str(), nullptr);
    CreateDirectoryW(target.c_str(), nullptr);
  }
  std::u16string source = record.FileName;
  // Keeps what follows the last separator or drive colon, so "C:\Pics\logo.bmp" gives "logo.bmp".
  // The final FALSE below lets the copy replace an older file of that name.
  size_t cut = source.find_last_of(u"\\/:");
  target += u"\\" + (cut == std::u16string::npos ? source : source.substr(cut + 1));
  CopyFileW(record.FileName, target.c_str(), FALSE);
}

}  // namespace

// Null when memory runs out. This slot is among those FreePageStates frees, so a pointer must not
// be kept beyond that call; the next call here creates a new state.
WatermarkListState* GetWatermarkListState() {
  PageStateObject*& slot = PageStateOf(kWatermarkListSlot);
  if (!slot) slot = new (std::nothrow) WatermarkListState;
  return static_cast<WatermarkListState*>(slot);
}

// The buffer must hold MAX_PATH characters. A failure leaves an empty string; that includes a
// variable too long for the buffer, for which GetEnvironmentVariableW returns the size it would
// need.
void GetWatermarkBaseFolder(LPWSTR out) {
  out[0] = 0;
  int generation = GetOsGeneration();
  if (generation == 1 || generation == 2) {
    if (GetEnvironmentVariableW(u"PUBLIC", out, MAX_PATH) >= MAX_PATH) out[0] = 0;
  } else if (SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, 0, out) != S_OK) {
    out[0] = 0;
  }
}

// Shows the entries by ascending Index and attaches the Index to each row, so that a row can be
// found by index whatever its position.
void FillWatermarkList(WatermarkListState* state) {
  HWND list = state->List.Window();
  std::vector<WatermarkRecord> stored = ReadAllWatermarks();
  std::vector<WatermarkRecord> sorted = stored;
  for (size_t i = 0; i < sorted.size(); ++i) {
    size_t smallest = i;
    for (size_t j = i + 1; j < sorted.size(); ++j)
      if (sorted[j].Index < sorted[smallest].Index) smallest = j;
    if (smallest != i) std::swap(sorted[i], sorted[smallest]);
  }
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const WatermarkRecord& record : sorted) {
    auto line = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(record.Name));
    if (line >= 0) SendMessageW(list, LB_SETITEMDATA, line, record.Index);
  }
  // Rewrites the store only if sorting changed something: indexes 0, 1, 5, 3 become 0, 1, 3, 5.
  // All entries are deleted before the first is written, so that the new order does not depend on
  // the old places. The records are in memory by then.
  if (!sorted.empty() && std::memcmp(sorted.data(), stored.data(), sorted.size() * kRecordSize) != 0) {
    // The store keeps Index order so that later readers see the list as shown.
    WatermarkStore store;
    for (const WatermarkRecord& record : stored) store.Delete(record.Name);
    for (const WatermarkRecord& record : sorted) store.Write(record.Name, &record, kRecordSize);
  }
}

// Returns 1 after selecting the row, 0 if the store has no such entry. Index and name must both
// match, because a DEVMODE from elsewhere can carry the same index for a different watermark.
int SelectCurrentWatermark(WatermarkListState* state, int index) {
  SheetContext* context = ContextOfDialog(state->Page);
  if (!context) return 0;
  WatermarkRecord current = CurrentWatermark(context);
  HWND list = state->List.Window();
  int lines = ListCount(list);
  for (const WatermarkRecord& record : ReadAllWatermarks()) {
    if (record.Index != index || std::u16string_view(record.Name) != std::u16string_view(current.Name)) continue;
    for (int line = 0; line < lines; ++line)
      if (SendMessageW(list, LB_GETITEMDATA, line, 0) == index) {
        // LB_SETCURSEL sends no LBN_SELCHANGE, so the selection handler does not run for this.
        SendMessageW(list, LB_SETCURSEL, line, 0);
        return 1;
      }
  }
  return 0;
}

void SetWatermarkData(SheetContext* context, const WatermarkRecord& record) {
  std::memcpy(&context->Devmode.Private.WatermarkData, &record, kRecordSize);
}

// Takes away the row and makes the first stored entry current. The caller must have deleted the
// entry from the store already, as the store is read again here. With an empty store the DEVMODE
// keeps its record.
void RemoveSelectedWatermark(WatermarkListState* state) {
  HWND list = state->List.Window();
  int line = SelectedLine(state);
  if (line >= 0) SendMessageW(list, LB_DELETESTRING, line, 0);
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  if (SheetContext* context = ContextOfDialog(state->Page)) {
    std::vector<WatermarkRecord> stored = ReadAllWatermarks();
    if (!stored.empty()) SetWatermarkData(context, stored.front());
  }
}

// Puts the selected entry into the DEVMODE. The result is -1 if nothing usable is selected,
// oldIndex if the choice did not change, 0 after a refusal, and otherwise the new index.
int OnWatermarkSelected(WatermarkListState* state, int oldIndex) {
  SheetContext* context = ContextOfDialog(state->Page);
  int line = SelectedLine(state);
  if (!context || line < 0) return -1;
  HWND list = state->List.Window();
  auto length = SendMessageW(list, LB_GETTEXTLEN, line, 0);
  // LB_GETTEXT takes no buffer size, so the length is checked first; 63 characters and the
  // terminator just fit.
  if (length <= 0 || length >= 64) return -1;
  WCHAR text[64] = {};
  SendMessageW(list, LB_GETTEXT, line, reinterpret_cast<LPARAM>(text));
  std::vector<WatermarkRecord> stored = ReadAllWatermarks();
  auto chosen = std::find_if(stored.begin(), stored.end(), [&](const WatermarkRecord& r) {
    return std::u16string_view(r.Name) == std::u16string_view(text);
  });
  if (chosen == stored.end()) return -1;
  int index = chosen->Index;
  if (index == oldIndex) return index;
  // A refused choice returns to the first row and first entry. The list cannot be empty here,
  // because the chosen entry was found in it.
  auto fallBack = [&] {
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SetWatermarkData(context, stored.front());
  };
  if (chosen->Kind == 2 && !BitmapWatermarksAllowed) {
    fallBack();
    MessageBoxWarnById(state->Page, 2058);
    return 0;
  }
  // Index 0 stays selectable in this mode, so an existing watermark can still be taken away.
  if (index > 0 && context->Devmode.Private.MultipleUp == kPoster) {
    if (context->LanguageLibrary) MessageBoxWarnKind(state->Page, 2, context);
    fallBack();
    return 0;
  }
  SetWatermarkData(context, *chosen);
  return index;
}

// Once the watermark changes, the settings no longer match the favorite whose name they carry. The
// default name comes from the language library if it can, and at most 23 characters are kept.
void MarkWatermarkUntitled(SheetContext* context) {
  WCHAR name[260];
  if (LoadDefaultItemName(name, context) <= 0 || name[0] == 0) lstrcpynW(name, u"Untitled", 260);
  lstrcpynW(context->Devmode.Private.FavoriteName, name, 24);
}

// A suppressed watermark disables everything here. Otherwise the index decides: 0 allows only
// selecting and creating, 1 and 2 add the first-page box, and from 3 on the entry can also be
// edited and deleted.
void UpdateWatermarkControls(HWND page, int index, int suppressed) {
  if (suppressed) {
    for (int id : {kList, kNewText, kNewBitmap, kEdit, kDelete}) EnableItem(page, id, false);
    CheckDlgButton(page, kFirstPageOnly, BST_UNCHECKED);
    EnableItem(page, kFirstPageOnly, false);
    return;
  }
  for (int id : {kList, kNewText, kNewBitmap}) EnableItem(page, id, true);
  if (index <= 0) {
    EnableItem(page, kEdit, false);
    EnableItem(page, kDelete, false);
    CheckDlgButton(page, kFirstPageOnly, BST_UNCHECKED);
    EnableItem(page, kFirstPageOnly, false);
    return;
  }
  EnableItem(page, kFirstPageOnly, true);
  EnableItem(page, kEdit, index >= 3);
  EnableItem(page, kDelete, index >= 3);
}

// Returns 0 only for a null pointer. The overlay field receives a folder with a trailing backslash
// and no file name; if the base folder is unknown, a fixed folder on drive C is used.
int RestoreWatermarkDefaults(PrivateDevmode* devmode) {
  if (!devmode) return 0;
  devmode->FirstPageOnly = 0;
  devmode->WatermarkData = BuiltinWatermarkTable[0];
  devmode->OverlayFlag = 0;
  WCHAR folder[MAX_PATH];
  GetWatermarkBaseFolder(folder);
  std::u16string path = folder[0] ? std::u16string(folder) + u"\\Varnex\\form\\" : u"c:\\Varnex\\Form\\";
  lstrcpynW(devmode->OverlayFileName, path.c_str(), 260);
  return 1;
}

// Meant for the state after the defaults were restored: it shows the first row and index 0 without
// looking at the record.
void RefreshWatermarkPage(HWND page) {
  SheetContext* context = ContextOfDialog(page);
  WatermarkListState* state = GetWatermarkListState();
  if (!context || !state) return;
  SHORT suppressed = context->Devmode.Private.WatermarkSuppress;
  SendMessageW(state->List.Window(), LB_SETCURSEL, suppressed ? -1 : 0, 0);
  UpdateWatermarkControls(page, 0, suppressed);
  // Has to follow UpdateWatermarkControls, which clears this box for index 0.
  CheckDlgButton(page, kFirstPageOnly, context->Devmode.Private.FirstPageOnly ? BST_CHECKED : BST_UNCHECKED);
  ShowOverlayName(page, context);
}

// Runs at creation and again when the page is entered from another one, so each step must bear
// repeating.
void InitWatermarkPage(HWND page) {
  SheetContext* context = ContextOfDialog(page);
  if (!context) return;
  HMODULE library = context->LanguageLibrary;
  WCHAR text[260];
  if (library && LoadUiString(library, 224, text, 260) > 0) SetWindowTextW(page, text);
  for (const Label& label : kLabels)
    if (HWND item = GetDlgItem(page, label.control); item && library && LoadUiString(library, label.text, text, 260) > 0)
      SetWindowTextW(item, text);
  WatermarkListState* state = GetWatermarkListState();
  if (!state) return;
  state->Page = page;
  LocaliseBuiltinWatermarks(library);
  state->List.Attach(page, kList);
  WatermarkStore().InitFile();
  ChooseThumbnail(page, context, false);

  // The record is read, with the fallback if need be, and written back, so the DEVMODE holds a
  // usable record from here on.
  WatermarkRecord current = CurrentWatermark(context);
  DevmodeParts parts = PartsOf(context);
  SetFeature(&parts, "WatermarkData", &current, kRecordSize);
  SHORT suppressed = context->Devmode.Private.WatermarkSuppress;
  FillWatermarkList(state);
  // A current watermark that is not in this user's store cannot be shown, so the first row and
  // built-in entry 0 take its place.
  if (!SelectCurrentWatermark(state, current.Index)) {
    SendMessageW(state->List.Window(), LB_SETCURSEL, 0, 0);
    SetWatermarkData(context, BuiltinWatermarkTable[0]);
    current = BuiltinWatermarkTable[0];
  }
  if (suppressed) SendMessageW(state->List.Window(), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  CheckDlgButton(page, kFirstPageOnly, context->Devmode.Private.FirstPageOnly == 1 ? BST_CHECKED : BST_UNCHECKED);
  // Comes after the box was checked, because it clears and disables the box again for index 0 or a
  // suppressed watermark.
  UpdateWatermarkControls(page, current.Index, suppressed);

  // A connection to a server's printer cannot reach the user's bitmap files.
  BitmapWatermarksAllowed = 1;
  DWORD needed = 0;
  // The first call has no buffer and only reports the size. That size exceeds the structure, as
  // the strings it points to lie behind it in the same buffer.
  GetPrinterW(context->Printer, 2, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_2W)) {
    std::vector<BYTE> buffer(needed);
    if (GetPrinterW(context->Printer, 2, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
      BitmapWatermarksAllowed = info->pServerName == nullptr ? 1 : 0;
    }
  }
  ShowOverlayName(page, context);
  RepaintThumbnail(page);
}

void OnWatermarkPageCommand(HWND page, int id, int code) {
  SheetContext* context = ContextOfDialog(page);
  WatermarkListState* state = GetWatermarkListState();
  if (!context || !state) return;
  switch (id) {
    case kFirstPageOnly: {
      SHORT checked = IsDlgButtonChecked(page, kFirstPageOnly) == BST_CHECKED ? 1 : 0;
      // A click that leaves the stored value as it is neither renames the favorite nor marks the
      // sheet as changed.
      if (checked != context->Devmode.Private.FirstPageOnly) {
        context->Devmode.Private.FirstPageOnly = checked;
        MarkWatermarkUntitled(context);
        NotifyChanged(page);
      }
      return;
    }
    case kNewText:
    case kNewBitmap: {
      // Checked before the dialog opens, so the user does not fill in a watermark for which there
      // is no room.
      if (StoreIsFull()) {
        MessageBoxWarnById(page, 2057);
        return;
      }
      if (id == kNewBitmap && !BitmapWatermarksAllowed) {
        MessageBoxWarnById(page, 2058);
        return;
      }
      if (RunWatermarkDialog(page, context, id == kNewBitmap, 0) == 1) {
        RefreshAfterDialog(state, context);
        MarkWatermarkUntitled(context);
      }
      NotifyChanged(page);
      return;
    }
    case kEdit:
      if (SelectedLine(state) > 0) OpenEditDialog(state, context, true);
      return;
    case kList:
      if (code == LBN_DBLCLK) {
        // The line number stands in for the index: the list is filled in Index order, so with
        // entries 0 to 2 in the store these are the first three lines, the ones the Edit button
        // refuses too.
        if (SelectedLine(state) > 2) OpenEditDialog(state, context, false);
        return;
      }
      if (code == LBN_SELCHANGE) {
        // Must be read before OnWatermarkSelected, which overwrites the DEVMODE's record.
        int old = CurrentWatermark(context).Index;
        int chosen = OnWatermarkSelected(state, old);
        if (chosen == old || chosen < 0) return;
        MarkWatermarkUntitled(context);
        WatermarkRecord current = CurrentWatermark(context);
        if (current.Kind == 2) {
          // Loaded only to see whether the file can still be read. If not, the entry is removed
          // from the store first and from the list second, because RemoveSelectedWatermark takes
          // its replacement from the store.
          HANDLE bitmap = LoadImageW(nullptr, current.FileName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
          if (bitmap) {
            DeleteObject(bitmap);
          } else {
            MessageBoxWarnById(page, 2066);
            WatermarkStore().Delete(current.Name);
            RemoveSelectedWatermark(state);
          }
        }
        // Read again, since a removal above has made another entry current.
        UpdateWatermarkControls(page, CurrentWatermark(context).Index, 0);
        RepaintThumbnail(page);
        NotifyChanged(page);
      }
      return;
    case kDelete: {
      // Entries below index 3 cannot be deleted, matching the state of the Delete button.
      if (CurrentWatermark(context).Index < 3) return;
      int line = SelectedLine(state);
      WCHAR text[64] = {};
      if (line >= 0 && SendMessageW(state->List.Window(), LB_GETTEXTLEN, line, 0) < 64)
        SendMessageW(state->List.Window(), LB_GETTEXT, line, reinterpret_cast<LPARAM>(text));
      WatermarkStore().Delete(text);
      RemoveSelectedWatermark(state);
      UpdateWatermarkControls(page, 0, 0);
      RepaintThumbnail(page);
      // The update above disabled the Delete button, which would otherwise keep the focus and
      // leave the keyboard without a target.
      SetFocus(GetDlgItem(page, kNewText));
      MarkWatermarkUntitled(context);
      NotifyChanged(page);
      return;
    }
    case kDefaults:
      if (RestoreWatermarkDefaults(context->PrivatePart) == 1) {
        RefreshWatermarkPage(page);
        RepaintThumbnail(page);
        NotifyChanged(page);
      }
      return;
    default:
      return;
  }
}

LRESULT OnWatermarkPageNotify(HWND page, NMHDR* notification) {
  SheetContext* context = ContextOfDialog(page);
  if (!notification || !context) return 0;
  switch (notification->code) {
    case PSN_SETACTIVE:
      // WM_INITDIALOG has already set the number, so the activation right after creation does not
      // initialise twice. Coming from another page does, which picks up changes made there, such
      // as the orientation.
      if (context->ActivePage != kPageNumber) {
        InitWatermarkPage(page);
        context->ActivePage = kPageNumber;
      }
      return 0;
    case PSN_APPLY:
      CopyBitmapToConfigFolder(context);
      // The cache is needed only by the font list of the text dialog and is rebuilt when that
      // opens again.
      DropFontCache();
      return ApplyDocumentProperties(page, context);
    case PSN_RESET:
      context->ApplyPending = 0;
      return 0;
    case PSN_HELP:
      ShowHelp(page, 513);
      return 1;
    case PSN_QUERYCANCEL:
      DropFontCache();
      return 0;
    default:
      return 0;
  }
}

// Draws the thumbnail from the DEVMODE's record and three pictures centred in their controls. With
// an area 100 wide and a bitmap 60 wide, the left edge moves in by 20; a larger bitmap sticks out
// evenly on both sides.
void DrawWatermarkPageItem(HWND page, const DRAWITEMSTRUCT* item) {
  SheetContext* context = ContextOfDialog(page);
  if (!item || !context) return;
  if (static_cast<int>(item->CtlID) == WatermarkThumbnailId) {
    DrawWatermarkPreview(item->hwndItem, CurrentWatermark(context));
    return;
  }
  int bitmapId = 0;
  COLORREF key = 0xFF00FF;
  switch (item->CtlID) {
    case kPicture4032:
      bitmapId = 4032;
      break;
    case kPicture4031:
      bitmapId = 4031;
      break;
    case kLogo:
      bitmapId = 901;
      key = 0xEEF3F4;
      break;
    default:
      return;
  }
  HBITMAP bitmap = context->BitmapLibrary ? LoadBitmapW(context->BitmapLibrary, MAKEINTRESOURCEW(bitmapId)) : nullptr;
  if (!bitmap) return;
  BITMAP size{};
  GetObjectW(bitmap, sizeof size, &size);
  const RECT& area = item->rcItem;
  RECT target;
  target.left = area.left + ((area.right - area.left) - size.bmWidth) / 2;
  target.top = area.top + ((area.bottom - area.top) - size.bmHeight) / 2;
  target.right = target.left + size.bmWidth;
  target.bottom = target.top + size.bmHeight;
  DrawTransparentBitmap(item->hDC, bitmap, &target, key);
  DeleteObject(bitmap);
}

INT_PTR CALLBACK WatermarkPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      // The page's lParam carries the context. It has to be stored before InitWatermarkPage looks
      // it up.
      SetWindowLongPtrW(window, DWLP_USER, page ? page->lParam : 0);
      // Done once at creation and not in InitWatermarkPage, because it starts from the controls'
      // places in the template.
      PlaceThumbnails(window);
      InitWatermarkPage(window);
      if (SheetContext* context = ContextOfDialog(window)) context->ActivePage = kPageNumber;
      return 0;
    }
    case WM_COMMAND:
      OnWatermarkPageCommand(window, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnWatermarkPageNotify(window, reinterpret_cast<NMHDR*>(lParam));
    case WM_DRAWITEM:
      DrawWatermarkPageItem(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 0;
    case WM_HELP:
      ShowHelpFor(window, reinterpret_cast<const HELPINFO*>(lParam));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(window, lParam);
      return 0;
    case WM_LBUTTONDOWN:
      if (PointerOverControl(window, kLogo, lParam))
        ShellExecuteW(window, u"open", kMakerWebAddress, nullptr, nullptr, SW_SHOWNORMAL);
      return 0;
    default:
      return 0;
  }
}

// The thumbnail.

namespace {

// Restores the clip region, colours and modes on every way out, early returns included. It keeps
// the DC but does not own it.
struct SavedDc {
  explicit SavedDc(HDC dc) : dc_(dc), state_(SaveDC(dc)) {}
  ~SavedDc() { RestoreDC(dc_, state_); }
  HDC dc_;
  int state_;
};

// Greys from light (0) to dark (3). For any other density known becomes false and the colour is
// black.
COLORREF DensityColour(int density, bool* known) {
  static constexpr COLORREF kColours[] = {0xC0C0C0, 0x909090, 0x606060, 0x303030};
  *known = density >= 0 && density < 4;
  return *known ? kColours[density] : 0;
}

// Returning 0 from the callback stops at the first match, whose character set is used. A face that
// is not installed leaves DEFAULT_CHARSET.
int FontCharSet(HDC dc, LPCWSTR face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(query.lfFaceName, face, LF_FACESIZE);
  int charSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(
      dc, &query,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM out) -> int {
        *reinterpret_cast<int*>(out) = font->lfCharSet;
        return 0;
      },
      reinterpret_cast<LPARAM>(&charSet), 0);
  return charSet;
}

}  // namespace

// Style bits are 1 bold, 2 italic, 4 underline, 8 strike-out; the escapement is in tenths of a
// degree. At 96 dpi 98 tenths of a point give 98 * 96 / 72 + 0.5 = 131 tenths of a pixel and a
// height of -13. TrueType is demanded because raster fonts do not rotate freely. The caller
// deletes the font.
HFONT CreatePreviewFont(HDC dc, LPCWSTR face, int tenthsOfPoint, int style, int escapement) {
  LOGFONTW font{};
  font.lfCharSet = static_cast<BYTE>(FontCharSet(dc, face));
  POINT p{0, static_cast<LONG>(tenthsOfPoint * GetDeviceCaps(dc, LOGPIXELSY) / 72.0 + 0.5)};
  DPtoLP(dc, &p, 1);
  font.lfHeight = -static_cast<LONG>(std::abs(p.y) / 10.0 + 0.5);
  font.lfEscapement = escapement;
  font.lfWeight = (style & 1) ? FW_BOLD : 0;
  font.lfItalic = (style & 2) ? 1 : 0;
  font.lfUnderline = (style & 4) ? 1 : 0;
  font.lfStrikeOut = (style & 8) ? 1 : 0;
  font.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH;
  lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

// Maps each byte to 255 * (b / 255) ^ 0.3125, which lifts the middle tones and leaves black at 0:
// 128 becomes 205. Padding bytes at the row ends are changed too, which does no harm.
void LightenBitmap(BYTE* bytes, size_t count) {
  const double scale = std::pow(255.0, 0.3125) / 255.0;
  for (size_t i = 0; i < count; ++i) {
    int v = static_cast<int>(std::pow(static_cast<double>(bytes[i]), 0.3125) / scale);
    bytes[i] = static_cast<BYTE>(std::clamp(v, 0, 255));
  }
}

// Centres a tile of w by h on the page and cuts off what sticks out. On a page 100 wide, a tile
// 200 wide from a bitmap 400 wide starts at -50, so the target is 0 to 100 and the source 100 to
// 300. False means nothing to draw, with both rectangles left unwritten.
bool FitBitmapTile(const RECT& page, double w, double h, int bitmapWidth, int bitmapHeight, RECT* target,
                   RECT* source) {
  if (w <= 0 || h <= 0 || bitmapWidth <= 0 || bitmapHeight <= 0) return false;
  double left = page.left + ((page.right - page.left) - w) / 2;
  double top = page.top + ((page.bottom - page.top) - h) / 2;
  double cutLeft = std::max<double>(left, page.left), cutTop = std::max<double>(top, page.top);
  double cutRight = std::min<double>(left + w, page.right), cutBottom = std::min<double>(top + h, page.bottom);
  if (cutRight <= cutLeft || cutBottom <= cutTop) return false;
  *target = {static_cast<LONG>(cutLeft), static_cast<LONG>(cutTop), static_cast<LONG>(cutRight),
             static_cast<LONG>(cutBottom)};
  // The source keeps the tile's scale: what was cut off the tile is cut off the bitmap.
  double sx = bitmapWidth / w, sy = bitmapHeight / h;
  *source = {static_cast<LONG>((cutLeft - left) * sx), static_cast<LONG>((cutTop - top) * sy),
             static_cast<LONG>((cutRight - left) * sx), static_cast<LONG>((cutBottom - top) * sy)};
  // Truncation could leave the source empty, so it gets at least one pixel each way and stays
  // within the bitmap.
  source->right = std::clamp<LONG>(source->right, source->left + 1, bitmapWidth);
  source->bottom = std::clamp<LONG>(source->bottom, source->top + 1, bitmapHeight);
  return true;
}

// Turns the file into a grey 24-bit image and draws it stretched over the page, as one centred
// tile, or as a grid. A file that cannot be loaded, or a Scale below 2, draws nothing.
void DrawBitmapWatermarkPreview(HDC dc, const RECT& page, const WatermarkRecord& record) {
  if (record.Scale < 2) return;
  WCHAR path[260];
  lstrcpynW(path, record.FileName, 260);
  auto bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  int width = info.bmWidth, height = std::abs(info.bmHeight);
  if (width <= 0 || height <= 0) {
    DeleteObject(bitmap);
    return;
  }
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 24;
  format.bmiHeader.biCompression = BI_RGB;
  // DIB rows are padded to four bytes: a width of 10 needs 30 bytes and takes (30 + 3) & ~3 = 32.
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // A compressed file can claim a vast picture; one beyond what a 30 MB bitmap holds is not drawn.
  if (stride * static_cast<size_t>(height) > kLargestPreviewPixels) {
    DeleteObject(bitmap);
    return;
  }
  std::vector<BYTE> pixels(stride * height);
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, bitmap, 0, height, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  if (rows <= 0) return;
  for (int y = 0; y < height; ++y) {
    BYTE* row = pixels.data() + y * stride;
    for (int x = 0; x < width; ++x) {
      BYTE* px = row + 3 * x;
      // The weights add up to 256, so after the shift the result stays in 0 to 255 and white
      // remains white.
      BYTE v = static_cast<BYTE>((74 * px[0] + 155 * px[1] + 27 * px[2]) >> 8);
      px[0] = px[1] = px[2] = v;
    }
  }
  if (record.Transparent) LightenBitmap(pixels.data(), pixels.size());
  // With SRCAND white pixels leave the page as it is and darker ones darken it, so the picture
  // looks see-through.
  DWORD rop = record.Transparent ? SRCAND : SRCCOPY;
  int W = page.right - page.left, H = page.bottom - page.top;
  // Callers count source rows from the top: in a picture 200 high, the 50 rows starting at 0 have
  // the DIB origin 200 - 0 - 50 = 150.
  auto blit = [&](int x, int y, int w, int h, int sx, int sy, int sw, int sh, DWORD op) {
    // DIB rows count from the bottom.
    StretchDIBits(dc, x, y, w, h, sx, height - sy - sh, sw, sh, pixels.data(), &format, DIB_RGB_COLORS, op);
  };
  // This combination fills the whole page, whatever the Scale is.
  if (record.Position == 5 && record.Repeat == 0) {
    blit(page.left, page.top, W, H, 0, 0, width, height, SRCAND);
    return;
  }
  // The tile size follows the longer page side. On a page of 113 by 159, L is 160, and a picture
  // 599 wide at Scale 100 gives 160 * 600 * 254 * 100 / 28512000 = 85.5.
  double L = W + 1 >= H + 1 ? W + 1 : H + 1;
  double w = L * (width + 1) * 254.0 * record.Scale / 28512000.0;
  double h = L * (height + 1) * 254.0 * record.Scale / 28512000.0;
  if (w <= 0 || h <= 0) return;
  // One more than fits, so the remainder at the edge is covered too: 114 / 85.5 + 1 gives 2
  // columns. The caller's clip region cuts the overhang.
  int columns = static_cast<int>((W + 1) / w + 1), rowsOfTiles = static_cast<int>((H + 1) / h + 1);
  if (record.Repeat == 0 || (columns == 1 && rowsOfTiles == 1)) {
    RECT target, source;
    if (FitBitmapTile(page, w, h, width, height, &target, &source))
      blit(target.left, target.top, target.right - target.left, target.bottom - target.top, source.left, source.top,
           source.right - source.left, source.bottom - source.top, rop);
    return;
  }
  // A tiny scale on a big page would make a vast number of tiles; past the page's pixels they add nothing.
  columns = std::min(columns, W + 1);
  rowsOfTiles = std::min(rowsOfTiles, H + 1);
  // Each place is computed from i * w instead of adding up truncated widths, so rounding errors do
  // not grow across the page.
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rowsOfTiles; ++j)
      blit(page.left + static_cast<int>(i * w), page.top + static_cast<int>(j * h), static_cast<int>(w),
           static_cast<int>(h), 0, 0, width, height, rop);
}

// Sizes the text, measures its rotated box, places one or many cells and draws the frame and text
// in each. Bitmap watermarks branch off after the clipping is set. The record may be changed, so
// callers pass a copy they can spare.
void DrawTextWatermarkPreview(HDC dc, POINT margins, const RECT& page, WatermarkRecord& record) {
  int W = page.right - page.left, H = page.bottom - page.top;
  SavedDc saved(dc);
  SetBkMode(dc, TRANSPARENT);
  HRGN clip = CreateRectRgn(margins.x, margins.y, W - 3, H - 3);
  SelectClipRgn(dc, clip);
  // SelectClipRgn works with a copy of the region, so it can be deleted at once.
  DeleteObject(clip);
  if (record.Kind == 0) return;
  if (record.Kind == 2) {
    DrawBitmapWatermarkPreview(dc, page, record);
    return;
  }
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  int size = record.Size;
  // The font height in tenths of a point. Sizes up to 24 use fixed heights; larger ones are
  // scaled: 72 at 96 dpi gives 1.38 * 95 / 96 * 72 = 98.
  int h;
  if (size == 12) h = 20;
  else if (size <= 24) h = 33;
  else {
    double f = size == 36 ? 1.17 : size == 54 ? 1.31 : size >= 200 ? 1.41 : 1.38;
    h = static_cast<int>(f * 95 / GetDeviceCaps(dc, LOGPIXELSX) * size);
  }
  // Turns the angle into tenths of a degree within 0 to 3599: 45 becomes 450 and -45 becomes 3150.
  // Within -90 to 90, a value above 900 therefore means text that runs downwards.
  int t = ((record.Angle < 0 ? record.Angle + 360 : record.Angle) * 10) % 3600;
  double a = t * 3.14159 / 1800;
  bool negative = t > 900;
  int style = (record.Bold ? 1 : 0) | (record.Italic ? 2 : 0);
  WCHAR face[32];
  lstrcpynW(face, record.Typeface, 32);
  HFONT font = CreatePreviewFont(dc, face, h, style, t);
  HGDIOBJ oldFont = SelectObject(dc, font);
  bool known;
  COLORREF textColour = DensityColour(record.Density, &known);
  // Has to be read before the text colour is set, as the pen may need it below.
  COLORREF previousText = GetTextColor(dc);
  if (known) SetTextColor(dc, textColour);
  else {
    SetTextColor(dc, 0);
    record.Color = 0;
  }
  WCHAR text[65];
  lstrcpynW(text, record.Text, 65);
  int length = lstrlenW(text);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, length, &extent);
  int cx = extent.cx, cy = extent.cy, ex = 0, ey = 0;
  // Slanted letters reach beyond the measured extent, so the box gets some slack: a width of 140
  // grows by 10 to 150. Half of ex and ey is later used to inset the text.
  if (record.Italic && size > 24) {
    bool narrow = W > 0 && cx / W < 10;
    ex = narrow ? cx / 14 : cx / 100;
    ey = narrow ? cy / 14 : cy / 100;
    cx += ex;
    cy += ey;
  }
  // The line width in hundredths of the size, rounded: 288 gives 3, 54 gives 1. It widens the
  // margin and the spacing of repeated cells.
  int lw = 1;
  if (record.Border != 0) lw = std::max(1, static_cast<int>(size / 100.0 + 0.5));
  int M = std::max(margins.x, margins.y) + lw - 1;
  // The rectangular frame leaves a fifth more room each way, so a width of 100 becomes 120 with 10
  // on each side.
  if (record.Border == 2) {
    int dx = static_cast<int>(cx / 5.0 + 0.5), dy = static_cast<int>(cy / 5.0 + 0.5);
    cx += dx;
    cy += dy;
    ex += dx;
    ey += dy;
  }
  double s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
  // The upright box around the rotated text: 100 by 20 at 90 degrees becomes 20 by 100.
  int bw = static_cast<int>(cx * c + cy * s), bh = static_cast<int>(cx * s + cy * c);
  int cellW = bw, cellH = bh, D = 0;
  // The circle's diameter is the longer side of the unrotated text plus a share that depends on
  // the text length: five characters 80 wide give 80 + 5 = 85. The cell becomes a square of that
  // size.
  if (record.Border == 1) {
    double k = length == 1 ? 0.25 : length == 2 ? 1.0 / 3 : length == 3 ? 1.0 / 6 : 1.0 / 16;
    D = cx > cy ? cx + static_cast<int>(cx * k + 0.5) : cy + static_cast<int>(cy * k + 0.5);
    cellW = cellH = D;
  }
  int columns = 1, rows = 1, x0, y0;
  // One cell more than fits covers the remainder: 113 / 40 + 1 = 3. The limit of 256 keeps tiny
  // cells from making an endless loop of drawing.
  if (record.Repeat && cellW > 0 && cellH > 0) {
    columns = std::min(W / cellW + 1, 256);
    rows = std::min(H / cellH + 1, 256);
    x0 = negative ? 3 + cellW : 3;
    y0 = 3;
  } else {
    // For downward text x0 is the right edge of the cell, otherwise the left edge. All code below
    // that uses X depends on this.
    x0 = negative ? W - (W - cellW) / 2 : (W - cellW) / 2;
    y0 = (H - cellH) / 2;
    // Positions 1 to 9 form a grid read row by row: 1 to 3 top, 7 to 9 bottom, 1, 4, 7 left and 3,
    // 6, 9 right. Position 5, and 10 for now, keep the centre.
    int p = record.Position;
    if (p >= 1 && p <= 3) y0 = M;
    if (p >= 7 && p <= 9) y0 = H - M - cellH;
    if (p == 1 || p == 4 || p == 7) x0 = negative ? M + cellW : M;
    if (p == 3 || p == 6 || p == 9) x0 = negative ? W - M : W - M - cellW;
  }
  int penWidth = size <= 100 ? 1 : size / 100;
  COLORREF penColour = record.Transparent ? (known ? textColour : previousText) : record.Color;
  HPEN pen = CreatePen(PS_SOLID, penWidth, penColour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // Without a filling the frames leave the page and neighbouring cells visible.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  UINT options = ETO_CLIPPED | (RightToLeftUi ? ETO_RTLREADING : 0);
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) {
      int X = x0 + i * cellW, Y = y0 + j * cellH;
      // Repeated cells move apart by the line width, so that frames drawn side by side do not
      // overlap.
      if (record.Repeat) {
        int grow = record.Border == 0 ? lw - 1 : lw;
        X += (i + 1) * grow;
        Y += (j + 1) * grow;
      }
      int x, y;
      if (record.Border == 1) {
        int left = negative ? X - D : X;
        Ellipse(dc, left, Y, left + D, Y + D);
        // The text's box is centred in the circle.
        int cxb = left + D / 2, cyb = Y + D / 2;
        // X and Y now mean the text's own box again, with X on the right edge for downward text.
        X = negative ? cxb + bw / 2 : cxb - bw / 2;
        Y = cyb - bh / 2;
      }
      if (!negative) {
        // Upward text begins at the lower end of its box: at 0 degrees the start is the top left
        // corner, at 90 degrees it has moved down by almost the whole text width.
        x = X + static_cast<int>(ex / 2 * c) + static_cast<int>(ey / 2 * s);
        y = Y + static_cast<int>((cx - ex / 2) * s) + static_cast<int>(ey / 2 * c);
      } else {
        // Downward text begins at the upper end: at -90 degrees it starts at the top right corner
        // and runs down.
        x = X - static_cast<int>((cx - ex / 2) * c) + static_cast<int>(-(ey / 2) * s);
        y = Y + static_cast<int>(ey / 2 * c) + static_cast<int>(ex / 2 * s);
      }
      if (record.Border == 2) {
        int left = negative ? X - bw : X;
        MoveToEx(dc, left, Y, nullptr);
        LineTo(dc, left + bw, Y);
        LineTo(dc, left + bw, Y + bh);
        LineTo(dc, left, Y + bh);
        LineTo(dc, left, Y);
      }
      // Custom coordinates are percentages measured from the centre. With a page width of 113,
      // PositionX 70 moves the text 20 * 113 * 0.01 = 22 pixels to the right, and 50 does not move
      // it.
      if (record.Position == 10) {
        x += static_cast<int>((record.PositionX - 50) * W * 0.01);
        y += static_cast<int>((record.PositionY - 50) * (H - bh + 7) * 0.01);
      }
      ExtTextOutW(dc, x, y, options, &page, text, static_cast<UINT>(length), nullptr);
    }
  // The old objects go back first, because GDI does not delete a pen or font properly while it is
  // selected; SavedDc restores the DC only after these deletions.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldFont);
  DeleteObject(pen);
  DeleteObject(font);
}

// Takes the record by value because its colour is changed for the preview. Drawing into a memory
// bitmap first avoids flicker.
void DrawWatermarkPreview(HWND control, WatermarkRecord copy) {
  if (!control) return;
  HDC dc = GetDC(control);
  if (!dc) return;
  if (RightToLeftUi) SetLayout(dc, LAYOUT_RTL);
  RECT client;
  GetClientRect(control, &client);
  RECT R = client;
  InflateRect(&R, -1, -1);
  int width = R.right - R.left + 2, height = R.bottom - R.top + 2;
  // A control this small has no room for the outline and margins.
  if (width <= 4 || height <= 4) {
    ReleaseDC(control, dc);
    return;
  }
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP surface = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ oldSurface = SelectObject(memory, surface);
  // Starts from what the control shows now, so the ring that is not painted below keeps its look.
  BitBlt(memory, 0, 0, width, height, dc, R.left - 1, R.top - 1, SRCCOPY);
  RECT P = R;
  InflateRect(&P, -1, -1);
  HPEN outline = CreatePen(PS_SOLID, 1, 0x646464);
  HGDIOBJ oldPen = SelectObject(memory, outline);
  MoveToEx(memory, P.left, P.top, nullptr);
  LineTo(memory, P.right - 1, P.top);
  LineTo(memory, P.right - 1, P.bottom - 1);
  LineTo(memory, P.left, P.bottom - 1);
  LineTo(memory, P.left, P.top);
  SelectObject(memory, oldPen);
  DeleteObject(outline);
  RECT inside = P;
  InflateRect(&inside, -2, -2);
  FillRect(memory, &inside, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The preview is grey: the mean of the three parts is used for each of them, so 0x0000FF gives
  // 255 / 3 = 85 and the colour 0x555555.
  DWORD grey = ((copy.Color & 0xFF) + ((copy.Color >> 8) & 0xFF) + ((copy.Color >> 16) & 0xFF)) / 3;
  copy.Color = grey | (grey << 8) | (grey << 16);
  DrawTextWatermarkPreview(memory, POINT{4, 4}, P, copy);
  BitBlt(dc, R.left - 1, R.top - 1, R.right - R.left, R.bottom - R.top, memory, 0, 0, SRCCOPY);
  // The bitmap must be out of the memory DC before it is deleted.
  SelectObject(memory, oldSurface);
  DeleteObject(surface);
  DeleteDC(memory);
  ReleaseDC(control, dc);
  // The drawing used GetDC and not BeginPaint, so the control's update region is cleared by hand;
  // otherwise it would be asked to paint again.
  ValidateRect(control, nullptr);
}
