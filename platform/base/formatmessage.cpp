// FormatMessage: system messages and message strings with inserts.
#include <cstring>
#include <string>
#include <vector>

#include "format.h"
#include "messages.h"
#include "plat/text.h"
#include "win/base.h"

namespace {

// Inserts read from an array of pointer-sized values, starting at one of them.
class ArrayArgs : public plat::fmt::Args {
 public:
  ArrayArgs(const DWORD_PTR* values, size_t count, size_t start) : values_(values), count_(count), next_(start) {}
  std::int32_t Int() override { return static_cast<std::int32_t>(Next()); }
  std::int64_t Int64() override { return static_cast<std::int64_t>(Next()); }
  const void* Pointer() override { return reinterpret_cast<const void*>(Next()); }
  double Double() override {
    DWORD_PTR v = Next();
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }

 private:
  DWORD_PTR Next() { return next_ < count_ ? values_[next_++] : 0; }
  const DWORD_PTR* values_;
  size_t count_;
  size_t next_;
};

constexpr size_t kUnbounded = static_cast<size_t>(-1);
// Windows's limit on a formatted message: 64 KB.
constexpr size_t kMaxBytes = 64 * 1024;

template <class C>
bool IsDigit(C c) {
  return c >= C('0') && c <= C('9');
}

// Reads "%N" or "%NN" and an optional "!format!" at p (just after the %). Returns false when p
// holds no insert.
template <class C>
bool ParseInsert(const C*& p, unsigned* index, std::basic_string<C>* format, std::basic_string<C>* raw) {
  if (!IsDigit(*p) || *p == C('0')) return false;
  const C* start = p;
  *index = static_cast<unsigned>(*p++ - C('0'));
  if (IsDigit(*p)) *index = *index * 10 + static_cast<unsigned>(*p++ - C('0'));
  format->clear();
  if (*p == C('!')) {
    const C* end = p + 1;
    while (*end && *end != C('!')) ++end;
    if (*end == C('!')) {
      format->assign(p + 1, end);
      p = end + 1;
    }
  }
  raw->assign(start - 1, p);
  return true;
}

// How many argument slots the text's inserts read (an insert's * widths read the slots after it).
template <class C>
size_t SlotsUsed(const C* text) {
  size_t slots = 0;
  for (const C* p = text; *p;) {
    if (*p++ != C('%')) continue;
    unsigned index;
    std::basic_string<C> format, raw;
    if (!ParseInsert(p, &index, &format, &raw)) {
      if (*p) ++p;
      continue;
    }
    size_t stars = 0;
    for (C c : format) stars += c == C('*');
    slots = std::max(slots, index + stars);
  }
  return slots;
}

// Returns 0 or the error of a bad insert.
template <class C>
DWORD FormatInsert(const std::basic_string<C>& insertFormat, const DWORD_PTR* values, size_t count, unsigned index,
                  std::basic_string<C>& out) {
  std::basic_string<C> format(1, C('%'));
  format += insertFormat.empty() ? std::basic_string<C>(1, C('s')) : insertFormat;
  ArrayArgs args(values, count, index - 1);
  plat::fmt::Sink<C> measure{nullptr, 0};
  if (!plat::fmt::Format(measure, format.c_str(), args, false)) return ERROR_INVALID_PARAMETER;
  if ((out.size() + measure.count) * sizeof(C) >= kMaxBytes) return ERROR_INSUFFICIENT_BUFFER;
  std::basic_string<C> text(measure.count, C('\0'));
  ArrayArgs again(values, count, index - 1);
  plat::fmt::Sink<C> sink{text.data(), text.size()};
  plat::fmt::Format(sink, format.c_str(), again, false);
  out += text;
  return 0;
}

// Breaks lines longer than width at their last blank (or at width when there is none).
template <class C>
std::basic_string<C> Wrap(const std::basic_string<C>& text, size_t width) {
  std::basic_string<C> out;
  size_t lineStart = 0;
  for (C c : text) {
    out += c;
    if (c == C('\n')) {
      lineStart = out.size();
      continue;
    }
    if (out.size() - lineStart > width) {
      size_t blank = out.find_last_of(C(' '), out.size() - 1);
      if (blank != std::basic_string<C>::npos && blank > lineStart) {
        out.replace(blank, 1, std::basic_string<C>{C('\r'), C('\n')});
        lineStart = blank + 2;
      } else {
        out.insert(out.size() - 1, std::basic_string<C>{C('\r'), C('\n')});
        lineStart = out.size() - 1;
      }
    }
  }
  return out;
}

bool KnownLanguage(DWORD lang) {
  // Neutral, the user's and the system's default, and English: the machine's messages are English.
  return lang == 0 || lang == 0x0400 || lang == 0x0800 || PRIMARYLANGID(lang) == 0x09;
}

template <class C>
DWORD FormatMessageT(DWORD flags, LPCVOID source, DWORD id, DWORD lang, C* buffer, DWORD size, va_list* args) {
  constexpr DWORD kSources = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD from = flags & kSources;
  if (!buffer || from == 0 || ((flags & FORMAT_MESSAGE_FROM_STRING) && from != FORMAT_MESSAGE_FROM_STRING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::basic_string<C> text;
  if (from == FORMAT_MESSAGE_FROM_STRING) {
    if (!source) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    text = static_cast<const C*>(source);
  } else {
    // The platform's modules carry no message tables; only the system's messages exist.
    if (!(from & FORMAT_MESSAGE_FROM_SYSTEM)) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return 0;
    }
    if (!KnownLanguage(lang)) {
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return 0;
    }
    const char* message = plat::SystemMessageText(id);
    if (!message) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    std::string m = std::string(message) + "\r\n";
    text.assign(m.begin(), m.end());
  }

  size_t width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  if (width) {
    // The text's own line breaks give way to the width; only %n breaks lines then.
    std::basic_string<C> joined;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == C('\r') && i + 1 < text.size() && text[i + 1] == C('\n')) ++i;
      joined += (text[i] == C('\r') || text[i] == C('\n')) ? C(' ') : text[i];
    }
    text = joined;
  }

