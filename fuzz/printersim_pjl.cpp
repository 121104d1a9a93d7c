// The printer simulator's job reader (UELs, PJL lines, ACL blocks, streams) and its PJL answers on
// hostile bytes.
#include <cstddef>
#include <cstdint>

#include "tools/printersim/job.h"
#include "tools/printersim/printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  printersim::PrinterConfig config;
  std::string error;
  config.scenario.addLine("page 1 paper-out", error);
  config.scenario.addLine("byte 100 cancel-resource", error);
  printersim::PrinterState printer(config);
  printersim::JobRecord record;
  printersim::Session session(printer, record);
  printersim::JobReader reader(&session);
  // Split where the first byte says, so that lines and chunks arrive in pieces.
  size_t step = size > 0 ? data[0] % 64 + 1 : 1;
  for (size_t at = 0; at < size; at += step) {
    reader.feed(data + at, size - at < step ? size - at : step);
    session.onBytes(reader.received());
    session.onStep();
    session.output().clear();
  }
  reader.finish();
  (void)record.json();
  (void)record.summary();
  return 0;
}
