/*
 * Runs the tab of the printer's property sheet that holds copies, collation, reverse order,
 * two-sided printing, quality and favorites. BasicPageProc passes messages to handlers, which find
 * the page's SheetContext and work on its Devmode; the control wrappers in BasicPageState show
 * those settings. A click typically changes Devmode and the controls, shows the favorite as
 * untitled and tells the sheet. WM_INITDIALOG has to come first, as it stores the context,
 * attaches the wrappers and fills them. Reverse order, the poster layout and a media type other
 * than 1 each rule out two-sided printing, and several handlers keep that rule together.
 */
#include "ui/BasicPage.h"

#include <new>

#include "shared/devmode.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "ui/PaperPage.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/prsht.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

constexpr int kPageNumber = 1;
// The value of Private.MultipleUp that stands for the poster layout instead of a number of pages
// per sheet.
constexpr SHORT kPoster = 22;
constexpr UINT kPageTitle = 106;

// These numbers are what GetDlgItem looks up and what WM_COMMAND delivers, so they have to match
// the dialog template.
enum : int {
  kCollate = 1008,
  kFavorites = 1009,
  kCopiesLabel = 1018,
  kCopiesEdit = 1019,
  kCopiesSpin = 1020,
  kDefaults = 1064,
  kLogo = 1066,
  kDuplexLongEdge = 1125,
  kCollationPicture = 1176,
  kSave = 1181,
  kDelete = 1182,
  kDuplexNone = 1240,
  kDuplexShortEdge = 1241,
  kQuality600 = 1242,
  kQuality1200 = 1243,
  kReverseOrder = 1394,
  kManualDuplex = 1414,
  kDuplexUnavailableIcon = 1447,
  kDuplexNoticeIcon = 1448,
  kDuplexPicture = 1453,
};

// Pairs a control with the string in the language library that InitBasicPage puts on it. If the
// string or the control is not there, the control keeps the text it has.
struct Label {
  int control;
  UINT text;
};
constexpr Label kLabels[] = {{kSave, 1201},        {kDelete, 1202},        {kCopiesLabel, 1006}, {kCollate, 1010},
                             {kQuality600, 3112},  {kQuality1200, 3113},   {1395, 4002},         {1396, 4003},
                             {1397, 4004},         {kReverseOrder, 4005},  {kDuplexNone, 4006},  {kDuplexLongEdge, 4007},
                             {kDuplexShortEdge, 4008}, {1398, 4009},       {kDefaults, 1011},    {kManualDuplex, 129}};

// Pairs a control with its help topic. Related controls share one, such as the duplex buttons with
// 1109, and ShowHelpFor does nothing for a control that is not listed.
struct HelpTopic {
  int control;
  DWORD topic;
};
constexpr HelpTopic kHelpTopics[] = {
    {kFavorites, 3091},    {kSave, 3091},        {kDelete, 3091},        {kCopiesEdit, 1154},   {kCollate, 1154},
    {kReverseOrder, 1154}, {kDuplexNone, 1109},  {kDuplexLongEdge, 1109}, {kDuplexShortEdge, 1109},
    {kManualDuplex, 1109}, {kQuality600, 1155},  {kQuality1200, 1155},   {kDefaults, 2001}};

// The cursor the hand over the logo replaced; process-wide like the class cursor it works around.

SheetContext* ContextOf(HWND page) { return ContextOfDialog(page); }

// Holds pointers into the context, not copies, so a write through the result changes the sheet's
// settings at once. Use it only while the context lives.
DevmodeParts PartsOf(SheetContext* context) {
  return DevmodeParts{context->StandardPart, context->PrivatePart, &context->Features};
}

// Reverse order lives in the private part of the settings and is reached through the field
// functions. The value starts at 0, so a read that writes nothing counts as off.
SHORT ReverseOrderOf(SheetContext* context) {
  DevmodeParts parts = PartsOf(context);
  SHORT value = 0;
  GetDevmodeField(&parts, DEVMODE_BIT_REVERSE_ORDER, &value);
  return value;
}

void SetReverseOrder(SheetContext* context, SHORT value) {
  DevmodeParts parts = PartsOf(context);
  SetDevmodeField(&parts, DEVMODE_BIT_REVERSE_ORDER, &value);
}

// PSM_CHANGED makes the property sheet enable its Apply button; it goes to the parent because the
// sheet, not the page, owns that button.
void NotifyChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

