// Test support of the uninstall steps: a machine laid out as the installer leaves it, files and
// keys of the simulated machine, and the worker's progress read from a window's queue.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupUtil.h"
#include "setup/engine/tests/SetupTestSupport.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace uninstall_test {

namespace fs = std::filesystem;
using setup_test::KeyExists;
using setup_test::WriteDriveFile;

inline std::string MediaFile(const char* name) {
  std::ifstream in(fs::path(VX_SETUP_DATA) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool DriveFileExists(const std::string& relative) {
  std::error_code error;
  return fs::exists(plat::DriveRoot() / relative, error);
}

// Creates HKLM or HKCU\path with the REG_SZ values given as name, text pairs.
inline void WriteKey(HKEY root, const std::u16string& path, const std::vector<std::pair<std::u16string, std::u16string>>& values = {}) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  for (const auto& [name, text] : values)
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

inline bool HasKey(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline bool HasValue(HKEY root, const std::u16string& path, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool found = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

// A fresh machine with a configuration loaded from text, its waits run a thousand times faster.
class UninstallTest : public plat::MachineTest {
 protected:
  void SetUp() override { plat::SetClockSpeed(1000); }
  void Load(const std::string& xml) {
    WriteDriveFile("setup/SetupCFG.xml", xml);
    ASSERT_TRUE(LoadSetupConfigFile(u"C:\\setup\\SetupCFG.xml"));
    ReadHeadingLine();
    ReadMultiFuncType();
  }
  void TearDown() override {
    SetupConfigDocument.reset();
    MultiFuncFlag[0] = 0;
  }
};

}  // namespace uninstall_test
