// The install page's and the frame's rules that need no window: the creeping bar, the title of the
// hardware wizard, the ids marked for a reinstall, the free-space check and address prefixes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "setup/installer/InstallPage.h"
#include "setup/installer/MainManage.h"
#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// Each call feeds its result back in, so the list is the whole path of the bar: steps of three up
// to 21, of two up to 61, then of one. From 62 at index 27 it reaches 95 at index 60, and the
// other calls of the 80 show that it stays there.
TEST(InstallProgress, TheBarCreepsByThreeTwoAndOneAndStopsAt95) {
  std::vector<int> seen;
  int position = 0;
  for (int i = 0; i < 80; ++i) seen.push_back(position = NextCreepPosition(position));
  const std::vector<int> start = {3, 6, 9, 12, 15, 18, 21, 23, 25};
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 9), start);
  EXPECT_EQ(seen[25], 59);  // 21 + 2 * 19
  EXPECT_EQ(seen[26], 61);
  EXPECT_EQ(seen[27], 62);
  EXPECT_EQ(seen.back(), 95);
  EXPECT_EQ(NextCreepPosition(95), 95);
  // A bar already past the creeping range keeps its place; pulling it down to 95 would make a
  // finished install move backwards.
  EXPECT_EQ(NextCreepPosition(100), 100);
}

// The key is matched with its case, so "russian" gets the English title, as does a language
// without a title of its own, such as Traditional_Chinese, and an empty key.
TEST(InstallProgress, HardwareWizardTitleByExactLanguageKey) {
  struct Case {
    const char16_t* key;
    std::u16string title;
  } cases[] = {
      {u"Simplified_Chinese", u"找到新的硬件向导"},
      {u"Russian", u"Мастер установки нового оборудования"},
      {u"English", u"Found New Hardware Wizard"},
      {u"russian", u"Found New Hardware Wizard"},
      {u"Traditional_Chinese", u"Found New Hardware Wizard"},
      {u"", u"Found New Hardware Wizard"},
  };
  for (const Case& c : cases) EXPECT_EQ(HardwareWizardTitle(c.key), c.title) << plat::ToUtf8(c.key);
}

ModelRecord Model(const char16_t* name) {
  ModelRecord m{};
  StringCchCopyW(m.type, 256, u"0");
  StringCchCopyW(m.name, 256, name);
  return m;
}

TEST(InstallProgress, ReinstallMarksSkipTheChosenModelButOnANetworkInstallOverDifx) {
  const std::vector<ModelRecord> models = {Model(u"Varnex V7100 Series"), Model(u"Varnex V7200 Series"),
                                           Model(u"Varnex"), Model(u"Varnex  Double")};
  // Each model gives a plain id and a _Fax id, built from the first two words of its name. The
  // chosen V7200 is left out here, and repeated ids are kept: both odd names give Varnex_series.
  const std::vector<std::u16string> others = {
      u"USBPRINT\\VarnexV7100_series", u"USBPRINT\\VarnexV7100_series_Fax",
      u"USBPRINT\\Varnex_series",      u"USBPRINT\\Varnex_series_Fax",  // fewer than two spaces
      u"USBPRINT\\Varnex_series",      u"USBPRINT\\Varnex_series_Fax",  // an empty second word
  };
  std::vector<std::u16string> all = {u"USBPRINT\\VarnexV7100_series", u"USBPRINT\\VarnexV7100_series_Fax",
                                     u"USBPRINT\\VarnexV7200_series", u"USBPRINT\\VarnexV7200_series_Fax"};
  // The first two entries of others, the V7100 pair, already stand at the head of the list. The
  // comparison covers order too, so the ids have to follow the order of the models.
  all.insert(all.end(), others.begin() + 2, others.end());
  struct Case {
    BOOL difx;
    int connection;
    std::vector<std::u16string> ids;
  } cases[] = {
      {TRUE, kConnectionUsb, others},
      {TRUE, kConnectionNetwork, all},
      {FALSE, kConnectionUsb, others},
      {FALSE, kConnectionNetwork, others},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.difx << " " << c.connection);
    EXPECT_EQ(ReinstallHardwareIds(models, u"Varnex V7200 Series", c.difx, c.connection), c.ids);
  }
  // The chosen model is compared exactly.
  EXPECT_EQ(ReinstallHardwareIds({Model(u"Varnex V7200 Series")}, u"varnex v7200 series", FALSE, kConnectionUsb).size(), 2u);
}

class FreeSpace : public plat::MachineTest {};

