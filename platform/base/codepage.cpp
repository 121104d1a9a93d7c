// Conversions between UTF-16 and the machine's code pages: 1252 (ANSI), 437 (OEM) and UTF-8.
#include <array>
#include <memory>
#include <string>

#include "codepage_tables.h"
#include "plat/text.h"
#include "win/base.h"

namespace {

// The characters U+0001..U+001F and U+007F stand for in code page 437 with MB_USEGLYPHCHARS.
constexpr char16_t k437Glyphs[32] = {
    0x2302, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};  // [0] is the glyph of 0x7F

class SingleByte {
 public:
  explicit SingleByte(const char16_t* high) : high_(high), reverse_(new std::array<std::uint16_t, 65536>) {
    reverse_->fill(kNone);
    for (unsigned b = 0; b < 0x80; ++b) (*reverse_)[b] = static_cast<std::uint16_t>(b);
    for (unsigned b = 0x80; b < 0x100; ++b) {
      char16_t c = high_[b - 0x80] ? high_[b - 0x80] : static_cast<char16_t>(b);
      (*reverse_)[c] = static_cast<std::uint16_t>(b);
    }
  }
  char16_t ToWide(unsigned char b) const {
    if (b < 0x80) return b;
    return high_[b - 0x80] ? high_[b - 0x80] : static_cast<char16_t>(b);
  }
  // The byte of c, or -1.
  int ToByte(char16_t c) const { return (*reverse_)[c] == kNone ? -1 : (*reverse_)[c]; }

 private:
  static constexpr std::uint16_t kNone = 0xFFFF;
  const char16_t* high_;
  std::unique_ptr<std::array<std::uint16_t, 65536>> reverse_;
};

const SingleByte& Ansi() {
  static const SingleByte table(plat::cp::k1252High);
  return table;
}
const SingleByte& Oem() {
  static const SingleByte table(plat::cp::k437High);
  return table;
}

// What Windows puts for a character the code page lacks, before falling back to the default
// character: the plain letter of an accented one, ASCII for the fullwidth forms, plain quotes
// and dashes.
char16_t BestFit(char16_t c) {
  if (c >= 0x00C0 && c <= 0x017F && plat::cp::kLatinBase[c - 0x00C0]) return static_cast<char16_t>(plat::cp::kLatinBase[c - 0x00C0]);
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char16_t>(c - 0xFF01 + 0x21);
  switch (c) {
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: return u'\'';
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: return u'"';
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return u'-';
    case 0x2039: return u'<';
    case 0x203A: return u'>';
    case 0x02C6: return u'^';
    case 0x02DC: return u'~';
    case 0x3000: return u' ';
    default: return 0;
  }
}

enum class Page { kAnsi, kOem, kUtf8, kNone };

Page Resolve(UINT cp) {
  switch (cp) {
    case CP_ACP: case CP_THREAD_ACP: case 1252: return Page::kAnsi;
    case CP_OEMCP: case 437: return Page::kOem;
    case CP_UTF8: return Page::kUtf8;
    default: return Page::kNone;
  }
}

// Decodes UTF-8 into out; an ill-formed sequence (its longest valid start) becomes one U+FFFD.
// Returns false at the first ill-formed sequence when strict.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::u16string& out) {
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    size_t need;
    char32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) { need = 1; c = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2; c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3; c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      if (strict) return false;
      out += u'\uFFFD';
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= need && i + k < n; ++k) {
      unsigned char cb = s[i + k];
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (cb < l || cb > h) break;
      c = (c << 6) | (cb & 0x3F);
    }
    if (k <= need) {
      if (strict) return false;
      out += u'\uFFFD';
      i += k;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += need + 1;
  }
  return true;
}

