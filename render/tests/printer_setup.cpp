#include "render/tests/printer_setup.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/spooler/testing.h"
#include "win/spooler.h"

namespace printertest {

namespace fs = std::filesystem;

bool InstallRenderPrinter(std::string* why) {
  plat::SetMachineSetting("spooler.despool", "0");
  const fs::path built = plat::BuildDir() / "package" / "x64" / "vx7200dr.dll";
  if (!fs::exists(built)) {
    *why = "not built: " + built.string();
    return false;
  }
  const fs::path dir = plat::DriveRoot() / "Windows/System32/spool/drivers/x64";
  fs::create_directories(dir);
  fs::copy_file(built, dir / "vx7200dr.dll", fs::copy_options::overwrite_existing);
  // The graphics DLL stands in as its own interface DLL too: it answers no DocumentProperties, so a
  // context takes the application's DEVMODE as it is.
  std::u16string drv = u"vx7200dr.dll", env = u"Windows x64", raw = u"RAW", port = u"FILE:", proc = u"winprint",
                 driverName = u"Varnex Render Test Driver", name = kPrinter;
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = driverName.data();
  d.pEnvironment = env.data();
  d.pDriverPath = drv.data();
  d.pDataFile = drv.data();
  d.pConfigFile = drv.data();
  d.pDefaultDataType = raw.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) {
    *why = "AddPrinterDriverW: " + std::to_string(GetLastError());
    return false;
  }
  PRINTER_INFO_2W p{};
  p.pPrinterName = name.data();
  p.pPortName = port.data();
  p.pDriverName = driverName.data();
  p.pPrintProcessor = proc.data();
  p.pDatatype = raw.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (h == nullptr) {
    *why = "AddPrinterW: " + std::to_string(GetLastError());
    return false;
  }
  ClosePrinter(h);
  return true;
}

std::vector<uint8_t> JobBytes(DWORD job) {
  std::ifstream f(plat::spool::SpoolFilePath(job), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace printertest
