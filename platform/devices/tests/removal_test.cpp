/*
 * Checks that taking a device or an installed INF away removes what belongs to it and nothing
 * else. The device tests plug in two simulated printers, act through a device information set, and
 * then look at the registry keys behind it; the INF tests put files in the Windows\inf folder and
 * try to uninstall them by name. Refusals are read from GetLastError straight after the failing
 * call. Setting user.groups to plain Users takes the administrator's rights away for the rest of
 * that test, so whatever needs them comes first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plat/devices.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"

namespace {

namespace fs = std::filesystem;
using plat::devices::UsbPrinter;

// Looks under HKEY_LOCAL_MACHINE. A failure of any kind counts as absent, not only a missing key.
bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::u16string EnumKey(const std::u16string& id) { return u"SYSTEM\\CurrentControlSet\\Enum\\" + id; }

// The two printers differ in serial, port, product and printer id, so none of their registry keys
// coincide and removing the first can't touch the second.
class RemovalTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    second_.serial = u"VX0002";
    second_.portNumber = 2;
    second_.productId = 0x7300;
    second_.printerId = u"USBPRINT\\VarnexV7300_series5A11";
    ASSERT_TRUE(plat::devices::AddUsbPrinter(first_));
    ASSERT_TRUE(plat::devices::AddUsbPrinter(second_));
  }
  // The set of one device and its member.
  HDEVINFO Only(const std::u16string& id, SP_DEVINFO_DATA* data) {
    // The enumerator argument takes a full instance id here, which limits the set to that device.
    // The caller destroys the set.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, id.c_str(), nullptr, DIGCF_ALLCLASSES);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    *data = SP_DEVINFO_DATA{sizeof(SP_DEVINFO_DATA)};
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, data));
    return set;
  }
  UsbPrinter first_, second_;
};

// Runs the three ways of removing a device through the same checks, since they must have the same
// effect.
TEST_F(RemovalTest, RemoveTakesTheDeviceAndItsInterfaceOutAndLeavesTheOthers) {
  using Remove = BOOL (*)(HDEVINFO, PSP_DEVINFO_DATA);
  const Remove ways[] = {
      [](HDEVINFO s, PSP_DEVINFO_DATA d) { return SetupDiCallClassInstaller(DIF_REMOVE, s, d); },
      [](HDEVINFO s, PSP_DEVINFO_DATA d) { return SetupDiRemoveDevice(s, d); },
      [](HDEVINFO s, PSP_DEVINFO_DATA d) { return DiUninstallDevice(nullptr, s, d, 0, nullptr); },
  };
  for (Remove remove : ways) {
    // The previous pass removed the USB device, so it is plugged in again; on the first pass this
    // only rewrites the keys from SetUp.
    ASSERT_TRUE(plat::devices::AddUsbPrinter(first_));
    std::u16string usb = plat::devices::UsbInstanceId(first_);
    SP_DEVINFO_DATA data;
    HDEVINFO set = Only(usb, &data);
    ASSERT_TRUE(remove(set, &data));
    EXPECT_FALSE(KeyExists(EnumKey(usb)));
    // The member stays in the set, but the device is gone.
    SP_DEVINFO_DATA again{sizeof again};
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &again));
    DWORD flags = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_CONFIGFLAGS, nullptr,
                                                   reinterpret_cast<PBYTE>(&flags), sizeof flags, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
    // Removing the same member twice fails in the same way as reading its properties.
    EXPECT_FALSE(remove(set, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
    SetupDiDestroyDeviceInfoList(set);

    // Its interface went with it; the printer child and the other printer stay.
    HDEVINFO interfaces = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA entry{sizeof entry};
    // Index 0 is the second printer's interface; index 1 must fail, because the first printer's is
    // gone.
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(interfaces, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &entry));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(interfaces, nullptr, &GUID_DEVINTERFACE_USBPRINT, 1, &entry));
    SetupDiDestroyDeviceInfoList(interfaces);
    EXPECT_TRUE(KeyExists(EnumKey(plat::devices::PrinterInstanceId(first_))));
    EXPECT_TRUE(KeyExists(EnumKey(plat::devices::UsbInstanceId(second_))));
  }
}

TEST_F(RemovalTest, RemovalRefusals) {
  std::u16string usb = plat::devices::UsbInstanceId(first_);
  SP_DEVINFO_DATA data;
  HDEVINFO set = Only(usb, &data);
  EXPECT_FALSE(SetupDiCallClassInstaller(0x01 /* DIF_SELECTDEVICE */, set, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(DiUninstallDevice(nullptr, set, &data, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  SP_DEVINFO_DATA stranger = data;
  // A changed Reserved value no longer matches a member of the set, although the rest of the data
  // is right.
  stranger.Reserved = 7;
  EXPECT_FALSE(SetupDiRemoveDevice(set, &stranger));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  plat::SetMachineSetting("user.groups", "Users:enabled");
  EXPECT_FALSE(SetupDiRemoveDevice(set, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(KeyExists(EnumKey(usb)));
  SetupDiDestroyDeviceInfoList(set);
  // The user still has no administrator's rights, yet the expected error is ERROR_INVALID_HANDLE:
  // the set is checked before the rights.
  EXPECT_FALSE(SetupDiRemoveDevice(set, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(RemovalTest, ListDetailAndDeviceIdOfTheLocalMachine) {
  std::u16string usb = plat::devices::UsbInstanceId(first_);
  SP_DEVINFO_DATA data;
  HDEVINFO set = Only(usb, &data);
  SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
  // cbSize is still 0 here, and the call refuses a structure whose size isn't filled in.
  EXPECT_FALSE(SetupDiGetDeviceInfoListDetailW(set, &detail));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  detail.cbSize = sizeof detail;
  // Preset to a value other than null, so the check below proves that the call clears it for the
  // local machine.
  detail.RemoteMachineHandle = reinterpret_cast<HANDLE>(1);
  ASSERT_TRUE(SetupDiGetDeviceInfoListDetailW(set, &detail));
  EXPECT_EQ(detail.RemoteMachineHandle, nullptr);
  EXPECT_EQ(detail.RemoteMachineName[0], 0);

  WCHAR id[64];
  ASSERT_EQ(CM_Get_Device_ID_ExW(data.DevInst, id, 64, 0, detail.RemoteMachineHandle), CR_SUCCESS);
  EXPECT_EQ(std::u16string(id), usb);
  WCHAR shortBuffer[8];
  EXPECT_EQ(CM_Get_Device_ID_ExW(data.DevInst, shortBuffer, 8, 0, nullptr), CR_BUFFER_SMALL);
  // The short buffer is filled to its end without a terminator, here with USB\VID_, so the string
  // is built with an explicit length of 8.
  EXPECT_EQ(std::u16string(shortBuffer, 8), usb.substr(0, 8));
  EXPECT_EQ(CM_Get_Device_ID_ExW(0xFFFF, id, 64, 0, nullptr), CR_NO_SUCH_DEVNODE);
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_FALSE(SetupDiGetDeviceInfoListDetailW(set, &detail));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// An INF counts as in use through a chain of registry values: the device's Driver value names a
// class subkey, and the InfPath value there names the INF. Bind writes both ends.
class OemInfTest : public plat::MachineTest {
 protected:
  fs::path Inf(const char* name) { return plat::DriveRoot() / "Windows" / "inf" / name; }
  void Write(const char* name) {
    fs::create_directories(Inf(name).parent_path());
    std::ofstream(Inf(name)) << "[Version]\n";
  }
  // A device whose driver came from the INF.
  void Bind(const char16_t* inf) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}\\0001",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: oem4.inf has 8 characters, so (8 + 1) * 2
    // = 18.
    RegSetValueExW(key, u"InfPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(inf),
                   static_cast<DWORD>((std::char_traits<char16_t>::length(inf) + 1) * 2));
    RegCloseKey(key);
    UsbPrinter printer;
    ASSERT_TRUE(plat::devices::AddUsbPrinter(printer));
    std::u16string path = EnumKey(plat::devices::PrinterInstanceId(printer));
    // Opens the key without creating it, so the printer has to be plugged in first.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const char16_t driver[] = u"{4D36E979-E325-11CE-BFC1-08002BE10318}\\0001";
    RegSetValueExW(key, u"Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver), sizeof driver);
    RegCloseKey(key);
  }
};

// The order of the cases matters: oem4.inf is first refused because a device uses it, then deleted
// by force. A path, a name that isn't of the oem kind and an unknown flag are refused even though
// the files exist. Names match in any case, and the .pnf goes with its .inf.
TEST_F(OemInfTest, UninstallByFileName) {
  Write("oem3.inf");
  Write("oem3.pnf");
  Write("oem4.inf");
  Write("printer.inf");
  Bind(u"oem4.inf");
  struct Case {
    const char16_t* name;
    DWORD flags;
    DWORD error;  // 0: deleted
  } cases[] = {
      {u"C:\\Windows\\inf\\oem3.inf", 0, ERROR_INVALID_PARAMETER},
      {u"printer.inf", 0, ERROR_INVALID_PARAMETER},
      {u"oem3.inf", 2, ERROR_INVALID_PARAMETER},
      {u"oem9.inf", 0, ERROR_FILE_NOT_FOUND},
      {u"oem4.inf", 0, ERROR_INF_IN_USE_BY_DEVICES},
      {u"OEM3.INF", 0, 0},
      {u"oem4.inf", SUOI_FORCEDELETE, 0},
  };
  for (const auto& c : cases) {
    BOOL ok = SetupUninstallOEMInfW(c.name, c.flags, nullptr);
    // Narrows the first 8 characters for the message; no name in the table is shorter.
    EXPECT_EQ(ok, c.error == 0) << std::string(c.name, c.name + 8);
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  EXPECT_FALSE(fs::exists(Inf("oem3.inf")));
  EXPECT_FALSE(fs::exists(Inf("oem3.pnf")));
  EXPECT_FALSE(fs::exists(Inf("oem4.inf")));
  EXPECT_TRUE(fs::exists(Inf("printer.inf")));
}

TEST_F(OemInfTest, NeedsAnAdministrator) {
  Write("oem5.inf");
  plat::SetMachineSetting("user.groups", "Users:enabled");
  // Forcing the deletion overrides the check for use by devices, not the one for rights.
  EXPECT_FALSE(SetupUninstallOEMInfW(u"oem5.inf", SUOI_FORCEDELETE, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::exists(Inf("oem5.inf")));
}

}  // namespace
