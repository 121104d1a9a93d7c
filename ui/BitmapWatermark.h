// The bitmap watermark dialog (dialog 647): a name, a .bmp file chosen by browsing, the blend box
// and a thumbnail. On OK the record is stored in the user's watermark list and becomes the
// DEVMODE's WatermarkData.
#pragma once

#include "ui/ControlWrappers.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/user.h"

struct BitmapWatermarkState : PageStateObject {
  struct WatermarkRecord* Record = nullptr;
  WCHAR LastName[260] = {};
  HWND Dialog = nullptr;
  TextField PathBox;  // 1207
  TextField NameBox;  // 1173
  bool Updating = false;  // the dialog itself is setting the name box: no user change
};

INT_PTR CALLBACK BitmapWatermarkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BitmapWatermarkState* GetBitmapWatermarkState();

// A file chosen in the browse dialog: 0 usable (or unopenable), 1 empty or not "BM", 2 above 30 MB.
int CheckBrowsedBitmap(LPCWSTR path);
// 1, or -2 empty, -1 the reserved name, -3 a name another stored entry bears.
int CheckWatermarkName(HWND dialog, LPCWSTR name, int mode);
// 1, or -5 not an absolute drive path, -6 not a bitmap file.
int CheckBitmapPath(LPCWSTR path);
bool IsBitmapFile(LPCWSTR path);
void AcceptBitmapWatermark(HWND dialog);
void OnBitmapWatermarkCommand(HWND dialog, int id, int code);
void OnBitmapWatermarkDrawItem(HWND dialog, const DRAWITEMSTRUCT* item);
