// The simulated machine's network as its settings describe it: the loopback interface and one
// Ethernet adapter with the addresses of "net.ipv4", its gateway, neighbours and host names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::net {

inline constexpr std::uint32_t kLoopbackIndex = 1;
inline constexpr std::uint32_t kEthernetIndex = 2;

struct Ipv4Entry {
  std::uint32_t address;  // host byte order
  int prefix;             // mask length
  std::uint32_t index;    // interface
};

struct Neighbour {
  std::uint32_t address;  // host byte order
  std::uint8_t mac[6];
};

// The loopback row first, then "net.ipv4" in its order ("a.b.c.d/len,...", a length of 24 when
// none is given); malformed entries are left out.
std::vector<Ipv4Entry> Ipv4Addresses();
bool Ipv6Enabled();  // "net.ipv6", default 1
// The network adapter's IPv6 addresses, "net.ipv6.addresses" ("addr[/len],..."; none while IPv6
// is off); malformed entries are left out.
std::vector<struct Resolved> Ipv6Addresses();
std::optional<std::uint32_t> Gateway();  // "net.gateway"
std::vector<Neighbour> Neighbours();     // "net.arp": "a.b.c.d=00-1B-2C-3D-4E-5F,..."
// Whether the machine may reach addresses beyond loopback ("net.external" = 1).
bool ExternalAllowed();
// The computer name (the host name of the machine).
std::string HostName();
// Addresses (4 or 16 bytes each) that a name has on this machine: numeric texts, "localhost",
// the computer name and the entries of "net.hosts" ("name=address,..."); family 2, 23 or 0.
struct Resolved {
  int family;
  std::uint8_t bytes[16];
  std::uint32_t scope = 0;
};
std::vector<Resolved> ResolveName(std::string_view name, int family);
// Strict numeric texts: dotted quad, or IPv6 with an optional numeric "%scope".
bool ParseNumeric(std::string_view text, int family, Resolved* out);

}  // namespace plat::net
