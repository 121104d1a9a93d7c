// A device's announcement file of the simulated network from any bytes: the reader takes only
// whole, valid entries and keeps every port it names in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/net/devices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  plat::net::Device d;
  if (!plat::net::ParseDevice(text, &d)) return 0;
  bool hasV6 = false;
  for (std::uint8_t b : d.ipv6) hasV6 |= b != 0;
  if (d.ipv4 == 0 && !hasV6) std::abort();
  if ((d.host >> 24) != 127) std::abort();
  for (const plat::net::Device::Port& p : d.ports)
    if (p.port == 0 || p.local == 0 || (p.family != 2 && p.family != 23) || (p.stream && p.family != 2)) std::abort();
  return 0;
}
