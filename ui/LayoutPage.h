// The layout page of the printing preferences (dialog 626): pages per sheet or poster, the order
// of the pages on a sheet, page borders, zoom and orientation, with a preview of the layout,
// edited in the sheet context's working DEVMODE.
#pragma once

#include "ui/ControlWrappers.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/gdi.h"
#include "win/user.h"

struct LayoutPageState : PageStateObject {
  IntegerEdit ZoomEdit;
  Control NupList;
  Control BorderList;
  Control OrderList;
  RadioGroup Orientation;
  CheckOption Landscape;
  CheckOption Portrait;
  HWND Page = nullptr;
  HWND Tooltip = nullptr;  // of the warning icon beside the zoom edit
};

INT_PTR CALLBACK LayoutPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The calling thread's state, created on first use; nullptr only when memory runs out.
LayoutPageState* GetLayoutPageState();

void InitLayoutPage(HWND page);
void DisableLayoutControls(HWND page);
void EnableZoomEdit(HWND page, bool enable);
void FillPageOrderList(HWND page);
void UpdateNupControls(HWND page, int multipleUp);
void RestoreLayoutDefaults(HWND page);
void MarkSettingsUntitled(SheetContext* context);
// The position of a pages-per-sheet value in its list.
int NupListIndex(int multipleUp);

// The layout fields of the private part the preview is drawn from.
struct LayoutPreviewRecord {
  SHORT BookletPrint, BookletBinding, BookletSubsets, BookletSheets, BookletGutter, BookletAutoFit, BoookletMargins;
  SHORT PosterPrint, PosterType, CropMarks, Rotate, MixedOrient;
  LONG OutputSize;
  SHORT DuplexIndex, ImageShift;
  SHORT AdjustPrintPosition, PrintPosition, MultipleUp, PageBorder, PageOrder, OverlayFlag;
  BYTE WatermarkData[816];
};
HRESULT FillLayoutPreviewRecord(const SheetContext* context, LayoutPreviewRecord* record);

// The bitmap-library picture of the preview: flat index order + 4 x layout + 16 x mixed +
// 32 x rotated + 64 x (orientation - 1) + 128 x border (layout 0 2-up, 1 4-up, 2 9-up, 3 poster).
extern const SHORT LayoutPreviewPictures[256];
// [orientation - 1][rotated][crop marks][poster type]
extern const SHORT PosterPreviewPictures[2][2][2][3];
// The preview's picture for the record, orientation (1 or 2), page order and border; 0 for none.
int LayoutPreviewPicture(const LayoutPreviewRecord& record, int orientation, int order, int border);

// The picture at the rectangle's top-left corner in its own size, scaled by percent inside a
// black outline of its full size (at 100 % copied as it is).
void DrawZoomedPicture(HDC dc, HBITMAP picture, const RECT* rect, int percent);
