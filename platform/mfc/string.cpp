// CString.
#include "mfc/string.h"

#include <algorithm>
#include <vector>

#include "mfc/app.h"
#include "win/crt.h"
#include "win/kernel.h"

namespace {

// A null set counts as empty and matches nothing.
bool InSet(WCHAR ch, LPCWSTR set) {
  for (; set && *set; ++set)
    if (*set == ch) return true;
  return false;
}

bool IsBlank(WCHAR ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == u'\v' || ch == u'\f'; }

std::u16string Upper(std::u16string s) {
  if (!s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

std::u16string FormatArgs(LPCWSTR format, va_list args) {
  if (!format) return {};
  // Counting uses up a va_list, so it works on a copy and the original stays fresh for the second
  // pass.
  va_list counting;
  va_copy(counting, args);
  int n = _vscwprintf(format, counting);
  va_end(counting);
  if (n <= 0) return {};
  // One extra place holds the terminator. For "%d" with 42, n is 2, the buffer has 3 characters,
  // and the resize below cuts it back to 2.
  std::u16string out(static_cast<size_t>(n) + 1, u'\0');
  int written = _vsnwprintf(out.data(), out.size(), format, args);
  out.resize(written < 0 ? static_cast<size_t>(n) : static_cast<size_t>(written));
  return out;
}

}  // namespace

CString::CString(LPCSTR s) {
  if (!s || !*s) return;
  // With a length of -1 the count includes the terminator: "abc" gives 4, is converted into 4
  // places and is then cut to 3. A count of 1 or less means failure or no text.
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 1) return;
  s_.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, s, -1, s_.data(), n);
  s_.resize(static_cast<size_t>(n - 1));
}

// Compares by code unit, with null taken as empty. The Collate pair follows the user's locale
// instead, so the two can order strings differently.
int CString::Compare(LPCWSTR s) const { return s_.compare(s ? s : u""); }

int CString::CompareNoCase(LPCWSTR s) const { return Upper(s_).compare(Upper(s ? s : u"")); }

int CString::Collate(LPCWSTR s) const { return lstrcmpW(s_.c_str(), s ? s : u""); }

int CString::CollateNoCase(LPCWSTR s) const { return lstrcmpiW(s_.c_str(), s ? s : u""); }

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  // Clamping keeps the subtraction from going below zero: Right(10) of "abc" is the whole string.
  count = std::clamp(count, 0, GetLength());
  return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  // Out-of-range values are clipped and never fail. For "hello", Mid(3, 10) becomes first 3 and
  // count 2, giving "lo"; Mid(9, 1) becomes first 5 and count 0, giving an empty string.
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

// Takes the leading run of characters in the set. A null set gives an empty string here, but the
// whole string in SpanExcluding.
CString CString::SpanIncluding(LPCWSTR set) const {
  size_t n = 0;
  while (n < s_.size() && InSet(s_[n], set)) ++n;
  return CString(s_.substr(0, n));
}

CString CString::SpanExcluding(LPCWSTR set) const {
  size_t n = 0;
  while (n < s_.size() && !InSet(s_[n], set)) ++n;
  return CString(s_.substr(0, n));
}

