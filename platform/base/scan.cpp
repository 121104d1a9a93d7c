// swscanf and its kind on WCHAR, and sscanf_s: one scanning engine for both character types.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/text.h"
#include "win/crt.h"

namespace {

// The arguments, in a struct so that helpers can take them by reference on every ABI.
struct Va {
  va_list ap;
};

enum class Size { kDefault, kChar, kShort, kLong, kInt64, kPointer, kWide, kNarrow, kLongDouble };

template <class C>
bool Space(C c) {
  return plat::IsSpaceChar(static_cast<char16_t>(c));
}

template <class C>
int DigitValue(C c) {
  if (c >= C('0') && c <= C('9')) return c - C('0');
  if (c >= C('a') && c <= C('z')) return c - C('a') + 10;
  if (c >= C('A') && c <= C('Z')) return c - C('A') + 10;
  return 99;
}

// Reads an integer of at most width characters; false when no digit was read.
template <class C>
bool ReadInteger(const C*& p, size_t width, int base, std::uint64_t* magnitude, bool* negative) {
  const C* q = p;
  size_t left = width;
  *negative = false;
  if (left && (*q == C('+') || *q == C('-'))) {
    *negative = *q == C('-');
    ++q;
    --left;
  }
  if ((base == 0 || base == 16) && left >= 2 && q[0] == C('0') && (q[1] == C('x') || q[1] == C('X')) &&
      DigitValue(q[2]) < 16 && left > 2) {
    q += 2;
    left -= 2;
    base = 16;
  } else if (base == 0) {
    base = (left && *q == C('0')) ? 8 : 10;
  }
  std::uint64_t v = 0;
  const C* digits = q;
  while (left && DigitValue(*q) < base) {
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*q));
    ++q;
    --left;
  }
  if (q == digits) return false;
  *magnitude = v;
  p = q;
  return true;
}

template <class C>
bool ReadFloat(const C*& p, size_t width, double* value) {
  // A number's characters are ASCII; take at most width of them and let strtod find its end.
  std::string narrow;
  for (size_t i = 0; i < width && p[i] && static_cast<std::uint32_t>(p[i]) < 0x80 && !Space(p[i]); ++i)
    narrow += static_cast<char>(p[i]);
  char* end = nullptr;
  *value = std::strtod(narrow.c_str(), &end);
  size_t used = static_cast<size_t>(end - narrow.c_str());
  if (used == 0) return false;
  p += used;
  return true;
}

template <class C>
void StoreInteger(Va& args, Size size, std::uint64_t v) {
  switch (size) {
    case Size::kChar: *va_arg(args.ap, std::int8_t*) = static_cast<std::int8_t>(v); break;
    case Size::kShort: *va_arg(args.ap, std::int16_t*) = static_cast<std::int16_t>(v); break;
    case Size::kInt64: case Size::kPointer: *va_arg(args.ap, std::int64_t*) = static_cast<std::int64_t>(v); break;
    default: *va_arg(args.ap, std::int32_t*) = static_cast<std::int32_t>(v); break;
  }
}

// Stores text to a wide or narrow destination; with a size (the _s functions) only when it fits.
template <class C>
bool StoreText(Va& args, bool wideTarget, bool secure, const std::u16string& text, bool terminate) {
  void* dest = va_arg(args.ap, void*);
  size_t room = secure ? va_arg(args.ap, unsigned) : SIZE_MAX;
  std::string narrow;
  if (!wideTarget) narrow = plat::ToAnsi(text);
  size_t n = wideTarget ? text.size() : narrow.size();
  if (!dest || n + (terminate ? 1 : 0) > room) {
    if (dest && room > 0) {
      if (wideTarget) *static_cast<WCHAR*>(dest) = 0;
      else *static_cast<char*>(dest) = 0;
    }
    return false;
  }
  if (wideTarget) {
    text.copy(static_cast<WCHAR*>(dest), n);
    if (terminate) static_cast<WCHAR*>(dest)[n] = 0;
  } else {
    narrow.copy(static_cast<char*>(dest), n);
    if (terminate) static_cast<char*>(dest)[n] = 0;
  }
  return true;
}

template <class C>
std::u16string Widen(const C* p, size_t n) {
  if constexpr (sizeof(C) == 2) {
    return std::u16string(p, n);
  } else {
    return plat::FromAnsi(std::string_view(p, n));
  }
}

