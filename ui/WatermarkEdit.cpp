/*
 * Runs the dialog that creates or edits a text watermark. At WM_INITDIALOG the work record is
 * loaded from the built-in table or the DEVMODE, the controls are attached to a per-thread state
 * and filled from that record; each later command or spin changes the record and invalidates the
 * thumbnail, which is drawn from it. OK commits the text, checks the name against the stored list
 * and only then writes the store and the DEVMODE. The state outlives the dialog, so every opening
 * has to attach it afresh. The font list comes from a process-wide cache, built on first need and
 * kept until it is dropped.
 */
#include "ui/WatermarkEdit.h"

#include <algorithm>
#include <string>
#include <cstring>
#include <new>
#include <vector>

#include "shared/devmode.h"
#include "ui/DllModule.h"
#include "ui/PageHelpers.h"
#include "ui/WatermarkPage.h"
#include "ui/Watermarks.h"
#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/gdi.h"
#include "win/kernel.h"

// Holds the unsaved edits: in the text dialog the store and the DEVMODE are written only by
// SaveEditedWatermark, so Cancel has nothing to undo.
WatermarkRecord WatermarkWorkRecord{};
// Null until FillFontList first needs it, and null again after DropFontCache, which frees its
// arrays.
FontCache* WatermarkFontCache = nullptr;

