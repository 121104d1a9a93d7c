#include "ui/ImageOptions.h"

#include <algorithm>
#include <new>

#include "shared/devmode.h"
#include "ui/DllModule.h"
#include "ui/PageHelpers.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/prsht.h"
#include "win/user.h"

namespace {

enum : int {
  kHelpButton = 1112,
  kDefaults = 1064,
  kPreview = 1387,
  kNegative = 1394,
  kTonerSaving = 1414,
  kRotate180 = 1415,
  kMirror = 1416,
  kSliderLabel = 1437,
  kSlider = 1438,
  kNegativeIcon = 1448,
  kTonerIcon = 1449,
};
constexpr UINT kTitle = 4062;

struct Label {
  int control;
  UINT text;
};
constexpr Label kLabels[] = {{kTonerSaving, 4057}, {kNegative, 4058}, {IDCANCEL, 176},    {IDOK, 1125},
                             {kHelpButton, 1041},  {kRotate180, 4059}, {kMirror, 4060},   {kSliderLabel, 4061},
                             {kDefaults, 1011}};

struct HelpTopic {
  int control;
  DWORD topic;
};
constexpr HelpTopic kHelpTopics[] = {{kNegative, 1712}, {kTonerSaving, 1736}, {kRotate180, 1702},
                                     {kMirror, 1711},   {kSlider, 1456},      {kDefaults, 2005}};

SheetContext* ContextOf(HWND dialog) { return ContextOfDialog(dialog); }

DevmodeParts PartsOf(SheetContext* context) {
  return DevmodeParts{context->StandardPart, context->PrivatePart, &context->Features};
}

SHORT ReadOption(SheetContext* context, const char* name, SHORT fallback) {
  DevmodeParts parts = PartsOf(context);
  SHORT value = fallback;
  if (GetFeature(&parts, name, &value, sizeof value) != S_OK) value = fallback;
  return value;
}

void ShowItem(HWND dialog, int id, bool show) {
  if (HWND item = GetDlgItem(dialog, id)) ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void RepaintPreview(HWND dialog) {
  if (HWND item = GetDlgItem(dialog, kPreview)) InvalidateRect(item, nullptr, TRUE);
}

void NotifyChanged(HWND dialog) {
  SendMessageW(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
}

void SetSlider(ImageOptionsState* state, int position) {
  SendMessageW(state->Slider.Window(), TBM_SETPOS, TRUE, position);
}

// N-up (2, 4 or 9 pages per sheet) and zoom other than 100 % leave no room for negative printing.
bool NegativeOffered(SheetContext* context) {
  const SHORT nup = context->PrivatePart->MultipleUp;
  return nup != 2 && nup != 4 && nup != 9 && context->PrivatePart->ZoomPercent == 100;
}

void OfferNegativeIfAllowed(ImageOptionsState* state, SheetContext* context) {
  const bool offered = NegativeOffered(context);
  state->Negative.Enable(offered ? TRUE : FALSE);
  ShowItem(state->Dialog, kNegativeIcon, !offered);
}

void InitControls(ImageOptionsState* state, HWND dialog, SheetContext* context) {
  state->PendingNegative = ReadOption(context, "Negative", 0);
  state->PendingTonerSaving = ReadOption(context, "TonerSavingMode", 0);
  state->PendingMirror = ReadOption(context, "Mirror", 0);
  state->PendingRotate180 = ReadOption(context, "Rotate180", 0);
  state->PendingThickness = ReadOption(context, "Thickness", 1);

  state->Slider.Attach(dialog, kSlider);
  state->Negative.Attach(dialog, kNegative);
  state->Rotate180.Attach(dialog, kRotate180);
  state->TonerSaving.Attach(dialog, kTonerSaving);
  state->Mirror.Attach(dialog, kMirror);
  SendMessageW(state->Slider.Window(), TBM_SETRANGE, TRUE, MAKELPARAM(state->SliderMin, state->SliderMax));
  if (state->PendingThickness >= state->SliderMin && state->PendingThickness <= state->SliderMax)
    SetSlider(state, state->PendingThickness);

  // The two options exclude each other; a DEVMODE that holds both keeps negative printing.
  if (state->PendingNegative == 1 && state->PendingTonerSaving == 1) state->PendingTonerSaving = 0;

  state->Negative.SetChecked(state->PendingNegative == 1);
  if (state->PendingNegative == 1) {
    state->TonerSaving.SetChecked(false);
    state->TonerSaving.Enable(FALSE);
    ShowItem(dialog, kTonerIcon, true);
  }
  state->Rotate180.SetChecked(state->PendingRotate180 == 1);
  if (state->PendingNegative != 1) state->TonerSaving.SetChecked(state->PendingTonerSaving == 1);
  if (state->PendingTonerSaving == 1) {
    state->Negative.SetChecked(false);
    state->Negative.Enable(FALSE);
    ShowItem(dialog, kNegativeIcon, true);
    state->Slider.Enable(FALSE);
    SetSlider(state, 0);
  }
  state->Mirror.SetChecked(state->PendingMirror == 1);

  if (!NegativeOffered(context)) {
    state->Negative.SetChecked(false);
    state->Negative.Enable(FALSE);
    ShowItem(dialog, kNegativeIcon, true);
    if (state->PendingNegative == 1) {
      // Toner saving was held off only for the negative printing that is now dropped.
      state->TonerSaving.Enable(TRUE);
      ShowItem(dialog, kTonerIcon, false);
    }
    state->PendingNegative = 0;
  } else if (state->PendingTonerSaving != 1) {
    ShowItem(dialog, kNegativeIcon, false);
  }
}

void RestoreImageOptionsDefaults(ImageOptionsState* state, SheetContext* context) {
  HWND dialog = state->Dialog;
  state->PendingThickness = 1;
  state->PendingTonerSaving = 0;
  state->PendingNegative = 0;
  state->PendingRotate180 = 0;
  state->PendingMirror = 0;
  state->TonerSaving.SetChecked(false);
  state->TonerSaving.Enable(TRUE);
  SetSlider(state, 1);
  state->Slider.Enable(TRUE);
  state->Negative.SetChecked(false);
  state->Rotate180.SetChecked(false);
  state->Mirror.SetChecked(false);
  ShowItem(dialog, kTonerIcon, false);
  OfferNegativeIfAllowed(state, context);
  RepaintPreview(dialog);
  NotifyChanged(dialog);
  if (HWND button = GetDlgItem(dialog, kDefaults)) SetFocus(button);
}

void StoreOptions(ImageOptionsState* state, SheetContext* context) {
  DevmodeParts parts = PartsOf(context);
  SetFeature(&parts, "Rotate180", &state->PendingRotate180, sizeof(SHORT));
  SetFeature(&parts, "Mirror", &state->PendingMirror, sizeof(SHORT));
  SHORT thickness = static_cast<SHORT>(SendMessageW(state->Slider.Window(), TBM_GETPOS, 0, 0));
  SetFeature(&parts, "Thickness", &thickness, sizeof thickness);
  context->PrivatePart->Negative = state->PendingNegative;
  context->PrivatePart->TonerSavingMode = state->PendingTonerSaving;
}

void AppendText(HMODULE library, LPWSTR out, size_t capacity, UINT first, UINT second) {
  WCHAR part[512];
  LoadUiString(library, first, out, static_cast<int>(capacity));
  LoadUiString(library, 408, part, 512);
  StringCchCatW(out, capacity, part);
  LoadUiString(library, second, part, 512);
  StringCchCatW(out, capacity, part);
}

// The texts of the two warning icons; later rules replace earlier ones.
void TooltipText(HWND dialog, SheetContext* context, bool negativeIcon, LPWSTR out) {
  out[0] = 0;
  HMODULE library = context->LanguageLibrary;
  const PrivateDevmode& stored = *context->PrivatePart;
  if (!negativeIcon) {
    if (stored.Negative != 0 || IsChecked(dialog, kNegative)) LoadUiString(library, 5029, out, 512);
    return;
  }
  const bool tonerChecked = IsChecked(dialog, kTonerSaving);
  if (tonerChecked) LoadUiString(library, 5028, out, 512);
  if (stored.ZoomPercent != 100) {
    if (stored.TonerSavingMode != 0 || tonerChecked) AppendText(library, out, 260, 5046, 5028);
    else LoadUiString(library, 5046, out, 512);
  }
  const SHORT nup = stored.MultipleUp;
  if (nup == 2 || nup == 4 || nup == 9) {
    if (tonerChecked) AppendText(library, out, 512, 5035, 5028);
    else LoadUiString(library, 5035, out, 512);
  }
}

void ShowHelpFor(HWND dialog, const HELPINFO* help) {
  if (!help) return;
  for (const HelpTopic& row : kHelpTopics)
    if (row.control == help->iCtrlId) {
      ShowHelp(dialog, row.topic);
      return;
    }
}

void DrawImageOptionsPreview(HWND dialog, const DRAWITEMSTRUCT* item) {
  if (!item || item->CtlID != kPreview) return;
  SheetContext* context = ContextOf(dialog);
  ImageOptionsState* state = GetImageOptionsState();
  if (!context || !state || !context->BitmapLibrary) return;
  const int id = ImageOptionsPicture(state->PendingNegative, state->PendingRotate180, state->PendingMirror);
  HBITMAP picture = LoadBitmapW(context->BitmapLibrary, MAKEINTRESOURCEW(id));
  if (!picture) return;
  DrawShadedPicture(item->hDC, picture, &item->rcItem, state->PendingTonerSaving ? 0 : state->PendingThickness);
  DeleteObject(picture);
}

template <class Change>
void ShadeInner(BYTE* bits, LONG width, LONG height, Change change) {
  if (!bits || width <= 0 || height <= 0) return;
  const LONG stride = (width * 3 + 3) & ~3;
  for (LONG row = 3; row < height - 2; ++row) {
    BYTE* line = bits + static_cast<size_t>(row) * stride;
    for (LONG x = 0; x < width; ++x) {
      const LONG offset = 3 * x;
      if (offset <= 6 || offset >= stride - 6) continue;
      BYTE* pixel = line + offset;
      const int blue = pixel[0], green = pixel[1], red = pixel[2];
      if ((30 * red + 59 * green + 11 * blue + 50) / 100 == 255) continue;
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<BYTE>(change(pixel[c]));
    }
  }
}

}  // namespace

int ImageOptionsPicture(int negative, int rotate180, int mirror) {
  struct Row {
    int negative, rotate, mirror, picture;
  };
  static constexpr Row kPictures[] = {{0, 0, 0, 888},  {0, 1, 0, 5010}, {0, 0, 1, 5012}, {0, 1, 1, 5016},
                                      {1, 0, 0, 5009}, {1, 1, 0, 5013}, {1, 0, 1, 5014}, {1, 1, 1, 5018}};
  for (const Row& row : kPictures)
    if (row.negative == negative && row.rotate == rotate180 && row.mirror == mirror) return row.picture;
  return 888;
}

bool ReadBitmapBits24(HDC dc, HBITMAP picture, PictureBits* out) {
  if (!dc || !picture || !out) return false;
  BITMAP size{};
  if (!GetObjectW(picture, sizeof size, &size) || size.bmWidth <= 0 || size.bmHeight <= 0) return false;
  out->Width = size.bmWidth;
  out->Height = size.bmHeight;
  out->Stride = (size.bmWidth * 3 + 3) & ~3;
  out->Info = BITMAPINFO{};
  BITMAPINFOHEADER& header = out->Info.bmiHeader;
  header.biSize = sizeof header;
  header.biWidth = size.bmWidth;
  header.biHeight = size.bmHeight;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biXPelsPerMeter = 75;
  header.biYPelsPerMeter = 75;
  out->Bits.assign(static_cast<size_t>(out->Stride) * out->Height + 2048, 0);
  return GetDIBits(dc, picture, 0, static_cast<UINT>(out->Height), out->Bits.data(), &out->Info, DIB_RGB_COLORS) ==
         out->Height;
}

void LightenPicture(BYTE* bits, LONG width, LONG height, int amount) {
  ShadeInner(bits, width, height, [amount](int v) { return std::min(255, v + amount); });
}

void DarkenPicture(BYTE* bits, LONG width, LONG height, int amount) {
  ShadeInner(bits, width, height, [amount](int v) { return std::max(0, v - amount); });
}

void DrawShadedPicture(HDC dc, HBITMAP picture, const RECT* rect, int level) {
  if (!dc || !picture || !rect) return;
  PictureBits pixels;
  if (!ReadBitmapBits24(dc, picture, &pixels)) return;
  level = std::clamp(level, 0, 2);
  static constexpr int kLighten[] = {120, 60, 0};
  static constexpr int kDarken[] = {0, 0, 40};
  if (level < 1) LightenPicture(pixels.Bits.data(), pixels.Width, pixels.Height, kLighten[level]);
  else if (level > 1) DarkenPicture(pixels.Bits.data(), pixels.Width, pixels.Height, kDarken[level]);
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  if (width <= 0 || height <= 0) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HBITMAP canvas = CreateCompatibleBitmap(dc, width, height);
  if (!canvas) {
    DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, canvas);
  SetDIBitsToDevice(memory, 0, 0, static_cast<DWORD>(pixels.Width), static_cast<DWORD>(pixels.Height), 0, 0, 0,
                    static_cast<UINT>(pixels.Height), pixels.Bits.data(), &pixels.Info, DIB_RGB_COLORS);
  BitBlt(dc, rect->left, rect->top, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
}

ImageOptionsState* GetImageOptionsState() {
  PageStateObject*& slot = PageStateOf(kImageOptionsSlot);
  if (!slot) slot = new (std::nothrow) ImageOptionsState;
  return static_cast<ImageOptionsState*>(slot);
}

void InitImageOptionsDialog(HWND dialog) {
  SheetContext* context = ContextOf(dialog);
  ImageOptionsState* state = GetImageOptionsState();
  if (!context || !state || !context->PrivatePart) return;
  state->Dialog = dialog;
  HMODULE library = context->LanguageLibrary;
  WCHAR text[260];
  if (library && LoadStringW(library, kTitle, text, 260) > 0) SetWindowTextW(dialog, text);
  for (const Label& label : kLabels) {
    HWND control = GetDlgItem(dialog, label.control);
    if (control && library && LoadStringW(library, label.text, text, 260) > 0) SetWindowTextW(control, text);
  }
  if (HWND negative = GetDlgItem(dialog, kNegative)) SetFocus(negative);
  SetWarningIcon(dialog, kNegativeIcon);
  SetWarningIcon(dialog, kTonerIcon);
  state->Tooltips[0] = CreateTooltip(dialog, kNegativeIcon);
  state->Tooltips[1] = CreateTooltip(dialog, kTonerIcon);
  InitControls(state, dialog, context);
}

void OnImageOptionsCommand(HWND dialog, int id) {
  SheetContext* context = ContextOf(dialog);
  ImageOptionsState* state = GetImageOptionsState();
  if (!context || !state || !context->PrivatePart) return;
  switch (id) {
    case kNegative:
      state->PendingNegative = state->PendingNegative ? 0 : 1;
      if (state->PendingNegative) {
        state->PendingTonerSaving = 0;
        state->TonerSaving.SetChecked(false);
        state->TonerSaving.Enable(FALSE);
        ShowItem(dialog, kTonerIcon, true);
      } else {
        state->TonerSaving.Enable(TRUE);
        ShowItem(dialog, kTonerIcon, false);
      }
      break;
    case kTonerSaving:
      state->PendingTonerSaving = state->PendingTonerSaving ? 0 : 1;
      if (state->PendingTonerSaving) {
        state->PendingNegative = 0;
        state->Negative.SetChecked(false);
        state->Negative.Enable(FALSE);
        ShowItem(dialog, kNegativeIcon, true);
        state->Slider.Enable(FALSE);
        SetSlider(state, 0);
      } else {
        OfferNegativeIfAllowed(state, context);
        state->Slider.Enable(TRUE);
        SetSlider(state, 1);
        state->PendingThickness = 1;
      }
      break;
    case kRotate180:
      state->PendingRotate180 = state->PendingRotate180 ? 0 : 1;
      break;
    case kMirror:
      state->PendingMirror = state->PendingMirror ? 0 : 1;
      break;
    case kDefaults:
      RestoreImageOptionsDefaults(state, context);
      return;
    case IDOK:
      StoreOptions(state, context);
      RepaintPreview(dialog);
      EndDialog(dialog, 0);
      return;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return;
    default:
      return;
  }
  RepaintPreview(dialog);
  NotifyChanged(dialog);
}

void OnThicknessScroll(HWND dialog, int code, int position) {
  ImageOptionsState* state = GetImageOptionsState();
  if (!state || code < TB_LINEUP || code > TB_THUMBTRACK) return;
  if (code <= TB_PAGEDOWN)
    state->PendingThickness = static_cast<SHORT>(SendMessageW(state->Slider.Window(), TBM_GETPOS, 0, 0));
  else
    state->PendingThickness = static_cast<SHORT>(position);
  RepaintPreview(dialog);
  NotifyChanged(dialog);
}

LRESULT OnImageOptionsNotify(HWND dialog, NMHDR* notification) {
  SheetContext* context = ContextOf(dialog);
  if (!notification || !context || !context->PrivatePart || notification->code != TTN_GETDISPINFOW) return 0;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(notification);
  // One text at a time is shown; the tooltip copies it before the next request.
  static WCHAR text[512];
  HWND tool = reinterpret_cast<HWND>(notification->idFrom);
  text[0] = 0;
  if (tool && tool == GetDlgItem(dialog, kNegativeIcon)) TooltipText(dialog, context, true, text);
  else if (tool && tool == GetDlgItem(dialog, kTonerIcon)) TooltipText(dialog, context, false, text);
  info->lpszText = text;
  return 0;
}

INT_PTR CALLBACK ImageOptionsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      InitImageOptionsDialog(window);
      return 0;
    case WM_DRAWITEM:
      DrawImageOptionsPreview(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 0;
    case WM_NOTIFY:
      OnImageOptionsNotify(window, reinterpret_cast<NMHDR*>(lParam));
      return 0;
    case WM_HELP:
      ShowHelpFor(window, reinterpret_cast<const HELPINFO*>(lParam));
      return 0;
    case WM_COMMAND:
      OnImageOptionsCommand(window, LOWORD(wParam));
      return 0;
    case WM_HSCROLL: {
      ImageOptionsState* state = GetImageOptionsState();
      if (state && reinterpret_cast<HWND>(lParam) == state->Slider.Window())
        OnThicknessScroll(window, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
      return 0;
    }
    case WM_MOUSEMOVE:
      if (ImageOptionsState* state = GetImageOptionsState()) {
        if (state->Tooltips[0]) UpdateTooltipText(window, state->Tooltips[0], kNegativeIcon);
        if (state->Tooltips[1]) UpdateTooltipText(window, state->Tooltips[1], kTonerIcon);
      }
      return 0;
    default:
      return 0;
  }
}
