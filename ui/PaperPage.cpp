/*
 * Runs the paper page of the driver's property sheet, where paper, media, source and feed
 * direction limit one another. PaperPageProc takes the window messages and passes commands and
 * notifications to the PaperControls object kept in the page's state slot. Its handlers compare a
 * control with the settings in the SheetContext, write the new value to the settings and dependent
 * controls, and then tell the sheet that something changed. Paper and media type together decide
 * whether the source is locked to manual feed, and both also feed the duplex permission the basic
 * page holds. The context has to be in the dialog's user data before the lists are attached,
 * because it is looked up there each time.
 */
#include "ui/PaperPage.h"

#include <cstring>

#include "ui/BasicPage.h"
#include "ui/CustomPaper.h"
#include "ui/DevmodeDefaults.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "ui/PaperTables.h"
#include "ui/SettingsStore.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/shell.h"

namespace {

constexpr int kPageNumber = 2;
// PSM_CHANGED, that is WM_USER (1024) + 104: tells the sheet that a page has unsaved changes.
constexpr UINT kPsmChanged = 1128;

enum : int {
  kPaperList = 1404,
  kMediaList = 1009,
  kSourceList = 1393,
  kFeedShort = 1240,
  kFeedLong = 1125,
  kCustomButton = 1407,
  kDefaultButton = 1064,
  kMediaIcon = 1446,
  kSourceIcon = 1450,
  kFeedIcon = 1449,
  kLogo = 1387,
};
// The position here is also the index into PaperControls::Tooltips, so Attach and the WM_MOUSEMOVE
// case must go through both in the same order.
constexpr int kIcons[3] = {kMediaIcon, kSourceIcon, kFeedIcon};

// The papers the source icon's tooltip names as fed by hand.
constexpr int kHandFedPapers[] = {20, 27, 28, 31, 37, 43, 270, 276, 277, 278, 279, 280};
// Media types that can't go through the duplex unit.
constexpr DWORD kSimplexMediaTypes[] = {2, 259, 261, 286, 289};


DevmodeParts PartsOf(SheetContext* context) { return {context->StandardPart, context->PrivatePart, &context->Features}; }

// A field that GetDevmodeField leaves unset reads as 0.
SHORT Field(SheetContext* context, DWORD bit) {
  SHORT v = 0;
  DevmodeParts parts = PartsOf(context);
  GetDevmodeField(&parts, bit, &v);
  return v;
}

void SetField(SheetContext* context, DWORD bit, SHORT value) {
  DevmodeParts parts = PartsOf(context);
  SetDevmodeField(&parts, bit, &value);
}

// Callers put the default into *out beforehand: 0 for SourceTray, 1 for FeedOrient. Any result
// other than S_OK counts as not read.
bool ReadShortFeature(SheetContext* context, const char* name, SHORT* out) {
  DevmodeParts parts = PartsOf(context);
  return GetFeature(&parts, name, out, sizeof *out) == S_OK;
}

void WriteShortFeature(SheetContext* context, const char* name, SHORT value) {
  DevmodeParts parts = PartsOf(context);
  SetFeature(&parts, name, &value, sizeof value);
}

// DMPAPER_A4 is 9 and DMPAPER_LETTER is 1.
SHORT LocaleDefaultPaperId() { return IsMetricLocale() ? 9 : 1; }

UINT ReadingOrder() { return RightToLeftUi ? MB_RTLREADING | MB_RIGHT : 0; }

bool IsOneOf(int value, const int* first, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (first[i] == value) return true;
  return false;
}

bool IsSimplexMedia(DWORD mediaType) {
  for (DWORD m : kSimplexMediaTypes)
    if (m == mediaType) return true;
  return false;
}

// Two separate tests: the table's middle column for papers with a row below 23, then the id range
// 288 to 308. A paper without a row passes the first test, so id 290 is refused by the range
// alone, while an unlisted id outside it counts as capable.
bool PaperDuplexCapable(int paperId) {
  int row = PaperIndexMap().RowOf(paperId);
  if (row >= 0 && row < 23 && PaperDuplexFlags[row][1] == 0) return false;
  return !(paperId >= 288 && paperId <= 308);
}

// Without a basic page state the value is dropped; nothing keeps it for later.
void SetDuplexAllowed(int allowed) {
  if (BasicPageState* basic = GetBasicPageState()) basic->DuplexAllowed = allowed;
}

void ShowItem(HWND page, int id, bool show) { ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE); }

