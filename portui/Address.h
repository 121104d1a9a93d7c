// Address and MAC texts of the port wizard: which kind of printer address a typed text is (IPv4,
// IPv6 or a host name) with its bytes, the dotted-text normalisation of the SNMP query, and the
// printer's MAC address as the 12-digit text of the port's extension record. All texts are 8-bit
// (ANSI code page); callers convert from and to wide text.
#pragma once

#include <string>

#include "win/base.h"

#define HOST_ADDRESS_IPV4 0
#define HOST_ADDRESS_IPV6 1
#define HOST_ADDRESS_NONE 2  // a host name, or nothing

#define AF_INET_FAMILY 2
#define AF_INET6_FAMILY 23
#define SOCKADDR_IN_SIZE 16
#define SOCKADDR_IN6_SIZE 28

class HostAddress {
 public:
  HostAddress() = default;

  // IPv4 when IsIPv4Text holds and the text converts; IPv6 when IsIPv6Text holds and the whole
  // text converts; otherwise kind HOST_ADDRESS_NONE and not valid.
  static HostAddress Parse(const char* text);
  // Takes other only when it is valid with a raw address and a text; otherwise nothing changes.
  void Assign(const HostAddress& other);
  // The socket address (SOCKADDR_IN, port 0; or SOCKADDR_IN6 with flow information and scope id
  // 0), built on first use; none when not valid. *length gets 16 or 28.
  const BYTE* GetSockAddr(int* length);

  std::string text;
  int kind = HOST_ADDRESS_NONE;
  BYTE raw[16] = {};
  int rawLength = 0;  // 4, 16 or 0
  bool valid = false;

 private:
  BYTE sockAddr_[SOCKADDR_IN6_SIZE] = {};
  int sockLength_ = 0;  // 0 until built
};

BOOL IsIPv4Text(const char* text);
BOOL IsIPv6Text(const char* text);

// The text with leading zeros of each dot-separated part dropped and empty parts written as 0:
// 010.000.000.001 → 10.0.0.1, .5 → 0.5, 1..2 → 1.0.2, 000 → "". Cut at 39 characters.
#define NORMALIZED_TEXT_MAX 39
std::string NormalizeDottedText(const char* text);

// The address conversion of the system's socket library for families 2 and 23: an IPv4 address
// of four decimal parts, or an IPv6 address (with an IPv4 tail, in brackets with an optional port,
// with a numeric scope id). FALSE for anything else. raw gets 4 or 16 bytes.
BOOL ConvertAddressText(const char* text, int family, BYTE* raw);

#define MAC_RAW_MAX 8
class MacAddressRecord {
 public:
  MacAddressRecord() = default;
  // length bytes of address (at most 8 are kept); the text is two upper-case hex digits a byte.
  MacAddressRecord(const BYTE* bytes, int length);

  std::string text;
  BYTE raw[MAC_RAW_MAX] = {};
  int length = 0;
  bool valid = false;  // IsMacText(text): a 6-byte address
};

BOOL IsMacText(const char* text);
