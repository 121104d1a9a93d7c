// The IP helper's tables and adapters from the machine's network settings.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/config.h"
#include "win/iphlp.h"

using namespace plat::net;

namespace {

// Fills the caller's buffers with address, route, neighbour and adapter tables, built anew on each
// call from the network settings. The three table calls gather rows in a vector, sort on request,
// and hand them to Deliver, which reports the needed size when the buffer is null or short, so a
// caller can ask twice. GetAdaptersAddresses follows the same protocol itself, because its result
// is a linked list packed with its strings into one buffer. The settings hold IPv4 addresses in
// host order and the results carry network order. Mask turns prefix 24 into 0xffffff00 and treats
// 0 apart, as a shift by 32 is undefined.
DWORD Mask(int prefix) { return prefix == 0 ? 0 : 0xffffffffu << (32 - prefix); }

// Copies a table of rows into the caller's buffer under the size protocol.
template <class Table, class Row>
DWORD Deliver(Table* out, PULONG size, std::vector<Row>& rows, DWORD tooSmall) {
  if (!size) return ERROR_INVALID_PARAMETER;
  // At least one row is counted, so even an empty table needs room for the whole declared
  // structure. With 24-byte address rows after a 4-byte count, three rows need 76 bytes and none
  // needs 28.
  ULONG needed = static_cast<ULONG>(offsetof(Table, table) + std::max<size_t>(rows.size(), 1) * sizeof(Row));
  if (!out || *size < needed) {
    *size = needed;
    return tooSmall;
  }
  out->dwNumEntries = static_cast<DWORD>(rows.size());
  if (!rows.empty()) std::memcpy(out->table, rows.data(), rows.size() * sizeof(Row));
  return NO_ERROR;
}

}  // namespace

extern "C" {

DWORD WINAPI GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder) {
  std::vector<Ipv4Entry> entries = Ipv4Addresses();
  // Sorted while the addresses are still in host order, where comparing numbers follows the dotted
  // order.
  if (bOrder)
    std::stable_sort(entries.begin(), entries.end(), [](const Ipv4Entry& a, const Ipv4Entry& b) { return a.address < b.address; });
  std::vector<MIB_IPADDRROW> rows;
  // Marks, by adapter index, which adapters already have their primary address. The first address
  // met for an index below 3 gets the type; later ones keep 0.
  bool primary[3] = {};
  for (const Ipv4Entry& e : entries) {
    MIB_IPADDRROW r{};
    r.dwAddr = htonl(e.address);
    r.dwIndex = e.index;
    r.dwMask = htonl(Mask(e.prefix));
    r.dwBCastAddr = 1;
    r.dwReasmSize = 65535;
    if (e.index < 3 && !primary[e.index]) {
      r.wType = MIB_IPADDR_PRIMARY;
      primary[e.index] = true;
    }
    rows.push_back(r);
  }
  return Deliver(pIpAddrTable, pdwSize, rows, ERROR_INSUFFICIENT_BUFFER);
}

DWORD WINAPI GetIpForwardTable(PMIB_IPFORWARDTABLE pIpForwardTable, PULONG pdwSize, BOOL bOrder) {
  std::vector<MIB_IPFORWARDROW> rows;
  // Takes host-order values and converts them, so the callers below can mask and compare plain
  // numbers.
  auto add = [&](DWORD dest, DWORD mask, DWORD hop, DWORD index, DWORD type, DWORD metric) {
    MIB_IPFORWARDROW r{};
    r.dwForwardDest = htonl(dest);
    r.dwForwardMask = htonl(mask);
    r.dwForwardNextHop = htonl(hop);
    r.dwForwardIfIndex = index;
    r.dwForwardType = type;
    // A route through a gateway counts as configured, one on the link as local.
    r.dwForwardProto = type == MIB_IPROUTE_TYPE_INDIRECT ? MIB_IPPROTO_NETMGMT : MIB_IPPROTO_LOCAL;
    r.dwForwardMetric1 = metric;
    // All ones marks a metric as not used.
    r.dwForwardMetric2 = r.dwForwardMetric3 = r.dwForwardMetric4 = r.dwForwardMetric5 = 0xffffffffu;
    rows.push_back(r);
  };
  std::vector<Ipv4Entry> entries = Ipv4Addresses();
  auto gateway = Gateway();
  // The default route needs an Ethernet address; without one it would name an interface that has
  // no other route in the table.
  bool ethernet = std::any_of(entries.begin(), entries.end(), [](const Ipv4Entry& e) { return e.index == kEthernetIndex; });
  if (gateway && ethernet) add(0, 0, *gateway, kEthernetIndex, MIB_IPROUTE_TYPE_INDIRECT, 25);
  for (const Ipv4Entry& e : entries) {
    DWORD mask = Mask(e.prefix);
    add(e.address & mask, mask, e.address, e.index, MIB_IPROUTE_TYPE_DIRECT, e.index == kLoopbackIndex ? 306 : 281);
    add(e.address, 0xffffffffu, e.address, e.index, MIB_IPROUTE_TYPE_DIRECT, e.index == kLoopbackIndex ? 306 : 281);
  }
  if (bOrder)
    std::stable_sort(rows.begin(), rows.end(), [](const MIB_IPFORWARDROW& a, const MIB_IPFORWARDROW& b) {
      // The rows are already in network order, so they are turned back before comparing; on a
      // little-endian machine the raw values would sort by the last octet first. Routes with equal
      // destinations keep the order they were added in.
      return ntohl(a.dwForwardDest) < ntohl(b.dwForwardDest);
    });
  return Deliver(pIpForwardTable, pdwSize, rows, ERROR_INSUFFICIENT_BUFFER);
}

