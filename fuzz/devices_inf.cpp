// An INF as device installation reads it: any bytes give a status, never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/devices/inf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  devices::InfFile inf;
  if (devices::ParseInf(data, size, &inf) != ERROR_SUCCESS) return 0;
  for (const devices::InfModel& m : inf.Models()) inf.Value(m.installSection, u"DriverFile");
  inf.Value(u"Version", u"DriverVer");
  return 0;
}
