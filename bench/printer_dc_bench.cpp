// The memory of a process that prints: one A4 page of text at 600 dpi, then one at print quality
// 1200 (2 bits per pixel), drawn through application GDI's printer DC into vx7200dr.dll installed on
// a machine of its own, the job written to its spool file on a FILE: port. Reported per page: the
// resident set before the first DC was made (base_MB) and its peak while a page was drawn, screened,
// encoded and written (peak_MB); the peak is reset before each page.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "win/gdi.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;

// From /proc/self/status: "VmRSS" now, "VmHWM" the peak since the last reset.
double StatusMegabytes(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.compare(0, want.size(), want) == 0) return std::stod(line.substr(want.size())) / 1024.0;
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct BenchMachine {
  BenchMachine() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("vxbench-dc-" + std::to_string(rd()));
    fs::create_directories(root);
    plat::CreateMachine(root);
    plat::UseMachine(root);
    plat::SetMachineSetting("spooler.despool", "0");
    const fs::path dir = plat::DriveRoot() / "Windows/System32/spool/drivers/x64";
    fs::create_directories(dir);
    for (const char* file : {"vx7200dr.dll", "vx7200ui.dll", "vx7200enus.dll"})
      fs::copy_file(fs::path(VX_BENCH_BUILD_DIR) / "package" / "x64" / file, dir / file,
                    fs::copy_options::overwrite_existing);
    std::u16string driver = u"Varnex V7200 Series", env = u"Windows x64", drv = u"vx7200dr.dll", ui = u"vx7200ui.dll",
                   raw = u"RAW", port = u"FILE:", proc = u"WinPrint";
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = driver.data();
    d.pEnvironment = env.data();
    d.pDriverPath = drv.data();
    d.pDataFile = ui.data();
    d.pConfigFile = ui.data();
    d.pDefaultDataType = raw.data();
    ok = AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d));
    PRINTER_INFO_2W p{};
    p.pPrinterName = printer.data();
    p.pPortName = port.data();
    p.pDriverName = driver.data();
    p.pPrintProcessor = proc.data();
    p.pDatatype = raw.data();
    HANDLE h = ok ? AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p)) : nullptr;
    ok = h != nullptr;
    if (h) ClosePrinter(h);
  }
  ~BenchMachine() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The printer's DEVMODE on A4 at a print quality.
  std::vector<BYTE> Devmode(short quality) {
    HANDLE h = nullptr;
    OpenPrinterW(printer.data(), &h, nullptr);
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> info(need ? need : 1);
    std::vector<BYTE> out;
    if (need && GetPrinterW(h, 2, info.data(), need, &need)) {
      const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
      if (dm) out.assign(reinterpret_cast<const BYTE*>(dm), reinterpret_cast<const BYTE*>(dm) + dm->dmSize + dm->dmDriverExtra);
    }
    ClosePrinter(h);
    if (!out.empty()) {
      auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
      dm->dmPaperSize = DMPAPER_A4;
      dm->dmPrintQuality = quality;
      dm->dmFields |= DM_PAPERSIZE | DM_PRINTQUALITY;
    }
    return out;
  }
  fs::path root;
  std::u16string printer = u"Bench";
  bool ok = false;
};

BenchMachine& Machine() {
  static BenchMachine m;
  return m;
}

// One document of one page of text lines, its job deleted again afterwards.
bool PrintTextPage(const std::vector<BYTE>& devmode) {
  BenchMachine& m = Machine();
  HDC hdc = CreateDCW(u"WINSPOOL", m.printer.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
  if (!hdc) return false;
  std::u16string out = u"C:\\bench.prn";
  DOCINFOW di{sizeof(DOCINFOW), u"Bench", out.c_str(), nullptr, 0};
  int job = StartDocW(hdc, &di);
  bool ok = job > 0 && StartPage(hdc) > 0;
  if (ok) {
    const int w = GetDeviceCaps(hdc, HORZRES), h = GetDeviceCaps(hdc, VERTRES), dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    HFONT font = CreateFontW(-11 * dpi / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Times New Roman");
    SelectObject(hdc, font);
    SetBkMode(hdc, TRANSPARENT);
    const std::u16string line = u"The quick brown fox jumps over the lazy dog, and the printer draws every word of it.";
    for (int y = dpi / 2; y < h - dpi / 2; y += 14 * dpi / 72)
      TextOutW(hdc, dpi / 2, y, line.c_str(), static_cast<int>(line.size()));
    SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, dpi / 4, dpi / 4, w - dpi / 4, h - dpi / 4);
    ok = EndPage(hdc) > 0 && EndDoc(hdc) > 0;
    SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
  DeleteDC(hdc);
  if (job > 0) {
    HANDLE h = nullptr;
    OpenPrinterW(m.printer.data(), &h, nullptr);
    SetJobW(h, static_cast<DWORD>(job), 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(h);
  }
  return ok;
}

void PagePeak(benchmark::State& state, short quality) {
  if (!Machine().ok) {
    state.SkipWithError("the driver could not be installed");
    return;
  }
  std::vector<BYTE> dm = Machine().Devmode(quality);
  double base = -1, peak = 0;
  for (auto _ : state) {
    ResetPeak();
    if (base < 0) base = StatusMegabytes("VmRSS");
    if (!PrintTextPage(dm)) {
      state.SkipWithError("the page did not print");
      return;
    }
    peak = std::max(peak, StatusMegabytes("VmHWM"));
  }
  state.counters["base_MB"] = base;
  state.counters["peak_MB"] = peak;
}

void BM_A4Page600(benchmark::State& state) { PagePeak(state, 600); }
void BM_A4Page1200(benchmark::State& state) { PagePeak(state, 1200); }
BENCHMARK(BM_A4Page600)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_A4Page1200)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
