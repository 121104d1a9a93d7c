// What the driver UI's tests share: a machine with the English language and bitmap libraries beside the
// program (the folder the DLL's code finds its libraries in), and the user's locale.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "shared/devmode.h"
#include "ui/DllModule.h"
#include "win/kernel.h"

namespace uitest {

// The English language library and the bitmap library beside the program.
inline void InstallResourceLibraries() {
  WCHAR folder[MAX_PATH];
  GetDllFolder(folder);
  ASSERT_NE(folder[0], 0);
  for (const char16_t* name : {u"vx7200enus.dll", u"vx7200ResBmp.dll"}) {
    auto host = plat::HostPath(std::u16string(folder) + name);
    ASSERT_TRUE(host.has_value());
    std::filesystem::create_directories(host->parent_path());
    std::filesystem::copy_file(plat::BuildDir() / "package" / "x64" / host->filename(), *host,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

inline void SetLocale(unsigned lcid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", lcid);
  ASSERT_TRUE(plat::SetMachineSetting("locale", text));
}

// A machine with the language library and the given locale.
class UiTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    InstallResourceLibraries();
    SetLocale(0x0409);
  }
};

template <class T>
T ReadAt(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const BYTE*>(base) + offset, sizeof value);
  return value;
}

inline std::u16string TextAt(const void* base, size_t offset, size_t units) {
  std::u16string text;
  for (size_t i = 0; i < units; ++i) {
    char16_t c = ReadAt<char16_t>(base, offset + 2 * i);
    if (!c) break;
    text += c;
  }
  return text;
}

}  // namespace uitest
