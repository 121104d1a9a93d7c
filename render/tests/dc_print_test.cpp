// vx7200dr.dll installed on a machine and printed to through application GDI: a printer DC of the
// printer, a page of rectangles, text and a DIB, the job despooled to a file port, and the stream
// read back by the printer simulator's decoder and looked at region by region. The same page comes
// from vxprintfile run as a program of the machine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "platform/spooler/despool.h"
#include "shared/devmode.h"
#include "tools/printersim/stream.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;

class DcPrint : public plat::MachineTest {
 protected:
  void SetUp() override {
    plat::SetMachineSetting("spooler.despool", "0");
    const fs::path dir = plat::DriveRoot() / "Windows/System32/spool/drivers/x64";
    fs::create_directories(dir);
    for (const char* file : {"vx7200dr.dll", "vx7200ui.dll", "vx7200enus.dll"}) {
      const fs::path built = plat::BuildDir() / "package" / "x64" / file;
      ASSERT_TRUE(fs::exists(built)) << built;
      fs::copy_file(built, dir / file, fs::copy_options::overwrite_existing);
    }
    std::u16string driverName = u"Varnex V7200 Series", env = u"Windows x64", drv = u"vx7200dr.dll",
                   ui = u"vx7200ui.dll", raw = u"RAW", port = u"FILE:", proc = u"WinPrint";
    std::u16string deps = std::u16string(u"vx7200enus.dll") + u'\0' + u'\0';
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = driverName.data();
    d.pEnvironment = env.data();
    d.pDriverPath = drv.data();
    d.pDataFile = ui.data();
    d.pConfigFile = ui.data();
    d.pDependentFiles = deps.data();
    d.pDefaultDataType = raw.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
    PRINTER_INFO_2W p{};
    p.pPrinterName = printer_.data();
    p.pPortName = port.data();
    p.pDriverName = driverName.data();
    p.pPrintProcessor = proc.data();
    p.pDatatype = raw.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    fs::create_directories(plat::DriveRoot() / "out");
  }

  // The printer's DEVMODE on A5 paper, which keeps a page quick to encode.
  std::vector<BYTE> A5Devmode() {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(printer_.data(), &h, nullptr));
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> info(need);
    EXPECT_TRUE(GetPrinterW(h, 2, info.data(), need, &need));
    ClosePrinter(h);
    const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
    EXPECT_NE(dm, nullptr);
    if (!dm) return {};
    std::vector<BYTE> out(reinterpret_cast<const BYTE*>(dm),
                          reinterpret_cast<const BYTE*>(dm) + dm->dmSize + dm->dmDriverExtra);
    auto* copy = reinterpret_cast<DEVMODEW*>(out.data());
    copy->dmPaperSize = DMPAPER_A5;
    copy->dmFields |= DM_PAPERSIZE;
    return out;
  }

  // The stream of the one job in the queue, sent to its output file and decoded.
  std::vector<printersim::Page> Despooled(const fs::path& file) {
    EXPECT_TRUE(plat::spool::DespoolOne());
    std::ifstream f(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<printersim::Page> pages;
    printersim::StreamDecoder decoder([&](printersim::Page& p) { pages.push_back(p); });
    decoder.parse(bytes.data(), bytes.size(), true);
    EXPECT_EQ(decoder.state(), printersim::StreamDecoder::State::Done)
        << (decoder.fault() ? decoder.fault()->reason : std::string("incomplete"));
    return pages;
  }

  // The share of black pixels in a rectangle of a decoded 1-bit page.
  static double BlackShare(const printersim::Page& p, RECT r) {
    const uint32_t row = (p.bih.xd + 7) / 8;
    long black = 0, all = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) {
        ++all;
        if (x >= 0 && y >= 0 && static_cast<uint32_t>(x) < p.bih.xd && static_cast<uint32_t>(y) < p.bih.yd &&
            ((p.bitmap[static_cast<size_t>(y) * row + x / 8] >> (7 - x % 8)) & 1))
          ++black;
      }
    return all ? static_cast<double>(black) / all : 0;
  }

  std::u16string printer_ = u"Office";
};

