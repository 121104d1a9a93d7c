// Text helpers of the platform's own code and of tests (the package uses the Win32 functions):
// UTF-16 <-> UTF-8, code page 1252 (the machine's ANSI code page), case mapping and word
// comparison shared by every text function of the platform.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Code page 1252. Characters it lacks become '?'.
std::u16string FromAnsi(std::string_view text);
std::string ToAnsi(std::u16string_view text);

// Simple (one-to-one) case mapping; see win/base.h for the scripts covered.
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
bool IsLetterChar(char16_t c);
bool IsDigitChar(char16_t c);  // ASCII and fullwidth digits
bool IsSpaceChar(char16_t c);

// Word comparison as lstrcmpW/CompareStringW do it; negative, zero or positive.
int CompareWords(std::u16string_view a, std::u16string_view b, bool ignoreCase, bool stringSort = false);
// Code-unit comparison, optionally after upper-casing both sides.
int CompareOrdinal(std::u16string_view a, std::u16string_view b, bool ignoreCase);

}  // namespace plat
