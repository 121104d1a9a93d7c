/*
 * Answers the parent's reflected colour request with a transparent text mode, the set text colour
 * and a null brush.
 */
#include "setup/skin/StaticTrans.h"

IMPLEMENT_DYNAMIC(CStaticTrans, CStatic)

BEGIN_MESSAGE_MAP(CStaticTrans, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

HBRUSH CStaticTrans::CtlColor(CDC* dc, UINT) {
  brush.DeleteObject();
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(textColour);
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}
