// Every formatting entry point, over the one engine.
#include <climits>

#include "format.h"
#include "win/base.h"
#include "win/crt.h"

namespace {

using plat::fmt::Sink;
using plat::fmt::VaArgs;

// Formats into buffer[0..capacity); total is the full length. False on a malformed format.
template <class C>
bool Run(C* buffer, size_t capacity, const C* format, va_list args, size_t* total, bool lenient = false) {
  Sink<C> sink{buffer, buffer ? capacity : 0};
  VaArgs a(args);
  bool ok = plat::fmt::Format(sink, format, a, lenient);
  *total = sink.count;
  return ok && sink.count <= INT_MAX;
}

// wsprintf's buffer holds at most 1024 characters, terminator included.
constexpr size_t kWsprintfMax = 1024;

template <class C>
int Wsprintf(C* buffer, const C* format, va_list args) {
  if (!buffer || !format) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  size_t total = 0;
  Run(buffer, kWsprintfMax - 1, format, args, &total, true);
  size_t n = total < kWsprintfMax - 1 ? total : kWsprintfMax - 1;
  buffer[n] = 0;
  return static_cast<int>(n);
}

// _vsnprintf: terminated only when there is room; -1 when cut.
template <class C>
int Snprintf(C* buffer, size_t count, const C* format, va_list args) {
  if (!format || (!buffer && count)) {
    errno = EINVAL;
    return -1;
  }
  size_t total = 0;
  if (!Run(buffer, count, format, args, &total)) {
    if (buffer && count) *buffer = 0;
    errno = EINVAL;
    return -1;
  }
  if (!buffer) return static_cast<int>(total);  // asking for the length
  if (total < count) buffer[total] = 0;
  return total <= count ? static_cast<int>(total) : -1;
}

// vswprintf: always terminated; -1 when cut.
template <class C>
int Iso(C* buffer, size_t count, const C* format, va_list args) {
  if (!format || !buffer || count == 0) {
    errno = EINVAL;
    return -1;
  }
  size_t total = 0;
  if (!Run(buffer, count - 1, format, args, &total)) {
    *buffer = 0;
    errno = EINVAL;
    return -1;
  }
  buffer[total < count - 1 ? total : count - 1] = 0;
  return total < count ? static_cast<int>(total) : -1;
}

// _vsnprintf_s / vsprintf_s: at most count characters (or what fits with _TRUNCATE); a result
// that does not fit leaves the buffer empty.
template <class C>
int Secure(C* buffer, size_t size, size_t count, const C* format, va_list args) {
  if (!format || !buffer || size == 0) {
    if (buffer && size) *buffer = 0;
    errno = EINVAL;
    return -1;
  }
  size_t total = 0;
  if (!Run(buffer, size - 1, format, args, &total)) {
    *buffer = 0;
    errno = EINVAL;
    return -1;
  }
  if (count == _TRUNCATE) {
    if (total <= size - 1) {
      buffer[total] = 0;
      return static_cast<int>(total);
    }
    buffer[size - 1] = 0;
    return -1;
  }
  size_t n = total < count ? total : count;
  if (n >= size) {
    *buffer = 0;
    errno = ERANGE;
    return -1;
  }
  buffer[n] = 0;
  return total > count ? -1 : static_cast<int>(total);
}

template <class C>
int Count(const C* format, va_list args) {
  if (!format) {
    errno = EINVAL;
    return -1;
  }
  size_t total = 0;
  if (!Run<C>(nullptr, 0, format, args, &total)) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(total);
}

template <class C>
HRESULT SafePrintf(C* dest, size_t cch, const C* format, va_list args) {
  if (!dest || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  if (!format) {
    *dest = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t total = 0;
  if (!Run(dest, cch - 1, format, args, &total)) {
    *dest = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  if (total > cch - 1) {
    dest[cch - 1] = 0;
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  dest[total] = 0;
  return S_OK;
}

}  // namespace

#define VX_FORWARD(call)   \
  va_list args;            \
  va_start(args, format);  \
  auto r = call;           \
  va_end(args);            \
  return r

extern "C" {

int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) { return Wsprintf(buffer, format, args); }
int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) { return Wsprintf(buffer, format, args); }
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...) { VX_FORWARD(Wsprintf(buffer, format, args)); }
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) { VX_FORWARD(Wsprintf(buffer, format, args)); }

HRESULT StringCchVPrintfW(LPWSTR dest, size_t cch, LPCWSTR format, va_list args) {
  return SafePrintf(dest, cch, format, args);
}
HRESULT StringCchVPrintfA(LPSTR dest, size_t cch, LPCSTR format, va_list args) {
  return SafePrintf(dest, cch, format, args);
}
HRESULT StringCchPrintfW(LPWSTR dest, size_t cch, LPCWSTR format, ...) { VX_FORWARD(SafePrintf(dest, cch, format, args)); }
HRESULT StringCchPrintfA(LPSTR dest, size_t cch, LPCSTR format, ...) { VX_FORWARD(SafePrintf(dest, cch, format, args)); }
HRESULT StringCbVPrintfW(LPWSTR dest, size_t cb, LPCWSTR format, va_list args) {
  return SafePrintf(dest, cb / sizeof(WCHAR), format, args);
}
HRESULT StringCbPrintfW(LPWSTR dest, size_t cb, LPCWSTR format, ...) {
  VX_FORWARD(SafePrintf(dest, cb / sizeof(WCHAR), format, args));
}
HRESULT StringCbPrintfA(LPSTR dest, size_t cb, LPCSTR format, ...) { VX_FORWARD(SafePrintf(dest, cb, format, args)); }

}  // extern "C"

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) { VX_FORWARD(Iso(buffer, count, format, args)); }
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) { return Iso(buffer, count, format, args); }
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) { VX_FORWARD(Snprintf(buffer, count, format, args)); }
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return Snprintf(buffer, count, format, args);
}
int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...) {
  VX_FORWARD(Secure(buffer, size, static_cast<size_t>(-2), format, args));
}
int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
  return Secure(buffer, size, static_cast<size_t>(-2), format, args);
}
int _snwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, ...) {
  VX_FORWARD(Secure(buffer, size, count, format, args));
}
int _vsnwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, va_list args) {
  return Secure(buffer, size, count, format, args);
}
int _scwprintf(const WCHAR* format, ...) { VX_FORWARD(Count(format, args)); }
int _vscwprintf(const WCHAR* format, va_list args) { return Count(format, args); }

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
  VX_FORWARD(Secure(buffer, size, static_cast<size_t>(-2), format, args));
}
int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
  return Secure(buffer, size, static_cast<size_t>(-2), format, args);
}
int _snprintf(char* buffer, size_t count, const char* format, ...) { VX_FORWARD(Snprintf(buffer, count, format, args)); }
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) { return Snprintf(buffer, count, format, args); }
int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...) {
  VX_FORWARD(Secure(buffer, size, count, format, args));
}
int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args) {
  return Secure(buffer, size, count, format, args);
}
int _scprintf(const char* format, ...) { VX_FORWARD(Count(format, args)); }
int _vscprintf(const char* format, va_list args) { return Count(format, args); }
