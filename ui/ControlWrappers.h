// Small wrappers the pages and dialogs bind to their dialog items: plain controls, text fields,
// number fields with live input checks, spin buttons tied to a number field, groups that enable
// together, and radio or check buttons that switch their dependents. A wrapper keeps window handles
// only: it neither owns nor destroys its window, nor the controls in its lists.
#pragma once

#include <vector>

#include "win/base.h"
#include "win/user.h"

struct SheetContext;

class Control {
 public:
  virtual HWND Attach(HWND dialog, int id);  // GetDlgItem; returns the control's window
  virtual void Enable(BOOL enable);          // EnableWindow on the control
  virtual ~Control() = default;

  int Id() const { return id_; }
  HWND Window() const { return window_; }
  HWND Dialog() const { return dialog_; }

 protected:
  int id_ = -1;
  HWND window_ = nullptr;
  HWND dialog_ = nullptr;
};

class TextField : public Control {
 public:
  virtual int Validate() { return 0; }
  virtual int GetText(LPWSTR buffer);  // at most 260 characters; the length
  virtual void SetText(LPCWSTR text);  // nothing for a null text
};

class TrimmedEdit : public TextField {
 public:
  int Validate() override;             // 1: not empty and within MaxLength once trimmed; else focus, -1
  int GetText(LPWSTR buffer) override;  // trimmed in place; the trimmed length
  int MaxLength = 0;
};

class NumberEdit : public Control {
 public:
  virtual int Validate() { return 1; }
  virtual int ValidateStrict() { return 1; }

  float Maximum = 0;
  float Minimum = 0;
  int Decimals = 0;    // decimal places allowed
  int MaxLength = 0;   // characters of text
  WCHAR LastGoodText[260] = {};  // the last text accepted; a refused input is replaced by it
  BYTE Signed = 0;     // 1 allows a leading "-"
};

class DecimalEdit : public NumberEdit {
 public:
  int Validate() override;
};

class IntegerEdit : public NumberEdit {
 public:
  int Validate() override;
};

class SpinControl : public Control {
 public:
  HWND Attach(HWND dialog, int id) override;  // one acceleration step: always one unit
  virtual void Bind(NumberEdit* buddy) = 0;
  virtual bool Step(bool up) = 0;

 protected:
  NumberEdit* buddy_ = nullptr;
};

class DecimalSpin : public SpinControl {
 public:
  void Bind(NumberEdit* buddy) override;  // step 0.1 per decimal place of the buddy
  bool Step(bool up) override;
  float StepSize() const { return step_; }

 private:
  float step_ = 1.0f;
};

class IntegerSpin : public SpinControl {
 public:
  void Bind(NumberEdit* buddy) override;
  bool Step(bool up) override;

 private:
  int step_ = 1;
};

class ControlGroup : public Control {
 public:
  void Enable(BOOL enable) override { EnableAll(enable); }
  virtual void EnableAll(BOOL enable);  // slot Enable of every child; the group's own window untouched
  void Add(Control* control);           // a null control is ignored
  void Clear() { children_.clear(); }

 protected:
  std::vector<Control*> children_;
};

class CheckOption;

class RadioGroup : public ControlGroup {
 public:
  void Add(CheckOption* option);
  virtual void Select(int value);  // checks the member whose id is value, unchecks the others
};

class CheckOption : public Control {
 public:
  void Enable(BOOL enable) override;  // the dependents, then the button itself
  virtual bool SelectIfId(int value);
  void SetChecked(bool on);  // a change of state also enables or disables the dependents
  void Add(Control* control);
  void Clear() { dependents_.clear(); }

 private:
  std::vector<Control*> dependents_;
};

// Number text. Texts are changed in place where said.
bool IsSignedInteger(LPCWSTR text);
bool IsUnsignedInteger(LPCWSTR text);
bool IsDecimalNumber(LPCWSTR text);
LPWSTR TrimBlanks(LPWSTR text);  // blanks and ideographic spaces at both ends
int CountDecimals(LPCWSTR text);
void PointToComma(LPWSTR text);
void CommaToPoint(LPWSTR text);
void SetIntegerText(NumberEdit* edit, int value);
// Trims text; -1 when it holds a blank or fails the edit's digit test, else out and 1 (the empty
// text gives 0). Values beyond the integer range are held at its ends.
int ParseIntegerText(NumberEdit* edit, int* out, LPWSTR text);
void SetDecimalText(NumberEdit* edit, float value);
int GetDecimalValue(NumberEdit* edit, float* out);
// Live checks while the user types: 1 accepted, -1 refused.
int CheckIntegerInput(NumberEdit* edit);
int CheckDecimalInput(NumberEdit* edit);

// Paper id (DMPAPER) to the row of the paper page's flag tables; -1 for an id not listed.
class PaperIndexMap {
 public:
  explicit PaperIndexMap(SheetContext* context = nullptr);
  int RowOf(int paperId) const;
  SheetContext* Context() const { return context_; }

 private:
  SheetContext* context_;
  int rows_[512];
};
