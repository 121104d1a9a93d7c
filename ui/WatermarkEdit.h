// The text watermark dialog (dialog 646): text, derived unique name, font, size, density, angle,
// position, bold and italic, colour; a thumbnail follows every change. On OK the record is stored
// in the user's watermark list and becomes the DEVMODE's WatermarkData.
#pragma once

#include <string>

#include "shared/WatermarkRecord.h"
#include "ui/ControlWrappers.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/user.h"

// The init parameter of the text and bitmap watermark dialogs, kept as their user data; the
// context sits in the second pointer-sized field as the message boxes expect.
struct WatermarkDialogParam {
  BYTE Mode;  // 0 new, 1 edit the DEVMODE's current watermark
  SheetContext* Context;
};

// The one record the two watermark dialogs edit.
extern WatermarkRecord WatermarkWorkRecord;

struct WatermarkEditState : PageStateObject {
  WatermarkRecord* Record = nullptr;
  BYTE NewFlag = 0;
  HWND Dialog = nullptr;
  IntegerEdit XBox, YBox, AngleBox;
  IntegerSpin XSpin, YSpin, AngleSpin;
  TrimmedEdit NameBox, TextBox;
  Control SizeList, DensityList;
  RadioGroup PositionGroup;
  CheckOption CustomOption, CentredOption;
  WCHAR LastName[100] = {};
  HFONT BoldFont = nullptr, ItalicFont = nullptr;
};

INT_PTR CALLBACK WatermarkEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WatermarkEditState* GetWatermarkEditState();

void AttachWatermarkEditControls(WatermarkEditState* state, HWND dialog, int mode);
void FillSizeList(HWND dialog);
void FillFontList(HWND dialog, LPCWSTR face);
// A name for the text that no other stored entry bears: the text, or "text~k" for k up to 31.
std::u16string MakeUniqueWatermarkName(const WatermarkEditState* state, LPCWSTR text);
void OnAngleChange(WatermarkEditState* state);
void CommitAngle(WatermarkEditState* state);
void SelectWatermarkPosition(WatermarkEditState* state, int id);

// The process's TrueType and device faces of the screen, each once.
struct FontCache {
  WORD Count = 0;
  WORD Capacity = 0;
  WCHAR* Names = nullptr;  // Capacity x 32, packed with terminators
  WORD* Types = nullptr;   // 0xFA12 TrueType, 0xFA3E device
  BYTE* CharSets = nullptr;
};
extern FontCache* WatermarkFontCache;
void BuildFontCache(HDC dc);
void DropFontCache();
int CALLBACK FontCacheEnumProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM lParam);
