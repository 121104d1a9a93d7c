#include "codepage_tables.h"
#include "plat/text.h"

namespace plat {
namespace {

// Ranges where upper and lower case alternate: even code upper, odd lower (or the reverse).
struct Alternating {
  char16_t first, last;  // inclusive, first is an upper-case letter
};
constexpr Alternating kAlternating[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177}, {0x0179, 0x017E},
    {0x0182, 0x0185}, {0x0187, 0x0188}, {0x018B, 0x018C}, {0x0191, 0x0192}, {0x0198, 0x0199},
    {0x01A0, 0x01A5}, {0x01A7, 0x01A8}, {0x01AC, 0x01AD}, {0x01AF, 0x01B0}, {0x01B3, 0x01B6},
    {0x01B8, 0x01B9}, {0x01BC, 0x01BD}, {0x01CD, 0x01DC}, {0x01DE, 0x01EF}, {0x01F4, 0x01F5},
    {0x01F8, 0x021F}, {0x0222, 0x0233}, {0x03D8, 0x03EF}, {0x0460, 0x0481}, {0x048A, 0x04BF},
    {0x04C1, 0x04CE}, {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF},
};

// Ranges whose lower case is the upper case plus a fixed offset.
struct Shifted {
  char16_t first, last;  // upper-case range
  int offset;
};
constexpr Shifted kShifted[] = {
    {u'A', u'Z', 32},      {0x00C0, 0x00D6, 32},  {0x00D8, 0x00DE, 32},  {0x0386, 0x0386, 38},
    {0x0388, 0x038A, 37},  {0x038C, 0x038C, 64},  {0x038E, 0x038F, 63},  {0x0391, 0x03A1, 32},
    {0x03A3, 0x03AB, 32},  {0x0400, 0x040F, 80},  {0x0410, 0x042F, 32},  {0x0531, 0x0556, 48},
    {0xFF21, 0xFF3A, 32},
};

// Pairs that fit no pattern.
struct Pair {
  char16_t upper, lower;
};
constexpr Pair kPairs[] = {
    {0x0178, 0x00FF}, {0x0181, 0x0253}, {0x0186, 0x0254}, {0x0189, 0x0256}, {0x018A, 0x0257},
    {0x018E, 0x01DD}, {0x018F, 0x0259}, {0x0190, 0x025B}, {0x0193, 0x0260}, {0x0194, 0x0263},
    {0x0196, 0x0269}, {0x0197, 0x0268}, {0x019C, 0x026F}, {0x019D, 0x0272}, {0x019F, 0x0275},
    {0x01A9, 0x0283}, {0x01AE, 0x0288}, {0x01B1, 0x028A}, {0x01B2, 0x028B}, {0x01B7, 0x0292},
    {0x01C4, 0x01C6}, {0x01C7, 0x01C9}, {0x01CA, 0x01CC}, {0x01F1, 0x01F3}, {0x04C0, 0x04CF},
};

// Letters without a case of their own (besides those with one): feminine and masculine ordinals,
// micro sign, sharp s, kra, final sigma and the scripts without case that the package may show.
struct Range {
  char16_t first, last;
};
constexpr Range kCaselessLetters[] = {
    {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA}, {0x00DF, 0x00DF}, {0x0138, 0x0138},
    {0x0149, 0x0149}, {0x017F, 0x0180}, {0x01BA, 0x01BB}, {0x01C0, 0x01C3}, {0x0250, 0x02AF},
    {0x0390, 0x0390}, {0x03B0, 0x03B0}, {0x03C2, 0x03C2}, {0x05D0, 0x05EA}, {0x0620, 0x064A},
    {0x0E01, 0x0E30}, {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xAC00, 0xD7A3}, {0xFF66, 0xFF9D},
};

}  // namespace

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  for (const Shifted& r : kShifted)
    if (c >= r.first && c <= r.last) return static_cast<char16_t>(c + r.offset);
  for (const Alternating& r : kAlternating)
    if (c >= r.first && c <= r.last) return ((c - r.first) % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
  for (const Pair& p : kPairs)
    if (p.upper == c) return p.lower;
  // Titlecase digraphs lower to the lower-case one.
  if (c == 0x01C5 || c == 0x01C8 || c == 0x01CB || c == 0x01F2) return static_cast<char16_t>(c + 1);
  return c;
}

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c == 0x03C2) return 0x03A3;  // final sigma
  for (const Shifted& r : kShifted)
    if (c >= r.first + r.offset && c <= r.last + r.offset) return static_cast<char16_t>(c - r.offset);
  for (const Alternating& r : kAlternating)
    if (c > r.first && c <= r.last && (c - r.first) % 2 == 1) return static_cast<char16_t>(c - 1);
  for (const Pair& p : kPairs)
    if (p.lower == c) return p.upper;
  if (c == 0x01C5 || c == 0x01C8 || c == 0x01CB || c == 0x01F2) return static_cast<char16_t>(c - 1);
  return c;
}

