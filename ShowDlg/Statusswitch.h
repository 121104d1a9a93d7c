// The pop-up's wrapper of the Flash control in its containment window (control 1018): the three
// calls it makes through the control's dispatch interface.
#pragma once

#include "mfc/wnd.h"
#include "win/com.h"

class CStatusswitch : public CWnd {
 public:
  HRESULT LoadMovie(LONG layer, LPCWSTR url);
  HRESULT Play();
  // The movie's answer is dropped.
  HRESULT CallFunction(LPCWSTR request);

 private:
  HRESULT Invoke(DISPID id, VARIANT* arguments, UINT count, VARIANT* result);
};
