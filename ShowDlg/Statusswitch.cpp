/*
 * Calls the control hosted in this window by dispatch id. LoadMovie, Play and CallFunction hand
 * their arguments to one Invoke, which fetches the control anew for each call and passes its
 * failure codes back. The caller keeps ownership of the arguments and clears them after the call.
 */
#include "ShowDlg/Statusswitch.h"

#include "win/com.h"
#include "win/kernel.h"

namespace {
constexpr DISPID kLoadMovie = 0x8E;
constexpr DISPID kPlay = 0x70;
constexpr DISPID kCallFunction = 0xC6;
}  // namespace

HRESULT CStatusswitch::Invoke(DISPID id, VARIANT* arguments, UINT count, VARIANT* result) {
  if (!m_hWnd) return E_FAIL;
  IUnknown* control = nullptr;
  HRESULT hr = AtlAxGetControl(m_hWnd, &control);
  // A success code with a null pointer is turned into a failure, so the pointer can be used below.
  if (FAILED(hr) || !control) return FAILED(hr) ? hr : E_FAIL;
  IDispatch* dispatch = nullptr;
  hr = control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  // dispatch holds a reference of its own, so this one can go before the call.
  control->Release();
  if (FAILED(hr) || !dispatch) return FAILED(hr) ? hr : E_NOINTERFACE;
  DISPPARAMS params{arguments, nullptr, count, 0};
  hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr, nullptr);
  dispatch->Release();
  return hr;
}

HRESULT CStatusswitch::LoadMovie(LONG layer, LPCWSTR url) {
  // Arguments go last first.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(url);
  args[1].vt = VT_I4;
  args[1].lVal = layer;
  HRESULT hr = Invoke(kLoadMovie, args, 2, nullptr);
  // Frees the string; the integer in args[1] owns nothing.
  VariantClear(&args[0]);
  return hr;
}

HRESULT CStatusswitch::Play() { return Invoke(kPlay, nullptr, 0, nullptr); }

HRESULT CStatusswitch::CallFunction(LPCWSTR request) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(request);
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Invoke(kCallFunction, &arg, 1, &result);
  VariantClear(&result);
  VariantClear(&arg);
  return hr;
}