bool IsLetterChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  if (c == 0x00D7 || c == 0x00F7) return false;  // multiplication and division signs
  if (UpperChar(c) != c || LowerChar(c) != c) return true;
  for (const Range& r : kCaselessLetters)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool IsDigitChar(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= 0xFF10 && c <= 0xFF19); }

bool IsSpaceChar(char16_t c) {
  return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x00A0 || c == 0x2028 || c == 0x2029 ||
         c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

namespace {

bool IsWeightless(char16_t c) { return c == u'-' || c == u'\'' || c == 0x00AD; }

// An accented Latin letter weighs as its plain letter first; the accent counts on the next level.
char16_t BaseLetter(char16_t c) {
  if (c >= 0x00C0 && c <= 0x017F && cp::kLatinBase[c - 0x00C0]) return static_cast<char16_t>(cp::kLatinBase[c - 0x00C0]);
  return c;
}

// Primary weight: the class (symbols, digits, letters) then the case-folded character.
unsigned Primary(char16_t c) {
  unsigned cls;
  if (IsDigitChar(c)) {
    cls = 1;
    if (c >= 0xFF10) c = static_cast<char16_t>(c - 0xFF10 + u'0');
  } else if (IsLetterChar(c)) {
    cls = 2;
    c = LowerChar(BaseLetter(c));
    if (c >= 0xFF41 && c <= 0xFF5A) c = static_cast<char16_t>(c - 0xFF41 + u'a');
  } else {
    cls = 0;
  }
  return (cls << 16) | c;
}

int Sign(long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

int CompareWords(std::u16string_view a, std::u16string_view b, bool ignoreCase, bool stringSort) {
  // First level: the characters without case, skipping the weightless ones in a word sort.
  size_t i = 0, j = 0;
  for (;;) {
    if (!stringSort) {
      while (i < a.size() && IsWeightless(a[i])) ++i;
      while (j < b.size() && IsWeightless(b[j])) ++j;
    }
    if (i == a.size() || j == b.size()) break;
    unsigned pa = Primary(a[i]), pb = Primary(b[j]);
    if (pa != pb) return pa < pb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // The texts are equal on the first level, so both have the same characters that weigh.
  std::u16string sa, sb;
  for (char16_t c : a)
    if (stringSort || !IsWeightless(c)) sa += c;
  for (char16_t c : b)
    if (stringSort || !IsWeightless(c)) sb += c;
  // Second level: accents, the plain letter first.
  for (size_t k = 0; k < sa.size() && k < sb.size(); ++k) {
    char16_t la = LowerChar(sa[k]), lb = LowerChar(sb[k]);
    if (la == lb) continue;
    bool plainA = BaseLetter(la) == la, plainB = BaseLetter(lb) == lb;
    if (plainA != plainB) return plainA ? -1 : 1;
    return la < lb ? -1 : 1;
  }
  // Third level: case, lower before upper, at the first place the texts differ in it.
  if (!ignoreCase) {
    for (size_t k = 0; k < sa.size() && k < sb.size(); ++k) {
      if (sa[k] == sb[k]) continue;
      bool ua = LowerChar(sa[k]) != sa[k], ub = LowerChar(sb[k]) != sb[k];
      if (ua != ub) return ua ? 1 : -1;
      return Sign(static_cast<long>(sa[k]) - static_cast<long>(sb[k]));
    }
  }
  // Last level: the weightless characters, by where they stand and what they are.
  if (!stringSort) {
    std::u16string wa, wb;
    for (size_t k = 0; k < a.size(); ++k)
      if (IsWeightless(a[k])) { wa += static_cast<char16_t>(k); wa += a[k]; }
    for (size_t k = 0; k < b.size(); ++k)
      if (IsWeightless(b[k])) { wb += static_cast<char16_t>(k); wb += b[k]; }
    int r = wa.compare(wb);
    if (r != 0) return Sign(r);
  }
  return 0;
}

int CompareOrdinal(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t k = 0; k < n; ++k) {
    char16_t ca = ignoreCase ? UpperChar(a[k]) : a[k];
    char16_t cb = ignoreCase ? UpperChar(b[k]) : b[k];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace plat
