// SNMPv1 and SNMPv2c messages in BER: the community-based message, its PDU and its variable
// bindings, as WinSNMP sends and receives them. Decoding checks every length against the bytes
// that are there and refuses what it does not know; it never reads outside the datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::net::snmp {

inline constexpr size_t kMaxOidArcs = 128;

struct Value {
  std::uint8_t syntax = 0x05;         // the BER tag: 0x02 INTEGER, 0x04 OCTET STRING, 0x05 NULL, ...
  std::int64_t number = 0;            // INTEGER (signed 32-bit) and the unsigned 32-bit kinds
  std::uint64_t counter64 = 0;        // Counter64
  std::vector<std::uint8_t> octets;   // OCTET STRING, IpAddress, Opaque, NsapAddress
  std::vector<std::uint32_t> oid;     // OBJECT IDENTIFIER
};

struct VarBind {
  std::vector<std::uint32_t> name;
  Value value;
};

struct Message {
  int version = 1;  // 0 SNMPv1, 1 SNMPv2c
  std::string community;
  std::uint8_t pduType = 0xA0;  // 0xA0-0xA3, 0xA5-0xA7 (the SNMPv1 trap is not handled)
  std::int32_t requestId = 0;
  std::int32_t errorStatus = 0;
  std::int32_t errorIndex = 0;
  std::vector<VarBind> bindings;
};

// False (with a reason) for a value or name that has no encoding: an object identifier of fewer
// than 2 or more than kMaxOidArcs arcs or with an impossible first pair, an IpAddress that is not
// 4 bytes, an unknown syntax.
bool Encode(const Message& message, std::vector<std::uint8_t>* out, std::string* why = nullptr);
// The whole datagram must be one message.
bool Decode(const std::uint8_t* data, size_t size, Message* out, std::string* why = nullptr);

// Dotted decimal text (an optional leading '.') into arcs; false for anything else.
bool ParseOid(const char* text, std::vector<std::uint32_t>* out);
std::string OidText(const std::vector<std::uint32_t>& oid);
bool ValidOid(const std::vector<std::uint32_t>& oid);
bool KnownSyntax(std::uint8_t syntax);

}  // namespace plat::net::snmp
