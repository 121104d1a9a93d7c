// SetupAPI's INF calls over the INF reader: a handle holds the parsed INF with its strings
// replaced, a context names a section and a line of it by index.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/devices/device_tree.h"
#include "platform/devices/inf_file.h"
#include "win/kernel.h"
#include "win/setupapi.h"

namespace {

// Filled once by SetupOpenInfFileW and not changed after it enters Handles(), so the section and
// line indexes kept in callers' contexts stay valid until the handle is closed. Its address is the
// HINF itself, and SetupCloseInfFile frees it.
struct OpenInf {
  devices::InfFile inf;  // keys and fields with their strings replaced
};

std::mutex& HandlesLock() {
  static std::mutex lock;
  return lock;
}

// Hold HandlesLock() around any use. An address is in the set from the end of SetupOpenInfFileW
// until SetupCloseInfFile takes it out.
std::set<const OpenInf*>& Handles() {
  static std::set<const OpenInf*> handles;
  return handles;
}

// The open INF behind a handle; null for anything that is no open INF handle.
const OpenInf* Lookup(const void* handle) {
  std::lock_guard<std::mutex> hold(HandlesLock());
  // The pointer is compared by value and not dereferenced, so INVALID_HANDLE_VALUE or a stray
  // address is simply not found.
  auto it = Handles().find(static_cast<const OpenInf*>(handle));
  return it == Handles().end() ? nullptr : *it;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A colon counts as a path, so "C:x.inf" is opened as given and not looked for in the Windows
// folders.
bool HasPath(std::u16string_view name) { return name.find_first_of(u"\\/:") != std::u16string_view::npos; }

std::u16string Folder(UINT(WINAPI* get)(LPWSTR, UINT)) {
  WCHAR dir[MAX_PATH] = {};
  UINT n = get(dir, MAX_PATH);
  // These calls return the size they need when the buffer is too short, so a result of MAX_PATH or
  // more means no path was delivered. That case and 0 both give an empty string.
  return n && n < MAX_PATH ? std::u16string(dir, n) : std::u16string();
}

// The line a context names, or null (ERROR_INVALID_HANDLE / ERROR_INVALID_PARAMETER set).
const devices::InfLine* LineOf(const INFCONTEXT* context, const devices::InfSection** section = nullptr) {
  if (!context) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const OpenInf* open = Lookup(context->Inf);
  if (!open) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A context is caller memory, so its indexes are checked on each use. The section test must come
  // first because the line test indexes with it.
  if (context->Section >= open->inf.sections.size() ||
      context->Line >= open->inf.sections[context->Section].lines.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (section) *section = &open->inf.sections[context->Section];
  return &open->inf.sections[context->Section].lines[context->Line];
}

BOOL Answer(const std::u16string& text, PWSTR buffer, DWORD size, PDWORD required) {
  // Counts the terminator, so "abc" needs 4. It goes to `required` before the buffer is judged,
  // which lets a caller that gets ERROR_INSUFFICIENT_BUFFER allocate and retry.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (required) *required = needed;
  // No buffer with size 0 is a length query and succeeds; no buffer with a nonzero size is a
  // contradiction and fails.
  if (!buffer) {
    if (size) return Fail(ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, text.c_str(), needed * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// From the line after `from` on, the first whose key is `key` (any line without a key).
BOOL FindFrom(const INFCONTEXT& at, UINT from, PCWSTR key, PINFCONTEXT out) {
  const OpenInf* open = Lookup(at.Inf);
  if (!open) return Fail(ERROR_INVALID_HANDLE);
  if (at.Section >= open->inf.sections.size()) return Fail(ERROR_INVALID_PARAMETER);
  const auto& lines = open->inf.sections[at.Section].lines;
  // The search includes `from` itself: SetupFindFirstLineW passes 0, SetupFindNextMatchLineW the
  // line after its context. A null key matches every line, with or without a key.
  for (std::size_t i = from; i < lines.size(); ++i)
    if (!key || devices::SameText(lines[i].key, key)) {
      INFCONTEXT found = at;
      found.Line = static_cast<UINT>(i);
      *out = found;
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
  return Fail(ERROR_LINE_NOT_FOUND);
}

// Accepts an optional sign, then decimal digits or 0x and hexadecimal digits, with nothing before
// or after. "0x1F" gives 31, "-0x1" gives -1, and "12a" fails because digit 10 is not below base
// 10. `value` is written only on success.
bool ParseInt(std::u16string_view text, INT* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  unsigned base = 10;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // Catches empty text, a lone sign and a bare "0x", which would otherwise come out as 0.
  if (i >= text.size()) return false;
  unsigned long long n = 0;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    unsigned digit = c >= u'0' && c <= u'9'   ? unsigned(c - u'0')
                     : c >= u'a' && c <= u'f' ? unsigned(c - u'a' + 10)
                     : c >= u'A' && c <= u'F' ? unsigned(c - u'A' + 10)
                                              : 99u;
    if (digit >= base) return false;
    n = n * base + digit;
    // Testing inside the loop keeps n within 32 bits before the next multiplication, so the 64-bit
    // accumulator can't overflow however long the text is.
    if (n > 0xFFFFFFFFull) return false;
  }
  // Hexadecimal fields name bit patterns: 0xFFFFFFFF is -1.
  auto bits = static_cast<std::uint32_t>(n);
  // Decimal must fit a signed INT: -2147483648 passes, 2147483648 does not.
  if (base == 10 && n > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  *value = static_cast<INT>(negative ? 0u - bits : bits);
  return true;
}

}  // namespace

extern "C" {

HINF WINAPI SetupOpenInfFileW(PCWSTR fileName, PCWSTR infClass, DWORD style, PUINT errorLine) {
  if (errorLine) *errorLine = 0;
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::u16string> candidates;
  if (HasPath(fileName)) {
    candidates.push_back(fileName);
  } else {
    // A bare name is tried in the Windows INF folder first, then in the system folder.
    candidates.push_back(Folder(GetWindowsDirectoryW) + u"\\inf\\" + fileName);
    candidates.push_back(Folder(GetSystemDirectoryW) + u"\\" + fileName);
  }
  std::vector<std::uint8_t> bytes;
  DWORD status = ERROR_FILE_NOT_FOUND;
  for (const auto& path : candidates) {
    status = devices::ReadInfBytes(path, &bytes);
    // Only a missing file moves on to the next candidate. One that exists but can't be read ends
    // the search with its own error.
    if (status != ERROR_FILE_NOT_FOUND) break;
  }
  if (status) {
    SetLastError(status);
    return INVALID_HANDLE_VALUE;
  }
  devices::InfFile raw;
  unsigned line = 0;
  status = devices::ParseInf(bytes.data(), bytes.size(), &raw, &line);
  if (!status && !(style & INF_STYLE_WIN4)) status = ERROR_WRONG_INF_STYLE;
  if (!status && infClass && !devices::SameText(raw.Value(u"Version", u"Class"), infClass))
    status = ERROR_CLASS_MISMATCH;
  if (status) {
    if (errorLine) *errorLine = line;
    SetLastError(status);
    return INVALID_HANDLE_VALUE;
  }
  auto* open = new OpenInf;
  for (const auto& section : raw.sections) {
    devices::InfSection s{section.name, {}};
    // [Strings] is copied as it stands, since it is the source of the replacements. The other
    // sections expand against `raw`, so it doesn't matter where [Strings] comes in the file.
    bool strings = devices::SameText(section.name, u"Strings");
    for (const auto& l : section.lines) {
      devices::InfLine expanded{strings ? l.key : raw.Expand(l.key), {}};
      for (const auto& v : l.values) expanded.values.push_back(strings ? v : raw.Expand(v));
      s.lines.push_back(std::move(expanded));
    }
    open->inf.sections.push_back(std::move(s));
  }
  std::lock_guard<std::mutex> hold(HandlesLock());
  // Registered last, so a handle can't be looked up before its sections are complete.
  Handles().insert(open);
  SetLastError(ERROR_SUCCESS);
  return open;
}

void WINAPI SetupCloseInfFile(HINF handle) {
  const OpenInf* open = nullptr;
  {
    // Finding and erasing under one lock lets a single caller win the handle. A second close, or
    // one of INVALID_HANDLE_VALUE, finds nothing and returns.
    std::lock_guard<std::mutex> hold(HandlesLock());
    auto it = Handles().find(static_cast<const OpenInf*>(handle));
    if (it == Handles().end()) return;
    open = *it;
    Handles().erase(it);
  }
  delete open;
}

BOOL WINAPI SetupFindFirstLineW(HINF handle, PCWSTR section, PCWSTR key, PINFCONTEXT context) {
  if (!section || !context) return Fail(ERROR_INVALID_PARAMETER);
  const OpenInf* open = Lookup(handle);
  if (!open) return Fail(ERROR_INVALID_HANDLE);
  // A missing section gives the same ERROR_LINE_NOT_FOUND as a missing key; SetupGetLineCountW is
  // the call that tells them apart.
  for (std::size_t i = 0; i < open->inf.sections.size(); ++i)
    if (devices::SameText(open->inf.sections[i].name, section)) {
      INFCONTEXT at{handle, handle, static_cast<UINT>(i), 0};
      return FindFrom(at, 0, key, context);
    }
  return Fail(ERROR_LINE_NOT_FOUND);
}

BOOL WINAPI SetupFindNextLine(const INFCONTEXT* in, PINFCONTEXT out) { return SetupFindNextMatchLineW(in, nullptr, out); }

BOOL WINAPI SetupFindNextMatchLineW(const INFCONTEXT* in, PCWSTR key, PINFCONTEXT out) {
  if (!in || !out) return Fail(ERROR_INVALID_PARAMETER);
  // Works on a copy, so `in` and `out` may be the same context. From the last line the search
  // starts past the end and gives ERROR_LINE_NOT_FOUND.
  INFCONTEXT at = *in;
  return FindFrom(at, at.Line + 1, key, out);
}

// Failure is -1 because 0 is a real answer, for a section with a header and no lines.
LONG WINAPI SetupGetLineCountW(HINF handle, PCWSTR section) {
  const OpenInf* open = Lookup(handle);
  if (!open || !section) {
    SetLastError(open ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return -1;
  }
  if (const devices::InfSection* s = open->inf.Find(section)) {
    SetLastError(ERROR_SUCCESS);
    return static_cast<LONG>(s->lines.size());
  }
  SetLastError(ERROR_SECTION_NOT_FOUND);
  return -1;
}

// The key is not counted: "a=1,,3" has 3 fields. SplitLine stores at least one value per line, so
// 0 means an error here.
DWORD WINAPI SetupGetFieldCount(const INFCONTEXT* context) {
  const devices::InfLine* line = LineOf(context);
  if (!line) return 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(line->values.size());
}

BOOL WINAPI SetupGetStringFieldW(const INFCONTEXT* context, DWORD index, PWSTR buffer, DWORD size, PDWORD required) {
  const devices::InfLine* line = LineOf(context);
  if (!line) return FALSE;
  // Index 0 is the key and 1 to the number of values are the fields, so an index equal to the
  // count is still valid.
  if (index > line->values.size()) return Fail(ERROR_INVALID_PARAMETER);
  return Answer(index == 0 ? line->key : line->values[index - 1], buffer, size, required);
}

BOOL WINAPI SetupGetLineTextW(const INFCONTEXT* context, HINF handle, PCWSTR section, PCWSTR key, PWSTR buffer,
                              DWORD size, PDWORD required) {
  INFCONTEXT found{};
  if (!context) {
    // Unlike SetupFindFirstLineW, this needs a key, since a null one would match the section's
    // first line. With a context given, handle, section and key are ignored.
    if (!section || !key) return Fail(ERROR_INVALID_PARAMETER);
    if (!SetupFindFirstLineW(handle, section, key, &found)) return FALSE;
    context = &found;
  }
  const devices::InfLine* line = LineOf(context);
  if (!line) return FALSE;
  std::u16string text;
  // Quotes were removed in parsing and are not put back, so the fields "a" and "b,c" read as
  // a,b,c.
  for (std::size_t i = 0; i < line->values.size(); ++i) text += (i ? u"," : u"") + line->values[i];
  return Answer(text, buffer, size, required);
}

BOOL WINAPI SetupGetIntField(const INFCONTEXT* context, DWORD index, PINT value) {
  const devices::InfLine* line = LineOf(context);
  if (!line) return FALSE;
  if (!value || index > line->values.size()) return Fail(ERROR_INVALID_PARAMETER);
  INT n = 0;
  if (!ParseInt(index == 0 ? line->key : line->values[index - 1], &n)) return Fail(ERROR_INVALID_DATA);
  *value = n;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"
