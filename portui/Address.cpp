#include "portui/Address.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A run of decimal digits at the start of s, saturating at limit + 1 so that long runs stay
// comparable; false when s does not begin with a digit.
bool LeadingNumber(std::string_view s, unsigned long long limit, unsigned long long* value, size_t* used) {
  size_t i = 0;
  unsigned long long v = 0;
  while (i < s.size() && IsDigit(s[i])) {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    if (v > limit) v = limit + 1;
    ++i;
  }
  if (i == 0) return false;
  *value = v;
  if (used) *used = i;
  return true;
}

// Four decimal parts of 1 to 3 digits, each at most 255.
bool ConvertIPv4(std::string_view s, BYTE* raw) {
  BYTE bytes[4];
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= s.size() || s[pos] != '.') return false;
      ++pos;
    }
    unsigned long long v = 0;
    size_t used = 0;
    if (!LeadingNumber(s.substr(pos), 255, &v, &used) || used > 3 || v > 255) return false;
    bytes[part] = static_cast<BYTE>(v);
    pos += used;
  }
  if (pos != s.size()) return false;
  std::memcpy(raw, bytes, 4);
  return true;
}

// The address itself: hex groups of 1 to 4 digits, at most one "::" standing for one or more
// zero groups, and an optional dotted IPv4 tail in place of the last two groups.
bool ConvertIPv6Body(std::string_view s, BYTE* raw) {
  if (s.empty()) return false;
  std::vector<WORD> head, tail;
  bool gap = false;
  bool v4 = false;
  BYTE v4bytes[4] = {};
  size_t pos = 0;
  if (s.substr(0, 2) == "::") {
    gap = true;
    pos = 2;
  } else if (s[0] == ':') {
    return false;
  }
  while (pos < s.size()) {
    std::vector<WORD>& groups = gap ? tail : head;
    size_t end = s.find(':', pos);
    std::string_view piece = s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (piece.find('.') != std::string_view::npos) {
      // Only as the very last piece.
      if (end != std::string_view::npos || !ConvertIPv4(piece, v4bytes)) return false;
      v4 = true;
      pos = s.size();
      break;
    }
    if (piece.empty() || piece.size() > 4) return false;
    WORD value = 0;
    for (char c : piece) {
      int h = HexValue(c);
      if (h < 0) return false;
      value = static_cast<WORD>(value * 16 + h);
    }
    groups.push_back(value);
    if (end == std::string_view::npos) {
      pos = s.size();
      break;
    }
    pos = end + 1;
    if (pos < s.size() && s[pos] == ':') {
      if (gap) return false;
      gap = true;
      ++pos;
    } else if (pos == s.size()) {
      return false;  // a single ':' at the end
    }
  }
  size_t wanted = v4 ? 6 : 8;
  size_t have = head.size() + tail.size();
  if (gap ? have >= wanted : have != wanted) return false;
  std::vector<WORD> all(head);
  all.resize(wanted - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  for (size_t i = 0; i < wanted; ++i) {
    raw[2 * i] = static_cast<BYTE>(all[i] >> 8);
    raw[2 * i + 1] = static_cast<BYTE>(all[i] & 0xFF);
  }
  if (v4) std::memcpy(raw + 12, v4bytes, 4);
  return true;
}

// "[address]" with an optional ":port", or a bare address; either may carry "%scope".
bool ConvertIPv6(std::string_view s, BYTE* raw) {
  if (!s.empty() && s.front() == '[') {
    size_t close = s.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = s.substr(close + 1);
    if (!rest.empty()) {
      unsigned long long port = 0;
      size_t used = 0;
      if (rest[0] != ':' || !LeadingNumber(rest.substr(1), 65535, &port, &used) || used + 1 != rest.size() ||
          port > 65535)
        return false;
    }
    s = s.substr(1, close - 1);
  }
  size_t percent = s.find('%');
  if (percent != std::string_view::npos) {
    unsigned long long scope = 0;
    size_t used = 0;
    std::string_view id = s.substr(percent + 1);
    if (!LeadingNumber(id, 0xFFFFFFFFull, &scope, &used) || used != id.size() || scope > 0xFFFFFFFFull) return false;
    s = s.substr(0, percent);
  }
  return ConvertIPv6Body(s, raw);
}

// IsIPv4Text on a piece of text.
bool IPv4Text(std::string_view s) {
  if (s.size() < 7 || s.size() > 15) return false;
  int dots = 0;
  for (char c : s) {
    if (c == '.') {
      ++dots;
    } else if (!IsDigit(c)) {
      return false;
    }
  }
  if (dots != 3) return false;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = s.find('.', start);
    std::string_view piece = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    unsigned long long v = 0;
    if (!piece.empty() && (!LeadingNumber(piece, 255, &v, nullptr) || v > 255)) return false;
    start = end + 1;
  }
  return true;
}

