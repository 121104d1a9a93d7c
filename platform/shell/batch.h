// The machine's command interpreter (cmd.exe) runs batch files of the few statements programs
// write for it: labels and goto, del, if [not] exist, echo, rem and exit. The interpreter works
// through a host so that its parsing can be driven without a machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::shell {

class BatchHost {
 public:
  virtual ~BatchHost() = default;
  virtual bool Exists(const std::u16string& path) = 0;
  virtual void Delete(const std::u16string& path) = 0;
  // Windows reads a batch file line by line: once the file is gone it stops.
  virtual bool BatchStillThere() = 0;
};

struct BatchResult {
  int exitCode = 0;
  std::uint64_t steps = 0;
  bool stoppedAtLimit = false;
};

// Runs the text (code page 1252) of a batch file; statements it does not know set the exit code
// 9009 and the batch goes on, as cmd.exe does. At most maxSteps statements run.
BatchResult RunBatch(std::string_view text, BatchHost& host, std::uint64_t maxSteps);

}  // namespace plat::shell
