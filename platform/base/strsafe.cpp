// The safe string functions: every copy is cut at the buffer and terminated.
#include <cstring>
#include <string>

#include "win/base.h"

namespace {

template <class C>
HRESULT Copy(C* dst, size_t cch, const C* src, size_t max) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  if (!src || max > STRSAFE_MAX_CCH) {
    *dst = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t i = 0;
  for (; i < max && src[i]; ++i) {
    if (i == cch - 1) {
      dst[i] = 0;
      return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    dst[i] = src[i];
  }
  dst[i] = 0;
  return S_OK;
}

template <class C>
HRESULT Cat(C* dst, size_t cch, const C* src, size_t max) {
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t len = 0;
  while (len < cch && dst[len]) ++len;
  if (len == cch) return STRSAFE_E_INVALID_PARAMETER;  // not terminated within its size
  if (!src || max > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  return Copy(dst + len, cch - len, src, max);
}

template <class C>
HRESULT Length(const C* s, size_t max, size_t* out) {
  HRESULT hr = STRSAFE_E_INVALID_PARAMETER;
  size_t n = 0;
  if (s && max <= STRSAFE_MAX_CCH) {
    while (n < max && s[n]) ++n;
    if (n < max) hr = S_OK;
  }
  if (out) *out = SUCCEEDED(hr) ? n : 0;
  return hr;
}

constexpr size_t kAll = STRSAFE_MAX_CCH;

}  // namespace

extern "C" {

HRESULT StringCchCopyW(LPWSTR d, size_t cch, LPCWSTR s) { return Copy(d, cch, s, kAll); }
HRESULT StringCchCopyA(LPSTR d, size_t cch, LPCSTR s) { return Copy(d, cch, s, kAll); }
HRESULT StringCchCopyNW(LPWSTR d, size_t cch, LPCWSTR s, size_t n) { return Copy(d, cch, s, n); }
HRESULT StringCchCopyNA(LPSTR d, size_t cch, LPCSTR s, size_t n) { return Copy(d, cch, s, n); }
HRESULT StringCchCatW(LPWSTR d, size_t cch, LPCWSTR s) { return Cat(d, cch, s, kAll); }
HRESULT StringCchCatA(LPSTR d, size_t cch, LPCSTR s) { return Cat(d, cch, s, kAll); }
HRESULT StringCchCatNW(LPWSTR d, size_t cch, LPCWSTR s, size_t n) { return Cat(d, cch, s, n); }
HRESULT StringCchCatNA(LPSTR d, size_t cch, LPCSTR s, size_t n) { return Cat(d, cch, s, n); }
HRESULT StringCchLengthW(LPCWSTR s, size_t max, size_t* n) { return Length(s, max, n); }
HRESULT StringCchLengthA(LPCSTR s, size_t max, size_t* n) { return Length(s, max, n); }

HRESULT StringCbCopyW(LPWSTR d, size_t cb, LPCWSTR s) { return Copy(d, cb / sizeof(WCHAR), s, kAll); }
HRESULT StringCbCopyA(LPSTR d, size_t cb, LPCSTR s) { return Copy(d, cb, s, kAll); }
HRESULT StringCbCatW(LPWSTR d, size_t cb, LPCWSTR s) { return Cat(d, cb / sizeof(WCHAR), s, kAll); }
HRESULT StringCbCatA(LPSTR d, size_t cb, LPCSTR s) { return Cat(d, cb, s, kAll); }
HRESULT StringCbLengthW(LPCWSTR s, size_t cbMax, size_t* cb) {
  size_t n = 0;
  HRESULT hr = Length(s, cbMax / sizeof(WCHAR), &n);
  if (cb) *cb = n * sizeof(WCHAR);
  return hr;
}
HRESULT StringCbLengthA(LPCSTR s, size_t cbMax, size_t* cb) { return Length(s, cbMax, cb); }

}  // extern "C"

// ---- The Ex forms: end pointer, remaining size and flags -----------------------------------------

namespace {

constexpr DWORD kValidExFlags = 0xFF | STRSAFE_IGNORE_NULLS | STRSAFE_FILL_BEHIND_NULL | STRSAFE_FILL_ON_FAILURE |
                                STRSAFE_NULL_ON_FAILURE | STRSAFE_NO_TRUNCATION;

template <class C>
size_t LengthWithin(const C* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Runs op (a plain strsafe operation on a buffer) with the Ex behaviour around it.
template <class C, class Op>
HRESULT Ex(C* dest, size_t cch, C** end, size_t* remaining, DWORD flags, bool isCat, Op op) {
  if (flags & ~kValidExFlags) return STRSAFE_E_INVALID_PARAMETER;
  if (!dest && cch == 0 && (flags & STRSAFE_IGNORE_NULLS)) {
    // No buffer: only an empty result fits.
    C scratch[1] = {0};
    HRESULT hr = op(scratch, 1);
    if (SUCCEEDED(hr)) {
      if (end) *end = nullptr;
      if (remaining) *remaining = 0;
    }
    return hr;
  }
  bool usable = dest && cch > 0 && cch <= STRSAFE_MAX_CCH;
  // A concatenation that must not be cut leaves the buffer as it was when it is.
  std::basic_string<C> saved;
  if (usable && isCat && (flags & STRSAFE_NO_TRUNCATION)) saved.assign(dest, cch);
  HRESULT hr = op(dest, cch);
  if (!usable) return hr;
  BYTE fill = static_cast<BYTE>(flags & 0xFF);
  size_t len = LengthWithin(dest, cch);
  if (SUCCEEDED(hr)) {
    if ((flags & STRSAFE_FILL_BEHIND_NULL) && len + 1 < cch) std::memset(dest + len + 1, fill, (cch - len - 1) * sizeof(C));
  } else {
    if (flags & STRSAFE_FILL_ON_FAILURE) {
      std::memset(dest, fill, cch * sizeof(C));
      dest[cch - 1] = 0;
      len = fill ? cch - 1 : 0;
    }
    if (flags & STRSAFE_NULL_ON_FAILURE) {
      dest[0] = 0;
      len = 0;
    }
    if ((flags & STRSAFE_NO_TRUNCATION) && hr == STRSAFE_E_INSUFFICIENT_BUFFER) {
      // A copy leaves nothing; a concatenation leaves the original text.
      if (isCat) {
        saved.copy(dest, cch);
        len = LengthWithin(dest, cch);
      } else {
        dest[0] = 0;
        len = 0;
      }
    }
  }
  if (SUCCEEDED(hr) || hr == STRSAFE_E_INSUFFICIENT_BUFFER) {
    if (end) *end = dest + len;
    if (remaining) *remaining = cch - len;
  }
  return hr;
}

template <class C>
const C* Source(const C* s, DWORD flags) {
  static const C kEmpty[1] = {0};
  return (!s && (flags & STRSAFE_IGNORE_NULLS)) ? kEmpty : s;
}

template <class C>
HRESULT PrintfEx(C* dest, size_t cch, C** end, size_t* remaining, DWORD flags, const C* format, va_list args) {
  return Ex(dest, cch, end, remaining, flags, false, [&](C* d, size_t n) {
    va_list copy;
    va_copy(copy, args);
    HRESULT hr;
    if constexpr (sizeof(C) == 2) hr = StringCchVPrintfW(d, n, Source(format, flags), copy);
    else hr = StringCchVPrintfA(d, n, Source(format, flags), copy);
    va_end(copy);
    return hr;
  });
}

}  // namespace

extern "C" {

HRESULT StringCchCopyExW(LPWSTR d, size_t cch, LPCWSTR s, LPWSTR* end, size_t* rem, DWORD flags) {
  return Ex(d, cch, end, rem, flags, false, [&](WCHAR* b, size_t n) { return Copy(b, n, Source(s, flags), kAll); });
}
HRESULT StringCchCopyExA(LPSTR d, size_t cch, LPCSTR s, LPSTR* end, size_t* rem, DWORD flags) {
  return Ex(d, cch, end, rem, flags, false, [&](char* b, size_t n) { return Copy(b, n, Source(s, flags), kAll); });
}
HRESULT StringCchCopyNExW(LPWSTR d, size_t cch, LPCWSTR s, size_t count, LPWSTR* end, size_t* rem, DWORD flags) {
  return Ex(d, cch, end, rem, flags, false, [&](WCHAR* b, size_t n) { return Copy(b, n, Source(s, flags), count); });
}
HRESULT StringCchCatExW(LPWSTR d, size_t cch, LPCWSTR s, LPWSTR* end, size_t* rem, DWORD flags) {
  return Ex(d, cch, end, rem, flags, true, [&](WCHAR* b, size_t n) { return Cat(b, n, Source(s, flags), kAll); });
}
HRESULT StringCchCatExA(LPSTR d, size_t cch, LPCSTR s, LPSTR* end, size_t* rem, DWORD flags) {
  return Ex(d, cch, end, rem, flags, true, [&](char* b, size_t n) { return Cat(b, n, Source(s, flags), kAll); });
}
HRESULT StringCchCatNExW(LPWSTR d, size_t cch, LPCWSTR s, size_t count, LPWSTR* end, size_t* rem, DWORD flags) {
  return Ex(d, cch, end, rem, flags, true, [&](WCHAR* b, size_t n) { return Cat(b, n, Source(s, flags), count); });
}
HRESULT StringCchVPrintfExW(LPWSTR d, size_t cch, LPWSTR* end, size_t* rem, DWORD flags, LPCWSTR format,
                            va_list args) {
  return PrintfEx(d, cch, end, rem, flags, format, args);
}
HRESULT StringCchPrintfExW(LPWSTR d, size_t cch, LPWSTR* end, size_t* rem, DWORD flags, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = PrintfEx(d, cch, end, rem, flags, format, args);
  va_end(args);
  return hr;
}
HRESULT StringCchPrintfExA(LPSTR d, size_t cch, LPSTR* end, size_t* rem, DWORD flags, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = PrintfEx(d, cch, end, rem, flags, format, args);
  va_end(args);
  return hr;
}

HRESULT StringCbCopyExW(LPWSTR d, size_t cb, LPCWSTR s, LPWSTR* end, size_t* remBytes, DWORD flags) {
  size_t rem = 0;
  HRESULT hr = StringCchCopyExW(d, cb / sizeof(WCHAR), s, end, &rem, flags);
  if (remBytes && (SUCCEEDED(hr) || hr == STRSAFE_E_INSUFFICIENT_BUFFER)) *remBytes = rem * sizeof(WCHAR);
  return hr;
}
HRESULT StringCbCatExW(LPWSTR d, size_t cb, LPCWSTR s, LPWSTR* end, size_t* remBytes, DWORD flags) {
  size_t rem = 0;
  HRESULT hr = StringCchCatExW(d, cb / sizeof(WCHAR), s, end, &rem, flags);
  if (remBytes && (SUCCEEDED(hr) || hr == STRSAFE_E_INSUFFICIENT_BUFFER)) *remBytes = rem * sizeof(WCHAR);
  return hr;
}
HRESULT StringCbPrintfExW(LPWSTR d, size_t cb, LPWSTR* end, size_t* remBytes, DWORD flags, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  size_t rem = 0;
  HRESULT hr = PrintfEx(d, cb / sizeof(WCHAR), end, &rem, flags, format, args);
  va_end(args);
  if (remBytes && (SUCCEEDED(hr) || hr == STRSAFE_E_INSUFFICIENT_BUFFER)) *remBytes = rem * sizeof(WCHAR);
  return hr;
}

}  // extern "C"
