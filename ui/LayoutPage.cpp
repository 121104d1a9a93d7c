#include "ui/LayoutPage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shared/devmode.h"
#include "ui/BasicPage.h"
#include "ui/DllModule.h"
#include "ui/ImageOptions.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/prsht.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

constexpr int kPageNumber = 3;
constexpr SHORT kPoster = 22;
constexpr UINT kPageTitle = 126;

enum : int {
  kZoomEdit = 1025,
  kNupLabel = 1043,
  kNupList = 1044,
  kOrderList = 1046,
  kOrderLabel = 1047,
  kDefaults = 1064,
  kPreview = 1067,
  kPortrait = 1125,
  kLandscape = 1240,
  kPortraitPicture = 1387,
  kLink = 1388,
  kBorderList = 1393,
  kBorderLabel = 1409,
  kLandscapePicture = 1412,
  kImageOptions = 1413,
  kZoomIcon = 1452,
};

struct Label {
  int control;
  UINT text;
};
constexpr Label kLabels[] = {{1408, 4020},      {kBorderLabel, 4021}, {kNupLabel, 1204}, {1410, 4022},
                             {1411, 1057},      {kPortrait, 4023},    {kLandscape, 4024}, {kOrderLabel, 1015},
                             {kDefaults, 1011}, {kImageOptions, 4046}};

struct HelpTopic {
  int control;
  DWORD topic;
};
constexpr HelpTopic kHelpTopics[] = {{kNupList, 1172},  {kBorderList, 1172}, {kOrderList, 1172},
                                     {kZoomEdit, 1172}, {kLandscape, 1165},  {kPortrait, 1165},
                                     {kImageOptions, 1125}, {kDefaults, 2004}};

constexpr ComboStringRow kNupRows[] = {{195, 0, 1}, {143, 0, 2}, {144, 0, 4}, {145, 0, 9}, {147, 0, 22}};
constexpr ComboStringRow kOrderRows[] = {{150, 0, 2}, {151, 0, 3}, {152, 0, 4}, {153, 0, 5}};
constexpr ComboStringRow kTwoUpPortraitRows[] = {{154, 0, 0}, {155, 0, 0}};
constexpr ComboStringRow kTwoUpLandscapeRows[] = {{410, 0, 0}, {412, 0, 0}};
constexpr ComboStringRow kBorderRows[] = {{4028, 0, 0}, {4029, 0, 1}};

// The cursor the hand over the link replaced, and the name that marks changed settings: both
// process-wide.
WCHAR g_untitledName[128];

SheetContext* ContextOf(HWND page) { return ContextOfDialog(page); }

DevmodeParts PartsOf(SheetContext* context) {
  return DevmodeParts{context->StandardPart, context->PrivatePart, &context->Features};
}

bool ReadShort(SheetContext* context, const char* name, SHORT* out) {
  DevmodeParts parts = PartsOf(context);
  return GetFeature(&parts, name, out, sizeof *out) == S_OK;
}
bool WriteShort(SheetContext* context, const char* name, SHORT value) {
  DevmodeParts parts = PartsOf(context);
  return SetFeature(&parts, name, &value, sizeof value) == S_OK;
}
SHORT ShortOr(SheetContext* context, const char* name, SHORT fallback) {
  SHORT value = fallback;
  return ReadShort(context, name, &value) ? value : fallback;
}
SHORT Orientation(SheetContext* context) {
  DevmodeParts parts = PartsOf(context);
  SHORT value = 1;
  GetDevmodeField(&parts, DM_ORIENTATION, &value);
  return value;
}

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
void SelectItem(HWND page, int id, int position) { SendDlgItemMessageW(page, id, CB_SETCURSEL, position, 0); }
int SelectedPosition(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0)); }

