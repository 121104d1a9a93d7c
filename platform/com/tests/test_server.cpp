// An in-process server for the COM tests: one class whose objects add numbers through IDispatch
// and, embedded in a window, show a child window of their own.
#include <atomic>

#include "win/com.h"
#include "win/user.h"

namespace {

// {6A1D4E20-7C3B-4B8E-9F51-2D0C8A6B3E71}
constexpr CLSID kAdderClass = {0x6A1D4E20, 0x7C3B, 0x4B8E, {0x9F, 0x51, 0x2D, 0x0C, 0x8A, 0x6B, 0x3E, 0x71}};
// Objects alive right now: the constructor adds one, the destructor takes one off, and LiveObjects
// reads it. Atomic because COM clients may create and release objects on different threads.
std::atomic<int> g_live{0};

// Counted by refs_ and deleted by its own Release at zero. Both bases derive from IUnknown, so a
// plain conversion to IUnknown would be ambiguous; callers cast to IDispatch first.
class Adder final : public IDispatch, public IOleObject {
 public:
  Adder() { ++g_live; }
  ~Adder() { --g_live; }
  HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is answered with the IDispatch part whichever interface the request came through,
    // which keeps COM's rule that an object has one identity pointer.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch))
      *out = static_cast<IDispatch*>(this);
    else if (IsEqualGUID(riid, IID_IOleObject))
      *out = static_cast<IOleObject*>(this);
    else
      return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return ++refs_; }
  ULONG WINAPI Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT WINAPI GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT WINAPI GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT WINAPI GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    // Takes one name a call, case not counting, so "ADD" also yields id 1.
    if (count != 1 || lstrcmpiW(names[0], u"Add") != 0) return ids[0] = DISPID_UNKNOWN, DISP_E_UNKNOWNNAME;
    ids[0] = 1;
    return S_OK;
  }
  HRESULT WINAPI Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
    if (id != 1 || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    if (params->rgvarg[0].vt != VT_I4 || params->rgvarg[1].vt != VT_I4) return DISP_E_TYPEMISMATCH;
    // Automation passes arguments last first: Add(2, 3) arrives as rgvarg[0] = 3 and rgvarg[1] =
    // 2, and gives 5. A caller that wants no result still gets S_OK.
    if (result) {
      VariantInit(result);
      result->vt = VT_I4;
      result->lVal = params->rgvarg[1].lVal + params->rgvarg[0].lVal;
    }
    return S_OK;
  }
  HRESULT WINAPI SetClientSite(IOleClientSite*) override { return S_OK; }
  HRESULT WINAPI GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT WINAPI Close(DWORD) override {
    // Clearing the handle makes a second Close do nothing and lets a later DoVerb create a fresh
    // window.
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  HRESULT WINAPI SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT WINAPI InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT WINAPI DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND parent, const RECT* area) override {
    if (verb != OLEIVERB_INPLACEACTIVATE || !parent || !area) return E_NOTIMPL;
    // A repeated activation keeps the window it has and ignores the new area. CreateWindowExW
    // wants a size, so a rectangle from 10 to 110 becomes a width of 100.
    if (!window_)
      window_ = CreateWindowExW(0, u"Static", u"adder", WS_CHILD | WS_VISIBLE, area->left, area->top,
                                area->right - area->left, area->bottom - area->top, parent, nullptr, nullptr, nullptr);
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT WINAPI EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT WINAPI Update() override { return S_OK; }
  HRESULT WINAPI IsUpToDate() override { return S_OK; }
  HRESULT WINAPI GetUserClassID(CLSID* id) override { return *id = kAdderClass, S_OK; }
  HRESULT WINAPI GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT WINAPI Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT WINAPI GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

 private:
  // Starts at one for the creator, a reference that Factory::CreateInstance gives back.
  std::atomic<ULONG> refs_{1};
  HWND window_ = nullptr;
};

// One static object serves all callers, so its count is a constant: Release never frees it and
// QueryInterface needs no AddRef.
class Factory : public IClassFactory {
 public:
  HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* adder = new Adder();
    HRESULT hr = static_cast<IDispatch*>(adder)->QueryInterface(riid, out);
    // Drops the creator's reference. After a successful query the count goes from 2 to 1 and the
    // caller owns the object; after a refused one it goes from 1 to 0 and the object is deleted
    // here.
    static_cast<IDispatch*>(adder)->Release();
    return hr;
  }
  HRESULT WINAPI LockServer(BOOL) override { return S_OK; }
};
Factory g_factory;

}  // namespace

VX_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!IsEqualGUID(clsid, kAdderClass)) return *out = nullptr, CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

// Counts Adder objects only; the static factory is not among them.
VX_EXPORT int WINAPI LiveObjects() { return g_live; }
