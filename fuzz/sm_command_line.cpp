// Any command line for the status monitor: both handles come out of it without reading past the
// text, and a line with nothing after the program gives none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "StatusMonitor/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string line(size / 2, u'\0');
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  line = line.substr(0, line.find(u'\0'));
  HANDLE in = nullptr, out = nullptr;
  BOOL parsed = ParseMonitorCommandLine(line.c_str(), &in, &out);
  if (!parsed && (in || out)) std::abort();
  (void)HandleFromArgument(line.c_str());
  return 0;
}
