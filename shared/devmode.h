// The driver DEVMODE: the standard DEVMODEW followed by the driver's private part, as both driver
// DLLs, the printer data and the favorites store it. Every byte position here is part of a stored
// format, so each one is checked at compile time.
#pragma once

#include <cstddef>
#include <cstring>

#include "win/base.h"
#include "shared/WatermarkRecord.h"
#include "win/gdi.h"

#define PRIV_SIGNATURE 0x56495250u  // "PRIV" read as a little-endian DWORD
#define PRIVATE_DEVMODE_SIZE 4844
#define DRIVER_DEVMODE_SIZE 5064
#define DRIVER_DM_VERSION 0x0600
#define DRIVER_DM_FIELDS 0xBF1Fu
#define CUSTOM_PAPER_SLOTS 20
#define CUSTOM_PAPER_FIRST_ID 288
#define FEATURE_SLOTS 77
#define FEATURE_NAME_CHARS 20
#define WATERMARK_RECORD_SIZE 816

// One user-defined paper size (also the record of the per-user custom paper store).
struct CustomPaperRecord {
  SHORT Width;   // pixels at 600 dpi, rounded
  SHORT Height;  // pixels at 600 dpi, rounded
  WCHAR Name[26];
  LONG PaperId;  // 288 + slot
  LONG Unit;     // 1 millimetres, 2 inches
  FLOAT ExactWidth;
  FLOAT ExactHeight;
};
static_assert(sizeof(CustomPaperRecord) == 72);
static_assert(offsetof(CustomPaperRecord, Name) == 4 && offsetof(CustomPaperRecord, PaperId) == 56 &&
              offsetof(CustomPaperRecord, Unit) == 60 && offsetof(CustomPaperRecord, ExactWidth) == 64 &&
              offsetof(CustomPaperRecord, ExactHeight) == 68);

struct HeaderPrintItem {
  SHORT Print;
  SHORT Position;
};

struct PrivateDevmode {
  DWORD PrivSignature;
  SHORT ColorMode;
  SHORT Duplex;
  SHORT DuplexIndex;
  SHORT ReverseOrder;
  BYTE Reserved1[256];
  LONG OutputSize;
  LONG ScaleFlag;
  LONG ScaleRadio;
  SHORT MultipleUp;
  SHORT PageOrder;
  SHORT PageBorder;
  SHORT MixedOrient;
  SHORT WatermarkSuppress;
  SHORT PosterPrint;
  SHORT PosterType;
  SHORT CropMarks;
  SHORT SourceTray;
  SHORT Rotate;
  SHORT FeedOrient;
  SHORT ManualDuplex;
  SHORT Mismatch;
  SHORT BookletPrint;
  SHORT BookletBinding;
  SHORT BookletSubsets;
  SHORT BookletSheets;
  SHORT BookletGutter;
  SHORT BookletAutoFit;
  SHORT BoookletMargins;
  SHORT ImageShift;
  SHORT MarginsAutoFit;
  SHORT Side;
  SHORT Side2;
  SHORT PrintPosition;
  SHORT AdjustPrintPosition;
  SHORT LeftRight;
  SHORT UpDown;
  WCHAR FavoriteName[256];
  SHORT FavoriteIndex;
  SHORT ImageAdjustMode;
  SHORT ImageType[2];
  SHORT ApplyElements;
  SHORT DocumentElement;
  SHORT Brightness[4];
  SHORT Constrast[4];
  SHORT Saturation[4];
  SHORT AdjustBalance;
  SHORT TargetColor;
  SHORT Highlights[4];
  SHORT Midtones[4];
  SHORT Shadows[4];
  SHORT Profile;
  SHORT ColorTemperature;
  SHORT GammaCorrection;
  SHORT ImageInputIndex;
  WCHAR Monitor[256];
  WCHAR InputImage[256];
  SHORT ScreenType;
  SHORT TonerSavingMode;
  SHORT Rotate180;
  SHORT Mirror;
  SHORT Thickness;
  SHORT Negative;
  SHORT ZoomPercent;
  SHORT FirstPageOnly;
  WatermarkRecord WatermarkData;
  DWORD WatermarkCustomColor;
  SHORT OverlayFlag;
  WCHAR OverlayFileName[260];
  WCHAR HeaderFontName[32];
  SHORT HeaderFontSize;
  SHORT HeaderBold;
  SHORT HeaderItalic;
  DWORD HeaderColor;
  SHORT HeaderColorIndex;
  HeaderPrintItem PrintItems[6];
  SHORT Reserved2;
  CustomPaperRecord CustomPaperSize[CUSTOM_PAPER_SLOTS];
};

