// Text helpers of the setup engine: copies cut to a fixed buffer, and replacement of every match.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "win/base.h"

// Copies from into to (cch characters with the terminator), cutting what does not fit.
inline void CopyCut(std::u16string_view from, LPWSTR to, size_t cch) {
  if (cch == 0) return;
  size_t n = from.size() < cch - 1 ? from.size() : cch - 1;
  std::memcpy(to, from.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

// Replaces every occurrence of what in text; the replacement is not searched again.
inline void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with) {
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}
