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
  // The graphics DLL stands in as its own interface DLL too: it answers no DocumentProperties, so a
  // context takes the application's DEVMODE as it is.
  const char16_t* driver = u"Varnex Render Test Driver";
  if (!plat::AddTestDriver({.name = driver, .driver = u"vx7200dr.dll", .copies = {plat::PackageFile("vx7200dr.dll")}})) {
    *why = "AddPrinterDriverW: " + std::to_string(GetLastError());
    return false;
  }
  if (!plat::AddTestPrinter(kPrinter, driver, u"FILE:")) {
    *why = "AddPrinterW: " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

std::vector<uint8_t> JobBytes(DWORD job) {
  std::ifstream f(plat::spool::SpoolFilePath(job), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace printertest
