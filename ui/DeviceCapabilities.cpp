#include "ui/DeviceCapabilities.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "ui/DevmodeDefaults.h"
#include "ui/DllModule.h"
#include "ui/PaperTables.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

// Extents in tenths of a millimetre: the smallest and the largest paper the printer takes.
constexpr SHORT kMinWidth = 762, kMinLength = 1270;
constexpr SHORT kMaxWidth = 2159, kMaxLength = 3556;
constexpr DWORD kOrientationAngle = 90;
constexpr DWORD kMaxCopies = 999;

// Copies text into a name slot of chars characters, cut to chars - 1 and terminated.
void PutName(WCHAR* slot, int chars, LPCWSTR text) { lstrcpynW(slot, text, chars); }

// " (%d x %dmm)" after a custom paper's name, in whole millimetres.
void CustomPaperName(const CustomPaperRecord& paper, WCHAR* slot) {
  WCHAR name[26] = {};
  // The stored name's last unit is never written; take at most the 25 before it.
  for (int i = 0; i < 25 && paper.Name[i]; ++i) name[i] = paper.Name[i];
  WCHAR text[kPaperNameChars * 2];
  StringCchPrintfW(text, std::size(text), u"%s (%d x %dmm)", name, static_cast<int>(PixelsToTenthMm(paper.Width) / 10),
                   static_cast<int>(PixelsToTenthMm(paper.Height) / 10));
  PutName(slot, kPaperNameChars, text);
}

void TablePaperNames(HMODULE library, WCHAR* out) {
  for (int i = 0; i < kPaperCount; ++i) {
    WCHAR* slot = out + i * kPaperNameChars;
    if (LoadStringW(library, PaperNameIds[i].StringId, slot, kPaperNameChars) <= 0) slot[0] = 0;
  }
}

struct FreeLibraryOnExit {
  HMODULE library = nullptr;
  ~FreeLibraryOnExit() {
    if (library) FreeLibrary(library);
  }
};

}  // namespace

DWORD DeviceCapabilitiesFor(LPCWSTR deviceName, WORD index, void* output, const DEVMODEW* devmode,
                            size_t devmodeBytes) {
  std::unique_ptr<DriverDevmode> working(new (std::nothrow) DriverDevmode);
  if (!working) return GDI_ERROR;
  BuildDefaultDevmode(working.get(), deviceName);
  if (devmode) MergeDevmode(working.get(), devmode, devmodeBytes);
  const DEVMODEW& w = working->Public;
  const bool landscape = w.dmOrientation == DMORIENT_LANDSCAPE;

  FreeLibraryOnExit language;
  if (output && (index == DC_BINNAMES || index == DC_PAPERNAMES || index == DC_MEDIAREADY)) {
    language.library = LoadLanguageLibrary();
    if (!language.library) return 0;
  }

  auto customPapers = [](CustomPaperRecord* papers) { return ReadStoredCustomPapers(papers, kCustomPaperReportLimit); };
  CustomPaperRecord papers[kCustomPaperReportLimit];

  switch (index) {
    case DC_FIELDS:
      return w.dmFields;
    case DC_PAPERS: {
      int n = customPapers(papers);
      if (output) {
        auto* ids = static_cast<WORD*>(output);
        for (int i = 0; i < kPaperCount; ++i) ids[i] = static_cast<WORD>(PaperPixelTable[i].PaperId);
        for (int i = 0; i < n; ++i) ids[kPaperCount + i] = static_cast<WORD>(papers[i].PaperId & 0xFFFF);
      }
      return static_cast<DWORD>(kPaperCount + n);
    }
    case DC_PAPERSIZE: {
      int n = customPapers(papers);
      if (output) {
        auto* sizes = static_cast<POINT*>(output);
        for (int i = 0; i < kPaperCount; ++i)
          sizes[i] = {PixelsToTenthMm(PaperPixelTable[i].Width), PixelsToTenthMm(PaperPixelTable[i].Height)};
        for (int i = 0; i < n; ++i) {
          LONG width = PixelsToTenthMm(papers[i].Width), height = PixelsToTenthMm(papers[i].Height);
          sizes[kPaperCount + i] = landscape ? POINT{height, width} : POINT{width, height};
        }
      }
      return static_cast<DWORD>(kPaperCount + n);
    }
    case DC_MINEXTENT:
      return static_cast<DWORD>(landscape ? MAKELONG(kMinLength, kMinWidth) : MAKELONG(kMinWidth, kMinLength));
    case DC_MAXEXTENT:
      return static_cast<DWORD>(landscape ? MAKELONG(kMaxLength, kMaxWidth) : MAKELONG(kMaxWidth, kMaxLength));
    case DC_BINS:
      if (output) {
        auto* bins = static_cast<WORD*>(output);
        for (size_t i = 0; i < std::size(PaperBins); ++i) bins[i] = PaperBins[i].Bin;
      }
      return static_cast<DWORD>(std::size(PaperBins));
    case DC_DUPLEX:
      return 1;
    case DC_SIZE:
      return w.dmSize;
    case DC_EXTRA:
      return w.dmDriverExtra;
    case DC_VERSION:
      return w.dmSpecVersion;
    case DC_DRIVER:
      return w.dmDriverVersion;
    case DC_BINNAMES:
      if (output) {
        auto* names = static_cast<WCHAR*>(output);
        for (size_t i = 0; i < std::size(PaperBins); ++i) {
          WCHAR* slot = names + i * kBinNameChars;
          if (LoadStringW(language.library, PaperBins[i].StringId, slot, kBinNameChars) <= 0) slot[0] = 0;
        }
      }
      return static_cast<DWORD>(std::size(PaperBins));
    case DC_ENUMRESOLUTIONS:
      if (output) {
        static const LONG kResolutions[4] = {600, 600, 1200, 600};
        std::memcpy(output, kResolutions, sizeof kResolutions);
      }
      return 2;
    case DC_FILEDEPENDENCIES:
      if (output) static_cast<WCHAR*>(output)[0] = 0;
      return 0;
    case DC_TRUETYPE:
      return (w.dmFields & DM_TTOPTION) ? (DCTT_DOWNLOAD | DCTT_SUBDEV) : 0;
    case DC_PAPERNAMES: {
      int n = customPapers(papers);
      if (output) {
        auto* names = static_cast<WCHAR*>(output);
        TablePaperNames(language.library, names);
        for (int i = 0; i < n; ++i) CustomPaperName(papers[i], names + (kPaperCount + i) * kPaperNameChars);
      }
      return static_cast<DWORD>(kPaperCount + n);
    }
    case DC_ORIENTATION:
      return kOrientationAngle;
    case DC_COPIES:
      return kMaxCopies;
    case DC_BINADJUST:
      return 0;
    case DC_COLLATE:
      return 1;
    case DC_MEDIAREADY:
      if (output) TablePaperNames(language.library, static_cast<WCHAR*>(output));
      return kPaperCount;
    case DC_STAPLE:
    case DC_PRINTRATEPPM:
      return 0;
    case DC_COLORDEVICE:
      return IsHostProcess(u"MSPUB.EXE") ? 1 : 0;
    default:
      return GDI_ERROR;
  }
}

extern "C" DWORD WINAPI DrvDeviceCapabilities(HANDLE, PWSTR deviceName, WORD index, void* output, PDEVMODEW devmode) {
  return DeviceCapabilitiesFor(deviceName, index, output, devmode, DevmodeClaimedBytes(devmode));
}
