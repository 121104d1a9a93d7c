// Formats random message texts with FormatMessage (inserts, escapes, widths, printf formats), whose
// inserts run through the platform's printf engine.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "win/base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Every argument is a terminated text, whichever way an insert reads it.
  static const char16_t kText[] = u"fuzz\0\0";
  DWORD_PTR args[128];
  for (DWORD_PTR& a : args) a = reinterpret_cast<DWORD_PTR>(kText);
  DWORD flags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | (data[0] & FORMAT_MESSAGE_MAX_WIDTH_MASK);
  if (data[1] & 1) flags |= FORMAT_MESSAGE_IGNORE_INSERTS;
  if (data[1] & 2) flags |= FORMAT_MESSAGE_ALLOCATE_BUFFER;
  bool wide = (data[1] & 4) != 0;
  DWORD bufferSize = data[1] & 0x80 ? 64 : 4096;
  auto* va = reinterpret_cast<va_list*>(args);
  if (wide) {
    std::u16string text((size - 2) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
    text = text.c_str();
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
      LPWSTR out = nullptr;
      if (FormatMessageW(flags, text.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&out), 0, va)) LocalFree(out);
    } else {
      std::u16string out(bufferSize, u'\0');
      DWORD n = FormatMessageW(flags, text.c_str(), 0, 0, out.data(), bufferSize, va);
      if (n >= bufferSize || (n && out[n] != 0)) std::abort();
    }
  } else {
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text = text.c_str();
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
      LPSTR out = nullptr;
      if (FormatMessageA(flags, text.c_str(), 0, 0, reinterpret_cast<LPSTR>(&out), 0, va)) LocalFree(out);
    } else {
      std::string out(bufferSize, '\0');
      DWORD n = FormatMessageA(flags, text.c_str(), 0, 0, out.data(), bufferSize, va);
      if (n >= bufferSize || (n && out[n] != 0)) std::abort();
    }
  }
  return 0;
}
