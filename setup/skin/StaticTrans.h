// A static text of a setup page drawn without a background of its own, so that the page's
// picture shows behind it.
#pragma once

#include "mfc/controls.h"
#include "mfc/gdi.h"
#include "mfc/msgmap.h"

class CStaticTrans : public CStatic {
  DECLARE_DYNAMIC(CStaticTrans)
 public:
  CStaticTrans() = default;
  ~CStaticTrans() override = default;

  COLORREF textColour = 0;
  LONG backgroundColour = -1;  // -1: transparent
  CBrush brush;                // stays empty

 protected:
  HBRUSH CtlColor(CDC* dc, UINT ctlColor);
  DECLARE_MESSAGE_MAP()
};
