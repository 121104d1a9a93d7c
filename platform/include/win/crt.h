// The C runtime functions of Windows that Linux lacks or spells for wchar_t: the wide functions on
// WCHAR (char16_t) as C++ overloads, so they never clash with the C library's wchar_t ones, and the
// narrow "_s" and underscore functions. The bounds-checked ones report a bad argument by their
// result (EINVAL, ERANGE, -1) instead of ending the process, and leave the destination empty.
// Wide case mapping is the one of CharUpperW (see win/base.h); the narrow _stricmp and _strnicmp
// fold ASCII letters only, as in the C locale.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstddef>
// The C library's wide functions come first, so that the std:: names the C++ library takes from
// them do not pick up the overloads below.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "win/base.h"

using errno_t = int;
#define STRUNCATE 80
#define _TRUNCATE (static_cast<size_t>(-1))

// The number of elements of an array (not of a pointer: that does not compile).
template <class T, size_t N>
char (*VxCountofHelper(T (&)[N]))[N];
#define _countof(a) (sizeof(*VxCountofHelper(a)))

// ---- Wide strings --------------------------------------------------------------------------------
size_t wcslen(const WCHAR* s);
size_t wcsnlen(const WCHAR* s, size_t max);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
errno_t wcscpy_s(WCHAR* dst, size_t size, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count);
// count may be _TRUNCATE: copies what fits and returns STRUNCATE when cut.
errno_t wcsncpy_s(WCHAR* dst, size_t size, const WCHAR* src, size_t count);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
errno_t wcscat_s(WCHAR* dst, size_t size, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count);
errno_t wcsncat_s(WCHAR* dst, size_t size, const WCHAR* src, size_t count);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);
WCHAR* wcsstr(WCHAR* s, const WCHAR* find);
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set);
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set);
size_t wcsspn(const WCHAR* s, const WCHAR* set);
size_t wcscspn(const WCHAR* s, const WCHAR* set);
WCHAR* wcstok_s(WCHAR* s, const WCHAR* delim, WCHAR** context);
errno_t _wcsupr_s(WCHAR* s, size_t size);
errno_t _wcslwr_s(WCHAR* s, size_t size);
WCHAR* _wcsupr(WCHAR* s);
WCHAR* _wcslwr(WCHAR* s);
WCHAR* _wcsdup(const WCHAR* s);  // free() releases it

// Splits a path into drive ("C:"), folder (with its last separator), name and extension (from the
// last dot of the last part). Any output may be null. _wsplitpath cuts each part at its _MAX_ size;
// _wsplitpath_s fails with ERANGE, and empties every output, when a part does not fit.
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext);
errno_t _wsplitpath_s(const WCHAR* path, WCHAR* drive, size_t driveSize, WCHAR* dir, size_t dirSize, WCHAR* fname,
                      size_t fnameSize, WCHAR* ext, size_t extSize);

template <size_t N>
errno_t wcscpy_s(WCHAR (&dst)[N], const WCHAR* src) { return wcscpy_s(dst, N, src); }
template <size_t N>
errno_t wcsncpy_s(WCHAR (&dst)[N], const WCHAR* src, size_t count) { return wcsncpy_s(dst, N, src, count); }
template <size_t N>
errno_t wcscat_s(WCHAR (&dst)[N], const WCHAR* src) { return wcscat_s(dst, N, src); }
template <size_t N>
errno_t _wcsupr_s(WCHAR (&s)[N]) { return _wcsupr_s(s, N); }
template <size_t N>
errno_t _wcslwr_s(WCHAR (&s)[N]) { return _wcslwr_s(s, N); }

// ---- Wide characters -----------------------------------------------------------------------------
bool iswdigit(char16_t c);
bool iswspace(char16_t c);
bool iswalpha(char16_t c);
bool iswalnum(char16_t c);
bool iswxdigit(char16_t c);
bool iswupper(char16_t c);
bool iswlower(char16_t c);
char16_t towupper(char16_t c);
char16_t towlower(char16_t c);

