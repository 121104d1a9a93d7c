// The machine's network settings.
#include "platform/net/config.h"

#include <cstring>

#include "platform/net/devices.h"
#include "platform/net/host.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace plat::net {
namespace {

// Returns trimmed copies and drops empty items: "a, ,b" gives {"a", "b"}, and an empty text gives
// an empty list, so an unset setting needs no special case in the callers.
std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(sep, at);
    if (end == std::string_view::npos) end = text.size();
    std::string item(text.substr(at, end - at));
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    // For the last item end is text.size(), so at becomes size + 1 and ends the loop. A trailing
    // separator leaves at == size and costs one more pass, whose empty item is dropped.
    at = end + 1;
  }
  return out;
}

std::optional<std::uint32_t> ParseDotted(std::string_view text) {
  Resolved r;
  if (!ParseNumeric(text, 2, &r)) return std::nullopt;
  return (std::uint32_t(r.bytes[0]) << 24) | (std::uint32_t(r.bytes[1]) << 16) | (std::uint32_t(r.bytes[2]) << 8) |
         r.bytes[3];
}

// Folds only ASCII letters, by hand, so the result doesn't depend on the locale.
bool Equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// The inverse of ParseDotted: each assignment keeps the low 8 bits of the shifted value, so
// bytes[] is in network order.
Resolved V4(std::uint32_t address) {
  Resolved r{2, {}, 0};
  r.bytes[0] = address >> 24;
  r.bytes[1] = address >> 16;
  r.bytes[2] = address >> 8;
  r.bytes[3] = address;
  return r;
}

Resolved V6Loopback() {
  Resolved r{23, {}, 0};
  r.bytes[15] = 1;
  return r;
}

}  // namespace

std::vector<Ipv4Entry> Ipv4Addresses() {
  std::vector<Ipv4Entry> out{{0x7f000001u, 8, kLoopbackIndex}};
  for (const std::string& item : Split(MachineSetting("net.ipv4"), ',')) {
    std::string_view text = item;
    // This length holds only without a slash. Otherwise it is rebuilt from the digits: "/16" runs
    // 0, 1, 16.
    int prefix = 24;
    if (size_t slash = text.find('/'); slash != std::string_view::npos) {
      std::string_view len = text.substr(slash + 1);
      if (len.empty() || len.size() > 2) continue;
      prefix = 0;
      for (char c : len) {
        // -1 sticks, because the next line adds digits only while prefix is not negative. "/1x"
        // and "/x1" both end at -1 and the entry is skipped.
        if (c < '0' || c > '9') prefix = -1;
        if (prefix >= 0) prefix = prefix * 10 + (c - '0');
      }
      if (prefix < 0 || prefix > 32) continue;
      text = text.substr(0, slash);
    }
    if (auto a = ParseDotted(text)) out.push_back({*a, prefix, kEthernetIndex});
  }
  return out;
}

bool Ipv6Enabled() { return MachineSetting("net.ipv6", "1") != "0"; }

std::vector<Resolved> Ipv6Addresses() {
  std::vector<Resolved> out;
  if (!Ipv6Enabled()) return out;
  for (const std::string& item : Split(MachineSetting("net.ipv6.addresses"), ',')) {
    std::string_view text = item;
    // Without a slash find gives npos and substr keeps the whole text. Whatever follows a slash is
    // dropped without being checked.
    text = text.substr(0, text.find('/'));
    Resolved r;
    if (ParseNumeric(text, 23, &r)) out.push_back(r);
  }
  return out;
}

std::optional<std::uint32_t> Gateway() { return ParseDotted(MachineSetting("net.gateway")); }

