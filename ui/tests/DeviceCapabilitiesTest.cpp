#include "ui/DeviceCapabilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/DevmodeDefaults.h"
#include "ui/SettingsFile.h"
#include "ui/SettingsStore.h"
#include "ui/tests/UiTestSupport.h"
#include "win/spooler.h"

namespace {

constexpr const char16_t* kDevice = u"Varnex V7200 Series";

class Capabilities : public uitest::UiTest {
 protected:
  static void Store(LPCWSTR name, LONG id, SHORT width, SHORT height) {
    CustomPaperStore store;
    ASSERT_EQ(store.InitFile(), 1);
    CustomPaperRecord record{};
    record.Width = width;
    record.Height = height;
    lstrcpynW(record.Name, name, 25);
    record.PaperId = id;
    ASSERT_EQ(store.Write(name, &record, sizeof record), 1);
  }
  static DriverDevmode Landscape() {
    DriverDevmode dm;
    BuildDefaultDevmode(&dm, kDevice);
    dm.Public.dmOrientation = DMORIENT_LANDSCAPE;
    return dm;
  }
  // The two calls: the count, then the list into a buffer of exactly that many elements.
  template <class T>
  static std::vector<T> List(WORD index, const DEVMODEW* dm = nullptr, size_t perEntry = 1) {
    DWORD count = DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), index, nullptr, const_cast<DEVMODEW*>(dm));
    EXPECT_NE(count, GDI_ERROR);
    std::vector<T> out(count * perEntry);
    EXPECT_EQ(DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), index, out.data(), const_cast<DEVMODEW*>(dm)),
              count);
    return out;
  }
  static std::u16string Name(const std::vector<WCHAR>& names, int chars, int i) {
    return std::u16string(names.data() + i * chars);
  }
};

TEST_F(Capabilities, Answers) {
  DriverDevmode landscape = Landscape();
  struct Case {
    WORD index;
    const DEVMODEW* devmode;
    DWORD answer;
  } cases[] = {
      {DC_FIELDS, nullptr, 0xBF1F},
      {DC_MINEXTENT, nullptr, static_cast<DWORD>(MAKELONG(762, 1270))},
      {DC_MINEXTENT, &landscape.Public, static_cast<DWORD>(MAKELONG(1270, 762))},
      {DC_MAXEXTENT, nullptr, static_cast<DWORD>(MAKELONG(2159, 3556))},
      {DC_MAXEXTENT, &landscape.Public, static_cast<DWORD>(MAKELONG(3556, 2159))},
      {DC_DUPLEX, nullptr, 1},
      {DC_SIZE, nullptr, 220},
      {DC_EXTRA, nullptr, 4844},
      {DC_VERSION, nullptr, 0x401},
      {DC_DRIVER, nullptr, 0x600},
      {DC_TRUETYPE, nullptr, 0},
      {DC_ORIENTATION, nullptr, 90},
      {DC_COPIES, nullptr, 999},
      {DC_BINADJUST, nullptr, 0},
      {DC_COLLATE, nullptr, 1},
      {DC_STAPLE, nullptr, 0},
      {DC_PRINTRATEPPM, nullptr, 0},
      {DC_COLORDEVICE, nullptr, 0},  // only Microsoft Publisher is told otherwise
      {DC_NUP, nullptr, GDI_ERROR},
      {DC_MEDIATYPES, nullptr, GDI_ERROR},
      {DC_MEDIATYPENAMES, nullptr, GDI_ERROR},
      {DC_EMF_COMPLIANT, nullptr, GDI_ERROR},
      {DC_PRINTERMEM, nullptr, GDI_ERROR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), c.index, nullptr, const_cast<DEVMODEW*>(c.devmode)),
              c.answer)
        << c.index;
  }
  // An unsupported index writes nothing.
  DWORD untouched[4] = {7, 7, 7, 7};
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), DC_MEDIATYPES, untouched, nullptr), GDI_ERROR);
  EXPECT_EQ(untouched[0], 7u);
}

