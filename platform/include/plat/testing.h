// Test support: a fresh simulated machine in a temporary folder for each test that asks for one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Creates a new machine under the system's temporary folder, makes it this process's machine and
// removes it again at the end of the test (unless VX_KEEP_MACHINES is set).
class TempMachine {
 public:
  TempMachine();
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// A fixture whose every test runs on its own fresh machine.
class MachineTest : public ::testing::Test {
 protected:
  TempMachine machine_;
};

// The build folder (for built programs and libraries), from $VX_BUILD_DIR that CTest sets.
std::filesystem::path BuildDir();

// A file the build staged in the package's x64 folder.
std::filesystem::path PackageFile(const char* name);

// A printer driver of a test, in the machine's x64 driver folder. The files of `copies` are copied
// there under their own names; the driver's files not among them are written as placeholders.
struct TestDriver {
  std::u16string name;
  std::u16string driver;  // the graphics DLL
  std::u16string config;  // the interface DLL, also the data file; the graphics DLL when empty
  std::vector<std::u16string> dependents;
  std::u16string monitor;  // the language monitor; none when empty
  std::vector<std::filesystem::path> copies;
};

// Adds the driver through the spooler; false with the spooler's error as the last error.
bool AddTestDriver(const TestDriver& driver);
// Adds a printer of a driver on a port, printed through WinPrint in RAW; false with the spooler's
// error as the last error.
bool AddTestPrinter(std::u16string_view printer, std::u16string_view driver, std::u16string_view port);
// Adds a port of the Local Port monitor (a file or a device name); false with the monitor's error
// as the last error.
bool AddTestLocalPort(std::u16string_view port);
// Copies a monitor DLL of the build's package folder into System32 and adds it; false with the
// spooler's error as the last error.
bool AddTestMonitor(std::u16string_view name, const std::string& dll);

}  // namespace plat
