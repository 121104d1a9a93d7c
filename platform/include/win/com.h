// COM: GUIDs and their text, the base interfaces, class objects of in-process servers registered
// under HKEY_CLASSES_ROOT\CLSID, automation (BSTR, VARIANT, IDispatch) and the embedding interface
// an ActiveX control offers its container.
//
// Interfaces are C++ classes of pure virtual functions in the order of their COM vtables and with
// no virtual destructor, so that an object's vtable is the COM one.
#pragma once

#include "win/base.h"

#define CO_E_CLASSSTRING (static_cast<HRESULT>(0x800401F3u))
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0u))
#define CO_E_DLLNOTFOUND (static_cast<HRESULT>(0x800401F8u))
#define CO_E_ERRORINDLL (static_cast<HRESULT>(0x800401F9u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define CLASS_E_CLASSNOTAVAILABLE (static_cast<HRESULT>(0x80040111u))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106u))
#define DISP_E_UNKNOWNINTERFACE (static_cast<HRESULT>(0x80020001u))
#define DISP_E_MEMBERNOTFOUND (static_cast<HRESULT>(0x80020003u))
#define DISP_E_PARAMNOTFOUND (static_cast<HRESULT>(0x80020004u))
#define DISP_E_TYPEMISMATCH (static_cast<HRESULT>(0x80020005u))
#define DISP_E_UNKNOWNNAME (static_cast<HRESULT>(0x80020006u))
#define DISP_E_BADPARAMCOUNT (static_cast<HRESULT>(0x8002000Eu))
#define SELFREG_E_CLASS (static_cast<HRESULT>(0x80040201u))
#define OLE_E_NOTRUNNING (static_cast<HRESULT>(0x80040005u))

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using DISPID = LONG;
using VARTYPE = WORD;
using VARIANT_BOOL = SHORT;
using SCODE = LONG;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

class IUnknown {
 public:
  virtual HRESULT WINAPI QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG WINAPI AddRef() = 0;
  virtual ULONG WINAPI Release() = 0;
};
using LPUNKNOWN = IUnknown*;

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT WINAPI CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT WINAPI LockServer(BOOL fLock) = 0;
};

// ---- Automation ----

#define VT_EMPTY 0
#define VT_NULL 1
#define VT_I2 2
#define VT_I4 3
#define VT_BSTR 8
#define VT_DISPATCH 9
#define VT_ERROR 10
#define VT_BOOL 11
#define VT_VARIANT 12
#define VT_UNKNOWN 13
#define VT_UI4 19
#define VT_INT 22
#define VT_UINT 23
#define VT_BYREF 0x4000

class IDispatch;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    SHORT iVal;
    INT intVal;
    UINT uintVal;
    ULONG ulVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    VARIANT* pvarVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 24);

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // the arguments in reverse order: the last one first
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};
static_assert(sizeof(DISPPARAMS) == 24);

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT(WINAPI* pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
static_assert(sizeof(EXCEPINFO) == 64);

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)
#define DISPID_PROPERTYPUT (-3)

struct ITypeInfo;

class IDispatch : public IUnknown {
 public:
  virtual HRESULT WINAPI GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT WINAPI GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT WINAPI GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT WINAPI Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

// ---- Embedding: what a container asks of an ActiveX control ----

struct IOleClientSite;
struct IMoniker;
struct IDataObject;
struct IEnumOLEVERB;
struct IAdviseSink;
struct IEnumSTATDATA;
struct LOGPALETTE;
struct MSG;

#define OLEIVERB_PRIMARY 0
#define OLEIVERB_SHOW (-1)
#define OLEIVERB_INPLACEACTIVATE (-5)
#define OLECLOSE_SAVEIFDIRTY 0
#define OLECLOSE_NOSAVE 1

// DoVerb's in-place activation makes the control's window a child of hwndParent within lprcPosRect.
class IOleObject : public IUnknown {
 public:
  virtual HRESULT WINAPI SetClientSite(IOleClientSite* pClientSite) = 0;
  virtual HRESULT WINAPI GetClientSite(IOleClientSite** ppClientSite) = 0;
  virtual HRESULT WINAPI SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
  virtual HRESULT WINAPI Close(DWORD dwSaveOption) = 0;
  virtual HRESULT WINAPI SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
  virtual HRESULT WINAPI GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  virtual HRESULT WINAPI InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
  virtual HRESULT WINAPI GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) = 0;
  virtual HRESULT WINAPI DoVerb(LONG iVerb, MSG* lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                                const RECT* lprcPosRect) = 0;
  virtual HRESULT WINAPI EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) = 0;
  virtual HRESULT WINAPI Update() = 0;
  virtual HRESULT WINAPI IsUpToDate() = 0;
  virtual HRESULT WINAPI GetUserClassID(CLSID* pClsid) = 0;
  virtual HRESULT WINAPI GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
  virtual HRESULT WINAPI SetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  virtual HRESULT WINAPI GetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  virtual HRESULT WINAPI Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  virtual HRESULT WINAPI Unadvise(DWORD dwConnection) = 0;
  virtual HRESULT WINAPI EnumAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
  virtual HRESULT WINAPI GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) = 0;
  virtual HRESULT WINAPI SetColorScheme(LOGPALETTE* pLogpal) = 0;
};

extern "C" {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; the characters written with the 0 (39),
// or 0 when cchMax is below 39.
int WINAPI StringFromGUID2(REFGUID rguid, LPWSTR lpsz, int cchMax);
// Reads the braced form, either case; CO_E_CLASSSTRING for anything else.
HRESULT WINAPI CLSIDFromString(LPCWSTR lpsz, CLSID* pclsid);
HRESULT WINAPI IIDFromString(LPCWSTR lpsz, IID* lpiid);
// A ProgID's CLSID from HKEY_CLASSES_ROOT\<ProgID>\CLSID; the braced form is taken as it is.
HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
BOOL WINAPI IsEqualGUID(REFGUID a, REFGUID b);

// Per thread, counted: S_OK the first time, S_FALSE after; RPC_E_CHANGED_MODE for another model.
HRESULT WINAPI CoInitializeEx(void* pvReserved, DWORD dwCoInit);
HRESULT WINAPI CoInitialize(void* pvReserved);
void WINAPI CoUninitialize();
HRESULT WINAPI OleInitialize(void* pvReserved);
void WINAPI OleUninitialize();
// An in-process server: HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names the library, whose
// DllGetClassObject gives the class object. CO_E_NOTINITIALIZED on a thread without COM;
// REGDB_E_CLASSNOTREG without the key; CO_E_DLLNOTFOUND when the library can't be loaded;
// CO_E_ERRORINDLL when it has no DllGetClassObject. The library stays loaded for the process.
HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid, void** ppv);
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);

// Counted strings: the length in bytes stands before the characters, a 0 after them.
BSTR WINAPI SysAllocString(const OLECHAR* psz);
BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
void WINAPI SysFreeString(BSTR bstrString);
UINT WINAPI SysStringLen(BSTR pbstr);
void WINAPI VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (its BSTR, or its reference to an interface) and empties it.
HRESULT WINAPI VariantClear(VARIANTARG* pvarg);

// ActiveX containment in windows: the window class "AtlAxWin" creates the control its window
// text names (a CLSID in braces or a ProgID) on a thread with COM and activates it in place;
// without such a control the window stays empty. AtlAxWinInit registers the class for the process.
BOOL WINAPI AtlAxWinInit();
// The control a containment window holds (a new reference); E_FAIL when it holds none.
HRESULT WINAPI AtlAxGetControl(HWND h, IUnknown** pp);

}  // extern "C"
