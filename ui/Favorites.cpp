/*
 * Runs the basic page's favorites list against the favorites store and detects when live settings
 * drift from a captured state. A chosen favorite travels from the store into a scratch context,
 * through AcceptStoredFavorite into the live SheetContext, and then to the controls; saving goes
 * straight from the live context to the store. The handlers share the context found through the
 * page window, its FavoriteName, and the page's TypedName, which holds the last accepted list
 * text. FillFavoritesList has to run before ShowCurrentFavorite, which looks the current name up
 * among the list's entries. Change detection is separate: a FavoriteSnapshot keeps 16-bit copies
 * of the tracked fields together with their addresses in the live context.
 */
#include "ui/Favorites.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "shared/devmode.h"
#include "ui/BasicPage.h"
#include "ui/CustomPaper.h"
#include "ui/DevmodeDefaults.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "ui/SettingsStore.h"
#include "ui/Watermarks.h"
#include "win/kernel.h"
#include "win/prsht.h"
#include "win/user.h"

// The ids double as indexes into the snapshot's arrays and as the cases of OptionField, so a new
// option needs a row here, a case there and a larger kTrackedOptionCount.
const TrackedOption TrackedOptions[kTrackedOptionCount] = {
    {0, "option_scale"},       {1, "option_papersize"},   {2, "option_paperwidth"}, {3, "option_paperheight"},
    {4, "option_duplex"},      {5, "option_copies"},      {6, "option_collect"},    {7, "option_Opposite"},
    {8, "option_resolution"},  {9, "option_papermidea"},  {10, "option_source"},    {11, "option_feedOrient"},
    {12, "option_watermark"},  {13, "option_nup"},        {14, "option_border"},    {15, "option_order"},
    {16, "option_ImgOrient"},  {17, "option_negative"},   {18, "option_tonerSaving"}, {19, "option_rotate180"},
    {20, "option_mirror"},     {21, "option_Thickness"},
};