struct DriverDevmode {
  DEVMODEW Public;
  PrivateDevmode Private;
};

static_assert(sizeof(PrivateDevmode) == PRIVATE_DEVMODE_SIZE);
static_assert(sizeof(DriverDevmode) == DRIVER_DEVMODE_SIZE);
static_assert(offsetof(DriverDevmode, Private) == sizeof(DEVMODEW));

#define VX_PRIV_AT(field, offset, size)                          \
  static_assert(offsetof(PrivateDevmode, field) == (offset) &&   \
                sizeof(PrivateDevmode::field) == (size), #field)
VX_PRIV_AT(PrivSignature, 0, 4);
VX_PRIV_AT(ColorMode, 4, 2);
VX_PRIV_AT(Duplex, 6, 2);
VX_PRIV_AT(DuplexIndex, 8, 2);
VX_PRIV_AT(ReverseOrder, 10, 2);
VX_PRIV_AT(Reserved1, 12, 256);
VX_PRIV_AT(OutputSize, 268, 4);
VX_PRIV_AT(ScaleFlag, 272, 4);
VX_PRIV_AT(ScaleRadio, 276, 4);
VX_PRIV_AT(MultipleUp, 280, 2);
VX_PRIV_AT(PageOrder, 282, 2);
VX_PRIV_AT(PageBorder, 284, 2);
VX_PRIV_AT(MixedOrient, 286, 2);
VX_PRIV_AT(WatermarkSuppress, 288, 2);
VX_PRIV_AT(PosterPrint, 290, 2);
VX_PRIV_AT(PosterType, 292, 2);
VX_PRIV_AT(CropMarks, 294, 2);
VX_PRIV_AT(SourceTray, 296, 2);
VX_PRIV_AT(Rotate, 298, 2);
VX_PRIV_AT(FeedOrient, 300, 2);
VX_PRIV_AT(ManualDuplex, 302, 2);
VX_PRIV_AT(Mismatch, 304, 2);
VX_PRIV_AT(BookletPrint, 306, 2);
VX_PRIV_AT(BookletBinding, 308, 2);
VX_PRIV_AT(BookletSubsets, 310, 2);
VX_PRIV_AT(BookletSheets, 312, 2);
VX_PRIV_AT(BookletGutter, 314, 2);
VX_PRIV_AT(BookletAutoFit, 316, 2);
VX_PRIV_AT(BoookletMargins, 318, 2);
VX_PRIV_AT(ImageShift, 320, 2);
VX_PRIV_AT(MarginsAutoFit, 322, 2);
VX_PRIV_AT(Side, 324, 2);
VX_PRIV_AT(Side2, 326, 2);
VX_PRIV_AT(PrintPosition, 328, 2);
VX_PRIV_AT(AdjustPrintPosition, 330, 2);
VX_PRIV_AT(LeftRight, 332, 2);
VX_PRIV_AT(UpDown, 334, 2);
VX_PRIV_AT(FavoriteName, 336, 512);
VX_PRIV_AT(FavoriteIndex, 848, 2);
VX_PRIV_AT(ImageAdjustMode, 850, 2);
VX_PRIV_AT(ImageType, 852, 4);
VX_PRIV_AT(ApplyElements, 856, 2);
VX_PRIV_AT(DocumentElement, 858, 2);
VX_PRIV_AT(Brightness, 860, 8);
VX_PRIV_AT(Constrast, 868, 8);
VX_PRIV_AT(Saturation, 876, 8);
VX_PRIV_AT(AdjustBalance, 884, 2);
VX_PRIV_AT(TargetColor, 886, 2);
VX_PRIV_AT(Highlights, 888, 8);
VX_PRIV_AT(Midtones, 896, 8);
VX_PRIV_AT(Shadows, 904, 8);
VX_PRIV_AT(Profile, 912, 2);
VX_PRIV_AT(ColorTemperature, 914, 2);
VX_PRIV_AT(GammaCorrection, 916, 2);
VX_PRIV_AT(ImageInputIndex, 918, 2);
VX_PRIV_AT(Monitor, 920, 512);
VX_PRIV_AT(InputImage, 1432, 512);
VX_PRIV_AT(ScreenType, 1944, 2);
VX_PRIV_AT(TonerSavingMode, 1946, 2);
VX_PRIV_AT(Rotate180, 1948, 2);
VX_PRIV_AT(Mirror, 1950, 2);
VX_PRIV_AT(Thickness, 1952, 2);
VX_PRIV_AT(Negative, 1954, 2);
VX_PRIV_AT(ZoomPercent, 1956, 2);
VX_PRIV_AT(FirstPageOnly, 1958, 2);
VX_PRIV_AT(WatermarkData, 1960, 816);
VX_PRIV_AT(WatermarkCustomColor, 2776, 4);
VX_PRIV_AT(OverlayFlag, 2780, 2);
VX_PRIV_AT(OverlayFileName, 2782, 520);
VX_PRIV_AT(HeaderFontName, 3302, 64);
VX_PRIV_AT(HeaderFontSize, 3366, 2);
VX_PRIV_AT(HeaderBold, 3368, 2);
VX_PRIV_AT(HeaderItalic, 3370, 2);
VX_PRIV_AT(HeaderColor, 3372, 4);
VX_PRIV_AT(HeaderColorIndex, 3376, 2);
VX_PRIV_AT(PrintItems, 3378, 24);
VX_PRIV_AT(Reserved2, 3402, 2);
VX_PRIV_AT(CustomPaperSize, 3404, 1440);
#undef VX_PRIV_AT

// The names by which the property pages reach private fields: each slot moves exactly Size bytes at
// Offset of the private part.
struct FeatureEntry {
  char Name[FEATURE_NAME_CHARS];
  DWORD Size;
  DWORD Offset;
};

struct FeatureTable {
  FeatureEntry Slots[FEATURE_SLOTS];
};

#define VX_FEATURE(field) \
  FeatureEntry { #field, sizeof(PrivateDevmode::field), offsetof(PrivateDevmode, field) }
#define VX_NO_FEATURE \
  FeatureEntry { "", 0, 0 }

// Slot order is what the pages and stored favorites know; slots 3, 27, 28, 43, 44 and 53 are free.
inline constexpr FeatureTable kDriverFeatures = {{
    VX_FEATURE(OutputSize), VX_FEATURE(ScaleFlag), VX_FEATURE(ScaleRadio), VX_NO_FEATURE,
    VX_FEATURE(FeedOrient), VX_FEATURE(PosterPrint), VX_FEATURE(MultipleUp), VX_FEATURE(PageOrder),
    VX_FEATURE(PageBorder), VX_FEATURE(MixedOrient),
    VX_FEATURE(PosterType), VX_FEATURE(CropMarks), VX_FEATURE(BookletPrint), VX_FEATURE(BookletBinding),
    VX_FEATURE(BookletSubsets), VX_FEATURE(BookletSheets), VX_FEATURE(BookletGutter),
    VX_FEATURE(BookletAutoFit), VX_FEATURE(BoookletMargins), VX_FEATURE(Rotate),
    VX_FEATURE(ImageShift), VX_FEATURE(MarginsAutoFit), VX_FEATURE(Side), VX_FEATURE(PrintPosition),
    VX_FEATURE(AdjustPrintPosition), VX_FEATURE(LeftRight), VX_FEATURE(UpDown), VX_NO_FEATURE,
    VX_NO_FEATURE, VX_FEATURE(FavoriteName),
    VX_FEATURE(FavoriteIndex), VX_FEATURE(FirstPageOnly), VX_FEATURE(WatermarkData),
    VX_FEATURE(OverlayFlag), VX_FEATURE(OverlayFileName), VX_FEATURE(HeaderBold),
    VX_FEATURE(HeaderItalic), VX_FEATURE(HeaderFontSize), VX_FEATURE(HeaderFontName),
    VX_FEATURE(PrintItems),
    VX_FEATURE(CustomPaperSize), VX_FEATURE(SourceTray), VX_FEATURE(ManualDuplex), VX_NO_FEATURE,
    VX_NO_FEATURE, VX_FEATURE(DuplexIndex), VX_FEATURE(HeaderColor), VX_FEATURE(HeaderColorIndex),
    VX_FEATURE(Side2), VX_FEATURE(TonerSavingMode),
    VX_FEATURE(ScreenType), VX_FEATURE(Duplex), VX_FEATURE(ColorMode), VX_NO_FEATURE,
    VX_FEATURE(ImageAdjustMode), VX_FEATURE(ImageType), VX_FEATURE(ApplyElements),
    VX_FEATURE(DocumentElement), VX_FEATURE(Brightness), VX_FEATURE(Constrast),
    VX_FEATURE(AdjustBalance), VX_FEATURE(TargetColor), VX_FEATURE(Highlights), VX_FEATURE(Midtones),
    VX_FEATURE(Shadows), VX_FEATURE(Profile), VX_FEATURE(ColorTemperature),
    VX_FEATURE(GammaCorrection), VX_FEATURE(Monitor), VX_FEATURE(InputImage),
    VX_FEATURE(Saturation), VX_FEATURE(ImageInputIndex), VX_FEATURE(Mismatch), VX_FEATURE(Rotate180),
    VX_FEATURE(Mirror), VX_FEATURE(Thickness), VX_FEATURE(Negative),
}};
#undef VX_FEATURE
#undef VX_NO_FEATURE

namespace devmode_detail {
// The stored slot positions, size and offset by slot, as favorites written by earlier versions hold
// them.
struct FeaturePlace {
  DWORD Size;
  DWORD Offset;
};
inline constexpr FeaturePlace kStoredPlaces[FEATURE_SLOTS] = {
    {4, 268}, {4, 272}, {4, 276}, {0, 0}, {2, 300}, {2, 290}, {2, 280}, {2, 282}, {2, 284}, {2, 286},
    {2, 292}, {2, 294}, {2, 306}, {2, 308}, {2, 310}, {2, 312}, {2, 314}, {2, 316}, {2, 318}, {2, 298},
    {2, 320}, {2, 322}, {2, 324}, {2, 328}, {2, 330}, {2, 332}, {2, 334}, {0, 0}, {0, 0}, {512, 336},
    {2, 848}, {2, 1958}, {816, 1960}, {2, 2780}, {520, 2782}, {2, 3368}, {2, 3370}, {2, 3366},
    {64, 3302}, {24, 3378},
    {1440, 3404}, {2, 296}, {2, 302}, {0, 0}, {0, 0}, {2, 8}, {4, 3372}, {2, 3376}, {2, 326}, {2, 1946},
    {2, 1944}, {2, 6}, {2, 4}, {0, 0}, {2, 850}, {4, 852}, {2, 856}, {2, 858}, {8, 860}, {8, 868},
    {2, 884}, {2, 886}, {8, 888}, {8, 896}, {8, 904}, {2, 912}, {2, 914}, {2, 916}, {512, 920},
    {512, 1432},
    {8, 876}, {2, 918}, {2, 304}, {2, 1948}, {2, 1950}, {2, 1952}, {2, 1954},
};
constexpr bool FeaturesMatchStoredPlaces() {
  for (int i = 0; i < FEATURE_SLOTS; ++i) {
    if (kDriverFeatures.Slots[i].Size != kStoredPlaces[i].Size ||
        kDriverFeatures.Slots[i].Offset != kStoredPlaces[i].Offset)
      return false;
    if (kDriverFeatures.Slots[i].Offset + kDriverFeatures.Slots[i].Size > PRIVATE_DEVMODE_SIZE) return false;
  }
  return true;
}
}  // namespace devmode_detail
static_assert(devmode_detail::FeaturesMatchStoredPlaces());

// Clears all slots and writes the driver's entries; answers 0.
inline int BuildFeatureTable(FeatureTable* table) {
  if (table == nullptr) return 0;
  std::memset(table, 0, sizeof(*table));
  *table = kDriverFeatures;
  return 0;
}

// The first slot whose name equals name in its first maxChars characters (FEATURE_NAME_CHARS or
// more compares the whole text), or -1. Names are 8-bit text.
inline int FindFeatureSlot(const FeatureTable* table, const char* name, size_t maxChars) {
  if (table == nullptr || name == nullptr) return -1;
  for (int i = 0; i < FEATURE_SLOTS; ++i) {
    const char* slotName = table->Slots[i].Name;
    size_t n = 0;
    bool equal = true;
    for (;; ++n) {
      if (n == maxChars) break;
      char a = n < FEATURE_NAME_CHARS ? slotName[n] : '\0';
      if (a != name[n]) {
        equal = false;
        break;
      }
      if (a == '\0') break;
    }
    if (equal) return i;
  }
  return -1;
}

// What the DEVMODE accessors work on: the public part, the private part and the feature table of
// one set of settings (a property sheet's working DEVMODE holds all three).
struct DevmodeParts {
  DEVMODEW* StandardPart;
  PrivateDevmode* PrivatePart;
  const FeatureTable* Features;
};

// The pseudo bit of ReverseOrder and the mark that adds the form-name fields.
#define DEVMODE_BIT_REVERSE_ORDER 0x404000u
#define DEVMODE_MARK_FORM_FIELDS 0x7FFFu
#define DEVMODE_MAX_MEDIA_TYPE 289

// Copies a private field by its feature name; size must be the slot's size.
inline HRESULT GetFeature(const DevmodeParts* parts, const char* name, void* out, DWORD size) {
  if (parts == nullptr) return E_PENDING;
  const int slot = FindFeatureSlot(parts->Features, name, FEATURE_NAME_CHARS);
  if (slot < 0) return E_INVALIDARG;
  const FeatureEntry& e = parts->Features->Slots[slot];
  if (size != e.Size) return STRSAFE_E_INSUFFICIENT_BUFFER;
  if (size == 0) return S_OK;
  if (out == nullptr || parts->PrivatePart == nullptr) return E_FAIL;
  std::memcpy(out, reinterpret_cast<const BYTE*>(parts->PrivatePart) + e.Offset, size);
  return S_OK;
}

// The same search on the name cut to what a slot name can hold (19 characters).
inline HRESULT SetFeature(const DevmodeParts* parts, const char* name, const void* in, DWORD size) {
  if (parts == nullptr) return E_PENDING;
  if (parts->PrivatePart == nullptr) return E_FAIL;
  if (name == nullptr) return E_INVALIDARG;
  char cut[FEATURE_NAME_CHARS] = {};
  for (size_t i = 0; i + 1 < FEATURE_NAME_CHARS && name[i] != '\0'; ++i) cut[i] = name[i];
  const int slot = FindFeatureSlot(parts->Features, cut, FEATURE_NAME_CHARS);
  if (slot < 0) return E_INVALIDARG;
  const FeatureEntry& e = parts->Features->Slots[slot];
  if (size != e.Size) return STRSAFE_E_INSUFFICIENT_BUFFER;
  if (size == 0) return S_OK;
  if (in == nullptr) return E_FAIL;
  std::memcpy(reinterpret_cast<BYTE*>(parts->PrivatePart) + e.Offset, in, size);
  return S_OK;
}

// Reads one public field (or ReverseOrder) by its DM_ bit into out, repairing an invalid stored
// value in place; any other bit leaves out unchanged. Always S_OK.
inline HRESULT GetDevmodeField(const DevmodeParts* parts, DWORD bit, SHORT* out) {
  if (parts == nullptr || out == nullptr) return S_OK;
  DEVMODEW* dm = parts->StandardPart;
  PrivateDevmode* priv = parts->PrivatePart;
  auto repaired = [out](SHORT* field, bool valid, SHORT fix) {
    if (!valid) *field = fix;
    *out = *field;
  };
  if (bit == DEVMODE_BIT_REVERSE_ORDER) {
    if (priv) repaired(&priv->ReverseOrder, priv->ReverseOrder >= 0, 0);
    return S_OK;
  }
  if (dm == nullptr) return S_OK;
  switch (bit) {
    case DM_ORIENTATION:
      repaired(&dm->dmOrientation, dm->dmOrientation >= 0 && dm->dmOrientation <= 2, 1);
      break;
    case DM_PAPERSIZE:
      *out = dm->dmPaperSize;
      break;
    case DM_PAPERLENGTH:
      *out = dm->dmPaperLength;
      break;
    case DM_PAPERWIDTH:
      *out = dm->dmPaperWidth;
      break;
    case DM_COPIES:
      repaired(&dm->dmCopies, dm->dmCopies >= 1 && dm->dmCopies <= 999, 1);
      break;
    case DM_DEFAULTSOURCE:
      *out = dm->dmDefaultSource;
      break;
    case DM_DUPLEX:
      repaired(&dm->dmDuplex, dm->dmDuplex >= 1 && dm->dmDuplex <= 5, 1);
      break;
    case DM_COLLATE:
      repaired(&dm->dmCollate, dm->dmCollate >= 0, 0);
      break;
    case DM_MEDIATYPE:
      if (dm->dmMediaType == 0 || dm->dmMediaType > DEVMODE_MAX_MEDIA_TYPE) dm->dmMediaType = DMMEDIA_STANDARD;
      *out = static_cast<SHORT>(dm->dmMediaType & 0xFFFF);
      break;
    default:
      break;
  }
  return S_OK;
}

// Writes one public field (or ReverseOrder) by its DM_ bit; values are taken as they come and
// repaired when the DEVMODE is merged or read back. E_FAIL for any other bit.
inline HRESULT SetDevmodeField(const DevmodeParts* parts, DWORD bit, const SHORT* in) {
  if (parts == nullptr) return E_FAIL;
  DEVMODEW* dm = parts->StandardPart;
  if (bit == DEVMODE_MARK_FORM_FIELDS) {
    if (dm == nullptr) return E_FAIL;
    dm->dmFields |= DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH;
    return S_OK;
  }
  if (in == nullptr) return E_FAIL;
  if (bit == DEVMODE_BIT_REVERSE_ORDER) {
    if (parts->PrivatePart == nullptr) return E_FAIL;
    parts->PrivatePart->ReverseOrder = *in;
    return S_OK;
  }
  if (dm == nullptr) return E_FAIL;
  switch (bit) {
    case DM_ORIENTATION: dm->dmOrientation = *in; break;
    case DM_PAPERSIZE: dm->dmPaperSize = *in; break;
    case DM_PAPERLENGTH: dm->dmPaperLength = *in; break;
    case DM_PAPERWIDTH: dm->dmPaperWidth = *in; break;
    case DM_COPIES: dm->dmCopies = *in; break;
    case DM_DEFAULTSOURCE: dm->dmDefaultSource = *in; break;
    case DM_PRINTQUALITY: dm->dmPrintQuality = *in; break;
    case DM_COLOR: dm->dmColor = *in; break;
    case DM_DUPLEX: dm->dmDuplex = *in; break;
    case DM_YRESOLUTION: dm->dmYResolution = *in; break;
    case DM_COLLATE: dm->dmCollate = *in; break;
    case DM_SCALE:
      dm->dmScale = *in;
      if (parts->PrivatePart) parts->PrivatePart->ZoomPercent = *in;
      break;
    case DM_MEDIATYPE: dm->dmMediaType = static_cast<DWORD>(static_cast<LONG>(*in)); break;
    default:
      return E_FAIL;
  }
  return S_OK;
}
