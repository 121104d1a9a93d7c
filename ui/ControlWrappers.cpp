/*
 * Ties dialog items to small objects and checks the numbers typed into them. While the user types,
 * CheckIntegerInput and CheckDecimalInput accept a text or put back LastGoodText, the state they
 * keep in the edit. Validate applies the range afterwards and moves a value outside it to a limit.
 * The spin classes read the same field, add or subtract a step and write the result back. Limits,
 * Decimals and MaxLength must be set before the checks run, and Decimals before a decimal spin
 * button is bound.
 */
#include "ui/ControlWrappers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ui/LanguageSelect.h"
#include "win/commctrl.h"

namespace {

// Counts the terminator, so reads stop at 259 characters. A buffer handed to a GetText method must
// have this size.
constexpr int kTextChars = 260;

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(WCHAR c) { return c == u' ' || c == 0x3000; }

bool HasBlank(LPCWSTR text) {
  for (; *text; ++text)
    if (IsBlank(*text)) return true;
  return false;
}

// The value of an optional "-" and digits, held at the ends of the integer range.
long long IntegerValue(LPCWSTR text) {
  bool negative = *text == u'-';
  if (negative) ++text;
  long long v = 0;
  // Holding v at INT_MAX + 1 after each digit keeps v * 10 far inside long long, however many
  // digits follow. The extra 1 lets "-2147483648" through whole; without the sign, the final clamp
  // brings it to 2147483647.
  for (; IsDigit(*text); ++text) v = std::min<long long>(v * 10 + (*text - u'0'), static_cast<long long>(INT_MAX) + 1);
  v = negative ? -v : v;
  return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

// Digits with at most one point; the text has passed IsDecimalNumber.
double DecimalValue(LPCWSTR text) {
  // A scale of 0 means no point has been met yet. For "2.75" v becomes 2, the point sets scale to
  // 1, then 7 counts 0.1 and 5 counts 0.01.
  double v = 0, scale = 0;
  for (; *text; ++text) {
    if (*text == u'.') {
      scale = 1;
      continue;
    }
    if (!IsDigit(*text)) break;
    if (scale > 0) {
      scale /= 10;
      v += (*text - u'0') * scale;
    } else {
      v = v * 10 + (*text - u'0');
    }
  }
  return v;
}

void CopyText(LPWSTR out, int capacity, LPCWSTR text) { lstrcpynW(out, text, capacity); }

// Puts the mouse cursor where it is, as a refused keystroke does to end a drag in progress.
void RefreshCursor() {
  POINT p{};
  if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
}

// Selects the restored text whole, so the next key typed replaces it. A single-line edit sends
// EN_CHANGE for this write as well, so a live check may run again on the restored text.
void Refuse(NumberEdit* edit) {
  SetWindowTextW(edit->Window(), edit->LastGoodText);
  SetFocus(edit->Window());
  SendMessageW(edit->Window(), EM_SETSEL, 0, -1);
}

}  // namespace

HWND Control::Attach(HWND dialog, int id) {
  id_ = id;
  dialog_ = dialog;
  window_ = GetDlgItem(dialog, id);
  return window_;
}

void Control::Enable(BOOL enable) { EnableWindow(window_, enable); }

int TextField::GetText(LPWSTR buffer) { return GetWindowTextW(window_, buffer, kTextChars); }

void TextField::SetText(LPCWSTR text) {
  if (text) SetWindowTextW(window_, text);
}

// MaxLength is compared with the trimmed length, so blanks at the ends do not count. The field
// itself keeps its text as typed.
int TrimmedEdit::Validate() {
  WCHAR text[kTextChars] = {};
  GetWindowTextW(window_, text, kTextChars);
  TrimBlanks(text);
  int length = lstrlenW(text);
  if (length > 0 && length <= MaxLength) return 1;
  SetFocus(window_);
  return -1;
}

int TrimmedEdit::GetText(LPWSTR buffer) {
  GetWindowTextW(window_, buffer, kTextChars);
  return lstrlenW(TrimBlanks(buffer));
}

// An empty field is refused and the last edit undone, but a field of blanks alone gets
// LastGoodText back and passes. Length is measured before trimming here. A value outside the
// limits is replaced and still returns 1.
int IntegerEdit::Validate() {
  WCHAR text[kTextChars] = {};
  int length = GetWindowTextW(window_, text, kTextChars);
  if (length == 0 || length > MaxLength) {
    SetFocus(window_);
    SendMessageW(window_, EM_UNDO, 0, 0);
    return -1;
  }
  TrimBlanks(text);
  if (!text[0]) {
    SetWindowTextW(window_, LastGoodText);
    return 1;
  }
  bool valid = Signed ? (lstrcmpW(text, u"-") != 0 && IsSignedInteger(text)) : IsUnsignedInteger(text);
  if (!valid) {
    SetFocus(window_);
    return -1;
  }
  float v = static_cast<float>(IntegerValue(text));
  if (Minimum <= v && v <= Maximum) return 1;
  SetIntegerText(this, v < Minimum ? static_cast<int>(Minimum + 0.0001) : static_cast<int>(Maximum));
  return 1;
}

// Unlike an integer field, an empty one returns 1 after an undo. Too many decimals refuse the text
// without an undo, so the user can shorten what was typed.
int DecimalEdit::Validate() {
  WCHAR text[kTextChars] = {};
  int length = GetWindowTextW(window_, text, kTextChars);
  if (length == 0) {
    SendMessageW(window_, EM_UNDO, 0, 0);
    return 1;
  }
  TrimBlanks(text);
  if (HasBlank(text)) {
    SetFocus(window_);
    SendMessageW(window_, EM_UNDO, 0, 0);
    return -1;
  }
  // Must come before IsDecimalNumber and CountDecimals, which know the point alone. It changes the
  // local copy; the field keeps its comma.
  if (DecimalCommaUi) CommaToPoint(text);
  if (!IsDecimalNumber(text)) {
    SetFocus(window_);
    SendMessageW(window_, EM_UNDO, 0, 0);
    return -1;
  }
  if (CountDecimals(text) > Decimals) {
    SetFocus(window_);
    return -1;
  }
  double v = DecimalValue(text);
  // The limits are floats, so the value is narrowed to float before it is compared with them.
  if (Minimum <= static_cast<float>(v) && static_cast<float>(v) <= Maximum) return 1;
  SetDecimalText(this, static_cast<float>(v) >= Maximum ? Maximum : Minimum);
  return 1;
}

HWND SpinControl::Attach(HWND dialog, int id) {
  HWND window = Control::Attach(dialog, id);
  UDACCEL accel{200, 1};
  SendMessageW(window, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
  return window;
}

// The step is worked out here once: 2 decimals give about 0.01. After a change of the buddy's
// Decimals, Bind has to run again or the spin button keeps its old step.
void DecimalSpin::Bind(NumberEdit* buddy) {
  buddy_ = buddy;
  step_ = 1.0f;
  for (int i = 0; buddy && i < buddy->Decimals; ++i) step_ *= 0.1f;
}

// A result outside the limits returns false and leaves the text alone. Limits with a little slack
// help here: 215.9 plus 0.1 may land slightly above 216 and still pass a maximum of 216.0001.
bool DecimalSpin::Step(bool up) {
  float value = 0;
  if (!buddy_ || GetDecimalValue(buddy_, &value) != 1) return false;
  float next = up ? value + step_ : value - step_;
  if (!(buddy_->Minimum <= next && next <= buddy_->Maximum)) return false;
  SetDecimalText(buddy_, next);
  // A start beyond the short text, with -1 as the end, leaves the caret behind the last character.
  SendMessageW(buddy_->Window(), EM_SETSEL, 999, -1);
  return true;
}

void IntegerSpin::Bind(NumberEdit* buddy) {
  buddy_ = buddy;
  step_ = 1;
}

bool IntegerSpin::Step(bool up) {
  if (!buddy_) return false;
  WCHAR text[kTextChars] = {};
  GetWindowTextW(buddy_->Window(), text, kTextChars);
  int value = 0;
  if (ParseIntegerText(buddy_, &value, text) != 1) return false;
  // The parsed value can be INT_MAX or INT_MIN, where a step in int would overflow. An empty field
  // parses as 0, so a step up from it tries 1.
  long long next = up ? static_cast<long long>(value) + step_ : static_cast<long long>(value) - step_;
  float f = static_cast<float>(next);
  if (!(buddy_->Minimum <= f && f <= buddy_->Maximum)) return false;
  SetIntegerText(buddy_, static_cast<int>(next));
  SendMessageW(buddy_->Window(), EM_SETSEL, 999, -1);
  return true;
}

// Enable is virtual, so a nested group or a check option passes the state on to its own controls.
void ControlGroup::EnableAll(BOOL enable) {
  for (Control* child : children_) child->Enable(enable);
}

void ControlGroup::Add(Control* control) {
  if (control) children_.push_back(control);
}

// Hides ControlGroup::Add, which takes other controls too; Select relies on this when it casts the
// members.
void RadioGroup::Add(CheckOption* option) { ControlGroup::Add(option); }

void RadioGroup::Select(int value) {
  // Every member was added as a CheckOption (the only Add a radio group offers).
  for (Control* member : children_) static_cast<CheckOption*>(member)->SetChecked(member->Id() == value);
}

// The dependents get the same state as the button, whether or not it is checked.
void CheckOption::Enable(BOOL enable) {
  for (Control* dependent : dependents_) dependent->Enable(enable);
  EnableWindow(window_, enable);
}

// Without a match the dependents are disabled but the check mark stays as it is. The loop also
// covers a button that was checked already, for which SetChecked returns before it reaches the
// dependents.
bool CheckOption::SelectIfId(int value) {
  bool match = value == id_;
  if (match) SetChecked(true);
  for (Control* dependent : dependents_) dependent->Enable(match);
  return match;
}

void CheckOption::SetChecked(bool on) {
  bool checked = IsDlgButtonChecked(dialog_, id_) == BST_CHECKED;
  if (checked == on) return;
  CheckDlgButton(dialog_, id_, on ? BST_CHECKED : BST_UNCHECKED);
  for (Control* dependent : dependents_) dependent->Enable(on);
}

void CheckOption::Add(Control* control) {
  if (control) dependents_.push_back(control);
}

bool IsSignedInteger(LPCWSTR text) {
  if (!text[0]) return true;
  if (text[0] == u'-') {
    if (!text[1]) return false;
    ++text;
  }
  return IsUnsignedInteger(text);
}

// The empty text passes, here and in the signed and decimal tests, so a caller that needs a digit
// must test for it first.
bool IsUnsignedInteger(LPCWSTR text) {
  for (; *text; ++text)
    if (!IsDigit(*text)) return false;
  return true;
}

// Accepts "5" and "5." but refuses ".5", a second point and a sign.
bool IsDecimalNumber(LPCWSTR text) {
  if (text[0] == u'.') return false;
  int points = 0;
  for (; *text; ++text) {
    if (*text == u'.') {
      if (++points > 1) return false;
    } else if (!IsDigit(*text)) {
      return false;
    }
  }
  return true;
}

LPWSTR TrimBlanks(LPWSTR text) {
  int length = lstrlenW(text);
  int start = 0;
  while (start < length && IsBlank(text[start])) ++start;
  int end = length;
  while (end > start && IsBlank(text[end - 1])) --end;
  // The ranges overlap when blanks are cut from the front, hence memmove. For a text of blanks
  // alone start equals end, and the result is empty.
  std::memmove(text, text + start, (end - start) * sizeof(WCHAR));
  text[end - start] = 0;
  return text;
}

int CountDecimals(LPCWSTR text) {
  if (text[0] == u'.') return 0;
  for (int i = 0; text[i]; ++i)
    if (text[i] == u'.') return lstrlenW(text + i + 1);
  return 0;
}

void PointToComma(LPWSTR text) {
  for (; *text; ++text)
    if (*text == u'.') *text = u',';
}

void CommaToPoint(LPWSTR text) {
  for (; *text; ++text)
    if (*text == u',') *text = u'.';
}

void SetIntegerText(NumberEdit* edit, int value) {
  WCHAR text[64];
  StringCchPrintfW(text, 64, u"%d", value);
  SetWindowTextW(edit->Window(), text);
}

int ParseIntegerText(NumberEdit* edit, int* out, LPWSTR text) {
  TrimBlanks(text);
  if (HasBlank(text)) return -1;
  if (!(edit->Signed ? IsSignedInteger(text) : IsUnsignedInteger(text))) return -1;
  *out = static_cast<int>(IntegerValue(text));
  return 1;
}

void SetDecimalText(NumberEdit* edit, float value) {
  char format[16];
  // More places than a float holds only pad the text; the bound keeps the text within its buffer.
  std::snprintf(format, sizeof format, "%%.%df", std::clamp(edit->Decimals, 0, 9));
  char narrow[64];
  std::snprintf(narrow, sizeof narrow, format, static_cast<double>(value));
  WCHAR text[64];
  int i = 0;
  for (; narrow[i] && i < 63; ++i) text[i] = static_cast<WCHAR>(static_cast<unsigned char>(narrow[i]));
  text[i] = 0;
  if (DecimalCommaUi) PointToComma(text);
  SetWindowTextW(edit->Window(), text);
}

// Does not test the limits. The empty text counts as a number and gives 0.00001. On -1 out is left
// unwritten.
int GetDecimalValue(NumberEdit* edit, float* out) {
  WCHAR text[kTextChars] = {};
  GetWindowTextW(edit->Window(), text, kTextChars);
  TrimBlanks(text);
  if (HasBlank(text)) return -1;
  if (DecimalCommaUi) CommaToPoint(text);
  if (!IsDecimalNumber(text) || CountDecimals(text) > edit->Decimals) {
    SetFocus(edit->Window());
    return -1;
  }
  *out = static_cast<float>(DecimalValue(text) + 0.00001);
  return 1;
}

namespace {

// Step 2 of both live checks: a text longer than the field allows goes back to the last good one.
bool RefuseOverlong(NumberEdit* edit, int length) {
  if (length <= edit->MaxLength) return false;
  SetFocus(edit->Window());
  // With no accepted text to return to, undoing the last edit is what remains.
  if (!edit->LastGoodText[0]) {
    SendMessageW(edit->Window(), EM_UNDO, 0, 0);
  } else {
    SetWindowTextW(edit->Window(), edit->LastGoodText);
    RefreshCursor();
  }
  return true;
}

}  // namespace

int CheckIntegerInput(NumberEdit* edit) {
  WCHAR text[kTextChars] = {};
  int length = GetWindowTextW(edit->Window(), text, kTextChars);
  if (length == 0) return -1;
  if (RefuseOverlong(edit, length)) return -1;
  TrimBlanks(text);
  if (!text[0]) return -1;
  // A lone "-" may be the start of a number, so it is let through but not kept as the last good
  // text.
  if (edit->Signed && lstrcmpW(text, u"-") == 0) return 1;
  bool valid = edit->Signed ? IsSignedInteger(text) : IsUnsignedInteger(text);
  if (!valid) {
    Refuse(edit);
    RefreshCursor();
    return -1;
  }
  float v = static_cast<float>(IntegerValue(text));
  // Zero passes whatever the limits are.
  if (!((edit->Minimum <= v && v <= edit->Maximum) || v == 0)) {
    WCHAR widest[32];
    StringCchPrintfW(widest, 32, u"%d", static_cast<int>(edit->Maximum + 0.0001));
    // With limits 10 and 400, "5" is shorter than "400" and may still grow, so it is accepted
    // without being stored. "500" is replaced by 400.
    if (edit->Minimum > 0 && lstrlenW(text) < lstrlenW(widest)) return 1;  // still typing
    int held = v >= edit->Maximum   ? static_cast<int>(edit->Maximum)
               : edit->Minimum > 0 ? static_cast<int>(edit->Minimum + 0.00001f)
                                   : static_cast<int>(edit->Minimum - 0.00001f);
    SetIntegerText(edit, held);
    // What the field now shows is the last good text, not the text it replaced.
    GetWindowTextW(edit->Window(), text, kTextChars);
  }
  CopyText(edit->LastGoodText, 260, text);
  return 1;
}

// The range is not tested here, as the first digits of a valid size may lie below the minimum. An
// empty field is accepted and stored as the last good text.
int CheckDecimalInput(NumberEdit* edit) {
  WCHAR text[kTextChars] = {};
  int length = GetWindowTextW(edit->Window(), text, kTextChars);
  if (RefuseOverlong(edit, length)) return -1;
  TrimBlanks(text);
  bool refused = HasBlank(text);
  // With a decimal comma a typed point must be caught before the commas are converted; afterwards
  // the two look alike.
  if (!refused && DecimalCommaUi) {
    for (LPCWSTR p = text; *p; ++p)
      if (*p == u'.') refused = true;
    CommaToPoint(text);
  }
  if (!refused && (!IsDecimalNumber(text) || CountDecimals(text) > edit->Decimals)) refused = true;
  if (refused) {
    Refuse(edit);
    return -1;
  }
  // LastGoodText is written straight back into the field, so it has to hold the comma the user
  // sees.
  if (DecimalCommaUi) PointToComma(text);
  CopyText(edit->LastGoodText, 260, text);
  return 1;
}

PaperIndexMap::PaperIndexMap(SheetContext* context) : context_(context) {
  std::fill(std::begin(rows_), std::end(rows_), -1);
  // The position in this list is the row: id 1 gives 0, id 9 gives 1 and id 288 gives 23.
  // Reordering it shifts the rows, and an id must stay below 512 to fit rows_.
  static constexpr int kPapers[] = {1,  9,  5,   13,  37,  27,  28, 20, 11, 43,  264, 263,
                                    260, 266, 70, 34, 7, 14, 269, 6,  31, 270, 271, 288};
  for (int row = 0; row < static_cast<int>(std::size(kPapers)); ++row) rows_[kPapers[row]] = row;
}

int PaperIndexMap::RowOf(int paperId) const { return paperId >= 0 && paperId < 512 ? rows_[paperId] : -1; }
