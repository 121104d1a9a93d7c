// The bitmap button of every dialog of the status programs: three pictures of the current
// resource module (normal, pressed, pointer over it), drawn with the key colour transparent.
#pragma once

#include "mfc/controls.h"
#include "mfc/msgmap.h"

class CPictureButton : public CButton {
 public:
  CPictureButton() = default;

  // Keeps the ids, loads the normal picture and gives the button its size (position unchanged).
  // FALSE when the normal picture is not in the resource module.
  BOOL LoadBitmaps(UINT normalId, UINT pressedId, UINT hoverId);

  // The picture the button shows now (for tests: which of the three, 0 before LoadBitmaps).
  UINT CurrentBitmapId() const { return current_; }
  bool Hovered() const { return hover_; }

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  // The key colour: 0 takes the picture's top-left pixel.
  COLORREF m_keyColor = 0;

 protected:
  void PreSubclassWindow() override;
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseHover(UINT flags, CPoint point);
  void OnMouseLeave();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  UINT ChooseBitmap() const;

  UINT normal_ = 0, pressed_ = 0, hoverId_ = 0;
  UINT current_ = 0;
  bool hover_ = false, tracking_ = false, pressedFlag_ = false, clicked_ = false, disabled_ = false;
};

// Draws bitmap at (x, y) of dc with the pixels of key (the top-left pixel's colour when key is 0)
// left out, so that what lies under them shows.
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, COLORREF key);
