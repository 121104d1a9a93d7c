// ActiveX containment windows ("AtlAxWin"): the window creates the control its text names and
// activates it in place as its child.
#include "win/com.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

constexpr const WCHAR* kHostClass = u"AtlAxWin";

IUnknown* ControlOf(HWND window) { return reinterpret_cast<IUnknown*>(GetWindowLongPtrW(window, 0)); }

void CreateControl(HWND window, LPCWSTR name) {
  CLSID clsid;
  if (!name || FAILED(CLSIDFromProgID(name, &clsid))) return;
  IUnknown* control = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control))))
    return;
  IOleObject* ole = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
    RECT area{};
    GetClientRect(window, &area);
    ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, window, &area);
    ole->Release();
  }
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(control));
}

void DestroyControl(HWND window) {
  IUnknown* control = ControlOf(window);
  if (!control) return;
  SetWindowLongPtrW(window, 0, 0);
  IOleObject* ole = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
    ole->Close(OLECLOSE_NOSAVE);
    ole->Release();
  }
  control->Release();
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      CreateControl(window, reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName);
      return 0;
    case WM_SIZE:
      // The control's window fills the container.
      if (HWND child = GetWindow(window, GW_CHILD)) MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_DESTROY:
      DestroyControl(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

extern "C" {

BOOL WINAPI AtlAxWinInit() {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(nullptr, kHostClass, &existing)) return TRUE;
  WNDCLASSEXW hostClass{};
  hostClass.cbSize = sizeof hostClass;
  hostClass.style = CS_GLOBALCLASS;
  hostClass.lpfnWndProc = HostProc;
  hostClass.cbWndExtra = sizeof(LONG_PTR);
  hostClass.lpszClassName = kHostClass;
  return RegisterClassExW(&hostClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HRESULT WINAPI AtlAxGetControl(HWND window, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  WCHAR name[16];
  if (!IsWindow(window) || !GetClassNameW(window, name, 16) || lstrcmpiW(name, kHostClass) != 0) return E_FAIL;
  IUnknown* control = ControlOf(window);
  if (!control) return E_FAIL;
  control->AddRef();
  *out = control;
  return S_OK;
}

}  // extern "C"