TEST_F(FreeSpace, TwoHundredWholeMebibytesOnTheWindowsDrivePass) {
  constexpr unsigned long long MiB = 1024 * 1024;
  // A result of 0 lets the install go on and 3 means too little space. 200 MiB + 1 MiB - 1 byte
  // counts as 200 whole MiB and passes, while one byte under 200 MiB counts as 199 and fails.
  struct Case {
    unsigned long long free;
    int result;
  } cases[] = {
      {200 * MiB, 0},
      {200 * MiB - 1, 3},
      {200 * MiB + MiB - 1, 0},
      {199 * MiB + MiB - 1, 3},  // counted in whole MiB first
      {0, 3},
      {64ull * 1024 * MiB, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SetMachineSetting("disk.c.free", std::to_string(c.free)));
    // The buffer starts with a marker, so the check below proves that the drive is written for
    // both results, not only when the space suffices.
    WCHAR drive[512] = u"unchanged";
    EXPECT_EQ(CheckDriveFreeSpace(u"C:\\Windows", drive), c.result) << c.free;
    EXPECT_EQ(std::u16string(drive), u"C:");
  }
  // An empty path gives the failing result without touching the buffer, so a caller can't count on
  // a drive name there after a 3.
  WCHAR drive[512] = u"unchanged";
  EXPECT_EQ(CheckDriveFreeSpace(u"", drive), 3);
  EXPECT_EQ(std::u16string(drive), u"unchanged");
  // A drive whose space cannot be read does not stop the install.
  EXPECT_EQ(CheckDriveFreeSpace(u"Q:\\Windows", drive), 0);
  EXPECT_EQ(std::u16string(drive), u"Q:");
}

// The prefix ends before the second dot, whatever stands between the dots: "1..2" gives "1.". With
// fewer than two dots, as in "10.1" or an IPv6 address, it is empty.
TEST(NetworkSearch, AddressPrefixIsTheFirstTwoNumbers) {
  struct Case {
    const char16_t* address;
    const char16_t* prefix;
  } cases[] = {
      {u"169.254.3.4", u"169.254"}, {u"192.168.0.10", u"192.168"}, {u"10.1", u""},
      {u"fe80::1", u""},            {u"", u""},                    {u"1..2", u"1."},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressPrefix(c.address), c.prefix) << plat::ToUtf8(c.address);
}

class HardwareWizardCloser : public plat::MachineTest {
 protected:
  // The flag is a global that outlives the test, so it is emptied here before another test can see
  // it.
  void TearDown() override { MultiFuncFlag[0] = 0; }
  // Runs the closer on its own thread while this thread answers the messages it sends.
  static void RunCloser() {
    int page = 0;
    HANDLE thread = CreateThread(nullptr, 0, HardwareWizardCloserProc, &page, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The wait has a zero timeout because the wizard windows belong to this thread: a message sent
    // to them from the closer's thread returns only once this thread handles messages, and a
    // blocking wait would hang both.
    while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      std::this_thread::yield();
    }
    // The code starts at a value the closer is not expected to return, so a failed read can't pass
    // for success.
    DWORD code = 9;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
  }
  // The class is a plain STATIC, which leaves the title as the mark to find the window by.
  static HWND Wizard(const char16_t* title) {
    return CreateWindowExW(0, u"STATIC", title, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                           nullptr);
  }
};

TEST_F(HardwareWizardCloser, AMultifunctionPackageClosesAtMostTwoWizardsOfTheUiLanguage) {
  ASSERT_TRUE(plat::SetClockSpeed(100));
  // Without a page argument the procedure returns 1 at once; RunCloser therefore hands it a dummy
  // address and expects 0.
  EXPECT_EQ(HardwareWizardCloserProc(nullptr), 1u);
  StringCchCopyW(MultiFuncFlag, 256, u"1");
  HWND first = Wizard(u"Found New Hardware Wizard");
  HWND second = Wizard(u"Found New Hardware Wizard");
  HWND third = Wizard(u"Found New Hardware Wizard");
  HWND other = Wizard(u"Found New Hardware");
  RunCloser();
  // The sum counts the survivors. Which two of the three are closed is left open, since that
  // depends on the order in which windows are found.
  EXPECT_EQ(IsWindow(first) + IsWindow(second) + IsWindow(third), 1);
  EXPECT_TRUE(IsWindow(other));
}

TEST_F(HardwareWizardCloser, APackageWithoutScannerLooksForNoWindow) {
  // Only the exact text "1" marks a multifunction package; "11" shows that a matching first
  // character is not enough.
  for (const char16_t* flag : {u"0", u"", u"11"}) {
    StringCchCopyW(MultiFuncFlag, 256, flag);
    HWND wizard = Wizard(u"Found New Hardware Wizard");
    ULONGLONG started = GetTickCount64();
    RunCloser();
    EXPECT_TRUE(IsWindow(wizard)) << plat::ToUtf8(flag);
    EXPECT_LT(GetTickCount64() - started, 150u);  // not even one poll
    // The window would otherwise still be there in the next round, beside the new one.
    DestroyWindow(wizard);
  }
}

}  // namespace
