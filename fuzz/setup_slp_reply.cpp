// The discovery's reading of a reply datagram from any bytes: the SLP attribute values stay within
// the datagram and their buffer, and the SNMP reply check reads only what is there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "setup/engine/SetupDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > DISCOVERY_DATAGRAM_MAX) size = DISCOVERY_DATAGRAM_MAX;
  // An exact-size copy, so that a read past the datagram is caught.
  std::vector<BYTE> datagram(data, data + size);
  for (const char* key : {"MDL:", "(printer-name=", "x-ip-addr="}) {
    char value[DISCOVERY_VALUE_SIZE];
    ExtractSlpAttribute(datagram.data(), static_cast<int>(datagram.size()), key, value);
    if (std::strlen(value) >= DISCOVERY_SLP_VALUE_SPAN) std::abort();
  }
  (void)IsOwnSnmpResponse(datagram.data(), static_cast<int>(datagram.size()));
  return 0;
}
