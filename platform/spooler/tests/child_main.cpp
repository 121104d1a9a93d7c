// Prints one document from its own process: spoolchild PRINTER DOCUMENT TEXT. The exit code is the
// job id (0 when a call failed). A document named "abandon" is left unended: the process exits in
// the middle of it.
#include <string>

#include "win/kernel.h"
#include "win/spooler.h"

int wmain(int argc, WCHAR** argv) {
  if (argc != 4) return 0;
  HANDLE h = nullptr;
  if (!OpenPrinterW(argv[1], &h, nullptr)) return 0;
  DOC_INFO_1W doc{argv[2], nullptr, nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  DWORD written = 0;
  std::string data;
  for (const WCHAR* p = argv[3]; *p; ++p) data.push_back(static_cast<char>(*p));
  if (job && std::u16string(argv[2]) == u"abandon") {
    WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written);
    ExitProcess(job);
  }
  bool ok = job && StartPagePrinter(h) &&
            WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written) && written == data.size() &&
            EndPagePrinter(h) && EndDocPrinter(h);
  ClosePrinter(h);
  return ok ? static_cast<int>(job) : 0;
}
