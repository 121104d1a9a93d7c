// The install steps and then the uninstall on one machine: the machine is left as the file copies
// found it, but for what is meant to stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "plat/text.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/tests/InstallStepsSupport.h"
#include "setup/uninstall/Uninstall.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

using namespace install_test;

// Collects the paths of the keys below one key, depth first, relative to the root: child B of path
// A is stored as A\B. An empty path means the root itself. A key that cannot be opened adds
// nothing, and the walk goes on with its siblings.
void Keys(HKEY root, const std::u16string& path, std::set<std::u16string>& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::vector<std::u16string> children;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Must be set anew on each turn, because the call replaces it with the length of the name
    // found. Key names have at most 255 characters, so 256 leaves room for the terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, length);
  }
  // The names are gathered and the handle closed before going deeper, so one key at a time is open
  // however deep the tree is.
  RegCloseKey(key);
  for (const auto& child : children) {
    std::u16string full = path.empty() ? child : path + u"\\" + child;
    out.insert(full);
    Keys(root, full, out);
  }
}

// Keys and files are sets, so that what was added can be named one by one. Queues and drivers are
// kept as counts, which would not notice one being exchanged for another.
struct Snapshot {
  std::set<std::u16string> keys;
  std::set<std::string> files;
  std::vector<std::u16string> monitors, ports;
  size_t queues = 0, drivers = 0;
};

Snapshot Take() {
  Snapshot s;
  std::set<std::u16string> machine, user;
  Keys(HKEY_LOCAL_MACHINE, u"", machine);
  Keys(HKEY_CURRENT_USER, u"", user);
  // The prefix keeps equal paths in the two hives apart.
  for (const auto& k : machine) s.keys.insert(u"HKLM\\" + k);
  for (const auto& k : user) s.keys.insert(u"HKCU\\" + k);
  // The iterator yields folders as well as files, so an empty folder left behind is reported too.
  for (auto& e : fs::recursive_directory_iterator(plat::DriveRoot()))
    s.files.insert(fs::relative(e.path(), plat::DriveRoot()).string());
  s.monitors = Monitors();
  // Sorted because the lists are compared element by element and the order of enumeration is no
  // part of the result.
  std::sort(s.monitors.begin(), s.monitors.end());
  DWORD need = 0, count = 0;
  // The first call only asks for the size. The extra byte keeps the buffer non-empty when there is
  // nothing to list.
  EnumPortsW(nullptr, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> buffer(need + 1);
  if (EnumPortsW(nullptr, 1, buffer.data(), need, &need, &count))
    for (DWORD i = 0; i < count; ++i) s.ports.push_back(reinterpret_cast<PORT_INFO_1W*>(buffer.data())[i].pName);
  std::sort(s.ports.begin(), s.ports.end());
  s.queues = Queues().size();
  s.drivers = Drivers().size();
  return s;
}

// Gives what is in the second set but not in the first, relying on std::set being sorted. It works
// one way: something the uninstall took that was there before the install does not show up.
template <typename T>
std::vector<T> Added(const std::set<T>& before, const std::set<T>& after) {
  std::vector<T> out;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(out));
  return out;
}

// A test takes the snapshot, installs, calls AfterInstall and then UninstallAndCompare. Whatever
// should not count as left behind has to exist before the snapshot.
class RoundTrip : public InstallMachine {
 protected:
  // The full uninstall, then what it left beside the snapshot taken before the install.
  void UninstallAndCompare(const Snapshot& before) {
    // The models are read after the install has run, just before the worker needs them. The
    // choices live on this stack frame, so the wait below must come before returning.
    UninstallChoices uninstall;
    uninstall.models = LoadUninstallModels();
    DWORD id = 0;
    HANDLE worker = CreateThread(nullptr, 0, UninstallThreadProc, &uninstall, 0, &id);
    ASSERT_NE(worker, nullptr);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);

