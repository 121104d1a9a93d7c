/*
 * Stretches a bitmap resource over a window's client area and sets up a DC so that text drawn on
 * it lets this picture show through.
 */
#include "shared/status/Skin.h"

#include "mfc/app.h"
#include "win/user.h"

bool PaintStretchedBackground(HWND window, HDC dc, UINT bitmapId) {
  HBITMAP picture = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(bitmapId));
  if (!picture) return false;
  BITMAP info{};
  GetObjectW(picture, sizeof info, &info);
  RECT client;
  GetClientRect(window, &client);
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture);
  StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(picture);
  return true;
}

HBRUSH TransparentControlColours(HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  // A stock brush belongs to the system, so nobody has to delete it.
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}