namespace {

// The MultipleUp value with which SaveEditedWatermark refuses to store a watermark.
constexpr SHORT kPoster = 22;

enum : int {
  kFontList = 1009,
  kSizeList = 1010,
  kHelp = 1112,
  kCustom = 1125,
  kNameBox = 1173,
  kColour = 1176,
  kTextBox = 1218,
  kAngleBox = 1228,
  kAngleSpin = 1229,
  kXBox = 1237,
  kXSpin = 1238,
  kYBox = 1239,
  kCentred = 1240,
  kBold = 1243,
  kItalic = 1244,
  kYSpin = 1245,
  kDensityList = 1393,
  kPortrait = 1193,
  kLandscape = 1350,
};

// Pairs a control with the language library string that replaces its template text.
struct Label {
  int control;
  UINT text;
};
// Control ids and string ids are separate number spaces: 1125 is the string of the OK button here
// and also the id of the kCustom control. A control that is absent, or whose string does not load,
// is skipped and keeps its template text.
constexpr Label kLabels[] = {{1153, 1153}, {1166, 1154}, {1220, 1156}, {1221, 1157}, {1219, 1226},
                             {1230, 1168}, {1214, 1229}, {1430, 4047}, {1431, 4048}, {1432, 4049},
                             {1433, 4049}, {1451, 409},  {kCentred, 4050}, {kCustom, 4051}, {kHelp, 1041},
                             {IDOK, 1125}, {IDCANCEL, 1126}};

// One control's help topics: newTopic is opened in mode 0, editTopic in the other mode.
struct HelpTopic {
  int control;
  DWORD newTopic, editTopic;
};
constexpr HelpTopic kHelpTopics[] = {
    {kNameBox, 1190, 5001}, {kTextBox, 1191, 5002}, {kAngleBox, 1192, 5003}, {kCentred, 1193, 5004},
    {kCustom, 1193, 5004},  {kXBox, 1193, 5004},    {kYBox, 1193, 5004},     {kSizeList, 1194, 5005},
    {kBold, 1194, 5005},    {kItalic, 1194, 5005},  {kFontList, 1194, 5005}, {kDensityList, 1194, 5005}};

// Point sizes matched by position with the strings 242 to 252 in FillSizeList, so an entry added
// or moved here needs the same change there. Size 12 is missing because that function adds it by
// hand.
constexpr SHORT kSizes[] = {18, 24, 36, 44, 54, 72, 88, 114, 140, 200, 288};

// Null until WM_INITDIALOG has stored the pointer, so callers check it. The object lives on the
// stack of the function that opened the modal dialog and is valid while the dialog runs.
const WatermarkDialogParam* ParamOf(HWND dialog) {
  return reinterpret_cast<const WatermarkDialogParam*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
// Without a parameter the mode counts as 0, a new watermark.
int ModeOf(HWND dialog) {
  const WatermarkDialogParam* param = ParamOf(dialog);
  return param ? param->Mode : 0;
}
SheetContext* ContextOf(HWND dialog) {
  const WatermarkDialogParam* param = ParamOf(dialog);
  return param ? param->Context : nullptr;
}
HMODULE LibraryOf(HWND dialog) {
  SheetContext* context = ContextOf(dialog);
  return context ? context->LanguageLibrary : nullptr;
}

// Invalidates without erasing; the button is owner-drawn, so the next WM_DRAWITEM paints it from
// the work record.
void Repaint(WatermarkEditState* state) {
  if (HWND item = GetDlgItem(state->Dialog, WatermarkThumbnailId)) InvalidateRect(item, nullptr, FALSE);
}

void Enable(HWND dialog, int id, bool on) {
  if (HWND item = GetDlgItem(dialog, id)) EnableWindow(item, on ? TRUE : FALSE);
}

// Copies at most maxChars characters and no more than the field holds. lstrcpynW counts the
// terminator, hence the + 1: a field of 32 units with maxChars 64 gets min(32, 65) = 32, which is
// 31 characters and the terminator.
template <size_t N>
void Put(WCHAR (&field)[N], LPCWSTR text, size_t maxChars) {
  lstrcpynW(field, text, static_cast<int>(std::min(N, maxChars + 1)));
}

// The number an edit holds, 0 when it does not read as one.
int NumberOf(NumberEdit* edit) {
  WCHAR text[260] = {};
  GetWindowTextW(edit->Window(), text, 260);
  int value = 0;
  if (ParseIntegerText(edit, &value, text) != 1) value = 0;
  return value;
}

// Selects list rows by their item data, not by row number, so both lists must be filled before
// this runs. Position 5 is the centred choice; every other value shows as custom.
void ShowWatermarkFields(WatermarkEditState* state) {
  WatermarkRecord& r = *state->Record;
  state->PositionGroup.Select(r.Position == 5 ? kCentred : kCustom);
  HWND size = state->SizeList.Window(), density = state->DensityList.Window();
  SendMessageW(size, CB_SETCURSEL, static_cast<WPARAM>(FindComboItemByData(size, r.Size)), 0);
  SendMessageW(density, CB_SETCURSEL, static_cast<WPARAM>(FindComboItemByData(density, r.Density)), 0);
  SetIntegerText(&state->XBox, r.PositionX);
  SetIntegerText(&state->YBox, r.PositionY);
}

// Runs on each change of the text. The name follows the text, and writing it to a single-line edit
// raises that box's own EN_CHANGE, so OnNameChange checks the derived name before this function
// goes on to repaint.
void OnWatermarkTextChange(WatermarkEditState* state) {
  WCHAR text[260] = {};
  state->TextBox.GetText(text);
  WatermarkRecord& r = *state->Record;
  Put(r.Text, text, 64);
  std::u16string name = MakeUniqueWatermarkName(state, r.Text);
  Put(r.Name, name.c_str(), 32);
  SetWindowTextW(state->NameBox.Window(), r.Name);
  Repaint(state);
}

// Runs when the text box loses the focus and again on OK. An empty box takes the text of built-in
// entry 3, valid text is stored with at most 31 characters, and text that fails validation leaves
// the record as it was.
void CommitWatermarkText(WatermarkEditState* state) {
  HWND dialog = state->Dialog;
  // With the focus on Cancel the edit is being given up, so no default text is put in the box.
  if (GetFocus() == GetDlgItem(dialog, IDCANCEL)) return;
  WCHAR text[260] = {};
  state->TextBox.GetText(text);
  WatermarkRecord& r = *state->Record;
  if (!text[0]) {
    Put(r.Text, BuiltinWatermarkTable[3].Text, 31);
    SetWindowTextW(state->TextBox.Window(), r.Text);
  } else if (state->TextBox.Validate() == 1) {
    Put(r.Text, text, 31);
  }
  Repaint(state);
}

// A name that fails validation is not taken over; the record keeps the one it had.
void CommitWatermarkName(WatermarkEditState* state) {
  WCHAR name[260] = {};
  state->NameBox.GetText(name);
  if (state->NameBox.Validate() == 1) Put(state->Record->Name, name, 31);
}

// LastName is the last accepted name, or the record's own before any change. A name that cannot be
// converted or is too long is replaced by it: 33 characters of two OEM bytes each make 66 bytes
// and are rolled back.
void OnNameChange(WatermarkEditState* state) {
  WCHAR text[260] = {};
  GetWindowTextW(state->NameBox.Window(), text, 260);
  char oem[256];
  // A name longer than the printer's 64-byte field would be cut on the job.
  if (!WideToOemString(oem, sizeof oem, text) || std::strlen(oem) > 64) {
    SetWindowTextW(state->NameBox.Window(), state->LastName);
    return;
  }
  lstrcpynW(state->LastName, text, 100);
}

// Brings the box into the range 0 to 100 and rewrites it even when the record does not change, so
// text that does not read as a number shows as 0 afterwards. The thumbnail is repainted only for a
// new value.
void CommitPosition(WatermarkEditState* state, IntegerEdit* box, SHORT* field) {
  int value = std::clamp(NumberOf(box), 0, 100);
  SetIntegerText(box, value);
  if (value != *field) {
    *field = static_cast<SHORT>(value);
    Repaint(state);
  }
}

// Compares names exactly, case included. With skipOwn the entry that has the record's Index is
// passed over, so an edited watermark may keep its own name.
bool IsDuplicateWatermarkName(const WatermarkEditState* state, const std::vector<WatermarkRecord>& list,
                              LPCWSTR name, bool skipOwn) {
  for (const WatermarkRecord& entry : list) {
    if (skipOwn && entry.Index == state->Record->Index) continue;
    if (std::u16string_view(entry.Name) == std::u16string_view(name)) return true;
  }
  return false;
}

// Every check comes before the first write. A refused name leaves the dialog open with nothing
// stored, and the DEVMODE is filled last from the same record that went to the store.
void SaveEditedWatermark(WatermarkEditState* state) {
  HWND dialog = state->Dialog;
  const WatermarkDialogParam* param = ParamOf(dialog);
  if (!param || !param->Context) {
    EndDialog(dialog, 1);
    return;
  }
  SheetContext* context = param->Context;
  // Nothing is stored or put into the DEVMODE in this mode. The dialog still ends with 1, so the
  // page refreshes from unchanged data.
  if (context->Devmode.Private.MultipleUp == kPoster) {
    if (context->LanguageLibrary) MessageBoxWarnB(dialog, context);
    EndDialog(dialog, 1);
    return;
  }
  std::vector<WatermarkRecord> list = ReadAllWatermarks();
  WCHAR name[260] = {};
  state->NameBox.GetText(name);
  if (!name[0] || IsReservedItemName(name, dialog)) {
    MessageBoxWarnByIdFromState(dialog, 2040);
    SetFocus(state->NameBox.Window());
    return;
  }
  // Only an edit may match its own stored entry; a new record has to differ from every stored
  // name.
  if (!list.empty() && IsDuplicateWatermarkName(state, list, name, param->Mode == 1)) {
    MessageBoxErrorById(dialog, 2040);
    SetFocus(state->NameBox.Window());
    return;
  }
  if (param->Mode == 0) {
    if (!StoreWatermark(*state->Record)) MessageBoxErrorById(dialog, 2057);
  } else {
    ReplaceWatermark(*state->Record);
  }
  std::memcpy(&context->Devmode.Private.WatermarkData, state->Record, sizeof(WatermarkRecord));
  EndDialog(dialog, 1);
}

// The first custom colour is the record's current one and the other fifteen are white. The array
// is local, so custom colours the user defines last only for this call. Cancelling leaves the
// record untouched.
void ChooseWatermarkColour(WatermarkEditState* state) {
  COLORREF custom[16];
  std::fill(std::begin(custom), std::end(custom), 0xFFFFFF);
  custom[0] = state->Record->Color;
  CHOOSECOLORW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = state->Dialog;
  request.rgbResult = state->Record->Color;
  request.lpCustColors = custom;
  request.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (ChooseColorW(&request)) {
    state->Record->Color = request.rgbResult;
    Repaint(state);
  }
}

// The order matters: the record is loaded first, then attached and shown, because
// AttachWatermarkEditControls both writes its Index and reads its fields.
void InitWatermarkEdit(HWND dialog) {
  int mode = ModeOf(dialog);
  SheetContext* context = ContextOf(dialog);
  HMODULE library = LibraryOf(dialog);
  WCHAR text[260];
  if (library && LoadUiString(library, mode == 0 ? 225 : 227, text, 260) > 0) SetWindowTextW(dialog, text);
  for (const Label& label : kLabels)
    if (HWND item = GetDlgItem(dialog, label.control); item && library && LoadUiString(library, label.text, text, 260) > 0)
      SetWindowTextW(item, text);
  // A new watermark, or a dialog without a context, starts from built-in entry 3; an edit starts
  // from the DEVMODE's current record.
  if (mode == 0 || !context) WatermarkWorkRecord = BuiltinWatermarkTable[3];
  else WatermarkWorkRecord = context->Devmode.Private.WatermarkData;
  WatermarkEditState* state = GetWatermarkEditState();
  if (!state) return;
  // Has to be set before the attach, which writes and reads through this pointer.
  state->Record = &WatermarkWorkRecord;
  AttachWatermarkEditControls(state, dialog, mode);
  WatermarkRecord& r = WatermarkWorkRecord;

  // Portrait is assumed when there is no context or the field cannot be read.
  SHORT orientation = 1;
  if (context) {
    DevmodeParts parts{context->StandardPart, context->PrivatePart, &context->Features};
    if (GetDevmodeField(&parts, DM_ORIENTATION, &orientation) != S_OK) orientation = 1;
  }
  bool portrait = orientation == 1;
  ShowWindow(GetDlgItem(dialog, kPortrait), portrait ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kLandscape), portrait ? SW_HIDE : SW_SHOW);
  if (portrait) Enable(dialog, kLandscape, false);
  // This global is shared with the watermark page. Both windows use the same two ids for their
  // thumbnails, so the value still fits the page after the dialog closes.
  WatermarkThumbnailId = portrait ? kPortrait : kLandscape;

  // EM_LIMITTEXT restricts typing only; a longer text set by SetWindowTextW still goes in.
  SendMessageW(state->NameBox.Window(), EM_LIMITTEXT, 34, 0);
  SetWindowTextW(state->NameBox.Window(), r.Name);
  lstrcpynW(state->LastName, r.Name, 100);
  SendMessageW(state->TextBox.Window(), EM_LIMITTEXT, 28, 0);
  // For a single-line edit this raises EN_CHANGE, so OnWatermarkTextChange already derives a free
  // name for a new watermark here.
  SetWindowTextW(state->TextBox.Window(), r.Text);
  FillFontList(dialog, r.Typeface);
  SendMessageW(state->AngleBox.Window(), EM_LIMITTEXT, 3, 0);
  SetIntegerText(&state->AngleBox, r.Angle);
  // The ascending range makes the up arrow send a positive delta, which OnSpin relies on for the
  // angle. Three characters in the box are enough for "-90".
  SendMessageW(GetDlgItem(dialog, kAngleSpin), UDM_SETRANGE32, static_cast<WPARAM>(-90), 90);
  SendMessageW(GetDlgItem(dialog, kAngleSpin), UDM_SETPOS32, 0, r.Angle);
  bool centred = r.Position == 5;
  CheckDlgButton(dialog, kCentred, centred ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kCustom, centred ? BST_UNCHECKED : BST_CHECKED);
  // Typed coordinates count only for a custom position, so their boxes and spins are disabled
  // while the watermark is centred.
  for (int id : {kXBox, kYBox, kXSpin, kYSpin}) Enable(dialog, id, !centred);
  CheckDlgButton(dialog, kBold, r.Bold ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kItalic, r.Italic ? BST_CHECKED : BST_UNCHECKED);
  SetFocus(state->TextBox.Window());
  // Selects the whole text so that the first key typed replaces it.
  SendMessageW(state->TextBox.Window(), EM_SETSEL, 0, -1);
}

// Shows the two style check boxes in the style they stand for; the italic one is bold as well. At
// 96 dpi the height is -12 * 96 / 88 = -13. The state owns both fonts until WM_DESTROY deletes
// them.
void CreateLabelFonts(WatermarkEditState* state) {
  HWND bold = GetDlgItem(state->Dialog, kBold);
  HDC dc = GetDC(bold);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(bold, dc);
  for (bool italic : {false, true}) {
    LOGFONTW font{};
    font.lfHeight = -12 * dpi / 88;
    font.lfWeight = FW_BOLD;
    font.lfItalic = italic ? 1 : 0;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = FF_ROMAN;
    lstrcpynW(font.lfFaceName, u"MS Shell Dlg(8)", LF_FACESIZE);
    HFONT created = CreateFontIndirectW(&font);
    (italic ? state->ItalicFont : state->BoldFont) = created;
    SendMessageW(GetDlgItem(state->Dialog, italic ? kItalic : kBold), WM_SETFONT, reinterpret_cast<WPARAM>(created), TRUE);
  }
}

// Draws the thumbnail from the work record, and three pictures at their own size from the top left
// corner of their controls. Other ids are left alone. The bitmap is loaded for each draw and
// deleted after it, so nothing is kept.
void DrawWatermarkEditItem(HWND dialog, const DRAWITEMSTRUCT* item) {
  if (!item) return;
  if (static_cast<int>(item->CtlID) == WatermarkThumbnailId) {
    DrawWatermarkPreview(item->hwndItem, WatermarkWorkRecord);
    return;
  }
  int bitmapId = item->CtlID == 1417 ? 4053 : item->CtlID == 1418 ? 4054 : item->CtlID == 1434 ? 4052 : 0;
  SheetContext* context = ContextOf(dialog);
  if (!bitmapId || !context || !context->BitmapLibrary) return;
  HBITMAP bitmap = LoadBitmapW(context->BitmapLibrary, MAKEINTRESOURCEW(bitmapId));
  if (!bitmap) return;
  BITMAP size{};
  GetObjectW(bitmap, sizeof size, &size);
  RECT target{item->rcItem.left, item->rcItem.top, item->rcItem.left + size.bmWidth, item->rcItem.top + size.bmHeight};
  DrawTransparentBitmap(item->hDC, bitmap, &target, 0xFFFFFF);
  DeleteObject(bitmap);
}

void OnWatermarkEditCommand(HWND dialog, int id, int code) {
  WatermarkEditState* state = GetWatermarkEditState();
  if (!state) return;
  // A state just created by the call above has a null Record, and the handlers below dereference
  // it.
  state->Record = &WatermarkWorkRecord;
  WatermarkRecord& r = WatermarkWorkRecord;
  switch (id) {
    case IDOK:
      // Enter presses OK without moving the focus, so EN_KILLFOCUS may not have committed the text
      // yet.
      CommitWatermarkText(state);
      SaveEditedWatermark(state);
      return;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return;
    case kFontList:
      if (code == CBN_SELCHANGE) {
        WCHAR face[256];
        if (GetComboSelText(GetDlgItem(dialog, kFontList), face, 256) >= 0) {
          // 31 characters and the terminator are the most a LOGFONT face name can hold.
          Put(r.Typeface, face, 31);
          r.FontPicked = 1;
          Repaint(state);
        }
      }
      return;
    case kSizeList:
    case kDensityList:
      if (code == CBN_SELCHANGE) {
        HWND list = GetDlgItem(dialog, id);
        auto line = SendMessageW(list, CB_GETCURSEL, 0, 0);
        if (line >= 0) {
          // The item data is the value itself, points for the size and 0 to 4 for the density, so
          // the order of the rows does not matter.
          auto value = static_cast<SHORT>(SendMessageW(list, CB_GETITEMDATA, line, 0));
          (id == kSizeList ? r.Size : r.Density) = value;
          Repaint(state);
        }
      }
      return;
    case kHelp:
      ShowHelp(dialog, ModeOf(dialog) == 0 ? 4300 : 4100);
      return;
    case kCentred:
    case kCustom:
      SelectWatermarkPosition(state, id);
      return;
    case kNameBox:
      if (code == EN_CHANGE) OnNameChange(state);
      else if (code == EN_KILLFOCUS) CommitWatermarkName(state);
      return;
    case kColour:
      ChooseWatermarkColour(state);
      return;
    case kTextBox:
      if (code == EN_CHANGE) OnWatermarkTextChange(state);
      else if (code == EN_KILLFOCUS) CommitWatermarkText(state);
      return;
    case kAngleBox:
      if (code == EN_CHANGE) OnAngleChange(state);
      else if (code == EN_KILLFOCUS) CommitAngle(state);
      return;
    // Typing is only checked here; the record and the thumbnail follow when the box loses the
    // focus.
    case kXBox:
    case kYBox: {
      IntegerEdit* box = id == kXBox ? &state->XBox : &state->YBox;
      if (code == EN_CHANGE) CheckIntegerInput(box);
      else if (code == EN_KILLFOCUS) CommitPosition(state, box, id == kXBox ? &r.PositionX : &r.PositionY);
      return;
    }
    case kBold:
    case kItalic:
      (id == kBold ? r.Bold : r.Italic) = IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
      Repaint(state);
      return;
    default:
      return;
  }
}

// When Step reports success, the new value is read back from the number box bound to the spin, so
// box and record agree.
void OnSpin(WatermarkEditState* state, int id, int delta) {
  WatermarkRecord& r = *state->Record;
  if (id == kAngleSpin) {
    if (state->AngleSpin.Step(delta > 0)) {
      r.Angle = static_cast<SHORT>(NumberOf(&state->AngleBox));
      Repaint(state);
    }
    return;
  }
  // The position spins keep the up-down control's reversed default range: up is a negative delta.
  bool x = id == kXSpin;
  if ((x ? state->XSpin : state->YSpin).Step(delta < 0)) {
    (x ? r.PositionX : r.PositionY) = static_cast<SHORT>(NumberOf(x ? &state->XBox : &state->YBox));
    Repaint(state);
  }
}

}  // namespace