namespace {

constexpr UINT kDefaultName = 202;
constexpr UINT kPresetName = 4011;
constexpr UINT kUntitledString = 5005;
// Size in characters, terminator included, of the buffers that receive list text. ListText assumes
// this capacity, so a caller's array must not be smaller.
constexpr int kListChars = 256;
// Longest typed name that enables Save: 16 characters pass, 17 do not.
constexpr int kMaxTypedChars = 16;
constexpr int kMaxFirstFavoriteChars = 32;

// The live field of a tracked option; option 12 has none (its record is compared whole).
BYTE* OptionField(SheetContext* context, int id) {
  DEVMODEW& dm = context->Devmode.Public;
  PrivateDevmode& priv = context->Devmode.Private;
  // Drops the field's type so that fields of different types share one return type. Read16 takes
  // two bytes from the address, so a tracked field must be at least 16 bits wide.
  auto at = [](auto& field) { return reinterpret_cast<BYTE*>(&field); };
  switch (id) {
    case 0: return at(priv.ZoomPercent);
    case 1: return at(dm.dmPaperSize);
    case 2: return at(dm.dmPaperWidth);
    case 3: return at(dm.dmPaperLength);
    case 4: return at(dm.dmDuplex);
    case 5: return at(dm.dmCopies);
    case 6: return at(dm.dmCollate);
    case 7: return at(priv.ReverseOrder);
    case 8: return at(dm.dmPrintQuality);
    case 9: return at(dm.dmMediaType);  // its low 16 bits
    case 10: return at(priv.SourceTray);
    case 11: return at(priv.FeedOrient);
    case 13: return at(priv.MultipleUp);
    case 14: return at(priv.PageBorder);
    case 15: return at(priv.PageOrder);
    case 16: return at(dm.dmOrientation);
    case 17: return at(priv.Negative);
    case 18: return at(priv.TonerSavingMode);
    case 19: return at(priv.Rotate180);
    case 20: return at(priv.Mirror);
    case 21: return at(priv.Thickness);
    default: return nullptr;
  }
}

// Copies the bytes instead of dereferencing a SHORT pointer, because the address may belong to a
// field of another type, such as the DWORD dmMediaType.
SHORT Read16(const BYTE* location) {
  SHORT value;
  std::memcpy(&value, location, sizeof value);
  return value;
}

SheetContext* ContextOf(BasicPageState* state) { return ContextOfDialog(state->Page); }

HWND ListOf(BasicPageState* state) { return state->FavoritesList.Window(); }

// Prefers the sheet's own language library and falls back to the process-wide one; a null context
// is accepted and takes the fallback.
HMODULE LibraryOf(const SheetContext* context) {
  return context && context->LanguageLibrary ? context->LanguageLibrary : ProcessLanguageLibrary;
}

// Leaves an empty string when there is no library or the string can't be loaded, so callers can
// use the buffer without checking. The capacity counts characters and must be at least 1.
void LoadText(const SheetContext* context, UINT id, LPWSTR out, int capacity) {
  out[0] = 0;
  HMODULE library = LibraryOf(context);
  if (library && LoadStringW(library, id, out, capacity) <= 0) out[0] = 0;
}

UINT ReadingOrder() { return RightToLeftUi ? MB_RTLREADING | MB_RIGHT : 0; }

int Box(BasicPageState* state, UINT textId, UINT captionId, UINT style = MB_OK) {
  SheetContext* context = ContextOf(state);
  WCHAR text[512], caption[260];
  LoadText(context, textId, text, 512);
  LoadText(context, captionId, caption, 260);
  return MessageBoxW(state->Page, text, caption, style | ReadingOrder());
}

void FixedBox(BasicPageState* state, LPCWSTR text) { MessageBoxW(state->Page, text, u"Error", MB_OK | ReadingOrder()); }

void ListText(BasicPageState* state, LPWSTR out) {
  out[0] = 0;
  GetWindowTextW(ListOf(state), out, kListChars);
}

void SetListTextWithCaret(BasicPageState* state, LPCWSTR text) {
  SetWindowTextW(ListOf(state), text);
  // The low word is the start of the selection and the high word its end, where 0xFFFF means the
  // end of the text. For "Draft" the start is 5, so nothing is selected and the caret stands after
  // the last letter.
  SendMessageW(ListOf(state), CB_SETEDITSEL, 0, MAKELPARAM(lstrlenW(text), 0xFFFF));
}

// Cuts the name to maxChars characters. The count given to lstrcpynW includes the terminator,
// hence the added 1, and FavoriteName needs room for that many.
void SetFavoriteName(SheetContext* context, LPCWSTR name, int maxChars = 255) {
  lstrcpynW(context->Devmode.Private.FavoriteName, name, maxChars + 1);
}

// Tells the property sheet, the page's parent, that this page has unapplied changes, which enables
// its Apply button.
void NotifyChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

// The comparison is case-sensitive: "Draft" and "draft" are different names here.
bool Same(LPCWSTR a, LPCWSTR b) { return lstrcmpW(a, b) == 0; }

// A second context to read a favorite into, its parts pointing into itself.
std::unique_ptr<SheetContext> ScratchContext(const SheetContext* like) {
  // Allocation failure gives a null pointer instead of an exception, so each caller has to test
  // the result before using it.
  std::unique_ptr<SheetContext> scratch(new (std::nothrow) SheetContext());
  if (!scratch) return scratch;
  scratch->StandardPart = &scratch->Devmode.Public;
  scratch->PrivatePart = &scratch->Devmode.Private;
  if (like) scratch->Features = like->Features;
  return scratch;
}

// Lengths in a DEVMODE are in tenths of a millimetre, so the metric pair 2100 and 2970 means 210
// by 297 mm. The id and both lengths are set together so that they describe the same paper.
void DefaultPaperOfLocale(SHORT* size, SHORT* width, SHORT* length) {
  if (IsMetricLocale()) {
    *size = 9, *width = 2100, *length = 2970;
  } else {
    *size = 1, *width = 2159, *length = 2794;
  }
}

}  // namespace

