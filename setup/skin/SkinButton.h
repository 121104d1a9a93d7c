// The push button of the setup and uninstall pages: owner-drawn with skin bitmaps of the current
// resource module (normal, hover, disabled), stretched over the button, with its caption on top.
#pragma once

#include "mfc/controls.h"
#include "mfc/gdi.h"
#include "mfc/msgmap.h"

// Private to the skinned buttons: a radio button of the group was checked, so this one clears.
inline constexpr UINT WM_SKINBUTTON_UNCHECK = WM_USER + 256;  // 1280

// Skin bitmaps every page loads for its buttons.
inline constexpr UINT IDB_SKIN_NORMAL = 149;
inline constexpr UINT IDB_SKIN_DOWN = 150;
inline constexpr UINT IDB_SKIN_HOVER = 151;
inline constexpr UINT IDB_SKIN_DISABLED = 152;

class CxSkinButton : public CButton {
 public:
  // Button kinds, from the style the button had before it became owner-drawn.
  static constexpr int kPush = 0;
  static constexpr int kCheckBox = 2;
  static constexpr int kRadio = 4;

  CxSkinButton();
  ~CxSkinButton() override;

  // Drops the skins and loads 149-152 from the current resource module (the page switches the
  // module to the bitmap library first); a missing bitmap leaves its skin empty.
  void LoadSkin();

  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  BYTE checked = 0;
  int kind = kPush;
  BYTE hovering = 0;
  BYTE buttonDown = 0;
  CBitmap normalSkin;
  CBitmap downSkin;
  CBitmap disabledSkin;
  CBitmap maskSkin;  // stays empty
  CBitmap hoverSkin;
  CBitmap focusSkin;  // stays empty
  WORD focusMargin = 0;
  COLORREF textColour;
  BOOL border = FALSE;
  WORD drawMode = 1;  // skins stretched over the whole button

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnKillFocus(CWnd* newWnd);
  void OnMouseLeave();
  LRESULT OnUncheck(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetCheck(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void DeleteSkins();
  bool PointerOverButton() const;
  void PaintSkin(HDC dc, const RECT& rect, const CBitmap& skin) const;
};