bool EncodeUtf8(const char16_t* s, size_t n, bool strict, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return false;
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// The combining mark of each precomposed letter U+00C0..U+00FF (0: none), for composing and
// decomposing text (WC_COMPOSITECHECK, MB_COMPOSITE).
constexpr char16_t kLatin1Marks[64] = {
    0x300, 0x301, 0x302, 0x303, 0x308, 0x30A, 0,     0x327, 0x300, 0x301, 0x302, 0x308, 0x300, 0x301, 0x302, 0x308,
    0,     0x303, 0x300, 0x301, 0x302, 0x303, 0x308, 0,     0,     0x300, 0x301, 0x302, 0x308, 0x301, 0,     0,
    0x300, 0x301, 0x302, 0x303, 0x308, 0x30A, 0,     0x327, 0x300, 0x301, 0x302, 0x308, 0x300, 0x301, 0x302, 0x308,
    0,     0x303, 0x300, 0x301, 0x302, 0x303, 0x308, 0,     0,     0x300, 0x301, 0x302, 0x308, 0x301, 0,     0x308,
};
struct Composite {
  char16_t composed, base, mark;
};
constexpr Composite kOtherComposites[] = {
    {0x0160, u'S', 0x30C}, {0x0161, u's', 0x30C}, {0x017D, u'Z', 0x30C}, {0x017E, u'z', 0x30C}, {0x0178, u'Y', 0x308},
};

bool IsCombining(char16_t c) { return c >= 0x0300 && c <= 0x036F; }

// The precomposed letter of base + mark, or 0.
char16_t Compose(char16_t base, char16_t mark) {
  for (unsigned i = 0; i < 64; ++i) {
    char16_t c = static_cast<char16_t>(0xC0 + i);
    if (kLatin1Marks[i] == mark && static_cast<char16_t>(plat::cp::kLatinBase[i]) == base) return c;
  }
  for (const Composite& k : kOtherComposites)
    if (k.base == base && k.mark == mark) return k.composed;
  return 0;
}

// Appends c, split into its base letter and combining mark when it has them.
void Decompose(char16_t c, std::u16string& out) {
  if (c >= 0xC0 && c <= 0xFF && kLatin1Marks[c - 0xC0]) {
    out += static_cast<char16_t>(plat::cp::kLatinBase[c - 0xC0]);
    out += kLatin1Marks[c - 0xC0];
    return;
  }
  for (const Composite& k : kOtherComposites) {
    if (k.composed == c) {
      out += k.base;
      out += k.mark;
      return;
    }
  }
  out += c;
}

// What WC_COMPOSITECHECK does with a letter and the combining mark after it: the precomposed
// letter when the code page has it, else what the flags say: WC_DISCARDNS drops the mark,
// WC_DEFAULTCHAR puts the default character for the pair, WC_SEPCHARS (the default) keeps both.
std::u16string ComposeForPage(const SingleByte& page, const char16_t* s, size_t n, DWORD flags) {
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (i + 1 < n && IsCombining(s[i + 1]) && !IsCombining(c)) {
      char16_t composed = Compose(c, s[i + 1]);
      if (composed && page.ToByte(composed) >= 0) {
        out += composed;
        ++i;
        continue;
      }
      if (flags & WC_DISCARDNS) {
        out += c;
        ++i;
        continue;
      }
      if (flags & WC_DEFAULTCHAR) {
        out += u'\uFFFF';  // no code page has this noncharacter: it becomes the default character
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// Single-byte encoding; a character the page lacks (after the best fit, when allowed) becomes the
// default character.
void EncodeSingle(const SingleByte& page, const char16_t* s, size_t n, bool bestFit, char defaultChar,
                  bool* usedDefault, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    int b = page.ToByte(c);
    if (b < 0 && bestFit) {
      char16_t fit = BestFit(c);
      if (fit) b = page.ToByte(fit);
    }
    if (b < 0) {
      // A surrogate pair is one character and gets one default character.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
      out += defaultChar;
      *usedDefault = true;
    } else {
      out += static_cast<char>(b);
    }
  }
}

}  // namespace

namespace plat {

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  EncodeUtf8(text.data(), text.size(), false, out);
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false, out);
  return out;
}

std::u16string FromAnsi(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += Ansi().ToWide(static_cast<unsigned char>(c));
  return out;
}

std::string ToAnsi(std::u16string_view text) {
  std::string out;
  bool used = false;
  EncodeSingle(Ansi(), text.data(), text.size(), true, '?', &used, out);
  return out;
}

}  // namespace plat

