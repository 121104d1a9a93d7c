// The wide C runtime functions on WCHAR and the narrow ones Windows has and Linux lacks.
#include "win/crt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/text.h"

namespace {

template <class C>
size_t Len(const C* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

template <class C>
errno_t CopyS(C* dst, size_t size, const C* src, size_t count) {
  if (!dst || size == 0) return EINVAL;
  if (!src) {
    *dst = 0;
    return EINVAL;
  }
  size_t i = 0;
  for (; i < count && src[i]; ++i) {
    if (i == size - 1) {
      if (count == _TRUNCATE) {
        dst[i] = 0;
        return STRUNCATE;
      }
      *dst = 0;
      return ERANGE;
    }
    dst[i] = src[i];
  }
  dst[i] = 0;
  return 0;
}

template <class C>
errno_t CatS(C* dst, size_t size, const C* src, size_t count) {
  if (!dst || size == 0) return EINVAL;
  size_t len = 0;
  while (len < size && dst[len]) ++len;
  if (len == size || !src) {
    *dst = 0;
    return EINVAL;
  }
  errno_t e = CopyS(dst + len, size - len, src, count);
  if (e == ERANGE || e == EINVAL) *dst = 0;
  return e;
}

template <class C, class Fold>
int Compare(const C* a, const C* b, size_t count, Fold fold) {
  for (size_t i = 0; i < count; ++i) {
    unsigned ca = fold(a[i]), cb = fold(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
  return 0;
}

unsigned Same(char16_t c) { return c; }
unsigned Lower(char16_t c) { return plat::LowerChar(c); }
unsigned LowerNarrow(char c) {
  unsigned u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

bool InSet(char16_t c, const WCHAR* set) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

}  // namespace

size_t wcslen(const WCHAR* s) { return Len(s); }
size_t wcsnlen(const WCHAR* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  size_t n = Len(src);
  for (size_t i = 0; i <= n; ++i) dst[i] = src[i];
  return dst;
}
errno_t wcscpy_s(WCHAR* dst, size_t size, const WCHAR* src) { return CopyS(dst, size, src, static_cast<size_t>(-2)); }
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count) {
  size_t i = 0;
  for (; i < count && src[i]; ++i) dst[i] = src[i];
  for (; i < count; ++i) dst[i] = 0;
  return dst;
}
errno_t wcsncpy_s(WCHAR* dst, size_t size, const WCHAR* src, size_t count) { return CopyS(dst, size, src, count); }
WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + Len(dst), src);
  return dst;
}
errno_t wcscat_s(WCHAR* dst, size_t size, const WCHAR* src) { return CatS(dst, size, src, static_cast<size_t>(-2)); }
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count) {
  WCHAR* p = dst + Len(dst);
  size_t i = 0;
  for (; i < count && src[i]; ++i) p[i] = src[i];
  p[i] = 0;
  return dst;
}
errno_t wcsncat_s(WCHAR* dst, size_t size, const WCHAR* src, size_t count) { return CatS(dst, size, src, count); }
int wcscmp(const WCHAR* a, const WCHAR* b) { return Compare(a, b, static_cast<size_t>(-1), Same); }
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) { return Compare(a, b, count, Same); }
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return Compare(a, b, static_cast<size_t>(-1), Lower); }
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) { return Compare(a, b, count, Lower); }

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
  size_t n = Len(find);
  if (n == 0) return s;
  for (; *s; ++s)
    if (Compare(s, find, n, Same) == 0) return s;
  return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* find) { return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), find)); }
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
  for (; *s; ++s)
    if (InSet(*s, set)) return s;
  return nullptr;
}
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set) { return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(s), set)); }
size_t wcsspn(const WCHAR* s, const WCHAR* set) {
  size_t n = 0;
  while (s[n] && InSet(s[n], set)) ++n;
  return n;
}
size_t wcscspn(const WCHAR* s, const WCHAR* set) {
  size_t n = 0;
  while (s[n] && !InSet(s[n], set)) ++n;
  return n;
}
WCHAR* wcstok_s(WCHAR* s, const WCHAR* delim, WCHAR** context) {
  if (!context || !delim || (!s && !*context)) return nullptr;
  WCHAR* p = s ? s : *context;
  p += wcsspn(p, delim);
  if (!*p) {
    *context = p;
    return nullptr;
  }
  WCHAR* end = p + wcscspn(p, delim);
  if (*end) *end++ = 0;
  *context = end;
  return p;
}

namespace {
errno_t MapS(WCHAR* s, size_t size, char16_t (*map)(char16_t)) {
  if (!s || size == 0) return EINVAL;
  size_t n = wcsnlen(s, size);
  if (n == size) {
    *s = 0;
    return EINVAL;
  }
  for (size_t i = 0; i < n; ++i) s[i] = map(s[i]);
  return 0;
}
}  // namespace

errno_t _wcsupr_s(WCHAR* s, size_t size) { return MapS(s, size, plat::UpperChar); }
errno_t _wcslwr_s(WCHAR* s, size_t size) { return MapS(s, size, plat::LowerChar); }
WCHAR* _wcsupr(WCHAR* s) {
  for (WCHAR* p = s; *p; ++p) *p = plat::UpperChar(*p);
  return s;
}
WCHAR* _wcslwr(WCHAR* s) {
  for (WCHAR* p = s; *p; ++p) *p = plat::LowerChar(*p);
  return s;
}
WCHAR* _wcsdup(const WCHAR* s) {
  if (!s) return nullptr;
  size_t n = Len(s);
  auto* p = static_cast<WCHAR*>(std::malloc((n + 1) * sizeof(WCHAR)));
  if (p) std::memcpy(p, s, (n + 1) * sizeof(WCHAR));
  return p;
}

bool iswdigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool iswspace(char16_t c) { return plat::IsSpaceChar(c); }
bool iswalpha(char16_t c) { return plat::IsLetterChar(c); }
bool iswalnum(char16_t c) { return plat::IsLetterChar(c) || plat::IsDigitChar(c); }
bool iswxdigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool iswupper(char16_t c) { return plat::LowerChar(c) != c; }
bool iswlower(char16_t c) { return plat::UpperChar(c) != c; }
char16_t towupper(char16_t c) { return plat::UpperChar(c); }
char16_t towlower(char16_t c) { return plat::LowerChar(c); }

int _stricmp(const char* a, const char* b) { return Compare(a, b, static_cast<size_t>(-1), LowerNarrow); }
int _strnicmp(const char* a, const char* b, size_t count) { return Compare(a, b, count, LowerNarrow); }
errno_t strcpy_s(char* dst, size_t size, const char* src) { return CopyS(dst, size, src, static_cast<size_t>(-2)); }
errno_t strncpy_s(char* dst, size_t size, const char* src, size_t count) { return CopyS(dst, size, src, count); }
errno_t strcat_s(char* dst, size_t size, const char* src) { return CatS(dst, size, src, static_cast<size_t>(-2)); }
