/*
 * Sets up a printer on the current machine, prints a three-page sample through it, waits for it to
 * finish and ends the desktop session, using the ordinary spooler and GDI calls. Setup comes
 * first, and its own order matters: the driver names the files and the monitor, and the queue
 * names the driver and the port. Print fills in the driver's device settings, has the driver merge
 * them and draws on a printer DC made from the result. WaitUntilIdle polls the queue and the
 * process list. Failures go through one helper that prints the reason and gives exit code 3.
 */
#include "tools/road/road.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/devices.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/text.h"
#include "setup/engine/SetupRegistry.h"
#include "shared/LanguageTable.h"
#include "shared/devmode.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace fs = std::filesystem;

namespace road {

namespace road_detail {

// Setup creates the queue under this name, while WaitUntilIdle by default looks for kPrinterName
// from the header, so the two texts have to stay equal.
constexpr const char16_t* kPrinter = u"Varnex V7200 Series";
constexpr const char16_t* kDriver = u"Varnex V7200 Series";
constexpr const char16_t* kMonitor = u"Varnex V7200 Language Monitor";
constexpr const char16_t* kEnvironment = u"Windows x64";

std::u16string U(const std::string& text) { return plat::FromUtf8(text); }

// The default argument is evaluated at each call, so it takes the thread's last error as it stands
// then. Callers pass a code of their own where the last error would not describe the failure.
int Fail(const std::string& what, DWORD error = GetLastError()) {
  std::cerr << "vxroad: " << what << " (error " << error << ")\n";
  return 3;
}

bool Copy(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) std::cerr << "vxroad: cannot copy " << from << ": " << error.message() << "\n";
  return !error;
}

// ---- setup ----


// The files the driver names and the language monitor's, where the installer puts them.
bool CopyPackageFiles(const fs::path& x64, std::u16string* dependents) {
  const fs::path drivers = plat::DriveRoot() / "Windows/System32/spool/drivers/x64";
  const fs::path system = plat::DriveRoot() / "Windows/System32";
  for (const char* file : {"vx7200dr.dll", "vx7200ui.dll"})
    if (!Copy(x64 / file, drivers / file)) return false;
  for (const auto& entry : fs::directory_iterator(x64)) {
    std::string name = entry.path().filename().string();
    // The remaining vx7200*.dll files count as interface resources: the driver and interface DLLs
    // are already copied above, and the monitor and the vx7200sm files belong in System32.
    bool uiResource = name.rfind("vx7200", 0) == 0 && entry.path().extension() == ".dll" &&
                      name != "vx7200dr.dll" && name != "vx7200ui.dll" && name != "vx7200lm.dll" &&
                      name.rfind("vx7200sm", 0) != 0;
    if (uiResource || name == "vx7200DuplexDlg.exe") {
      // Each name carries its own NUL and one more follows the loop, which makes the double-NUL
      // list DRIVER_INFO_3W expects: a.dll and b.dll give a.dll NUL b.dll NUL NUL.
      if (!Copy(entry.path(), drivers / name)) return false;
      *dependents += U(name) + u'\0';
    }
    // The language monitor, the status programs with their libraries and the Flash control they
    // show go to System32.
    if (name == "vx7200lm.dll" || name.rfind("vx7200sm", 0) == 0 || name == "vx7200sd.exe" || name == "Flash.ocx")
      if (!Copy(entry.path(), system / name)) return false;
  }
  *dependents += u'\0';
  return true;
}

// The Flash control registers itself, as the installer has it do.
bool RegisterFlash() {
  HMODULE flash = LoadLibraryW(u"C:\\Windows\\System32\\Flash.ocx");
  if (!flash) return false;
  auto reg = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(flash, "DllRegisterServer")));
  bool ok = reg && SUCCEEDED(reg());
  FreeLibrary(flash);
  return ok;
}

