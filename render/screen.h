// Ordered-dither screening of the 8-bit page (0 black, 255 white) to the printer's bits: 1 bit per
// pixel, or 2 bits (four levels) per pixel at print quality 1200. 1 is black.
#pragma once

#include "win/base.h"

#define HALFTONE_SIZE 16

// Thresholds indexed [y mod 16][x mod 16].
struct HalftoneMatrix {
  BYTE m[HALFTONE_SIZE][HALFTONE_SIZE];
};
// A serves print quality 600 and 1200, B print quality 601.
extern const HalftoneMatrix HalftoneMatrixA;
extern const HalftoneMatrix HalftoneMatrixB;
// The 2-bit level of a darkness difference d (0..255).
struct LevelMap {
  BYTE v[256];
};
extern const LevelMap LevelTable;

// Bytes of the screened image of width x height pixels at a print quality.
ULONGLONG ScreenedSize(DWORD width, DWORD height, LONG printQuality);
// out must be zero-filled and hold ScreenedSize bytes; nothing happens when raster or out is null.
void ScreenPage(const BYTE* raster, DWORD width, DWORD height, BYTE* out, LONG printQuality);
