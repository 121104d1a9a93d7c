// The wide C runtime functions on WCHAR and the narrow ones Windows has and Linux lacks.
#include "win/crt.h"

#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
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

// ---- Numbers -------------------------------------------------------------------------------------

namespace {

// The parser of strtol and its kind, on any character type: optional space and sign, an optional
// 0x/0 prefix by base, digits. Returns the magnitude clamped to limit (and sets overflow), the
// sign and where parsing stopped (the start when no digits were found).
template <class C>
std::uint64_t ParseInteger(const C* s, int base, bool* negative, bool* overflow, const C** end) {
  const C* p = s;
  *negative = false;
  *overflow = false;
  *end = s;
  if (base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return 0;
  }
  while (plat::IsSpaceChar(static_cast<char16_t>(*p))) ++p;
  if (*p == C('+') || *p == C('-')) *negative = *p++ == C('-');
  auto digit = [](C c) -> int {
    if (c >= C('0') && c <= C('9')) return c - C('0');
    if (c >= C('a') && c <= C('z')) return c - C('a') + 10;
    if (c >= C('A') && c <= C('Z')) return c - C('A') + 10;
    return 99;
  };
  if ((base == 0 || base == 16) && p[0] == C('0') && (p[1] == C('x') || p[1] == C('X')) && digit(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == C('0') ? 8 : 10;
  }
  std::uint64_t v = 0;
  const C* digits = p;
  for (int d; (d = digit(*p)) < base; ++p) {
    if (v > (UINT64_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) *overflow = true;
    else v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (p != digits) *end = p;
  return v;
}

template <class C, class T>
T ToSigned(const C* s, C** end, int base) {
  bool neg, over;
  const C* stop;
  std::uint64_t mag = s ? ParseInteger(s, base, &neg, &over, &stop) : 0;
  if (!s) {
    errno = EINVAL;
    if (end) *end = nullptr;
    return 0;
  }
  if (end) *end = const_cast<C*>(stop);
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (over || mag > kMax + (neg ? 1 : 0)) {
    errno = ERANGE;
    return neg ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
  }
  return neg ? static_cast<T>(0 - mag) : static_cast<T>(mag);
}

template <class C, class T>
T ToUnsigned(const C* s, C** end, int base) {
  bool neg, over;
  const C* stop;
  if (!s) {
    errno = EINVAL;
    if (end) *end = nullptr;
    return 0;
  }
  std::uint64_t mag = ParseInteger(s, base, &neg, &over, &stop);
  if (end) *end = const_cast<C*>(stop);
  if (over || mag > std::numeric_limits<T>::max()) {
    errno = ERANGE;
    return std::numeric_limits<T>::max();
  }
  return neg ? static_cast<T>(0 - static_cast<T>(mag)) : static_cast<T>(mag);
}

template <class C>
errno_t ToText(std::uint64_t magnitude, bool negative, C* buffer, size_t size, int radix) {
  if (!buffer || size == 0) return EINVAL;
  if (radix < 2 || radix > 36) {
    *buffer = 0;
    return EINVAL;
  }
  C digits[66];
  size_t n = 0;
  do {
    unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
    digits[n++] = static_cast<C>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude);
  if (negative) digits[n++] = C('-');
  if (n + 1 > size) {
    *buffer = 0;
    return ERANGE;
  }
  for (size_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = 0;
  return 0;
}

template <class C>
errno_t SignedToText(std::int64_t v, C* buffer, size_t size, int radix, std::uint64_t mask) {
  if (radix == 10 && v < 0) return ToText(0 - static_cast<std::uint64_t>(v), true, buffer, size, radix);
  return ToText(static_cast<std::uint64_t>(v) & mask, false, buffer, size, radix);
}

}  // namespace

int _wtoi(const WCHAR* s) { return ToSigned<WCHAR, int>(s, nullptr, 10); }
LONG _wtol(const WCHAR* s) { return ToSigned<WCHAR, LONG>(s, nullptr, 10); }
LONGLONG _wtoi64(const WCHAR* s) { return ToSigned<WCHAR, LONGLONG>(s, nullptr, 10); }
LONG wcstol(const WCHAR* s, WCHAR** end, int base) { return ToSigned<WCHAR, LONG>(s, end, base); }
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) { return ToUnsigned<WCHAR, ULONG>(s, end, base); }
LONGLONG _wcstoi64(const WCHAR* s, WCHAR** end, int base) { return ToSigned<WCHAR, LONGLONG>(s, end, base); }
ULONGLONG _wcstoui64(const WCHAR* s, WCHAR** end, int base) { return ToUnsigned<WCHAR, ULONGLONG>(s, end, base); }
LONGLONG _atoi64(const char* s) { return ToSigned<char, LONGLONG>(s, nullptr, 10); }

double wcstod(const WCHAR* s, WCHAR** end) {
  if (!s) {
    errno = EINVAL;
    if (end) *end = nullptr;
    return 0;
  }
  // The characters of a number are ASCII: anything else ends it, one byte for one character.
  size_t n = 0;
  while (s[n]) ++n;
  std::string narrow(n, '\0');
  for (size_t i = 0; i < n; ++i)
    narrow[i] = s[i] < 0x80 ? static_cast<char>(s[i]) : (plat::IsSpaceChar(s[i]) ? ' ' : '\x01');
  char* stop = nullptr;
  double v = std::strtod(narrow.c_str(), &stop);
  if (end) *end = const_cast<WCHAR*>(s) + (stop - narrow.c_str());
  return v;
}
double _wtof(const WCHAR* s) { return wcstod(s, nullptr); }

errno_t _itow_s(int v, WCHAR* b, size_t size, int radix) { return SignedToText<WCHAR>(v, b, size, radix, 0xFFFFFFFFu); }
errno_t _ltow_s(LONG v, WCHAR* b, size_t size, int radix) { return SignedToText<WCHAR>(v, b, size, radix, 0xFFFFFFFFu); }
errno_t _ultow_s(ULONG v, WCHAR* b, size_t size, int radix) { return ToText<WCHAR>(v, false, b, size, radix); }
errno_t _i64tow_s(LONGLONG v, WCHAR* b, size_t size, int radix) { return SignedToText<WCHAR>(v, b, size, radix, UINT64_MAX); }
errno_t _ui64tow_s(ULONGLONG v, WCHAR* b, size_t size, int radix) { return ToText<WCHAR>(v, false, b, size, radix); }
errno_t _itoa_s(int v, char* b, size_t size, int radix) { return SignedToText<char>(v, b, size, radix, 0xFFFFFFFFu); }
errno_t _i64toa_s(LONGLONG v, char* b, size_t size, int radix) { return SignedToText<char>(v, b, size, radix, UINT64_MAX); }
errno_t _ui64toa_s(ULONGLONG v, char* b, size_t size, int radix) { return ToText<char>(v, false, b, size, radix); }

// ---- Paths ---------------------------------------------------------------------------------------

namespace {

struct PathParts {
  std::u16string_view drive, dir, fname, ext;
};

PathParts SplitPath(const WCHAR* path) {
  std::u16string_view p(path);
  PathParts parts;
  if (p.size() >= 2 && p[1] == u':') {
    parts.drive = p.substr(0, 2);
    p.remove_prefix(2);
  }
  size_t slash = p.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) {
    parts.dir = p.substr(0, slash + 1);
    p.remove_prefix(slash + 1);
  }
  size_t dot = p.rfind(u'.');
  if (dot != std::u16string_view::npos) {
    parts.ext = p.substr(dot);
    p = p.substr(0, dot);
  }
  parts.fname = p;
  return parts;
}

void Put(std::u16string_view part, WCHAR* out, size_t size) {
  if (!out) return;
  size_t n = part.size() < size - 1 ? part.size() : size - 1;
  part.copy(out, n);
  out[n] = 0;
}

}  // namespace

void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext) {
  if (!path) {
    errno = EINVAL;
    for (WCHAR* out : {drive, dir, fname, ext})
      if (out) *out = 0;
    return;
  }
  PathParts parts = SplitPath(path);
  Put(parts.drive, drive, _MAX_DRIVE);
  Put(parts.dir, dir, _MAX_DIR);
  Put(parts.fname, fname, _MAX_FNAME);
  Put(parts.ext, ext, _MAX_EXT);
}

errno_t _wsplitpath_s(const WCHAR* path, WCHAR* drive, size_t driveSize, WCHAR* dir, size_t dirSize, WCHAR* fname,
                      size_t fnameSize, WCHAR* ext, size_t extSize) {
  struct Out {
    WCHAR* buffer;
    size_t size;
  } outs[] = {{drive, driveSize}, {dir, dirSize}, {fname, fnameSize}, {ext, extSize}};
  auto clear = [&] {
    for (const Out& o : outs)
      if (o.buffer && o.size) *o.buffer = 0;
  };
  bool bad = !path;
  for (const Out& o : outs) bad = bad || (o.buffer == nullptr) != (o.size == 0);
  if (bad) {
    clear();
    return EINVAL;
  }
  PathParts parts = SplitPath(path);
  std::u16string_view values[] = {parts.drive, parts.dir, parts.fname, parts.ext};
  for (size_t i = 0; i < 4; ++i) {
    if (outs[i].buffer && values[i].size() >= outs[i].size) {
      clear();
      return ERANGE;
    }
  }
  for (size_t i = 0; i < 4; ++i) Put(values[i], outs[i].buffer, outs[i].size);
  return 0;
}
