#include "ui/DevmodeDefaults.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "ui/DllModule.h"
#include "ui/PaperTables.h"
#include "ui/Watermarks.h"
#include "win/kernel.h"

namespace {

constexpr WORD kDriverSpecVersion = 0x401;
constexpr WORD kPublicSize = sizeof(DEVMODEW);
constexpr UINT kUnnamedSettingsString = 202;
constexpr UINT kNoWatermarkString = 146;
constexpr SHORT kDefaultFavoriteIndex = 26;

template <class T, class U>
void Repair(T& field, long long low, long long high, U fix) {
  if (field < low || field > high) field = static_cast<T>(fix);
}

template <class T, size_t N, class U>
void RepairEach(T (&fields)[N], long long low, long long high, U fix) {
  for (T& field : fields) Repair(field, low, high, fix);
}

// Copies a terminated text into a field of N units, at most maxChars characters and a 0.
template <size_t N>
void PutText(WCHAR (&field)[N], LPCWSTR text, size_t maxChars) {
  size_t limit = std::min(maxChars, N - 1);
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  std::memcpy(field, text, n * sizeof(WCHAR));
  field[n] = 0;
}

template <size_t N>
size_t BoundedLength(const WCHAR (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return n;
}

// String 202 of the language library into FavoriteName; FALSE (field untouched) when it can't be read.
bool PutUnnamedSettingsName(PrivateDevmode* privatePart) {
  HMODULE library = LoadLanguageLibrary();
  if (!library) return false;
  WCHAR text[260] = {};
  int length = LoadStringW(library, kUnnamedSettingsString, text, 260);
  FreeLibrary(library);
  if (length <= 0) return false;
  PutText(privatePart->FavoriteName, text, 255);
  return true;
}

void RepairWatermark(WatermarkRecord& w) {
  Repair(w.Index, 0, 32, 0);
  Repair(w.Kind, 0, 2, 0);
  w.Name[32] = 0;
  w.Text[64] = 0;
  w.Typeface[31] = 0;
  w.FileName[259] = 0;
  Repair(w.Size, 6, 600, 72);
  Repair(w.Bold, 0, 1, 0);
  Repair(w.Italic, 0, 1, 0);
  Repair(w.Transparent, 0, 1, 0);
  Repair(w.Border, 0, 2, 0);
  Repair(w.Angle, -90, 90, 0);
  Repair(w.Scale, 0, 1000, 0);
  Repair(w.Position, 0, 10, 0);
  Repair(w.Repeat, 0, 1, 0);
  // Only 0 and 1 are ever written here; anything else came from outside.
  Repair(w.FontPicked, 0, 1, 0);
  if (w.Color > 0x00FFFFFFu) w.Color = 0x000033FFu;
  Repair(w.Reserved, 0, 7, 0);
}

bool IsTablePaper(LONG id) { return FindPaperRow(id) != nullptr; }
bool IsCustomPaperId(LONG id) { return id >= CUSTOM_PAPER_FIRST_ID && id <= kLastCustomPaperId; }

const BYTE* Bytes(const DEVMODEW* dm) { return reinterpret_cast<const BYTE*>(dm); }
BYTE* Bytes(DEVMODEW* dm) { return reinterpret_cast<BYTE*>(dm); }

// The four header fields that decide a DEVMODE's layout.
struct Layout {
  WORD SpecVersion;
  WORD DriverVersion;
  WORD Size;
  WORD DriverExtra;
};

void WriteLayout(DEVMODEW* dm, const Layout& layout) {
  dm->dmSpecVersion = layout.SpecVersion;
  dm->dmDriverVersion = layout.DriverVersion;
  dm->dmSize = layout.Size;
  dm->dmDriverExtra = layout.DriverExtra;
}

}  // namespace

size_t DevmodeClaimedBytes(const DEVMODEW* devmode) {
  return devmode ? static_cast<size_t>(devmode->dmSize) + devmode->dmDriverExtra : 0;
}

BOOL IsMetricLocale() {
  WCHAR text[16] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0) return FALSE;
  char narrow[16] = {};
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr) <= 0) return FALSE;
  // Decimal reading as atoi does it: leading blanks, then digits up to the first other character.
  const char* p = narrow;
  while (*p == ' ' || *p == '\t') ++p;
  long code = 0;
  for (; *p >= '0' && *p <= '9' && code < 100000; ++p) code = code * 10 + (*p - '0');
  if (code == 1 || code == 2 || (code >= 50 && code <= 59) || (code >= 500 && code <= 599)) return FALSE;
  return TRUE;
}

