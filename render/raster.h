// Operations on the 8-bit page raster (0 black, 255 white, rows of width bytes, top to bottom).
#pragma once

#include "win/base.h"

// The turns work through a temporary copy; they answer FALSE and leave the raster as it was when
// the raster is null, a size is not positive or the copy cannot be allocated.
BOOL RotatePage90(BYTE* raster, LONG width, LONG height, BOOL clockwise);
BOOL RotatePage180(BYTE* raster, LONG width, LONG height);
BOOL MirrorPage(BYTE* raster, LONG width, LONG height);
BOOL InvertPage(BYTE* raster, SIZE_T count);
// White target with the source rows placed in its middle rows (or middle columns).
BOOL CenterRowsVertically(const BYTE* source, LONG rowBytes, LONG rows, BYTE* target, LONG targetRows);
BOOL CenterRowsHorizontally(const BYTE* source, LONG rowBytes, LONG rows, BYTE* target,
                            LONG targetRowBytes);
// A closed frame `thickness` pixels wide whose outer edge lies `inset` pixels inside the raster's
// edge; 1 <= inset <= 100, 1 <= thickness <= 50, and the frame must fit the raster.
BOOL DrawPageBorder(BYTE* raster, LONG width, LONG height, LONG inset, LONG thickness, BYTE value);