bool AcceptStoredFavorite(const DriverDevmode& stored, SheetContext* context) {
  // Both tests come before the first write, which is what leaves the caller's settings intact when
  // a record is refused.
  if (!context || stored.Public.dmSize != sizeof(DEVMODEW) || !CarriesDriverPrivate(&stored.Public, sizeof stored))
    return false;
  context->Devmode = stored;
  // The part pointers are aimed at this context's own DEVMODE, since the field accessors below
  // work through them.
  context->StandardPart = &context->Devmode.Public;
  context->PrivatePart = &context->Devmode.Private;
  DEVMODEW& dm = context->Devmode.Public;
  // A stored record may fill these arrays to the last character, so the terminators are forced
  // before the names can be used as strings.
  dm.dmDeviceName[CCHDEVICENAME - 1] = 0;
  dm.dmFormName[CCHFORMNAME - 1] = 0;
  ValidatePrivateDevmode(&context->Devmode.Private);
  DevmodeParts parts{context->StandardPart, context->PrivatePart, &context->Features};
  static constexpr DWORD kRepaired[] = {DM_ORIENTATION, DM_COPIES,    DM_DUPLEX,
                                       DM_COLLATE,     DM_MEDIATYPE, DEVMODE_BIT_REVERSE_ORDER};
  SHORT ignored;
  // The calls are made for the repair they do on the field; the value they return is not needed.
  for (DWORD bit : kRepaired) GetDevmodeField(&parts, bit, &ignored);
  // Only two qualities are accepted: 1200 stays, and any other value, such as 300 or a negative
  // one, becomes 600.
  if (dm.dmPrintQuality != 1200) dm.dmPrintQuality = 600;
  return true;
}

// ---- Change detection ----

FavoriteSnapshot::FavoriteSnapshot(SheetContext* context) { Init(TrackedOptions, kTrackedOptionCount, context); }

// The count is capped at the size of the arrays. The option table is kept by pointer, not copied,
// so it must outlive the snapshot.
void FavoriteSnapshot::Init(const TrackedOption* options, int count, SheetContext* context) {
  options_ = options;
  count_ = count < kTrackedOptionCount ? count : kTrackedOptionCount;
  Capture(context);
}

// Records each field's address next to its value, so HasChanged later reads the live settings
// without being given the context. The context must therefore stay at the same address for as long
// as the snapshot is used. A null context keeps the previous values and addresses.
void FavoriteSnapshot::Capture(SheetContext* context) {
  context_ = context;
  if (!context) return;
  for (int i = 0; i < count_; ++i) {
    int id = options_[i].Id;
    // Values are stored by id, not by position in the table, so an id outside 0 to 21 would write
    // past the arrays.
    if (id < 0 || id >= kTrackedOptionCount) continue;
    BYTE* field = OptionField(context, id);
    locations_[id] = field;
    values_[id] = field ? Read16(field) : 0;
  }
  watermark_ = &context->Devmode.Private.WatermarkData;
  // A byte copy takes any padding along too, so the memcmp in HasChanged sees no difference until
  // the live record is written to.
  std::memcpy(&watermarkCopy_, watermark_, sizeof watermarkCopy_);
}

// Compares live memory with the captured values and stops at the first difference. A setting
// changed and then put back counts as unchanged, and FavoriteName is not tracked, so renaming
// alone is no change.
bool FavoriteSnapshot::HasChanged() const {
  for (int i = 0; i < count_; ++i) {
    int id = options_[i].Id;
    if (id < 0 || id >= kTrackedOptionCount) continue;
    if (id == kWatermarkOption) {
      if (watermark_ && std::memcmp(&watermarkCopy_, watermark_, sizeof watermarkCopy_) != 0) return true;
    } else if (locations_[id] && Read16(locations_[id]) != values_[id]) {
      return true;
    }
  }
  return false;
}

void CaptureFavoriteSnapshot(FavoriteTracker* tracker, SheetContext* context) {
  if (!tracker) return;
  if (!tracker->Snapshot)
    tracker->Snapshot = new (std::nothrow) FavoriteSnapshot(context);
  else
    tracker->Snapshot->Capture(context);
}