// Null when memory runs out, so callers check it. FreePageStates does not cover this slot; the
// next dialog on the thread gets the same object with its old contents.
WatermarkEditState* GetWatermarkEditState() {
  PageStateObject*& slot = PageStateOf(kWatermarkEditSlot);
  if (!slot) slot = new (std::nothrow) WatermarkEditState;
  return static_cast<WatermarkEditState*>(slot);
}

// Expects state->Record to be set. It binds every wrapper to the new dialog and then fills the
// lists, because the final ShowWatermarkFields needs their rows.
void AttachWatermarkEditControls(WatermarkEditState* state, HWND dialog, int mode) {
  state->Dialog = dialog;
  state->NewFlag = mode == 0 ? 1 : 0;
  // A new record needs its own index before it is stored. An edited one keeps its index, by which
  // its stored entry is recognised.
  if (mode == 0) state->Record->Index = NextWatermarkIndex();
  // The limits lie just outside the whole numbers, so 0, 100, -90 and 90 themselves fall inside
  // despite float rounding. Three characters fit both "100" and "-90".
  auto number = [&](IntegerEdit& edit, int id, float maximum, float minimum, BYTE isSigned) {
    edit.Attach(dialog, id);
    edit.Maximum = maximum;
    edit.Minimum = minimum;
    edit.Decimals = 0;
    edit.MaxLength = 3;
    edit.Signed = isSigned;
  };
  number(state->XBox, kXBox, 100.001f, -0.001f, 0);
  number(state->YBox, kYBox, 100.001f, -0.001f, 0);
  number(state->AngleBox, kAngleBox, 90.0001f, -90.0001f, 1);
  state->XSpin.Attach(dialog, kXSpin);
  state->XSpin.Bind(&state->XBox);
  state->YSpin.Attach(dialog, kYSpin);
  state->YSpin.Bind(&state->YBox);
  state->AngleSpin.Attach(dialog, kAngleSpin);
  state->AngleSpin.Bind(&state->AngleBox);
  state->NameBox.Attach(dialog, kNameBox);
  state->NameBox.MaxLength = 64;
  state->TextBox.Attach(dialog, kTextBox);
  state->TextBox.MaxLength = 60;
  state->SizeList.Attach(dialog, kSizeList);
  state->DensityList.Attach(dialog, kDensityList);
  // The state is used again for later dialogs, so the groups are cleared before their members are
  // added again.
  state->PositionGroup.Clear();
  state->PositionGroup.Attach(dialog, kCentred);
  state->CustomOption.Clear();
  state->CustomOption.Attach(dialog, kCustom);
  for (Control* dependent : std::initializer_list<Control*>{&state->XBox, &state->YBox, &state->XSpin, &state->YSpin})
    state->CustomOption.Add(dependent);
  state->CentredOption.Clear();
  state->CentredOption.Attach(dialog, kCentred);
  state->PositionGroup.Add(&state->CustomOption);
  state->PositionGroup.Add(&state->CentredOption);
  FillSizeList(dialog);
  HWND density = state->DensityList.Window();
  SendMessageW(density, CB_RESETCONTENT, 0, 0);
  HMODULE library = LibraryOf(dialog);
  // The row's value is 0 to 4, its text string 413 to 417. The preview has a grey for 0 to 3 and
  // draws 4 in black.
  for (int i = 0; i < 5; ++i) {
    WCHAR text[64];
    LoadUiString(library, static_cast<UINT>(413 + i), text, 64);
    auto line = SendMessageW(density, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (line >= 0) SendMessageW(density, CB_SETITEMDATA, line, i);
  }
  // The name is not typed by the user: OnWatermarkTextChange derives it from the text.
  EnableWindow(state->NameBox.Window(), FALSE);
  ShowWatermarkFields(state);
}

// Size 12 has a literal label, the others come from the library: i = 2 gives string 244 with the
// value 36. The value is attached to the line CB_ADDSTRING returns, since a sorted list may put
// the item elsewhere.
void FillSizeList(HWND dialog) {
  HWND list = GetDlgItem(dialog, kSizeList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  auto line = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"12"));
  if (line >= 0) SendMessageW(list, CB_SETITEMDATA, line, 12);
  HMODULE library = LibraryOf(dialog);
  for (int i = 0; i < 11; ++i) {
    WCHAR text[64];
    LoadUiString(library, static_cast<UINT>(242 + i), text, 64);
    line = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (line >= 0) SendMessageW(list, CB_SETITEMDATA, line, kSizes[i]);
  }
}

