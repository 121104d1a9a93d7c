// What the simulated printer is told to report, and when. Time is counted in the job's own
// progress (its start, its pages, its received bytes, its end) or in explicit steps, never in
// wall-clock time, so that a test that drives a scenario is deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace printersim {

enum class Trigger { Start, Page, Byte, Step, End };

enum class Action {
  Code,            // the device code becomes value
  Toner,           // the toner level becomes value (percent)
  Silent,          // from now on the printer sends nothing
  Talk,            // it answers again
  NeverEnd,        // this job's end is never reported
  Cancel,          // the job is cancelled (not for resources)
  CancelResource,  // the job is cancelled for resources
  Stall,           // stop reading for value milliseconds (0: until the next step)
  Resume,          // read again
};

struct Event {
  uint32_t job = 0;  // 0: every job, else only the job with this number (1-based)
  Trigger trigger = Trigger::Start;
  uint64_t at = 0;  // the page, byte count or step number
  Action action = Action::Code;
  uint32_t value = 0;
};

struct Scenario {
  std::vector<Event> events;
  // Parses one line ("page 2 paper-out", "job 1 byte 5000 stall", "step 1 code 40021"); blank
  // lines and '#' comments are accepted. False with a message for anything else.
  bool addLine(const std::string& line, std::string& error);
  bool addFile(const std::string& path, std::string& error);
};

// The device code that a name of the scenario language stands for, or 0.
uint32_t NamedCode(const std::string& name);

}  // namespace printersim