HMODULE LibraryOf(const SheetContext* context) { return context ? context->LanguageLibrary : nullptr; }

// 0 means the control has no help topic, and WM_HELP then opens nothing.
DWORD HelpContextOf(int id) {
  switch (id) {
    case kPaperList:
    case kMediaList:
    case kCustomButton: return 1157;
    case kSourceList:
    case kFeedShort:
    case kFeedLong: return 1158;
    case kDefaultButton: return 2002;
    default: return 0;
  }
}

}  // namespace

// Indexed by the row PaperIndexMap gives for a paper id. One zero in a row is enough to restrict
// the source: row 4, {0, 1, 0}, locks it, row 8 does not.
const BYTE PaperSourceFlags[24][3] = {
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0},
    {1, 1, 1}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 1, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1},
};
// Uses the same row numbers as PaperSourceFlags but has one row fewer, so each table needs its own
// bound check.
const BYTE PaperDuplexFlags[23][3] = {
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1},
};

// A paper without a row in the table counts as unrestricted and leaves the source free.
bool IsSourceRestricted(int paperId) {
  int row = PaperIndexMap().RowOf(paperId);
  if (row < 0 || row >= 24) return false;
  return !PaperSourceFlags[row][0] || !PaperSourceFlags[row][1] || !PaperSourceFlags[row][2];
}

// Writes the name directly followed by the size in brackets; out must hold 256 characters. Width
// and height are in 1/600 inch, and negative ones are shown as 0. Unit 2 gives inches with two
// decimals, any other value millimetres with one.
void FormatCustomPaperEntry(const CustomPaperRecord& record, LPCWSTR unitText, bool decimalComma, LPWSTR out) {
  // The record comes from the user's settings file: its name need not be terminated.
  WCHAR name[27] = {};
  std::memcpy(name, record.Name, sizeof record.Name);
  int width = record.Width < 0 ? 0 : record.Width;
  int height = record.Height < 0 ? 0 : record.Height;
  WCHAR size[128];
  if (record.Unit == 2) {
    // 8402 * 100 / 600 is 1400.33, which rounds to 1400 and prints as 14.00; 8409 itself would
    // round to 1402 and print as 14.02. The cap affects the inch text only, not the record.
    if (height >= 8409) height = 8402;  // the largest paper reads 14.00 in
    // Whole hundredths of an inch, rounded by adding 0.5 before the cut: 5100 gives 850, printed
    // as 8.50. The %02d keeps the zero in a value such as 8.05.
    int w = static_cast<int>(width * 100 / 600.0 + 0.5), h = static_cast<int>(height * 100 / 600.0 + 0.5);
    StringCchPrintfW(size, 128, decimalComma ? u"(%d,%02d \u00D7 %d,%02d %s)" : u"(%d.%02d \u00D7 %d.%02d %s)", w / 100,
                     w % 100, h / 100, h % 100, unitText);
  } else {
    // Whole tenths of a millimetre: 4961 * 254 / 600 is 2100.16, so 2100, printed as 210.0.
    int w = static_cast<int>(width * 10 * 25.4 / 600 + 0.5), h = static_cast<int>(height * 10 * 25.4 / 600 + 0.5);
    StringCchPrintfW(size, 128, decimalComma ? u"(%d,%01d \u00D7 %d,%01d %s)" : u"(%d.%01d \u00D7 %d.%01d %s)", w / 10,
                     w % 10, h / 10, h % 10, unitText);
  }
  lstrcpynW(out, name, 256);
  StringCchCatW(out, 256, size);
}

// Made on first use and then kept in the slot. The cast relies on nothing but a PaperControls
// being stored there. The object can exist before Attach has tied it to a page, so callers compare
// Page with their window first.
PaperControls* GetPaperControls() {
  PageStateObject*& slot = PageStateOf(kPaperControlsSlot);
  if (!slot) slot = new PaperControls();
  return static_cast<PaperControls*>(slot);
}

SheetContext* PaperControls::Context() const { return ContextOfDialog(Page); }

void PaperControls::Changed() { SendMessageW(GetParent(Page), kPsmChanged, reinterpret_cast<WPARAM>(Page), 0); }