TEST_F(DcPrint, APageDrawnThroughAPrinterDcPrintsWhereItWasDrawn) {
  std::vector<BYTE> dm = A5Devmode();
  ASSERT_FALSE(dm.empty());
  HDC hdc = CreateDCW(u"WINSPOOL", printer_.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(dm.data()));
  ASSERT_NE(hdc, nullptr) << GetLastError();
  EXPECT_EQ(GetDeviceCaps(hdc, LOGPIXELSX), 600);
  const int width = GetDeviceCaps(hdc, HORZRES), height = GetDeviceCaps(hdc, VERTRES);
  EXPECT_GT(width, 3000);
  EXPECT_GT(height, 4500);
  EXPECT_GT(GetDeviceCaps(hdc, PHYSICALWIDTH), width);

  DOCINFOW di{sizeof(DOCINFOW), u"Regions", u"C:\\out\\regions.prn", nullptr, 0};
  ASSERT_GT(StartDocW(hdc, &di), 0) << GetLastError();
  ASSERT_GT(StartPage(hdc), 0);
  RECT black{100, 100, 600, 400};
  FillRect(hdc, &black, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH gray = CreateSolidBrush(RGB(128, 128, 128));
  RECT half{800, 100, 1300, 400};
  FillRect(hdc, &half, gray);
  DeleteObject(gray);
  HPEN pen = CreatePen(PS_SOLID, 20, RGB(0, 0, 0));
  SelectObject(hdc, pen);
  SelectObject(hdc, GetStockObject(NULL_BRUSH));
  ASSERT_TRUE(Rectangle(hdc, 1500, 100, 2500, 600));
  HFONT font = CreateFontW(-200, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SelectObject(hdc, font);
  SetBkMode(hdc, TRANSPARENT);
  ASSERT_TRUE(TextOutW(hdc, 100, 800, u"VARNEX", 6));
  // A 2 x 2 DIB (black, white over white, black), stretched to 800 x 800 pixels.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } bmi{};
  bmi.h.biSize = sizeof(BITMAPINFOHEADER);
  bmi.h.biWidth = 2;
  bmi.h.biHeight = -2;
  bmi.h.biPlanes = 1;
  bmi.h.biBitCount = 8;
  for (int i = 0; i < 256; ++i) bmi.colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  const BYTE bits[8] = {0, 255, 0, 0, 255, 0, 0, 0};
  ASSERT_EQ(StretchDIBits(hdc, 100, 1400, 800, 800, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(&bmi),
                          DIB_RGB_COLORS, SRCCOPY),
            2);
  // The same DIB ANDed onto the paper, a stretch with a ROP the driver does not hook.
  ASSERT_EQ(StretchDIBits(hdc, 1000, 1400, 800, 800, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(&bmi),
                          DIB_RGB_COLORS, SRCAND),
            2);
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  DeleteObject(pen);
  DeleteObject(font);

  auto pages = Despooled(plat::DriveRoot() / "out" / "regions.prn");
  ASSERT_EQ(pages.size(), 1u);
  const printersim::Page& p = pages[0];
  EXPECT_EQ(p.bih.xd, static_cast<uint32_t>(width));
  struct {
    const char* what;
    RECT r;
    double low, high;
  } const regions[] = {
      {"black fill", {110, 110, 590, 390}, 0.999, 1.0},
      {"gray fill", {810, 110, 1290, 390}, 0.35, 0.65},
      {"paper between", {650, 100, 750, 400}, 0.0, 0.0},
      {"frame's left edge", {1492, 150, 1508, 550}, 0.99, 1.0},
      {"inside the frame", {1600, 200, 2400, 500}, 0.0, 0.0},
      {"text", {100, 800, 1100, 1000}, 0.05, 0.9},
      {"above the text", {100, 450, 1000, 780}, 0.0, 0.0},
      {"DIB top left", {120, 1420, 480, 1780}, 0.999, 1.0},
      {"DIB top right", {520, 1420, 880, 1780}, 0.0, 0.0},
      {"DIB bottom left", {120, 1820, 480, 2180}, 0.0, 0.0},
      {"DIB bottom right", {520, 1820, 880, 2180}, 0.999, 1.0},
      {"ANDed DIB top left", {1020, 1420, 1380, 1780}, 0.999, 1.0},
      {"ANDed DIB top right", {1420, 1420, 1780, 1780}, 0.0, 0.0},
      {"ANDed DIB bottom right", {1420, 1820, 1780, 2180}, 0.999, 1.0},
      {"bottom of the page", {0, height - 300, width, height}, 0.0, 0.0},
  };
  for (const auto& r : regions) {
    double share = BlackShare(p, r.r);
    EXPECT_GE(share, r.low) << r.what;
    EXPECT_LE(share, r.high) << r.what;
  }
}

TEST_F(DcPrint, AnApplicationsPublicDevmodeSettingsReachTheDriver) {
  struct {
    short paper, orientation;
    int horzres, vertres;
  } const cases[] = {{DMPAPER_A5, DMORIENT_PORTRAIT, 3264, 4736},
                     {DMPAPER_A4, DMORIENT_PORTRAIT, 4736, 6784},
                     {DMPAPER_A4, DMORIENT_LANDSCAPE, 6784, 4736}};
  for (const auto& c : cases) {
    DEVMODEW dm{};
    dm.dmSize = sizeof(dm);
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    dm.dmPaperSize = c.paper;
    dm.dmOrientation = c.orientation;
    HDC hdc = CreateDCW(u"WINSPOOL", printer_.c_str(), nullptr, &dm);
    ASSERT_NE(hdc, nullptr) << GetLastError();
    EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), c.horzres) << c.paper << " " << c.orientation;
    EXPECT_EQ(GetDeviceCaps(hdc, VERTRES), c.vertres) << c.paper << " " << c.orientation;
    DeleteDC(hdc);
  }
}

