// The printer simulator's SNMP agent and SLP responder from any datagram: no reply reads beyond
// the request, and every SNMP reply is one well-formed message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/printersim/netagent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<uint8_t> request(data, data + size);
  printersim::NetOptions o;
  o.address = "192.168.1.50";
  o.ipv6 = "fe80::5";
  std::vector<uint8_t> reply = printersim::SnmpReply(o, request.data(), request.size());
  if (!reply.empty() && (reply.size() < 4 || reply[0] != 0x30 || reply[1] != 0x82 ||
                         size_t(reply[2] << 8 | reply[3]) + 4 != reply.size()))
    std::abort();
  std::vector<uint8_t> slp = printersim::SlpReply(o, request.data(), request.size(), o.address);
  if (!slp.empty() && (slp.size() < 5 || (size_t(slp[2]) << 16 | size_t(slp[3]) << 8 | slp[4]) != slp.size()))
    std::abort();
  return 0;
}
