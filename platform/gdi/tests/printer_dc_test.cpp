// The printer DC host driving a recording test driver (tests/test_printer_driver.cpp) through the
// whole life of printer and information DCs: the driver enabled once per process, the document,
// page and event order, hooked and engine-drawn calls, banding, ResetDC, escapes and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/spooler/testing.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

struct TestDevmode {
  DEVMODEW pub;
  DWORD flags;
};

class PrinterDc : public plat::MachineTest {
 protected:
  void SetUp() override {
    plat::SetMachineSetting("spooler.despool", "0");
    ASSERT_TRUE(plat::AddTestDriver({.name = u"Test Driver",
                                     .driver = u"gditestdrv.dll",
                                     .copies = {plat::BuildDir() / "gditest" / "gditestdrv.dll"}}))
        << GetLastError();
    ASSERT_TRUE(plat::AddTestPrinter(name_, u"Test Driver", u"FILE:")) << GetLastError();
    // The same module the host loads, for its recordings.
    module_ = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\gditestdrv.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    take_ = Export<void (*)(Log*)>("GdiTestTake");
    lastPage_ = Export<void (*)(std::vector<BYTE>*, LONG*, LONG*)>("GdiTestLastPage");
    hold_ = Export<void (*)(bool)>("GdiTestHoldSend");
    waitInSend_ = Export<void (*)()>("GdiTestWaitInSend");
    ASSERT_TRUE(take_ && lastPage_ && hold_ && waitInSend_);
    Take();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  template <class F>
  F Export(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }
  Log Take() {
    Log log;
    take_(&log);
    return log;
  }
  static int Count(const Log& log, const std::string& entry) {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }
  HDC Dc(const DEVMODEW* dm = nullptr) { return CreateDCW(u"WINSPOOL", name_.c_str(), nullptr, dm); }
  BYTE Pixel(LONG x, LONG y) {
    std::vector<BYTE> page;
    LONG w = 0, h = 0;
    lastPage_(&page, &w, &h);
    if (x < 0 || y < 0 || x >= w || y >= h || page.size() < static_cast<std::size_t>(w) * h) return 0x7F;
    return page[static_cast<std::size_t>(y) * w + x];
  }
  static std::string SpoolFile(DWORD job) {
    std::ifstream f(plat::spool::SpoolFilePath(job), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  int StartReport(HDC hdc) {
    DOCINFOW di{sizeof(DOCINFOW), u"Report", u"C:\\report.prn", nullptr, 0};
    return StartDocW(hdc, &di);
  }

  std::u16string name_ = u"Test Printer";
  HMODULE module_ = nullptr;
  void (*take_)(Log*) = nullptr;
  void (*lastPage_)(std::vector<BYTE>*, LONG*, LONG*) = nullptr;
  void (*hold_)(bool) = nullptr;
  void (*waitInSend_)() = nullptr;
};

TEST_F(PrinterDc, TheDriverIsEnabledOnceAndDisabledWithTheLastDc) {
  HDC a = Dc();
  ASSERT_NE(a, nullptr) << GetLastError();
  EXPECT_EQ(Take(), (Log{"Event 1", "EnableDriver", "EnablePDEV 200x100", "CompletePDEV", "EnableSurface", "Event 2"}));
  HDC b = Dc();
  ASSERT_NE(b, nullptr);
  HDC ic = CreateICW(nullptr, name_.c_str(), nullptr, nullptr);
  ASSERT_NE(ic, nullptr);
  Log log = Take();
  EXPECT_EQ(Count(log, "EnableDriver"), 0);
  EXPECT_EQ(Count(log, "EnableSurface"), 1) << "an information DC has no surface";
  EXPECT_EQ(Count(log, "EnablePDEV 200x100"), 2);
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_TRUE(DeleteDC(ic));
  EXPECT_EQ(Take(), (Log{"Event 10", "DisableSurface", "DisablePDEV", "Event 10", "DisablePDEV"}));
  EXPECT_TRUE(DeleteDC(b));
  EXPECT_EQ(Take(), (Log{"Event 10", "DisableSurface", "DisablePDEV", "DisableDriver"}));
  EXPECT_FALSE(DeleteDC(b));
  // An unknown printer has no DC.
  EXPECT_EQ(CreateDCW(u"WINSPOOL", u"Nobody", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(PrinterDc, ADocumentInTheOrderWindowsDrivesIt) {
  HDC hdc = Dc();
  ASSERT_NE(hdc, nullptr);
  Take();
  int job = StartReport(hdc);
  ASSERT_GT(job, 0) << GetLastError();
  EXPECT_EQ(Take(), (Log{"Event 5", "StartDoc Report job", "Event 13"}));
  ASSERT_GT(StartPage(hdc), 0);
  EXPECT_EQ(Take(), (Log{"Event 6", "StartPage"}));
  // The interior is a BitBlt, which the driver hooks; the outline is LineTo, which the engine draws.
  SelectObject(hdc, GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(Rectangle(hdc, 10, 10, 50, 30));
  EXPECT_EQ(Take(), (Log{"BitBlt"}));
  ASSERT_TRUE(TextOutW(hdc, 100, 40, u"Hi", 2));
  EXPECT_EQ(Take(), (Log{"TextOut 2"}));
  // Red is the driver's own dither; other colours are the nearest gray.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), gray = CreateSolidBrush(RGB(100, 100, 100));
  RECT dithered{120, 60, 140, 80}, plain{150, 60, 170, 80};
  FillRect(hdc, &dithered, red);
  FillRect(hdc, &plain, gray);
  DeleteObject(red);
  DeleteObject(gray);
  Take();
  ASSERT_GT(EndPage(hdc), 0);
  EXPECT_EQ(Take(), (Log{"Event 7", "SendPage"}));
  ASSERT_GT(EndDoc(hdc), 0);
  EXPECT_EQ(Take(), (Log{"Event 8", "EndDoc 0", "Event 12"}));
  struct {
    LONG x, y;
    BYTE value;
  } const pixels[] = {{30, 20, 0},    {10, 10, 0},    {49, 29, 0},    {50, 30, 255},  {5, 5, 255},  {190, 90, 255},
                      {120, 60, 0},   {121, 60, 255}, {121, 61, 0},   {139, 79, 0},   {150, 60, 100}, {169, 79, 100}};
  for (const auto& p : pixels) EXPECT_EQ(Pixel(p.x, p.y), p.value) << p.x << "," << p.y;
  EXPECT_EQ(SpoolFile(static_cast<DWORD>(job)), "PAGE");
  // Out of order: no page outside a document, no second document inside one.
  EXPECT_LE(StartPage(hdc), 0);
  EXPECT_LE(EndPage(hdc), 0);
  EXPECT_LE(EndDoc(hdc), 0);
  EXPECT_TRUE(DeleteDC(hdc));
}

TEST_F(PrinterDc, OnlyTheEventsTheInterfaceDllAsksForReachIt) {
  auto setFilter = Export<void (*)(const std::vector<DWORD>*)>("GdiTestSetFilter");
  ASSERT_NE(setFilter, nullptr);
  const std::vector<DWORD> wanted{DOCUMENTEVENT_STARTDOCPOST, DOCUMENTEVENT_ENDDOCPOST};
  setFilter(&wanted);
  HDC hdc = Dc();
  ASSERT_NE(hdc, nullptr);
  ASSERT_GT(StartReport(hdc), 0);
  ASSERT_GT(StartPage(hdc), 0);
  ASSERT_GT(EndPage(hdc), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
  setFilter(nullptr);
  Log events;
  for (const std::string& e : Take())
    if (e.rfind("Event ", 0) == 0) events.push_back(e);
  // CREATEDCPRE comes whatever the filter says.
  EXPECT_EQ(events, (Log{"Event 1", "Event 13", "Event 12"}));
}

TEST_F(PrinterDc, DeviceCapsComeFromTheDriversGdiInfo) {
  HDC dc = Dc();
  HDC ic = CreateICW(u"WINSPOOL", name_.c_str(), nullptr, nullptr);
  ASSERT_TRUE(dc && ic);
  struct {
    int index;
    int value;
  } const caps[] = {{TECHNOLOGY, DT_RASPRINTER}, {HORZRES, 200},       {VERTRES, 100},        {LOGPIXELSX, 100},
                    {LOGPIXELSY, 100},           {PHYSICALWIDTH, 220}, {PHYSICALHEIGHT, 140}, {PHYSICALOFFSETX, 10},
                    {PHYSICALOFFSETY, 20},       {BITSPIXEL, 8},       {HORZSIZE, 50},        {ASPECTXY, 141}};
  for (const auto& c : caps) {
    EXPECT_EQ(GetDeviceCaps(dc, c.index), c.value) << c.index;
    EXPECT_EQ(GetDeviceCaps(ic, c.index), c.value) << c.index;
  }
  EXPECT_FALSE(GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING);
  // Text is measured at the device's resolution on either.
  HFONT font = CreateFontW(-50, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SelectObject(dc, font);
  SelectObject(ic, font);
  SIZE a{}, b{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Width", 5, &a));
  ASSERT_TRUE(GetTextExtentPoint32W(ic, u"Width", 5, &b));
  EXPECT_GT(a.cx, 50);
  EXPECT_EQ(a.cx, b.cx);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(ic, &tm));
  EXPECT_GE(tm.tmHeight, 50);
  // An information DC prints nothing.
  EXPECT_EQ(StartReport(ic), SP_ERROR);
  DeleteDC(dc);
  DeleteDC(ic);
  DeleteObject(font);
}

TEST_F(PrinterDc, TheApplicationsDevmodeIsMergedIntoTheDrivers) {
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  dm.dmFields = DM_PAPERWIDTH;
  dm.dmPaperWidth = 300;
  HDC hdc = Dc(&dm);
  ASSERT_NE(hdc, nullptr) << GetLastError();
  Log log = Take();
  EXPECT_EQ(Count(log, "EnablePDEV 300x100"), 1);
  EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), 300);
  DeleteDC(hdc);
  dm.dmSize = 10;  // no DEVMODE at all
  EXPECT_EQ(Dc(&dm), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(PrinterDc, ABandedPageReachesTheDriverBandByBand) {
  TestDevmode dm{};
  dm.pub.dmSize = sizeof(DEVMODEW);
  dm.pub.dmDriverExtra = sizeof(DWORD);
  dm.pub.dmPaperWidth = 200;
  dm.pub.dmPaperLength = 100;
  dm.pub.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
  dm.flags = 1;
  HDC hdc = Dc(&dm.pub);
  ASSERT_NE(hdc, nullptr);
  EXPECT_TRUE(GetDeviceCaps(hdc, RASTERCAPS) & RC_BANDING);
  ASSERT_GT(StartReport(hdc), 0);
  ASSERT_GT(StartPage(hdc), 0);
  Take();
  RECT r{20, 20, 60, 80};  // across both bands of 50 lines
  ASSERT_TRUE(FillRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(Take(), Log{}) << "the page is drawn whole before the bands";
  ASSERT_GT(EndPage(hdc), 0);
  EXPECT_EQ(Take(), (Log{"Event 7", "StartBanding", "QueryPerBandInfo", "CopyBits", "NextBand 0", "QueryPerBandInfo",
                         "CopyBits", "NextBand 50"}));
  struct {
    LONG x, y;
    BYTE value;
  } const pixels[] = {{30, 25, 0}, {30, 49, 0}, {30, 50, 0}, {59, 79, 0}, {30, 80, 255}, {10, 30, 255}};
  for (const auto& p : pixels) EXPECT_EQ(Pixel(p.x, p.y), p.value) << p.x << "," << p.y;
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
}

TEST_F(PrinterDc, ResetDcMovesTheJobToANewPdevBetweenPages) {
  HDC hdc = Dc();
  ASSERT_GT(StartReport(hdc), 0);
  ASSERT_GT(StartPage(hdc), 0);
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  dm.dmFields = DM_PAPERWIDTH;
  dm.dmPaperWidth = 300;
  EXPECT_EQ(ResetDCW(hdc, &dm), nullptr) << "not inside a page";
  ASSERT_GT(EndPage(hdc), 0);
  Take();
  ASSERT_EQ(ResetDCW(hdc, &dm), hdc);
  EXPECT_EQ(Take(), (Log{"Event 3", "EnablePDEV 300x100", "CompletePDEV", "EnableSurface", "ResetPDEV 200->300",
                         "DisableSurface", "DisablePDEV", "Event 4"}));
  EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), 300);
  ASSERT_GT(StartPage(hdc), 0);
  RECT r{250, 10, 290, 20};
  ASSERT_TRUE(FillRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  ASSERT_GT(EndPage(hdc), 0);
  EXPECT_EQ(Pixel(260, 15), 0);
  ASSERT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
}

TEST_F(PrinterDc, EscapesGdiAnswersAndThoseItPassesOn) {
  HDC hdc = Dc();
  ASSERT_GT(StartReport(hdc), 0);
  struct {
    int escape;
    int asked;
    int answer;
  } const queries[] = {{QUERYESCSUPPORT, PASSTHROUGH, 1}, {QUERYESCSUPPORT, NEWFRAME, 1}, {QUERYESCSUPPORT, 0x7777, 0}};
  for (const auto& q : queries)
    EXPECT_EQ(Escape(hdc, q.escape, sizeof(int), reinterpret_cast<LPCSTR>(&q.asked), nullptr), q.answer) << q.asked;
  POINT size{}, offset{};
  EXPECT_EQ(Escape(hdc, GETPHYSPAGESIZE, 0, nullptr, &size), 1);
  EXPECT_EQ(Escape(hdc, GETPRINTINGOFFSET, 0, nullptr, &offset), 1);
  EXPECT_EQ(size.x, 220);
  EXPECT_EQ(offset.y, 20);
  Take();
  const char raw[] = {3, 0, 'a', 'b', 'c'};
  EXPECT_EQ(ExtEscape(hdc, PASSTHROUGH, sizeof(raw), raw, 0, nullptr), 3);
  EXPECT_EQ(Take(), (Log{"Event 11", "Escape 19"}));
  EXPECT_EQ(ExtEscape(hdc, 0x7777, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  // NEWFRAME ends the page and starts the next.
  ASSERT_GT(StartPage(hdc), 0);
  EXPECT_GT(Escape(hdc, NEWFRAME, 0, nullptr, nullptr), 0);
  Log log = Take();
  EXPECT_EQ(Count(log, "SendPage"), 1);
  EXPECT_EQ(Count(log, "StartPage"), 2);
  EXPECT_GT(EndDoc(hdc), 0);
  DeleteDC(hdc);
}

TEST_F(PrinterDc, AbortDocEndsTheDriversDocumentAndDropsTheJob) {
  HDC hdc = Dc();
  int job = StartReport(hdc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(hdc), 0);
  Take();
  EXPECT_GT(AbortDoc(hdc), 0);
  EXPECT_EQ(Take(), (Log{"Event 9", "EndDoc 1"}));
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name_.data(), &h, nullptr));
  DWORD need = 0, count = 0;
  EnumJobsW(h, 0, 10, 1, nullptr, 0, &need, &count);
  EXPECT_EQ(need, 0u) << "the job is gone";
  ClosePrinter(h);
  EXPECT_LE(EndPage(hdc), 0);
  EXPECT_LE(EndDoc(hdc), 0);
  // A job cancelled from the queue fails at the next page boundary.
  job = StartReport(hdc);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(plat::spool::CancelJob(name_, static_cast<DWORD>(job)));
  EXPECT_LE(StartPage(hdc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  EXPECT_LE(EndDoc(hdc), 0);
  // An abort procedure that says stop aborts at EndPage.
  ASSERT_GT(StartReport(hdc), 0);
  ASSERT_GT(StartPage(hdc), 0);
  ASSERT_GT(SetAbortProc(hdc, [](HDC, int) -> BOOL { return FALSE; }), 0);
  EXPECT_EQ(EndPage(hdc), SP_APPABORT);
  EXPECT_LE(EndDoc(hdc), 0);
  // A DC deleted inside a document aborts it.
  ASSERT_GT(SetAbortProc(hdc, nullptr), 0);
  ASSERT_GT(StartReport(hdc), 0);
  Take();
  EXPECT_TRUE(DeleteDC(hdc));
  EXPECT_EQ(Take(), (Log{"Event 10", "Event 9", "EndDoc 1", "DisableSurface", "DisablePDEV", "DisableDriver"}));
  ASSERT_TRUE(OpenPrinterW(name_.data(), &h, nullptr));
  need = 0;
  EnumJobsW(h, 0, 10, 1, nullptr, 0, &need, &count);
  EXPECT_EQ(need, 0u);
  ClosePrinter(h);
}

TEST_F(PrinterDc, AnInformationDcOpensWhileAPageIsSentInAnotherThread) {
  HDC hdc = Dc();
  ASSERT_GT(StartReport(hdc), 0);
  ASSERT_GT(StartPage(hdc), 0);
  hold_(true);
  int sent = 0;
  std::thread sender([&] { sent = EndPage(hdc); });
  waitInSend_();
  HDC ic = CreateICW(u"WINSPOOL", name_.c_str(), nullptr, nullptr);
  EXPECT_NE(ic, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 200);
  // The DC that is sending is busy for everyone else.
  EXPECT_FALSE(Rectangle(hdc, 0, 0, 10, 10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_FALSE(DeleteDC(hdc));
  EXPECT_TRUE(DeleteDC(ic));
  Log log = Take();
  EXPECT_EQ(Count(log, "DisableDriver"), 0) << "the sending DC still holds the driver";
  hold_(false);
  sender.join();
  EXPECT_GT(sent, 0);
  EXPECT_GT(EndDoc(hdc), 0);
  EXPECT_TRUE(DeleteDC(hdc));
  log = Take();
  EXPECT_EQ(Count(log, "DisableDriver"), 1);
}

}  // namespace
