// Test support of the setup-engine steps: a configuration loaded from text, files in the
// simulated machine and registry values read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "setup/engine/SetupConfig.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace setup_test {

// Writes a file of drive C: by its path below the drive root ("Windows/inf/oem1.inf").
inline void WriteDriveFile(const std::string& relative, const std::string& content) {
  std::filesystem::path path = plat::DriveRoot() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class EngineTest : public plat::MachineTest {
 protected:
  void Load(const std::string& xml) {
    WriteDriveFile("setup/SetupCFG.xml", xml);
    ASSERT_TRUE(LoadSetupConfigFile(u"C:\\setup\\SetupCFG.xml"));
  }
  void TearDown() override { SetupConfigDocument.reset(); }
};

// The setup folder of a test program: its host file lies outside the machine, so it runs as
// C:\Windows\System32\<file>.
inline std::string SetupFolderOnDrive() {
  WCHAR module[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::u16string path(module, n);
  path.resize(path.find_last_of(u'\\') + 1);
  std::string relative;
  for (size_t i = 3; i < path.size(); ++i) relative += path[i] == u'\\' ? '/' : static_cast<char>(path[i]);
  return relative;  // "Windows/System32/"
}

struct RegValue {
  std::u16string name;
  DWORD type;
  std::vector<BYTE> data;
};

// Every value of HKLM\<path> in enumeration order; empty when the key cannot be opened.
inline std::vector<RegValue> Values(const std::u16string& path, REGSAM view = 0) {
  std::vector<RegValue> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD cchName = 256, type = 0, size = 4096;
    std::vector<BYTE> data(4096);
    if (RegEnumValueW(key, i, name, &cchName, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
    data.resize(size);
    out.push_back({std::u16string(name, cchName), type, data});
  }
  RegCloseKey(key);
  return out;
}

// The REG_SZ text of one value; "<missing>" when there is none.
inline std::u16string TextValue(const std::u16string& path, const std::u16string& name, REGSAM view = 0) {
  for (const RegValue& v : Values(path, view))
    if (v.name == name) return std::u16string(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2 - (v.data.size() >= 2));
  return u"<missing>";
}

inline bool KeyExists(const std::u16string& path, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace setup_test