// Page number 0 means nothing has been captured for a page yet. This function does not change the
// number, so each call captures again until the caller sets it. Afterwards, with page number 2 and
// copies changed from 1 to 3, a call for page 2 returns 4 and one for page 3 returns 1. Without a
// snapshot the answer is "no change".
int GetFavoriteChangeState(FavoriteTracker* tracker, int page, SheetContext* context) {
  if (!tracker) return 0;
  if (tracker->PageNumber == 0) {
    CaptureFavoriteSnapshot(tracker, context);
    return 0;
  }
  bool changed = tracker->Snapshot && tracker->Snapshot->HasChanged();
  if (tracker->PageNumber == page) return changed ? 4 : 8;
  return changed ? 1 : 2;
}

// ---- Names ----

void LoadUntitledName(LPWSTR out, const SheetContext* context) {
  if (!context || LoadDefaultItemName(out, context) == 0) lstrcpynW(out, u"Untitled", 260);
}

// ---- The list ----

void PrepareFavoritesAtOpening(BasicPageState*, SheetContext* context) {
  FavoriteStore store;
  WCHAR defaultName[260] = {};
  if (const SheetContext* defaults = DefaultContextCopy()) lstrcpynW(defaultName, defaults->Devmode.Private.FavoriteName, 260);
  WCHAR untitled[260];
  LoadUntitledName(untitled, context);

  const DEVMODEW& dm = context->Devmode.Public;
  SHORT localePaper, width, length;
  DefaultPaperOfLocale(&localePaper, &width, &length);
  // Settings that still bear the default favorite's name but differ from it in paper, duplex or
  // source are renamed untitled. This comes before the writes below, so altered settings are not
  // stored under the default name.
  if (Same(defaultName, context->Devmode.Private.FavoriteName) &&
      (dm.dmPaperSize != localePaper || dm.dmDuplex != 1 || dm.dmDefaultSource != 7))
    SetFavoriteName(context, untitled);

  // A missing default favorite is written from the default context copy, not from the live
  // settings, which may already differ.
  if (!store.Read(defaultName, nullptr, 0) && DefaultContextCopy()) store.Write(defaultName, DefaultContextCopy(), 0);
  LPCWSTR current = context->Devmode.Private.FavoriteName;
  // The name is read after the possible renaming above. Untitled settings are not stored, since
  // that name marks a set the user has not saved.
  if (!store.Read(current, nullptr, 0) && !Same(current, untitled)) store.Write(current, context, 0);
}

void FillFavoritesList(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  if (!context) return;
  FavoriteStore store;
  if (!store.InitFile()) return;
  int n = store.Count();
  // An empty store is seeded with the live settings under their current name, so the list has a
  // first entry. A name over 32 characters or a failed write leaves the list as it was.
  if (n == 0) {
    LPCWSTR name = context->Devmode.Private.FavoriteName;
    if (lstrlenW(name) > kMaxFirstFavoriteChars) return;
    if (!store.Write(name, context, 0)) return;
    store.WriteCurrent(name, context);
    n = 1;
  }
  // The list shows at most the names a NameList holds.
  if (n > NameList::kCount) n = NameList::kCount;
  NameList names;
  // The names are read completely before the list is cleared, so a failed read keeps the old
  // entries on screen.
  if (store.List(names.buffers, n) != n) return;
  HWND list = ListOf(state);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // Inserting at an explicit index keeps the store's order, because CB_INSERTSTRING does not sort
  // even in a sorted combo box.
  for (int i = 0; i < n; ++i) SendMessageW(list, CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(names.names[i]));
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void ShowCurrentFavorite(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  if (!context) return;
  HWND list = ListOf(state);
  LPCWSTR name = context->Devmode.Private.FavoriteName;
  int found = -1;
  int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count && found < 0; ++i) {
    LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length < 0) continue;
    // CB_GETLBTEXTLEN does not count the terminator, so the buffer gets one character more.
    std::vector<WCHAR> text(static_cast<size_t>(length) + 1, 0);
    if (SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data())) < 0) continue;
    if (Same(text.data(), name)) found = i;
  }
  WCHAR untitled[260];
  LoadUntitledName(untitled, context);
  if (!Same(name, untitled)) SetWindowTextW(list, name);
  // A name that is not in the list can't stay current: both the context and the edit text become
  // untitled.
  if (found < 0) {
    SetFavoriteName(context, untitled);
    SetWindowTextW(list, untitled);
  }
  // The first entry can't be deleted from here: index 0 and "not found" (-1) both disable the
  // button, while index 1 and up enable it.
  state->DeleteButton.Enable(found > 0 ? TRUE : FALSE);
  if (found >= 0) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

