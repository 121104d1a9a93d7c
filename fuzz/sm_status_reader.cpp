// Any bytes on the status pipe: the status monitor's reader consumes them without reading or
// writing out of bounds, ends (whatever the bytes say) once the pipe closes, and hands the window
// only records whose texts end inside their fields.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/status/DataFile.h"
#include "shared/status/Messages.h"
#include "StatusMonitor/StatusReader.h"
#include "plat/machine.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace {

bool Ends(const WCHAR* text, size_t cch) {
  for (size_t i = 0; i < cch; ++i)
    if (text[i] == 0) return true;
  return false;
}

class CheckingPoster : public StatusPoster {
 public:
  BOOL PostToMonitor(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SM_STATUS) {
      auto* record = reinterpret_cast<StatusRecord*>(wParam);
      if (!Ends(record->printerName, 260) || !Ends(record->portName, 64) || (lParam != 0 && lParam != 1))
        std::abort();
      delete record;
    } else if (message != WM_SM_EXIT) {
      std::abort();
    }
    return TRUE;
  }
  BOOL PostToDuplexWindow(UINT message, WPARAM, LPARAM) override {
    if (message != WM_DUPLEX_JOBEND) std::abort();
    return TRUE;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vxfuzz-smreader-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || !plat::CreateMachine(tmpl)) std::abort();
  plat::UseMachine(tmpl);
  static std::string root = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  if (!InitDataFilePath(TRUE)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 4096)) std::abort();
  // The writer runs beside the reader: the input may be longer than the pipe holds, and the reader
  // may stop before it has all (then the closed read end fails the writer).
  std::thread writer([&] {
    const BYTE* p = data;
    std::size_t left = size;
    while (left) {
      DWORD n = 0;
      if (!WriteFile(w, p, static_cast<DWORD>(left < 65536 ? left : 65536), &n, nullptr) || n == 0) break;
      p += n;
      left -= n;
    }
    CloseHandle(w);
  });
  CheckingPoster poster;
  CThreadQueryStatus reader(r, &poster);
  ReaderEnd end = reader.ReadStatusPipe();
  CloseHandle(r);
  writer.join();
  if (end == ReaderEnd::NoPipe) std::abort();
  WCHAR name[260];
  reader.CopyCurrentPrinterName(name, 260);
  if (!Ends(name, 260)) std::abort();
  return 0;
}