// The four change handlers call this before they write a setting and give up when it fails, so a
// changed setting goes along with the default name in FavoriteName. The name is cut to 255
// characters and copied into a zeroed buffer because SetFeature receives the whole 512 bytes, not
// just the text.
bool PaperControls::TakeDefaultName() {
  SheetContext* context = Context();
  WCHAR name[260] = {};
  if (LoadDefaultItemName(name, context) <= 0 || !name[0]) return false;
  WCHAR favorite[256] = {};
  lstrcpynW(favorite, name, 256);
  DevmodeParts parts = PartsOf(context);
  SetFeature(&parts, "FavoriteName", favorite, sizeof favorite);
  return true;
}

// Page comes first because Context() reads the window through it. Lists are filled before Refresh,
// which selects entries by their item data. Emptying the lists and the group beforehand lets the
// same object be attached again without doubled entries.
void PaperControls::Attach(HWND page) {
  Page = page;
  PaperList.Attach(page, kPaperList);
  MediaList.Attach(page, kMediaList);
  SourceList.Attach(page, kSourceList);
  FillPaperSizeList();
  HMODULE library = LibraryOf(Context());
  SendMessageW(MediaList.Window(), CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < 7; ++i) {
    WCHAR text[260];
    LoadUiString(library, MediaTypeList[i].StringId, text, 260);
    SendMessageW(MediaList.Window(), CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(text));
    SendMessageW(MediaList.Window(), CB_SETITEMDATA, i, MediaTypeList[i].MediaType);
  }
  SendMessageW(SourceList.Window(), CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < 3; ++i) {
    WCHAR text[260];
    LoadUiString(library, PaperSourceList[i].StringId, text, 260);
    SendMessageW(SourceList.Window(), CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(text));
    // The handlers use the list position, not this item data, as the SourceTray value. The rows
    // must therefore stay in the order SetDefaultSourceFromIndex expects.
    SendMessageW(SourceList.Window(), CB_SETITEMDATA, i, PaperSourceList[i].Index);
  }
  FeedGroup.Clear();
  FeedGroup.Attach(page, kFeedShort);
  FeedShort.Attach(page, kFeedShort);
  FeedLong.Attach(page, kFeedLong);
  FeedGroup.Add(&FeedShort);
  FeedGroup.Add(&FeedLong);
  // A starting state only: Refresh sets the real one through UpdateFeedOrient, but returns early
  // when there is no context, and then this one remains.
  FeedGroup.Select(kFeedShort);
  FeedGroup.EnableAll(FALSE);
  for (int i = 0; i < 3; ++i) {
    SetWarningIcon(page, kIcons[i]);
    Tooltips[i] = CreateTooltip(page, kIcons[i]);
  }
  Refresh();
}

// Built-in papers take positions 0 to kPaperCount - 1 and the user's own papers follow. Each entry
// carries its paper id as item data. Resetting the list also clears the selection, so a Refresh
// has to follow.
void PaperControls::FillPaperSizeList() {
  HWND list = PaperList.Window();
  HMODULE library = LibraryOf(Context());
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < kPaperCount; ++i) {
    WCHAR text[512];
    LoadUiString(library, PaperNameIds[i].StringId, text, 512);
    SendMessageW(list, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(text));
    SendMessageW(list, CB_SETITEMDATA, i, PaperNameIds[i].PaperId);
  }
  CustomPaperRecord records[kStoreMaxEntries];
  int count = ReadAllCustomPapers(records);
  WCHAR mm[64], inches[64];
  LoadUiString(library, 191, mm, 64);
  LoadUiString(library, 192, inches, 64);
  for (int i = 0; i < count; ++i) {
    WCHAR text[256];
    FormatCustomPaperEntry(records[i], records[i].Unit == 2 ? inches : mm, DecimalCommaUi != 0, text);
    SendMessageW(list, CB_INSERTSTRING, kPaperCount + i, reinterpret_cast<LPARAM>(text));
    SendMessageW(list, CB_SETITEMDATA, kPaperCount + i, records[i].PaperId);
  }
  FitComboDropWidth(PaperList);
}

// Keeps the three places that hold the source in step: feature SourceTray 1, list position 1 and
// dmDefaultSource 4 (DMBIN_MANUAL), the same pair SetDefaultSourceFromIndex makes for index 1. The
// list is disabled and its icon shown so that the tooltip can give the reason.
void PaperControls::ForceManualFeed() {
  SheetContext* context = Context();
  WriteShortFeature(context, "SourceTray", 1);
  SetField(context, DM_DEFAULTSOURCE, 4);
  SendMessageW(SourceList.Window(), CB_SETCURSEL, 1, 0);
  SourceList.Enable(FALSE);
  ShowItem(Page, kSourceIcon, true);
  SourceEnabled = 0;
}

