/*
 * Runs the dialog for named custom paper sizes and converts lengths between pixels, millimetres
 * and inches. Record holds the current size as pixels at 600 per inch, while the fields show it in
 * Unit. Typed or spun sizes reach Record through ReadTypedSize, Save writes Record to the store,
 * and ApplyToDevmode passes its id and size to the print settings. Attach must run first: it notes
 * the settings that Close puts back on cancel, then fills the list and the fields. One dialog
 * object serves successive openings.
 */
#include "ui/CustomPaper.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/DevmodeDefaults.h"
#include "ui/DllModule.h"
#include "ui/LanguageSelect.h"
#include "ui/PageHelpers.h"
#include "ui/PaperTables.h"
#include "ui/SettingsStore.h"
#include "win/commctrl.h"

namespace {

// Longest name in a record without its terminator, which is why copies pass kNameChars + 1 to
// lstrcpynW.
constexpr int kNameChars = 24;
constexpr float kMmPerInch = 25.4f;

enum : int {
  kNameBox = 1009,
  kWidthEdit = 1358,
  kHeightEdit = 1442,
  kWidthSpin = 1270,
  kHeightSpin = 1273,
  kMillimetres = 1110,
  kInches = 1111,
  kDefaultButton = 1064,
  kSaveButton = 1421,
  kDeleteButton = 1417,
  kHelpButton = 1112,
  kUnitText1 = 1274,
  kUnitText2 = 1275,
  kWidthLabel = 1268,
  kHeightLabel = 1271,
  kSwatch = 1266,
};

float Power10(int n) {
  float p = 1.0f;
  for (int i = 0; i < n; ++i) p *= 10.0f;
  return p;
}

// The caller's buffer must hold 64 characters. The number is rounded by the format, not cut.
void FormatDecimals(float value, int decimals, LPWSTR out) {
  char format[16];
  std::snprintf(format, sizeof format, "%%.%df", decimals < 0 ? 0 : decimals > 9 ? 9 : decimals);
  char narrow[64];
  std::snprintf(narrow, sizeof narrow, format, static_cast<double>(value));
  int i = 0;
  for (; narrow[i] && i < 63; ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(narrow[i]));
  out[i] = 0;
}

// A text written into a size edit, with the language's decimal comma.
void SetEditText(HWND edit, LPWSTR text) {
  if (DecimalCommaUi) PointToComma(text);
  SetWindowTextW(edit, text);
}

// The parts point into the context, so SetDevmodeField works on the context's own data. The
// context must not be null.
DevmodeParts PartsOf(SheetContext* context) { return {context->StandardPart, context->PrivatePart, &context->Features}; }

SHORT PaperSizeOf(SheetContext* context) {
  // The start value is the answer if the field read writes nothing.
  SHORT v = 0;
  DevmodeParts parts = PartsOf(context);
  GetDevmodeField(&parts, DM_PAPERSIZE, &v);
  return v;
}

void SetField(SheetContext* context, DWORD bit, SHORT value) {
  DevmodeParts parts = PartsOf(context);
  SetDevmodeField(&parts, bit, &value);
}

// A4 for a metric locale, Letter otherwise.
SHORT LocaleDefaultPaperId() { return IsMetricLocale() ? 9 : 1; }

// The default item name cut to what a record's name holds; "Untitled" when the library gives none.
void DefaultName(SheetContext* context, LPWSTR out) {
  WCHAR name[260] = {};
  if (LoadDefaultItemName(name, context) <= 0) lstrcpynW(name, u"Untitled", 260);
  lstrcpynW(out, name, kNameChars + 1);
}

void SetRecordName(CustomPaperRecord* record, LPCWSTR name) {
  // Clears the whole name field, so the end of a longer earlier name is not stored behind the new
  // one.
  std::memset(record->Name, 0, sizeof record->Name);
  lstrcpynW(record->Name, name, kNameChars + 1);
}

bool ReadByName(LPCWSTR name, CustomPaperRecord* out) {
  CustomPaperStore store;
  return store.Read(name, out, sizeof *out) == 1;
}

}  // namespace

// Cuts to one place more than asked: 8.2677 with 2 decimals becomes 8267 thousandths, so 8.267.
// With 1 decimal the value comes back uncut, which callers use to keep full precision. The small
// addition keeps 8.499999 from falling to 8.499.
float RoundDownDecimals(float x, int decimals) {
  if (decimals == 1) return x;
  float scale = Power10(decimals + 1);
  float cut = static_cast<float>(static_cast<long long>((x + 0.00001f) * scale));
  float step = 1.0f;
  for (int i = 0; i < decimals + 1; ++i) step *= 0.1f;
  return cut * step;
}

