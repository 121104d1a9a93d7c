// The built vx7200dr.dll, loaded the way GDI loads it: by file name on the machine, its four exports
// by name, and one page drawn and sent through nothing but the table DrvEnableDriver hands out.
#include <gtest/gtest.h>

#include <filesystem>

#include "plat/paths.h"
#include "plat/testing.h"
#include "render/tests/host.h"
#include "plat/machine.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;

class Dll : public plat::MachineTest {
 protected:
  void SetUp() override {
    const fs::path built = plat::BuildDir() / "package" / "x64" / "vx7200dr.dll";
    ASSERT_TRUE(fs::exists(built)) << built;
    auto host = plat::HostPath(kPath);
    ASSERT_TRUE(host.has_value());
    fs::create_directories(host->parent_path());
    fs::copy_file(built, *host, fs::copy_options::overwrite_existing);
    module_ = LoadLibraryW(kPath);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  template <class F>
  F Export(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }
  static PFN Find(const DRVENABLEDATA& ded, ULONG index) {
    for (ULONG i = 0; i < ded.c; ++i)
      if (ded.pdrvfn[i].iFunc == index) return ded.pdrvfn[i].pfn;
    return nullptr;
  }
  template <class F>
  static F Entry(const DRVENABLEDATA& ded, ULONG index) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(Find(ded, index)));
  }

  static constexpr const char16_t* kPath = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vx7200dr.dll";
  HMODULE module_ = nullptr;
  rendertest::SpoolerLink link_;
};

TEST_F(Dll, APageThroughTheExportedTable) {
  using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
  auto dllEntry = Export<EntryPoint>("DllEntryPoint");
  auto enable = Export<PFN_DrvEnableDriver>("DrvEnableDriver");
  auto disable = Export<PFN_DrvDisableDriver>("DrvDisableDriver");
  auto query = Export<PFN_DrvQueryDriverInfo>("DrvQueryDriverInfo");
  ASSERT_TRUE(dllEntry && enable && disable && query);
  EXPECT_TRUE(dllEntry(nullptr, 1, nullptr));
  DWORD mode = 0, needed = 0;
  ASSERT_TRUE(query(DRVQUERY_USERMODE, &mode, sizeof(mode), &needed));
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(needed, 4u);

  DRVENABLEDATA ded{};
  ASSERT_TRUE(enable(DDI_DRIVER_VERSION_NT5, sizeof(ded), &ded));
  ASSERT_EQ(ded.c, 31u);
  HDEV hdev = eng::CreateDevice(ded, rendertest::TestPrinter());
  auto dm = rendertest::SmallPageDevmode();
  GDIINFO gi{};
  DEVINFO di{};
  auto enablePdev = Entry<PFN_DrvEnablePDEV>(ded, INDEX_DrvEnablePDEV);
  DHPDEV dhpdev = enablePdev(&dm->Public, nullptr, 0, nullptr, sizeof(gi), reinterpret_cast<ULONG*>(&gi),
                             sizeof(di), &di, hdev, nullptr, rendertest::TestPrinter());
  ASSERT_NE(dhpdev, nullptr);
  EXPECT_EQ(gi.ulHorzRes, 1568u);
  EXPECT_EQ(di.flGraphicsCaps, 0xF0008410u);
  ASSERT_TRUE(eng::SetDevicePdev(hdev, dhpdev, di.hpalDefault));
  Entry<PFN_DrvCompletePDEV>(ded, INDEX_DrvCompletePDEV)(dhpdev, hdev);
  HSURF hsurf = Entry<PFN_DrvEnableSurface>(ded, INDEX_DrvEnableSurface)(dhpdev);
  ASSERT_NE(hsurf, nullptr);
  SURFOBJ* so = EngLockSurface(hsurf);

  ASSERT_TRUE(Entry<PFN_DrvStartDoc>(ded, INDEX_DrvStartDoc)(so, nullptr, 3));
  ASSERT_TRUE(Entry<PFN_DrvStartPage>(ded, INDEX_DrvStartPage)(so));
  auto black = eng::Brush::Solid(0, 0);
  RECTL r{100, 350, 300, 370};  // mark 7
  ASSERT_TRUE(Entry<PFN_DrvBitBlt>(ded, INDEX_DrvBitBlt)(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr,
                                                         nullptr, black.get(), nullptr, 0xF0F0));
  ASSERT_TRUE(Entry<PFN_DrvSendPage>(ded, INDEX_DrvSendPage)(so));
  ASSERT_TRUE(Entry<PFN_DrvEndDoc>(ded, INDEX_DrvEndDoc)(so, 0));

  EngUnlockSurface(so);
  Entry<PFN_DrvDisableSurface>(ded, INDEX_DrvDisableSurface)(dhpdev);
  Entry<PFN_DrvDisablePDEV>(ded, INDEX_DrvDisablePDEV)(dhpdev);
  eng::DeleteDevice(hdev);
  disable();

  auto printed = rendertest::ReadPrinted(link_.spooler.bytes);
  ASSERT_TRUE(printed.sound) << printed.fault;
  EXPECT_EQ(printed.marks, std::vector<int>{7});
}

// A device context made without a DEVMODE takes the printer's default from its interface DLL.
class NoDevmode : public plat::MachineTest {
 protected:
  void SetUp() override {
    plat::SetMachineSetting("spooler.despool", "0");
    ASSERT_TRUE(plat::AddTestDriver(
        {.name = u"Varnex V7200",
         .driver = u"vx7200dr.dll",
         .config = u"rendertestui.dll",
         .copies = {plat::PackageFile("vx7200dr.dll"), plat::BuildDir() / "rendertest" / "rendertestui.dll"}}))
        << GetLastError();
    ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7200", u"Varnex V7200", u"FILE:")) << GetLastError();
    std::u16string name = u"Varnex V7200";
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &all)) << GetLastError();
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
  }
  HANDLE printer_ = nullptr;
};

TEST_F(NoDevmode, ThePrintersDefaultIsUsed) {
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(ded), &ded));
  HDEV hdev = eng::CreateDevice(ded, printer_);
  GDIINFO gi{};
  DEVINFO di{};
  DHPDEV dhpdev = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof(gi), reinterpret_cast<ULONG*>(&gi),
                                sizeof(di), &di, hdev, nullptr, printer_);
  ASSERT_NE(dhpdev, nullptr) << GetLastError();
  const PDEV* pdev = reinterpret_cast<const PDEV*>(dhpdev);
  const auto* copy = reinterpret_cast<const DriverDevmode*>(pdev->devmodeCopy);
  EXPECT_EQ(copy->Public.dmSize, sizeof(DEVMODEW));
  EXPECT_EQ(copy->Private.PrivSignature, PRIV_SIGNATURE);
  EXPECT_GT(pdev->printableWidthPx, 0);
  EXPECT_EQ(pdev->paperSize, copy->Public.dmPaperSize);
  EXPECT_EQ(gi.ulHorzRes, static_cast<ULONG>(pdev->printableWidthPx));
  EXPECT_EQ(pdev->paperSize, DMPAPER_LETTER);
  EXPECT_EQ(pdev->copies, 2);
  EXPECT_EQ(copy->Private.Thickness, 9);  // used as it came, not repaired
  EXPECT_EQ(pdev->density, 1);
  DrvDisablePDEV(dhpdev);
  eng::DeleteDevice(hdev);

  // A handle that is no printer has no default: no device.
  int notAPrinter = 0;
  EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof(gi), reinterpret_cast<ULONG*>(&gi), sizeof(di), &di,
                          nullptr, nullptr, &notAPrinter),
            nullptr);
}

}  // namespace