TEST_F(DcPrint, APosterIsDrawnOnceAndPrintedInFourBands) {
  std::vector<BYTE> dm = A5Devmode();
  ASSERT_GE(dm.size(), sizeof(DriverDevmode));
  reinterpret_cast<DriverDevmode*>(dm.data())->Private.MultipleUp = 22;
  HDC hdc = CreateDCW(u"WINSPOOL", printer_.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(dm.data()));
  ASSERT_NE(hdc, nullptr) << GetLastError();
  EXPECT_TRUE(GetDeviceCaps(hdc, RASTERCAPS) & RC_BANDING);
  const int w = GetDeviceCaps(hdc, HORZRES), h = GetDeviceCaps(hdc, VERTRES);  // the enlarged page
  DOCINFOW di{sizeof(DOCINFOW), u"Poster", u"C:\\out\\poster.prn", nullptr, 0};
  ASSERT_GT(StartDocW(hdc, &di), 0);
  ASSERT_GT(StartPage(hdc), 0);
  RECT topLeft{100, 100, 500, 500}, bottomRight{w - 500, h - 500, w - 100, h - 100};
  FillRect(hdc, &topLeft, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  FillRect(hdc, &bottomRight, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  auto pages = Despooled(plat::DriveRoot() / "out" / "poster.prn");
  ASSERT_EQ(pages.size(), 4u);
  const LONG sw = w / 2, sh = h / 2;
  const RECT first{120, 120, 480, 480}, fourth{sw - 480, sh - 480, sw - 120, sh - 120};
  EXPECT_GE(BlackShare(pages[0], first), 0.999);
  EXPECT_EQ(BlackShare(pages[1], first), 0.0);
  EXPECT_EQ(BlackShare(pages[2], fourth), 0.0);
  EXPECT_GE(BlackShare(pages[3], fourth), 0.999);
}

// vxprintfile started as a program of the machine; its exit code.
DWORD RunVxprintfile(const std::u16string& arguments) {
  // Copied once: a program that has just ended may still hold its file for a moment.
  const fs::path tools = plat::DriveRoot() / "Program Files" / "Tools";
  if (!fs::exists(tools / "vxprintfile.exe")) {
    fs::create_directories(tools);
    fs::copy_file(plat::BuildDir() / "bin" / "vxprintfile", tools / "vxprintfile.exe");
  }
  std::u16string program = u"C:\\Program Files\\Tools\\vxprintfile.exe";
  std::u16string line = u"\"" + program + u"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 1000 + GetLastError();
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST_F(DcPrint, VxprintfileRunOnTheMachinePrintsImagesAndText) {
  // A 4 x 2 PGM: a black left half, a white right half; and two lines of text.
  {
    std::ofstream f(plat::DriveRoot() / "out" / "halves.pgm", std::ios::binary);
    f << "P5\n4 2\n255\n";
    const unsigned char px[8] = {0, 0, 255, 255, 0, 0, 255, 255};
    f.write(reinterpret_cast<const char*>(px), sizeof(px));
    std::ofstream(plat::DriveRoot() / "out" / "notes.txt") << "First line of the notes\n\tand a second one\n";
  }
  struct {
    const char16_t* args;
    uint32_t copies;
    double leftHalf, rightHalf;  // black in the image's halves, or in the text's first line and the page's middle
  } const cases[] = {
      {u"--printer Office --paper A5 --output C:\\out\\job.prn C:\\out\\halves.pgm", 1, 1.0, 0.0},
      {u"--printer Office --paper A5 --set Negative=1 --output C:\\out\\job.prn C:\\out\\halves.pgm", 1, 0.0, 1.0},
      {u"--printer Office --paper A5 --copies 3 --collate off --output C:\\out\\job.prn C:\\out\\notes.txt", 3,
       -1, 0.0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunVxprintfile(c.args), 0u) << plat::ToUtf8(c.args);
    auto pages = Despooled(plat::DriveRoot() / "out" / "job.prn");
    ASSERT_EQ(pages.size(), 1u);
    const printersim::Page& p = pages[0];
    EXPECT_EQ(p.item(printersim::ITEM_COPIES), c.copies);
    const LONG w = static_cast<LONG>(p.bih.xd), h = static_cast<LONG>(p.bih.yd);
    if (c.leftHalf >= 0) {
      // The image is fitted to the page's width and centred.
      const LONG imageH = w / 2, top = (h - imageH) / 2;
      EXPECT_NEAR(BlackShare(p, RECT{w / 8, top + imageH / 8, w * 3 / 8, top + imageH * 7 / 8}), c.leftHalf, 0.001);
      EXPECT_NEAR(BlackShare(p, RECT{w * 5 / 8, top + imageH / 8, w * 7 / 8, top + imageH * 7 / 8}), c.rightHalf, 0.001);
    } else {
      // Text at 10 points from a quarter inch in: the header, then the lines; nothing in the middle.
      EXPECT_GT(BlackShare(p, RECT{150, 150, 1500, 350}), 0.02) << "the title";
      EXPECT_GT(BlackShare(p, RECT{150, 350, 1500, 600}), 0.02) << "the first lines";
      EXPECT_EQ(BlackShare(p, RECT{w / 4, h / 3, w * 3 / 4, h * 2 / 3}), c.rightHalf);
    }
  }
  // A damaged image is refused before anything is printed.
  std::ofstream(plat::DriveRoot() / "out" / "bad.pgm") << "P5\n4 2\n255\nxx";
  EXPECT_EQ(RunVxprintfile(u"--printer Office C:\\out\\bad.pgm"), 2u);
  EXPECT_EQ(RunVxprintfile(u"--printer Office --set NoSuchField=1 C:\\out\\notes.txt"), 1u);
  EXPECT_FALSE(plat::spool::DespoolOne()) << "no job was started";
}

}  // namespace