TEST_F(Capabilities, PapersAndSizesWithCustomPapers) {
  std::vector<WORD> ids = List<WORD>(DC_PAPERS);
  EXPECT_EQ(ids, (std::vector<WORD>{1, 9, 5, 13, 37, 27, 28, 20, 11, 43, 264, 263, 260, 266, 70, 34, 7, 14, 269, 6, 31,
                                    270, 271, 276, 277, 278, 279, 280}));
  Store(u"Half", 289, 4960, 3500);
  Store(u"Four", 288, 4960, 7015);
  ids = List<WORD>(DC_PAPERS);
  ASSERT_EQ(ids.size(), 30u);
  EXPECT_EQ(ids[28], 289);
  EXPECT_EQ(ids[29], 288);

  DriverDevmode landscape = Landscape();
  struct Case {
    const DEVMODEW* devmode;
    POINT half;
  } cases[] = {{nullptr, {2100, 1482}}, {&landscape.Public, {1482, 2100}}};
  for (const Case& c : cases) {
    std::vector<POINT> sizes = List<POINT>(DC_PAPERSIZE, c.devmode);
    ASSERT_EQ(sizes.size(), 30u);
    EXPECT_EQ(sizes[1].x, 2100);  // A4 stays portrait in either orientation
    EXPECT_EQ(sizes[1].y, 2970);
    EXPECT_EQ(sizes[0].x, 2159);
    EXPECT_EQ(sizes[0].y, 2794);
    EXPECT_EQ(sizes[28].x, c.half.x);
    EXPECT_EQ(sizes[28].y, c.half.y);
  }
}

TEST_F(Capabilities, NamesOfPapersAndBins) {
  Store(u"Four", 288, 4960, 7015);
  std::vector<WCHAR> names = List<WCHAR>(DC_PAPERNAMES, nullptr, kPaperNameChars);
  ASSERT_EQ(names.size(), 29u * kPaperNameChars);
  EXPECT_EQ(Name(names, kPaperNameChars, 0), u"Letter (8.5 x 11 in)");
  EXPECT_EQ(Name(names, kPaperNameChars, 1), u"A4 (210 x 297 mm)");
  EXPECT_EQ(Name(names, kPaperNameChars, 27), u"Envelope C6 Short (114 x 162 mm)");
  EXPECT_EQ(Name(names, kPaperNameChars, 28), u"Four (210 x 297mm)");

  std::vector<WCHAR> ready = List<WCHAR>(DC_MEDIAREADY, nullptr, kPaperNameChars);
  ASSERT_EQ(ready.size(), 28u * kPaperNameChars);
  EXPECT_EQ(std::vector<WCHAR>(names.begin(), names.begin() + ready.size()), ready);

  EXPECT_EQ(List<WORD>(DC_BINS), (std::vector<WORD>{7, 4}));
  std::vector<WCHAR> bins = List<WCHAR>(DC_BINNAMES, nullptr, kBinNameChars);
  EXPECT_EQ(Name(bins, kBinNameChars, 0), u"Automatically Select");
  EXPECT_EQ(Name(bins, kBinNameChars, 1), u"Manual Feed");

  EXPECT_EQ(List<LONG>(DC_ENUMRESOLUTIONS, nullptr, 2), (std::vector<LONG>{600, 600, 1200, 600}));
  WCHAR dependencies[1] = {u'x'};
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), DC_FILEDEPENDENCIES, dependencies, nullptr), 0u);
  EXPECT_EQ(dependencies[0], 0);
}