template <class C>
int Scan(const C* input, const C* f, Va& args, bool secure) {
  if (!input || !f) {
    errno = EINVAL;
    return EOF;
  }
  constexpr bool kWideIn = sizeof(C) == 2;
  const C* p = input;
  int assigned = 0;
  bool converted = false;  // whether any conversion ran
  while (*f) {
    if (Space(*f)) {
      while (Space(*f)) ++f;
      while (Space(*p)) ++p;
      continue;
    }
    if (*f != C('%')) {
      if (*p != *f) break;
      ++p;
      ++f;
      continue;
    }
    ++f;
    if (*f == C('%')) {
      while (Space(*p)) ++p;
      if (*p != C('%')) break;
      ++p;
      ++f;
      continue;
    }
    bool suppress = false;
    if (*f == C('*')) {
      suppress = true;
      ++f;
    }
    size_t width = 0;
    while (*f >= C('0') && *f <= C('9')) {
      width = width * 10 + static_cast<size_t>(*f - C('0'));
      if (width > INT32_MAX) return assigned;
      ++f;
    }
    Size size = Size::kDefault;
    switch (*f) {
      case C('h'): ++f; if (*f == C('h')) { ++f; size = Size::kChar; } else size = Size::kShort; break;
      case C('l'): ++f; if (*f == C('l')) { ++f; size = Size::kInt64; } else size = Size::kLong; break;
      case C('L'): ++f; size = Size::kLongDouble; break;
      case C('w'): ++f; size = Size::kWide; break;
      case C('j'): ++f; size = Size::kInt64; break;
      case C('z'): case C('t'): ++f; size = Size::kPointer; break;
      case C('I'):
        ++f;
        if (f[0] == C('6') && f[1] == C('4')) { f += 2; size = Size::kInt64; }
        else if (f[0] == C('3') && f[1] == C('2')) { f += 2; size = Size::kLong; }
        else size = Size::kPointer;
        break;
      default: break;
    }
    C conv = *f;
    if (!conv) break;
    ++f;
    if (conv != C('[') && conv != C('c') && conv != C('C') && conv != C('n'))
      while (Space(*p)) ++p;
    if (conv == C('n')) {
      if (!suppress) StoreInteger<C>(args, size, static_cast<std::uint64_t>(p - input));
      continue;
    }
    if (!*p) return converted || assigned ? assigned : EOF;  // the input ended
    converted = true;
    size_t w = width ? width : SIZE_MAX;
    switch (conv) {
      case C('d'): case C('i'): case C('u'): case C('x'): case C('X'): case C('o'): {
        int base = conv == C('d') || conv == C('u') ? 10 : conv == C('i') ? 0 : conv == C('o') ? 8 : 16;
        std::uint64_t mag;
        bool neg;
        if (!ReadInteger(p, w, base, &mag, &neg)) return assigned;
        if (!suppress) StoreInteger<C>(args, size, neg ? 0 - mag : mag);
        break;
      }
      case C('p'): {
        std::uint64_t mag;
        bool neg;
        if (!ReadInteger(p, w, 16, &mag, &neg)) return assigned;
        if (!suppress) *va_arg(args.ap, void**) = reinterpret_cast<void*>(static_cast<std::uintptr_t>(neg ? 0 - mag : mag));
        break;
      }
      case C('e'): case C('E'): case C('f'): case C('F'): case C('g'): case C('G'): case C('a'): case C('A'): {
        double v;
        if (!ReadFloat(p, w, &v)) return assigned;
        if (!suppress) {
          // long double is double on Windows.
          if (size == Size::kLong || size == Size::kLongDouble) *va_arg(args.ap, double*) = v;
          else *va_arg(args.ap, float*) = static_cast<float>(v);
        }
        break;
      }
      case C('c'): case C('C'): case C('s'): case C('S'): case C('['): {
        bool isChar = conv == C('c') || conv == C('C');
        bool native = conv == C('c') || conv == C('s') || conv == C('[');
        bool wideTarget = size == Size::kShort ? false
                          : (size == Size::kLong || size == Size::kWide) ? true
                          : (native == kWideIn);
        size_t n = 0;
        if (isChar) {
          size_t want = width ? width : 1;
          while (n < want && p[n]) ++n;
        } else if (conv == C('[')) {
          bool negate = *f == C('^');
          if (negate) ++f;
          const C* set = f;
          if (*f == C(']')) ++f;
          while (*f && *f != C(']')) ++f;
          if (!*f) return assigned;  // an unterminated set
          const C* setEnd = f++;
          auto inSet = [&](C c) {
            for (const C* s = set; s < setEnd; ++s) {
              if (s + 2 < setEnd && s[1] == C('-')) {
                if (c >= s[0] && c <= s[2]) return true;
                s += 2;
              } else if (*s == c) {
                return true;
              }
            }
            return false;
          };
          while (n < w && p[n] && inSet(p[n]) != negate) ++n;
          if (n == 0) return assigned;
        } else {
          while (n < w && p[n] && !Space(p[n])) ++n;
        }
        if (!suppress && !StoreText<C>(args, wideTarget, secure, Widen(p, n), !isChar)) return assigned;
        p += n;
        break;
      }
      default:
        return assigned;  // not a conversion
    }
    if (!suppress) ++assigned;
  }
  return assigned;
}

template <class C>
int ScanList(const C* input, const C* format, va_list list, bool secure) {
  Va args;
  va_copy(args.ap, list);
  int r = Scan(input, format, args, secure);
  va_end(args.ap);
  return r;
}

}  // namespace

int vswscanf(const WCHAR* buffer, const WCHAR* format, va_list args) { return ScanList(buffer, format, args, false); }
int swscanf(const WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = ScanList(buffer, format, args, false);
  va_end(args);
  return r;
}
int vswscanf_s(const WCHAR* buffer, const WCHAR* format, va_list args) { return ScanList(buffer, format, args, true); }
int swscanf_s(const WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = ScanList(buffer, format, args, true);
  va_end(args);
  return r;
}
int sscanf_s(const char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = ScanList(buffer, format, args, true);
  va_end(args);
  return r;
}
