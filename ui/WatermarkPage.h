// The watermark page of the printing preferences (dialog 645): the user's watermark list, the
// first-page-only box, the overlay form name and the page thumbnail with the chosen watermark. The
// thumbnail routines also serve the text and bitmap watermark dialogs.
#pragma once

#include <vector>

#include "shared/WatermarkRecord.h"
#include "ui/ControlWrappers.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/gdi.h"
#include "win/user.h"

struct WatermarkListState : PageStateObject {
  HWND Page = nullptr;
  Control List;  // list 1145; item data = Index
};

INT_PTR CALLBACK WatermarkPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The calling thread's state, created on first use; nullptr only when memory runs out.
WatermarkListState* GetWatermarkListState();

void InitWatermarkPage(HWND page);
void FillWatermarkList(WatermarkListState* state);
// 1 and that line selected when a stored entry has the Index and WatermarkData's Name.
int SelectCurrentWatermark(WatermarkListState* state, int index);
void SetWatermarkData(SheetContext* context, const WatermarkRecord& record);
void RemoveSelectedWatermark(WatermarkListState* state);
// The Index of the newly chosen line, or -1 when nothing usable is selected.
int OnWatermarkSelected(WatermarkListState* state, int oldIndex);
void MarkWatermarkUntitled(SheetContext* context);
void UpdateWatermarkControls(HWND page, int index, int suppressed);
// 0 without a DEVMODE.
int RestoreWatermarkDefaults(PrivateDevmode* devmode);
void RefreshWatermarkPage(HWND page);
void OnWatermarkPageCommand(HWND page, int id, int code);
LRESULT OnWatermarkPageNotify(HWND page, NMHDR* notification);
void DrawWatermarkPageItem(HWND page, const DRAWITEMSTRUCT* item);

// The page thumbnail with the watermark, drawn into the control; the copy's Color is changed.
void DrawWatermarkPreview(HWND control, WatermarkRecord copy);
void DrawTextWatermarkPreview(HDC dc, POINT margins, const RECT& page, WatermarkRecord& record);
void DrawBitmapWatermarkPreview(HDC dc, const RECT& page, const WatermarkRecord& record);
HFONT CreatePreviewFont(HDC dc, LPCWSTR face, int tenthsOfPoint, int style, int escapement);
// The tile of w x h centred on page and cut to it; source is the part of a bitmap of
// bitmapWidth x bitmapHeight that the cut tile shows. False when nothing of it is left.
bool FitBitmapTile(const RECT& page, double w, double h, int bitmapWidth, int bitmapHeight, RECT* target,
                   RECT* source);
// Lifts dark greys towards white: v' = v^0.3125 scaled so that 255 stays 255.
void LightenBitmap(BYTE* bytes, size_t count);

// The thumbnail control the page shows (1193 portrait, 1350 landscape).
extern int WatermarkThumbnailId;
// 0 while the printer is a connection to a server's printer: bitmap watermarks are refused.
extern int BitmapWatermarksAllowed;
// The folder the defaults and the apply copy use: PUBLIC or the all-users documents (260 chars).
void GetWatermarkBaseFolder(LPWSTR out);
