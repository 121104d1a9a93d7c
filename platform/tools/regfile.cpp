#include "platform/tools/regfile.h"

#include <cstring>

#include "plat/text.h"

namespace vxmachine {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A quoted text at the start of s with \\ and \" escapes; s is left after the closing quote.
bool Quoted(std::string_view& s, std::string& out) {
  if (s.empty() || s.front() != '"') return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[++i]);
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return true;
    } else {
      out.push_back(s[i]);
    }
  }
  return false;
}

bool HexList(std::string_view s, std::vector<BYTE>& out) {
  s = Trim(s);
  if (s.empty()) return true;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t comma = s.find(',', start);
    std::string_view item = Trim(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (item.empty() || item.size() > 2) return false;
    int v = 0;
    for (char c : item) {
      int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out.push_back(static_cast<BYTE>(v));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

bool ParseData(std::string_view s, RegFileValue& v, std::string& why) {
  s = Trim(s);
  if (s == "-") {
    v.remove = true;
    return true;
  }
  if (!s.empty() && s.front() == '"') {
    std::string text;
    if (!Quoted(s, text) || !Trim(s).empty()) {
      why = "a text value is not closed by its quote";
      return false;
    }
    std::u16string u = plat::FromUtf8(text);
    u.push_back(u'\0');
    v.type = 1;  // REG_SZ
    v.data.resize(u.size() * 2);
    std::memcpy(v.data.data(), u.data(), v.data.size());
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    std::string_view digits = s.substr(6);
    if (digits.empty() || digits.size() > 8) {
      why = "dword: needs one to eight hex digits";
      return false;
    }
    DWORD n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) {
        why = "dword: needs hex digits";
        return false;
      }
      n = n * 16 + static_cast<DWORD>(d);
    }
    v.type = 4;  // REG_DWORD
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<BYTE>(n >> (8 * i)));
    return true;
  }
  if (s.substr(0, 4) == "hex:" || s.substr(0, 4) == "hex(") {
    std::size_t colon = s.find(':');
    v.type = 3;  // REG_BINARY
    if (s[3] == '(') {
      std::size_t close = s.find(')');
      if (close == std::string_view::npos || close + 1 != colon || close <= 4 || close - 4 > 8) {
        why = "hex(T): needs a type of one to eight hex digits";
        return false;
      }
      DWORD t = 0;
      for (char c : s.substr(4, close - 4)) {
        int d = HexDigit(c);
        if (d < 0) {
          why = "hex(T): needs a type in hex";
          return false;
        }
        t = t * 16 + static_cast<DWORD>(d);
      }
      v.type = t;
    }
    if (!HexList(s.substr(colon + 1), v.data)) {
      why = "hex data is a list of bytes in hex separated by commas";
      return false;
    }
    return true;
  }
  why = "unknown data (\"text\", dword:, hex: or hex(T): expected)";
  return false;
}

bool IsHexData(std::string_view s) {
  std::string name;
  if (!s.empty() && s.front() == '@') s.remove_prefix(1);
  else if (!Quoted(s, name)) return false;
  s = Trim(s);
  if (s.empty() || s.front() != '=') return false;
  return Trim(s.substr(1)).substr(0, 3) == "hex";
}

}  // namespace

bool ParseRegFile(std::string_view text, std::vector<RegFileKey>& keys, RegFileError& error) {
  keys.clear();
  std::string utf8;
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
    if (text.size() % 2) {
      error = {0, "a UTF-16 file has an odd number of bytes"};
      return false;
    }
    std::u16string units((text.size() - 2) / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), text.data() + 2, units.size() * 2);
    utf8 = plat::ToUtf8(units);
  } else {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    utf8 = std::string(text);
  }

  // Logical lines: a line that ends in a backslash goes on in the next one.
  struct Line {
    int number;
    std::string text;
  };
  std::vector<Line> lines;
  std::string_view rest = utf8;
  int number = 0;
  bool continues = false;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view raw = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    ++number;
    std::string_view line = Trim(raw);
    // Only hex data goes on in the next line; a text may end in a backslash of its own.
    bool more = !line.empty() && line.back() == '\\' && (continues || IsHexData(line));
    if (more) line.remove_suffix(1);
    if (continues) lines.back().text += std::string(line);
    else lines.push_back(Line{number, std::string(line)});
    continues = more;
  }

  bool header = false;
  for (const Line& l : lines) {
    std::string_view s = l.text;
    if (s.empty() || s.front() == ';') continue;
    if (!header) {
      if (s != "Windows Registry Editor Version 5.00" && s != "REGEDIT4") {
        error = {l.number, "the file does not begin with \"Windows Registry Editor Version 5.00\""};
        return false;
      }
      header = true;
      continue;
    }
    if (s.front() == '[') {
      if (s.back() != ']' || s.size() < 3) {
        error = {l.number, "a key line is [KEY] or [-KEY]"};
        return false;
      }
      RegFileKey k;
      k.line = l.number;
      std::string_view path = s.substr(1, s.size() - 2);
      if (path.front() == '-') {
        k.remove = true;
        path.remove_prefix(1);
      }
      if (path.empty()) {
        error = {l.number, "a key line names no key"};
        return false;
      }
      k.path = std::string(path);
      keys.push_back(std::move(k));
      continue;
    }
    if (keys.empty()) {
      error = {l.number, "a value comes before any [KEY] line"};
      return false;
    }
    RegFileValue v;
    std::string name;
    if (s.front() == '@') {
      s.remove_prefix(1);
    } else if (!Quoted(s, name)) {
      error = {l.number, "a value line begins with \"name\" or @"};
      return false;
    }
    s = Trim(s);
    if (s.empty() || s.front() != '=') {
      error = {l.number, "= expected after the value's name"};
      return false;
    }
    s.remove_prefix(1);
    v.name = plat::FromUtf8(name);
    std::string why;
    if (!ParseData(s, v, why)) {
      error = {l.number, why};
      return false;
    }
    if (keys.back().remove) {
      error = {l.number, "a deleted key has no values"};
      return false;
    }
    keys.back().values.push_back(std::move(v));
  }
  if (!header) {
    error = {0, "the file is empty"};
    return false;
  }
  return true;
}

}  // namespace vxmachine
