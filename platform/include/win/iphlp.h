// The IP helper (iphlpapi.dll): the machine's IPv4 address, route and neighbour tables and its
// adapters.
//
// The simulated machine has the loopback interface (index 1, 127.0.0.1/8) and, when the machine
// setting "net.ipv4" lists addresses, one Ethernet adapter (index 2) holding them; "net.gateway"
// gives its default route, "net.arp" its neighbours and "net.ipv6" (0 or 1, default 1) whether
// IPv6 runs on both; "net.ipv6.addresses" gives the adapter IPv6 addresses, so that an adapter
// with those alone is an IPv6-only adapter (IPv4 not enabled, IfIndex 0). plat/machine.h
// describes the settings. Every function takes the caller's
// buffer and its size: a buffer too small (or none) fails with ERROR_INSUFFICIENT_BUFFER
// (ERROR_BUFFER_OVERFLOW for GetAdaptersAddresses) and the size needed, so that a second call with
// that size succeeds. An empty table gives ERROR_NO_DATA.
#pragma once

#include "win/base.h"
#include "win/winsock.h"

using IF_INDEX = ULONG;
#define ANY_SIZE 1
#define MAXLEN_PHYSADDR 8
#define MAX_ADAPTER_ADDRESS_LENGTH 8

struct MIB_IPADDRROW {
  DWORD dwAddr;  // network byte order
  IF_INDEX dwIndex;
  DWORD dwMask;
  DWORD dwBCastAddr;  // the low bit of the broadcast address, as Windows reports it
  DWORD dwReasmSize;
  unsigned short unused1;
  unsigned short wType;
};
using PMIB_IPADDRROW = MIB_IPADDRROW*;
static_assert(sizeof(MIB_IPADDRROW) == 24);

#define MIB_IPADDR_PRIMARY 0x0001

struct MIB_IPADDRTABLE {
  DWORD dwNumEntries;
  MIB_IPADDRROW table[ANY_SIZE];
};
using PMIB_IPADDRTABLE = MIB_IPADDRTABLE*;
static_assert(offsetof(MIB_IPADDRTABLE, table) == 4);

struct MIB_IPFORWARDROW {
  DWORD dwForwardDest;
  DWORD dwForwardMask;
  DWORD dwForwardPolicy;
  DWORD dwForwardNextHop;
  IF_INDEX dwForwardIfIndex;
  DWORD dwForwardType;
  DWORD dwForwardProto;
  DWORD dwForwardAge;
  DWORD dwForwardNextHopAS;
  DWORD dwForwardMetric1;
  DWORD dwForwardMetric2;
  DWORD dwForwardMetric3;
  DWORD dwForwardMetric4;
  DWORD dwForwardMetric5;
};
using PMIB_IPFORWARDROW = MIB_IPFORWARDROW*;
static_assert(sizeof(MIB_IPFORWARDROW) == 56);

#define MIB_IPROUTE_TYPE_DIRECT 3
#define MIB_IPROUTE_TYPE_INDIRECT 4
#define MIB_IPPROTO_LOCAL 2
#define MIB_IPPROTO_NETMGMT 3

struct MIB_IPFORWARDTABLE {
  DWORD dwNumEntries;
  MIB_IPFORWARDROW table[ANY_SIZE];
};
using PMIB_IPFORWARDTABLE = MIB_IPFORWARDTABLE*;

struct MIB_IPNETROW {
  IF_INDEX dwIndex;
  DWORD dwPhysAddrLen;
  BYTE bPhysAddr[MAXLEN_PHYSADDR];
  DWORD dwAddr;
  DWORD dwType;
};
using PMIB_IPNETROW = MIB_IPNETROW*;
static_assert(sizeof(MIB_IPNETROW) == 24);

#define MIB_IPNET_TYPE_DYNAMIC 3
#define MIB_IPNET_TYPE_STATIC 4

struct MIB_IPNETTABLE {
  DWORD dwNumEntries;
  MIB_IPNETROW table[ANY_SIZE];
};
using PMIB_IPNETTABLE = MIB_IPNETTABLE*;

// ---- Adapters ------------------------------------------------------------------------------------
// The first form of the adapter record (Length tells the caller which form it got).

