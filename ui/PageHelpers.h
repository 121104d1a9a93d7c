// What every page and dialog of the driver UI shares: default names and the test and cleaning of
// typed names, combo boxes filled from string ids and drawn by their owner, pictures stretched into
// a rectangle, the warning icon and tooltips, the open-file dialog and the message boxes with
// their string ids and reading order. Texts come from the language library with LoadUiString
// (ui/DllModule.h).
#pragma once

#include "ui/ControlWrappers.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/gdi.h"
#include "win/user.h"

// Dialogs whose user data is a state object rather than the SheetContext begin that object with
// one pointer-sized field and keep the SheetContext in the second.
struct DialogStateHeader {
  void* first;
  SheetContext* context;
};
// The SheetContext a dialog's user data is, or the one in the second field of its state object.
SheetContext* ContextOfDialog(HWND dialog);
SheetContext* ContextOfDialogState(HWND dialog);

// The pages' activation context, made once per process from manifest resource 2 of the language
// library's file; INVALID_HANDLE_VALUE until it could be made.
extern HANDLE PageActivationContext;
HANDLE CreatePageActivationContext(HMODULE languageLibrary);

// String 5005 into out (260 characters, cut); what LoadUiString answered.
int LoadDefaultItemName(LPWSTR out, const SheetContext* context);
// True when name is string 5025 exactly; the library is that of the owner's state object.
bool IsReservedItemName(LPCWSTR name, HWND owner);
// False when name holds one of < > ( ) , ; ? : | \ / ' . " *
bool HasNoReservedChars(LPCWSTR name);
// Removes those characters in place, the others keeping their order; returns name.
LPWSTR StripReservedChars(LPWSTR name);

// A row of FillComboFromStringIds.
struct ComboStringRow {
  INT stringId;
  INT unused;
  SHORT itemData;
};
void FillComboFromStringIds(HWND dialog, int itemId, int count, const ComboStringRow* rows);
int FindComboItemByData(HWND combo, LPARAM value);  // -1 when none
inline int FindComboItemByData(const Control& combo, LPARAM value) { return FindComboItemByData(combo.Window(), value); }
// -1 when nothing is selected, else the selected text (cut to capacity) and its length.
int GetComboSelText(HWND combo, LPWSTR buffer, int capacity = 256);
inline int GetComboSelText(const Control& combo, LPWSTR buffer, int capacity = 256) {
  return GetComboSelText(combo.Window(), buffer, capacity);
}
void FitComboDropWidth(HWND combo);
inline void FitComboDropWidth(const Control& combo) { FitComboDropWidth(combo.Window()); }
void MeasureComboItem(HWND dialog, MEASUREITEMSTRUCT* measure);
void DrawComboItem(const DRAWITEMSTRUCT* draw, HBITMAP picture, LPCWSTR text);

// The whole bitmap stretched into the rectangle (COLORONCOLOR), after white background and black
// text colours were set on dc for a masked copy.
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, const RECT* rect, COLORREF keyColour);
// Icon 1077 of the bitmap library (18 x 18, loaded once per process) into the static, hidden.
void SetWarningIcon(HWND dialog, int itemId);

HWND CreateTooltip(HWND dialog, int itemId);
void UpdateTooltipText(HWND dialog, HWND tooltip, int itemId);

// dmDefaultSource from a paper-source list index: 0 gives 7, 1 gives 4, 2 gives 1, others nothing.
void SetDefaultSourceFromIndex(int index, SheetContext* context);

// The open-file dialog; path (at least 256 characters) is the initial folder and takes the chosen
// file (at most 255 characters). 1 on OK, else 0 with path unchanged.
int BrowseForFile(HWND owner, LPWSTR path, LPCWSTR filter);

void MessageBoxWarnA(HWND owner, const SheetContext* context);
void MessageBoxWarnKind(HWND owner, int kind, const SheetContext* context);
void MessageBoxWarnB(HWND owner, const SheetContext* context);
void MessageBoxWarnById(HWND owner, UINT textId);
void MessageBoxWarnByIdFromState(HWND owner, UINT textId);
void MessageBoxErrorById(HWND owner, UINT textId);
int MessageBoxAskById(HWND owner, UINT textId);
int MessageBoxAskByIdFromState(HWND owner, UINT textId);

// The pages' maker logo: whether a mouse message's point (the page's client coordinates in lParam)
// lies on the control `id`, and the hand cursor while it does (the replaced cursor put back, then
// the arrow, when it leaves).
bool PointerOverControl(HWND page, int id, LPARAM lParam);
void TrackLinkCursor(HWND page, int id, LPARAM lParam);

// The message for a result code of the bitmap watermark dialog's image check.
int ReportImageFileError(HWND dialog, int code);