DWORD WINAPI GetIpNetTable(PMIB_IPNETTABLE IpNetTable, PULONG SizePointer, BOOL Order) {
  // Checked here as well as in Deliver, because an empty neighbour list returns before Deliver is
  // reached.
  if (!SizePointer) return ERROR_INVALID_PARAMETER;
  std::vector<Neighbour> neighbours = Neighbours();
  // No neighbours is an error of its own, not a table of zero rows.
  if (neighbours.empty()) return ERROR_NO_DATA;
  if (Order)
    std::stable_sort(neighbours.begin(), neighbours.end(), [](const Neighbour& a, const Neighbour& b) { return a.address < b.address; });
  std::vector<MIB_IPNETROW> rows;
  for (const Neighbour& n : neighbours) {
    MIB_IPNETROW r{};
    r.dwIndex = kEthernetIndex;
    r.dwPhysAddrLen = 6;
    // The rest of the address field stays zero from the initialisation above.
    std::memcpy(r.bPhysAddr, n.mac, 6);
    r.dwAddr = htonl(n.address);
    r.dwType = MIB_IPNET_TYPE_DYNAMIC;
    rows.push_back(r);
  }
  return Deliver(IpNetTable, SizePointer, rows, ERROR_INSUFFICIENT_BUFFER);
}