void SetPicture(HWND page, int id, HMODULE library, int bitmapId) {
  HWND item = GetDlgItem(page, id);
  HBITMAP bitmap = item && library ? LoadBitmapW(library, MAKEINTRESOURCEW(bitmapId)) : nullptr;
  if (!bitmap) return;
  auto old = reinterpret_cast<HBITMAP>(SendMessageW(item, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  if (old && old != bitmap) DeleteObject(old);
}
void ReleasePicture(HWND page, int id) {
  HWND item = GetDlgItem(page, id);
  if (!item) return;
  auto old = reinterpret_cast<HBITMAP>(SendMessageW(item, STM_SETIMAGE, IMAGE_BITMAP, 0));
  if (old) DeleteObject(old);
}

void FillRows(HWND page, int id, const ComboStringRow* rows, int count) { FillComboFromStringIds(page, id, count, rows); }
template <size_t N>
void FillRows(HWND page, int id, const ComboStringRow (&rows)[N]) {
  FillRows(page, id, rows, static_cast<int>(N));
}

void FillTwoUpRows(HWND page, bool landscape) {
  if (landscape) FillRows(page, kOrderList, kTwoUpLandscapeRows);
  else FillRows(page, kOrderList, kTwoUpPortraitRows);
}

// After a layout or orientation change.
void ResetPageOrderList(HWND page, SheetContext* context, int multipleUp) {
  if (multipleUp == 2) {
    FillTwoUpRows(page, Orientation(context) == 2);
  } else {
    FillRows(page, kOrderList, kOrderRows);
    if (multipleUp == 4 || multipleUp == 9) context->PrivatePart->PageOrder = 2;
  }
  SelectItem(page, kOrderList, 0);
  ShowItem(page, kOrderList, true);
}

void WarnById(HWND page, SheetContext* context, UINT textId) {
  WCHAR text[260], caption[260];
  LoadUiString(context->LanguageLibrary, textId, text, 260);
  LoadUiString(context->LanguageLibrary, 5004, caption, 260);
  UINT flags = MB_ICONWARNING | (RightToLeftUi ? MB_RTLREADING | MB_RIGHT : 0);
  MessageBoxW(page, text, caption, flags);
}

SHORT NupFromPosition(int position) {
  switch (position) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 9;
    case 4: return kPoster;
    default: return 1;
  }
}

void AfterLayoutStored(HWND page, SheetContext* context, SHORT value) {
  ResetPageOrderList(page, context, value);
  UpdateNupControls(page, value);
  SelectItem(page, kOrderList, 0);
  SelectItem(page, kNupList, -1);  // the drawing selects the stored value
  MarkSettingsUntitled(context);
  RepaintItem(page, kOrderList);
  RepaintItem(page, kPreview);
  NotifyChanged(page);
}

void OnLayoutChoice(HWND page, SheetContext* context) {
  const SHORT value = NupFromPosition(SelectedPosition(page, kNupList));
  SHORT stored = 0;
  if (!ReadShort(context, "MultipleUp", &stored)) return;
  PrivateDevmode& priv = *context->PrivatePart;
  const SHORT duplex = context->StandardPart->dmDuplex;
  if (value == kPoster && (duplex == 2 || duplex == 3 || duplex == 5 || priv.Duplex == 5)) {
    if (context->LanguageLibrary) MessageBoxWarnA(page, context);
    WriteShort(context, "MultipleUp", 1);
    WriteShort(context, "PageBorder", 0);
    WriteShort(context, "PageOrder", 0);
    ResetPageOrderList(page, context, 1);
    UpdateNupControls(page, 1);
    SelectItem(page, kOrderList, 0);
    SelectItem(page, kNupList, -1);
    SelectItem(page, kBorderList, ShortOr(context, "PageBorder", 0));
    MarkSettingsUntitled(context);
    RepaintItem(page, kOrderList);
    RepaintItem(page, kPreview);
    NotifyChanged(page);
    return;
  }
  if (value == kPoster && priv.WatermarkData.Index > 0) {
    if (context->LanguageLibrary) MessageBoxWarnKind(page, 1, context);
    return;
  }
  if (BasicPageState* basic = GetBasicPageState()) basic->DuplexAllowed = value == kPoster ? 0 : 1;
  const SHORT negative = ShortOr(context, "Negative", 0);
  if (negative == 1) {
    if (value != 1 && value != kPoster) {
      WarnById(page, context, 5048);
      return;
    }
    EnableZoomEdit(page, false);
  }
  if (priv.ZoomPercent != 100 && value != 1) {
    WarnById(page, context, value == kPoster ? 5045 : 5044);
    return;
  }
  if (value == stored) return;
  if (!WriteShort(context, "MultipleUp", value)) return;
  if (value == 1 || value == kPoster) {
    WriteShort(context, "PageBorder", 0);
    SelectItem(page, kBorderList, 0);
  }
  WriteShort(context, "PageOrder", 0);
  AfterLayoutStored(page, context, value);
}

void OnOrientation(HWND page, SheetContext* context, SHORT choice) {
  LayoutPageState* state = GetLayoutPageState();
  DevmodeParts parts = PartsOf(context);
  SHORT current = 0;
  if (GetDevmodeField(&parts, DM_ORIENTATION, &current) != S_OK || current == choice) return;
  if (SetDevmodeField(&parts, DM_ORIENTATION, &choice) != S_OK) return;
  if (state) state->Orientation.Select(choice == 2 ? kLandscape : kPortrait);
  RepaintItem(page, kOrderList);
  RepaintItem(page, kPreview);
  RepaintItem(page, kNupList);
  MarkSettingsUntitled(context);
  NotifyChanged(page);
  if (context->PrivatePart->MultipleUp == 2) {
    ResetPageOrderList(page, context, 2);
    SelectItem(page, kOrderList, 0);
    context->PrivatePart->PageOrder = 0;
    RepaintItem(page, kPreview);
  }
}

void OnPageOrderChange(HWND page, SheetContext* context) {
  const int position = SelectedPosition(page, kOrderList);
  if (position < 0) return;
  SHORT value = static_cast<SHORT>(position);
  if (context->PrivatePart->MultipleUp != 2)
    value = static_cast<SHORT>(SendDlgItemMessageW(page, kOrderList, CB_GETITEMDATA, position, 0));
  SHORT stored = 0;
  if (!ReadShort(context, "PageOrder", &stored) || stored == value) return;
  if (!WriteShort(context, "PageOrder", value)) return;
  MarkSettingsUntitled(context);
  RepaintItem(page, kPreview);
  NotifyChanged(page);
}

void OnPageBorderChange(HWND page, SheetContext* context) {
  const int position = SelectedPosition(page, kBorderList);
  if (position < 0) return;
  SHORT stored = 0;
  if (!ReadShort(context, "PageBorder", &stored) || stored == position) return;
  if (!WriteShort(context, "PageBorder", static_cast<SHORT>(position))) return;
  MarkSettingsUntitled(context);
  RepaintItem(page, kPreview);
  NotifyChanged(page);
}

int ZoomText(LayoutPageState* state) {
  WCHAR text[260] = {};
  GetWindowTextW(state->ZoomEdit.Window(), text, 260);
  int value = 0;
  if (ParseIntegerText(&state->ZoomEdit, &value, text) != 1) value = 0;
  return value;
}

void OnZoomEditChange(HWND page, SheetContext* context, LayoutPageState* state) {
  if (CheckIntegerInput(&state->ZoomEdit) != 1) return;
  const int value = ZoomText(state);
  if (value < 25 || value > 400 || value == context->PrivatePart->ZoomPercent) return;
  context->PrivatePart->ZoomPercent = static_cast<SHORT>(value);
  RepaintItem(page, kPreview);
  NotifyChanged(page);
}

void OnZoomEditKillFocus(HWND page, SheetContext* context, LayoutPageState* state) {
  if (state->ZoomEdit.Validate() != 1) return;
  const int value = ZoomText(state);
  if (value != context->PrivatePart->ZoomPercent && value >= 25 && value <= 400) {
    context->PrivatePart->ZoomPercent = static_cast<SHORT>(value);
    NotifyChanged(page);
    MarkSettingsUntitled(context);
    RepaintItem(page, kPreview);
  }
  SetIntegerText(&state->ZoomEdit, value);
}

void OpenImageOptions(HWND page, SheetContext* context) {
  ULONG_PTR cookie = 0;
  const bool active = PageActivationContext != INVALID_HANDLE_VALUE && ActivateActCtx(PageActivationContext, &cookie);
  DialogBoxParamW(context->LanguageLibrary, MAKEINTRESOURCEW(1049), page, ImageOptionsProc,
                  reinterpret_cast<LPARAM>(context));
  if (active) DeactivateActCtx(0, cookie);
  EnableZoomEdit(page, context->PrivatePart->Negative != 1 && context->PrivatePart->MultipleUp <= 1);
  NotifyChanged(page);
}

void OnLayoutCommand(HWND page, int id, int code) {
  SheetContext* context = ContextOf(page);
  LayoutPageState* state = GetLayoutPageState();
  if (!context || !state || !context->PrivatePart) return;
  switch (id) {
    case kNupList:
      if (code == CBN_SELCHANGE) OnLayoutChoice(page, context);
      return;
    case kOrderList:
      if (code == CBN_SELCHANGE) OnPageOrderChange(page, context);
      return;
    case kBorderList:
      if (code == CBN_SELCHANGE) OnPageBorderChange(page, context);
      return;
    case kZoomEdit:
      if (code == EN_CHANGE) OnZoomEditChange(page, context, state);
      if (code == EN_KILLFOCUS) OnZoomEditKillFocus(page, context, state);
      return;
    case kPortrait:
    case kLandscape:
      OnOrientation(page, context, id == kLandscape ? 2 : 1);
      return;
    case kDefaults:
      RestoreLayoutDefaults(page);
      RepaintItem(page, kPreview);
      NotifyChanged(page);
      if (HWND button = GetDlgItem(page, kDefaults)) SetFocus(button);
      return;
    case kImageOptions:
      OpenImageOptions(page, context);
      return;
    default:
      return;
  }
}

void RefreshLayoutControls(HWND page, SheetContext* context, LayoutPageState* state) {
  const PrivateDevmode& priv = *context->PrivatePart;
  const int nup = FindComboItemByData(state->NupList, priv.MultipleUp);
  if (nup >= 0) SelectItem(page, kNupList, nup);
  if (priv.MultipleUp != 2) {
    const int order = FindComboItemByData(state->OrderList, priv.PageOrder);
    if (order >= 0) SelectItem(page, kOrderList, order);
  }
  const int border = FindComboItemByData(state->BorderList, priv.PageBorder);
  if (border >= 0) SelectItem(page, kBorderList, border);
  const BOOL enable = nup > 0 ? TRUE : FALSE;
  state->OrderList.Enable(enable);
  state->BorderList.Enable(enable);
  SetIntegerText(&state->ZoomEdit, priv.ZoomPercent);
  state->Orientation.Select(Orientation(context) == 2 ? kLandscape : kPortrait);
}

LRESULT OnKillActive(HWND page, SheetContext* context, LayoutPageState* state) {
  LONG scaleFlag = 0;
  DevmodeParts parts = PartsOf(context);
  if (context->PrivatePart->MultipleUp > 1 || GetFeature(&parts, "ScaleFlag", &scaleFlag, sizeof scaleFlag) != S_OK ||
      scaleFlag != 2)
    return 0;
  WCHAR text[260] = {};
  GetWindowTextW(state->ZoomEdit.Window(), text, 260);
  BOOL translated = FALSE;
  int value = static_cast<int>(GetDlgItemInt(page, kZoomEdit, &translated, TRUE));
  if (!translated) {
    char narrow[21] = {};
    WideCharToMultiByte(CP_ACP, 0, text, std::min(lstrlenW(text), 20), narrow, 20, nullptr, nullptr);
    value = std::atoi(narrow);
  }
  if (text[0] && value >= 25 && value <= 400) {
    if (value != context->PrivatePart->ScaleRadio) {
      LONG radio = value;
      SetFeature(&parts, "ScaleRadio", &radio, sizeof radio);
      NotifyChanged(page);
      SetIntegerText(&state->ZoomEdit, value);
    }
    return 0;
  }
  SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
  return 1;
}

void TooltipText(SheetContext* context, LPWSTR out) {
  out[0] = 0;
  HMODULE library = context->LanguageLibrary;
  const bool negative = context->PrivatePart->Negative == 1;
  const bool nup = context->PrivatePart->MultipleUp != 1;
  if (negative && nup) {
    WCHAR part[1024];
    LoadUiString(library, 5047, out, 260);
    LoadUiString(library, 408, part, 1024);
    StringCchCatW(out, 260, part);
    LoadUiString(library, 5043, part, 1024);
    StringCchCatW(out, 1024, part);
  } else if (negative) {
    LoadUiString(library, 5047, out, 1024);
  } else if (nup) {
    LoadUiString(library, 5043, out, 1024);
  }
}

LRESULT OnLayoutNotify(HWND page, NMHDR* notification) {
  SheetContext* context = ContextOf(page);
  LayoutPageState* state = GetLayoutPageState();
  if (!notification || !context || !state || !context->PrivatePart) return 0;
  switch (notification->code) {
    case TTN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(notification);
      // One text at a time is shown; the tooltip copies it before the next request.
      static WCHAR text[1024];
      text[0] = 0;
      HWND tool = reinterpret_cast<HWND>(notification->idFrom);
      if (tool && tool == GetDlgItem(page, kZoomIcon)) TooltipText(context, text);
      info->lpszText = text;
      return 0;
    }
    case PSN_HELP:
      ShowHelp(page, 506);
      return 1;
    case PSN_RESET:
      context->ApplyPending = 0;
      return 0;
    case PSN_APPLY:
      return ApplyDocumentProperties(page, context);
    case PSN_KILLACTIVE:
      return OnKillActive(page, context, state);
    case PSN_SETACTIVE:
      if (context->ActivePage != kPageNumber) {
        RefreshLayoutControls(page, context, state);
        UpdateNupControls(page, context->PrivatePart->MultipleUp);
        EnableZoomEdit(page, context->PrivatePart->MultipleUp <= 1 && context->PrivatePart->Negative == 0);
        context->ActivePage = kPageNumber;
      }
      return 0;
    default:
      return 0;
  }
}