float LengthToMm(const Length& length) {
  double v = length.Value;
  if (length.Unit == kUnitPixels) v = v * kMmPerInch / length.Dpi;
  else if (length.Unit == kUnitInches) v = v * kMmPerInch;
  return RoundDownDecimals(static_cast<float>(v), length.Decimals);
}

float LengthToPixels(const Length& length) {
  double v = length.Value;
  if (length.Unit == kUnitMillimetres) v = v * length.Dpi / kMmPerInch;
  else if (length.Unit == kUnitInches) v = v * length.Dpi;
  return RoundDownDecimals(static_cast<float>(v), length.Decimals);
}

float LengthToInches(const Length& length) {
  double v = length.Value;
  // 10 / 254 divides by 25.4 without the rounding error of the float constant.
  if (length.Unit == kUnitPixels) v = v / length.Dpi;
  else if (length.Unit == kUnitMillimetres) v = v * 10 / 254;
  return RoundDownDecimals(static_cast<float>(v), length.Decimals);
}

void FormatLengthMm(const Length& length, LPWSTR out) { FormatDecimals(LengthToMm(length), length.Decimals, out); }

void FormatLengthInches(const Length& length, LPWSTR out) {
  FormatDecimals(LengthToInches(length), length.Decimals, out);
}

bool LengthsEqual(const Length& a, const Length& b) {
  float converted = a.Unit == kUnitMillimetres ? LengthToMm(b)
                    : a.Unit == kUnitInches    ? LengthToInches(b)
                                               : LengthToPixels(b);
  float tolerance = 0.5f;
  for (int i = 0; i < a.Decimals + 1; ++i) tolerance *= 0.1f;
  return std::fabs(converted - static_cast<float>(a.Value)) <= tolerance;
}

// The limits are 75 to 216 mm or 2.95 to 8.5 inches. The 0.0001 of slack lets a value exactly on a
// limit pass a float comparison.
SizeLimits WidthLimits(int unit) { return unit == kUnitInches ? SizeLimits{8.5001f, 2.9499f} : SizeLimits{216.0001f, 74.9999f}; }

// The same slack around 148 to 356 mm or 5.82 to 14 inches.
SizeLimits HeightLimits(int unit) {
  return unit == kUnitInches ? SizeLimits{14.0001f, 5.8199f} : SizeLimits{356.0001f, 147.9999f};
}

// A null buffer asks for the number of listed names alone. Otherwise the buffer needs room for
// kStoreMaxEntries records; those that cannot be read are skipped and the rest are packed without
// gaps, so the result may be lower than the listed number.
int ReadAllCustomPapers(CustomPaperRecord* buffer) {
  CustomPaperStore store;
  NameList names;
  int count = store.List(names.buffers, kStoreMaxEntries);
  if (!buffer) return count;
  int read = 0;
  for (int i = 0; i < count; ++i) {
    CustomPaperRecord record{};
    if (store.Read(names.names[i], &record, sizeof record) == 1) buffer[read++] = record;
  }
  return read;
}

// Picks the lowest unused id, so the gap left by a deleted paper is filled first. Returns -1 when
// the store is full or no slot is free. Stored ids outside the custom range are ignored.
int NextFreePaperId() {
  CustomPaperRecord records[kStoreMaxEntries];
  int count = ReadAllCustomPapers(records);
  if (count == 0) return kFirstCustomPaperId;
  if (count >= kStoreMaxEntries) return -1;
  bool used[kCustomPaperIdSlots] = {};
  for (int i = 0; i < count; ++i) {
    LONG slot = records[i].PaperId - kFirstCustomPaperId;
    if (slot >= 0 && slot < kCustomPaperIdSlots) used[slot] = true;
  }
  for (int slot = 0; slot < kCustomPaperIdSlots; ++slot)
    if (!used[slot]) return kFirstCustomPaperId + slot;
  return -1;
}

bool FindCustomPaperById(int id, CustomPaperRecord* out) {
  CustomPaperRecord records[kStoreMaxEntries];
  int count = ReadAllCustomPapers(records);
  // The print settings hold the paper size as a SHORT, so the id is brought to that width before
  // the comparison.
  LONG wanted = static_cast<SHORT>(id);
  for (int i = 0; i < count; ++i) {
    if (records[i].PaperId == wanted) {
      // A null out turns the call into a plain test for existence.
      if (out) *out = records[i];
      return true;
    }
  }
  return false;
}