// Splits at the last colon and asks the port monitor for a raw port. The text printer1:9101 gives
// host printer1, port 9101 and the name IP_printer1_9101; without a colon the whole text is the
// host and the port is 9100. An empty result means failure.
std::u16string AddTcpPort(const std::string& hostPort) {
  size_t colon = hostPort.rfind(':');
  std::string host = hostPort.substr(0, colon);
  unsigned port = colon == std::string::npos ? 9100 : static_cast<unsigned>(std::stoul(hostPort.substr(colon + 1)));
  PORT_DATA_1 data{};
  std::u16string name = U("IP_" + host + "_" + std::to_string(port));
  lstrcpynW(data.sztPortName, name.c_str(), MAX_PORTNAME_LEN);
  data.dwVersion = 1;
  data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  data.cbSize = sizeof data;
  lstrcpynW(data.sztHostAddress, U(host).c_str(), MAX_NETWORKNAME_LEN);
  data.dwPortNumber = port;
  std::u16string channel = u",XcvMonitor Standard TCP/IP Port";
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(channel.data(), &xcv, &admin)) return {};
  BYTE out[64];
  DWORD needed = 0, status = 0;
  BOOL sent = XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&data), sizeof data, out, sizeof out, &needed, &status);
  ClosePrinter(xcv);
  // XcvDataW's own result says whether the request got through, and status holds the monitor's
  // answer, so both are tested. A port that already exists counts as success and its name is
  // returned.
  if (!sent || (status != ERROR_SUCCESS && status != ERROR_ALREADY_EXISTS)) {
    SetLastError(sent ? status : GetLastError());
    return {};
  }
  return name;
}

}  // namespace

// A failed step ends the setup with 3 and leaves the results of earlier steps on the machine. The
// strings are kept in writable locals because the spooler structures take non-const pointers into
// them.
int Setup(const SetupOptions& o) {
  using namespace road_detail;
  const fs::path x64 = fs::path(o.package) / "x64";
  std::u16string dependents;
  if (!CopyPackageFiles(x64, &dependents)) return 3;
  if (fs::exists(x64 / "Flash.ocx") && !RegisterFlash()) return Fail("registering the Flash control");

  std::u16string monitor = kMonitor, env = kEnvironment, lm = u"vx7200lm.dll";
  MONITOR_INFO_2W m{monitor.data(), env.data(), lm.data()};
  if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m)) && GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
    return Fail("AddMonitor");

  std::u16string driver = kDriver, drv = u"vx7200dr.dll", ui = u"vx7200ui.dll", raw = u"RAW";
  DRIVER_INFO_3W d{};
  // Version 3 marks a user-mode driver. The paths are bare file names, which the spooler looks for
  // in its driver folder, where CopyPackageFiles has put them.
  d.cVersion = 3;
  d.pName = driver.data();
  d.pEnvironment = env.data();
  d.pDriverPath = drv.data();
  d.pDataFile = ui.data();
  d.pConfigFile = ui.data();
  d.pDependentFiles = dependents.data();
  d.pMonitorName = monitor.data();
  d.pDefaultDataType = raw.data();
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&d), APD_COPY_NEW_FILES)) return Fail("AddPrinterDriverEx");

  std::u16string port;
  // A USB number wins over a TCP address, and with neither the port is 9100 on the local machine.
  // USB number 3 gives the port name USB003.
  if (o.usb) {
    plat::devices::UsbPrinter device;
    device.portNumber = o.usb;
    if (!plat::devices::AddUsbPrinter(device)) return Fail("the USB printer's device");
    char name[16];
    std::snprintf(name, sizeof name, "USB%03u", o.usb);
    port = U(name);
  } else {
    port = AddTcpPort(o.tcp.empty() ? "127.0.0.1:9100" : o.tcp);
    if (port.empty()) return Fail("the Standard TCP/IP port");
  }

  std::u16string printer = kPrinter, winprint = u"WinPrint";
  PRINTER_INFO_2W p{};
  p.pPrinterName = printer.data();
  p.pPortName = port.data();
  p.pDriverName = driver.data();
  p.pPrintProcessor = winprint.data();
  p.pDatatype = raw.data();
  p.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!h) return Fail("AddPrinter on " + plat::ToUtf8(port));
  ClosePrinter(h);
  SetDefaultPrinterW(printer.c_str());

  // The product key's language, as the installer records it.
  const LanguageRow* row = FindLanguageRow(U(o.language).c_str());
  if (!row) return Fail("unknown language " + o.language, ERROR_INVALID_PARAMETER);
  std::u16string address = o.usb ? u"" : U(o.tcp.substr(0, o.tcp.rfind(':')));
  if (WriteProductKey(kPrinter, row->key, row->suffix, address.c_str(), u"") != 0)
    return Fail("the product key", ERROR_ACCESS_DENIED);
  // The user logs on: services start programs in the session of the user's desktop shell.
  if (!plat::StartDesktopShell()) return Fail("the desktop shell");
  std::cout << "printer \"" << plat::ToUtf8(printer) << "\" on " << plat::ToUtf8(port) << "\n";
  return 0;
}

