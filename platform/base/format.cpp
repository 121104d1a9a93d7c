#include "format.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "plat/text.h"

namespace plat::fmt {
namespace {

enum class Size { kDefault, kChar, kShort, kLong, kInt32, kInt64, kPointer, kWide, kLongDouble };

struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  size_t width = 0;
  bool hasPrecision = false;
  size_t precision = 0;
  Size size = Size::kDefault;
};

// Digits of a double's exact decimal expansion end after about 1080 places; further ones are zeros.
constexpr size_t kMaxFloatPrecision = 1100;

template <class C>
void Emit(Sink<C>& out, const Conversion& s, std::u16string_view prefix, size_t zeros, std::u16string_view body,
          C pad = C(' ')) {
  size_t len = prefix.size() + zeros + body.size();
  size_t fill = s.width > len ? s.width - len : 0;
  if (!s.left) out.Pad(pad, fill);
  for (char16_t c : prefix) out.Put(static_cast<C>(c));
  out.Pad(C('0'), zeros);
  for (char16_t c : body) out.Put(static_cast<C>(c));
  if (s.left) out.Pad(C(' '), fill);
}

// Text in the output's own unit: wide text as it is, narrow text through code page 1252.
template <class C>
void EmitText(Sink<C>& out, const Conversion& s, const std::u16string& text) {
  Conversion t = s;
  if (t.zero && !t.left) {
    // Windows pads strings with zeros when asked to.
    size_t fill = t.width > text.size() ? t.width - text.size() : 0;
    t.width = 0;
    out.Pad(C('0'), fill);
  }
  if constexpr (sizeof(C) == 1) {
    std::string narrow = plat::ToAnsi(text);
    size_t fill = t.width > narrow.size() ? t.width - narrow.size() : 0;
    if (!t.left) out.Pad(' ', fill);
    for (char c : narrow) out.Put(c);
    if (t.left) out.Pad(' ', fill);
  } else {
    Emit<C>(out, t, u"", 0, text);
  }
}

template <class C>
void Integer(Sink<C>& out, Conversion s, std::uint64_t magnitude, bool negative, bool isSigned, unsigned base,
             bool upper) {
  const char* digitsOf = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string digits;
  for (std::uint64_t v = magnitude; v; v /= base) digits.insert(digits.begin(), static_cast<char16_t>(digitsOf[v % base]));
  if (magnitude == 0 && !(s.hasPrecision && s.precision == 0)) digits = u"0";
  std::u16string prefix;
  if (isSigned) {
    if (negative) prefix = u"-";
    else if (s.plus) prefix = u"+";
    else if (s.space) prefix = u" ";
  }
  if (s.alt && base == 16 && magnitude != 0) prefix += upper ? u"0X" : u"0x";
  size_t zeros = s.hasPrecision && s.precision > digits.size() ? s.precision - digits.size() : 0;
  if (s.alt && base == 8 && zeros == 0 && (digits.empty() || digits[0] != u'0')) zeros = 1;
  if (s.zero && !s.left && !s.hasPrecision) {
    size_t len = prefix.size() + zeros + digits.size();
    if (s.width > len) zeros += s.width - len;
  }
  Emit(out, s, prefix, zeros, digits);
}

template <class C>
void Floating(Sink<C>& out, Conversion s, double value, char conv) {
  size_t precision = s.hasPrecision ? s.precision : 6;
  size_t extraZeros = 0;
  if (precision > kMaxFloatPrecision) {
    if (conv != 'g' && conv != 'G') extraZeros = precision - kMaxFloatPrecision;
    precision = kMaxFloatPrecision;
  }
  std::string pattern = "%";
  if (s.plus) pattern += '+';
  if (s.space) pattern += ' ';
  if (s.alt) pattern += '#';
  if (s.hasPrecision || conv != 'a') pattern += "." + std::to_string(precision);
  pattern += conv;
  int n = std::snprintf(nullptr, 0, pattern.c_str(), value);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(text.data(), text.size() + 1, pattern.c_str(), value);
  if (!std::isfinite(value)) extraZeros = 0;
  // The zeros beyond the exact digits go before the exponent; they are counted, never stored.
  size_t at = text.find_first_of(conv == 'a' || conv == 'A' ? "pP" : "eE");
  if (at == std::string::npos) at = text.size();
  // The sign (and 0x of %a) go before zero padding.
  size_t head = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) head = 1;
  if ((conv == 'a' || conv == 'A') && text.size() >= head + 2 && text[head] == '0') head += 2;
  size_t len = text.size() + extraZeros;
  size_t fill = s.width > len ? s.width - len : 0;
  bool zeroPad = s.zero && !s.left && std::isfinite(value);
  if (!s.left && !zeroPad) out.Pad(C(' '), fill);
  for (size_t i = 0; i < head; ++i) out.Put(static_cast<C>(text[i]));
  if (zeroPad) out.Pad(C('0'), fill);
  for (size_t i = head; i < at; ++i) out.Put(static_cast<C>(text[i]));
  out.Pad(C('0'), extraZeros);
  for (size_t i = at; i < text.size(); ++i) out.Put(static_cast<C>(text[i]));
  if (s.left) out.Pad(C(' '), fill);
}

template <class C>
bool IsDigit(C c) {
  return c >= C('0') && c <= C('9');
}

// Reads a width or precision; false when it does not fit in an int.
template <class C>
bool Number(const C*& f, size_t& value) {
  value = 0;
  while (IsDigit(*f)) {
    value = value * 10 + static_cast<size_t>(*f - C('0'));
    if (value > INT_MAX) return false;
    ++f;
  }
  return true;
}

}  // namespace