// A group's value; one that is not hexadecimal is none of the values compared against.
DWORD GroupValue(std::string_view group) {
  DWORD v = 0;
  for (char c : group) {
    int h = HexValue(c);
    if (h < 0) return 0x10000;
    v = v * 16 + static_cast<DWORD>(h);
  }
  return v;
}

}  // namespace

BOOL IsIPv4Text(const char* text) { return text && IPv4Text(text) ? TRUE : FALSE; }

BOOL IsIPv6Text(const char* text) {
  if (!text) return FALSE;
  std::string s(text);
  if (s.size() <= 1) return FALSE;
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);

  size_t slash = s.rfind('/');
  if (slash != std::string::npos) {
    unsigned long long prefix = 0;
    if (!LeadingNumber(std::string_view(s).substr(slash + 1), 128, &prefix, nullptr) || prefix > 128) return FALSE;
    s.resize(slash);
  } else {
    size_t percent = s.rfind('%');
    if (percent != std::string::npos) {
      unsigned long long scope = 0;
      if (!LeadingNumber(std::string_view(s).substr(percent + 1), ~0ull - 1, &scope, nullptr)) return FALSE;
      s.resize(percent);
    }
  }

  size_t lastColon = s.rfind(':');
  if (lastColon == std::string::npos) return FALSE;
  bool v4Tail = false;
  std::string_view after = std::string_view(s).substr(lastColon + 1);
  if (after.find('.') != std::string_view::npos) {
    if (!IPv4Text(after)) return FALSE;
    v4Tail = true;
    bool inDouble = lastColon > 0 && s[lastColon - 1] == ':';
    s.resize(inDouble ? lastColon + 1 : lastColon);
  }

  size_t doubles = 0;
  size_t gapAt = std::string::npos;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == ':' && s[i + 1] == ':') {
      ++doubles;
      if (gapAt == std::string::npos) gapAt = i;
    }
  }
  if (doubles > 1) return FALSE;
  size_t n = s.size();
  if (n >= 3) {
    if (s[0] == ':' && s[1] != ':') return FALSE;
    if (s[n - 1] == ':' && s[n - 2] != ':') return FALSE;
  }

  // Groups before and after the "::".
  std::vector<std::string_view> head, tail;
  std::string_view view(s);
  auto split = [](std::string_view part, std::vector<std::string_view>& out) {
    size_t start = 0;
    while (start <= part.size()) {
      size_t end = part.find(':', start);
      std::string_view piece = part.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (!piece.empty()) out.push_back(piece);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  };
  if (gapAt != std::string::npos) {
    split(view.substr(0, gapAt), head);
    split(view.substr(gapAt + 2), tail);
  } else {
    split(view, head);
  }
  size_t limit = v4Tail ? 6 : 8;
  size_t count = head.size() + tail.size();
  if (count > limit) return FALSE;
  for (auto g : head)
    if (g.size() > 4) return FALSE;
  for (auto g : tail)
    if (g.size() > 4) return FALSE;
  if (gapAt == std::string::npos && count != limit) return FALSE;

  if (v4Tail) {
    // Only the IPv4-compatible (::a.b.c.d) and IPv4-mapped (::ffff:a.b.c.d) forms.
    std::vector<DWORD> expanded;
    for (auto g : head) expanded.push_back(GroupValue(g));
    expanded.resize(limit - tail.size(), 0);
    for (auto g : tail) expanded.push_back(GroupValue(g));
    for (size_t i = 0; i < 5; ++i)
      if (expanded[i] != 0) return FALSE;
    if (expanded[5] != 0 && expanded[5] != 0xFFFF) return FALSE;
  }
  return TRUE;
}

