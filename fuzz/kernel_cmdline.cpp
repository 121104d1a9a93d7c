// Command lines of any text: splitting never fails hard, and re-quoting the arguments the Windows
// way splits back into the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/process_cmdline.h"
#include "win/kernel.h"

namespace {

std::u16string Quote(const std::u16string& arg) {
  std::u16string out = u"\"";
  std::size_t slashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    out.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, u'\\');
  return out + u"\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string line;
  for (std::size_t i = 0; i + 1 < size; i += 2) line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  auto args = plat::kernel::SplitCommandLine(line);
  if (args.empty()) std::abort();
  // The program is taken literally up to a quote, so only the arguments after it round-trip.
  std::u16string rebuilt = u"p";
  for (std::size_t i = 1; i < args.size(); ++i) rebuilt += u" " + Quote(args[i]);
  auto again = plat::kernel::SplitCommandLine(rebuilt);
  if (again.size() != args.size()) std::abort();
  for (std::size_t i = 1; i < args.size(); ++i)
    if (again[i] != args[i]) std::abort();
  std::u16string terminated = line.substr(0, line.find(u'\0'));
  int n = 0;
  if (LPWSTR* argv = CommandLineToArgvW(terminated.c_str(), &n)) {
    if (n < 1 || argv[n] != nullptr) std::abort();
    LocalFree(argv);
  }
  return 0;
}