// ---- print ----

namespace road_detail {


struct Gray {
  int width = 0, height = 0;
  std::vector<BYTE> pixels;
};

// Accepts just binary PGM (P5) with 255 as its highest value and sides of 1 to 8000, which bounds
// the buffer at 64 million bytes. A header with comment lines is refused, as is a file with too
// few pixels.
bool ReadPgm(const fs::path& file, Gray* out) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> out->width >> out->height >> maxValue;
  // One whitespace byte parts the header from the pixels; left unread, it would shift the picture
  // by a pixel.
  in.get();
  if (!in || magic != "P5" || maxValue != 255 || out->width <= 0 || out->height <= 0 || out->width > 8000 ||
      out->height > 8000)
    return false;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  in.read(reinterpret_cast<char*>(out->pixels.data()), static_cast<std::streamsize>(out->pixels.size()));
  return static_cast<bool>(in);
}

// A negative height means character height without internal leading, so dpi / 5 at 600 dpi is 120
// dots, or 14.4 points.
HFONT Font(int height, int weight, const char16_t* face) {
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

// The title, then the paragraphs (runs of lines between empty ones) set in the text block.
void TextPage(HDC dc, int dpi, int width, const std::vector<std::u16string>& lines) {
  const int margin = dpi;  // one inch
  HFONT title = Font(dpi / 5, FW_BOLD, u"Arial"), body = Font(dpi / 7, FW_NORMAL, u"Times New Roman"),
        mono = Font(dpi / 9, FW_NORMAL, u"Courier New");
  std::vector<std::u16string> paragraphs;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      paragraphs.emplace_back();
    } else {
      if (paragraphs.empty()) paragraphs.emplace_back();
      if (!paragraphs.back().empty()) paragraphs.back() += u' ';
      paragraphs.back() += lines[i];
    }
  }
  HGDIOBJ old = SelectObject(dc, title);
  RECT block{margin, margin, width - margin, margin + dpi};
  DrawTextW(dc, lines[0].c_str(), -1, &block, DT_LEFT | DT_SINGLELINE);
  int y = margin + dpi / 2;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (paragraphs[i].empty()) continue;
    // The last paragraph in a fixed face, the others in a serif face.
    SelectObject(dc, i + 1 == paragraphs.size() ? mono : body);
    RECT area{margin, y, width - margin, y + 10 * dpi};
    // DT_CALCRECT draws nothing and rewrites area to fit the text. The right edge is therefore put
    // back, so that the second call breaks lines at the full width, and the measured height moves
    // y on to the next paragraph.
    int height = DrawTextW(dc, paragraphs[i].c_str(), -1, &area, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    area.right = width - margin;
    DrawTextW(dc, paragraphs[i].c_str(), -1, &area, DT_LEFT | DT_WORDBREAK);
    y += height + dpi / 6;
  }
  SelectObject(dc, old);
  DeleteObject(title);
  DeleteObject(body);
  DeleteObject(mono);
}