  bool inserts = !(flags & FORMAT_MESSAGE_IGNORE_INSERTS);
  std::vector<DWORD_PTR> collected;
  const DWORD_PTR* values = nullptr;
  size_t count = kUnbounded;
  if (inserts) {
    size_t slots = SlotsUsed(text.c_str());
    if (slots && !args) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      values = reinterpret_cast<const DWORD_PTR*>(args);
    } else if (slots) {
      // Each argument of the list takes one pointer-sized slot.
      for (size_t i = 0; i < slots; ++i) collected.push_back(va_arg(*args, DWORD_PTR));
      values = collected.data();
      count = collected.size();
    }
  }

  std::basic_string<C> out;
  for (const C* p = text.c_str(); *p;) {
    if (*p != C('%')) {
      out += *p++;
      continue;
    }
    ++p;
    unsigned index;
    std::basic_string<C> insertFormat, raw;
    if (ParseInsert(p, &index, &insertFormat, &raw)) {
      if (!inserts) {
        out += raw;
      } else if (DWORD error = FormatInsert(insertFormat, values, count, index, out)) {
        SetLastError(error);
        return 0;
      }
      continue;
    }
    C c = *p;
    if (!c) break;
    ++p;
    if (c == C('0')) break;  // the text ends here, without its line break
    if (!inserts) {
      // The escapes stay as they are too, so that the text can be formatted later.
      out += C('%');
      out += c;
      continue;
    }
    switch (c) {
      case C('n'): out += C('\r'); out += C('\n'); break;
      case C('r'): out += C('\r'); break;
      case C('t'): out += C('\t'); break;
      default: out += c; break;  // %% %. %! and "% "
    }
  }
  if (width && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) out = Wrap(out, width);

  if ((out.size() + 1) * sizeof(C) > kMaxBytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  DWORD length = static_cast<DWORD>(out.size());
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    size_t chars = std::max<size_t>(out.size() + 1, size);
    auto* block = static_cast<C*>(LocalAlloc(LMEM_FIXED, chars * sizeof(C)));
    if (!block) return 0;
    std::memcpy(block, out.c_str(), (out.size() + 1) * sizeof(C));
    *reinterpret_cast<C**>(buffer) = block;
    return length;
  }
  if (out.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(C));
  return length;
}

}  // namespace

extern "C" {

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD lang, LPWSTR buffer, DWORD size,
                            va_list* args) {
  return FormatMessageT<WCHAR>(flags, source, id, lang, buffer, size, args);
}

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD lang, LPSTR buffer, DWORD size,
                            va_list* args) {
  return FormatMessageT<char>(flags, source, id, lang, buffer, size, args);
}

}  // extern "C"