void ShowUntitledFavorite(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  WCHAR text[kListChars];
  ListText(state, text);
  WCHAR untitled[260];
  LoadUntitledName(untitled, context);
  // Returning when the name is already shown avoids rewriting the text and moving the caret each
  // time another setting changes.
  if (Same(text, untitled)) return;
  state->SaveButton.Enable(FALSE);
  state->DeleteButton.Enable(FALSE);
  SetListTextWithCaret(state, untitled);
  lstrcpynW(state->TypedName, untitled, 260);
  if (context) SetFavoriteName(context, untitled);
}

void OnFavoriteNameEdit(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  WCHAR raw[kListChars] = {};
  int length = GetWindowTextW(ListOf(state), raw, kListChars);
  LPWSTR text = length > 0 ? TrimBlanks(raw) : raw;
  if (length <= 0 || !text[0]) {
    state->SaveButton.Enable(FALSE);
    state->DeleteButton.Enable(FALSE);
    return;
  }
  // Reserved characters are removed at once and the text is put back with the caret at its end.
  // The buttons and TypedName are not updated in this call.
  if (!HasNoReservedChars(text)) {
    StripReservedChars(text);
    SetListTextWithCaret(state, text);
    return;
  }
  WCHAR preset[260], untitled[260];
  LoadText(context, kPresetName, preset, 260);
  LoadText(context, kUntitledString, untitled, 260);
  // The preset and untitled names can't be saved over by typing them. A string that fails to load
  // is empty and matches nothing, because the text is known not to be empty here.
  if (Same(text, preset) || Same(text, untitled)) {
    state->SaveButton.Enable(FALSE);
    state->DeleteButton.Enable(FALSE);
    return;
  }
  lstrcpynW(state->TypedName, text, 260);
  state->SaveButton.Enable(lstrlenW(text) <= kMaxTypedChars ? TRUE : FALSE);
  // Typing never enables Delete, even for the name of a stored favorite; that takes a selection or
  // a save.
  state->DeleteButton.Enable(FALSE);
}

void OnFavoriteKillFocus(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  WCHAR text[kListChars];
  ListText(state, text);
  WCHAR untitled[260];
  LoadUntitledName(untitled, context);
  // A list left empty gets back the last accepted name, and the text is read again so that the
  // test below sees what is now shown.
  if (!text[0]) {
    SetListTextWithCaret(state, state->TypedName);
    ListText(state, text);
  }
  if (Same(text, untitled)) state->SaveButton.Enable(FALSE);
}

void OnFavoriteSelCancel(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  WCHAR defaultName[260];
  LoadText(context, kDefaultName, defaultName, 260);
  WCHAR selected[kListChars];
  if (GetComboSelText(ListOf(state), selected, kListChars) < 0) return;
  if (Same(TrimBlanks(selected), defaultName)) {
    state->SaveButton.Enable(FALSE);
    state->DeleteButton.Enable(FALSE);
  }
}