DefaultPaper LocaleDefaultPaper() {
  if (IsMetricLocale()) return {DMPAPER_A4, 2100, 2970, u"A4"};
  return {DMPAPER_LETTER, 2159, 2794, u"Letter"};
}

WORD SpecVersionFromSize(const DEVMODEW* devmode) {
  if (!devmode) return 0;
  switch (devmode->dmSize) {
    case 192: return 0x320;
    case 216: return 0x400;
    case 224: return 0x401;
    default: return devmode->dmSpecVersion;
  }
}

HRESULT WriteDefaultStandardDevmode(DEVMODEW* dm, LPCWSTR deviceName) {
  if (!dm) return E_FAIL;
  std::memset(dm, 0, sizeof *dm);
  if (deviceName) PutText(dm->dmDeviceName, deviceName, CCHDEVICENAME - 1);
  dm->dmDriverVersion = DRIVER_DM_VERSION;
  dm->dmSpecVersion = kDriverSpecVersion;
  dm->dmSize = kPublicSize;
  dm->dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  dm->dmFields = DRIVER_DM_FIELDS;
  dm->dmOrientation = DMORIENT_PORTRAIT;
  DefaultPaper paper = LocaleDefaultPaper();
  dm->dmPaperSize = paper.PaperId;
  dm->dmPaperWidth = paper.Width;
  dm->dmPaperLength = paper.Length;
  PutText(dm->dmFormName, paper.FormName, CCHFORMNAME - 1);
  dm->dmPrintQuality = 600;
  dm->dmScale = 100;
  dm->dmCopies = 1;
  dm->dmDefaultSource = DMBIN_AUTO;
  dm->dmColor = 1;
  dm->dmDuplex = 1;
  dm->dmYResolution = 600;
  dm->dmTTOption = 1;
  dm->dmCollate = 0;
  dm->dmMediaType = DMMEDIA_STANDARD;
  return S_OK;
}

HRESULT WriteDefaultPrivateDevmode(PrivateDevmode* p) {
  if (!p) return E_PENDING;
  std::memset(p, 0, sizeof *p);
  p->PrivSignature = PRIV_SIGNATURE;
  p->ColorMode = 1;
  p->Duplex = 1;
  p->ScaleRadio = 100;
  p->ZoomPercent = 100;
  p->MultipleUp = 1;
  p->FeedOrient = 1;
  p->MarginsAutoFit = 1;
  p->FavoriteIndex = kDefaultFavoriteIndex;
  p->Thickness = 1;
  p->ColorTemperature = 1;
  p->GammaCorrection = 3;
  p->HeaderFontSize = 9;
  p->HeaderBold = 1;
  PutText(p->HeaderFontName, u"Times New Roman", 31);

  HMODULE library = LoadLanguageLibrary();
  if (library) {
    WCHAR text[260] = {};
    if (LoadStringW(library, kUnnamedSettingsString, text, 260) > 0) PutText(p->FavoriteName, text, 255);
  }
  WatermarkRecord& none = BuiltinWatermarkTable[0];
  if (std::u16string_view(none.Name) == u"[No Watermark]") {
    WCHAR name[64];
    LoadUiString(library, kNoWatermarkString, name, 64);
    PutText(none.Name, name, 31);
  }
  p->WatermarkData = none;
  for (int k = 1; k <= CUSTOM_PAPER_SLOTS; ++k) {
    CustomPaperRecord& slot = p->CustomPaperSize[k - 1];
    slot.Width = kDefaultCustomWidth;
    slot.Height = kDefaultCustomHeight;
    WCHAR name[26];
    StringCchPrintfW(name, 25, u"Custom %d", k);
    PutText(slot.Name, name, 24);
  }
  if (library) FreeLibrary(library);
  return S_OK;
}