void DrawLayoutComboItem(HWND page, const DRAWITEMSTRUCT* draw) {
  SheetContext* context = ContextOf(page);
  if (!context || !context->PrivatePart) return;
  const PrivateDevmode& priv = *context->PrivatePart;
  const SHORT nup = ShortOr(context, "MultipleUp", 1);
  HWND combo = draw->hwndItem;
  const bool nupList = draw->CtlID == kNupList;
  if (draw->itemID == static_cast<UINT>(-1)) {
    if (nupList) {
      if (SendMessageW(combo, CB_GETCOUNT, 0, 0) > 0) SendMessageW(combo, CB_SETCURSEL, NupListIndex(nup), 0);
    } else {
      SendMessageW(combo, CB_SETCURSEL, priv.PageOrder > 1 ? priv.PageOrder - 2 : priv.PageOrder, 0);
    }
    InvalidateRect(combo, nullptr, TRUE);
    if (GetDeviceCaps(draw->hDC, LOGPIXELSY) * 12 / 72 <= 24) return;
  }
  WCHAR text[512] = {};
  if (draw->itemID != static_cast<UINT>(-1)) SendMessageW(combo, CB_GETLBTEXT, draw->itemID, reinterpret_cast<LPARAM>(text));
  HBITMAP mark = nullptr;
  if (nupList) {
    const int storedPosition = NupListIndex(nup);
    const int selection = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    if ((draw->itemState & ODS_COMBOBOXEDIT) && selection != storedPosition) {
      LoadUiString(context->LanguageLibrary, static_cast<UINT>(kNupRows[storedPosition].stringId), text, 512);
    } else if ((priv.OverlayFlag != 0 || priv.WatermarkSuppress != 0) && draw->itemID != 0 &&
               static_cast<int>(draw->itemID) != storedPosition && context->LanguageLibrary) {
      mark = LoadBitmapW(context->LanguageLibrary, MAKEINTRESOURCEW(118));
    }
  }
  DrawComboItem(draw, mark, text);
  if (mark) DeleteObject(mark);
}