// Only lifts the lock. The tray and the selection stay as they are, so a source that was forced to
// manual remains manual until something else sets it.
void PaperControls::FreeSource() {
  SourceList.Enable(TRUE);
  ShowItem(Page, kSourceIcon, false);
  SourceEnabled = 1;
}

// Brings the controls in line with the settings, and corrects settings the page can't show. It
// does not tell the sheet about such corrections.
void PaperControls::Refresh() {
  SheetContext* context = Context();
  if (!context) return;
  int item = FindComboItemByData(PaperList, context->StandardPart->dmPaperSize);
  // The id has no entry, for example because a custom paper was deleted; the locale's default
  // paper replaces it in the settings too.
  if (item < 0) {
    SHORT paper = LocaleDefaultPaperId();
    SetField(context, DM_PAPERSIZE, paper);
    item = FindComboItemByData(PaperList, paper);
  }
  SendMessageW(PaperList.Window(), CB_SETCURSEL, item, 0);
  // Has to be read before the restriction check, since ForceManualFeed overwrites SourceTray with
  // 1.
  SHORT tray = 0;
  ReadShortFeature(context, "SourceTray", &tray);
  bool freed = false;
  if (IsSourceRestricted(context->StandardPart->dmPaperSize)) {
    ForceManualFeed();
  } else {
    SendMessageW(SourceList.Window(), CB_SETCURSEL, tray, 0);
    FreeSource();
    freed = true;
  }
  // Media type 1 is DMMEDIA_STANDARD. Another type locks the source even if the paper left it
  // free; type 1 frees it only if the paper did so. A restricted paper with type 1 therefore stays
  // locked, because freed is still false.
  if (context->StandardPart->dmMediaType != 1) {
    ForceManualFeed();
  } else if (freed) {
    SendMessageW(SourceList.Window(), CB_SETCURSEL, tray, 0);
    FreeSource();
  }
  int media = FindComboItemByData(MediaList, static_cast<LPARAM>(context->StandardPart->dmMediaType));
  // A media type that isn't in the list leaves the selection untouched.
  if (media >= 0) SendMessageW(MediaList.Window(), CB_SETCURSEL, media, 0);
  MediaList.Enable(MediaTypeEnabled ? TRUE : FALSE);
  ShowItem(Page, kMediaIcon, MediaTypeEnabled == 0);
  UpdateFeedOrient();
}

// Settles the source for the new paper first, then stores the paper, and updates the feed
// direction last because that depends on the stored paper size.
void PaperControls::OnPaperSizeChange() {
  SheetContext* context = Context();
  int current = FindComboItemByData(PaperList, context->StandardPart->dmPaperSize);
  int selected = static_cast<int>(SendMessageW(PaperList.Window(), CB_GETCURSEL, 0, 0));
  // Choosing the same entry again must not rename the settings or mark the sheet as changed.
  if (current < 0 || current == selected || selected < 0) return;
  if (!TakeDefaultName()) return;
  int id = static_cast<int>(SendMessageW(PaperList.Window(), CB_GETITEMDATA, selected, 0));
  bool freed = false;
  if (IsSourceRestricted(id)) {
    ForceManualFeed();
  } else {
    FreeSource();
    freed = true;
  }
  if (context->StandardPart->dmMediaType != 1) ForceManualFeed();
  else if (freed) FreeSource();
  // Read after the lock was decided: ForceManualFeed has then put the list on 1, so the tray
  // written here agrees with it. No selection (-1) counts as tray 0.
  SHORT tray = static_cast<SHORT>(SendMessageW(SourceList.Window(), CB_GETCURSEL, 0, 0));
  if (tray < 0) tray = 0;
  WriteShortFeature(context, "SourceTray", tray);
  SetDefaultSourceFromIndex(tray, context);

  SetField(context, DM_PAPERSIZE, static_cast<SHORT>(id));
  // DEVMODE wants tenths of a millimetre, the record has 1/600 inch. A width of 5100 is 215.9 mm;
  // the 0.00001 stops a value like 215.8999999 from being cut to 215.899, and the result is 2159.
  // The length is rounded without that cut: 6600 gives 2794. If the lookup fails, the id stays
  // stored and width and length are not written.
  if (id >= kFirstCustomPaperId) {
    CustomPaperRecord record{};
    if (LookupCustomPaper(id, &record)) {
      SetField(context, DM_PAPERSIZE, static_cast<SHORT>(record.PaperId));
      double wmm = record.ExactWidth * 25.4 / 600, lmm = record.ExactHeight * 25.4 / 600;
      wmm = static_cast<long long>((wmm + 0.00001) * 1000) / 1000.0;
      SetField(context, DM_PAPERWIDTH, static_cast<SHORT>(wmm * 10 + 0.5));
      SetField(context, DM_PAPERLENGTH, static_cast<SHORT>(lmm * 10 + 0.5));
    }
  }
  UpdateFeedOrient();
  Changed();
}

