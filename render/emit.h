// One physical page out to the printer: image options, duplex turns, page header, screening,
// JBIG image and end chunks.
#pragma once

#include "render/stream.h"
#include "shared/devmode.h"
#include "win/base.h"

#define IMAGE_NEGATIVE 2
#define IMAGE_ROTATE180 4
#define IMAGE_MIRROR 8

// The page state of a device that page emission reads and advances (held in the device's PDEV).
struct PageSetup {
  BYTE* workBuffer;
  SIZE_T workBufferSize;
  LONG workWidth;
  LONG workHeight;
  LONG paperWidthPx;
  LONG paperHeightPx;
  SHORT paperSize;
  SHORT printerPaperCode;
  LONG resolutionY;
  SHORT printQuality;
  SHORT sourceCode;
  SHORT multipleUp;
  double zoom;
  LONG orientation;
  DWORD imageFlags;
  WORD copies;
  DWORD collate;
  WORD mediaType;
  BYTE density;
  BYTE duplexMode;  // 0 none, 1 short edge (DMDUP_HORIZONTAL), 2 long edge (DMDUP_VERTICAL)
  DWORD pagesEmitted;
  // The stream.
  StreamSink* printer;
  StreamSink* copySpool;
  DWORD spoolPageIndex;
  DWORD* spoolPageSizes;
  DWORD spoolEnabled;
  DWORD alsoLive;
  DWORD streamBroken;
};

// IMAGE_* bits from the private settings.
DWORD ImageFlagsFromSettings(const PrivateDevmode* priv);
// The ITEM_DENSITY level (0, 1, 2 or 4) from the print density and toner saving settings.
BYTE DensityFromSettings(const PrivateDevmode* priv);

BOOL ApplyImageOptions(PageSetup* page);
BOOL ApplyDuplexRotation(PageSetup* page, LONG* w, LONG* h, LONG* paperW, LONG* paperH);
// blank asks for a white page of the previous page's size (the filler of an odd manual-duplex job).
BOOL EmitPage(PageSetup* page, BOOL blank);
