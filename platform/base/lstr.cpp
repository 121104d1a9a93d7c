// The Win32 string functions of kernel32 and user32.
#include <string>

#include "codepage_tables.h"
#include "plat/text.h"
#include "win/base.h"

namespace {

template <class C>
size_t Length(const C* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

template <class C>
C* CopyN(C* dst, const C* src, int max) {
  if (!dst || max <= 0) return dst;  // nothing fits, not even the terminator: Windows leaves it
  if (!src) {
    *dst = 0;
    return dst;
  }
  int i = 0;
  for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

std::u16string_view View(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

bool IsPacked(const void* p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }


char MapAnsi(char c, bool upper) {
  std::u16string w = plat::FromAnsi(std::string_view(&c, 1));
  w[0] = upper ? plat::UpperChar(w[0]) : plat::LowerChar(w[0]);
  std::string back = plat::ToAnsi(w);
  return back.size() == 1 && back[0] != '?' ? back[0] : c;  // keep letters 1252 cannot change
}
WCHAR AnsiChar(CHAR c) { return plat::FromAnsi(std::string_view(&c, 1))[0]; }
LPSTR MapAnsiString(LPSTR s, bool upper) {
  if (IsPacked(s)) {
    auto c = static_cast<char>(reinterpret_cast<ULONG_PTR>(s) & 0xFF);
    return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<unsigned char>(MapAnsi(c, upper))));
  }
  for (LPSTR p = s; *p; ++p) *p = MapAnsi(*p, upper);
  return s;
}

bool Span(LPCWSTR s, int cch, std::u16string_view* out) {
  if (!s) return false;
  if (cch < 0) {
    *out = std::u16string_view(s);
  } else {
    // A count may run past a terminator; Windows compares up to the terminator.
    size_t n = 0;
    while (n < static_cast<size_t>(cch) && s[n]) ++n;
    *out = std::u16string_view(s, n);
  }
  return true;
}
// The text as the flags see it: without symbols, accents, width or kana type when asked.
std::u16string Normalize(std::u16string_view text, DWORD flags) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if ((flags & NORM_IGNORESYMBOLS) && !plat::IsLetterChar(c) && !plat::IsDigitChar(c)) continue;
    if ((flags & NORM_IGNORENONSPACE) && c >= 0x00C0 && c <= 0x017F && plat::cp::kLatinBase[c - 0x00C0])
      c = static_cast<char16_t>(plat::cp::kLatinBase[c - 0x00C0]);
    if ((flags & NORM_IGNOREWIDTH) && c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFF01 + 0x21);
    if ((flags & NORM_IGNOREKANATYPE) && c >= 0x30A1 && c <= 0x30F6) c = static_cast<char16_t>(c - 0x60);
    out += c;
  }
  return out;
}
int Result(int r) { return r < 0 ? CSTR_LESS_THAN : (r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL); }
constexpr DWORD kKnownFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS |
                              LINGUISTIC_IGNORECASE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH |
                              SORT_STRINGSORT;
}  // namespace

extern "C" {

// Null strings count as empty, as on Windows, where these functions catch the fault.
int WINAPI lstrlenW(LPCWSTR s) { return s ? static_cast<int>(Length(s)) : 0; }
int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(Length(s)) : 0; }

LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s) {
  if (!d || !s) return nullptr;
  size_t n = Length(s);
  for (size_t i = 0; i <= n; ++i) d[i] = s[i];
  return d;
}
LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s) {
  if (!d || !s) return nullptr;
  size_t n = Length(s);
  for (size_t i = 0; i <= n; ++i) d[i] = s[i];
  return d;
}

LPWSTR WINAPI lstrcpynW(LPWSTR d, LPCWSTR s, int max) { return CopyN(d, s, max); }
LPSTR WINAPI lstrcpynA(LPSTR d, LPCSTR s, int max) { return CopyN(d, s, max); }

LPWSTR WINAPI lstrcatW(LPWSTR d, LPCWSTR s) {
  if (!d || !s) return nullptr;
  lstrcpyW(d + Length(d), s);
  return d;
}
LPSTR WINAPI lstrcatA(LPSTR d, LPCSTR s) {
  if (!d || !s) return nullptr;
  lstrcpyA(d + Length(d), s);
  return d;
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) { return plat::CompareWords(View(a), View(b), false); }
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) { return plat::CompareWords(View(a), View(b), true); }
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
  return plat::CompareWords(plat::FromAnsi(a ? a : ""), plat::FromAnsi(b ? b : ""), false);
}
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  return plat::CompareWords(plat::FromAnsi(a ? a : ""), plat::FromAnsi(b ? b : ""), true);
}

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  if (IsPacked(s)) {
    auto c = static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(s));
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(plat::UpperChar(c)));
  }
  for (LPWSTR p = s; *p; ++p) *p = plat::UpperChar(*p);
  return s;
}
LPWSTR WINAPI CharLowerW(LPWSTR s) {
  if (IsPacked(s)) {
    auto c = static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(s));
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(plat::LowerChar(c)));
  }
  for (LPWSTR p = s; *p; ++p) *p = plat::LowerChar(*p);
  return s;
}