// A media type can rule out duplex and force manual feed. Every check that can refuse the choice
// comes before dmMediaType is written, so a refused choice leaves the old type in the settings.
void PaperControls::OnMediaTypeChange() {
  SheetContext* context = Context();
  int selected = static_cast<int>(SendMessageW(MediaList.Window(), CB_GETCURSEL, 0, 0));
  if (selected < 0) return;
  DWORD next = static_cast<DWORD>(SendMessageW(MediaList.Window(), CB_GETITEMDATA, selected, 0));
  if (!context->StandardPart) {
    Changed();
    return;
  }
  SHORT currentShort = 0;
  DevmodeParts parts = PartsOf(context);
  GetDevmodeField(&parts, DM_MEDIATYPE, &currentShort);
  // Widened through LONG so that the sign is kept and the value can be compared with the 32-bit
  // item data.
  DWORD current = static_cast<DWORD>(static_cast<LONG>(currentShort));
  if (next == current) return;
  if (!TakeDefaultName()) return;
  int currentItem = FindComboItemByData(MediaList, static_cast<LPARAM>(current));
  if (currentItem < 0) return;
  Changed();
  // DMDUP_SIMPLEX is 1, so anything above it prints on both sides. The user is warned, the list
  // goes back to the old type and is disabled; Refresh sets its state again from MediaTypeEnabled.
  if (Field(context, DM_DUPLEX) > 1 && IsSimplexMedia(next)) {
    ShowMediaDuplexWarning(Page, next);
    SendMessageW(MediaList.Window(), CB_SETCURSEL, currentItem, 0);
    MediaList.Enable(FALSE);
    return;
  }
  int paper = context->StandardPart->dmPaperSize;
  // Each type other than 1 switches duplex off, not just those in kSimplexMediaTypes. Returning to
  // type 1 gives the permission back if the paper allows it, but does not turn duplex on again.
  if (next != 1) {
    SetDuplexAllowed(0);
    SetField(context, DM_DUPLEX, 1);
  } else {
    SetDuplexAllowed(PaperDuplexCapable(paper) ? 1 : 0);
  }
  if (next != 1) ForceManualFeed();
  else if (!IsSourceRestricted(paper)) FreeSource();
  // Written directly since the item data is a DWORD and SetField passes only a SHORT.
  context->StandardPart->dmMediaType = next;
  Changed();
}

// Joins the media name with strings 5001, 5003 and 5002, in that order, cut to 259 characters. A
// type without a row in MediaTypeList leaves the name empty.
void ShowMediaDuplexWarning(HWND page, DWORD mediaType) {
  SheetContext* context = ContextOfDialog(page);
  HMODULE library = LibraryOf(context);
  WCHAR name[260] = {};
  for (const MediaTypeRow& row : MediaTypeList)
    if (row.MediaType == mediaType) LoadUiString(library, row.StringId, name, 260);
  WCHAR a[260], b[260], c[260], caption[260], text[260];
  LoadUiString(library, 5001, a, 260);
  LoadUiString(library, 5003, b, 260);
  LoadUiString(library, 5002, c, 260);
  LoadUiString(library, 5004, caption, 260);
  StringCchPrintfW(text, 260, u"%s%s%s%s", name, a, b, c);
  MessageBoxW(page, text, caption, MB_ICONWARNING | ReadingOrder());
}

void PaperControls::OnPaperSourceChange() {
  SheetContext* context = Context();
  int selected = static_cast<int>(SendMessageW(SourceList.Window(), CB_GETCURSEL, 0, 0));
  SHORT tray = 0;
  ReadShortFeature(context, "SourceTray", &tray);
  // The list position is compared with the stored tray, so picking the current source again
  // changes nothing.
  if (selected < 0 || selected == tray) return;
  if (!TakeDefaultName()) return;
  WriteShortFeature(context, "SourceTray", static_cast<SHORT>(selected));
  SetDefaultSourceFromIndex(selected, context);
  SendMessageW(SourceList.Window(), CB_SETCURSEL, selected, 0);
  InvalidateRect(SourceList.Window(), nullptr, TRUE);
  Changed();
}