TEST_F(Capabilities, LongCustomNamesAreCutAndOnlyTwentyCustomPapersReported) {
  for (int i = 0; i < 22; ++i) {
    WCHAR name[32];
    StringCchPrintfW(name, 32, u"Paper number %02d of many", i);  // 24 characters
    Store(name, 288 + i, 5100, 8400);
  }
  std::vector<WCHAR> names = List<WCHAR>(DC_PAPERNAMES, nullptr, kPaperNameChars);
  ASSERT_EQ(names.size(), 48u * kPaperNameChars);
  EXPECT_EQ(Name(names, kPaperNameChars, 28), u"Paper number 00 of many (215 x 355mm)");
  EXPECT_EQ(Name(names, kPaperNameChars, 47), u"Paper number 19 of many (215 x 355mm)");
  EXPECT_EQ(List<WORD>(DC_PAPERS).size(), 48u);
}

TEST_F(Capabilities, QueriesNeverWriteTheSettingsFile) {
  WCHAR path[MAX_PATH];
  GetSettingsFilePath(path);
  auto host = *plat::HostPath(path);
  for (WORD index : {DC_PAPERS, DC_PAPERNAMES, DC_PAPERSIZE}) {
    std::vector<BYTE> out(64 * 64 * 2);
    EXPECT_EQ(DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), index, out.data(), nullptr), 28u);
  }
  EXPECT_FALSE(std::filesystem::exists(host)) << "a missing file is not made";

  Store(u"Mine", 288, 4960, 7015);
  auto size = std::filesystem::file_size(host);
  // A damaged file, which the stores' InitFile would rewrite: a query leaves it as it is.
  std::filesystem::resize_file(host, size - 1);
  auto stamp = std::filesystem::last_write_time(host);
  for (WORD index : {DC_PAPERS, DC_PAPERNAMES, DC_PAPERSIZE}) {
    std::vector<BYTE> out(64 * 64 * 2);
    DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), index, out.data(), nullptr);
  }
  EXPECT_EQ(std::filesystem::file_size(host), size - 1);
  EXPECT_EQ(std::filesystem::last_write_time(host), stamp);
}

// Colour is reported to Microsoft Publisher only, by the file name of the host program.
TEST_F(Capabilities, ColourDeviceOnlyForPublisher) {
  std::filesystem::path drivers = plat::DriveRoot() / "Drivers";
  std::filesystem::create_directories(drivers);
  for (const char* file : {"vx7200ui.dll", "vx7200enus.dll"})
    std::filesystem::copy_file(plat::BuildDir() / "package" / "x64" / file, drivers / file);
  struct Case {
    const char* program;
    DWORD answer;
  } cases[] = {{"MSPUB.EXE", 1}, {"mspub.exe", 1}, {"WINWORD.EXE", 0}};
  for (const Case& c : cases) {
    std::filesystem::copy_file(plat::BuildDir() / "bin" / "ui_capabilities_host", plat::DriveRoot() / c.program,
                               std::filesystem::copy_options::overwrite_existing);
    std::u16string command = u"C:\\" + std::u16string(c.program, c.program + std::strlen(c.program)) +
                             u" C:\\Drivers\\vx7200ui.dll " + std::u16string(u"32");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, c.answer) << c.program;
    std::filesystem::remove(plat::DriveRoot() / c.program);
  }
}

TEST_F(Capabilities, WithoutTheLanguageLibraryNamesAnswerZero) {
  WCHAR folder[MAX_PATH];
  GetDllFolder(folder);
  ASSERT_TRUE(DeleteFileW((std::u16string(folder) + u"vx7200enus.dll").c_str()));
  for (WORD index : {DC_BINNAMES, DC_PAPERNAMES, DC_MEDIAREADY}) {
    std::vector<WCHAR> out(40 * kPaperNameChars, u'x');
    EXPECT_EQ(DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), index, out.data(), nullptr), 0u) << index;
    EXPECT_EQ(out[0], u'x');
    EXPECT_NE(DrvDeviceCapabilities(nullptr, const_cast<PWSTR>(kDevice), index, nullptr, nullptr), 0u) << index;
  }
}

}  // namespace