#define GAA_FLAG_SKIP_UNICAST 0x0001
#define GAA_FLAG_SKIP_ANYCAST 0x0002
#define GAA_FLAG_SKIP_MULTICAST 0x0004
#define GAA_FLAG_SKIP_DNS_SERVER 0x0008
#define GAA_FLAG_INCLUDE_PREFIX 0x0010
#define GAA_FLAG_SKIP_FRIENDLY_NAME 0x0020

#define IP_ADAPTER_DHCP_ENABLED 0x0004
#define IP_ADAPTER_IPV4_ENABLED 0x0080
#define IP_ADAPTER_IPV6_ENABLED 0x0100

#define IF_TYPE_ETHERNET_CSMACD 6
#define IF_TYPE_SOFTWARE_LOOPBACK 24

enum IF_OPER_STATUS { IfOperStatusUp = 1, IfOperStatusDown = 2 };
enum IP_PREFIX_ORIGIN { IpPrefixOriginOther = 0, IpPrefixOriginManual = 1, IpPrefixOriginWellKnown = 2 };
enum IP_SUFFIX_ORIGIN { IpSuffixOriginOther = 0, IpSuffixOriginManual = 1, IpSuffixOriginWellKnown = 2 };
enum IP_DAD_STATE { IpDadStateInvalid = 0, IpDadStatePreferred = 4 };

struct IP_ADAPTER_UNICAST_ADDRESS {
  union {
    ULONGLONG Alignment;
    struct {
      ULONG Length;
      DWORD Flags;
    } s;
  } u;
  IP_ADAPTER_UNICAST_ADDRESS* Next;
  SOCKET_ADDRESS Address;
  IP_PREFIX_ORIGIN PrefixOrigin;
  IP_SUFFIX_ORIGIN SuffixOrigin;
  IP_DAD_STATE DadState;
  ULONG ValidLifetime;
  ULONG PreferredLifetime;
  ULONG LeaseLifetime;
};
using PIP_ADAPTER_UNICAST_ADDRESS = IP_ADAPTER_UNICAST_ADDRESS*;
static_assert(sizeof(IP_ADAPTER_UNICAST_ADDRESS) == 56);

struct IP_ADAPTER_ANYCAST_ADDRESS;
struct IP_ADAPTER_MULTICAST_ADDRESS;
struct IP_ADAPTER_DNS_SERVER_ADDRESS;
struct IP_ADAPTER_PREFIX;

struct IP_ADAPTER_ADDRESSES {
  union {
    ULONGLONG Alignment;
    struct {
      ULONG Length;
      DWORD IfIndex;
    } s;
  } u;
  IP_ADAPTER_ADDRESSES* Next;
  PCHAR AdapterName;
  PIP_ADAPTER_UNICAST_ADDRESS FirstUnicastAddress;
  IP_ADAPTER_ANYCAST_ADDRESS* FirstAnycastAddress;
  IP_ADAPTER_MULTICAST_ADDRESS* FirstMulticastAddress;
  IP_ADAPTER_DNS_SERVER_ADDRESS* FirstDnsServerAddress;
  PWCHAR DnsSuffix;
  PWCHAR Description;
  PWCHAR FriendlyName;
  BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD PhysicalAddressLength;
  DWORD Flags;
  DWORD Mtu;
  DWORD IfType;
  IF_OPER_STATUS OperStatus;
  DWORD Ipv6IfIndex;
  DWORD ZoneIndices[16];
  IP_ADAPTER_PREFIX* FirstPrefix;
};
using PIP_ADAPTER_ADDRESSES = IP_ADAPTER_ADDRESSES*;
static_assert(sizeof(IP_ADAPTER_ADDRESSES) == 184 && offsetof(IP_ADAPTER_ADDRESSES, Flags) == 92 &&
              offsetof(IP_ADAPTER_ADDRESSES, Ipv6IfIndex) == 108);

extern "C" {

// bOrder sorts the rows by address (ascending).
DWORD WINAPI GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize, BOOL bOrder);
DWORD WINAPI GetIpForwardTable(PMIB_IPFORWARDTABLE pIpForwardTable, PULONG pdwSize, BOOL bOrder);
DWORD WINAPI GetIpNetTable(PMIB_IPNETTABLE IpNetTable, PULONG SizePointer, BOOL Order);
// Family AF_UNSPEC, AF_INET or AF_INET6 (others: ERROR_INVALID_PARAMETER); adapters without an
// address of that family are left out.
ULONG WINAPI GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                                  PULONG SizePointer);

}  // extern "C"