void ShowItem(HWND page, int id, bool show) {
  if (HWND item = GetDlgItem(page, id)) ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void EnableItem(HWND page, int id, bool enable) {
  if (HWND item = GetDlgItem(page, id)) EnableWindow(item, enable ? TRUE : FALSE);
}

void RepaintItem(HWND page, int id) {
  if (HWND item = GetDlgItem(page, id)) InvalidateRect(item, nullptr, TRUE);
}

// The paper page offers media types only while printing is one-sided.
void SetMediaTypeEnabled(bool enabled) {
  // Just the flag is set here. The paper page's controls may not exist yet, and then nothing is
  // recorded.
  if (PaperControls* paper = GetPaperControls()) paper->MediaTypeEnabled = enabled ? 1 : 0;
}

bool IsChecked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

// All three conditions have to hold. TooltipText gives one reason for each that fails, so a new
// condition here needs a text there as well.
bool DuplexAllowedBy(SheetContext* context) {
  return context->Devmode.Public.dmMediaType == 1 && ReverseOrderOf(context) == 0 &&
         context->Devmode.Private.MultipleUp != kPoster;
}

// A missing library or bitmap leaves the old picture in place, since the new one is loaded before
// the control is touched.
void SetPicture(HWND page, int id, HMODULE library, int bitmapId) {
  HWND item = GetDlgItem(page, id);
  if (!item) return;
  HBITMAP bitmap = library ? LoadBitmapW(library, MAKEINTRESOURCEW(bitmapId)) : nullptr;
  if (!bitmap) return;
  // The static hands back the picture it showed; nothing else holds it.
  auto old = reinterpret_cast<HBITMAP>(SendMessageW(item, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  if (old && old != bitmap) DeleteObject(old);
}

// A static control does not free a bitmap it was given by STM_SETIMAGE, so the last one is taken
// back and deleted when the page is destroyed.
void ReleasePicture(HWND page, int id) {
  HWND item = GetDlgItem(page, id);
  if (!item) return;
  auto old = reinterpret_cast<HBITMAP>(SendMessageW(item, STM_SETIMAGE, IMAGE_BITMAP, 0));
  if (old) DeleteObject(old);
}

// The poster layout refuses two-sided printing; the warning needs the language library.
void WarnPoster(BasicPageState* state, SheetContext* context) {
  if (context->LanguageLibrary) MessageBoxWarnA(state->Page, context);
}

// The setting is written even when the button is already checked; only a real change goes on to
// the favorite and the Apply button.
void OnQualityClick(BasicPageState* state, int id) {
  SheetContext* context = ContextOf(state->Page);
  if (!context) return;
  context->Devmode.Public.dmPrintQuality = id == kQuality1200 ? 1200 : 600;
  if (IsChecked(state->Page, id)) return;
  state->QualityGroup.Select(id);
  ShowUntitledFavorite(state);
  NotifyChanged(state->Page);
}

void ShowHelpFor(HWND page, const HELPINFO* help) {
  if (!help) return;
  for (const HelpTopic& row : kHelpTopics)
    if (row.control == help->iCtrlId) {
      ShowHelp(page, row.topic);
      return;
    }
}

// The tooltip texts of the two warning icons (buffer of 1024 characters).
void TooltipText(SheetContext* context, bool unavailableIcon, LPWSTR out) {
  // Starts as an empty string, so a missing context or a reason that no longer holds gives an
  // empty text and not an old one.
  out[0] = 0;
  if (!context) return;
  HMODULE library = context->LanguageLibrary;
  if (!unavailableIcon) {
    if (context->Devmode.Public.dmDuplex != 1) LoadUiString(library, 5039, out, 1024);
    return;
  }
  // A zero marks a reason that does not apply. With another media type and reverse order on, the
  // result is text 5031, the separator 408 and text 5040; the separator is added only once out
  // holds something.
  const UINT parts[3] = {context->Devmode.Public.dmMediaType != 1 ? 5031u : 0u,
                         context->Devmode.Private.MultipleUp == kPoster ? 5049u : 0u,
                         ReverseOrderOf(context) != 0 ? 5040u : 0u};
  for (UINT id : parts) {
    if (!id) continue;
    WCHAR part[1024];
    LoadUiString(library, id, part, 1024);
    if (out[0]) {
      WCHAR separator[10];
      LoadUiString(library, 408, separator, 10);
      StringCchCatW(out, 1024, separator);
    }
    StringCchCatW(out, 1024, part);
  }
}

void OnMouseMove(HWND page, LPARAM lParam) {
  TrackLinkCursor(page, kLogo, lParam);
  // Looks the state up without creating it, so moving the mouse over a page that has none
  // allocates nothing. The tooltip texts are refreshed here because they depend on the current
  // settings.
  if (BasicPageState* state = FindBasicPageState()) {
    if (state->Tooltips[0]) UpdateTooltipText(page, state->Tooltips[0], kDuplexUnavailableIcon);
    if (state->Tooltips[1]) UpdateTooltipText(page, state->Tooltips[1], kDuplexNoticeIcon);
  }
}

// Checks the copies before the sheet leaves this page. An empty box gets the stored number back
// and a warning; a number outside 1 to 999 is replaced by the stored one; a valid new number is
// written to the settings.
LRESULT OnKillActive(BasicPageState* state, SheetContext* context) {
  HWND page = state->Page;
  // Marks this page as no longer the tracked one; PSN_SETACTIVE puts the page number back.
  if (state->Tracker) state->Tracker->PageNumber = 0;
  WCHAR text[256] = {};
  GetWindowTextW(state->CopiesEdit.Window(), text, 256);
  SHORT stored = context->Devmode.Public.dmCopies;
  if (!text[0]) {
    SetIntegerText(&state->CopiesEdit, stored);
    MessageBoxWarnById(page, 2001);
    // A dialog procedure gives its answer to a notification through DWLP_MSGRESULT; a nonzero
    // value keeps the sheet on this page.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, -1);
    return -1;
  }
  // The number the leading digits give, like the C library's conversion.
  const WCHAR* p = text;
  while (*p == u' ' || *p == u'\t') ++p;
  bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+') ++p;
  long long value = 0;
  // Stops at the first character that is no digit, so 12ab gives 12. The limit prevents overflow
  // on long input: 1000000 stops at 100000, which the range test below still refuses.
  for (; *p >= u'0' && *p <= u'9' && value < 100000; ++p) value = value * 10 + (*p - u'0');
  if (negative) value = -value;
  if (value < 1 || value > 999) {
    SetIntegerText(&state->CopiesEdit, stored);
    return -1;
  }
  // An unchanged number is not written again, so leaving the page alone does not enable Apply.
  if (value != stored) {
    SetIntegerText(&state->CopiesEdit, static_cast<int>(value));
    DevmodeParts parts = PartsOf(context);
    SHORT copies = static_cast<SHORT>(value);
    if (SetDevmodeField(&parts, DM_COPIES, &copies) == S_OK) NotifyChanged(page);
  }
  return 0;
}

}  // namespace

// Creates the state at the first request and keeps it in the slot for later ones. The result is
// null when memory runs out, so callers have to test it.
BasicPageState* GetBasicPageState() {
  PageStateObject*& slot = PageStateOf(kBasicPageSlot);
  if (!slot) slot = new (std::nothrow) BasicPageState();
  return static_cast<BasicPageState*>(slot);
}

// Unlike GetBasicPageState, returns null when no state has been made.
BasicPageState* FindBasicPageState() { return static_cast<BasicPageState*>(PageStateOf(kBasicPageSlot)); }

// The slot is emptied before the delete, and only if it still holds this object, so a later
// GetBasicPageState makes a new state instead of returning a dangling pointer.
void FreeBasicPageState(BasicPageState* state) {
  if (!state) return;
  PageStateObject*& slot = PageStateOf(kBasicPageSlot);
  if (slot == state) slot = nullptr;
  delete state;
}

// Switches the three duplex buttons and the manual box together and shows the warning icon exactly
// when they are off. It leaves dmDuplex as it is.
void SetDuplexAvailable(BasicPageState* state, bool allowed) {
  state->DuplexAllowed = allowed ? 1 : 0;
  state->DuplexGroup.EnableAll(allowed ? TRUE : FALSE);
  state->ManualDuplex.Enable(allowed ? TRUE : FALSE);
  ShowItem(state->Page, kDuplexUnavailableIcon, !allowed);
}

// Anything other than 1 and 2 takes the third picture, so a manual job (5) in portrait shows 905,
// as short edge (3) does. OnDuplexClick holds the same bitmap numbers and has to change along with
// these.
void ShowDuplexPicture(BasicPageState* state, int duplex, int orientation) {
  SheetContext* context = ContextOf(state->Page);
  if (!context) return;
  int bitmap;
  if (orientation == DMORIENT_PORTRAIT)
    bitmap = duplex == 1 ? 631 : duplex == 2 ? 902 : 905;
  else
    bitmap = duplex == 1 ? 1056 : duplex == 2 ? 1058 : 1057;
  SetPicture(state->Page, kDuplexPicture, context->BitmapLibrary, bitmap);
}

// Binds the wrappers to the window's controls, then fills them. The state can outlive a window, so
// this must also work on one that was attached before.
void AttachBasicPageControls(BasicPageState* state, HWND page) {
  state->Page = page;
  SetWarningIcon(page, kDuplexUnavailableIcon);
  SetWarningIcon(page, kDuplexNoticeIcon);
  state->Tooltips[0] = CreateTooltip(page, kDuplexUnavailableIcon);
  state->Tooltips[1] = CreateTooltip(page, kDuplexNoticeIcon);

  state->CopiesSpin.Attach(page, kCopiesSpin);
  state->CopiesEdit.Attach(page, kCopiesEdit);
  state->CopiesEdit.Signed = 0;
  state->CopiesEdit.MaxLength = 3;
  // The limits lie just outside 1 and 999, so both ends stay valid in a floating-point comparison.
  state->CopiesEdit.Minimum = 0.9999f;
  state->CopiesEdit.Maximum = 999.0001f;
  state->CopiesSpin.Bind(&state->CopiesEdit);
  // An up-down's own range runs from 100 down to 0, which would make the up arrow lower the copies.
  SendMessageW(state->CopiesSpin.Window(), UDM_SETRANGE32, 1, 999);

  state->SaveButton.Attach(page, kSave);
  state->DeleteButton.Attach(page, kDelete);
  state->FavoritesList.Attach(page, kFavorites);
  SendMessageW(state->FavoritesList.Window(), CB_LIMITTEXT, 16, 0);
  if (PaperControls* paper = GetPaperControls()) paper->SourceEnabled = 0;

  state->DuplexNone.Attach(page, kDuplexNone);
  state->DuplexLongEdge.Attach(page, kDuplexLongEdge);
  state->DuplexShortEdge.Attach(page, kDuplexShortEdge);
  state->ManualDuplex.Attach(page, kManualDuplex);
  // Without the Clear, a state attached a second time would have its buttons added to the group
  // twice. The quality group below needs the same.
  state->DuplexGroup.Clear();
  state->DuplexGroup.Attach(page, kDuplexNone);
  state->DuplexGroup.Add(&state->DuplexNone);
  state->DuplexGroup.Add(&state->DuplexLongEdge);
  state->DuplexGroup.Add(&state->DuplexShortEdge);
  state->Quality1200.Attach(page, kQuality1200);
  state->Quality600.Attach(page, kQuality600);
  state->QualityGroup.Clear();
  state->QualityGroup.Attach(page, kQuality600);
  state->QualityGroup.Add(&state->Quality600);
  state->QualityGroup.Add(&state->Quality1200);
  state->Collate.Attach(page, kCollate);
  state->ReverseOrder.Attach(page, kReverseOrder);

  // The list is filled before RefreshBasicPage, which shows the current favorite in it. TypedName
  // is read after that, so it starts as the name on display.
  FillFavoritesList(state);
  state->SaveButton.Enable(FALSE);
  state->DeleteButton.Enable(FALSE);
  state->SelectionMark = 0;

  RefreshBasicPage(state);
  GetWindowTextW(state->FavoritesList.Window(), state->TypedName, 256);
  if (!state->Tracker) {
    // If this allocation fails, Tracker stays null and the page works without change tracking,
    // which is why its users test it first.
    state->Tracker = new (std::nothrow) FavoriteTracker();
    if (state->Tracker) state->Tracker->PageWindow = page;
  }
}

// Brings the controls in line with Devmode. It corrects one setting on the way: fewer than one
// copy becomes 1.
void RefreshBasicPage(BasicPageState* state) {
  SheetContext* context = ContextOf(state->Page);
  if (!context) return;
  DEVMODEW& dm = context->Devmode.Public;
  ShowCurrentFavorite(state);
  if (dm.dmCopies < 1) dm.dmCopies = 1;
  SetIntegerText(&state->CopiesEdit, dm.dmCopies);
  // Any quality other than 1200 is shown as 600.
  state->QualityGroup.Select(dm.dmPrintQuality == 1200 ? kQuality1200 : kQuality600);
  state->Collate.SetChecked(dm.dmCollate == 1);
  state->Collate.Enable(TRUE);
  state->ReverseOrder.SetChecked(ReverseOrderOf(context) != 0);
  bool allowed = DuplexAllowedBy(context);
  ShowDuplexPicture(state, dm.dmDuplex, dm.dmOrientation);
  // Only 2 and 3 have a button of their own, so manual duplex (5) leaves the one-sided button
  // selected.
  state->DuplexGroup.Select(dm.dmDuplex == 2 ? kDuplexLongEdge : dm.dmDuplex == 3 ? kDuplexShortEdge : kDuplexNone);
  SetMediaTypeEnabled(dm.dmDuplex == 1);
  SetDuplexAvailable(state, allowed);
  // Covers 2, 3 and the manual value 5. Two-sided printing and reverse order exclude each other,
  // so the reverse box is off for all of them.
  bool twoSided = dm.dmDuplex > 1;
  state->ReverseOrder.Enable(twoSided ? FALSE : TRUE);
  ShowItem(state->Page, kDuplexNoticeIcon, twoSided);
  SetDefaultSourceFromIndex(context->Devmode.Private.SourceTray, context);
}

void InitBasicPage(HWND page) {
  SheetContext* context = ContextOf(page);
  HMODULE library = context ? context->LanguageLibrary : nullptr;
  WCHAR text[260];
  if (library && LoadStringW(library, kPageTitle, text, 260) > 0) SetWindowTextW(page, text);
  for (const Label& label : kLabels) {
    HWND control = GetDlgItem(page, label.control);
    if (control && library && LoadStringW(library, label.text, text, 260) > 0) SetWindowTextW(control, text);
  }
  BasicPageState* state = GetBasicPageState();
  if (!state || !context) return;
  state->Page = page;
  // Favorites are prepared before the controls are attached, because attaching already fills the
  // list and shows the current one.
  PrepareFavoritesAtOpening(state, context);
  AttachBasicPageControls(state, page);
  if (state->Tracker) {
    // Taken after the attach step, which creates the tracker and may correct the copies, so that
    // later changes are measured against the settings as shown.
    CaptureFavoriteSnapshot(state->Tracker, context);
    state->Tracker->PageNumber = kPageNumber;
  }
  context->ActivePage = kPageNumber;
  // Windows restores a class cursor at each mouse move, which would undo the cursor shown over the
  // logo. The setting belongs to the window class, not to this page alone.
  SetClassLongW(page, GCL_HCURSOR, 0);
}

// Expects a check box that does not toggle itself: the box must still show the old state when the
// click arrives. With dmCollate 1 and the box checked, both are turned off; if box and setting
// disagree, nothing happens.
void OnCollateClick(BasicPageState* state) {
  SheetContext* context = ContextOf(state->Page);
  if (!context) return;
  DEVMODEW& dm = context->Devmode.Public;
  bool checked = IsChecked(state->Page, kCollate);
  if (dm.dmCollate == 1 && checked) {
    state->Collate.SetChecked(false);
    dm.dmCollate = 0;
  } else if (dm.dmCollate != 1 && !checked) {
    state->Collate.SetChecked(true);
    dm.dmCollate = 1;
  } else {
    return;
  }
  ShowUntitledFavorite(state);
  NotifyChanged(state->Page);
}

// Reads the box in the same way as OnCollateClick, as the state before the click.
void OnReverseOrderClick(BasicPageState* state) {
  SheetContext* context = ContextOf(state->Page);
  if (!context) return;
  SHORT reverse = ReverseOrderOf(context);
  bool checked = IsChecked(state->Page, kReverseOrder);
  if (reverse == 0 && !checked) {
    state->ReverseOrder.SetChecked(true);
    SetReverseOrder(context, 1);
    // Turning reverse order on rules out duplex whatever the other settings are, so no check is
    // needed. Turning it off has to ask DuplexAllowedBy, because the media type or the poster
    // layout may still forbid it.
    state->DuplexGroup.EnableAll(FALSE);
    state->ManualDuplex.Enable(FALSE);
    ShowItem(state->Page, kDuplexUnavailableIcon, true);
  } else if (reverse != 0 && checked) {
    state->ReverseOrder.SetChecked(false);
    SetReverseOrder(context, 0);
    SetDuplexAvailable(state, DuplexAllowedBy(context));
  } else {
    return;
  }
  ShowUntitledFavorite(state);
  NotifyChanged(state->Page);
}

// Values of dmDuplex here are 1 for one-sided, 2 for long edge, 3 for short edge and 5 for manual
// duplex, which is the driver's own value and is also kept in the private Duplex field. A click on
// the mode already set returns early for the three buttons.
void OnDuplexClick(BasicPageState* state, int id) {
  SheetContext* context = ContextOf(state->Page);
  if (!context) return;
  HWND page = state->Page;
  DEVMODEW& dm = context->Devmode.Public;
  PrivateDevmode& priv = context->Devmode.Private;
  const bool portrait = dm.dmOrientation == DMORIENT_PORTRAIT;
  switch (id) {
    case kDuplexNone:
      if (dm.dmDuplex == 1) return;
      state->DuplexGroup.Select(kDuplexNone);
      dm.dmDuplex = 1;
      ShowUntitledFavorite(state);
      NotifyChanged(page);
      SetMediaTypeEnabled(true);
      state->ReverseOrder.Enable(TRUE);
      ShowItem(page, kDuplexNoticeIcon, false);
      SetPicture(page, kDuplexPicture, context->BitmapLibrary, portrait ? 631 : 1056);
      return;
    case kDuplexLongEdge:
    case kDuplexShortEdge: {
      const SHORT value = id == kDuplexLongEdge ? 2 : 3;
      if (dm.dmDuplex == value) return;
      // DuplexAllowedBy permits two sides only with media type 1, so choosing an edge sets that
      // type.
      dm.dmMediaType = 1;
      SetMediaTypeEnabled(false);
      ShowUntitledFavorite(state);
      // The poster layout wins: after the warning, the selection and the setting go back to
      // one-sided and the sheet is not told of a change.
      if (priv.MultipleUp == kPoster) {
        WarnPoster(state, context);
        state->DuplexGroup.Select(kDuplexNone);
        dm.dmDuplex = 1;
        ShowUntitledFavorite(state);
        return;
      }
      state->ReverseOrder.Enable(FALSE);
      ShowItem(page, kDuplexNoticeIcon, true);
      state->DuplexGroup.Select(id);
      dm.dmDuplex = value;
      ShowUntitledFavorite(state);
      int picture = id == kDuplexLongEdge ? (portrait ? 902 : 1058) : (portrait ? 905 : 1057);
      SetPicture(page, kDuplexPicture, context->BitmapLibrary, picture);
      NotifyChanged(page);
      return;
    }
    case kManualDuplex:
      if (priv.MultipleUp == kPoster) {
        WarnPoster(state, context);
        state->DuplexGroup.Select(kDuplexNone);
        dm.dmDuplex = 1;
        priv.Duplex = 1;
        ShowUntitledFavorite(state);
        return;
      }
      // Unlike the collate and reverse boxes, this one is read as already toggled: checked means
      // the user has just turned manual duplex on.
      if (IsChecked(page, kManualDuplex)) {
        dm.dmDuplex = 5;
        priv.Duplex = 5;
        state->ReverseOrder.Enable(FALSE);
        ShowItem(page, kDuplexNoticeIcon, true);
        dm.dmMediaType = 1;
        SetMediaTypeEnabled(false);
      } else {
        dm.dmDuplex = 1;
        priv.Duplex = 1;
        state->ReverseOrder.Enable(TRUE);
        ShowItem(page, kDuplexNoticeIcon, false);
        SetMediaTypeEnabled(true);
      }
      ShowUntitledFavorite(state);
      NotifyChanged(page);
      return;
    default:
      return;
  }
}

// Settles the typed number when the box loses focus. Text that does not parse and numbers below 1
// become 1, and the box is rewritten with the result. An unchanged number ends here, before the
// favorite is shown as untitled.
void OnCopiesKillFocus(BasicPageState* state) {
  SheetContext* context = ContextOf(state->Page);
  if (!context) return;
  WCHAR text[260] = {};
  GetWindowTextW(state->CopiesEdit.Window(), text, 260);
  int value = 0;
  if (ParseIntegerText(&state->CopiesEdit, &value, text) != 1) value = 0;
  if (value < 1) value = 1;
  SetIntegerText(&state->CopiesEdit, value);
  if (value == context->Devmode.Public.dmCopies) return;
  // Keeps the up-down's own position in step with the typed number, so the next arrow click counts
  // from there.
  SendDlgItemMessageW(state->Page, kCopiesSpin, UDM_SETPOS, 0, value);
  DevmodeParts parts = PartsOf(context);
  SHORT copies = static_cast<SHORT>(value);
  if (SetDevmodeField(&parts, DM_COPIES, &copies) == S_OK) NotifyChanged(state->Page);
  state->Collate.Enable(TRUE);
  ShowUntitledFavorite(state);
  NotifyChanged(state->Page);
}

// Step moves the number in the edit box, and the new value is then read back from its text, so box
// and setting agree. The up arrow gives a positive delta because the range was set to run from 1
// to 999.
void OnCopiesSpin(BasicPageState* state, int delta) {
  SheetContext* context = ContextOf(state->Page);
  if (!context) return;
  if (!state->CopiesSpin.Step(delta >= 0)) return;
  ShowUntitledFavorite(state);
  WCHAR text[260] = {};
  GetWindowTextW(state->CopiesEdit.Window(), text, 260);
  int value = 0;
  if (ParseIntegerText(&state->CopiesEdit, &value, text) != 1) value = 0;
  context->Devmode.Public.dmCopies = static_cast<SHORT>(value);
  NotifyChanged(state->Page);
}

void OnBasicPageCommand(HWND page, int id, HWND, int code) {
  BasicPageState* state = GetBasicPageState();
  SheetContext* context = ContextOf(page);
  if (!state || !context) return;
  switch (id) {
    case kCollate:
      OnCollateClick(state);
      RepaintItem(page, kCollationPicture);
      return;
    case kFavorites:
      switch (code) {
        case CBN_SELCHANGE:
          OnFavoriteSelected(state);
          // The chosen favorite becomes the new point of comparison; without this snapshot its own
          // settings would look like changes to it.
          if (state->Tracker) CaptureFavoriteSnapshot(state->Tracker, context);
          RepaintItem(page, kCollationPicture);
          return;
        case CBN_EDITCHANGE:
          OnFavoriteNameEdit(state);
          if (state->Tracker) CaptureFavoriteSnapshot(state->Tracker, context);
          return;
        case CBN_KILLFOCUS:
          OnFavoriteKillFocus(state);
          return;
        case CBN_DROPDOWN:
          state->SelectionMark = 0;
          return;
        case CBN_CLOSEUP:
          // The mark is cleared when the list drops down. If it is still clear at closing, the box
          // gets the name stored in the settings back, so that a name only passed over in the list
          // does not stay on show.
          if (state->SelectionMark) {
            state->SelectionMark = 0;
          } else {
            SetWindowTextW(state->FavoritesList.Window(), context->Devmode.Private.FavoriteName);
            InvalidateRect(state->FavoritesList.Window(), nullptr, TRUE);
          }
          return;
        case CBN_SELENDCANCEL:
          OnFavoriteSelCancel(state);
          return;
        default:
          return;
      }
    case kCopiesEdit:
      // Input is checked at each change but goes to the settings only when focus leaves, so
      // half-typed numbers are not stored.
      if (code == EN_CHANGE) CheckIntegerInput(&state->CopiesEdit);
      if (code == EN_KILLFOCUS) OnCopiesKillFocus(state);
      return;
    case kDefaults:
      RestoreBasicDefaults(state);
      RepaintItem(page, kCollationPicture);
      NotifyChanged(page);
      if (HWND button = GetDlgItem(page, kDefaults)) SetFocus(button);
      return;
    case kDuplexLongEdge:
    case kDuplexNone:
    case kDuplexShortEdge:
    case kManualDuplex:
      OnDuplexClick(state, id);
      return;
    case kSave:
      SaveFavorite(state);
      return;
    case kDelete:
      DeleteFavorite(state);
      return;
    case kQuality600:
    case kQuality1200:
      OnQualityClick(state, id);
      return;
    case kReverseOrder:
      OnReverseOrderClick(state);
      RepaintItem(page, kCollationPicture);
      return;
    default:
      return;
  }
}

LRESULT OnBasicPageNotify(HWND page, NMHDR* notification) {
  SheetContext* context = ContextOf(page);
  BasicPageState* state = GetBasicPageState();
  if (!notification || !context || !state) return 0;
  switch (notification->code) {
    case PSN_SETACTIVE:
      // InitBasicPage has already set ActivePage, so this block runs only on a return from another
      // page, where media type, layout or orientation may have changed.
      if (context->ActivePage != kPageNumber) {
        if (state->Tracker) {
          state->Tracker->PageNumber = kPageNumber;
          // Needs the number of the page just left, so ActivePage must not be updated until after
          // this call.
          if (GetFavoriteChangeState(state->Tracker, context->ActivePage, context) == 1) {
            ShowUntitledFavorite(state);
            CaptureFavoriteSnapshot(state->Tracker, context);
          }
        }
        context->ActivePage = kPageNumber;
        SetDuplexAvailable(state, DuplexAllowedBy(context));
        ShowDuplexPicture(state, context->Devmode.Public.dmDuplex, context->Devmode.Public.dmOrientation);
      }
      return 0;
    case PSN_KILLACTIVE:
      return OnKillActive(state, context);
    case PSN_APPLY:
      return ApplyDocumentProperties(page, context);
    case PSN_RESET:
      context->ApplyPending = 0;
      return 0;
    case PSN_HELP:
      ShowHelp(page, 500);
      return 1;
    case TTN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(notification);
      // One text at a time is shown; the tooltip copies it before the next request.
      static WCHAR text[1024];
      // idFrom is compared as a window handle, not as a control id. The null test keeps a missing
      // icon, for which GetDlgItem gives null, from matching.
      HWND tool = reinterpret_cast<HWND>(notification->idFrom);
      text[0] = 0;
      if (tool && tool == GetDlgItem(page, kDuplexUnavailableIcon))
        TooltipText(context, true, text);
      else if (tool && tool == GetDlgItem(page, kDuplexNoticeIcon))
        TooltipText(context, false, text);
      // The tooltip reads the text after this function has returned, so it has to point at the
      // static buffer and not at a local one.
      info->lpszText = text;
      return 0;
    }
    case UDN_DELTAPOS:
      if (notification->idFrom == kCopiesSpin) OnCopiesSpin(state, reinterpret_cast<NMUPDOWN*>(notification)->iDelta);
      // Zero lets the up-down carry out its own change of position.
      return 0;
    default:
      return 0;
  }
}

// Picks a bitmap, its library and the colour to leave transparent by control id, then draws it
// centred. Ids that are not listed draw nothing.
void DrawBasicPageItem(HWND page, const DRAWITEMSTRUCT* item) {
  SheetContext* context = ContextOf(page);
  if (!item || !context) return;
  HMODULE library = context->BitmapLibrary;
  int bitmapId = 0;
  COLORREF key = 0xFF00FF;
  switch (item->CtlID) {
    case 1022:
      library = context->LanguageLibrary;
      bitmapId = 115;
      key = 0xFFFFFF;
      break;
    case 1032: {
      SHORT feed = 0;
      DevmodeParts parts = PartsOf(context);
      bool read = GetFeature(&parts, "FeedOrient", &feed, sizeof feed) == S_OK;
      // The other picture needs a value that was read and is neither 0 nor 1; a failed read falls
      // back to 902.
      bitmapId = !read || feed == 0 || feed == 1 ? 902 : 903;
      break;
    }
    case 1033:
      bitmapId = 905;
      break;
    case kLogo:
      bitmapId = 901;
      key = 0xEEF3F4;
      break;
    case 1174:
      bitmapId = 631;
      break;
    case kCollationPicture: {
      SHORT collate = context->Devmode.Public.dmCollate;
      SHORT reverse = ReverseOrderOf(context);
      // Collation and reverse order together select one of four pictures. Collated without reverse
      // takes 426, as does any unexpected value, so callers repaint the picture after either
      // setting changes.
      if (collate == 0 && reverse == 0) bitmapId = 425;
      else if (collate == 0 && reverse == 1) bitmapId = 5021;
      else if (collate == 1 && reverse == 1) bitmapId = 5008;
      else bitmapId = 426;
      key = 0xEEF3F4;
      break;
    }
    case 1387:
      bitmapId = 902;
      break;
    default:
      return;
  }
  HBITMAP bitmap = library ? LoadBitmapW(library, MAKEINTRESOURCEW(bitmapId)) : nullptr;
  if (!bitmap) return;
  BITMAP size{};
  GetObjectW(bitmap, sizeof size, &size);
  const RECT& area = item->rcItem;
  RECT target;
  // In an area 100 wide, a bitmap of 60 starts 20 from the left; one of 140 starts at -20 and
  // sticks out equally on both sides.
  target.left = area.left + ((area.right - area.left) - size.bmWidth) / 2;
  target.top = area.top + ((area.bottom - area.top) - size.bmHeight) / 2;
  target.right = target.left + size.bmWidth;
  target.bottom = target.top + size.bmHeight;
  DrawTransparentBitmap(item->hDC, bitmap, &target, key);
  // The bitmap is loaded anew for each draw, so it has to be freed each time or the process would
  // run short of GDI objects.
  DeleteObject(bitmap);
}

// Runs when a read-only page is shown, after WM_INITDIALOG, because the refresh done there enables
// the collate box again.
void DisableBasicControls(HWND page) {
  static constexpr int kDisabled[] = {kSave, kCopiesLabel, kCollate, 1400, 1028, 1255, 1404, kFavorites, kDefaults};
  for (int id : kDisabled) EnableItem(page, id, false);
  EnableItem(page, kDelete, true);
}

INT_PTR CALLBACK BasicPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      // The sheet passes the page's description here. Its lParam is stored before InitBasicPage
      // runs, as that looks up the context first thing.
      SetWindowLongPtrW(window, DWLP_USER, page ? page->lParam : 0);
      InitBasicPage(window);
      return 0;
    }
    case WM_COMMAND:
      OnBasicPageCommand(window, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnBasicPageNotify(window, reinterpret_cast<NMHDR*>(lParam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Items of owner-drawn combo boxes are left out; DrawBasicPageItem deals only with the
      // page's pictures.
      if (item && item->CtlType != ODT_COMBOBOX) DrawBasicPageItem(window, item);
      return 0;
    }
    case WM_HELP:
      ShowHelpFor(window, reinterpret_cast<const HELPINFO*>(lParam));
      return 0;
    case WM_SHOWWINDOW: {
      SheetContext* context = ContextOf(window);
      // The context may be null for messages that arrive before WM_INITDIALOG, so it is tested
      // before use.
      if (context && context->ReadOnly) DisableBasicControls(window);
      return 0;
    }
    case WM_MOUSEMOVE:
      OnMouseMove(window, lParam);
      return 0;
    case WM_LBUTTONDOWN:
      if (PointerOverControl(window, kLogo, lParam)) ShellExecuteW(window, u"open", kMakerWebAddress, nullptr, nullptr, SW_SHOWNORMAL);
      return 0;
    case WM_DESTROY:
      ReleasePicture(window, kDuplexPicture);
      return 0;
    default:
      return 0;
  }
}
