// The install steps and then the uninstall on one machine: the machine is left as the file copies
// found it, but for what is meant to stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "plat/text.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/tests/InstallStepsSupport.h"
#include "setup/uninstall/Uninstall.h"
#include "win/user.h"

namespace {

using namespace install_test;

void Keys(HKEY root, const std::u16string& path, std::set<std::u16string>& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::vector<std::u16string> children;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, length);
  }
  RegCloseKey(key);
  for (const auto& child : children) {
    std::u16string full = path.empty() ? child : path + u"\\" + child;
    out.insert(full);
    Keys(root, full, out);
  }
}

struct Snapshot {
  std::set<std::u16string> keys;
  std::set<std::string> files;
  std::vector<std::u16string> monitors;
  size_t queues = 0, drivers = 0;
};

Snapshot Take() {
  Snapshot s;
  std::set<std::u16string> machine, user;
  Keys(HKEY_LOCAL_MACHINE, u"", machine);
  Keys(HKEY_CURRENT_USER, u"", user);
  for (const auto& k : machine) s.keys.insert(u"HKLM\\" + k);
  for (const auto& k : user) s.keys.insert(u"HKCU\\" + k);
  for (auto& e : fs::recursive_directory_iterator(plat::DriveRoot()))
    s.files.insert(fs::relative(e.path(), plat::DriveRoot()).string());
  s.monitors = Monitors();
  std::sort(s.monitors.begin(), s.monitors.end());
  s.queues = Queues().size();
  s.drivers = Drivers().size();
  return s;
}

template <typename T>
std::vector<T> Added(const std::set<T>& before, const std::set<T>& after) {
  std::vector<T> out;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(out));
  return out;
}

class RoundTrip : public InstallMachine {};

TEST_F(RoundTrip, UsbInstallThenUninstallAll) {
  Plug(u"USBPRINT\\VarnexV7200_series36E2", u"VX0001", 1, true);
  const Snapshot before = Take();

  HWND page = CreateWindowExW(0, u"STATIC", u"page", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  choices_.page = page;
  choices_.usbDeviceFound = TRUE;
  CopyCut(u"USB001", choices_.usbPort, 260);
  CopyCut(u"English", choices_.languageKey, 256);
  CopyCut(u"enus", choices_.suffix, 256);
  InstallComponents(choices_);
  SaveProductSettings(choices_);
  CreateProgramShortcuts(choices_.chosenModel, choices_.programFilesFolder, choices_.languageKey);
  WriteUninstallEntry(choices_.chosenModel);
  ASSERT_EQ(Queues().size(), 1u);
  DestroyWindow(page);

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
  std::vector<std::string> leftFiles = Added(before.files, after.files);
  std::vector<std::u16string> leftKeys = Added(before.keys, after.keys);
  // Keys of Windows itself, which a fresh simulated machine lacks until something is written below
  // them, and the service states the platform keeps; they stay.
  const std::set<std::u16string> windows = {
      u"HKCU\\Software\\Microsoft", u"HKCU\\Software\\Microsoft\\Windows NT",
      u"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion",
      u"HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", u"HKLM\\SOFTWARE\\Microsoft\\Windows",
      u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
      u"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class",
      u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}",
      u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\ServiceState"};
  for (const auto& f : leftFiles) ADD_FAILURE() << "file left: " << f;
  for (const auto& k : leftKeys)
    if (!windows.count(k)) ADD_FAILURE() << "key left: " << plat::ToUtf8(k);
  // The uninstall took something: the install's queue, driver, INF and product key are gone.
  EXPECT_TRUE(StoreInfs().empty());
  EXPECT_FALSE(setup_test::KeyExists(u"Software\\Varnex V7200 Series"));
}

}  // namespace