// 1 stands for the short-edge button and 2 for the long-edge one. An unreadable setting counts as
// 1, so clicking the short button then does nothing.
void PaperControls::ChooseFeedOrient(SHORT value) {
  SheetContext* context = Context();
  SHORT current = 1;
  if (!ReadShortFeature(context, "FeedOrient", &current)) current = 1;
  if (current == value) return;
  if (!TakeDefaultName()) return;
  FeedGroup.Select(value == 1 ? kFeedShort : kFeedLong);
  WriteShortFeature(context, "FeedOrient", value);
  Changed();
}

// Only paper 11 (DMPAPER_A5) offers a choice. For any other paper the setting itself is put back
// to 1, so going from A5 with 2 to A4 and back to A5 shows the short button again.
void PaperControls::UpdateFeedOrient() {
  SheetContext* context = Context();
  if (context->StandardPart->dmPaperSize == 11) {
    FeedGroup.EnableAll(TRUE);
    SHORT feed = 1;
    ReadShortFeature(context, "FeedOrient", &feed);
    FeedGroup.Select(feed == 1 ? kFeedShort : kFeedLong);
    ShowItem(Page, kFeedIcon, false);
  } else {
    WriteShortFeature(context, "FeedOrient", 1);
    FeedGroup.Select(kFeedShort);
    FeedGroup.EnableAll(FALSE);
    ShowItem(Page, kFeedIcon, true);
  }
}

// Writes the defaults and notes whether any value differed. Lists are reset and the sheet is told
// only in that case, so pressing the button on default settings doesn't mark the page as changed.
void PaperControls::OnDefaultButton() {
  SheetContext* context = Context();
  if (context && context->StandardPart && context->PrivatePart) {
    bool differed = false;
    SHORT tray = 0, feed = 1;
    ReadShortFeature(context, "SourceTray", &tray);
    ReadShortFeature(context, "FeedOrient", &feed);
    if (tray != 0) {
      WriteShortFeature(context, "SourceTray", 0);
      differed = true;
    }
    if (context->StandardPart->dmMediaType != 1) {
      context->StandardPart->dmMediaType = 1;
      differed = true;
    }
    if (feed != 1) {
      WriteShortFeature(context, "FeedOrient", 1);
      differed = true;
    }
    if (context->StandardPart->dmPaperSize != LocaleDefaultPaperId()) {
      SetField(context, DM_PAPERSIZE, LocaleDefaultPaperId());
      differed = true;
    }
    if (differed) {
      RestorePaperDefaults();
      Changed();
      SetDuplexAllowed(1);
    }
  }
  SetFocus(GetDlgItem(Page, kDefaultButton));
}

// Selects by position, not by id: media entry 0 must be type 1, paper entry 0 id 1 and paper entry
// 1 id 9. Reordering those tables would make the lists disagree with the values written here.
// UpdateFeedOrient comes last because it reads the new paper size.
void PaperControls::RestorePaperDefaults() {
  SheetContext* context = Context();
  SendMessageW(MediaList.Window(), CB_SETCURSEL, 0, 0);
  context->StandardPart->dmMediaType = 1;
  Changed();
  bool metric = IsMetricLocale();
  SendMessageW(PaperList.Window(), CB_SETCURSEL, metric ? 1 : 0, 0);
  SetField(context, DM_PAPERSIZE, metric ? 9 : 1);
  Changed();
  SendMessageW(SourceList.Window(), CB_SETCURSEL, 0, 0);
  FreeSource();
  WriteShortFeature(context, "SourceTray", 0);
  SetDefaultSourceFromIndex(0, context);
  Changed();
  UpdateFeedOrient();
}

// The dialog may have added, altered or removed papers, so the list is rebuilt whatever it
// returned. Refresh then finds the current paper again by id, or falls back to the default one.
void PaperControls::OpenCustomPaperDialog() {
  SheetContext* context = Context();
  DialogBoxParamW(LibraryOf(context), MAKEINTRESOURCEW(657), Page, CustomPaperDialogProc,
                  reinterpret_cast<LPARAM>(context));
  FillPaperSizeList();
  Refresh();
  Changed();
}