HRESULT ValidatePrivateDevmode(PrivateDevmode* p) {
  if (!p) return E_PENDING;
  p->PrivSignature = PRIV_SIGNATURE;
  p->ColorMode = 1;
  Repair(p->Duplex, 1, 5, 1);
  Repair(p->DuplexIndex, 0, 2, 0);
  Repair(p->OutputSize, 0, 0x7FFFFFFF, 0);
  Repair(p->ScaleFlag, 0, 2, 0);
  Repair(p->ScaleRadio, 25, 400, 100);
  Repair(p->MultipleUp, 1, 23, 1);
  Repair(p->PageOrder, 0, 5, 0);
  Repair(p->PageBorder, 0, 1, 0);
  Repair(p->MixedOrient, 0, 2, 0);
  Repair(p->PosterPrint, 0, 1, 0);
  Repair(p->PosterType, 0, 2, 0);
  Repair(p->CropMarks, 0, 1, 0);
  Repair(p->SourceTray, 0, 2, 0);
  Repair(p->Rotate, 0, 3, 0);
  Repair(p->FeedOrient, 1, 2, 1);
  Repair(p->ManualDuplex, 0, 1, 0);
  Repair(p->ImageShift, 0, 8, 0);
  Repair(p->MarginsAutoFit, 0, 1, 1);
  Repair(p->Side, 0, 1181, 0);
  Repair(p->Side2, 0, 1181, 0);
  Repair(p->PrintPosition, 0, 4, 0);
  Repair(p->AdjustPrintPosition, 0, 1, 0);
  Repair(p->LeftRight, -1181, 1181, 0);
  Repair(p->UpDown, -1181, 1181, 0);

  p->FavoriteName[255] = 0;
  if (BoundedLength(p->FavoriteName) > 32) PutUnnamedSettingsName(p);
  Repair(p->FavoriteIndex, 0, 29, kDefaultFavoriteIndex);

  Repair(p->ImageAdjustMode, 0, 2, 0);
  Repair(p->ImageType[0], 0, 2, 0);
  Repair(p->ImageType[1], 0, 3, 0);
  Repair(p->ApplyElements, 0, 1, 0);
  Repair(p->DocumentElement, 0, 2, 0);
  RepairEach(p->Brightness, -100, 100, 0);
  RepairEach(p->Constrast, -100, 100, 0);
  RepairEach(p->Saturation, -100, 100, 0);
  Repair(p->AdjustBalance, 0, 1, 0);
  Repair(p->TargetColor, 0, 3, 0);
  RepairEach(p->Highlights, -3, 3, 0);
  RepairEach(p->Midtones, -3, 3, 0);
  RepairEach(p->Shadows, -3, 3, 0);
  Repair(p->Profile, 0, 2, 0);
  Repair(p->ColorTemperature, 0, 2, 1);
  Repair(p->GammaCorrection, 0, 4, 3);
  Repair(p->ImageInputIndex, 0, 2, 0);
  if (BoundedLength(p->Monitor) == std::size(p->Monitor)) p->Monitor[0] = 0;
  if (BoundedLength(p->InputImage) == std::size(p->InputImage)) p->InputImage[0] = 0;

  Repair(p->ScreenType, 0, 3, 0);
  Repair(p->TonerSavingMode, 0, 3, 0);
  Repair(p->Rotate180, 0, 1, 0);
  Repair(p->Mirror, 0, 1, 0);
  Repair(p->Thickness, 0, 2, 1);
  Repair(p->Negative, 0, 1, 0);
  Repair(p->FirstPageOnly, 0, 1, 0);
  RepairWatermark(p->WatermarkData);

  p->HeaderFontName[31] = 0;
  Repair(p->HeaderFontSize, 5, 24, 9);
  Repair(p->HeaderBold, 0, 1, 1);
  Repair(p->HeaderItalic, 0, 1, 0);
  if (p->HeaderColor > 0x00FFFFFFu) p->HeaderColor = 0;
  Repair(p->HeaderColorIndex, 0, 6, 0);
  for (HeaderPrintItem& item : p->PrintItems) {
    Repair(item.Print, 0, 1, 0);
    Repair(item.Position, 0, 5, 0);
  }
  for (CustomPaperRecord& paper : p->CustomPaperSize) {
    Repair(paper.Height, 3000, 8400, kDefaultCustomHeight);
    Repair(paper.Width, 1800, 5100, kDefaultCustomWidth);
    paper.Name[24] = 0;
  }
  return S_OK;
}

