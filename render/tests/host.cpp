#include "render/tests/host.h"

#include <cstring>

#include "tools/printersim/stream.h"
#include "win/kernel.h"

namespace rendertest {

namespace {

FakeSpooler* gSpooler = nullptr;
FakeSpooler* gSecond = nullptr;

BOOL LinkWrite(HANDLE hPrinter, const void* data, DWORD size, DWORD* written) {
  *written = 0;
  FakeSpooler* s = hPrinter == TestPrinter() ? gSpooler : hPrinter == TestPrinter(2) ? gSecond : nullptr;
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const int call = ++s->calls;
  const auto* p = static_cast<const uint8_t*>(data);
  if (s->refuseFrom > 0 && call >= s->refuseFrom && call < s->refuseFrom + s->refuseCount) {
    SetLastError(ERROR_PRINTQ_FULL);
    return FALSE;
  }
  if (call == s->cutAt) {
    const DWORD half = size / 2;
    s->bytes.insert(s->bytes.end(), p, p + half);
    *written = half;
    if (s->cutSucceeds) return TRUE;
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  s->bytes.insert(s->bytes.end(), p, p + size);
  *written = size;
  return TRUE;
}

DWORD LinkGetData(HANDLE, LPCWSTR, DWORD*, BYTE*, DWORD, DWORD*) { return ERROR_FILE_NOT_FOUND; }
DWORD LinkSetData(HANDLE, LPCWSTR, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
BOOL LinkAborted(HANDLE hPrinter) {
  FakeSpooler* s = hPrinter == TestPrinter() ? gSpooler : hPrinter == TestPrinter(2) ? gSecond : nullptr;
  return s != nullptr && s->aborted ? TRUE : FALSE;
}

const eng::PrinterLink kLink{LinkWrite, LinkGetData, LinkSetData, LinkAborted};

}  // namespace

SpoolerLink::SpoolerLink() {
  gSpooler = &spooler;
  gSecond = &second;
  eng::SetPrinterLink(&kLink);
}

SpoolerLink::~SpoolerLink() {
  eng::SetPrinterLink(nullptr);
  gSpooler = nullptr;
  gSecond = nullptr;
}

std::unique_ptr<DriverDevmode> SmallPageDevmode() {
  auto dm = std::make_unique<DriverDevmode>();
  std::memset(dm.get(), 0, sizeof(*dm));
  DEVMODEW& p = dm->Public;
  p.dmSpecVersion = DM_SPECVERSION;
  p.dmDriverVersion = DRIVER_DM_VERSION;
  p.dmSize = sizeof(DEVMODEW);
  p.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  p.dmOrientation = DMORIENT_PORTRAIT;
  p.dmPaperSize = 300;  // not one of the printer's papers
  p.dmPaperWidth = 762;
  p.dmPaperLength = 1270;
  p.dmScale = 100;
  p.dmCopies = 1;
  p.dmDefaultSource = DMBIN_AUTO;
  p.dmPrintQuality = 600;
  p.dmDuplex = DMDUP_SIMPLEX;
  p.dmYResolution = 600;
  p.dmCollate = DMCOLLATE_FALSE;
  p.dmMediaType = DMMEDIA_STANDARD;
  dm->Private.MultipleUp = 1;
  dm->Private.ZoomPercent = 100;
  dm->Private.Thickness = 1;
  dm->Private.FeedOrient = 1;
  dm->Private.Duplex = 1;
  dm->Private.ScaleRadio = 100;
  return dm;
}

Device::Device(DriverDevmode* dm, HANDLE printer) {
  DRVENABLEDATA ded{};
  EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(ded), &ded));
  hdev_ = eng::CreateDevice(ded, printer);
  EXPECT_NE(hdev_, nullptr);
  GDIINFO gi{};
  DEVINFO di{};
  dhpdev_ = DrvEnablePDEV(&dm->Public, nullptr, 0, nullptr, sizeof(gi), reinterpret_cast<ULONG*>(&gi),
                          sizeof(di), &di, hdev_, nullptr, printer);
  EXPECT_NE(dhpdev_, nullptr);
  if (dhpdev_ == nullptr) return;
  EXPECT_TRUE(eng::SetDevicePdev(hdev_, dhpdev_, di.hpalDefault));
  DrvCompletePDEV(dhpdev_, hdev_);
  hsurf_ = DrvEnableSurface(dhpdev_);
  EXPECT_NE(hsurf_, nullptr);
  if (hsurf_) so_ = EngLockSurface(hsurf_);
}

void Device::Disable() {
  if (so_) EngUnlockSurface(so_);
  so_ = nullptr;
  if (dhpdev_) {
    DrvDisableSurface(dhpdev_);
    DrvDisablePDEV(dhpdev_);
  }
  dhpdev_ = nullptr;
  hsurf_ = nullptr;
}

Device::~Device() {
  Disable();
  if (hdev_) eng::DeleteDevice(hdev_);
}

BOOL Device::DrawMark(int k) {
  auto black = eng::Brush::Solid(0, 0);
  RECTL r{100, 50 * k, 300, 50 * k + 20};
  return DrvBitBlt(so_, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, black.get(), nullptr, 0xF0F0);
}

BOOL Device::PrintPage(int k) {
  if (!DrvStartPage(so_)) return FALSE;
  if (!DrawMark(k)) return FALSE;
  return DrvSendPage(so_);
}

namespace {

bool Black(const printersim::Page& p, uint32_t x, uint32_t y) {
  if (x >= p.bih.xd || y >= p.bih.yd) return false;
  const size_t row = (p.bih.xd + 7) / 8;
  return (p.bitmap[y * row + x / 8] >> (7 - x % 8)) & 1;
}

int MarkOf(const printersim::Page& p) {
  const uint32_t w = p.bih.xd, h = p.bih.yd;
  for (int k = 1; k <= 40; ++k) {
    const uint32_t y = 50 * k + 10;
    if (Black(p, 200, y)) return k;
    if (w > 200 && h > y && Black(p, w - 1 - 200, h - 1 - y)) return -k;
  }
  for (uint8_t b : p.bitmap)
    if (b != 0) return 99;  // something, but no mark
  return 0;
}

}  // namespace

Printed ReadPrinted(const std::vector<uint8_t>& bytes) {
  Printed out;
  printersim::StreamDecoder decoder([&](printersim::Page& p) {
    out.marks.push_back(MarkOf(p));
    out.copies.push_back(p.item(printersim::ITEM_COPIES));
  });
  decoder.parse(bytes.data(), bytes.size(), true);
  out.sound = decoder.state() == printersim::StreamDecoder::State::Done;
  if (decoder.fault()) out.fault = decoder.fault()->reason;
  out.emptyDocument = decoder.emptyDocument();
  for (const auto& p : decoder.pages()) out.sides.push_back(p.side);
  for (const auto& b : decoder.sideBreaks()) out.sideBreaksAfter.push_back(b.afterPage);
  return out;
}

std::vector<std::u16string> TempFiles() {
  WCHAR folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  EXPECT_GT(n, 0u);
  std::u16string pattern(folder, n);
  pattern += u"*";
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::u16string name(fd.cFileName);
    if (name != u"." && name != u"..") names.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

}  // namespace rendertest