// Serves both passes of BuildFontCache, told apart by Names still being null. It returns 1 even
// for a skipped font, because 0 would end the enumeration.
int CALLBACK FontCacheEnumProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM lParam) {
  // Filtering before either pass keeps the count and the later fill in step.
  if (!(fontType & (TRUETYPE_FONTTYPE | DEVICE_FONTTYPE))) return 1;
  auto* cache = reinterpret_cast<FontCache*>(lParam);
  if (!cache->Names) {
    ++cache->Capacity;  // the counting pass
    return 1;
  }
  WCHAR face[32];
  lstrcpynW(face, font->lfFaceName, 32);
  const WCHAR* name = cache->Names;
  // When no name matches, the walk ends just past the last stored one, where the new name goes:
  // after "Arial" and "Tahoma" that is 6 + 7 = 13 characters in.
  for (int i = 0; i < cache->Count; ++i, name += lstrlenW(name) + 1)
    if (std::u16string_view(name) == std::u16string_view(face)) return 1;
  // The second pass can meet fonts the first did not count, so the capacity is checked before
  // writing.
  if (cache->Count >= cache->Capacity) return 1;
  size_t used = static_cast<size_t>(name - cache->Names), length = lstrlenW(face);
  if (used + length + 1 > static_cast<size_t>(cache->Capacity) * 32) return 1;
  std::memcpy(cache->Names + used, face, (length + 1) * sizeof(WCHAR));
  cache->Types[cache->Count] = (fontType & TRUETYPE_FONTTYPE) ? 0xFA12 : 0xFA3E;
  cache->CharSets[cache->Count] = font->lfCharSet;
  ++cache->Count;
  return 1;
}

