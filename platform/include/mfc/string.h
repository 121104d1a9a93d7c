// CString: the class library's UTF-16 string. It holds its text in a std::u16string and converts to
// LPCWSTR for the Win32 calls. Positions and lengths are in UTF-16 code units, as on Windows.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "win/base.h"

class CString {
 public:
  CString() = default;
  CString(LPCWSTR s) : s_(s ? s : u"") {}
  CString(LPCWSTR s, int length) : s_(s && length > 0 ? std::u16string(s, static_cast<size_t>(length)) : std::u16string()) {}
  CString(WCHAR ch, int repeat = 1) : s_(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
  CString(std::u16string_view s) : s_(s) {}
  CString(const std::u16string& s) : s_(s) {}
  CString(std::u16string&& s) : s_(std::move(s)) {}
  // Narrow text in the machine's ANSI code page.
  explicit CString(LPCSTR s);

  operator LPCWSTR() const { return s_.c_str(); }
  LPCWSTR GetString() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // Out-of-range positions read 0 and write nothing.
  WCHAR GetAt(int i) const { return i >= 0 && i < GetLength() ? s_[static_cast<size_t>(i)] : 0; }
  void SetAt(int i, WCHAR ch) {
    if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = ch;
  }
  WCHAR operator[](int i) const { return GetAt(i); }

  CString& operator=(LPCWSTR s) {
    s_ = s ? s : u"";
    return *this;
  }
  CString& operator=(WCHAR ch) {
    s_.assign(1, ch);
    return *this;
  }
  CString& operator+=(const CString& o) {
    s_ += o.s_;
    return *this;
  }
  CString& operator+=(LPCWSTR s) {
    if (s) s_ += s;
    return *this;
  }
  CString& operator+=(WCHAR ch) {
    s_ += ch;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, LPCWSTR b) { return CString(a.s_ + (b ? b : u"")); }
  friend CString operator+(LPCWSTR a, const CString& b) { return CString((a ? std::u16string(a) : std::u16string()) + b.s_); }
  friend CString operator+(const CString& a, WCHAR ch) { return CString(a.s_ + ch); }

  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.s_ == (b ? b : u""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  // Ordinal comparisons (code units), negative, zero or positive, as wcscmp; the NoCase form maps
  // both sides to upper case first.
  int Compare(LPCWSTR s) const;
  int CompareNoCase(LPCWSTR s) const;
  // Word comparison of the user's locale (lstrcmpW / lstrcmpiW).
  int Collate(LPCWSTR s) const;
  int CollateNoCase(LPCWSTR s) const;

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString SpanIncluding(LPCWSTR set) const;
  CString SpanExcluding(LPCWSTR set) const;

  // -1 when not found.
  int Find(WCHAR ch, int start = 0) const;
  int Find(LPCWSTR sub, int start = 0) const;
  int ReverseFind(WCHAR ch) const;
  int FindOneOf(LPCWSTR set) const;

  // Each returns the number of replacements or removals.
  int Replace(WCHAR oldCh, WCHAR newCh);
  int Replace(LPCWSTR oldText, LPCWSTR newText);
  int Remove(WCHAR ch);
  // The new length.
  int Insert(int index, WCHAR ch);
  int Insert(int index, LPCWSTR s);
  int Delete(int index, int count = 1);

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& Trim();
  CString& Trim(WCHAR ch);
  CString& Trim(LPCWSTR set);
  CString& TrimLeft();
  CString& TrimLeft(WCHAR ch);
  CString& TrimLeft(LPCWSTR set);
  CString& TrimRight();
  CString& TrimRight(WCHAR ch);
  CString& TrimRight(LPCWSTR set);
  // The next token after position start, skipping leading delimiters; start becomes -1 at the end.
  CString Tokenize(LPCWSTR delimiters, int& start) const;

  // printf formatting of the platform (see win/base.h); a CString argument is passed as LPCWSTR.
  void Format(LPCWSTR format, ...);
  void FormatV(LPCWSTR format, va_list args);
  void AppendFormat(LPCWSTR format, ...);
  void AppendFormatV(LPCWSTR format, va_list args);
  // Format with the string of that id from the current resource module as the format.
  void Format(UINT formatId, ...);
  // FormatMessage inserts (%1, %2!d!...).
  void FormatMessage(LPCWSTR format, ...);

  // The string of that id from the current resource module (AfxGetResourceHandle); FALSE (and the
  // text left as it was) when the module has no such string.
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE instance, UINT id);

  // A writable buffer of at least minLength characters (plus the terminator); ReleaseBuffer ends
  // the use and sets the length (-1: up to the first terminator).
  LPWSTR GetBuffer(int minLength);
  LPWSTR GetBuffer() { return GetBuffer(0); }
  LPWSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);
  void Truncate(int length);
  void Preallocate(int length) { s_.reserve(length > 0 ? static_cast<size_t>(length) : 0); }

 private:
  std::u16string s_;
  bool buffered_ = false;
};
