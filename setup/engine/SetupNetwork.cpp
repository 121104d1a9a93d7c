#define PCRE2_CODE_UNIT_WIDTH 16
#include "setup/engine/SetupNetwork.h"

#include <pcre2.h>

#include <string>
#include <string_view>

#include "setup/engine/SetupText.h"

namespace {

// "[:xdigit:]" on its own in the patterns stands for one hexadecimal digit; PCRE2 takes POSIX
// classes only inside brackets.
std::u16string Posix(std::u16string pattern) {
  ReplaceAll(pattern, u"[:xdigit:]", u"[0-9A-Fa-f]");
  return pattern;
}

// Substitutes each "%s" of the pattern by the next piece.
std::u16string Fill(std::u16string_view pattern, std::initializer_list<std::u16string_view> pieces) {
  std::u16string out;
  auto piece = pieces.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's' && piece != pieces.end()) {
      out += *piece++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// A compiled pattern that matches whole texts only. Compiled once per pattern and then shared:
// matching keeps its state in per-call match data, so threads may share it.
class WholeTextPattern {
 public:
  explicit WholeTextPattern(const std::u16string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), 0, &error, &offset, nullptr);
  }
  ~WholeTextPattern() { pcre2_code_free(code_); }
  WholeTextPattern(const WholeTextPattern&) = delete;
  WholeTextPattern& operator=(const WholeTextPattern&) = delete;

  // A pattern that did not compile matches nothing.
  bool Matches(std::u16string_view text) const {
    if (!code_) return false;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!data) return false;
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                         PCRE2_ANCHORED | PCRE2_ENDANCHORED, data, nullptr);
    pcre2_match_data_free(data);
    return rc >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
};

const std::u16string& Octet() {
  static const std::u16string octet = u"(([0-1]?\\d{1,2})|(2[0-4]\\d)|(25[0-5]))";
  return octet;
}
const std::u16string& IPv4Piece() {
  static const std::u16string ipv4 = Fill(u"(%s(\\.%s){3})", {Octet(), Octet()});
  return ipv4;
}
const std::u16string& Group() {
  static const std::u16string group = Posix(u"([:xdigit:]{1,4})");
  return group;
}

size_t Count(std::u16string_view text, char16_t c) {
  size_t n = 0;
  for (char16_t x : text) n += x == c;
  return n;
}

}  // namespace

NetPrinterRecord MakeNetPrinterRecord(LPCWSTR name, LPCWSTR address, LPCWSTR device) {
  NetPrinterRecord record{};
  CopyCut(name ? name : u"", record.name, 256);
  CopyCut(address ? address : u"", record.address, 256);
  CopyCut(device ? device : u"", record.device, 256);
  return record;
}

BOOL IsIPv6Address(LPCWSTR textIn) {
  if (!textIn || !textIn[0]) return FALSE;
  std::u16string_view text = textIn;
  if (text.find_first_not_of(u"0123456789abcdefABCDEF:.") != std::u16string_view::npos) return FALSE;
  size_t colons = Count(text, u':');
  if (colons > 8) return FALSE;

  const std::u16string& group = Group();
  const std::u16string& ipv4 = IPv4Piece();
  static const WholeTextPattern fullOrOneSided(
      Fill(u"((%s(:%s){7})|(:(:%s){1,6})|((%s:){1,7}:))", {group, group, group, group}));
  static const WholeTextPattern middle(Fill(u"((%s:){1,6}(:%s){1,6})", {group, group}));
  static const WholeTextPattern ipv4TailFullOrLeading(
      Fill(u"((%s(:%s){5})|(:(:%s){0,5}))(:%s)", {group, group, group, ipv4}));
  static const WholeTextPattern ipv4TailCompressed(Fill(u"((%s:){1,6}(:%s){0,5})(:%s)", {group, group, ipv4}));

  if (fullOrOneSided.Matches(text)) return TRUE;
  if (colons > 7) return FALSE;
  if (middle.Matches(text)) return TRUE;
  if (colons > 6) return FALSE;
  if (ipv4TailFullOrLeading.Matches(text)) return TRUE;
  return ipv4TailCompressed.Matches(text) ? TRUE : FALSE;
}

BOOL MatchesIPv4AddressPattern(LPCWSTR text) {
  static const WholeTextPattern ipv4(
      u"^([1-9]|[1-9]\\d|1\\d{2}|2[0-4]\\d|25[0-5])(\\.(\\d|[1-9]\\d|1\\d{2}|2[0-4]\\d|25[0-5])){3}$");
  return text && ipv4.Matches(text);
}

BOOL MatchesHostNamePattern(LPCWSTR text) {
  static const WholeTextPattern hostName(u"^[a-zA-Z0-9-]{1}([a-zA-Z0-9-]){0,14}$");
  return text && hostName.Matches(text);
}

BOOL MatchesDigitsOnlyPattern(LPCWSTR text) {
  static const WholeTextPattern digits(u"^[0-9]{1,15}$");
  return text && digits.Matches(text);
}

BOOL IsTypedPrinterAddressAccepted(LPCWSTR text) {
  if (!text || !text[0]) return FALSE;
  if (MatchesDigitsOnlyPattern(text)) return FALSE;
  if (std::u16string_view(text) == u"255.255.255.255") return FALSE;
  if (MatchesIPv4AddressPattern(text) || MatchesHostNamePattern(text)) return TRUE;
  return IsIPv6Address(text);
}