// Counts first, then allocates and fills. The count includes repeated faces, so it is an upper
// bound. The global is set only once everything succeeded; after a failure it stays null and the
// next font list tries again.
void BuildFontCache(HDC dc) {
  auto* cache = new (std::nothrow) FontCache;
  if (!cache) return;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &query, FontCacheEnumProc, reinterpret_cast<LPARAM>(cache), 0);
  if (cache->Capacity == 0) {
    delete cache;
    return;
  }
  cache->Names = new (std::nothrow) WCHAR[cache->Capacity * 32]();
  cache->Types = new (std::nothrow) WORD[cache->Capacity]();
  cache->CharSets = new (std::nothrow) BYTE[cache->Capacity]();
  if (!cache->Names || !cache->Types || !cache->CharSets) {
    delete[] cache->Names;
    delete[] cache->Types;
    delete[] cache->CharSets;
    delete cache;
    return;
  }
  EnumFontFamiliesExW(dc, &query, FontCacheEnumProc, reinterpret_cast<LPARAM>(cache), 0);
  WatermarkFontCache = cache;
}

// Safe to repeat: without a cache it does nothing. The next FillFontList builds a new one.
void DropFontCache() {
  FontCache* cache = WatermarkFontCache;
  WatermarkFontCache = nullptr;
  if (!cache) return;
  delete[] cache->Names;
  delete[] cache->Types;
  delete[] cache->CharSets;
  delete cache;
}