void OnFavoriteSelected(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  if (!context) return;
  HWND list = ListOf(state);
  state->SelectionMark = 1;
  if (SendMessageW(list, CB_GETCURSEL, 0, 0) < 0) {
    state->SaveButton.Enable(FALSE);
    return;
  }
  WCHAR raw[kListChars] = {};
  GetComboSelText(list, raw, kListChars);
  LPWSTR name = TrimBlanks(raw);
  if (!name[0]) {
    Box(state, 2064, 2060);
    return;
  }
  // Choosing the favorite that is already current does not end here: its stored settings are
  // loaded again and replace any edits made since.
  if (Same(name, context->Devmode.Private.FavoriteName)) {
    state->SaveButton.Enable(FALSE);
    if (Same(state->TypedName, name)) state->DeleteButton.Enable(TRUE);
    lstrcpynW(state->TypedName, name, 260);
  }
  {
    // The favorite is read into a scratch context first, so a failed read or a refused record
    // leaves the live settings as they were.
    FavoriteStore store;
    std::unique_ptr<SheetContext> scratch = ScratchContext(context);
    if (!scratch) return;
    if (!store.Read(name, scratch.get(), 0) || !AcceptStoredFavorite(scratch->Devmode, context)) {
      Box(state, 2062, 2060);
      return;
    }
  }
  // The accepted record brought its own FavoriteName with it; the name chosen in the list takes
  // precedence.
  SetFavoriteName(context, name);

  // A stored custom paper that is gone falls back to the locale's paper.
  DEVMODEW& dm = context->Devmode.Public;
  if (dm.dmPaperSize >= CUSTOM_PAPER_FIRST_ID) {
    CustomPaperRecord papers[kStoreMaxEntries];
    int count = ReadAllCustomPapers(papers);
    bool known = false;
    for (int i = 0; i < count; ++i)
      if (papers[i].PaperId == dm.dmPaperSize) known = true;
    if (!known) dm.dmPaperSize = IsMetricLocale() ? 9 : 1;
  }

  std::vector<WatermarkRecord> watermarks = ReadAllWatermarks();
  // With no watermarks at all the stored record is kept, and there is no first one to fall back
  // to. Otherwise a record whose Index is no longer listed is replaced by the first.
  if (!watermarks.empty()) {
    bool listed = false;
    for (const WatermarkRecord& record : watermarks)
      if (record.Index == context->Devmode.Private.WatermarkData.Index) listed = true;
    if (!listed) {
      DevmodeParts parts{context->StandardPart, context->PrivatePart, &context->Features};
      SetFeature(&parts, "WatermarkData", &watermarks.front(), sizeof(WatermarkRecord));
    }
  }

  // Runs after the paper and watermark fallbacks, so the controls show the corrected values.
  RefreshBasicPage(state);
  lstrcpynW(state->TypedName, name, 260);
  WCHAR preset[260];
  LoadText(context, kPresetName, preset, 260);
  // The preset entry takes its paper from the current locale whatever was stored with it: 9, 2100
  // and 2970 in a metric locale.
  if (Same(name, preset)) {
    DefaultPaperOfLocale(&dm.dmPaperSize, &dm.dmPaperWidth, &dm.dmPaperLength);
    state->SaveButton.Enable(FALSE);
    state->DeleteButton.Enable(FALSE);
  }
  state->SaveButton.Enable(FALSE);
  NotifyChanged(state->Page);
}

void SaveFavorite(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  if (!context) return;
  HWND list = ListOf(state);
  WCHAR raw[kListChars];
  ListText(state, raw);
  LPWSTR name = TrimBlanks(raw);
  if (!name[0]) {
    Box(state, 2062, 2000);
    return;
  }
  FavoriteStore store;
  int n = store.Count();
  if (n >= store.MaxEntries()) {
    Box(state, 2061, 2000);
    return;
  }
  if (n > 0) {
    NameList names;
    if (store.List(names.buffers, n) != n) return;
    if (names.Contains(name)) {
      if (Box(state, 2063, 2000, MB_ICONWARNING | MB_YESNO) != IDYES) return;
      LRESULT found = SendMessageW(list, CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(name));
      if (found >= 0) SendMessageW(list, CB_DELETESTRING, static_cast<WPARAM>(found), 0);
      // Keeps n equal to the index of the list's end. With five favorites, replacing one leaves
      // four entries and the new one goes in at index 4; a new name would go in at index 5.
      n = n - 1;
    }
  }
  // Set before the write so that the stored record carries its own name. Names that
  // OnFavoriteNameEdit lets through have at most 16 characters, so the limit of 31 does not cut
  // them.
  SetFavoriteName(context, name, 31);
  if (!store.Write(name, context, 0)) return;
  SendMessageW(list, CB_INSERTSTRING, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(name));
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(n), 0);
  FitComboDropWidth(list);
  state->SaveButton.Enable(FALSE);
  state->DeleteButton.Enable(TRUE);
  NotifyChanged(state->Page);
}

