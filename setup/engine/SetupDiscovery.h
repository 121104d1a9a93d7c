// Network printer discovery of the setup wizard: the IPv4 broadcast search by SNMP (Nettype "1")
// or SLP (any other Nettype), the IPv6 multicast search by SLP, an ICMP reachability test and the
// adapter check. Each printer found becomes a NetPrinterRecord appended to the caller's list, which
// every search clears first; any failure simply finds nothing.
#pragma once

#include <vector>

#include "setup/engine/SetupNetwork.h"
#include "win/base.h"
#include "win/winsock.h"

#define DISCOVERY_SNMP_PORT 161
#define DISCOVERY_SLP_PORT 427
#define DISCOVERY_LOCAL_MAX 8          // local IPv4 addresses searched from
#define DISCOVERY_SLOT_SIZE 16         // one dotted address with its terminator
#define DISCOVERY_DATAGRAM_MAX 1024    // bytes read of each reply
#define DISCOVERY_RECEIVE_MS 5000      // the receive window after the last request
#define DISCOVERY_SNMP_PRINTERS_MAX 128  // printers asked for their name, per local address
#define DISCOVERY_SLP_VALUE_SPAN 32    // bytes after a key that hold its value and terminator
#define DISCOVERY_VALUE_SIZE 256       // an extracted value with its terminator
#define DISCOVERY_SYSNAME_TAIL_MAX 63  // the reply tail compared with the model
#define DISCOVERY_PING_MS 1000
#define DISCOVERY_IPV6_GROUP "FF02::116"
#define DISCOVERY_IPV6_WAIT_MS 7000

// The two fixed SNMPv1 GetRequests (community "mosaic", request id 0) for sysObjectID.0 and
// sysName.0, and the fixed SLPv2 attribute request for "service:printer:raw-tcp" in scope DEFAULT.
#define DISCOVERY_SNMP_REQUEST_SIZE 40
#define DISCOVERY_SLP_REQUEST_SIZE 56
extern const BYTE kSnmpSysObjectIdRequest[DISCOVERY_SNMP_REQUEST_SIZE];
extern const BYTE kSnmpSysNameRequest[DISCOVERY_SNMP_REQUEST_SIZE];
extern const BYTE kSlpAttributeRequest[DISCOVERY_SLP_REQUEST_SIZE];
// The maker's enterprise object identifier 1.3.6.1.4.1.40000.1 as its nine encoded bytes, which
// begin the sysObjectID of every printer of the family.
#define DISCOVERY_ENTERPRISE_SIZE 9
extern const BYTE kMakerEnterpriseOid[DISCOVERY_ENTERPRISE_SIZE];

// The broadcast search from every local IPv4 address: SNMP to port 161 when nettype is exactly
// "1", else SLP to port 427. modelName is the model the wizard installs; its text in the setup
// configuration ("/SERTUP_INFO/NETMDL/MDL") is what the printers must report.
void BroadcastSearchIPv4(std::vector<NetPrinterRecord>& results, LPCWSTR modelName, LPCWSTR nettype);
// The SLP search by IPv6 link-local multicast to FF02::116, port 427; the address of each printer
// is its "x-ip-addr" attribute.
void MulticastSearchIPv6(std::vector<NetPrinterRecord>& results, LPCWSTR modelName);

// Whether a datagram is the reply of one of the family's printers to the sysObjectID request, in
// the layout they send (two-byte lengths, one-byte request id, error status and index).
BOOL IsOwnSnmpResponse(const BYTE* datagram, int length);

// The value of an SLP reply's attribute: the text after the first occurrence of key up to its
// terminator within the next 32 bytes (';' for a device-id field such as "MDL:", ')' for an
// attribute such as "(printer-name="). value (DISCOVERY_VALUE_SIZE bytes) gets an empty text when
// the key is missing or its terminator does not follow within the 32 bytes or the reply. The
// reply is searched as bytes (its header holds zeros) and never read beyond length.
void ExtractSlpAttribute(const BYTE* reply, int length, const char* key, char* value);

// The machine's IPv4 addresses in address order, each as dotted text in its own slot, without
// 127.0.0.1: at most DISCOVERY_LOCAL_MAX (0 on failure).
int GetLocalIPv4Addresses(char slots[DISCOVERY_LOCAL_MAX][DISCOVERY_SLOT_SIZE]);

// TRUE when an ICMP echo to the IPv4 address is answered within 1000 ms. The caller has started
// Winsock 2.2 (wsaData says so); the raw socket needs an administrator.
BOOL PingAddress(LPCWSTR address, const WSADATA& wsaData);

// Whether the first network adapter runs IPv6 without IPv4.
BOOL IsIPv6OnlyAdapter();