BOOL BuildDefaultDevmode(DriverDevmode* devmode, LPCWSTR deviceName) {
  if (!devmode) return FALSE;
  HRESULT publicPart = WriteDefaultStandardDevmode(&devmode->Public, deviceName);
  HRESULT privatePart = WriteDefaultPrivateDevmode(&devmode->Private);
  return SUCCEEDED(publicPart) && SUCCEEDED(privatePart) && devmode->Public.dmDriverExtra == PRIVATE_DEVMODE_SIZE;
}

BOOL CarriesDriverPrivate(const DEVMODEW* incoming, size_t incomingBytes) {
  if (!incoming || incomingBytes < kDevmodeHeaderBytes) return FALSE;
  if (incoming->dmDriverVersion != DRIVER_DM_VERSION || incoming->dmSpecVersion != kDriverSpecVersion ||
      incoming->dmDriverExtra != PRIVATE_DEVMODE_SIZE)
    return FALSE;
  size_t privateAt = incoming->dmSize;
  if (privateAt + PRIVATE_DEVMODE_SIZE > incomingBytes) return FALSE;
  DWORD signature;
  std::memcpy(&signature, Bytes(incoming) + privateAt, sizeof signature);
  return signature == PRIV_SIGNATURE;
}

BOOL MergeStandardFields(DriverDevmode* working, const DEVMODEW* incoming, size_t incomingBytes) {
  if (!working || !incoming || incomingBytes < sizeof(DEVMODEW) || incoming->dmDeviceName[0] == 0) return FALSE;
  DEVMODEW& w = working->Public;
  const DEVMODEW& in = *incoming;
  const DWORD both = w.dmFields & in.dmFields;
  const bool incomingPrivate = CarriesDriverPrivate(incoming, incomingBytes);

  if ((both & DM_ORIENTATION) && (in.dmOrientation == 1 || in.dmOrientation == 2)) w.dmOrientation = in.dmOrientation;
  if ((both & DM_COPIES) && in.dmCopies >= 1 && in.dmCopies <= 999) w.dmCopies = in.dmCopies;
  if (both & DM_PRINTQUALITY) w.dmPrintQuality = in.dmPrintQuality;
  if ((both & DM_YRESOLUTION) && (in.dmYResolution == 600 || in.dmYResolution == 1200)) w.dmYResolution = 600;
  if (both & DM_DUPLEX) {
    if (in.dmDuplex >= 1 && in.dmDuplex <= 3) {
      w.dmDuplex = in.dmDuplex;
    } else if (in.dmDuplex == 5) {
      w.dmDuplex = 5;
      if (incomingPrivate)  // read by offset: a caller's buffer need not be aligned
        std::memcpy(&working->Private.Duplex, Bytes(incoming) + in.dmSize + offsetof(PrivateDevmode, Duplex),
                    sizeof working->Private.Duplex);
    }
  }
  if (in.dmMediaType != 0) w.dmMediaType = in.dmMediaType;
  if (both & (DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH)) {
    const LONG id = in.dmPaperSize;
    if (IsCustomPaperId(id) || IsTablePaper(id)) {
      w.dmPaperSize = in.dmPaperSize;
      // Only whether a private part is at hand matters to the lookup, never what it holds.
      PaperSizeRecord size{};
      LookupPaperPixels(&working->Private, id, w.dmOrientation, &size);
      w.dmPaperWidth = static_cast<SHORT>(PixelsToTenthMm(size.Width));
      w.dmPaperLength = static_cast<SHORT>(PixelsToTenthMm(size.Height));
    } else {
      DefaultPaper paper = LocaleDefaultPaper();
      w.dmPaperSize = paper.PaperId;
      w.dmPaperWidth = paper.Width;
      w.dmPaperLength = paper.Length;
    }
  }
  if ((both & DM_DEFAULTSOURCE) && in.dmDefaultSource >= 1) w.dmDefaultSource = in.dmDefaultSource;
  if (both & DM_SCALE) w.dmScale = in.dmScale;
  if ((both & DM_COLLATE) && (in.dmCollate == 0 || in.dmCollate == 1)) w.dmCollate = in.dmCollate;
  if (both & DM_COLOR) w.dmColor = 1;
  return TRUE;
}