void ShowPaperInitError(HWND owner) {
  UINT style = MB_ICONERROR | (RightToLeftUi ? MB_RTLREADING | MB_RIGHT : 0);
  MessageBoxW(owner, u"Initialize paper error.", u"Paper", style);
}

// ---- The dialog ----

SheetContext* CustomPaperDialog::Context() const { return ContextOfDialog(Window); }

// Changes Decimals but not the step of the spin buttons, so callers bind them again afterwards.
void CustomPaperDialog::ApplyLimits() {
  SizeLimits w = WidthLimits(Unit), h = HeightLimits(Unit);
  int decimals = Unit == kUnitInches ? 2 : 1;
  WidthEdit.Maximum = w.Maximum;
  WidthEdit.Minimum = w.Minimum;
  HeightEdit.Maximum = h.Maximum;
  HeightEdit.Minimum = h.Minimum;
  WidthEdit.Decimals = HeightEdit.Decimals = decimals;
}

void CustomPaperDialog::Attach(HWND window) {
  // Comes first because Context() looks the context up through Window, and because the dialog
  // procedure drops the edit notifications raised below while Window differs.
  Window = window;
  SheetContext* context = Context();
  DevmodeParts parts = PartsOf(context);
  // These three values are what Close writes back on cancel, so they are read before anything in
  // the dialog can change the settings.
  GetDevmodeField(&parts, DM_PAPERWIDTH, &SavedWidth);
  GetDevmodeField(&parts, DM_PAPERLENGTH, &SavedLength);
  SavedPaperSize = PaperSizeOf(context);
  Deleted = 0;
  WidthSpin.Attach(window, kWidthSpin);
  HeightSpin.Attach(window, kHeightSpin);
  WidthEdit.Attach(window, kWidthEdit);
  HeightEdit.Attach(window, kHeightEdit);
  NameBox.Attach(window, kNameBox);
  WidthEdit.MaxLength = HeightEdit.MaxLength = 5;
  // The object may have served an earlier opening; its last texts must not come back in this one.
  WidthEdit.LastGoodText[0] = HeightEdit.LastGoodText[0] = 0;

  // A standard paper has no record that could name a unit, so the locale decides.
  if (SavedPaperSize < kFirstCustomPaperId) {
    Unit = IsMetricLocale() ? kUnitMillimetres : kUnitInches;
  } else {
    CustomPaperRecord stored{};
    // A paper the store no longer holds opens in millimetres.
    Unit = !FindCustomPaperById(SavedPaperSize, &stored) || stored.Unit == 1 ? kUnitMillimetres : kUnitInches;
  }
  ApplyLimits();
  UDACCEL accel{200, 1};
  SendMessageW(WidthSpin.Window(), UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
  SendMessageW(HeightSpin.Window(), UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
  // Bind reads Decimals, so it has to follow ApplyLimits.
  WidthSpin.Bind(&WidthEdit);
  HeightSpin.Bind(&HeightEdit);
  SendMessageW(NameBox.Window(), CB_LIMITTEXT, 16, 0);

  FillNameList();
  // Needed although ShowRecordSize follows: SetUnit returns at once when the record's unit equals
  // Unit, and the radio buttons and labels would stay unset.
  ShowUnit();
  LoadCurrentRecord();
  ShowRecordSize();
  // Looks for the current paper among the items, so the list must be filled by now.
  SelectCurrentName();
}

int CustomPaperDialog::FillNameList() {
  CustomPaperRecord records[kStoreMaxEntries];
  int count = ReadAllCustomPapers(records);
  SendMessageW(NameBox.Window(), CB_RESETCONTENT, 0, 0);
  if (count == 0) {
    SetButtons(false, true);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    WCHAR name[kNameChars + 2] = {};
    lstrcpynW(name, records[i].Name, kNameChars + 1);
    // CB_INSERTSTRING does not sort, so the items keep the order of the store.
    LRESULT at = SendMessageW(NameBox.Window(), CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(name));
    // The paper id travels with the item; SelectCurrentName and OnNameSelect find the record
    // through it, not through the name.
    SendMessageW(NameBox.Window(), CB_SETITEMDATA, at, records[i].PaperId);
  }
  EnableWindow(GetDlgItem(Window, kSaveButton), FALSE);
  EnableWindow(GetDlgItem(Window, kDeleteButton), TRUE);
  FitComboDropWidth(NameBox);
  return count;
}

void CustomPaperDialog::SelectCurrentName() {
  int item = FindComboItemByData(NameBox, PaperSizeOf(Context()));
  // A standard paper is not in the list, so the first custom one is shown instead. CB_SETCURSEL
  // sends no CBN_SELCHANGE, so the print settings stay as they are.
  if (item < 0) item = 0;
  SendMessageW(NameBox.Window(), CB_SETCURSEL, item, 0);
  bool deleteOn = SendMessageW(NameBox.Window(), CB_GETCOUNT, 0, 0) > 0;
  SetButtons(deleteOn, !deleteOn);
}

// Save goes off on each call and comes on again in OnNameEdit. After a size change the user
// therefore has to enter a name before saving.
void CustomPaperDialog::SetButtons(bool deleteOn, bool showDefaultName) {
  EnableWindow(GetDlgItem(Window, kSaveButton), FALSE);
  EnableWindow(GetDlgItem(Window, kDeleteButton), deleteOn);
  if (showDefaultName) {
    WCHAR name[kNameChars + 2];
    DefaultName(Context(), name);
    SetWindowTextW(NameBox.Window(), name);
  }
}

// Builds the record in memory alone. Unit must be set beforehand, as it is copied in, and PaperId
// can be -1 when no id is free.
void CustomPaperDialog::DefaultRecord(float widthPixels, float heightPixels) {
  std::memset(&Record, 0, sizeof Record);
  Record.ExactWidth = widthPixels;
  Record.ExactHeight = heightPixels;
  // The rounded copies are whole pixels: 4960.63 gives 4961. Conversions work from the exact
  // values.
  Record.Width = static_cast<SHORT>(widthPixels + 0.5f);
  Record.Height = static_cast<SHORT>(heightPixels + 0.5f);
  WCHAR name[kNameChars + 2];
  DefaultName(Context(), name);
  SetRecordName(&Record, name);
  Record.PaperId = NextFreePaperId();
  Record.Unit = Unit;
}

// Tries the paper in the print settings, then the first stored record, then an unsaved A4 of 210
// by 297 mm. Record is filled in each case.
void CustomPaperDialog::LoadCurrentRecord() {
  if (FindCustomPaperById(PaperSizeOf(Context()), &Record)) return;
  CustomPaperRecord records[kStoreMaxEntries];
  if (ReadAllCustomPapers(records) > 0) {
    Record = records[0];
    return;
  }
  DefaultRecord(LengthToPixels({600, kUnitMillimetres, 210.0, 2}), LengthToPixels({600, kUnitMillimetres, 297.0, 2}));
}

void CustomPaperDialog::ShowUnit() {
  bool mm = Unit != kUnitInches;
  CheckRadioButton(Window, kMillimetres, kInches, mm ? kMillimetres : kInches);
  HMODULE library = Context() ? Context()->LanguageLibrary : nullptr;
  struct {
    int item;
    UINT mmText, inchText;
  } rows[] = {{kUnitText1, 191, 192}, {kUnitText2, 191, 192}, {kWidthLabel, 1189, 1190}, {kHeightLabel, 1191, 1192}};
  for (const auto& row : rows) {
    WCHAR text[512];
    // When the string cannot be loaded, the label keeps the text it has.
    if (LoadUiString(library, mm ? row.mmText : row.inchText, text, 512) > 0) SetDlgItemTextW(Window, row.item, text);
  }
}

void CustomPaperDialog::SetUnit(int unit) {
  if (unit == Unit) return;
  Unit = unit;
  ShowUnit();
  // The limits come before the new texts. Writing a field raises its live check, which would
  // refuse "8.50" while Decimals is still 1.
  ApplyLimits();
  WidthSpin.Bind(&WidthEdit);
  HeightSpin.Bind(&HeightEdit);
  // The texts are made anew from Record's pixels, not from the old texts, so switching back and
  // forth adds no rounding error.
  ShowSizeInUnit();
}

void CustomPaperDialog::ShowSizeInUnit() {
  WCHAR width[64], height[64];
  if (Unit == kUnitInches) {
    FormatLengthInches({600, kUnitPixels, Record.ExactWidth, 2}, width);
    // A height of 356 mm is 14.016 inches and would show as 14.02, above the limit, so it is shown
    // as 14.00. Record keeps the exact height.
    if (LengthToInches({600, kUnitPixels, Record.ExactHeight, 2}) > 14.0f) lstrcpynW(height, u"14.00", 64);
    else FormatLengthInches({600, kUnitPixels, Record.ExactHeight, 2}, height);
  } else {
    FormatLengthMm({600, kUnitPixels, Record.ExactWidth, 1}, width);
    FormatLengthMm({600, kUnitPixels, Record.ExactHeight, 1}, height);
  }
  SetEditText(WidthEdit.Window(), width);
  SetEditText(HeightEdit.Window(), height);
  for (DecimalEdit* edit : {&WidthEdit, &HeightEdit}) {
    float value = 0;
    // Below the minimum the field, but not Record, is raised to the limit; adding 0.0001 turns
    // 74.9999 into 75.0.
    if (GetDecimalValue(edit, &value) == 1 && !(value + 0.0001f < edit->Minimum)) continue;
    SetFocus(edit->Window());
    SendMessageW(edit->Window(), EM_SETSEL, 999, -1);
    SetDecimalText(edit, edit->Minimum + 0.0001f);
  }
}

void CustomPaperDialog::ShowRecordSize() {
  SetUnit(Record.Unit == kUnitInches ? kUnitInches : kUnitMillimetres);
  // SetUnit does not redraw the sizes when the unit stays the same, so they are written here in
  // either case.
  ShowSizeInUnit();
}

// An empty field first receives the minimum. Validate may then move the value to a limit, so the
// number is read again after it and rewritten with its full decimals, "75" as "75.0".
void CustomPaperDialog::OnSizeKillFocus(DecimalEdit* edit) {
  if (GetWindowTextLengthW(edit->Window()) == 0) {
    WCHAR text[64];
    FormatDecimals(edit->Minimum + 0.0001f, Unit == kUnitInches ? 2 : 1, text);
    SetEditText(edit->Window(), text);
  }
  if (edit->Validate() != 1) return;
  float value = 0;
  if (GetDecimalValue(edit, &value) != 1) return;
  SetDecimalText(edit, value);
  float exact = edit == &WidthEdit ? Record.ExactWidth : Record.ExactHeight;
  // A size that still matches Record leaves the name and the buttons alone, so merely passing
  // through the field does not count as an edit.
  if (LengthsEqual({600, Unit, value, edit->Decimals}, {600, kUnitPixels, exact, edit->Decimals})) return;
  ReadTypedSize();
  SetButtons(false, true);
}

void CustomPaperDialog::OnSpin(DecimalSpin* spin, int delta) {
  // Taking the focus from a size edit sends EN_KILLFOCUS, so a half-typed text is checked before
  // the step uses it.
  SetFocus(spin->Window());
  // A negative delta raises the size. When Step refuses, Record and the buttons stay unchanged.
  if (delta == 0 || !spin->Step(delta < 0)) return;
  ReadTypedSize();
  SetButtons(false, true);
}

// Both fields must hold a number before Record is touched; otherwise it keeps its old size whole.
// The limits are not tested here.
void CustomPaperDialog::ReadTypedSize() {
  float pixels[2];
  DecimalEdit* edits[2] = {&WidthEdit, &HeightEdit};
  for (int i = 0; i < 2; ++i) {
    WCHAR text[260] = {};
    GetWindowTextW(edits[i]->Window(), text, 260);
    CommaToPoint(text);
    TrimBlanks(text);
    if (!text[0] || !IsDecimalNumber(text)) return;
    double value = 0;
    std::string narrow;
    // IsDecimalNumber has let through digits and a point alone, so narrowing each character loses
    // nothing.
    for (LPCWSTR p = text; *p; ++p) narrow += static_cast<char>(*p);
    value = std::strtod(narrow.c_str(), nullptr);
    pixels[i] = LengthToPixels({600, Unit, value, 1});  // one decimal: not cut
  }
  Record.ExactWidth = pixels[0];
  Record.ExactHeight = pixels[1];
  // Whole pixels for the SHORT fields: 8.5 inches become 5100.
  Record.Width = static_cast<SHORT>(pixels[0] + 0.5f);
  Record.Height = static_cast<SHORT>(pixels[1] + 0.5f);
}

// Decides from the typed name which buttons work. An empty name turns both off, the default name
// turns Save off, and the name of a standard paper turns both off.
void CustomPaperDialog::OnNameEdit() {
  WCHAR text[260] = {};
  GetWindowTextW(NameBox.Window(), text, 260);
  TrimBlanks(text);
  HWND save = GetDlgItem(Window, kSaveButton), del = GetDlgItem(Window, kDeleteButton);
  if (!text[0]) {
    EnableWindow(save, FALSE);
    EnableWindow(del, FALSE);
    return;
  }
  WCHAR defaultName[260] = {};
  LoadDefaultItemName(defaultName, Context());
  if (lstrcmpW(text, defaultName) == 0) {
    EnableWindow(save, FALSE);
    return;
  }
  if (!HasNoReservedChars(text)) {
    // Reserved characters are removed while the user types. Setting the text moves the caret, so
    // it is put back at the end.
    StripReservedChars(text);
    SetWindowTextW(NameBox.Window(), text);
    int end = lstrlenW(text);
    SendMessageW(NameBox.Window(), CB_SETEDITSEL, 0, MAKELPARAM(end, end));
    return;
  }
  HMODULE library = Context() ? Context()->LanguageLibrary : nullptr;
  for (const PaperNameId& paper : PaperNameIds) {
    // Standard names are compared without the size in brackets: "A4 (210 x 297 mm)" is cut to
    // "A4". The comparison is case-sensitive.
    WCHAR name[512];
    LoadUiString(library, paper.StringId, name, 512);
    for (WCHAR* p = name; *p; ++p)
      if (*p == u'(') {
        *p = 0;
        break;
      }
    // The list text before its size carries the blank that parted them.
    TrimBlanks(name);
    if (lstrcmpW(text, name) == 0) {
      EnableWindow(save, FALSE);
      EnableWindow(del, FALSE);
      return;
    }
  }
  EnableWindow(save, TRUE);
  // Delete is meant for an entry picked from the list, so a newly typed name turns it off.
  EnableWindow(del, FALSE);
}

// A choice takes effect in the print settings at once, not on OK; cancelling undoes it through the
// values noted in Attach. An item whose record can no longer be found changes nothing.
void CustomPaperDialog::OnNameSelect() {
  LRESULT item = SendMessageW(NameBox.Window(), CB_GETCURSEL, 0, 0);
  if (item < 0) return;
  WCHAR text[256] = {};
  if (GetComboSelText(NameBox, text) <= 0 || !TrimBlanks(text)[0]) return;
  CustomPaperRecord stored{};
  if (!FindCustomPaperById(static_cast<int>(SendMessageW(NameBox.Window(), CB_GETITEMDATA, item, 0)), &stored)) return;
  Record = stored;
  ShowRecordSize();
  ApplyToDevmode();
  EnableWindow(GetDlgItem(Window, kDeleteButton), TRUE);
  EnableWindow(GetDlgItem(Window, kSaveButton), FALSE);
}

// Paper sizes in the print settings are tenths of a millimetre. 4960.63 pixels are 210 mm and are
// stored as 2100; adding 0.5 rounds to the nearest tenth.
void CustomPaperDialog::ApplyToDevmode() {
  SheetContext* context = Context();
  float w = RoundDownDecimals(Record.ExactWidth * 25.4f / 600, 2);
  float l = Record.ExactHeight * 25.4f / 600;
  // Keeps the low 16 bits, the same narrowing FindCustomPaperById applies when it looks the id up
  // again.
  SetField(context, DM_PAPERSIZE, static_cast<SHORT>(Record.PaperId & 0xFFFF));
  SetField(context, DM_PAPERWIDTH, static_cast<SHORT>(w * 10 + 0.5f));
  SetField(context, DM_PAPERLENGTH, static_cast<SHORT>(l * 10 + 0.5f));
}

void CustomPaperDialog::Save() {
  WCHAR name[256] = {};
  GetWindowTextW(NameBox.Window(), name, 256);
  TrimBlanks(name);
  if (!name[0]) {
    SetFocus(NameBox.Window());
    return;
  }
  if (lstrlenW(name) > kNameChars) return;
  // The null buffer asks for the number of entries without reading them.
  if (ReadAllCustomPapers(nullptr) >= kStoreMaxEntries) {
    MessageBoxWarnById(Window, 5008);
    return;
  }
  CustomPaperRecord existing{};
  LONG id;
  if (ReadByName(name, &existing)) {
    if (MessageBoxAskById(Window, 5010) != IDYES) return;
    // Replacing an entry keeps its id, so settings that already carry that id go on naming this
    // paper.
    id = existing.PaperId;
  } else {
    id = NextFreePaperId();
  }
  // No id was free, so nothing is written.
  if (id < 0) return;
  Record.PaperId = id;
  Record.Unit = Unit;
  SetRecordName(&Record, name);
  CustomPaperStore store;
  if (store.Write(name, &Record, sizeof Record) != 1) return;
  // Goes before SelectCurrentName, which finds the new item through the paper size in the print
  // settings.
  ApplyToDevmode();
  FillNameList();
  SelectCurrentName();
}

void CustomPaperDialog::Delete() {
  WCHAR name[256] = {};
  GetWindowTextW(NameBox.Window(), name, 256);
  TrimBlanks(name);
  if (!name[0]) return;
  CustomPaperStore store;
  if (store.Delete(name) != 1) return;
  LRESULT item = SendMessageW(NameBox.Window(), CB_GETCURSEL, 0, 0);
  if (item >= 0) SendMessageW(NameBox.Window(), CB_DELETESTRING, item, 0);
  FitComboDropWidth(NameBox);
  SheetContext* context = Context();
  // Tested before the paper size is replaced below. It records a deletion made while the settings
  // still name the paper the dialog opened with, so that Close does not put that id back.
  if (!Deleted && PaperSizeOf(context) == SavedPaperSize) Deleted = 1;
  if (FillNameList() == 0) {
    // With no custom paper left the settings go back to a standard id. The record shown next is an
    // unsaved default, and its id is not applied.
    SetField(context, DM_PAPERSIZE, LocaleDefaultPaperId());
    LoadCurrentRecord();
    ShowRecordSize();
    return;
  }
  CustomPaperRecord records[kStoreMaxEntries];
  ReadAllCustomPapers(records);
  // The first remaining paper takes over. Its id is set first because LoadCurrentRecord and
  // SelectCurrentName both look it up there.
  SetField(context, DM_PAPERSIZE, static_cast<SHORT>(records[0].PaperId));
  LoadCurrentRecord();
  SelectCurrentName();
  ShowRecordSize();
  ApplyToDevmode();
}

void CustomPaperDialog::RestoreDefaultSize() {
  // Set directly and not through SetUnit, which would return early for an unchanged unit.
  // DefaultRecord and the limits below depend on it.
  Unit = IsMetricLocale() ? kUnitMillimetres : kUnitInches;
  // The largest paper the unit allows.
  double width = Unit == kUnitInches ? 8.5 : 216.0, height = Unit == kUnitInches ? 14.0 : 356.0;
  // In inches this gives 5100 by 8400 pixels. The print settings do not change until the paper is
  // saved.
  DefaultRecord(LengthToPixels({600, Unit, width, 2}), LengthToPixels({600, Unit, height, 2}));
  ShowUnit();
  ApplyLimits();
  WidthSpin.Bind(&WidthEdit);
  HeightSpin.Bind(&HeightEdit);
  ShowSizeInUnit();
}

void CustomPaperDialog::Close(bool ok) {
  SheetContext* context = Context();
  if (ok) {
    // An enabled Save button marks a name that has not been stored yet. The dialog closes even if
    // Save returns early.
    if (IsWindowEnabled(GetDlgItem(Window, kSaveButton))) Save();
    EndDialog(Window, TRUE);
    return;
  }
  if (!Deleted) {
    SetField(context, DM_PAPERWIDTH, SavedWidth);
    SetField(context, DM_PAPERLENGTH, SavedLength);
    SetField(context, DM_PAPERSIZE, static_cast<SHORT>(SavedPaperSize));
  } else {
    // The noted paper may be gone, so Letter or A4 is set, by the unit on show.
    SetField(context, DM_PAPERSIZE, Unit == kUnitInches ? 1 : 9);
  }
  EndDialog(Window, FALSE);
}

// Creates the object on first use and leaves it in the slot for later openings, which is why
// Attach resets its state. The slot must hold no other type, as the cast does not check.
CustomPaperDialog* GetCustomPaperDialog() {
  PageStateObject*& slot = PageStateOf(kCustomPaperDialogSlot);
  if (!slot) slot = new CustomPaperDialog();
  return static_cast<CustomPaperDialog*>(slot);
}

namespace {

BOOL InitCustomPaperDialog(HWND window) {
  SheetContext* context = ContextOfDialog(window);
  HMODULE library = context ? context->LanguageLibrary : nullptr;
  WCHAR text[512];
  if (LoadUiString(library, 294, text, 512) > 0) SetWindowTextW(window, text);
  struct {
    int item;
    UINT text;
  } labels[] = {{1, 175},       {2, 176},       {kHelpButton, 1041}, {kMillimetres, 4039}, {kInches, 4038},
                {kDefaultButton, 1011}, {kSaveButton, 5023}, {kDeleteButton, 5024}, {1267, 4036},  {1109, 4037},
                {1165, 1194},   {1420, 1194}};
  // Items that the dialog does not contain are skipped, as are strings that cannot be loaded.
  for (const auto& label : labels)
    if (GetDlgItem(window, label.item) && LoadUiString(library, label.text, text, 512) > 0)
      SetDlgItemTextW(window, label.item, text);
  // One more than the MaxLength of 5, so a sixth character still arrives and the live check can
  // answer it by restoring the last good text.
  SendDlgItemMessageW(window, kWidthEdit, EM_LIMITTEXT, 6, 0);
  SendDlgItemMessageW(window, kHeightEdit, EM_LIMITTEXT, 6, 0);
  CustomPaperStore store;
  // Without the settings file the dialog object is not attached, so its Window does not name this
  // dialog.
  if (store.InitFile() != 1) {
    ShowPaperInitError(window);
    return FALSE;
  }
  GetCustomPaperDialog()->Attach(window);
  return TRUE;
}

// Paints the background and sets the text colour, but draws no text. The colour for disabled wins
// over the one for selected. System colour brushes belong to Windows and must not be deleted here.
void DrawSwatch(const DRAWITEMSTRUCT* draw) {
  bool selected = (draw->itemState & ODS_SELECTED) != 0;
  bool disabled = (draw->itemState & ODS_DISABLED) != 0;
  HBRUSH brush = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  FillRect(draw->hDC, &draw->rcItem, brush);
  SetTextColor(draw->hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
}

// 0 means that the item has no help, and the caller then opens none.
DWORD HelpContextOf(int id) {
  switch (id) {
    case kNameBox:
    case kSaveButton:
    case kDeleteButton: return 1141;
    case kMillimetres:
    case kInches:
    case kWidthEdit:
    case kHeightEdit: return 1142;
    case kDefaultButton: return 2003;
    default: return 0;
  }
}

}  // namespace

INT_PTR CALLBACK CustomPaperDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      return InitCustomPaperDialog(window);
    case WM_COMMAND: {
      CustomPaperDialog* dialog = GetCustomPaperDialog();
      if (dialog->Window != window) return 0;  // the settings file failed at the start
      int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kWidthEdit:
        case kHeightEdit: {
          DecimalEdit* edit = id == kWidthEdit ? &dialog->WidthEdit : &dialog->HeightEdit;
          // Also arrives when the code itself writes the field, so texts set by the dialog pass
          // through the live check too.
          if (code == EN_CHANGE) CheckDecimalInput(edit);
          else if (code == EN_KILLFOCUS) dialog->OnSizeKillFocus(edit);
          break;
        }
        case kNameBox:
          if (code == CBN_EDITCHANGE) dialog->OnNameEdit();
          else if (code == CBN_SELCHANGE) dialog->OnNameSelect();
          break;
        case kMillimetres:
        case kInches:
          if (code == BN_CLICKED) dialog->SetUnit(id == kMillimetres ? kUnitMillimetres : kUnitInches);
          break;
        case kSaveButton: dialog->Save(); break;
        case kDeleteButton: dialog->Delete(); break;
        case kDefaultButton: dialog->RestoreDefaultSize(); break;
        case IDOK: dialog->Close(true); break;
        case IDCANCEL: dialog->Close(false); break;
        case kHelpButton: ShowHelp(window, 5100); break;
        default: break;
      }
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      CustomPaperDialog* dialog = GetCustomPaperDialog();
      // The code is tested before lParam is read as NMUPDOWN, because other notifications carry
      // other structures behind the common header.
      if (!header || header->code != UDN_DELTAPOS || dialog->Window != window) return 0;
      auto* change = reinterpret_cast<NMUPDOWN*>(lParam);
      if (header->idFrom == kWidthSpin) dialog->OnSpin(&dialog->WidthSpin, change->iDelta);
      else if (header->idFrom == kHeightSpin) dialog->OnSpin(&dialog->HeightSpin, change->iDelta);
      return 0;
    }
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (draw && draw->CtlID == kSwatch) DrawSwatch(draw);
      return 0;
    }
    case WM_HELP: {
      auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      // A missing info block and an item without help both give 0 and end here.
      if (DWORD context = info ? HelpContextOf(info->iCtrlId) : 0) ShowHelp(window, context);
      return 0;
    }
    default:
      return 0;
  }
}
