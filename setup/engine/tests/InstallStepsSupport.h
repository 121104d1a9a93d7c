// A machine laid out as the file-copy step leaves it for the driver steps: the package's x64 files
// in the driver directory, the language and port monitors in System32, the printer INF and its
// catalog in the product folder, and readers of what the spooler and the device tree then hold.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/devices.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupInstallSteps.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/tests/SetupTestSupport.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace install_test {

namespace fs = std::filesystem;

inline std::string MediaFile(const char* name) {
  std::ifstream in(std::filesystem::path(VX_SETUP_DATA) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string DriveFile(const std::string& relative) {
  std::ifstream in(plat::DriveRoot() / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline const char* kProduct = "Program Files/Varnex V7200-V7300 Series";

struct Queue {
  std::u16string name, driver, port, processor, datatype;
};

inline std::u16string Text(LPCWSTR s) { return s ? s : u"<null>"; }

inline std::vector<Queue> Queues() {
  std::vector<Queue> out;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return out;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return out;
  auto* p = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    out.push_back({Text(p[i].pPrinterName), Text(p[i].pDriverName), Text(p[i].pPortName), Text(p[i].pPrintProcessor),
                   Text(p[i].pDatatype)});
  return out;
}

struct Driver {
  std::u16string name, monitor, datatype, driverPath;
  std::vector<std::u16string> dependents;
};

inline std::vector<Driver> Drivers() {
  std::vector<Driver> out;
  DWORD needed = 0, count = 0;
  std::u16string env = u"Windows x64";
  EnumPrinterDriversW(nullptr, env.data(), 3, nullptr, 0, &needed, &count);
  if (!needed) return out;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrinterDriversW(nullptr, env.data(), 3, buffer.data(), needed, &needed, &count)) return out;
  auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    Driver r{Text(d[i].pName), Text(d[i].pMonitorName), Text(d[i].pDefaultDataType), Text(d[i].pDriverPath), {}};
    // The spooler answers the paths in its "3" folder; the names are what the driver gave.
    for (LPCWSTR f = d[i].pDependentFiles; f && *f; f += std::u16string_view(f).size() + 1) {
      std::u16string_view path = f;
      r.dependents.emplace_back(path.substr(path.find_last_of(u'\\') + 1));
    }
    out.push_back(r);
  }
  return out;
}

inline std::vector<std::u16string> Monitors() {
  std::vector<std::u16string> out;
  DWORD needed = 0, count = 0;
  EnumMonitorsW(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumMonitorsW(nullptr, 1, buffer.data(), needed, &needed, &count)) return out;
  auto* m = reinterpret_cast<MONITOR_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) out.push_back(Text(m[i].pName));
  return out;
}

inline DWORD DeviceFlags(const std::u16string& instanceId) {
  DWORD flags = 0xFFFFFFFF, type = 0, size = sizeof flags;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId).c_str(), 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return flags;
  RegQueryValueExW(key, u"ConfigFlags", nullptr, &type, reinterpret_cast<BYTE*>(&flags), &size);
  RegCloseKey(key);
  return flags;
}

inline void SetDeviceFlags(const std::u16string& instanceId, DWORD flags) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId).c_str(), 0,
                          KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  RegSetValueExW(key, u"ConfigFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
  RegCloseKey(key);
}

// The files of the store: oem*.inf names.
inline std::vector<std::string> StoreInfs() {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(plat::DriveRoot() / "Windows/inf", ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind("oem", 0) == 0 && e.path().extension() == ".inf") out.push_back(n);
  }
  return out;
}

class InstallMachine : public setup_test::EngineTest {
 protected:
  void SetUp() override {
    plat::SetClockSpeed(1000);  // the steps' waits of 100-300 ms
    Load(MediaFile("SetupCFG.xml"));
    const fs::path x64 = plat::BuildDir() / "package/x64";
    const fs::path drivers = plat::DriveRoot() / "Windows/System32/spool/drivers/x64";
    fs::create_directories(drivers);
    for (auto& e : fs::directory_iterator(x64))
      fs::copy_file(e.path(), drivers / e.path().filename(), fs::copy_options::overwrite_existing);
    for (const char* f : {"vx7200lm.dll", "vxtcpmon.dll"})
      fs::copy_file(x64 / f, plat::DriveRoot() / "Windows/System32" / f, fs::copy_options::overwrite_existing);
    product_ = plat::DriveRoot() / kProduct;
    fs::create_directories(product_);
    for (const char* f : {"vx7200.inf", "vx7200.cat"})
      fs::copy_file(plat::BuildDir() / "package" / f, product_ / f, fs::copy_options::overwrite_existing);
    // The package's x64 folder beside the INF, its source disk.
    fs::create_directories(product_ / "x64");
    for (auto& e : fs::directory_iterator(x64)) fs::copy_file(e.path(), product_ / "x64" / e.path().filename());
    CopyCut(u"C:\\Program Files", choices_.programFilesFolder, 260);
    CopyCut(u"Varnex V7200 Series", choices_.chosenModel, 260);
  }
  // A USB printer of the machine, present while its port's endpoint is there.
  plat::devices::UsbPrinter Plug(std::u16string printerId, std::u16string serial, unsigned port, bool present,
                                 unsigned productId = 0x7200) {
    plat::devices::UsbPrinter p;
    p.printerId = printerId;
    p.serial = serial;
    p.portNumber = port;
    p.productId = productId;
    EXPECT_TRUE(plat::devices::AddUsbPrinter(p));
    if (present) {
      fs::create_directories(machine_.root() / "usb");
      char name[32];
      std::snprintf(name, sizeof name, "USB%03u.sock", port);
      std::ofstream(machine_.root() / "usb" / name).put('\0');
    }
    return p;
  }
  static NetPrinterRecord Record(const char16_t* name, const char16_t* address, const char16_t* device = u"") {
    return MakeNetPrinterRecord(name, address, device);
  }

  fs::path product_;
  InstallChoices choices_;
};

}  // namespace install_test
