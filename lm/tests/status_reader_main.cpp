// Stands in for the status monitor in the tests: takes its pipe handles from the command line as
// the status monitor does, reads the records until JOB_END, then writes what it read next to
// itself (<program>.txt) and sets the event "lmtest-status-reader-done".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/text.h"
#include "shared/StatusPipe.h"
#include "win/kernel.h"

namespace {

HANDLE HandleAfter0x(const WCHAR* arg) {
  std::string text = plat::ToUtf8(arg);
  size_t at = text.find("0x");
  std::string hex = at == std::string::npos ? text.substr(text.empty() ? 0 : 1) : text.substr(at + 2);
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoul(hex.c_str(), nullptr, 16)));
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  if (argc < 3) return 2;
  HANDLE input = HandleAfter0x(argv[1]);
  std::string out;
  StatusPipeHeader h;
  BYTE payload[STATUS_PIPE_MAX_PAYLOAD];
  DWORD got = 0;
  bool ended = false;
  while (!ended && zlmsReadStatusRecord(input, &h, payload, sizeof payload, &got)) {
    char line[64];
    std::snprintf(line, sizeof line, "%u %u %u", h.Category, h.Subtype, h.Length);
    out += line;
    for (DWORD i = 0; i < got; ++i) {
      std::snprintf(line, sizeof line, " %02x", payload[i]);
      out += line;
    }
    out += "\n";
    ended = h.Category == STATUS_CAT_JOB && h.Subtype == JOB_END;
  }
  // After JOB_END the monitor has closed its end: only a pipe this program alone holds ends here.
  BYTE more = 0;
  DWORD read = 0;
  out += ended && !ReadFile(input, &more, 1, &read, nullptr) ? "pipe ended\n" : "pipe open\n";
  WCHAR self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string path = std::u16string(self) + u".txt";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) {
    WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    CloseHandle(file);
  }
  HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"lmtest-status-reader-done");
  if (done != nullptr) {
    SetEvent(done);
    CloseHandle(done);
  }
  return ended ? 0 : 1;
}
