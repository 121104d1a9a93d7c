// OLE and socket start-up, and hosted ActiveX controls.
#include "mfc/ole.h"

#include <vector>

#include "mfc/all.h"
#include "platform/mfc/internal.h"

// Starts OLE and Winsock and hosts ActiveX controls in windows of ATL's AtlAxWin class.
// AfxEnableControlContainer registers that class, so it has to run before CreateControl.
// GetControlUnknown fetches the control from its window, and InvokeHelper uses it to call methods
// and properties by number through IDispatch.
BOOL AfxOleInit() { return SUCCEEDED(OleInitialize(nullptr)) ? TRUE : FALSE; }

BOOL AfxSocketInit(WSADATA* data) {
  WSADATA local;
  return WSAStartup(MAKEWORD(2, 2), data ? data : &local) == 0 ? TRUE : FALSE;
}

void AfxEnableControlContainer() {
  AtlAxWinInit();
  vxmfc::ModuleState().m_bControlContainer = true;
}

BOOL CWnd::CreateControl(LPCWSTR classId, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!classId || !parent) return FALSE;
  // The containment window's text names the control; the window's own name is not shown.
  (void)windowName;
  if (!CreateEx(0, u"AtlAxWin", classId, style | WS_CHILD, rect, parent, id)) return FALSE;
  // The window can exist although its control could not be made. The error is set after
  // DestroyWindow, which could otherwise overwrite it.
  if (!GetControlUnknown()) {
    DestroyWindow();
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

// The pointer is borrowed: callers must not release it, and need their own reference to use it
// after the window is gone.
IUnknown* CWnd::GetControlUnknown() const {
  IUnknown* control = nullptr;
  if (!m_hWnd || FAILED(AtlAxGetControl(m_hWnd, &control)) || !control) return nullptr;
  // The window keeps its own reference for as long as it lives.
  control->Release();
  return control;
}

HRESULT CWnd::InvokeHelper(LONG dispId, WORD flags, WORD returnType, void* result, const BYTE* paramInfo, ...) {
  IUnknown* control = GetControlUnknown();
  if (!control) return E_FAIL;
  IDispatch* dispatch = nullptr;
  HRESULT hr = control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr) || !dispatch) return FAILED(hr) ? hr : E_NOINTERFACE;
  std::vector<VARIANT> args;
  va_list list;
  va_start(list, paramInfo);
  // paramInfo holds one type byte for each argument and ends with a zero byte; null means no
  // arguments.
  for (const BYTE* p = paramInfo; p && *p; ++p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = *p;
    switch (*p) {
      // Small integers are promoted to int in a variable argument list, so they are read as int
      // and then narrowed.
      case VT_I2: v.iVal = static_cast<SHORT>(va_arg(list, int)); break;
      case VT_I4: v.lVal = static_cast<LONG>(va_arg(list, int)); break;
      case VT_BOOL: v.boolVal = va_arg(list, int) ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_BSTR: v.bstrVal = SysAllocString(va_arg(list, LPCWSTR)); break;
      // The failure code skips the Invoke below, but the arguments gathered are still cleared.
      default: hr = DISP_E_TYPEMISMATCH; break;
    }
    args.push_back(v);
  }
  va_end(list);
  if (SUCCEEDED(hr)) {
    // IDispatch takes arguments last to first: a, b, c are passed as c, b, a. This is a shallow
    // copy, so only args is cleared at the end.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put must name its new value DISPID_PROPERTYPUT. After the reversal that value,
    // the last argument, comes first as required.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      params.rgdispidNamedArgs = &named;
      params.cNamedArgs = 1;
    }
    VARIANT answer;
    VariantInit(&answer);
    hr = dispatch->Invoke(dispId, IID_NULL, 0, flags, &params, returnType == VT_EMPTY ? nullptr : &answer, nullptr,
                          nullptr);
    if (SUCCEEDED(hr) && result) {
      switch (returnType) {
        // The answer is not converted: one of another type, such as VT_I2, gives 0 here.
        case VT_I4: *static_cast<LONG*>(result) = answer.vt == VT_I4 ? answer.lVal : 0; break;
        case VT_BOOL: *static_cast<BOOL*>(result) = answer.vt == VT_BOOL && answer.boolVal ? TRUE : FALSE; break;
        case VT_BSTR:
          *static_cast<CString*>(result) = answer.vt == VT_BSTR && answer.bstrVal ? CString(answer.bstrVal) : CString();
          break;
        default: break;
      }
    }
    VariantClear(&answer);
  }
  for (VARIANT& v : args) VariantClear(&v);
  dispatch->Release();
  return hr;
}