template <class C>
bool Format(Sink<C>& out, const C* f, Args& args, bool lenient) {
  constexpr bool kWideOut = sizeof(C) == 2;
  while (*f) {
    if (*f != C('%')) {
      out.Put(*f++);
      continue;
    }
    ++f;
    if (*f == C('%')) {
      out.Put(*f++);
      continue;
    }
    Conversion s;
    for (bool more = true; more;) {
      switch (*f) {
        case C('-'): s.left = true; break;
        case C('+'): s.plus = true; break;
        case C(' '): s.space = true; break;
        case C('#'): s.alt = true; break;
        case C('0'): s.zero = true; break;
        default: more = false; continue;
      }
      ++f;
    }
    if (*f == C('*')) {
      ++f;
      std::int64_t w = args.Int();
      if (w < 0) {
        s.left = true;
        w = -w;
      }
      s.width = static_cast<size_t>(w);
    } else if (!Number(f, s.width)) {
      return false;
    }
    if (*f == C('.')) {
      ++f;
      s.hasPrecision = true;
      if (*f == C('*')) {
        ++f;
        std::int32_t p = args.Int();
        if (p < 0) s.hasPrecision = false;
        else s.precision = static_cast<size_t>(p);
      } else if (!Number(f, s.precision)) {
        return false;
      }
    }
    switch (*f) {
      case C('h'):
        ++f;
        if (*f == C('h')) { s.size = Size::kChar; ++f; }
        else s.size = Size::kShort;
        break;
      case C('l'):
        ++f;
        if (*f == C('l')) { s.size = Size::kInt64; ++f; }
        else s.size = Size::kLong;
        break;
      case C('L'): s.size = Size::kLongDouble; ++f; break;
      case C('w'): s.size = Size::kWide; ++f; break;
      case C('j'): s.size = Size::kInt64; ++f; break;
      case C('z'): case C('t'): s.size = Size::kPointer; ++f; break;
      case C('I'):
        ++f;
        if (f[0] == C('6') && f[1] == C('4')) { s.size = Size::kInt64; f += 2; }
        else if (f[0] == C('3') && f[1] == C('2')) { s.size = Size::kInt32; f += 2; }
        else s.size = Size::kPointer;
        break;
      default: break;
    }
    C conv = *f;
    if (!conv) return lenient;
    ++f;
    switch (conv) {
      case C('d'): case C('i'): {
        std::int64_t v;
        switch (s.size) {
          case Size::kChar: v = static_cast<std::int8_t>(args.Int()); break;
          case Size::kShort: v = static_cast<std::int16_t>(args.Int()); break;
          case Size::kInt64: case Size::kPointer: v = args.Int64(); break;
          default: v = args.Int(); break;
        }
        std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        Integer(out, s, mag, v < 0, true, 10, false);
        break;
      }
      case C('u'): case C('x'): case C('X'): case C('o'): {
        std::uint64_t v;
        switch (s.size) {
          case Size::kChar: v = static_cast<std::uint8_t>(args.Int()); break;
          case Size::kShort: v = static_cast<std::uint16_t>(args.Int()); break;
          case Size::kInt64: case Size::kPointer: v = static_cast<std::uint64_t>(args.Int64()); break;
          default: v = static_cast<std::uint32_t>(args.Int()); break;
        }
        unsigned base = conv == C('u') ? 10 : (conv == C('o') ? 8 : 16);
        Integer(out, s, v, false, false, base, conv == C('X'));
        break;
      }
      case C('p'): {
        Conversion p;
        p.width = s.width;
        p.left = s.left;
        p.hasPrecision = true;
        p.precision = 2 * sizeof(void*);
        Integer(out, p, reinterpret_cast<std::uintptr_t>(args.Pointer()), false, false, 16, true);
        break;
      }
      case C('e'): case C('E'): case C('f'): case C('F'): case C('g'): case C('G'): case C('a'): case C('A'):
        Floating(out, s, args.Double(), static_cast<char>(conv));
        break;
      case C('c'): case C('C'): {
        bool wideArg = s.size == Size::kShort ? false
                       : (s.size == Size::kLong || s.size == Size::kWide) ? true
                       : ((conv == C('c')) == kWideOut);
        std::int32_t v = args.Int();
        std::u16string text;
        if (wideArg) text = std::u16string(1, static_cast<char16_t>(v));
        else text = plat::FromAnsi(std::string(1, static_cast<char>(v)));
        Conversion c = s;
        c.hasPrecision = false;
        EmitText(out, c, text);
        break;
      }
      case C('s'): case C('S'): {
        bool wideArg = s.size == Size::kShort ? false
                       : (s.size == Size::kLong || s.size == Size::kWide) ? true
                       : ((conv == C('s')) == kWideOut);
        const void* p = args.Pointer();
        size_t max = s.hasPrecision ? s.precision : SIZE_MAX;
        std::u16string text;
        if (!p) {
          text = std::u16string(u"(null)").substr(0, max);
        } else if (wideArg) {
          const auto* w = static_cast<const char16_t*>(p);
          size_t n = 0;
          while (n < max && w[n]) ++n;
          text.assign(w, n);
        } else {
          const auto* a = static_cast<const char*>(p);
          size_t n = 0;
          while (n < max && a[n]) ++n;
          text = plat::FromAnsi(std::string_view(a, n));
        }
        EmitText(out, s, text);
        break;
      }
      default:
        if (!lenient) return false;  // includes %n, which Windows refuses
        out.Put(conv);
        break;
    }
  }
  return true;
}

template bool Format<char>(Sink<char>&, const char*, Args&, bool);
template bool Format<char16_t>(Sink<char16_t>&, const char16_t*, Args&, bool);

}  // namespace plat::fmt