void DrawLayoutPreview(HWND page, const DRAWITEMSTRUCT* draw) {
  SheetContext* context = ContextOf(page);
  if (!context || !context->BitmapLibrary) return;
  LayoutPreviewRecord record{};
  if (FillLayoutPreviewRecord(context, &record) != S_OK) return;
  const SHORT order = ShortOr(context, "PageOrder", 0);
  const SHORT border = ShortOr(context, "PageBorder", 0);
  DevmodeParts parts = PartsOf(context);
  SHORT orientation = 1;
  if (GetDevmodeField(&parts, DM_ORIENTATION, &orientation) != S_OK) orientation = 1;
  const int id = LayoutPreviewPicture(record, orientation, order, border);
  if (!id) return;
  HBITMAP picture = LoadBitmapW(context->BitmapLibrary, MAKEINTRESOURCEW(id));
  if (!picture) return;
  DrawZoomedPicture(draw->hDC, picture, &draw->rcItem, context->PrivatePart->ZoomPercent);
  DeleteObject(picture);
}

void DrawCentredPicture(HWND page, const DRAWITEMSTRUCT* draw, int bitmapId, COLORREF key) {
  SheetContext* context = ContextOf(page);
  HMODULE library = context ? context->BitmapLibrary : nullptr;
  HBITMAP bitmap = library ? LoadBitmapW(library, MAKEINTRESOURCEW(bitmapId)) : nullptr;
  if (!bitmap) return;
  BITMAP size{};
  GetObjectW(bitmap, sizeof size, &size);
  const RECT& area = draw->rcItem;
  RECT target;
  target.left = area.left + ((area.right - area.left) - size.bmWidth) / 2;
  target.top = area.top + ((area.bottom - area.top) - size.bmHeight) / 2;
  target.right = target.left + size.bmWidth;
  target.bottom = target.top + size.bmHeight;
  DrawTransparentBitmap(draw->hDC, bitmap, &target, key);
  DeleteObject(bitmap);
}