// ---- ICMP echo (icmp.dll, also exported by iphlpapi.dll) ------------------------------------------
// The machine answers echo requests to its loopback addresses (and to others only when
// "net.external" is 1); anything else ends with IP_DEST_NET_UNREACHABLE. No administrator is needed.
// A device announced on the simulated network (platform/net/README.md) answers for its addresses,
// and GetIpNetTable lists it with its MAC address.

using IPAddr = ULONG;  // network byte order

struct IP_OPTION_INFORMATION {
  UCHAR Ttl;
  UCHAR Tos;
  UCHAR Flags;
  UCHAR OptionsSize;
  UCHAR* OptionsData;
};
using PIP_OPTION_INFORMATION = IP_OPTION_INFORMATION*;
static_assert(sizeof(IP_OPTION_INFORMATION) == 16);

struct ICMP_ECHO_REPLY {
  IPAddr Address;
  ULONG Status;
  ULONG RoundTripTime;
  USHORT DataSize;
  USHORT Reserved;
  PVOID Data;
  IP_OPTION_INFORMATION Options;
};
using PICMP_ECHO_REPLY = ICMP_ECHO_REPLY*;
static_assert(sizeof(ICMP_ECHO_REPLY) == 40);

#define IP_STATUS_BASE 11000
#define IP_SUCCESS 0
#define IP_BUF_TOO_SMALL 11001
#define IP_DEST_NET_UNREACHABLE 11002
#define IP_DEST_HOST_UNREACHABLE 11003
#define IP_REQ_TIMED_OUT 11010
#define IP_BAD_ROUTE 11012
#define IP_GENERAL_FAILURE 11050

using PIO_APC_ROUTINE = void(WINAPI*)(PVOID ApcContext, PVOID IoStatusBlock, ULONG Reserved);

// The replying IPv6 address (a packed record).
struct __attribute__((packed)) IPV6_ADDRESS_EX {
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  USHORT sin6_addr[8];
  ULONG sin6_scope_id;
};
static_assert(sizeof(IPV6_ADDRESS_EX) == 26);

struct ICMPV6_ECHO_REPLY {
  IPV6_ADDRESS_EX Address;
  ULONG Status;
  unsigned int RoundTripTime;
};
using PICMPV6_ECHO_REPLY = ICMPV6_ECHO_REPLY*;
static_assert(sizeof(ICMPV6_ECHO_REPLY) == 36 && offsetof(ICMPV6_ECHO_REPLY, Status) == 28);

extern "C" {

HANDLE WINAPI IcmpCreateFile();
// IPv6 echo: INVALID_HANDLE_VALUE (ERROR_NOT_SUPPORTED) while the machine runs no IPv6. The reply
// data follows the ICMPV6_ECHO_REPLY in the reply buffer; Icmp6ParseReplies counts the replies.
HANDLE WINAPI Icmp6CreateFile();
DWORD WINAPI Icmp6SendEcho2(HANDLE IcmpHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                            sockaddr_in6* SourceAddress, sockaddr_in6* DestinationAddress, LPVOID RequestData,
                            WORD RequestSize, PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer,
                            DWORD ReplySize, DWORD Timeout);
DWORD WINAPI Icmp6ParseReplies(LPVOID ReplyBuffer, DWORD ReplySize);
DWORD WINAPI IcmpParseReplies(LPVOID ReplyBuffer, DWORD ReplySize);
BOOL WINAPI IcmpCloseHandle(HANDLE IcmpHandle);
// The number of replies written to ReplyBuffer (0 with the last error set: IP_REQ_TIMED_OUT,
// IP_BUF_TOO_SMALL when ReplySize is below sizeof(ICMP_ECHO_REPLY) + RequestSize + 8, ...). The
// time-out counts on the machine's clock. Only the synchronous form: an Event or ApcRoutine fails
// with ERROR_NOT_SUPPORTED.
DWORD WINAPI IcmpSendEcho2(HANDLE IcmpHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                           IPAddr DestinationAddress, LPVOID RequestData, WORD RequestSize,
                           PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer, DWORD ReplySize, DWORD Timeout);
DWORD WINAPI IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, LPVOID RequestData, WORD RequestSize,
                          PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer, DWORD ReplySize, DWORD Timeout);

}  // extern "C"