// Rows are placed by a third of the height and by inches. At 600 dpi and a height of 6600, the fan
// ends between 600 and 2200, the rectangle and ellipse cover 2200 to 3400, the rounded box 3700 to
// 4000 and the hatch 4200 to 6000.
void ShapesPage(HDC dc, int dpi, int width, int height) {
  const int margin = dpi;
  HPEN thin = CreatePen(PS_SOLID, dpi / 100 + 1, RGB(0, 0, 0)), thick = CreatePen(PS_SOLID, dpi / 25, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, thin);
  for (int i = 0; i <= 10; ++i) {  // a fan of lines
    MoveToEx(dc, margin, margin, nullptr);
    LineTo(dc, width - margin, margin + i * (height / 3 - margin) / 10);
  }
  SelectObject(dc, thick);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, margin, height / 3, width / 2 - dpi / 4, height / 3 + 2 * dpi);
  Ellipse(dc, width / 2 + dpi / 4, height / 3, width - margin, height / 3 + 2 * dpi);
  RoundRect(dc, margin, height / 3 + 2 * dpi + dpi / 2, width - margin, height / 3 + 3 * dpi, dpi / 3, dpi / 3);
  // The hatched area.
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 0));
  SelectObject(dc, hatch);
  SetBkMode(dc, TRANSPARENT);
  Rectangle(dc, margin, height - margin - 3 * dpi, width - margin, height - margin);
  // GDI objects have to leave the DC before they are deleted, so the brush and pen it started with
  // go back in first.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(hatch);
  DeleteObject(thin);
  DeleteObject(thick);
}

// Hands the picture to GDI as an 8-bit bitmap with a gray palette, scaled to the width between
// one-inch margins with its proportions kept. Both sides must be above zero, as ReadPgm ensures.
void PhotoPage(HDC dc, int dpi, int width, const Gray& photo) {
  // BITMAPINFO declares a single colour entry, so this struct places room for all 256 directly
  // behind the header.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = photo.width;
  info.header.biHeight = -photo.height;  // top-down rows
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  info.header.biClrUsed = 256;
  for (int i = 0; i < 256; ++i)
    info.colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  // DIB rows are padded to four bytes.
  const int stride = (photo.width + 3) & ~3;
  // A row of 5 pixels takes 8 bytes here; the vector starts as zeros, which fills the three bytes
  // of padding.
  std::vector<BYTE> rows(static_cast<size_t>(stride) * photo.height);
  for (int y = 0; y < photo.height; ++y)
    std::memcpy(&rows[static_cast<size_t>(y) * stride], &photo.pixels[static_cast<size_t>(y) * photo.width],
                photo.width);
  const int targetWidth = width - 2 * dpi, targetHeight = targetWidth * photo.height / photo.width;
  SetStretchBltMode(dc, HALFTONE);
  StretchDIBits(dc, dpi, dpi, targetWidth, targetHeight, 0, 0, photo.width, photo.height, rows.data(),
                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace road_detail

// The settings go to the driver three times: for their size, for its defaults, and to have the
// changed copy merged. Only then is the DC made from them.
int Print(const PrintOptions& o) {
  using namespace road_detail;
  std::ifstream textFile(fs::path(o.data) / "sample.txt");
  std::vector<std::u16string> lines;
  for (std::string line; std::getline(textFile, line);) lines.push_back(U(line));
  Gray photo;
  if (lines.empty() || !ReadPgm(fs::path(o.data) / "photo.pgm", &photo))
    return Fail("the sample document in " + o.data, ERROR_FILE_NOT_FOUND);

  std::u16string printer = o.printer.empty() ? std::u16string(kPrinter) : o.printer;
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.data(), &h, nullptr)) return Fail("OpenPrinter");
  LONG size = DocumentPropertiesW(nullptr, h, printer.data(), nullptr, nullptr, 0);
  // With mode 0 the call returns the bytes the full settings need. Fewer than DriverDevmode holds
  // would leave no room for the private fields written below.
  if (size < static_cast<LONG>(sizeof(DriverDevmode))) return Fail("DocumentProperties");
  std::vector<BYTE> buffer(size);
  auto* dm = reinterpret_cast<DriverDevmode*>(buffer.data());
  if (DocumentPropertiesW(nullptr, h, printer.data(), &dm->Public, nullptr, DM_OUT_BUFFER) != IDOK)
    return Fail("DocumentProperties");
  dm->Public.dmCopies = static_cast<SHORT>(o.copies);
  dm->Public.dmCollate = o.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  dm->Public.dmPrintQuality = static_cast<SHORT>(o.quality);
  dm->Public.dmYResolution = static_cast<SHORT>(o.quality);
  // These bits tell the driver which public members carry a value; one without its bit may be
  // ignored.
  dm->Public.dmFields |= DM_COPIES | DM_COLLATE | DM_PRINTQUALITY | DM_YRESOLUTION;
  dm->Private.ReverseOrder = o.reverse ? 1 : 0;
  // The printer has no duplex unit: a duplex job prints its sides one after the other.
  if (o.manualDuplex) {
    dm->Public.dmDuplex = DMDUP_VERTICAL;
    dm->Public.dmFields |= DM_DUPLEX;
  }
  // Poster shares this field with pages per sheet and wins over it; 22 is the same value as
  // kPoster on the basic page.
  dm->Private.MultipleUp = static_cast<SHORT>(o.poster ? 22 : o.pagesPerSheet);
  if (o.watermark) {
    WatermarkRecord& w = dm->Private.WatermarkData;
    std::memset(&w, 0, sizeof w);
    w.Index = 1;
    w.Kind = 1;
    lstrcpynW(w.Name, u"Confidential", 33);
    lstrcpynW(w.Text, u"Confidential", 65);
    lstrcpynW(w.Typeface, u"Arial", 32);
    w.Size = 114;
    w.Bold = 1;
    w.Angle = 45;
    w.Transparent = 1;
    w.Position = 5;
    w.PositionX = w.PositionY = 50;
    w.Density = 2;
  }
  // The interface DLL checks and completes the settings, as a print dialog's OK does.
  if (DocumentPropertiesW(nullptr, h, printer.data(), &dm->Public, &dm->Public, DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
    return Fail("DocumentProperties with the settings");
  ClosePrinter(h);

  HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, &dm->Public);
  if (!dc) return Fail("CreateDC");
  // HORZRES and VERTRES give the printable area in dots, so the pages' margins count from its
  // edge, not from the edge of the sheet.
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX), width = GetDeviceCaps(dc, HORZRES),
            height = GetDeviceCaps(dc, VERTRES);
  std::u16string title = u"Road sample";
  DOCINFOW doc{sizeof doc, title.c_str(), nullptr, nullptr, 0};
  if (StartDocW(dc, &doc) <= 0) return Fail("StartDoc");
  for (int page = 0; page < 3; ++page) {
    if (StartPage(dc) <= 0) return Fail("StartPage");
    if (page == 0) TextPage(dc, dpi, width, lines);
    if (page == 1) ShapesPage(dc, dpi, width, height);
    if (page == 2) PhotoPage(dc, dpi, width, photo);
    if (EndPage(dc) <= 0) return Fail("EndPage");
  }
  if (EndDoc(dc) <= 0) return Fail("EndDoc");
  DeleteDC(dc);
  std::cout << "printed 3 pages at " << dpi << " dpi\n";
  return 0;
}

