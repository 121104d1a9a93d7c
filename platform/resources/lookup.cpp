// Resource lookup in a module: FindResource and friends, LoadString and the raw access of the
// platform's user interface.
#include <algorithm>
#include <string>

#include "platform/kernel/module_table.h"
#include "plat/resources.h"
#include "plat/text.h"
#include "win/kernel/module.h"
#include "win/kernel/sysinfo.h"

namespace {

using plat::res::Entry;
using plat::res::Id;
using plat::res::ResourceSet;

// A type or name argument: an id, "#123", or a name (compared in upper case).
Id ToId(LPCWSTR p) {
  Id id;
  if (IS_INTRESOURCE(p)) {
    id.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
    return id;
  }
  std::u16string s(p);
  if (s.size() > 1 && s[0] == u'#' && std::all_of(s.begin() + 1, s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) &&
      s.size() <= 6) {
    unsigned long v = std::stoul(plat::ToUtf8(s.substr(1)));
    if (v <= 0xFFFF) {
      id.id = static_cast<WORD>(v);
      return id;
    }
  }
  id.isString = true;
  for (char16_t& c : s) c = plat::UpperChar(c);
  id.name = std::move(s);
  return id;
}

// Names compare without case, beyond ASCII too (the compiler upper-cases ASCII letters only).
bool Same(const Id& a, const Id& b) {
  return a.isString == b.isString && (a.isString ? plat::CompareOrdinal(a.name, b.name, true) == 0 : a.id == b.id);
}

// The languages tried, in order, for a request in language lang.
std::vector<WORD> Candidates(WORD lang) {
  std::vector<WORD> order;
  auto add = [&](WORD l) {
    if (std::find(order.begin(), order.end(), l) == order.end()) order.push_back(l);
  };
  if (lang != 0) {
    add(lang);
    add(MAKELANGID(PRIMARYLANGID(lang), SUBLANG_NEUTRAL));
    add(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    add(MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
    add(MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT));
    return order;
  }
  LANGID user = GetUserDefaultUILanguage();
  LANGID system = GetSystemDefaultUILanguage();
  add(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  add(user);
  add(MAKELANGID(PRIMARYLANGID(user), SUBLANG_NEUTRAL));
  add(MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
  add(MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT));
  add(system);
  add(MAKELANGID(PRIMARYLANGID(system), SUBLANG_NEUTRAL));
  add(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  return order;
}

const Entry* Find(HMODULE module, LPCWSTR type, LPCWSTR name, WORD lang, bool anyLanguage) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const ResourceSet* set = plat::mod::ResourcesOf(module);
  if (!set) return nullptr;
  Id t = ToId(type), n = ToId(name);
  bool haveType = false;
  std::vector<const Entry*> matches;
  for (const Entry& e : set->entries) {
    if (!Same(e.type, t)) continue;
    haveType = true;
    if (Same(e.name, n)) matches.push_back(&e);
  }
  if (!haveType) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (matches.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  for (WORD l : Candidates(lang))
    for (const Entry* e : matches)
      if (e->language == l) return e;
  if (anyLanguage) return matches.front();  // entries are sorted: the lowest language
  SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

const Entry* Checked(HMODULE module, HRSRC res) {
  const ResourceSet* set = plat::mod::ResourcesOf(module);
  if (!set) return nullptr;
  if (!res || !set->IsEntry(res)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<const Entry*>(res);
}

std::u16string AnsiArg(LPCSTR p) {
  return IS_INTRESOURCE(p) ? std::u16string() : plat::FromAnsi(p);
}

LPCWSTR WideArg(LPCSTR p, const std::u16string& converted) {
  return IS_INTRESOURCE(p) ? reinterpret_cast<LPCWSTR>(p) : converted.c_str();
}

// The string uID of the module's string tables, as a pointer into the resource.
bool FindString(HINSTANCE inst, UINT uID, const WCHAR*& text, int& length) {
  const Entry* e = Find(inst, RT_STRING, MAKEINTRESOURCEW((uID >> 4) + 1), 0, true);
  if (!e) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  const BYTE* p = e->data;
  DWORD left = e->size;
  for (UINT i = 0; i < 16; ++i) {
    if (left < 2) break;
    WORD len = static_cast<WORD>(p[0] | (p[1] << 8));
    p += 2;
    left -= 2;
    if (static_cast<DWORD>(len) * 2 > left) break;  // a damaged block ends here
    if (i == (uID & 15)) {
      if (len == 0) break;
      text = reinterpret_cast<const WCHAR*>(p);
      length = len;
      return true;
    }
    p += 2 * len;
    left -= 2 * len;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return false;
}

}  // namespace

namespace plat {

std::optional<ResourceBytes> FindResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  const Entry* e = Find(module, type, name, language, language == 0);
  if (!e) return std::nullopt;
  return ResourceBytes{e->data, e->size, e->language};
}

}  // namespace plat

extern "C" {

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  return reinterpret_cast<HRSRC>(const_cast<Entry*>(Find(hModule, lpType, lpName, wLanguage, wLanguage == 0)));
}

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  return FindResourceExW(hModule, lpType, lpName, 0);
}

HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  if (!lpType || !lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string t = AnsiArg(lpType), n = AnsiArg(lpName);
  return FindResourceExW(hModule, WideArg(lpType, t), WideArg(lpName, n), wLanguage);
}

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  return FindResourceExA(hModule, lpType, lpName, 0);
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const Entry* e = Checked(hModule, hResInfo);
  return e ? const_cast<BYTE*>(e->data) : nullptr;
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  const Entry* e = Checked(hModule, hResInfo);
  return e ? e->size : 0;
}

// Resources live as long as their module; there is nothing to free.
BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

BOOL WINAPI EnumResourceTypesW(HMODULE hModule, ENUMRESTYPEPROCW lpEnumFunc, LONG_PTR lParam) {
  const ResourceSet* set = plat::mod::ResourcesOf(hModule);
  if (!set) return FALSE;
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<const Id*> seen;
  for (const Entry& e : set->entries) {
    if (std::any_of(seen.begin(), seen.end(), [&](const Id* s) { return Same(*s, e.type); })) continue;
    seen.push_back(&e.type);
    std::u16string name = e.type.name;
    LPWSTR arg = e.type.isString ? name.data() : MAKEINTRESOURCEW(e.type.id);
    if (!lpEnumFunc(hModule, arg, lParam)) return TRUE;
  }
  return TRUE;
}

BOOL WINAPI EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc, LONG_PTR lParam) {
  const ResourceSet* set = plat::mod::ResourcesOf(hModule);
  if (!set) return FALSE;
  if (!lpEnumFunc || !lpType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Id t = ToId(lpType);
  std::vector<const Id*> seen;
  for (const Entry& e : set->entries) {
    if (!Same(e.type, t)) continue;
    if (std::any_of(seen.begin(), seen.end(), [&](const Id* s) { return Same(*s, e.name); })) continue;
    seen.push_back(&e.name);
    std::u16string name = e.name.name;
    LPWSTR arg = e.name.isString ? name.data() : MAKEINTRESOURCEW(e.name.id);
    if (!lpEnumFunc(hModule, lpType, arg, lParam)) return TRUE;
  }
  if (seen.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI EnumResourceLanguagesW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, ENUMRESLANGPROCW lpEnumFunc,
                                   LONG_PTR lParam) {
  const ResourceSet* set = plat::mod::ResourcesOf(hModule);
  if (!set) return FALSE;
  if (!lpEnumFunc || !lpType || !lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Id t = ToId(lpType), n = ToId(lpName);
  bool any = false;
  for (const Entry& e : set->entries) {
    if (!Same(e.type, t) || !Same(e.name, n)) continue;
    any = true;
    if (!lpEnumFunc(hModule, lpType, lpName, e.language, lParam)) return TRUE;
  }
  if (!any) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const WCHAR* text = nullptr;
  int length = 0;
  bool found = FindString(hInstance, uID, text, length);
  if (cchBufferMax == 0) {
    // The caller gets a read-only pointer into the resource itself.
    *reinterpret_cast<const WCHAR**>(lpBuffer) = found ? text : nullptr;
    return found ? length : 0;
  }
  if (!found) {
    lpBuffer[0] = 0;
    return 0;
  }
  int n = std::min(length, cchBufferMax - 1);
  std::copy(text, text + n, lpBuffer);
  lpBuffer[n] = 0;
  return n;
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const WCHAR* text = nullptr;
  int length = 0;
  if (!FindString(hInstance, uID, text, length)) {
    lpBuffer[0] = 0;
    return 0;
  }
  std::string a = plat::ToAnsi(std::u16string_view(text, static_cast<size_t>(length)));
  int n = std::min(static_cast<int>(a.size()), cchBufferMax - 1);
  std::copy(a.begin(), a.begin() + n, lpBuffer);
  lpBuffer[n] = 0;
  return n;
}

}  // extern "C"
