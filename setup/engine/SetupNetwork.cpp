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

// Matches the whole text against the pattern. A pattern that does not compile matches nothing.
bool MatchesWhole(const std::u16string& pattern, std::u16string_view text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), 0, &error,
                                   &offset, nullptr);
  if (!code) return false;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = data ? pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                              PCRE2_ANCHORED | PCRE2_ENDANCHORED, data, nullptr)
                : -1;
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  return rc >= 0;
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

  const std::u16string octet = u"(([0-1]?\\d{1,2})|(2[0-4]\\d)|(25[0-5]))";
  const std::u16string ipv4 = Fill(u"(%s(\\.%s){3})", {octet, octet});
  const std::u16string group = Posix(u"([:xdigit:]{1,4})");

  if (MatchesWhole(Fill(u"((%s(:%s){7})|(:(:%s){1,6})|((%s:){1,7}:))", {group, group, group, group}), text))
    return TRUE;
  if (colons > 7) return FALSE;
  if (MatchesWhole(Fill(u"((%s:){1,6}(:%s){1,6})", {group, group}), text)) return TRUE;
  if (colons > 6) return FALSE;
  if (MatchesWhole(Fill(u"((%s(:%s){5})|(:(:%s){0,5}))(:%s)", {group, group, group, ipv4}), text)) return TRUE;
  return MatchesWhole(Fill(u"((%s:){1,6}(:%s){0,5})(:%s)", {group, group, ipv4}), text) ? TRUE : FALSE;
}

BOOL MatchesIPv4AddressPattern(LPCWSTR text) {
  return text && MatchesWhole(u"^([1-9]|[1-9]\\d|1\\d{2}|2[0-4]\\d|25[0-5])(\\.(\\d|[1-9]\\d|1\\d{2}|2[0-4]\\d|25[0-5])){3}$",
                              text);
}

BOOL MatchesHostNamePattern(LPCWSTR text) {
  return text && MatchesWhole(u"^[a-zA-Z0-9-]{1}([a-zA-Z0-9-]){0,14}$", text);
}

BOOL MatchesDigitsOnlyPattern(LPCWSTR text) { return text && MatchesWhole(u"^[0-9]{1,15}$", text); }

BOOL IsTypedPrinterAddressAccepted(LPCWSTR text) {
  if (!text || !text[0]) return FALSE;
  if (MatchesDigitsOnlyPattern(text)) return FALSE;
  if (std::u16string_view(text) == u"255.255.255.255") return FALSE;
  if (MatchesIPv4AddressPattern(text) || MatchesHostNamePattern(text)) return TRUE;
  return IsIPv6Address(text);
}
