// The SNMP message decoder of WinSNMP from any datagram: it stays inside the bytes, and whatever
// it accepts encodes again into a message that decodes to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/net/snmp_message.h"

namespace snmp = plat::net::snmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  snmp::Message m;
  if (!snmp::Decode(data, size, &m)) return 0;
  std::vector<std::uint8_t> out;
  if (!snmp::Encode(m, &out)) std::abort();
  snmp::Message again;
  if (!snmp::Decode(out.data(), out.size(), &again)) std::abort();
  std::vector<std::uint8_t> twice;
  if (!snmp::Encode(again, &twice) || twice != out) std::abort();
  if (again.bindings.size() != m.bindings.size() || again.community != m.community) std::abort();
  return 0;
}
