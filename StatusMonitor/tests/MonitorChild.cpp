// A status monitor without windows for the tests: takes its pipes from the command line as
// vx7200sm.exe does, runs the reader over the data file, and reports every message the reader
// posts as a line on the request pipe (which the real program never writes to), so that a test
// playing the language monitor sees what the window would have received.
#include <string>

#include "StatusMonitor/CommandLine.h"
#include "shared/status/DataFile.h"
#include "shared/status/Messages.h"
#include "StatusMonitor/StatusReader.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace {

class ReportingPoster : public StatusPoster {
 public:
  explicit ReportingPoster(HANDLE out) : out_(out) {}
  BOOL PostToMonitor(UINT message, WPARAM wParam, LPARAM lParam) override {
    std::string line = std::to_string(message);
    if (message == WM_SM_STATUS) {
      auto* record = reinterpret_cast<StatusRecord*>(wParam);
      line += " " + std::to_string(record->Status) + " " + std::to_string(record->ValueCode) + " " +
              std::to_string(lParam) + " " + plat::ToUtf8(record->printerName);
      delete record;
    }
    line += "\n";
    DWORD written = 0;
    return WriteFile(out_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  BOOL PostToDuplexWindow(UINT, WPARAM, LPARAM) override { return FALSE; }

 private:
  HANDLE out_;
};

}  // namespace

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HANDLE input = nullptr, output = nullptr;
  if (!ParseMonitorCommandLine(GetCommandLineW(), &input, &output)) return 2;
  if (!InitDataFilePath(TRUE)) return 3;
  ReportingPoster poster(output);
  CThreadQueryStatus reader(input, &poster);
  return 10 + static_cast<int>(reader.ReadStatusPipe());
}