ULONG WINAPI GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                                  PULONG SizePointer) {
  if (!SizePointer || Reserved || (Family != AF_UNSPEC && Family != AF_INET && Family != AF_INET6))
    return ERROR_INVALID_PARAMETER;
  // Collects an adapter's facts before anything is written, so the sizing pass and the filling
  // pass work from the same data.
  struct Adapter {
    DWORD index, type;
    const char* name;
    const char16_t* description;
    const char16_t* friendly;
    std::vector<sockaddr_storage> addresses;
    bool v4;
  };
  std::vector<Ipv4Entry> entries = Ipv4Addresses();
  bool v6 = Ipv6Enabled();
  Adapter ethernet{kEthernetIndex, IF_TYPE_ETHERNET_CSMACD, "{5C3E2A10-7B21-4F0E-9D1A-000000000002}",
                   u"Simulated Ethernet Adapter", u"Local Area Connection", {}, false};
  Adapter loopback{kLoopbackIndex, IF_TYPE_SOFTWARE_LOOPBACK, "{5C3E2A10-7B21-4F0E-9D1A-000000000001}",
                   u"Software Loopback Interface 1", u"Loopback Pseudo-Interface 1", {}, true};
  for (const Ipv4Entry& e : entries) {
    // Any index other than the loopback's is counted to the Ethernet adapter.
    Adapter& a = e.index == kLoopbackIndex ? loopback : ethernet;
    // Set before the family filter, so a query for IPv6 alone still reports the adapter's IPv4
    // index and flag.
    a.v4 = true;
    if (Family == AF_INET6) continue;
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(e.address);
    sockaddr_storage st{};
    std::memcpy(&st, &s, sizeof s);
    a.addresses.push_back(st);
  }
  std::vector<Resolved> ethernetV6 = Ipv6Addresses();
  auto addV6 = [&](Adapter& a, const std::uint8_t* bytes, std::uint32_t scope) {
    sockaddr_in6 s{};
    s.sin6_family = AF_INET6;
    std::memcpy(s.sin6_addr.u.Byte, bytes, 16);
    s.sin6_scope_id = scope;
    sockaddr_storage st{};
    std::memcpy(&st, &s, sizeof s);
    a.addresses.push_back(st);
  };
  if (v6 && Family != AF_INET) {
    static const std::uint8_t loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    addV6(loopback, loop, 0);
    for (const Resolved& r : ethernetV6) addV6(ethernet, r.bytes, r.scope);
  }
  std::vector<Adapter*> adapters;
  // The network adapter comes first, as Windows lists physical adapters before the loopback; it
  // exists once it has an address of either family.
  bool ethernetPresent = ethernet.v4 || !ethernetV6.empty();
  // A query for one family lists this adapter only if that family is usable: IPv4 needs an address
  // on it, IPv6 needs to be enabled.
  if (ethernetPresent && (Family != AF_INET6 || v6) && (Family != AF_INET || ethernet.v4)) adapters.push_back(&ethernet);
  if (Family != AF_INET6 || v6) adapters.push_back(&loopback);
  // Happens only when IPv6 alone is asked for while it is disabled; in other cases the loopback is
  // listed.
  if (adapters.empty()) return ERROR_NO_DATA;
  bool unicast = !(Flags & GAA_FLAG_SKIP_UNICAST), friendly = !(Flags & GAA_FLAG_SKIP_FRIENDLY_NAME);
  // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
  auto align = [](size_t n) { return (n + 7) & ~size_t(7); };
  auto wide = [](const char16_t* s) { return (std::char_traits<char16_t>::length(s) + 1) * sizeof(WCHAR); };
  // This pass must count each piece that the filling pass takes below, with the same rounding. A
  // new field or string has to be added in both places, or the writes run past the checked size.
  size_t needed = 0;
  for (Adapter* a : adapters) {
    needed += sizeof(IP_ADAPTER_ADDRESSES) + align(std::strlen(a->name) + 1) + align(sizeof(WCHAR)) +
              align(wide(a->description)) + align(friendly ? wide(a->friendly) : sizeof(WCHAR));
    if (unicast) needed += a->addresses.size() * (sizeof(IP_ADAPTER_UNICAST_ADDRESS) + sizeof(sockaddr_storage));
  }
  if (!AdapterAddresses || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  // The zeros end the lists, terminate the empty strings and stand for the fields not set below.
  std::memset(AdapterAddresses, 0, needed);
  char* at = reinterpret_cast<char*>(AdapterAddresses);
  // Hands out the next piece of the buffer and moves on by the rounded size. It does no bounds
  // check of its own and relies on the sizing pass.
  auto take = [&](size_t n) {
    char* p = at;
    at += align(n);
    return p;
  };
  IP_ADAPTER_ADDRESSES* previous = nullptr;
  for (Adapter* a : adapters) {
    auto* out = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(take(sizeof(IP_ADAPTER_ADDRESSES)));
    if (previous) previous->Next = out;
    previous = out;
    out->u.s.Length = sizeof(IP_ADAPTER_ADDRESSES);
    // An index of 0 tells the caller that the adapter has no IPv4.
    out->u.s.IfIndex = a->v4 ? a->index : 0;
    out->Ipv6IfIndex = v6 ? a->index : 0;
    out->Flags = (a->v4 ? IP_ADAPTER_IPV4_ENABLED : 0) | (v6 ? IP_ADAPTER_IPV6_ENABLED : 0);
    out->Mtu = a->type == IF_TYPE_SOFTWARE_LOOPBACK ? 0xffffffffu : 1500;
    out->IfType = a->type;
    out->OperStatus = IfOperStatusUp;
    if (a->type == IF_TYPE_ETHERNET_CSMACD) {
      static const BYTE mac[6] = {0x02, 0x00, 0x4c, 0x4f, 0x4f, 0x50};  // a locally administered address
      std::memcpy(out->PhysicalAddress, mac, 6);
      out->PhysicalAddressLength = 6;
    }
    out->ZoneIndices[0] = a->index;
    size_t nameLength = std::strlen(a->name) + 1;
    out->AdapterName = take(nameLength);
    std::memcpy(out->AdapterName, a->name, nameLength);
    // Left as zeros, this is an empty string and not a null pointer.
    out->DnsSuffix = reinterpret_cast<PWCHAR>(take(sizeof(WCHAR)));
    out->Description = reinterpret_cast<PWCHAR>(take(wide(a->description)));
    std::memcpy(out->Description, a->description, wide(a->description));
    // A skipped friendly name also becomes an empty string, so callers can read it either way.
    out->FriendlyName = reinterpret_cast<PWCHAR>(take(friendly ? wide(a->friendly) : sizeof(WCHAR)));
    if (friendly) std::memcpy(out->FriendlyName, a->friendly, wide(a->friendly));
    if (!unicast) continue;
    IP_ADAPTER_UNICAST_ADDRESS* last = nullptr;
    for (const sockaddr_storage& address : a->addresses) {
      auto* u = reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(take(sizeof(IP_ADAPTER_UNICAST_ADDRESS)));
      auto* s = reinterpret_cast<sockaddr_storage*>(take(sizeof(sockaddr_storage)));
      *s = address;
      u->u.s.Length = sizeof(IP_ADAPTER_UNICAST_ADDRESS);
      u->Address.lpSockaddr = reinterpret_cast<LPSOCKADDR>(s);
      // The room taken is that of sockaddr_storage, but the length reported is that of the actual
      // family.
      u->Address.iSockaddrLength = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
      u->PrefixOrigin = IpPrefixOriginManual;
      u->SuffixOrigin = IpSuffixOriginManual;
      u->DadState = IpDadStatePreferred;
      u->ValidLifetime = u->PreferredLifetime = u->LeaseLifetime = 0xffffffffu;
      // The first address hangs on the adapter, each later one on its predecessor, in the order of
      // the settings.
      if (last) last->Next = u;
      else out->FirstUnicastAddress = u;
      last = u;
    }
  }
  return NO_ERROR;
}

}  // extern "C"