namespace road_detail {

bool StatusProgramRuns() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    found = lstrcmpiW(entry.szExeFile, u"vx7200sm.exe") == 0;
  CloseHandle(snapshot);
  return found;
}

// Asks once for the size and once for the jobs. At most 64 are listed, which is enough because the
// caller only tests for zero. A queue that cannot be opened counts as empty.
DWORD QueuedJobs(std::u16string_view queue) {
  std::u16string printer(queue);
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.data(), &h, nullptr)) return 0;
  DWORD needed = 0, count = 0;
  EnumJobsW(h, 0, 64, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed && !EnumJobsW(h, 0, 64, 1, buffer.data(), needed, &needed, &count)) count = 0;
  ClosePrinter(h);
  return count;
}

}  // namespace road_detail

int WaitUntilIdle(unsigned milliseconds, std::u16string_view printer) {
  using namespace road_detail;
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  // Both tests have to hold in the same pass, and a limit of 0 times out without a look.
  for (const DWORD start = GetTickCount(); GetTickCount() - start < milliseconds; Sleep(100))
    if (QueuedJobs(printer) == 0 && !StatusProgramRuns()) return 0;
  return Fail("the printer is still busy", ERROR_TIMEOUT);
}

int LogOff() { return plat::EndDesktopShell() ? 0 : road_detail::Fail("the desktop shell does not run", ERROR_NOT_FOUND); }

}  // namespace road
