// The custom paper dialog: named paper sizes the user defines in millimetres or inches, kept in the
// per-user settings file as 600-dpi pixels, and the length conversions it shares with the paper page.
#pragma once

#include "shared/devmode.h"
#include "ui/ControlWrappers.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/user.h"

// ---- Lengths ----

enum LengthUnit : int { kUnitPixels = 0, kUnitMillimetres = 1, kUnitInches = 2 };

struct Length {
  int Dpi;  // always 600 here
  int Unit;
  double Value;
  int Decimals;
};

// Cuts x after one decimal more than decimals names (1 leaves x as it is), in single precision.
float RoundDownDecimals(float x, int decimals);
float LengthToMm(const Length& length);
float LengthToPixels(const Length& length);
float LengthToInches(const Length& length);
// The length in that unit with as many decimals as it names, into out (64 characters).
void FormatLengthMm(const Length& length, LPWSTR out);
void FormatLengthInches(const Length& length, LPWSTR out);
// b in a's unit differs from a by at most half of 0.1^(a's decimals + 1).
bool LengthsEqual(const Length& a, const Length& b);

struct SizeLimits {
  float Maximum;
  float Minimum;
};
SizeLimits WidthLimits(int unit);
SizeLimits HeightLimits(int unit);

// ---- The stored papers ----

constexpr int kFirstCustomPaperId = 288;
constexpr int kCustomPaperIdSlots = 64;

// The number of stored papers; with a buffer (room for 16), every record in store order.
int ReadAllCustomPapers(CustomPaperRecord* buffer);
// 288 plus the lowest slot no stored paper uses; -1 when 16 are stored or every slot is taken.
int NextFreePaperId();
// The stored record whose PaperId is the sign-extended 16-bit id.
bool FindCustomPaperById(int id, CustomPaperRecord* out);

// ---- The dialog ----

class CustomPaperDialog : public PageStateObject {
 public:
  DecimalEdit WidthEdit;
  DecimalEdit HeightEdit;
  DecimalSpin WidthSpin;
  DecimalSpin HeightSpin;
  HWND Window = nullptr;
  Control NameBox;
  int Unit = kUnitMillimetres;
  CustomPaperRecord Record{};
  SHORT SavedWidth = 0;
  SHORT SavedLength = 0;
  int SavedPaperSize = 0;
  BYTE Deleted = 0;

  void Attach(HWND window);
  int FillNameList();
  void SelectCurrentName();
  void SetButtons(bool deleteOn, bool showDefaultName);
  void LoadCurrentRecord();
  void ShowUnit();
  void SetUnit(int unit);
  void ShowSizeInUnit();
  void ShowRecordSize();
  void OnSizeKillFocus(DecimalEdit* edit);
  void OnSpin(DecimalSpin* spin, int delta);
  void ReadTypedSize();
  void OnNameEdit();
  void OnNameSelect();
  void ApplyToDevmode();
  void Save();
  void Delete();
  void RestoreDefaultSize();
  void Close(bool ok);

 private:
  SheetContext* Context() const;
  void ApplyLimits();
  void DefaultRecord(float widthPixels, float heightPixels);
};

// The calling thread's dialog state, made on first use.
CustomPaperDialog* GetCustomPaperDialog();
INT_PTR CALLBACK CustomPaperDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The "Initialize paper error." box the paper page and this dialog show when the settings file
// can't be used.
void ShowPaperInitError(HWND owner);
