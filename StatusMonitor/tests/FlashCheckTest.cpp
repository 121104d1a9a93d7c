#include "StatusMonitor/FlashCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;

class FlashCheckTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    fs::path dir = plat::DriveRoot('C') / "Windows" / "System32" / "Macromed" / "Flash";
    fs::create_directories(dir);
    for (const char* file : {"flash8.ocx", "flash9.ocx", "flash10.ocx", "flash11.ocx"})
      fs::copy_file(plat::BuildDir() / "smtest" / file, dir / file, fs::copy_options::overwrite_existing);
    std::ofstream(dir / "plain.ocx") << "no version record here";
  }
  // Registers the class; server nullptr: no InprocServer32 key, u"": the key without a value.
  static void Register(const char16_t* server) {
    std::u16string path = std::u16string(u"CLSID\\") + FLASH_CONTROL_CLSID;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    if (!server) return;
    path += u"\\InprocServer32";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (*server) {
      ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server),
                               static_cast<DWORD>((std::char_traits<char16_t>::length(server) + 1) * 2)),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
};

TEST_F(FlashCheckTest, TheServerFilesProductVersionDecides) {
  struct Case {
    const char* what;
    const char16_t* server;
    int result;
  } cases[] = {
      {"no server key", nullptr, FLASH_USABLE},
      {"no server value", u"", FLASH_USABLE},
      {"server file missing", u"C:\\Windows\\System32\\Macromed\\Flash\\Flash10a.ocx", FLASH_NOT_INSTALLED},
      {"version 8,0,24,0", u"C:\\Windows\\System32\\Macromed\\Flash\\flash8.ocx", FLASH_TOO_OLD},
      {"version 9.0 r115", u"C:\\Windows\\System32\\Macromed\\Flash\\flash9.ocx", FLASH_USABLE},
      {"version 10,3,181,14", u"C:\\Windows\\System32\\Macromed\\Flash\\flash10.ocx", FLASH_USABLE},
      {"version 11 without commas", u"C:\\Windows\\System32\\Macromed\\Flash\\FLASH11.OCX", FLASH_USABLE},
      {"no version record", u"C:\\Windows\\System32\\Macromed\\Flash\\plain.ocx", FLASH_TOO_OLD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::u16string(u"CLSID\\") + FLASH_CONTROL_CLSID).c_str());
    Register(c.server);
    EXPECT_EQ(CheckFlashPlayer(FLASH_CONTROL_CLSID), c.result);
  }
}

TEST_F(FlashCheckTest, AnUnregisteredClassIsNotInstalled) {
  EXPECT_EQ(CheckFlashPlayer(FLASH_CONTROL_CLSID), FLASH_NOT_INSTALLED);
  Register(u"C:\\Windows\\System32\\Macromed\\Flash\\flash10.ocx");
  EXPECT_EQ(CheckFlashPlayer(u"{00000000-0000-0000-0000-000000000000}"), FLASH_NOT_INSTALLED);
}

}  // namespace