    const Snapshot after = Take();
    EXPECT_EQ(after.queues, before.queues);
    EXPECT_EQ(after.drivers, before.drivers);
    EXPECT_EQ(after.monitors, before.monitors);
    EXPECT_EQ(after.ports, before.ports);
    // Keys of Windows itself, which a fresh simulated machine lacks until something is written
    // below them, and the service states the platform keeps; they stay.
    const std::set<std::u16string> windows = {
        u"HKCU\\Software\\Microsoft", u"HKCU\\Software\\Microsoft\\Windows NT",
        u"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion",
        u"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", u"HKLM\\SOFTWARE\\Microsoft\\Windows",
        u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
        u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class",
        u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}",
        u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\ServiceState", u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print",
        u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors"};
    for (const auto& f : Added(before.files, after.files)) ADD_FAILURE() << "file left: " << f;
    for (const auto& k : Added(before.keys, after.keys))
      if (!windows.count(k)) ADD_FAILURE() << "key left: " << plat::ToUtf8(k);
    // Checked against empty rather than against the snapshot: no driver package may remain in the
    // store.
    EXPECT_TRUE(StoreInfs().empty());
  }
  // Adds what the tests do not get from InstallComponents: product settings, shortcuts and the
  // uninstall entry. The two assertions make sure there is something to remove, so that a clean
  // result afterwards means something.
  void AfterInstall() {
    SaveProductSettings(choices_);
    CreateProgramShortcuts(choices_.chosenModel, choices_.programFilesFolder, choices_.languageKey);
    WriteUninstallEntry(choices_.chosenModel);
    ASSERT_TRUE(setup_test::KeyExists(u"Software\\" + std::u16string(choices_.chosenModel)));
    ASSERT_TRUE(fs::exists(plat::DriveRoot() / group_ / plat::ToUtf8(choices_.chosenModel)));
  }
  void SetUp() override {
    InstallMachine::SetUp();
    CopyCut(u"English", choices_.languageKey, 256);
    CopyCut(u"enus", choices_.suffix, 256);
    // Where Windows records the Start menu for all users, which the program group goes below.
    WCHAR common[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, common), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminator, hence the + 1 before doubling.
    RegSetValueExW(key, u"Common Programs", 0, REG_SZ, reinterpret_cast<const BYTE*>(common),
                   static_cast<DWORD>((std::u16string(common).size() + 1) * 2));
    RegCloseKey(key);
    group_ = plat::ToUtf8(common).substr(3) + "/Varnex V7200-V7300 Series";
    std::replace(group_.begin(), group_.end(), '\\', '/');
  }
  std::string group_;
};

TEST_F(RoundTrip, UsbInstallThenUninstallAll) {
  // The printer is plugged in before the snapshot, so its device keys belong to the starting state
  // and are not reported as left over.
  auto printer = Plug(u"USBPRINT\\VarnexV7200_series36E2", u"VX0001", 1, true);
  const Snapshot before = Take();
  choices_.usbDeviceFound = TRUE;
  CopyCut(u"USB001", choices_.usbPort, 260);
  InstallComponents(choices_);
  // Guards against an install that did nothing, after which the comparison would pass without
  // testing the uninstall.
  ASSERT_EQ(Queues().size(), 1u);
  AfterInstall();
  UninstallAndCompare(before);
  // Windows 7 keeps the printer's USB device: only later versions uninstall it.
  EXPECT_TRUE(setup_test::KeyExists(u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::UsbInstanceId(printer)));
}

TEST_F(RoundTrip, NetworkInstallThenUninstallAll) {
  const Snapshot before = Take();
  choices_.connection = kConnectionNetwork;
  CopyCut(u"Varnex V7200N Series", choices_.chosenModel, 260);
  // One printer has an IPv4 and the other an IPv6 loopback address. Each must yield its own queue,
  // and the ports made for both must be gone afterwards.
  choices_.chosenPrinters = {Record(u"Varnex V7200N Series 0004", u"127.0.0.1"), Record(u"Varnex V7200N Series 0005", u"::1")};
  InstallComponents(choices_);
  ASSERT_EQ(Queues().size(), 2u);
  AfterInstall();
  UninstallAndCompare(before);
}

}  // namespace