void OnLayoutDrawItem(HWND page, const DRAWITEMSTRUCT* draw) {
  if (!draw) return;
  switch (draw->CtlID) {
    case kNupList:
    case kOrderList:
      DrawLayoutComboItem(page, draw);
      return;
    case kPreview:
      DrawLayoutPreview(page, draw);
      return;
    case kLink:
      DrawCentredPicture(page, draw, 901, 0xEEF3F4);
      return;
    case kPortraitPicture:
      if (!RightToLeftUi) DrawCentredPicture(page, draw, 4026, 0xFF00FF);
      return;
    case kLandscapePicture:
      if (!RightToLeftUi) DrawCentredPicture(page, draw, 4027, 0xFF00FF);
      return;
    default:
      return;
  }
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
  TrackLinkCursor(page, kLink, lParam);
  if (LayoutPageState* state = GetLayoutPageState())
    if (state->Tooltip) UpdateTooltipText(page, state->Tooltip, kZoomIcon);
}

// Distinct pictures for the combinations the table does not name, from the ids left over.
constexpr std::array<SHORT, 256> BuildLayoutPictures() {
  std::array<SHORT, 256> table{};
  constexpr SHORT kPortraitRow[4][4] = {{847, 839, 0, 0}, {835, 857, 851, 876}, {831, 800, 813, 812}, {860, 874, 846, 879}};
  constexpr SHORT kLandscapeRow[4][4] = {{809, 875, 0, 0}, {830, 807, 850, 877}, {798, 842, 815, 790}, {777, 773, 775, 771}};
  bool used[1049] = {};
  used[886] = used[888] = true;  // the single-page pictures
  for (int layout = 0; layout < 4; ++layout)
    for (int order = 0; order < 4; ++order) {
      used[kPortraitRow[layout][order]] = used[kLandscapeRow[layout][order]] = true;
      table[order + 4 * layout] = kPortraitRow[layout][order];
      table[order + 4 * layout + 64] = kLandscapeRow[layout][order];
    }
  used[0] = true;
  int next = 771;
  for (int index = 0; index < 256; ++index) {
    const int orderOf = index % 4, layoutOf = (index / 4) % 4, rest = index / 16;
    if (rest == 0 || rest == 4) continue;  // named above
    if (layoutOf == 0 && orderOf >= 2) continue;  // 2-up has two orders
    while (used[next]) ++next;
    used[next] = true;
    table[index] = static_cast<SHORT>(next);
  }
  return table;
}
constexpr std::array<SHORT, 256> kLayoutPictures = BuildLayoutPictures();

}  // namespace