void DeleteFavorite(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  if (!context) return;
  HWND list = ListOf(state);
  WCHAR raw[kListChars];
  ListText(state, raw);
  LPWSTR name = TrimBlanks(raw);
  if (!name[0]) return;
  FavoriteStore store;
  int n = store.Count();
  // The last remaining favorite is kept, so deleting can't empty the store.
  if (n <= 1) {
    FixedBox(state, u"The default settings can not be deleted");
    return;
  }
  if (n > NameList::kCount) n = NameList::kCount;
  NameList names;
  if (store.List(names.buffers, n) != n) {
    FixedBox(state, u"Get setting error");
    return;
  }
  // Text that was typed but never stored names nothing to delete.
  if (!names.Contains(name)) return;
  LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
  // With nothing selected the entry of that name goes, so that the list keeps step with the store.
  if (selected < 0) selected = SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
  store.Delete(name);
  SendMessageW(list, CB_DELETESTRING, static_cast<WPARAM>(selected), 0);
  FitComboDropWidth(list);
  RefreshBasicPage(state);
  NotifyChanged(state->Page);
}

void RestoreBasicDefaults(BasicPageState* state) {
  SheetContext* context = ContextOf(state);
  if (!context) return;
  WCHAR text[kListChars];
  // The shown name is read before anything changes, because it decides at the end whether the
  // settings may keep the default name.
  ListText(state, text);
  WCHAR defaultName[264];
  LoadUiString(context->LanguageLibrary, kDefaultName, defaultName, 264);
  SetFavoriteName(context, defaultName);

  // Without a readable default favorite the settings are those of a new context.
  std::unique_ptr<SheetContext> scratch = ScratchContext(context);
  if (!scratch) return;
  FavoriteStore store;
  std::unique_ptr<SheetContext> stored = ScratchContext(context);
  if (!stored) return;
  if (!store.Read(defaultName, stored.get(), 0) || !AcceptStoredFavorite(stored->Devmode, scratch.get())) {
    const SheetContext* defaults = DefaultContextCopy();
    if (!defaults) return;
    // Only the DEVMODE is copied. The scratch context's part pointers aim at its own member, so
    // they stay valid and now reach the copied values.
    scratch->Devmode = defaults->Devmode;
  }
  DEVMODEW& dm = context->Devmode.Public;
  const DEVMODEW& from = scratch->Devmode.Public;
  // Only copies, duplex, collation, print quality and reverse order are restored; paper,
  // orientation, watermark and the other settings stay as the user left them.
  dm.dmCopies = from.dmCopies;
  dm.dmDuplex = from.dmDuplex;
  dm.dmCollate = from.dmCollate;
  dm.dmPrintQuality = from.dmPrintQuality;
  // The private part has its own duplex value, which is kept equal to the public one.
  context->Devmode.Private.Duplex = from.dmDuplex;
  DevmodeParts fromParts{scratch->StandardPart, scratch->PrivatePart, &scratch->Features};
  DevmodeParts toParts{context->StandardPart, context->PrivatePart, &context->Features};
  SHORT reverse = 0;
  GetDevmodeField(&fromParts, DEVMODE_BIT_REVERSE_ORDER, &reverse);
  SetDevmodeField(&toParts, DEVMODE_BIT_REVERSE_ORDER, &reverse);

  // Since only some settings were restored, the set may bear the default name only if that name
  // was already shown; otherwise it becomes untitled.
  if (!Same(text, defaultName)) {
    WCHAR untitled[260];
    LoadUntitledName(untitled, context);
    SetFavoriteName(context, untitled, 23);
  }
  state->SaveButton.Enable(FALSE);
  state->DeleteButton.Enable(FALSE);
  RefreshBasicPage(state);
}