// ---- Wide numbers --------------------------------------------------------------------------------
// long is 32-bit on Windows: out-of-range values clamp and set errno to ERANGE.
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);
LONGLONG _wtoi64(const WCHAR* s);
double _wtof(const WCHAR* s);
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
LONGLONG _wcstoi64(const WCHAR* s, WCHAR** end, int base);
ULONGLONG _wcstoui64(const WCHAR* s, WCHAR** end, int base);
double wcstod(const WCHAR* s, WCHAR** end);
// Negative values have a sign only in radix 10; other radices show the two's complement.
errno_t _itow_s(int value, WCHAR* buffer, size_t size, int radix);
errno_t _ltow_s(LONG value, WCHAR* buffer, size_t size, int radix);
errno_t _ultow_s(ULONG value, WCHAR* buffer, size_t size, int radix);
errno_t _i64tow_s(LONGLONG value, WCHAR* buffer, size_t size, int radix);
errno_t _ui64tow_s(ULONGLONG value, WCHAR* buffer, size_t size, int radix);
template <size_t N>
errno_t _itow_s(int value, WCHAR (&buffer)[N], int radix) { return _itow_s(value, buffer, N, radix); }

// ---- Wide formatting -----------------------------------------------------------------------------
// The wide meanings of Windows: %s and %c take WCHAR text, %S and %C narrow, %hs/%ls and %hc/%lc
// say so explicitly; %l is 32-bit, %ll and %I64 64-bit, %I pointer-sized.
// swprintf/vswprintf: a cut output is terminated and the result is -1.
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// _snwprintf/_vsnwprintf: the count of characters written, or -1 when cut; the output is
// terminated only when there is room.
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// swprintf_s: when the output does not fit, the buffer is left empty and the result is -1.
int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args);
// _snwprintf_s: at most count characters (_TRUNCATE: what fits, -1 when cut).
int _snwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, ...);
int _vsnwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, va_list args);
// The length the output would have.
int _scwprintf(const WCHAR* format, ...);
int _vscwprintf(const WCHAR* format, va_list args);

template <size_t N>
int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vswprintf_s(buffer, N, format, args);
  va_end(args);
  return r;
}
template <size_t N>
int _snwprintf_s(WCHAR (&buffer)[N], size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = _vsnwprintf_s(buffer, N, count, format, args);
  va_end(args);
  return r;
}

// ---- Wide scanning -------------------------------------------------------------------------------
// Windows meanings as in formatting: %s, %c and %[ store WCHAR text, %S and %C narrow; %l is
// 32-bit, %ll and %I64 64-bit; %f stores a float, %lf and %Lf a double. The result is the number
// of values stored, or EOF when the input ended before the first conversion. swscanf's %s and %[
// have no bound but their width; the _s forms take a size (unsigned, in characters) after each
// text or character destination and stop, leaving it empty, at text that does not fit.
int swscanf(const WCHAR* buffer, const WCHAR* format, ...);
int vswscanf(const WCHAR* buffer, const WCHAR* format, va_list args);
int swscanf_s(const WCHAR* buffer, const WCHAR* format, ...);
int vswscanf_s(const WCHAR* buffer, const WCHAR* format, va_list args);

// ---- Narrow ones Linux lacks ---------------------------------------------------------------------
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
errno_t strcpy_s(char* dst, size_t size, const char* src);
errno_t strncpy_s(char* dst, size_t size, const char* src, size_t count);
errno_t strcat_s(char* dst, size_t size, const char* src);
// Narrow meanings: %s and %c narrow, %S and %C wide.
int sprintf_s(char* buffer, size_t size, const char* format, ...);
int vsprintf_s(char* buffer, size_t size, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...);
int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args);
int _scprintf(const char* format, ...);
int _vscprintf(const char* format, va_list args);
errno_t _itoa_s(int value, char* buffer, size_t size, int radix);
errno_t _i64toa_s(LONGLONG value, char* buffer, size_t size, int radix);
errno_t _ui64toa_s(ULONGLONG value, char* buffer, size_t size, int radix);
LONGLONG _atoi64(const char* s);
// sscanf with sizes after text destinations, as swscanf_s.
int sscanf_s(const char* buffer, const char* format, ...);

template <size_t N>
errno_t strcpy_s(char (&dst)[N], const char* src) { return strcpy_s(dst, N, src); }
template <size_t N>
errno_t strcat_s(char (&dst)[N], const char* src) { return strcat_s(dst, N, src); }
template <size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vsprintf_s(buffer, N, format, args);
  va_end(args);
  return r;
}
