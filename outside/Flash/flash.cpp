// The Shockwave Flash control's stand-in: an in-process ActiveX control with the dispatch members
// its callers use (LoadMovie, Play, StopPlay, CallFunction, Movie, Playing) and a window that
// shows a placeholder frame with the movie's name and the last call it was given.
#include <atomic>
#include <string>

#include "win/com.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/user.h"

namespace {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
constexpr CLSID kFlashClass = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Must spell the same id as kFlashClass: registration writes this text, while DllGetClassObject
// compares the binary form.
constexpr const WCHAR* kFlashClassText = u"{D27CDB6E-AE6D-11CF-96B8-444553540000}";
constexpr const WCHAR* kProgId = u"ShockwaveFlash.ShockwaveFlash";
constexpr const WCHAR* kFrameClass = u"VxFlashFrame";

// Dispatch ids of the members.
constexpr DISPID kMovie = 0x66;
constexpr DISPID kPlay = 0x70;
constexpr DISPID kStopPlay = 0x71;
constexpr DISPID kPlaying = 0x7D;
constexpr DISPID kLoadMovie = 0x8E;
constexpr DISPID kCallFunction = 0xC6;

struct Member {
  const WCHAR* name;
  DISPID id;
};
constexpr Member kMembers[] = {{u"Movie", kMovie},         {u"Play", kPlay},
                               {u"StopPlay", kStopPlay},   {u"Playing", kPlaying},
                               {u"LoadMovie", kLoadMovie}, {u"CallFunction", kCallFunction}};

HMODULE g_module = nullptr;
// Counts live FlashControl objects from constructor to destructor; DllCanUnloadNow answers from
// it. The static factory is not counted.
std::atomic<int> g_objects{0};

// A null BSTR is a valid empty string in COM, so it yields empty text rather than being
// dereferenced.
std::u16string TextArgument(const VARIANT& v) { return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal) : u""; }

class FlashControl final : public IDispatch, public IOleObject {
 public:
  FlashControl() { ++g_objects; }
  ~FlashControl() { --g_objects; }

  HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // Both bases derive from IUnknown, so the object has two IUnknown pointers. IUnknown is always
    // answered through IDispatch because COM callers compare that pointer to tell whether two
    // interfaces belong to one object.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else if (IsEqualGUID(riid, IID_IOleObject)) {
      *out = static_cast<IOleObject*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return ++refs_; }
  ULONG WINAPI Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      // The window holds a raw pointer to this object, so it has to go before the memory does.
      Close(OLECLOSE_NOSAVE);
      delete this;
    }
    return left;
  }

  HRESULT WINAPI GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT WINAPI GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Only names[0] is looked up as a member; later entries would be argument names, and none of
  // those is known. Asking for {LoadMovie, layer} fills ids with {0x8E, DISPID_UNKNOWN} and
  // returns DISP_E_UNKNOWNNAME. The comparison ignores case.
  HRESULT WINAPI GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (const auto& member : kMembers)
        if (i == 0 && names[i] && lstrcmpiW(names[i], member.name) == 0) ids[i] = member.id;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT WINAPI Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT* argError) override {
    const UINT count = params ? params->cArgs : 0;
    // Automation passes arguments last first, so this turns a position in call order into an
    // index: with two arguments, position 1 is rgvarg[0] and position 0 is rgvarg[1]. It checks no
    // bounds, so each case tests count before calling it.
    auto arg = [&](UINT position) -> const VARIANT& { return params->rgvarg[count - 1 - position]; };
    // Done before the switch so that the caller gets VT_EMPTY from refused calls and from members
    // without a value, even if it passed an uninitialised VARIANT.
    if (result) VariantInit(result);
    switch (id) {
      case kLoadMovie:
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (count != 2) return DISP_E_BADPARAMCOUNT;
        if (arg(1).vt != VT_BSTR) {
          // The error position is an index into rgvarg, not a place in call order; the path is the
          // last argument and so has index 0.
          if (argError) *argError = 0;
          return DISP_E_TYPEMISMATCH;
        }
        movie_ = TextArgument(arg(1));
        frame_ = 0;
        Repaint();
        return S_OK;
      case kPlay:
      case kStopPlay:
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (count != 0) return DISP_E_BADPARAMCOUNT;
        playing_ = id == kPlay;
        Repaint();
        return S_OK;
      case kCallFunction:
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (count != 1) return DISP_E_BADPARAMCOUNT;
        if (arg(0).vt != VT_BSTR) {
          if (argError) *argError = 0;
          return DISP_E_TYPEMISMATCH;
        }
        lastCall_ = TextArgument(arg(0));
        ++frame_;
        Repaint();
        // A movie that answers nothing gives the empty answer of the external interface.
        if (result) {
          result->vt = VT_BSTR;
          result->bstrVal = SysAllocString(u"<undefined/>");
        }
        return S_OK;
      case kMovie:
        if (flags & DISPATCH_PROPERTYPUT) {
          if (count != 1 || arg(0).vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
          movie_ = TextArgument(arg(0));
          Repaint();
          return S_OK;
        }
        if (!(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_BSTR;
        // The string is a fresh copy that the caller owns and frees, usually with VariantClear.
        result->bstrVal = SysAllocString(movie_.c_str());
        return S_OK;
      case kPlaying:
        if (!(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_BOOL;
        result->boolVal = playing_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

  HRESULT WINAPI SetClientSite(IOleClientSite*) override { return S_OK; }
  HRESULT WINAPI GetClientSite(IOleClientSite** site) override {
    if (site) *site = nullptr;
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT WINAPI Close(DWORD) override {
    if (window_) {
      // Clearing the window's pointer first means that a message sent during DestroyWindow finds
      // no control in FrameProc. Resetting window_ afterwards makes a second Close do nothing and
      // lets DoVerb create a window again.
      SetWindowLongPtrW(window_, 0, 0);
      DestroyWindow(window_);
      window_ = nullptr;
    }
    return S_OK;
  }
  HRESULT WINAPI SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT WINAPI InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  // The three accepted verbs all do the same thing: create the child window over area in parent. A
  // later call keeps the existing window and ignores its new parent and area.
  HRESULT WINAPI DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND parent, const RECT* area) override {
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_PRIMARY) return E_NOTIMPL;
    if (!parent || !area) return E_INVALIDARG;
    if (window_) return S_OK;
    window_ = CreateWindowExW(0, kFrameClass, u"", WS_CHILD | WS_VISIBLE, area->left, area->top,
                              area->right - area->left, area->bottom - area->top, parent, nullptr, g_module, nullptr);
    if (!window_) return E_FAIL;
    // Set only after creation succeeds; until then the extra bytes are zero, and FrameProc draws
    // nothing for a paint that arrives earlier.
    SetWindowLongPtrW(window_, 0, reinterpret_cast<LONG_PTR>(this));
    return S_OK;
  }
  HRESULT WINAPI EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT WINAPI Update() override { return S_OK; }
  HRESULT WINAPI IsUpToDate() override { return S_OK; }
  HRESULT WINAPI GetUserClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = kFlashClass;
    return S_OK;
  }
  HRESULT WINAPI GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT WINAPI Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT WINAPI GetMiscStatus(DWORD, DWORD* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    return S_OK;
  }
  HRESULT WINAPI SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // The placeholder: a frame, the movie's file name and the last call.
  void Paint(HDC dc, const RECT& area) const {
    HBRUSH back = CreateSolidBrush(RGB(0xF4, 0xF3, 0xEE));
    FillRect(dc, &area, back);
    DeleteObject(back);
    HBRUSH frame = CreateSolidBrush(playing_ ? RGB(0x20, 0x60, 0xC0) : RGB(0x80, 0x80, 0x80));
    FrameRect(dc, &area, frame);
    DeleteObject(frame);
    SetBkMode(dc, TRANSPARENT);
    std::u16string name = movie_;
    // Either separator ends the folder part, so C:\Program Files\Varnex\vx7200sm.swf shows as
    // vx7200sm.swf. A name without one is shown whole.
    size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos) name = name.substr(slash + 1);
    RECT text = area;
    InflateRect(&text, -4, -4);
    std::u16string lines = (name.empty() ? u"(no movie)" : name) + u"\n" + lastCall_;
    DrawTextW(dc, lines.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK);
  }

 private:
  // Does nothing before DoVerb has made the window; the state is stored all the same and shows up
  // in the first paint.
  void Repaint() {
    if (window_) InvalidateRect(window_, nullptr, TRUE);
  }

  std::atomic<ULONG> refs_{1};
  HWND window_ = nullptr;
  std::u16string movie_;
  std::u16string lastCall_;
  bool playing_ = false;
  int frame_ = 0;
};

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    // BeginPaint and EndPaint run even without a control, because a WM_PAINT whose region is never
    // validated would keep coming back.
    if (auto* control = reinterpret_cast<const FlashControl*>(GetWindowLongPtrW(window, 0))) {
      RECT area;
      GetClientRect(window, &area);
      control->Paint(dc, area);
    }
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// One static instance serves every request and is never freed, so references aren't counted:
// AddRef and Release return fixed non-zero numbers, and QueryInterface hands out the pointer
// without calling AddRef.
class Factory final : public IClassFactory {
 public:
  HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    WNDCLASSEXW frameClass{};
    frameClass.cbSize = sizeof frameClass;
    // The window class is registered on first use. Two threads may both find it missing; the one
    // that registers second gets ERROR_CLASS_ALREADY_EXISTS, which is as good as success.
    if (!GetClassInfoExW(g_module, kFrameClass, &frameClass)) {
      frameClass.lpfnWndProc = FrameProc;
      frameClass.hInstance = g_module;
      // Room for the control pointer that DoVerb stores at offset 0 and FrameProc reads.
      frameClass.cbWndExtra = sizeof(LONG_PTR);
      frameClass.lpszClassName = kFrameClass;
      if (!RegisterClassExW(&frameClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return E_FAIL;
    }
    auto* control = new FlashControl();
    HRESULT hr = static_cast<IDispatch*>(control)->QueryInterface(riid, out);
    // Drops the creator's reference. After a successful QueryInterface the count goes from 2 to 1
    // and the caller owns the object; after a failed one it goes from 1 to 0 and the object is
    // deleted.
    static_cast<IDispatch*>(control)->Release();
    return hr;
  }
  HRESULT WINAPI LockServer(BOOL) override { return S_OK; }
};
Factory g_factory;

bool SetText(const std::u16string& key, const WCHAR* name, const std::u16string& value) {
  // The size is in bytes and includes the terminator: Apartment has 9 characters, so (9 + 1) * 2 =
  // 20. A null name sets the key's default value.
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

}  // namespace

VX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The window class, the control's window and the registered path all need this module's own
  // handle, not that of the host program.
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

VX_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(clsid, kFlashClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

VX_EXPORT HRESULT WINAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

// Registers the control at the path it was loaded from, under its class id and its ProgID.
VX_EXPORT HRESULT WINAPI DllRegisterServer() {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  // A path that doesn't fit is cut and MAX_PATH is returned, so a full buffer is refused rather
  // than registering a truncated path.
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
  std::u16string classKey = std::u16string(u"CLSID\\") + kFlashClassText;
  bool ok = SetText(classKey, nullptr, u"Shockwave Flash Object") &&
            SetText(classKey + u"\\InprocServer32", nullptr, path) &&
            SetText(classKey + u"\\InprocServer32", u"ThreadingModel", u"Apartment") &&
            SetText(classKey + u"\\ProgID", nullptr, kProgId) && SetText(kProgId, nullptr, u"Shockwave Flash Object") &&
            SetText(std::u16string(kProgId) + u"\\CLSID", nullptr, kFlashClassText);
  return ok ? S_OK : SELFREG_E_CLASS;
}

VX_EXPORT HRESULT WINAPI DllUnregisterServer() {
  // Both trees are tried even if the first deletion fails, and a missing key counts as removed, so
  // unregistering twice still returns S_OK.
  LSTATUS a = RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::u16string(u"CLSID\\") + kFlashClassText).c_str());
  LSTATUS b = RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
  return (a == ERROR_SUCCESS || a == ERROR_FILE_NOT_FOUND) && (b == ERROR_SUCCESS || b == ERROR_FILE_NOT_FOUND)
             ? S_OK
             : SELFREG_E_CLASS;
}