// Needs the context already in the window's user data. A label whose control or text is absent
// keeps what the dialog template gave it.
void InitPaperPage(HWND page) {
  SheetContext* context = ContextOfDialog(page);
  HMODULE library = LibraryOf(context);
  WCHAR text[512];
  if (LoadUiString(library, 216, text, 512) > 0) SetWindowTextW(page, text);
  struct {
    int item;
    UINT text;
  } labels[] = {{kFeedShort, 4014}, {kFeedLong, 4015}, {kCustomButton, 406}, {kDefaultButton, 1011},
                {1401, 4013},       {1400, 1001},      {1028, 1008},        {1402, 4016},
                {1403, 4012},       {1030, 1003}};
  for (const auto& label : labels)
    if (GetDlgItem(page, label.item) && LoadUiString(library, label.text, text, 512) > 0)
      SetDlgItemTextW(page, label.item, text);
  CustomPaperStore store;
  // The store must be ready before Attach, which reads the custom papers. On failure the page is
  // left unattached, and OnPaperPageCommand ignores its controls.
  if (store.InitFile() != 1) {
    ShowPaperInitError(page);
    return;
  }
  // With a class cursor Windows would restore it on each mouse move and undo the hand that
  // TrackLinkCursor sets. The change applies to the whole window class, not just this page.
  SetClassLongPtrW(page, GCLP_HCURSOR, 0);
  // Marks the page as current so that the next PSN_SETACTIVE doesn't refresh it a second time.
  if (context) context->ActivePage = kPageNumber;
  GetPaperControls()->Attach(page);
}

void OnPaperPageCommand(HWND page, int id, int code) {
  PaperControls* controls = GetPaperControls();
  if (controls->Page != page) return;  // the page stayed without its lists
  switch (id) {
    case kPaperList:
      if (code == CBN_SELCHANGE) controls->OnPaperSizeChange();
      break;
    case kMediaList:
      if (code == CBN_SELCHANGE) controls->OnMediaTypeChange();
      break;
    case kSourceList:
      if (code == CBN_SELCHANGE) controls->OnPaperSourceChange();
      break;
    case kFeedShort:
    case kFeedLong:
      if (code == BN_CLICKED) controls->ChooseFeedOrient(id == kFeedShort ? 1 : 2);
      break;
    case kDefaultButton:
      if (code == BN_CLICKED) controls->OnDefaultButton();
      break;
    case kCustomButton:
      if (code == BN_CLICKED) controls->OpenCustomPaperDialog();
      break;
    default:
      break;
  }
}

namespace {

// Gives the reason an icon is shown; text must hold 512 characters and stays empty when no reason
// applies. The source icon can have two: media type 259 with paper 20 gives string 5033, then 408
// as the joint, then 5050.
void TooltipText(HWND page, SheetContext* context, HWND tool, LPWSTR text) {
  HMODULE library = LibraryOf(context);
  const DEVMODEW* dm = context->StandardPart;
  text[0] = 0;
  bool handFed = IsOneOf(dm->dmPaperSize, kHandFedPapers, std::size(kHandFedPapers));
  if (tool == GetDlgItem(page, kMediaIcon)) {
    if (dm->dmDuplex != 1) LoadUiString(library, 5030, text, 512);
  } else if (tool == GetDlgItem(page, kSourceIcon)) {
    WCHAR part[512];
    if (dm->dmMediaType == 1) {
      if (handFed) LoadUiString(library, 5050, text, 512);
    } else {
      LoadUiString(library, 5033, text, 512);
      if (handFed) {
        LoadUiString(library, 408, part, 512);
        StringCchCatW(text, 512, part);
        LoadUiString(library, 5050, part, 512);
        StringCchCatW(text, 512, part);
      }
    }
  } else if (tool == GetDlgItem(page, kFeedIcon)) {
    if (dm->dmPaperSize != 11) LoadUiString(library, 2069, text, 512);
  }
}

}  // namespace

LRESULT OnPaperPageNotify(HWND page, NMHDR* notification) {
  SheetContext* context = ContextOfDialog(page);
  if (!notification || !context) return 0;
  switch (notification->code) {
    case PSN_SETACTIVE: {
      PaperControls* controls = GetPaperControls();
      // Refreshes only when another page was current in between, since that page may have changed
      // the shared settings.
      if (context->ActivePage != kPageNumber && controls->Page == page) {
        controls->Refresh();
        context->ActivePage = kPageNumber;
      }
      return 0;
    }
    case PSN_APPLY:
      return ApplyDocumentProperties(page, context);
    case PSN_RESET:
      context->ApplyPending = 0;
      return 0;
    case PSN_HELP:
      ShowHelp(page, 512);
      return 1;
    case TTN_GETDISPINFOW: {
      // The tooltip copies the text before it asks again.
      static WCHAR text[512];
      // idFrom carries the control's window handle here, not its number, which is why TooltipText
      // compares it with GetDlgItem results.
      TooltipText(page, context, reinterpret_cast<HWND>(notification->idFrom), text);
      reinterpret_cast<NMTTDISPINFOW*>(notification)->lpszText = text;
      return 0;
    }
    default:
      return 0;
  }
}

