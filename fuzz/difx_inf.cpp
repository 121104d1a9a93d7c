// A driver package's INF as the DIFx library reads it: any bytes give a status, never a crash.
#include <cstddef>
#include <cstdint>

#include "outside/DIFxAPI/Inf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  difx::Inf inf;
  if (difx::ParseInf(data, size, &inf) != ERROR_SUCCESS) return 0;
  for (const difx::InfModel& m : difx::Models(inf)) {
    inf.Value(m.installSection, u"DriverFile");
    inf.Expand(m.description);
  }
  inf.Value(u"Version", u"CatalogFile");
  return 0;
}
