// Drives the spooler's calls with names, configuration commands, printer data and buffer sizes
// taken from the input: printer and port names, Xcv data, printer data of any size, DEVMODEs of
// any declared size inside their buffer, and every Enum/Get call with every buffer size.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "win/spooler.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  DWORD Dword() {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) v |= DWORD(Byte()) << (8 * i);
    return v;
  }
  std::vector<uint8_t> Bytes() {
    size_t n = std::min<size_t>(Byte(), static_cast<size_t>(end_ - p_));
    std::vector<uint8_t> out(p_, p_ + n);
    p_ += n;
    return out;
  }
  std::u16string Text() {
    std::vector<uint8_t> b = Bytes();
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(static_cast<char16_t>(b[i] | b[i + 1] << 8));
    for (char16_t& c : s)
      if (c == 0) c = u'_';
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

HANDLE g_printer = nullptr;
HANDLE g_admin = nullptr;  // the printer "Fuzz", whose queue is emptied after every input

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-spooler-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  plat::UseMachine(tmpl);
  // Jobs stay in the queue: no spooler process is started for them.
  plat::SetMachineSetting("spooler.despool", "0");
  // One driver and printer to work on; its files are not libraries, so no driver code runs.
  for (const char* f : {"fuzzdrv.dll", "fuzzui.dll"}) {
    std::string path = std::string(tmpl) + "/drive_c/Windows/System32/spool/drivers/x64/" + f;
    if (FILE* out = fopen(path.c_str(), "wb")) fclose(out);
  }
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(u"Fuzz Driver");
  d.pDriverPath = const_cast<LPWSTR>(u"fuzzdrv.dll");
  d.pDataFile = const_cast<LPWSTR>(u"fuzzui.dll");
  d.pConfigFile = const_cast<LPWSTR>(u"fuzzui.dll");
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) abort();
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(u"Fuzz");
  p.pPortName = const_cast<LPWSTR>(u"FILE:");
  p.pDriverName = d.pName;
  p.pPrintProcessor = const_cast<LPWSTR>(u"WinPrint");
  g_admin = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!g_admin || !OpenPrinterW(p.pPrinterName, &g_printer, nullptr)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Local Port"), &xcv, &admin);
  while (!in.empty()) {
    switch (in.Byte() % 9) {
      case 0: {  // a configuration command with raw input
        std::u16string command = in.Text();
        std::vector<uint8_t> input = in.Bytes();
        std::vector<BYTE> out(in.Byte());
        DWORD need = 0, status = 0;
        XcvDataW(xcv, command.c_str(), input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
                 out.empty() ? nullptr : out.data(), static_cast<DWORD>(out.size()), &need, &status);
        break;
      }
      case 1: {  // open any name
        std::u16string name = in.Text();
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW d{nullptr, nullptr, in.Dword()};
        if (OpenPrinterW(name.data(), &h, &d)) {
          if (g_printer) ClosePrinter(g_printer);
          g_printer = h;
        }
        break;
      }
      case 2: {  // add a printer from parts of the input
        std::u16string name = in.Text(), port = in.Text(), driver = in.Text(), proc = in.Text();
        PRINTER_INFO_2W p{};
        p.pPrinterName = name.data();
        p.pPortName = port.data();
        p.pDriverName = driver.data();
        p.pPrintProcessor = proc.data();
        if (HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p))) ClosePrinter(h);
        break;
      }
      case 3: {  // printer data of any key, name and size
        std::u16string key = in.Text(), name = in.Text();
        std::vector<uint8_t> value = in.Bytes();
        SetPrinterDataExW(g_printer, key.c_str(), name.c_str(), in.Byte(), value.empty() ? nullptr : value.data(),
                          static_cast<DWORD>(value.size()));
        std::vector<BYTE> out(in.Byte());
        DWORD type = 0, need = 0;
        GetPrinterDataExW(g_printer, key.c_str(), name.c_str(), &type, out.empty() ? nullptr : out.data(),
                          static_cast<DWORD>(out.size()), &need);
        WCHAR valueName[8];
        DWORD cbName = 0, cbData = 0;
        EnumPrinterDataW(g_printer, in.Byte(), valueName, in.Byte() % (sizeof valueName + 1), &cbName, &type,
                         out.empty() ? nullptr : out.data(), static_cast<DWORD>(out.size()), &cbData);
        break;
      }
      case 4: {  // a DEVMODE whose sizes say what they like, inside its buffer
        std::vector<BYTE> dm(sizeof(DEVMODEW) + in.Byte());
        auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
        d->dmSize = static_cast<WORD>(std::min<size_t>(in.Dword() & 0xFFFF, sizeof(DEVMODEW)));
        d->dmDriverExtra = static_cast<WORD>(std::min<size_t>(in.Dword() & 0xFFFF, dm.size() - sizeof(DEVMODEW)));
        PRINTER_INFO_9W p9{d};
        SetPrinterW(g_printer, in.Byte() % 2 ? 8 : 9, reinterpret_cast<LPBYTE>(&p9), 0);
        break;
      }
      case 5: {  // every level of every Get with any buffer size
        DWORD level = in.Byte() % 10;
        std::vector<BYTE> out(in.Dword() % 4096);
        DWORD need = 0;
        GetPrinterW(g_printer, level, out.empty() ? nullptr : out.data(), static_cast<DWORD>(out.size()), &need);
        GetPrinterDriverW(g_printer, nullptr, level, out.empty() ? nullptr : out.data(), static_cast<DWORD>(out.size()),
                          &need);
        GetJobW(g_printer, in.Dword(), level, out.empty() ? nullptr : out.data(), static_cast<DWORD>(out.size()), &need);
        break;
      }
      case 6: {  // every Enum with any buffer size
        DWORD level = in.Byte() % 6;
        std::vector<BYTE> out(in.Dword() % 4096);
        DWORD need = 0, n = 0;
        LPBYTE b = out.empty() ? nullptr : out.data();
        DWORD cb = static_cast<DWORD>(out.size());
        EnumPrintersW(in.Dword(), nullptr, level, b, cb, &need, &n);
        EnumPortsW(nullptr, level, b, cb, &need, &n);
        EnumMonitorsW(nullptr, level, b, cb, &need, &n);
        EnumPrinterDriversW(nullptr, nullptr, level, b, cb, &need, &n);
        EnumJobsW(g_printer, in.Byte(), in.Byte(), level, b, cb, &need, &n);
        break;
      }
      case 7: {  // a document with data and job commands
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"fuzz"), nullptr, nullptr};
        std::u16string type = in.Text();
        if (!type.empty()) doc.pDatatype = type.data();
        DWORD job = StartDocPrinterW(g_printer, 1, reinterpret_cast<LPBYTE>(&doc));
        std::vector<uint8_t> bytes = in.Bytes();
        DWORD written = 0;
        WritePrinter(g_printer, bytes.data(), static_cast<DWORD>(bytes.size()), &written);
        SetJobW(g_printer, job, 0, nullptr, in.Byte() % 12);
        if (in.Byte() % 2) EndDocPrinter(g_printer);
        else AbortPrinter(g_printer);
        break;
      }
      case 8: {  // printer commands, including a status in place of the record
        SetPrinterW(g_printer, 0, reinterpret_cast<LPBYTE>(static_cast<ULONG_PTR>(in.Dword())), in.Byte() % 6);
        break;
      }
    }
  }
  if (xcv) ClosePrinter(xcv);
  SetPrinterW(g_admin, 0, nullptr, PRINTER_CONTROL_PURGE);
  return 0;
}
