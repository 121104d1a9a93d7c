// A static text that acts as a link: underlined, a hand over its text, a click on the text opens
// the address with the shell.
#pragma once

#include "mfc/controls.h"
#include "mfc/msgmap.h"

class CHyperlinkStatic : public CStatic {
 public:
  ~CHyperlinkStatic() override;
  void SetLink(LPCWSTR address);
  // Whether the text's size in the link font is known (after the first paint).
  bool ExtentKnown() const { return extentKnown_; }
  SIZE Extent() const { return extent_; }

 protected:
  void PreSubclassWindow() override;
  void OnPaint();
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseLeave();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void MeasureText();
  bool Inside(CPoint point) const;

  CString text_, link_;
  HFONT font_ = nullptr;
  SIZE extent_{};
  bool fontMade_ = false, tracking_ = false, extentKnown_ = false;
  HCURSOR hand_ = nullptr, arrow_ = nullptr;
};