BOOL MergeDevmode(DriverDevmode* working, const DEVMODEW* incoming, size_t incomingBytes) {
  if (!incoming) return TRUE;
  if (!working || incomingBytes < sizeof(DEVMODEW)) return FALSE;
  if (incoming->dmDeviceName[0] == 0 || incoming->dmSize != sizeof(DEVMODEW) || SpecVersionFromSize(incoming) == 0 ||
      SpecVersionFromSize(&working->Public) == 0 || incoming->dmFields == 0)
    return FALSE;

  DEVMODEW& w = working->Public;
  Layout header;
  if (w.dmDriverVersion != 0)
    header = {SpecVersionFromSize(&w), w.dmDriverVersion, w.dmSize, w.dmDriverExtra};
  else
    header = {incoming->dmSpecVersion, incoming->dmDriverVersion, kPublicSize, incoming->dmDriverExtra};

  MergeStandardFields(working, incoming, incomingBytes);
  if (CarriesDriverPrivate(incoming, incomingBytes) && w.dmDriverExtra == PRIVATE_DEVMODE_SIZE) {
    std::memcpy(&working->Private, Bytes(incoming) + incoming->dmSize, PRIVATE_DEVMODE_SIZE);
    ValidatePrivateDevmode(&working->Private);
  }
  WriteLayout(&w, header);
  return TRUE;
}

int ConvertDevmode(DEVMODEW* target, size_t targetBytes, const DEVMODEW* source, size_t sourceBytes) {
  if (!target || !source || targetBytes < kDevmodeHeaderBytes || sourceBytes < kDevmodeHeaderBytes) return 0;
  if (SpecVersionFromSize(source) == 0 || SpecVersionFromSize(target) == 0) return 0;
  Layout layout;
  if (target->dmDriverVersion != 0)
    layout = {SpecVersionFromSize(target), target->dmDriverVersion, target->dmSize, target->dmDriverExtra};
  else
    layout = {source->dmSpecVersion, source->dmDriverVersion, source->dmSize, source->dmDriverExtra};
  // The layout must fit the buffer the caller really has: a public part that doesn't is refused, a
  // private part that doesn't is left out.
  if (layout.Size < kDevmodeHeaderBytes || layout.Size > targetBytes) return 0;
  if (static_cast<size_t>(layout.Size) + layout.DriverExtra > targetBytes) layout.DriverExtra = 0;

  const WORD sourceSize = source->dmSize;
  const WORD sourceExtra = source->dmDriverExtra;
  size_t publicBytes = std::min<size_t>({layout.Size, sourceSize, sourceBytes});
  std::memmove(target, source, publicBytes);
  WriteLayout(target, layout);

  size_t privateBytes = 0;
  BYTE* privateOut = Bytes(target) + layout.Size;
  if (sourceExtra == layout.DriverExtra && static_cast<size_t>(sourceSize) + sourceExtra <= sourceBytes) {
    privateBytes = layout.DriverExtra;
    std::memmove(privateOut, Bytes(source) + sourceSize, privateBytes);
  } else {
    std::memset(privateOut, 0, layout.DriverExtra);
  }
  return static_cast<int>(publicBytes + privateBytes);
}

BOOL CopyDevmodeOut(const DriverDevmode* working, const DEVMODEW* callerIn, size_t callerBytes, DEVMODEW* output,
                    size_t outputBytes) {
  if (!output || !working || outputBytes < kDevmodeHeaderBytes) return FALSE;
  const DEVMODEW& w = working->Public;
  Layout layout{w.dmSpecVersion, w.dmDriverVersion, w.dmSize, w.dmDriverExtra};
  if (callerIn) {
    if (callerBytes < kDevmodeHeaderBytes) return FALSE;
    // Read before writing: the caller's DEVMODE may be the output buffer itself.
    const Layout caller{callerIn->dmSpecVersion, callerIn->dmDriverVersion, callerIn->dmSize, callerIn->dmDriverExtra};
    if (caller.Size < layout.Size) {
      layout.SpecVersion = caller.SpecVersion;
      layout.Size = caller.Size;
    }
    if (caller.DriverExtra < layout.DriverExtra) {
      layout.DriverVersion = caller.DriverVersion;
      layout.DriverExtra = caller.DriverExtra;
    }
  }
  WriteLayout(output, layout);
  return ConvertDevmode(output, outputBytes, &working->Public, sizeof(DriverDevmode)) > 0;
}
