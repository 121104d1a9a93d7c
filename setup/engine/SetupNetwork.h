// Network printers of the setup wizard: the record of one found or chosen printer, and the checks
// of a typed address or host name.
#pragma once

#include "win/base.h"

// One found or chosen network printer: three terminated texts, copies cut to fit.
struct NetPrinterRecord {
  WCHAR name[256];     // model or printer (queue) name
  WCHAR address[256];  // address text or host name
  WCHAR device[256];   // SLP printer name, or the chosen port name ("VNET" + number)
};
static_assert(sizeof(NetPrinterRecord) == 1536);

// Fills a record from three texts, each cut to its field.
NetPrinterRecord MakeNetPrinterRecord(LPCWSTR name, LPCWSTR address, LPCWSTR device);

// TRUE when the whole text is an IPv6 address in one of its written forms (full, compressed, or
// with a dotted IPv4 tail).
BOOL IsIPv6Address(LPCWSTR text);

// Whole-text checks of a typed printer address.
BOOL MatchesIPv4AddressPattern(LPCWSTR text);  // dotted IPv4, first number 1 to 255, no leading 0
BOOL MatchesHostNamePattern(LPCWSTR text);     // 1 to 15 letters, digits or '-'
BOOL MatchesDigitsOnlyPattern(LPCWSTR text);   // 1 to 15 digits

// Whether a typed address lets the user go on: not empty, not digits only, not the broadcast
// address, and an IPv4 address, a host name or an IPv6 address.
BOOL IsTypedPrinterAddressAccepted(LPCWSTR text);