extern "C" {

UINT WINAPI GetACP() { return 1252; }
UINT WINAPI GetOEMCP() { return 437; }
BOOL WINAPI IsValidCodePage(UINT cp) { return cp == 1252 || cp == 437 || cp == CP_UTF8 ? TRUE : FALSE; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR mb, int cbMultiByte, LPWSTR wide,
                               int cchWideChar) {
  Page page = Resolve(codePage);
  if (page == Page::kNone || !mb || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !wide) ||
      (cchWideChar > 0 && static_cast<const void*>(mb) == static_cast<const void*>(wide))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD allowed = page == Page::kUtf8 ? MB_ERR_INVALID_CHARS
                                      : (MB_PRECOMPOSED | MB_COMPOSITE | MB_ERR_INVALID_CHARS | MB_USEGLYPHCHARS);
  if ((flags & ~allowed) != 0 || (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t n = cbMultiByte == -1 ? std::char_traits<char>::length(mb) + 1 : static_cast<size_t>(cbMultiByte);
  const auto* bytes = reinterpret_cast<const unsigned char*>(mb);
  std::u16string out;
  out.reserve(n);
  if (page == Page::kUtf8) {
    if (!DecodeUtf8(bytes, n, (flags & MB_ERR_INVALID_CHARS) != 0, out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    const SingleByte& table = page == Page::kAnsi ? Ansi() : Oem();
    bool glyphs = page == Page::kOem && (flags & MB_USEGLYPHCHARS);
    for (size_t i = 0; i < n; ++i) {
      unsigned char b = bytes[i];
      char16_t c;
      if (glyphs && b >= 0x01 && b < 0x20) c = k437Glyphs[b];
      else if (glyphs && b == 0x7F) c = k437Glyphs[0];
      else c = table.ToWide(b);
      if (flags & MB_COMPOSITE) Decompose(c, out);
      else out += c;
    }
  }
  if (out.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int count = static_cast<int>(out.size());
  if (cchWideChar == 0) return count;
  if (count > cchWideChar) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  out.copy(wide, out.size());
  return count;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWideChar, LPSTR mb,
                               int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  Page page = Resolve(codePage);
  if (page == Page::kNone || !wide || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !mb) ||
      (cbMultiByte > 0 && static_cast<const void*>(mb) == static_cast<const void*>(wide))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (page == Page::kUtf8) {
    if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    if (defaultChar || usedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  } else if ((flags & ~static_cast<DWORD>(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS |
                                          WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t n = cchWideChar == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(cchWideChar);
  std::string out;
  out.reserve(n);
  bool used = false;
  if (page == Page::kUtf8) {
    if (!EncodeUtf8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    char dflt = defaultChar ? defaultChar[0] : '?';
    const SingleByte& table = page == Page::kAnsi ? Ansi() : Oem();
    bool bestFit = (flags & WC_NO_BEST_FIT_CHARS) == 0;
    if (flags & WC_COMPOSITECHECK) {
      std::u16string composed = ComposeForPage(table, wide, n, flags);
      EncodeSingle(table, composed.data(), composed.size(), bestFit, dflt, &used, out);
    } else {
      EncodeSingle(table, wide, n, bestFit, dflt, &used, out);
    }
  }
  if (out.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int count = static_cast<int>(out.size());
  if (cbMultiByte == 0) {
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    return count;
  }
  if (count > cbMultiByte) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  out.copy(mb, out.size());
  if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  return count;
}

}  // extern "C"