int CString::Find(WCHAR ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t at = s_.find(ch, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCWSTR sub, int start) const {
  // Unlike the search for a character, start may equal the length, where an empty text is still
  // found.
  if (!sub || start < 0 || start > GetLength()) return -1;
  size_t at = s_.find(sub, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(WCHAR ch) const {
  size_t at = s_.rfind(ch);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(LPCWSTR set) const {
  for (size_t i = 0; i < s_.size(); ++i)
    if (InSet(s_[i], set)) return static_cast<int>(i);
  return -1;
}

int CString::Replace(WCHAR oldCh, WCHAR newCh) {
  int n = 0;
  for (auto& c : s_)
    if (c == oldCh) c = newCh, ++n;
  return n;
}

int CString::Replace(LPCWSTR oldText, LPCWSTR newText) {
  // An empty search text would match at every position without moving forward, so the loop would
  // not end.
  if (!oldText || !*oldText) return 0;
  std::u16string from(oldText), to(newText ? newText : u"");
  std::u16string out;
  int n = 0;
  size_t pos = 0;
  // The search runs on the unchanged original and goes on behind each match, so replaced text is
  // not searched again: "aa" with "a" replaced by "aa" gives "aaaa" and a count of 2.
  for (size_t at; (at = s_.find(from, pos)) != std::u16string::npos; pos = at + from.size(), ++n)
    out.append(s_, pos, at - pos).append(to);
  if (n) {
    // Adds what follows the last match. With no match the string is left as it was.
    out.append(s_, pos, std::u16string::npos);
    s_ = std::move(out);
  }
  return n;
}

int CString::Remove(WCHAR ch) {
  size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, WCHAR ch) { return Insert(index, std::u16string(1, ch).c_str()); }

int CString::Insert(int index, LPCWSTR s) {
  // A negative index inserts at the front and one past the end appends.
  index = std::clamp(index, 0, GetLength());
  if (s) s_.insert(static_cast<size_t>(index), s);
  return GetLength();
}

int CString::Delete(int index, int count) {
  // An index outside the string deletes nothing, and a count that is too large stops at the end.
  // The new length is returned in either case.
  if (index >= 0 && index < GetLength() && count > 0)
    s_.erase(static_cast<size_t>(index), static_cast<size_t>(std::min(count, GetLength() - index)));
  return GetLength();
}

CString& CString::MakeUpper() {
  if (!s_.empty()) CharUpperBuffW(s_.data(), static_cast<DWORD>(s_.size()));
  return *this;
}

CString& CString::MakeLower() {
  if (!s_.empty()) CharLowerBuffW(s_.data(), static_cast<DWORD>(s_.size()));
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

CString& CString::TrimLeft() {
  size_t n = 0;
  while (n < s_.size() && IsBlank(s_[n])) ++n;
  s_.erase(0, n);
  return *this;
}

CString& CString::TrimRight() {
  while (!s_.empty() && IsBlank(s_.back())) s_.pop_back();
  return *this;
}

CString& CString::TrimLeft(LPCWSTR set) {
  size_t n = 0;
  while (n < s_.size() && InSet(s_[n], set)) ++n;
  s_.erase(0, n);
  return *this;
}

CString& CString::TrimRight(LPCWSTR set) {
  while (!s_.empty() && InSet(s_.back(), set)) s_.pop_back();
  return *this;
}

CString& CString::TrimLeft(WCHAR ch) {
  // The single character becomes a terminated set, as the other overload expects.
  WCHAR set[2] = {ch, 0};
  return TrimLeft(set);
}

CString& CString::TrimRight(WCHAR ch) {
  WCHAR set[2] = {ch, 0};
  return TrimRight(set);
}

// The right end goes first, so erasing at the front has fewer characters to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(WCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(LPCWSTR set) { return TrimRight(set).TrimLeft(set); }

CString CString::Tokenize(LPCWSTR delimiters, int& start) const {
  // A start of -1 marks the end and gives empty strings from then on.
  if (start < 0) return CString();
  size_t i = static_cast<size_t>(start);
  while (i < s_.size() && InSet(s_[i], delimiters)) ++i;
  // Leading delimiters are skipped, so an empty token is never returned between two of them. It
  // only means the end, together with start set to -1.
  if (i >= s_.size()) {
    start = -1;
    return CString();
  }
  size_t end = i;
  while (end < s_.size() && !InSet(s_[end], delimiters)) ++end;
  // Continues behind the delimiter. For ",a,b" from 0 the token is "a" and start becomes 3; next
  // comes "b" with start 4, and the call after that sets -1.
  start = static_cast<int>(end < s_.size() ? end + 1 : end);
  return CString(s_.substr(i, end - i));
}

void CString::Format(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  // The text is built completely before it is assigned, so an argument may point into this same
  // string.
  s_ = FormatArgs(format, args);
  va_end(args);
}

void CString::FormatV(LPCWSTR format, va_list args) { s_ = FormatArgs(format, args); }

void CString::AppendFormat(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  s_ += FormatArgs(format, args);
  va_end(args);
}

void CString::AppendFormatV(LPCWSTR format, va_list args) { s_ += FormatArgs(format, args); }

void CString::Format(UINT formatId, ...) {
  CString format;
  // If the resource is missing, the string keeps its old text.
  if (!format.LoadString(formatId)) return;
  va_list args;
  va_start(args, formatId);
  s_ = FormatArgs(format, args);
  va_end(args);
}

void CString::FormatMessage(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  LPWSTR text = nullptr;
  // Uses the system's %1 style of inserts, not printf's. The system allocates the result and
  // stores its address in text, hence the cast; LocalFree must release it.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0, 0,
                           reinterpret_cast<LPWSTR>(&text), 0, &args);
  va_end(args);
  s_.assign(text && n ? text : u"", text && n ? n : 0);
  if (text) LocalFree(text);
}

BOOL CString::LoadString(UINT id) { return LoadString(AfxGetResourceHandle(), id); }

BOOL CString::LoadString(HINSTANCE instance, UINT id) {
  const WCHAR* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource itself. That text need
  // not be terminated, so the returned length decides how much is taken.
  int n = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
  // A missing or empty string resource returns FALSE and leaves the old text.
  if (n <= 0 || !text) return FALSE;
  s_.assign(text, static_cast<size_t>(n));
  return TRUE;
}

LPWSTR CString::GetBuffer(int minLength) {
  // The buffer is never shorter than the present text, which stays in place. The caller may write
  // up to that size and then has to call ReleaseBuffer, since s_ keeps the padding until then.
  size_t want = std::max(static_cast<size_t>(std::max(minLength, 0)), s_.size());
  s_.resize(want);
  buffered_ = true;
  return s_.data();
}

LPWSTR CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(std::max(length, 0)));
  buffered_ = true;
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  // A negative length means up to the first terminator: "abc" written into a buffer of 10 gives 3.
  // The search stops at the buffer's size if there is none.
  if (newLength < 0) newLength = static_cast<int>(wcsnlen(s_.c_str(), s_.size()));
  // A length beyond the buffer is cut to it, so the string cannot grow here.
  s_.resize(std::min(static_cast<size_t>(newLength), s_.size()));
  buffered_ = false;
}

void CString::Truncate(int length) {
  // Only shortens; a negative or larger length changes nothing.
  if (length >= 0 && length < GetLength()) s_.resize(static_cast<size_t>(length));
}
