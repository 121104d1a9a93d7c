// The safe string functions: every copy is cut at the buffer and terminated.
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
