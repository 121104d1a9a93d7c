#include "plat/testing.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "plat/machine.h"
#include "plat/text.h"
#include "win/spooler.h"

namespace fs = std::filesystem;

namespace plat {

TempMachine::TempMachine() {
  std::string tmpl = (fs::temp_directory_path() / "vxmachine-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary machine");
  root_ = tmpl;
  if (!CreateMachine(root_)) throw std::runtime_error("cannot lay out a temporary machine");
  UseMachine(root_);
}

TempMachine::~TempMachine() {
  if (!std::getenv("VX_KEEP_MACHINES")) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

fs::path BuildDir() {
  const char* dir = std::getenv("VX_BUILD_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

namespace {

const char16_t kEnvironment[] = u"Windows x64";

LPWSTR Text(std::u16string& s) { return s.data(); }

// A driver file that is not copied gets a placeholder, unless a copy already stands there.
bool Placeholder(const fs::path& file) {
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << "placeholder";
  return fs::exists(file);
}

}  // namespace

fs::path PackageFile(const char* name) { return BuildDir() / "package" / "x64" / name; }

bool AddTestDriver(const TestDriver& driver) {
  fs::path folder = DriveRoot() / "Windows/System32/spool/drivers/x64";
  fs::create_directories(folder);
  TestDriver d = driver;
  if (d.config.empty()) d.config = d.driver;
  for (const fs::path& file : d.copies) {
    std::error_code ec;
    if (!fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing, ec)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
  }
  std::vector<std::u16string> files = d.dependents;
  files.push_back(d.driver);
  files.push_back(d.config);
  for (const std::u16string& file : files)
    if (!Placeholder(folder / ToUtf8(file))) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
  std::u16string env = kEnvironment, raw = u"RAW", deps;
  for (const std::u16string& file : d.dependents) deps += file + u'\0';
  deps += u'\0';
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = Text(d.name);
  info.pEnvironment = Text(env);
  info.pDriverPath = Text(d.driver);
  info.pDataFile = Text(d.config);
  info.pConfigFile = Text(d.config);
  info.pDependentFiles = d.dependents.empty() ? nullptr : Text(deps);
  info.pMonitorName = d.monitor.empty() ? nullptr : Text(d.monitor);
  info.pDefaultDataType = Text(raw);
  return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)) != FALSE;
}

bool AddTestPrinter(std::u16string_view printer, std::u16string_view driver, std::u16string_view port) {
  std::u16string name(printer), drv(driver), on(port), winprint = u"WinPrint", raw = u"RAW";
  PRINTER_INFO_2W p{};
  p.pPrinterName = Text(name);
  p.pPortName = Text(on);
  p.pDriverName = Text(drv);
  p.pPrintProcessor = Text(winprint);
  p.pDatatype = Text(raw);
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!h) return false;
  ClosePrinter(h);
  return true;
}

bool AddTestLocalPort(std::u16string_view port) {
  std::u16string xcvName = u",XcvMonitor Local Port", name(port);
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(xcvName.data(), &xcv, &admin)) return false;
  DWORD needed = 0, status = ERROR_SUCCESS;
  BOOL sent = XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(name.data()), static_cast<DWORD>((name.size() + 1) * 2),
                       nullptr, 0, &needed, &status);
  DWORD error = sent ? status : GetLastError();
  ClosePrinter(xcv);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool AddTestMonitor(std::u16string_view name, const std::string& dll) {
  std::error_code ec;
  if (!fs::copy_file(PackageFile(dll.c_str()), DriveRoot() / "Windows/System32" / dll,
                     fs::copy_options::overwrite_existing, ec)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::u16string monitor(name), env = kEnvironment, file = FromUtf8(dll);
  MONITOR_INFO_2W m{Text(monitor), Text(env), Text(file)};
  return AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m)) != FALSE;
}

}  // namespace plat