LPSTR WINAPI CharUpperA(LPSTR s) { return MapAnsiString(s, true); }
LPSTR WINAPI CharLowerA(LPSTR s) { return MapAnsiString(s, false); }

DWORD WINAPI CharUpperBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = plat::UpperChar(s[i]);
  return n;
}
DWORD WINAPI CharLowerBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = plat::LowerChar(s[i]);
  return n;
}

BOOL WINAPI IsCharAlphaW(WCHAR c) { return plat::IsLetterChar(c) ? TRUE : FALSE; }
BOOL WINAPI IsCharAlphaNumericW(WCHAR c) {
  return plat::IsLetterChar(c) || plat::IsDigitChar(c) ? TRUE : FALSE;
}
BOOL WINAPI IsCharUpperW(WCHAR c) { return plat::LowerChar(c) != c ? TRUE : FALSE; }
BOOL WINAPI IsCharLowerW(WCHAR c) { return plat::UpperChar(c) != c ? TRUE : FALSE; }

DWORD WINAPI CharUpperBuffA(LPSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = MapAnsi(s[i], true);
  return n;
}
DWORD WINAPI CharLowerBuffA(LPSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = MapAnsi(s[i], false);
  return n;
}
BOOL WINAPI IsCharAlphaA(CHAR c) { return IsCharAlphaW(AnsiChar(c)); }
BOOL WINAPI IsCharAlphaNumericA(CHAR c) { return IsCharAlphaNumericW(AnsiChar(c)); }
BOOL WINAPI IsCharUpperA(CHAR c) { return IsCharUpperW(AnsiChar(c)); }
BOOL WINAPI IsCharLowerA(CHAR c) { return IsCharLowerW(AnsiChar(c)); }

LPWSTR WINAPI CharNextW(LPCWSTR s) {
  if (!s) return nullptr;
  return const_cast<LPWSTR>(*s ? s + 1 : s);
}
LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR current) {
  if (!start || !current) return nullptr;
  return const_cast<LPWSTR>(current > start ? current - 1 : start);
}
// Code page 1252 has one byte per character.
LPSTR WINAPI CharNextA(LPCSTR s) {
  if (!s) return nullptr;
  return const_cast<LPSTR>(*s ? s + 1 : s);
}
LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR current) {
  if (!start || !current) return nullptr;
  return const_cast<LPSTR>(current > start ? current - 1 : start);
}

int WINAPI CompareStringW(LCID, DWORD flags, LPCWSTR s1, int c1, LPCWSTR s2, int c2) {
  std::u16string_view a, b;
  if (!Span(s1, c1, &a) || !Span(s2, c2, &b)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::u16string fa = Normalize(a, flags), fb = Normalize(b, flags);
  a = fa;
  b = fb;
  bool ignoreCase = (flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)) != 0;
  return Result(plat::CompareWords(a, b, ignoreCase, (flags & SORT_STRINGSORT) != 0));
}

int WINAPI CompareStringA(LCID lcid, DWORD flags, LPCSTR s1, int c1, LPCSTR s2, int c2) {
  if (!s1 || !s2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto narrow = [](LPCSTR s, int cch) {
    size_t n = 0;
    while ((cch < 0 || n < static_cast<size_t>(cch)) && s[n]) ++n;
    return plat::FromAnsi(std::string_view(s, n));
  };
  std::u16string a = narrow(s1, c1), b = narrow(s2, c2);
  return CompareStringW(lcid, flags, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                        static_cast<int>(b.size()));
}

int WINAPI CompareStringOrdinal(LPCWSTR s1, int c1, LPCWSTR s2, int c2, BOOL ignoreCase) {
  if (!s1 || !s2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Unlike CompareStringW, an explicit count includes whatever characters it covers.
  std::u16string_view a = c1 < 0 ? std::u16string_view(s1) : std::u16string_view(s1, c1);
  std::u16string_view b = c2 < 0 ? std::u16string_view(s2) : std::u16string_view(s2, c2);
  return Result(plat::CompareOrdinal(a, b, ignoreCase != FALSE));
}

}  // extern "C"