// Lists the TrueType faces only, though the cache holds device faces too. An empty face selects
// the first row; a face that is not in the list leaves the selection empty.
void FillFontList(HWND dialog, LPCWSTR face) {
  HDC screen = GetDC(nullptr);
  if (!WatermarkFontCache && screen) BuildFontCache(screen);
  if (screen) ReleaseDC(nullptr, screen);
  HWND list = GetDlgItem(dialog, kFontList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  std::vector<std::u16string> faces;
  if (const FontCache* cache = WatermarkFontCache) {
    const WCHAR* name = cache->Names;
    for (int i = 0; i < cache->Count; ++i, name += lstrlenW(name) + 1)
      if (cache->Types[i] == 0xFA12) faces.emplace_back(std::u16string_view(name).substr(0, 255));
  }
  // Code-unit order: upper case before lower case, whatever the list's own sorting would do.
  for (size_t i = 0; i < faces.size(); ++i)
    for (size_t j = i + 1; j < faces.size(); ++j)
      if (faces[i] > faces[j]) std::swap(faces[i], faces[j]);
  // CB_INSERTSTRING does not sort, even in a sorted list, so the order made above is kept.
  for (size_t i = 0; i < faces.size(); ++i)
    SendMessageW(list, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(faces[i].c_str()));
  int selection = -1;
  if (!face || !face[0]) selection = faces.empty() ? -1 : 0;
  else
    for (size_t i = 0; i < faces.size(); ++i)
      if (faces[i] == face) selection = static_cast<int>(i);
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Returns at most 31 characters. With "Draft" and "Draft~1" taken by other entries the result is
// "Draft~2". After 31 failed tries the plain text comes back, and the duplicate check on saving
// has to catch it.
std::u16string MakeUniqueWatermarkName(const WatermarkEditState* state, LPCWSTR text) {
  const WatermarkRecord& own = *state->Record;
  bool editing = !state->NewFlag;
  std::u16string_view wanted(text);
  auto cut = [](std::u16string_view name) { return std::u16string(name.substr(0, 31)); };
  auto takenByOther = [&](const std::vector<WatermarkRecord>& list, std::u16string_view name) {
    for (const WatermarkRecord& entry : list) {
      if (editing && entry.Index == own.Index) continue;
      if (std::u16string_view(entry.Name) == name) return true;
    }
    return false;
  };
  std::vector<WatermarkRecord> list = ReadAllWatermarks();
  // An edit whose text equals the stored one keeps its stored name, so "Draft~2" is not renamed
  // just because the dialog was opened.
  if (editing)
    for (const WatermarkRecord& entry : list)
      if (entry.Index == own.Index && std::u16string_view(entry.Text) == wanted) return cut(entry.Name);
  if (!takenByOther(list, wanted)) return cut(wanted);
  for (int k = 1; k <= 31; ++k) {
    char16_t candidate[128];
    std::u16string number = std::u16string(wanted.substr(0, 100)) + u"~";
    for (char c : std::to_string(k)) number += static_cast<char16_t>(c);
    lstrcpynW(candidate, number.c_str(), 128);
    list = ReadAllWatermarks();
    if (!takenByOther(list, candidate)) return cut(candidate);
  }
  return cut(wanted);
}

// Follows typing without disturbing half-typed input. A non-zero number goes into the record; "0"
// and "-" stay in the box and count as 0; "--" is shortened to "-"; anything else, "00" included,
// empties the box. An empty box leaves the last angle in place until CommitAngle.
void OnAngleChange(WatermarkEditState* state) {
  HWND box = state->AngleBox.Window();
  WCHAR text[260] = {};
  GetWindowTextW(box, text, 260);
  if (!text[0]) return;
  WCHAR copy[260];
  lstrcpynW(copy, text, 260);
  int value = 0;
  if (ParseIntegerText(&state->AngleBox, &value, copy) == 1 && value != 0) {
    state->Record->Angle = static_cast<SHORT>(std::clamp(value, -90, 90));
    Repaint(state);
    return;
  }
  std::u16string_view t(text);
  if (t == u"0" || t == u"-") {
    state->Record->Angle = 0;
    Repaint(state);
  } else if (t == u"--" || t == u"---") {
    SetWindowTextW(box, u"-");
    state->Record->Angle = 0;
  } else {
    SetWindowTextW(box, u"");
  }
}

// Settles the box when it loses the focus: empty becomes -90, text that does not parse becomes 0,
// and the result is written back to both box and record.
void CommitAngle(WatermarkEditState* state) {
  WCHAR text[260] = {};
  GetWindowTextW(state->AngleBox.Window(), text, 260);
  int value = -90;
  if (text[0]) value = NumberOf(&state->AngleBox);
  value = std::clamp(value, -90, 90);
  SetIntegerText(&state->AngleBox, value);
  state->Record->Angle = static_cast<SHORT>(value);
  Repaint(state);
}

// Centring resets both coordinates to 50, the value that means no shift in the preview. Going back
// to custom therefore starts at 50/50 and not at the earlier coordinates.
void SelectWatermarkPosition(WatermarkEditState* state, int id) {
  WatermarkRecord& r = *state->Record;
  HWND dialog = state->Dialog;
  state->PositionGroup.Select(id);
  bool centred = id == kCentred;
  if (centred) {
    r.Position = 5;
    r.PositionX = r.PositionY = 50;
  } else {
    r.Position = 10;
  }
  SetIntegerText(&state->XBox, r.PositionX);
  SetIntegerText(&state->YBox, r.PositionY);
  for (int item : {kXBox, kYBox, kXSpin, kYSpin}) Enable(dialog, item, !centred);
  Repaint(state);
}

INT_PTR CALLBACK WatermarkEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Has to come first, as the mode, context and library lookups during initialisation all read
      // this pointer.
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      InitWatermarkEdit(window);
      if (WatermarkEditState* state = GetWatermarkEditState()) CreateLabelFonts(state);
      // Returning 0 keeps the focus that InitWatermarkEdit gave to the text box.
      return 0;
    case WM_COMMAND:
      OnWatermarkEditCommand(window, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      WatermarkEditState* state = GetWatermarkEditState();
      // Other notifications are ignored, and 0 lets the up-down control carry out its own move.
      if (!header || !state || header->code != UDN_DELTAPOS) return 0;
      int id = static_cast<int>(header->idFrom);
      if (id != kAngleSpin && id != kXSpin && id != kYSpin) return 0;
      state->Record = &WatermarkWorkRecord;
      OnSpin(state, id, reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
      return 0;
    }
    case WM_DRAWITEM:
      DrawWatermarkEditItem(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 0;
    case WM_HELP: {
      const auto* help = reinterpret_cast<const HELPINFO*>(lParam);
      if (!help) return 0;
      for (const HelpTopic& row : kHelpTopics)
        if (row.control == help->iCtrlId) ShowHelp(window, ModeOf(window) == 0 ? row.newTopic : row.editTopic);
      return 0;
    }
    case WM_DESTROY:
      if (WatermarkEditState* state = GetWatermarkEditState()) {
        if (state->BoldFont) DeleteObject(state->BoldFont);
        if (state->ItalicFont) DeleteObject(state->ItalicFont);
        // The state stays in its slot after the dialog is gone, so the deleted handles must not
        // remain in it.
        state->BoldFont = state->ItalicFont = nullptr;
      }
      return 0;
    default:
      return 0;
  }
}
