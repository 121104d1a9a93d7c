/*
 * Checks how the simulated machine shows USB printers through device information sets, device
 * interfaces, registry properties and the configuration manager. The fixture registers two
 * printers before a test body runs, but registration alone doesn't make them present; a test calls
 * Plug with a port number for that, before it opens a set that filters on presence. A set is then
 * enumerated by index, queried, and destroyed by the test that opened it. Refused calls report
 * through GetLastError, which has to be read before another API call can replace it, while the CM_
 * functions return their result directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/devices.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "win/com.h"
#include "win/registry.h"
#include "win/setupapi.h"

namespace {

using plat::devices::UsbPrinter;

// first_ keeps UsbPrinter's default product and printer id, which the expectations below spell out
// as PID_7200 and VarnexV7200_series36E2. Only second_ sets its own, so a change to those defaults
// breaks the tests of the first printer.
class DevicesTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    first_.serial = u"VX0001";
    first_.portNumber = 1;
    second_.serial = u"VX0002";
    second_.portNumber = 2;
    second_.productId = 0x7300;
    second_.printerId = u"USBPRINT\\VarnexV7300_series5A11";
    // A fatal failure here makes gtest skip the test body, so the tests can rely on both printers
    // being registered.
    ASSERT_TRUE(plat::devices::AddUsbPrinter(first_));
    ASSERT_TRUE(plat::devices::AddUsbPrinter(second_));
  }
  // A simulated printer serving the port makes its device present.
  void Plug(unsigned port) {
    // An ofstream doesn't create missing directories, so the folder has to exist before the file
    // is opened. Calling this again for a second port does no harm.
    std::filesystem::create_directories(machine_.root() / "usb");
    char name[32];
    // The port is padded to three digits, so port 2 gives USB002.sock.
    std::snprintf(name, sizeof name, "USB%03u.sock", port);
    std::ofstream(machine_.root() / "usb" / name).put('\0');
  }
  // Reads the ids by rising index until enumeration fails, then requires that failure to be the
  // normal end of the list and not some other error. The set still belongs to the caller.
  static std::vector<std::u16string> InstanceIds(HDEVINFO set) {
    std::vector<std::u16string> ids;
    // cbSize is the first member, so the braces set it and zero the rest. Refusals shows that a
    // wrong size is turned down.
    SP_DEVINFO_DATA data{sizeof data};
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      WCHAR id[256];
      EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &data, id, 256, nullptr));
      ids.emplace_back(id);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    return ids;
  }
  UsbPrinter first_, second_;
};

TEST_F(DevicesTest, SelectionByClassEnumeratorAndPresence) {
  Plug(2);
  // Only port 2 is plugged in, so rows with DIGCF_PRESENT give just the second printer, while rows
  // without it also reach the unplugged first one. The lower-case enumerator shows that its case
  // doesn't matter.
  struct Case {
    const GUID* guid;
    const char16_t* enumerator;
    DWORD flags;
    std::vector<std::u16string> ids;
  } cases[] = {
      {&GUID_DEVINTERFACE_USBPRINT, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT, {u"USB\\VID_2E7A&PID_7300\\VX0002"}},
      {&GUID_DEVINTERFACE_USBPRINT, nullptr, DIGCF_DEVICEINTERFACE,
       {u"USB\\VID_2E7A&PID_7200\\VX0001", u"USB\\VID_2E7A&PID_7300\\VX0002"}},
      // ALLCLASSES: the class does not filter; unplugged devices are in the set.
      {&GUID_DEVCLASS_PRINTER, u"USBPRINT\\VarnexV7200_series36E2", DIGCF_ALLCLASSES,
       {u"USBPRINT\\VarnexV7200_series36E2\\VX0001"}},
      {&GUID_DEVCLASS_PRINTER, u"usbprint", DIGCF_PRESENT, {u"USBPRINT\\VarnexV7300_series5A11\\VX0002"}},
      // An enumerator selects whole components of the instance id only.
      {&GUID_DEVCLASS_PRINTER, u"USBPRINT\\VarnexV7200_series", DIGCF_ALLCLASSES, {}},
      {&GUID_DEVCLASS_USB, nullptr, 0, {u"USB\\VID_2E7A&PID_7200\\VX0001", u"USB\\VID_2E7A&PID_7300\\VX0002"}},
  };
  for (const auto& c : cases) {
    HDEVINFO set = SetupDiGetClassDevsW(c.guid, c.enumerator, nullptr, c.flags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    auto ids = InstanceIds(set);
    // Sorting makes the order of enumeration irrelevant, but the expected ids in the table must
    // then be in ascending order.
    std::sort(ids.begin(), ids.end());
    // The message takes exactly eight characters, enough for USBPRINT, so an enumerator in the
    // table must be at least that long.
    EXPECT_EQ(ids, c.ids) << (c.enumerator ? std::string(c.enumerator, c.enumerator + 8) : "null");
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  }
  // A null class is accepted only together with DIGCF_ALLCLASSES. The failure value is
  // INVALID_HANDLE_VALUE, not null.
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The way an installer finds the port of a plugged-in printer: the interface's path, with its
// backslashes as '#', names the key that holds the port number.
TEST_F(DevicesTest, InterfaceDetailLeadsToThePortNumber) {
  Plug(1);
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  SP_DEVINFO_DATA device{sizeof device};
  // Only port 1 is plugged in and the set holds present devices, so index 0 has to be first_.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  SP_DEVICE_INTERFACE_DATA iface{sizeof iface};
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, &device, &GUID_DEVINTERFACE_USBPRINT, 0, &iface));
  EXPECT_EQ(iface.Flags, SPINT_ACTIVE);
  // With a device given, the index counts that device's interfaces of the class. It has one, so
  // index 1 is already past the end.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, &device, &GUID_DEVINTERFACE_USBPRINT, 1, &iface));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  // Without a device the index runs over the interfaces of the whole set, and this call fills
  // iface afresh for the detail queries.
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &iface));

  DWORD needed = 0;
  // Asking with no buffer fails on purpose and only reports the size to allocate.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::u16string expected = plat::devices::UsbInterfacePath(first_);
  // Four bytes for cbSize, then two for each UTF-16 unit and the terminator: the path has 71
  // units, so 4 + 72 * 2 = 148.
  EXPECT_EQ(needed, 4 + (expected.size() + 1) * 2);
  std::vector<BYTE> buffer(needed);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
  detail->cbSize = needed;  // a common mistake: the fixed size is wanted
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, nullptr));
  // DevicePath lies inside buffer; the string is a copy that can be rewritten below and outlives
  // the set.
  std::u16string path = detail->DevicePath;
  EXPECT_EQ(path, u"\\\\?\\usb#vid_2e7a&pid_7200#vx0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  SetupDiDestroyDeviceInfoList(set);

  for (char16_t& c : path)
    if (c == u'\\') c = u'#';
  // A GUID in braces takes 38 characters and a terminator, so 40 units are enough.
  WCHAR guid[40];
  StringFromGUID2(GUID_DEVINTERFACE_USBPRINT, guid, 40);
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + std::u16string(guid) + u"\\" + path +
                       u"\\#\\Device Parameters";
  DWORD port = 0, bytes = sizeof port;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"Port Number", RRF_RT_REG_DWORD, nullptr, &port, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(port, 1u);
}

TEST_F(DevicesTest, ConfigFlagsReadAndWrittenBack) {
  // Nothing is plugged in here, so DIGCF_PRESENT must stay out. The full printer id as enumerator
  // leaves only the first printer in the set, which makes index 0 certain.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, u"USBPRINT\\VarnexV7200_series36E2", nullptr,
                                      DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA device{sizeof device};
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  EXPECT_EQ(std::memcmp(&device.ClassGuid, &GUID_DEVCLASS_PRINTER, sizeof(GUID)), 0);
  DWORD type = 0, needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, &type, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 4u);
  // Starts with bits set, so the 0 expected below can only have come from the call.
  DWORD flags = 0xFFFF;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, &type,
                                                reinterpret_cast<BYTE*>(&flags), 4, nullptr));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(flags, 0u);
  // Adds one bit to the value just read, because the write replaces the whole DWORD.
  flags |= CONFIGFLAG_REINSTALL;
  ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, reinterpret_cast<BYTE*>(&flags), 4));
  SetupDiDestroyDeviceInfoList(set);

  // A new set reads what was written; plugging the device in again keeps it.
  ASSERT_TRUE(plat::devices::AddUsbPrinter(first_));
  set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, u"USBPRINT\\VarnexV7200_series36E2", nullptr, DIGCF_ALLCLASSES);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  // Cleared first, or the value left over from the write above would satisfy the check without any
  // read.
  flags = 0;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, nullptr,
                                                reinterpret_cast<BYTE*>(&flags), 4, nullptr));
  EXPECT_EQ(flags, CONFIGFLAG_REINSTALL);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DevicesTest, Refusals) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, nullptr, nullptr, 0);
  // Four bytes short of the real size. The same call succeeds once cbSize is corrected, so the
  // refusal leaves the set usable.
  SP_DEVINFO_DATA device{sizeof device - 4};
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  // Flags of 0 select unplugged printers too, so the set has indexes 0 and 1, and 2 is the first
  // one past the end.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 2, &device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  BYTE buffer[64];
  // The first row is a known property for which this device has no value; the second is a number
  // that is no property at all. The two have different errors.
  struct Case {
    DWORD property;
    DWORD error;
  } reads[] = {{SPDRP_FRIENDLYNAME, ERROR_INVALID_DATA}, {0x7777, ERROR_INVALID_REG_PROPERTY}};
  for (const auto& c : reads) {
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &device, c.property, nullptr, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(GetLastError(), c.error) << c.property;
  }
  // SPDRP_CLASS can't be written through this call. The write after it names a writable property
  // but passes 2 bytes where a DWORD needs 4.
  EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CLASS, buffer, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_REG_PROPERTY));
  EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, buffer, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Leaves the user in Users only, so the kind of write that succeeds in
  // ConfigFlagsReadAndWrittenBack is now denied, even on a set opened earlier.
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Users:enabled"));
  DWORD flags = CONFIGFLAG_REINSTALL;
  EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, reinterpret_cast<BYTE*>(&flags), 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // The first call ended the handle, so using it again has to be recognised and refused.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DevicesTest, ConfigurationManagerLocatesPresentDevices) {
  DEVINST root = 0, node = 0;
  // A null id stands for the root of the device tree.
  EXPECT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
  EXPECT_EQ(CM_Reenumerate_DevNode(root, 0), CR_SUCCESS);
  std::u16string id = plat::devices::UsbInstanceId(first_);
  // The normal lookup finds present devices only; the phantom one also finds a registered device
  // that is unplugged. This must run before Plug.
  EXPECT_EQ(CM_Locate_DevNodeW(&node, id.c_str(), CM_LOCATE_DEVNODE_NORMAL), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Locate_DevNodeW(&node, id.c_str(), CM_LOCATE_DEVNODE_PHANTOM), CR_SUCCESS);
  Plug(1);
  DEVINST again = 0;
  EXPECT_EQ(CM_Locate_DevNodeW(&again, id.c_str(), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
  // Plugging in doesn't give the device a new node number: the one found as a phantom still stands
  // for it.
  EXPECT_EQ(again, node);
  EXPECT_NE(node, root);

  // The file made by Plug is still there, so this shows that removal ends the registration itself:
  // not even the phantom lookup finds the device.
  EXPECT_TRUE(plat::devices::RemoveUsbPrinter(first_));
  EXPECT_EQ(CM_Locate_DevNodeW(&node, id.c_str(), CM_LOCATE_DEVNODE_PHANTOM), CR_NO_SUCH_DEVNODE);
}

}  // namespace