BOOL ConvertAddressText(const char* text, int family, BYTE* raw) {
  if (!text || !raw) return FALSE;
  if (family == AF_INET_FAMILY) return ConvertIPv4(text, raw) ? TRUE : FALSE;
  if (family == AF_INET6_FAMILY) return ConvertIPv6(text, raw) ? TRUE : FALSE;
  return FALSE;
}

HostAddress HostAddress::Parse(const char* text) {
  HostAddress a;
  a.text = text ? text : "";
  if (IsIPv4Text(a.text.c_str()) && ConvertAddressText(a.text.c_str(), AF_INET_FAMILY, a.raw)) {
    a.kind = HOST_ADDRESS_IPV4;
    a.rawLength = 4;
    a.valid = true;
  } else if (IsIPv6Text(a.text.c_str()) && ConvertAddressText(a.text.c_str(), AF_INET6_FAMILY, a.raw)) {
    a.kind = HOST_ADDRESS_IPV6;
    a.rawLength = 16;
    a.valid = true;
  } else {
    std::memset(a.raw, 0, sizeof(a.raw));
  }
  return a;
}

void HostAddress::Assign(const HostAddress& other) {
  if (&other == this || !other.valid || other.rawLength == 0 || other.text.empty()) return;
  text = other.text;
  kind = other.kind;
  std::memcpy(raw, other.raw, sizeof(raw));
  rawLength = other.rawLength;
  valid = true;
  sockLength_ = 0;
  std::memset(sockAddr_, 0, sizeof(sockAddr_));
}

const BYTE* HostAddress::GetSockAddr(int* length) {
  if (length) *length = 0;
  if (!valid) return nullptr;
  if (sockLength_ == 0) {
    BYTE bytes[16] = {};
    std::memset(sockAddr_, 0, sizeof(sockAddr_));
    if (kind == HOST_ADDRESS_IPV4 && ConvertAddressText(text.c_str(), AF_INET_FAMILY, bytes)) {
      sockAddr_[0] = AF_INET_FAMILY;  // family (little-endian), port 0, address, 8 zero bytes
      std::memcpy(sockAddr_ + 4, bytes, 4);
      sockLength_ = SOCKADDR_IN_SIZE;
    } else if (kind == HOST_ADDRESS_IPV6 && ConvertAddressText(text.c_str(), AF_INET6_FAMILY, bytes)) {
      sockAddr_[0] = AF_INET6_FAMILY;  // family, port 0, flow information 0, address, scope id 0
      std::memcpy(sockAddr_ + 8, bytes, 16);
      sockLength_ = SOCKADDR_IN6_SIZE;
    } else {
      return nullptr;
    }
  }
  if (length) *length = sockLength_;
  return sockAddr_;
}

std::string NormalizeDottedText(const char* text) {
  std::string out;
  if (!text) return out;
  bool atStart = true;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '.') {
      if (out.empty() || out.back() == '.') out.push_back('0');
      out.push_back('.');
      atStart = true;
    } else if (atStart && c == '0') {
      continue;
    } else {
      out.push_back(c);
      atStart = false;
    }
    // Nothing past the limit can come back into it.
    if (out.size() > NORMALIZED_TEXT_MAX) break;
  }
  if (!out.empty() && out.back() == '.') out.push_back('0');
  if (out.size() > NORMALIZED_TEXT_MAX) out.resize(NORMALIZED_TEXT_MAX);
  return out;
}

MacAddressRecord::MacAddressRecord(const BYTE* bytes, int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  length = count < 0 || !bytes ? 0 : (count > MAC_RAW_MAX ? MAC_RAW_MAX : count);
  for (int i = 0; i < length; ++i) {
    raw[i] = bytes[i];
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  valid = IsMacText(text.c_str()) != FALSE;
}

BOOL IsMacText(const char* text) {
  if (!text || std::strlen(text) != 12) return FALSE;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!std::strchr("1234567890ABCDEF", c) || c == 0) return FALSE;
  }
  return TRUE;
}
