// vxroad's command line.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/text.h"
#include "tools/road/road.h"
#include "win/base.h"

namespace {

const char kUsage[] =
    "usage: vxroad --machine DIR setup --package DIR (--tcp HOST:PORT | --usb N) [--language KEY]\n"
    "       vxroad --machine DIR print --data DIR [--copies N] [--collate] [--reverse] [--manual-duplex]\n"
    "                               [--quality 600|1200] [--pages-per-sheet 1|2|4|9] [--poster] [--watermark]\n"
    "       vxroad --machine DIR wait      until the queue is empty and the status programs have ended\n"
    "       vxroad --machine DIR logoff    end the user's desktop shell\n";

}  // namespace

// Arguments are handled as UTF-8. The commands act on the current machine, so --machine counts
// only as the first argument and only with a value behind it; anywhere else it ends as an unknown
// command or option. Bad usage gives exit code 1, while a command returns its own code.
int wmain(int argc, WCHAR** wargv) {
  std::vector<std::string> args;
  for (int n = 1; n < argc; ++n) args.push_back(plat::ToUtf8(wargv[n]));
  size_t i = 0;
  if (i + 1 < args.size() && args[i] == "--machine") {
    plat::UseMachine(args[i + 1]);
    i += 2;
  }
  if (i >= args.size()) {
    std::cerr << kUsage;
    return 1;
  }
  std::string command = args[i++];
  // Moves i onto the option's value, and the loop's own ++i then steps to the next option. For
  // print --data d, i is 1 at --data, value makes it 2 and returns d, and the loop ends with i at
  // 3.
  auto value = [&](const char* option) -> std::string {
    if (i + 1 >= args.size()) throw std::invalid_argument(std::string(option) + " needs a value");
    return args[++i];
  };
  try {
    if (command == "setup") {
      road::SetupOptions o;
      for (; i < args.size(); ++i) {
        if (args[i] == "--package") o.package = value("--package");
        else if (args[i] == "--tcp") o.tcp = value("--tcp");
        else if (args[i] == "--usb") o.usb = static_cast<unsigned>(std::stoul(value("--usb")));
        else if (args[i] == "--language") o.language = value("--language");
        else throw std::invalid_argument("unknown option " + args[i]);
      }
      if (o.package.empty()) throw std::invalid_argument("--package is needed");
      return road::Setup(o);
    }
    if (command == "print") {
      road::PrintOptions o;
      for (; i < args.size(); ++i) {
        if (args[i] == "--data") o.data = value("--data");
        else if (args[i] == "--copies") o.copies = std::stoi(value("--copies"));
        else if (args[i] == "--collate") o.collate = true;
        else if (args[i] == "--reverse") o.reverse = true;
        else if (args[i] == "--manual-duplex") o.manualDuplex = true;
        else if (args[i] == "--quality") o.quality = std::stoi(value("--quality"));
        else if (args[i] == "--pages-per-sheet") o.pagesPerSheet = std::stoi(value("--pages-per-sheet"));
        else if (args[i] == "--poster") o.poster = true;
        else if (args[i] == "--watermark") o.watermark = true;
        else throw std::invalid_argument("unknown option " + args[i]);
      }
      if (o.data.empty()) throw std::invalid_argument("--data is needed");
      // Print narrows the number to the SHORT of dmCopies, so the range is checked here, before
      // that cast.
      if (o.copies < 1 || o.copies > 999) throw std::invalid_argument("--copies must be 1 to 999");
      return road::Print(o);
    }
    if (command == "wait") return road::WaitUntilIdle(120000);
    if (command == "logoff") return road::LogOff();
    throw std::invalid_argument("unknown command " + command);
  } catch (const std::exception& e) {
    std::cerr << "vxroad: " << e.what() << "\n" << kUsage;
    return 1;
  }
}