const SHORT LayoutPreviewPictures[256] = {
#define VX_ROW(i) kLayoutPictures[i], kLayoutPictures[i + 1], kLayoutPictures[i + 2], kLayoutPictures[i + 3]
#define VX_ROWS16(i) VX_ROW(i), VX_ROW(i + 4), VX_ROW(i + 8), VX_ROW(i + 12)
    VX_ROWS16(0),   VX_ROWS16(16),  VX_ROWS16(32),  VX_ROWS16(48),  VX_ROWS16(64),  VX_ROWS16(80),
    VX_ROWS16(96),  VX_ROWS16(112), VX_ROWS16(128), VX_ROWS16(144), VX_ROWS16(160), VX_ROWS16(176),
    VX_ROWS16(192), VX_ROWS16(208), VX_ROWS16(224), VX_ROWS16(240),
#undef VX_ROWS16
#undef VX_ROW
};

const SHORT PosterPreviewPictures[2][2][2][3] = {
    {{{144, 148, 154}, {145, 149, 155}}, {{150, 146, 156}, {147, 153, 157}}},
    {{{158, 162, 166}, {159, 163, 167}}, {{160, 164, 168}, {161, 165, 169}}},
};

int LayoutPreviewPicture(const LayoutPreviewRecord& record, int orientation, int order, int border) {
  // Values an application may have put in its DEVMODE choose no picture rather than one beside the
  // tables.
  const int o = orientation == 2 ? 2 : 1;
  const int mixed = record.MultipleUp > 1 && ((o == 2 && record.MixedOrient == 1) || (o == 1 && record.MixedOrient == 2));
  int rotated = 0;
  switch (record.Rotate) {
    case 1: rotated = o == 2 ? 1 - mixed : mixed; break;
    case 2: rotated = o == 1 ? 1 - mixed : mixed; break;
    case 3: rotated = 1; break;
    default: rotated = 0; break;
  }
  if (record.PosterPrint != 0) {
    if (record.CropMarks < 0 || record.CropMarks > 1 || record.PosterType < 0 || record.PosterType > 2) return 0;
    return PosterPreviewPictures[o - 1][rotated][record.CropMarks][record.PosterType];
  }
  int layout = -1, column = order;
  switch (record.MultipleUp) {
    case 2: layout = 0; break;
    case kPoster: layout = 3; break;
    case 4: layout = 1; column = order > 0 ? order - 2 : 0; break;
    case 9: layout = 2; column = order > 0 ? order - 2 : 0; break;
    default:
      return rotated ? 0 : (o == 2 ? 886 : 888);
  }
  if (border < 0 || border > 1 || column < -1 || column > 3) return 0;
  const int index = column + 4 * layout + 16 * mixed + 32 * rotated + 64 * (o - 1) + 128 * border;
  return index >= 0 && index < 256 ? LayoutPreviewPictures[index] : 0;
}

HRESULT FillLayoutPreviewRecord(const SheetContext* context, LayoutPreviewRecord* record) {
  if (!context || !record || !context->PrivatePart) return E_FAIL;
  const PrivateDevmode& p = *context->PrivatePart;
  record->BookletPrint = p.BookletPrint;
  record->BookletBinding = p.BookletBinding;
  record->BookletSubsets = p.BookletSubsets;
  record->BookletSheets = p.BookletSheets;
  record->BookletGutter = p.BookletGutter;
  record->BookletAutoFit = p.BookletAutoFit;
  record->BoookletMargins = p.BoookletMargins;
  record->PosterPrint = p.PosterPrint;
  record->PosterType = p.PosterType;
  record->CropMarks = p.CropMarks;
  record->Rotate = p.Rotate;
  record->MixedOrient = p.MixedOrient;
  record->OutputSize = p.OutputSize;
  record->DuplexIndex = p.DuplexIndex;
  record->ImageShift = p.ImageShift;
  record->AdjustPrintPosition = p.AdjustPrintPosition;
  record->PrintPosition = p.PrintPosition;
  record->MultipleUp = p.MultipleUp;
  record->PageBorder = p.PageBorder;
  record->PageOrder = p.PageOrder;
  record->OverlayFlag = p.OverlayFlag;
  static_assert(sizeof record->WatermarkData == sizeof p.WatermarkData);
  std::memcpy(record->WatermarkData, &p.WatermarkData, sizeof record->WatermarkData);
  return S_OK;
}

