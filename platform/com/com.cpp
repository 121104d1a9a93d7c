// COM's apartments (a count per thread), class objects of in-process servers found through the
// registry, and the automation strings and variants.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/shell/links.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

struct Apartment {
  int count = 0;
  DWORD model = 0;
};
thread_local Apartment t_apartment;

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// The default value of a key under HKEY_CLASSES_ROOT, environment strings expanded.
bool ReadClassesText(const std::u16string& path, std::u16string& out) {
  DWORD type = 0, bytes = 0;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   &type, nullptr, &bytes) != ERROR_SUCCESS)
    return false;
  std::u16string text(bytes / 2 + 1, 0);
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   &type, text.data(), &bytes) != ERROR_SUCCESS)
    return false;
  text.resize(lstrlenW(text.c_str()));
  if (type == REG_EXPAND_SZ) {
    WCHAR expanded[MAX_PATH];
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return false;
    text = expanded;
  }
  out = text;
  return true;
}

std::u16string GuidText(REFGUID guid) {
  WCHAR text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

}  // namespace

extern "C" {

HRESULT WINAPI CoInitializeEx(void*, DWORD model) {
  Apartment& a = t_apartment;
  DWORD wanted = model & COINIT_APARTMENTTHREADED;
  if (a.count > 0 && a.model != wanted) return RPC_E_CHANGED_MODE;
  a.model = wanted;
  return a.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void WINAPI CoUninitialize() {
  if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT WINAPI OleInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void WINAPI OleUninitialize() { CoUninitialize(); }

HRESULT WINAPI CLSIDFromProgID(LPCOLESTR progId, CLSID* out) {
  if (!progId || !out) return E_INVALIDARG;
  if (progId[0] == u'{') return CLSIDFromString(progId, out);
  std::u16string text;
  if (!ReadClassesText(std::u16string(progId) + u"\\CLSID", text)) return CO_E_CLASSSTRING;
  return CLSIDFromString(text.c_str(), out);
}

HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  // The shell's own classes come with the system, as its registration does on Windows.
  if (HRESULT hr = plat::ShellClassObject(clsid, riid, ppv); hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
  std::u16string path;
  if (!ReadClassesText(u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32", path) || path.empty())
    return REGDB_E_CLASSNOTREG;
  // Servers stay loaded for the life of the process.
  HMODULE server = LoadLibraryW(path.c_str());
  if (!server) return CO_E_DLLNOTFOUND;
  auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(server, "DllGetClassObject")));
  if (!getClassObject) return CO_E_ERRORINDLL;
  return getClassObject(clsid, riid, ppv);
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
  auto* block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + (length + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  DWORD bytes = length * sizeof(OLECHAR);
  std::memcpy(block, &bytes, sizeof bytes);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(DWORD));
  if (text) std::memcpy(chars, text, length * sizeof(OLECHAR));
  else std::memset(chars, 0, length * sizeof(OLECHAR));
  chars[length] = 0;
  return chars;
}

BSTR WINAPI SysAllocString(const OLECHAR* text) {
  return text ? SysAllocStringLen(text, static_cast<UINT>(lstrlenW(text))) : nullptr;
}

void WINAPI SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<BYTE*>(text) - sizeof(DWORD));
}

UINT WINAPI SysStringLen(BSTR text) {
  if (!text) return 0;
  DWORD bytes;
  std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - sizeof(DWORD), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT WINAPI VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v->punkVal) v->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

}  // extern "C"
