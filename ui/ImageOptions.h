// The image options dialog (template 1049), opened from the layout page: negative printing, toner
// saving, rotation by 180 degrees, mirroring and print thickness, held as pending values until OK
// writes them to the sheet context's working DEVMODE; and the shading of its preview picture.
#pragma once

#include <vector>

#include "ui/ControlWrappers.h"
#include "ui/SheetContext.h"
#include "win/base.h"
#include "win/gdi.h"
#include "win/user.h"

struct ImageOptionsState : PageStateObject {
  CheckOption TonerSaving;
  CheckOption Negative;
  CheckOption Rotate180;
  CheckOption Mirror;
  Control Slider;
  int SliderMax = 2;
  int SliderMin = 0;
  SHORT PendingTonerSaving = 0;
  SHORT PendingThickness = 1;
  SHORT PendingNegative = 0;
  SHORT PendingRotate180 = 0;
  SHORT PendingMirror = 0;
  HWND Dialog = nullptr;
  HWND Tooltips[2] = {};  // of the icons 1448 (negative) and 1449 (toner saving)
};

INT_PTR CALLBACK ImageOptionsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The calling thread's state, created on first use; nullptr only when memory runs out.
ImageOptionsState* GetImageOptionsState();

void InitImageOptionsDialog(HWND dialog);
void OnImageOptionsCommand(HWND dialog, int id);
LRESULT OnImageOptionsNotify(HWND dialog, NMHDR* notification);
void OnThicknessScroll(HWND dialog, int code, int position);

// The picture of the pending negative, rotate 180 and mirror values (888 for any other values).
int ImageOptionsPicture(int negative, int rotate180, int mirror);

// A picture's pixels as a bottom-up 24-bit DIB: rows padded to 4 bytes.
struct PictureBits {
  BITMAPINFO Info{};
  LONG Width = 0;
  LONG Height = 0;
  LONG Stride = 0;
  std::vector<BYTE> Bits;  // Height x Stride bytes and 2048 more
};
// False when the picture can't be read.
bool ReadBitmapBits24(HDC dc, HBITMAP picture, PictureBits* out);

// Raise (lighten) or lower (darken) every channel of the inner, not white, pixels by amount,
// held within 0..255. The three bottom rows, the two top rows, the pixels within 6 bytes of either
// end of a row and the pixels whose luma is 255 stay as they are.
void LightenPicture(BYTE* bits, LONG width, LONG height, int amount);
void DarkenPicture(BYTE* bits, LONG width, LONG height, int amount);

// The picture at the rectangle's top-left corner in its own size, shaded for the level: 0 is
// lighter, 1 as it is, 2 darker (a level outside 0..2 counts as the nearest of them).
void DrawShadedPicture(HDC dc, HBITMAP picture, const RECT* rect, int level);