// Draws the two pictures and the logo centred at their own size; a control without a bitmap stays
// undrawn. In a control 100 wide a bitmap of 60 starts 20 from the left, and a larger one
// overhangs on both sides.
void DrawPaperPageItem(HWND page, const DRAWITEMSTRUCT* item) {
  if (!item || item->CtlType == ODT_COMBOBOX) return;
  SheetContext* context = ContextOfDialog(page);
  int bitmapId = 0;
  if (item->CtlID == 1315) {
    bitmapId = 119;
  } else if (item->CtlID == 1318) {
    SHORT type[2] = {}, mode = 0;
    DevmodeParts parts = PartsOf(context);
    bool adjusted = GetFeature(&parts, "ImageType", type, sizeof type) == S_OK &&
                    GetFeature(&parts, "ImageAdjustMode", &mode, sizeof mode) == S_OK && mode != 0;
    // Picture 1318 is left out when both features can be read and the adjust mode isn't 0. If
    // either can't be read, it is drawn.
    if (adjusted) return;
    bitmapId = 120;
  } else if (item->CtlID == kLogo) {
    bitmapId = 901;
  } else {
    return;
  }
  HMODULE bitmaps = context ? context->BitmapLibrary : nullptr;
  HBITMAP bitmap = bitmaps ? LoadBitmapW(bitmaps, MAKEINTRESOURCEW(bitmapId)) : nullptr;
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  RECT rect = item->rcItem;
  int left = rect.left + (rect.right - rect.left - info.bmWidth) / 2;
  int top = rect.top + (rect.bottom - rect.top - info.bmHeight) / 2;
  RECT target{left, top, left + info.bmWidth, top + info.bmHeight};
  // Pixels of this colour are the see-through ones; the logo has its own key, the other pictures
  // use magenta.
  COLORREF key = item->CtlID == kLogo || item->CtlID == 1066 ? RGB(0xF4, 0xF3, 0xEE) : RGB(0xFF, 0x00, 0xFF);
  DrawTransparentBitmap(item->hDC, bitmap, &target, key);
  // LoadBitmapW made a new object for this one drawing, so it has to be released here or each
  // repaint would leak one.
  DeleteObject(bitmap);
}

INT_PTR CALLBACK PaperPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      // Must come before InitPaperPage, which finds its context through this value. The sheet
      // passes the page description in lParam, and the context travels in that structure's own
      // lParam.
      SetWindowLongPtrW(window, DWLP_USER, page ? page->lParam : 0);
      InitPaperPage(window);
      return 0;
    }
    case WM_COMMAND:
      OnPaperPageCommand(window, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnPaperPageNotify(window, reinterpret_cast<NMHDR*>(lParam));
    case WM_DRAWITEM:
      DrawPaperPageItem(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 0;
    case WM_HELP: {
      auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (DWORD help = info ? HelpContextOf(info->iCtrlId) : 0) ShowHelp(window, help);
      return 0;
    }
    case WM_SHOWWINDOW: {
      SheetContext* context = ContextOfDialog(window);
      // In a read-only sheet the default button would change settings, so it is disabled each time
      // the page is shown or hidden.
      if (context && context->ReadOnly) EnableWindow(GetDlgItem(window, kDefaultButton), FALSE);
      return 0;
    }
    case WM_MOUSEMOVE: {
      TrackLinkCursor(window, kLogo, lParam);
      PaperControls* controls = GetPaperControls();
      // The reasons depend on settings that may have changed since the last move, so the texts are
      // renewed here. Tooltips belong to the attached page only, and a null one is one that
      // couldn't be made.
      if (controls->Page == window)
        for (int i = 0; i < 3; ++i)
          if (controls->Tooltips[i]) UpdateTooltipText(window, controls->Tooltips[i], kIcons[i]);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (PointerOverControl(window, kLogo, lParam)) ShellExecuteW(window, u"open", kMakerWebAddress, nullptr, nullptr, SW_SHOWNORMAL);
      return 0;
    default:
      return 0;
  }
}