// Rows from the setting come first, then one for each announced device that qualifies. Nothing
// merges them, so an address present in both appears twice.
std::vector<Neighbour> Neighbours() {
  std::vector<Neighbour> out;
  for (const std::string& item : Split(MachineSetting("net.arp"), ',')) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    auto a = ParseDotted(std::string_view(item).substr(0, eq));
    std::string mac = item.substr(eq + 1);
    Neighbour n{};
    bool ok = a.has_value();
    int count = 0;
    for (size_t i = 0; ok && i < mac.size();) {
      auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      };
      // Bytes are read as pairs of hex digits. The count == 6 test also keeps a seventh pair from
      // being written past the end of n.mac.
      if (i + 1 >= mac.size() || hex(mac[i]) < 0 || hex(mac[i + 1]) < 0 || count == 6) {
        ok = false;
        break;
      }
      n.mac[count++] = static_cast<std::uint8_t>(hex(mac[i]) * 16 + hex(mac[i + 1]));
      i += 2;
      // The separator is optional and may be either sign, so "00-1B-2C-3D-4E-5F" and
      // "001B2C3D4E5F" give the same six bytes.
      if (i < mac.size() && (mac[i] == '-' || mac[i] == ':')) ++i;
    }
    if (!ok || count != 6) continue;
    n.address = *a;
    out.push_back(n);
  }
  // Devices announced on the simulated network answer ARP as soon as they are there.
  for (const Device& d : Devices()) {
    // An ARP row needs both halves, so a device with only an IPv6 address or without a MAC address
    // adds none.
    if (!d.ipv4 || !d.hasMac) continue;
    Neighbour n{};
    n.address = d.ipv4;
    std::memcpy(n.mac, d.mac, 6);
    out.push_back(n);
  }
  return out;
}

bool ExternalAllowed() { return MachineSetting("net.external") == "1"; }

std::string HostName() {
  char name[64];
  DWORD size = sizeof name;
  // size goes in as the buffer's capacity and comes back as the name's length without the
  // terminator, which is why the string is built from it.
  if (!GetComputerNameA(name, &size)) return "localhost";
  return std::string(name, size);
}

// Family 0 tries IPv4 first, then IPv6. An IPv4 success fills only the first four bytes of
// out->bytes.
bool ParseNumeric(std::string_view text, int family, Resolved* out) {
  if (text.empty() || text.size() > 64) return false;
  std::string t(text);
  if (family == 0 || family == 2) {
    // Four decimal parts only: the host's own reader also takes these and nothing else.
    if (host::TextToAddress(2, t.c_str(), out->bytes)) {
      out->family = 2;
      out->scope = 0;
      return true;
    }
  }
  if (family == 0 || family == 23) {
    std::uint32_t scope = 0;
    if (size_t pct = t.find('%'); pct != std::string::npos) {
      std::string digits = t.substr(pct + 1);
      // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits.
      if (digits.empty() || digits.size() > 9) return false;
      for (char c : digits) {
        if (c < '0' || c > '9') return false;
        scope = scope * 10 + (c - '0');
      }
      // The host's reader takes no "%scope", so it is cut off first: "fe80::1%2" is parsed as
      // "fe80::1" with scope 2.
      t.resize(pct);
    }
    if (host::TextToAddress(23, t.c_str(), out->bytes)) {
      out->family = 23;
      out->scope = scope;
      return true;
    }
  }
  return false;
}

// The sources are tried in a fixed order: numeric text, "localhost", the computer name, then
// "net.hosts". The first three return at once, so a hosts entry cannot redefine them. An empty
// result means the name has no address in that family.
std::vector<Resolved> ResolveName(std::string_view name, int family) {
  std::vector<Resolved> out;
  Resolved r;
  if (ParseNumeric(name, family, &r)) return {r};
  bool v4 = family == 0 || family == 2, v6 = (family == 0 || family == 23) && Ipv6Enabled();
  if (Equal(name, "localhost")) {
    if (v6) out.push_back(V6Loopback());
    if (v4) out.push_back(V4(0x7f000001u));
    return out;
  }
  if (Equal(name, HostName())) {
    if (v4) {
      for (const Ipv4Entry& e : Ipv4Addresses())
        if (e.index != kLoopbackIndex) out.push_back(V4(e.address));
      // A machine with no Ethernet address still resolves its own name, to 127.0.0.1.
      if (out.empty()) out.push_back(V4(0x7f000001u));
    }
    if (v6) out.push_back(V6Loopback());
    return out;
  }
  for (const std::string& item : Split(MachineSetting("net.hosts"), ',')) {
    size_t eq = item.find('=');
    // The search doesn't stop at a match, so a name listed twice yields both addresses in setting
    // order. An address of the wrong family fails ParseNumeric and is passed over.
    if (eq == std::string::npos || !Equal(std::string_view(item).substr(0, eq), name)) continue;
    if (ParseNumeric(std::string_view(item).substr(eq + 1), family, &r)) out.push_back(r);
  }
  return out;
}

}  // namespace plat::net