void DrawZoomedPicture(HDC dc, HBITMAP picture, const RECT* rect, int percent) {
  if (!dc || !picture || !rect) return;
  PictureBits pixels;
  if (!ReadBitmapBits24(dc, picture, &pixels)) return;
  const int width = pixels.Width, height = pixels.Height;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HBITMAP canvas = CreateCompatibleBitmap(dc, width, height);
  if (!canvas) {
    DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, canvas);
  RECT all{0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // A zoom an application put in its DEVMODE is drawn within the page's limits.
  percent = std::clamp(percent, 25, 400);
  if (percent == 100) {
    SetDIBitsToDevice(memory, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), pixels.Bits.data(), &pixels.Info, DIB_RGB_COLORS);
  } else {
    BYTE* bits = pixels.Bits.data();
    auto whiten = [&](LONG row, LONG x) { std::memset(bits + row * pixels.Stride + 3 * x, 0xFF, 3); };
    for (LONG row = 0; row < height; ++row) {
      if (row < 3 || row >= height - 2) {
        for (LONG x = 0; x < width; ++x) whiten(row, x);
      } else {
        whiten(row, 0);
        whiten(row, width - 1);
      }
    }
    SetStretchBltMode(memory, COLORONCOLOR);
    StretchDIBits(memory, 0, 0, width * percent / 100, height * percent / 100, 0, 0, width, height, bits, &pixels.Info,
                  DIB_RGB_COLORS, SRCCOPY);
    FrameRect(memory, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  BitBlt(dc, rect->left, rect->top, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
}

int NupListIndex(int multipleUp) {
  switch (multipleUp) {
    case 2: return 1;
    case 4: return 2;
    case 9: return 3;
    case 22: return 4;
    default: return 0;
  }
}

LayoutPageState* GetLayoutPageState() {
  PageStateObject*& slot = PageStateOf(kLayoutPageSlot);
  if (!slot) slot = new (std::nothrow) LayoutPageState;
  return static_cast<LayoutPageState*>(slot);
}

void MarkSettingsUntitled(SheetContext* context) {
  if (!context || !context->PrivatePart) return;
  LoadUiString(ProcessLanguageLibrary, 5005, g_untitledName, 128);
  lstrcpynW(context->PrivatePart->FavoriteName, g_untitledName, 24);
}

void EnableZoomEdit(HWND page, bool enable) {
  EnableItem(page, kZoomEdit, enable);
  ShowItem(page, kZoomIcon, !enable);
  if (!enable) SetDlgItemTextW(page, kZoomEdit, u"100");
}

void UpdateNupControls(HWND page, int multipleUp) {
  SheetContext* context = ContextOf(page);
  const bool nup = multipleUp >= 2 && multipleUp <= 20;
  for (int id : {kOrderList, kOrderLabel, kBorderList, kBorderLabel}) EnableItem(page, id, nup);
  if (nup) {
    EnableZoomEdit(page, false);
    return;
  }
  SelectItem(page, kBorderList, 0);
  const bool negative = context && context->PrivatePart && context->PrivatePart->Negative != 0;
  EnableZoomEdit(page, multipleUp != kPoster && !negative);
}

void FillPageOrderList(HWND page) {
  SheetContext* context = ContextOf(page);
  if (!context || !context->PrivatePart) return;
  const PrivateDevmode& priv = *context->PrivatePart;
  if (priv.MultipleUp == 2) {
    FillTwoUpRows(page, context->StandardPart->dmOrientation != 1);
    // An application's order beyond the two entries shows the second.
    SelectItem(page, kOrderList, priv.PageOrder <= 0 ? 0 : 1);
    return;
  }
  FillRows(page, kOrderList, kOrderRows);
  int position = 0;
  if (priv.MultipleUp == 4 || priv.MultipleUp == 9)
    position = std::max(0, FindComboItemByData(GetDlgItem(page, kOrderList), priv.PageOrder));
  SelectItem(page, kOrderList, position);
}

void RestoreLayoutDefaults(HWND page) {
  SheetContext* context = ContextOf(page);
  LayoutPageState* state = GetLayoutPageState();
  if (!context || !state || !context->PrivatePart) return;
  PrivateDevmode& priv = *context->PrivatePart;
  SelectItem(page, kNupList, 0);
  priv.MultipleUp = 1;
  UpdateNupControls(page, 1);
  ResetPageOrderList(page, context, 1);
  SelectItem(page, kOrderList, 0);
  priv.PageOrder = 0;
  priv.PageBorder = 0;
  SelectItem(page, kBorderList, 0);
  state->Orientation.Select(kPortrait);
  context->StandardPart->dmOrientation = 1;
  SetDlgItemTextW(page, kZoomEdit, u"100");
  priv.ZoomPercent = 100;
  EnableZoomEdit(page, priv.Negative <= 0);
  SendDlgItemMessageW(page, kZoomEdit, EM_SETREADONLY, FALSE, 0);
  RepaintItem(page, kNupList);
}

void DisableLayoutControls(HWND page) {
  static constexpr int kDisabled[] = {1015, kNupLabel, kOrderLabel, kNupList, kZoomEdit, kDefaults, 1443};
  for (int id : kDisabled) EnableItem(page, id, false);
}

void InitLayoutPage(HWND page) {
  SheetContext* context = ContextOf(page);
  LayoutPageState* state = GetLayoutPageState();
  if (!context || !state || !context->PrivatePart) return;
  state->Page = page;
  HMODULE library = context->LanguageLibrary;
  WCHAR text[260];
  if (library && LoadStringW(library, kPageTitle, text, 260) > 0) SetWindowTextW(page, text);
  for (const Label& label : kLabels) {
    HWND control = GetDlgItem(page, label.control);
    if (control && library && LoadStringW(library, label.text, text, 260) > 0) SetWindowTextW(control, text);
  }
  SetPicture(page, 1450, context->BitmapLibrary, 4026);
  SetPicture(page, 1449, context->BitmapLibrary, 4027);

  state->NupList.Attach(page, kNupList);
  state->BorderList.Attach(page, kBorderList);
  state->OrderList.Attach(page, kOrderList);
  state->Landscape.Attach(page, kLandscape);
  state->Portrait.Attach(page, kPortrait);
  state->Orientation.Attach(page, kPortrait);
  state->Orientation.Clear();
  state->Orientation.Add(&state->Landscape);
  state->Orientation.Add(&state->Portrait);
  state->Orientation.Select(kPortrait);
  state->ZoomEdit.Attach(page, kZoomEdit);
  state->ZoomEdit.Maximum = 400.0f;
  state->ZoomEdit.Minimum = 24.99999f;
  state->ZoomEdit.Decimals = 0;
  state->ZoomEdit.MaxLength = 3;
  state->ZoomEdit.Signed = 0;

  FillRows(page, kNupList, kNupRows);
  SelectItem(page, kNupList, NupListIndex(context->PrivatePart->MultipleUp));
  FillPageOrderList(page);
  FillRows(page, kBorderList, kBorderRows);
  SelectItem(page, kBorderList, context->PrivatePart->PageBorder == 1 ? 1 : 0);

  SetIntegerText(&state->ZoomEdit, context->PrivatePart->ZoomPercent);
  state->Orientation.Select(context->StandardPart->dmOrientation == 2 ? kLandscape : kPortrait);

  SetWarningIcon(page, kZoomIcon);
  state->Tooltip = CreateTooltip(page, kZoomIcon);
  const bool zoomable = context->PrivatePart->MultipleUp <= 1 && context->PrivatePart->Negative == 0;
  EnableItem(page, kZoomEdit, zoomable);
  ShowItem(page, kZoomIcon, !zoomable);
}

INT_PTR CALLBACK LayoutPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, page ? page->lParam : 0);
      InitLayoutPage(window);
      return 0;
    }
    case WM_SHOWWINDOW: {
      SheetContext* context = ContextOf(window);
      if (context && context->ReadOnly) DisableLayoutControls(window);
      return 0;
    }
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (measure && (measure->CtlID == kNupList || measure->CtlID == kOrderList)) MeasureComboItem(window, measure);
      return 0;
    }
    case WM_DRAWITEM:
      OnLayoutDrawItem(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 0;
    case WM_COMMAND:
      OnLayoutCommand(window, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnLayoutNotify(window, reinterpret_cast<NMHDR*>(lParam));
    case WM_HELP:
      ShowHelpFor(window, reinterpret_cast<const HELPINFO*>(lParam));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(window, lParam);
      return 0;
    case WM_LBUTTONDOWN:
      if (PointerOverControl(window, kLink, lParam)) ShellExecuteW(window, u"open", kMakerWebAddress, nullptr, nullptr, SW_SHOWNORMAL);
      return 0;
    case WM_DESTROY:
      ReleasePicture(window, 1450);
      ReleasePicture(window, 1449);
      return 0;
    default:
      return 0;
  }
}
