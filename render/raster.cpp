#include "render/raster.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

bool Valid(const BYTE* raster, LONG width, LONG height) { return raster != nullptr && width > 0 && height > 0; }

SIZE_T Area(LONG width, LONG height) { return static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height); }

std::unique_ptr<BYTE[]> CopyOf(const BYTE* raster, SIZE_T size) {
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[size]);
  if (copy) std::memcpy(copy.get(), raster, size);
  return copy;
}

}  // namespace

BOOL RotatePage90(BYTE* raster, LONG width, LONG height, BOOL clockwise) {
  if (!Valid(raster, width, height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_ptr<BYTE[]> src = CopyOf(raster, Area(width, height));
  if (!src) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Result: `height` bytes per row, `width` rows. Tiles keep both sides of the copy in cache.
  const LONG kTile = 64;
  for (LONG j0 = 0; j0 < width; j0 += kTile) {
    const LONG j1 = std::min(width, j0 + kTile);
    for (LONG c0 = 0; c0 < height; c0 += kTile) {
      const LONG c1 = std::min(height, c0 + kTile);
      for (LONG j = j0; j < j1; ++j) {
        BYTE* dst = raster + static_cast<SIZE_T>(j) * height;
        if (clockwise) {
          for (LONG c = c0; c < c1; ++c) dst[c] = src[static_cast<SIZE_T>(height - 1 - c) * width + j];
        } else {
          for (LONG c = c0; c < c1; ++c) dst[c] = src[static_cast<SIZE_T>(c) * width + (width - 1 - j)];
        }
      }
    }
  }
  return TRUE;
}

BOOL RotatePage180(BYTE* raster, LONG width, LONG height) {
  if (!Valid(raster, width, height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Reversing the bytes in place needs no copy, so this turn cannot fail for lack of memory.
  std::reverse(raster, raster + Area(width, height));
  return TRUE;
}

BOOL MirrorPage(BYTE* raster, LONG width, LONG height) {
  if (!Valid(raster, width, height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = raster + static_cast<SIZE_T>(y) * width;
    std::reverse(row, row + width);
  }
  return TRUE;
}

BOOL InvertPage(BYTE* raster, SIZE_T count) {
  if (raster == nullptr || count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (SIZE_T i = 0; i < count; ++i) raster[i] = static_cast<BYTE>(255 - raster[i]);
  return TRUE;
}

BOOL CenterRowsVertically(const BYTE* source, LONG rowBytes, LONG rows, BYTE* target, LONG targetRows) {
  if (source == nullptr || target == nullptr || rowBytes <= 0 || rows <= 0 || targetRows < rows) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(target, 255, Area(rowBytes, targetRows));
  std::memcpy(target + Area(rowBytes, (targetRows - rows) / 2), source, Area(rowBytes, rows));
  return TRUE;
}

BOOL CenterRowsHorizontally(const BYTE* source, LONG rowBytes, LONG rows, BYTE* target,
                            LONG targetRowBytes) {
  if (source == nullptr || target == nullptr || rowBytes <= 0 || rows <= 0 || targetRowBytes < rowBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(target, 255, Area(targetRowBytes, rows));
  const LONG left = (targetRowBytes - rowBytes) / 2;
  for (LONG y = 0; y < rows; ++y)
    std::memcpy(target + Area(targetRowBytes, y) + left, source + Area(rowBytes, y), rowBytes);
  return TRUE;
}

BOOL DrawPageBorder(BYTE* raster, LONG width, LONG height, LONG inset, LONG thickness, BYTE value) {
  if (!Valid(raster, width, height) || inset < 1 || inset > 100 || thickness < 1 || thickness > 50 ||
      width < 2 * (inset + thickness) || height < 2 * (inset + thickness)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONG left = inset, right = width - inset;  // columns [left, right)
  auto fill = [&](LONG y, LONG x0, LONG x1) {
    std::memset(raster + Area(width, y) + x0, value, static_cast<SIZE_T>(x1 - x0));
  };
  for (LONG y = inset; y < inset + thickness; ++y) fill(y, left, right);
  for (LONG y = height - inset - thickness; y < height - inset; ++y) fill(y, left, right);
  for (LONG y = inset + thickness; y < height - inset - thickness; ++y) {
    fill(y, left, left + thickness);
    fill(y, right - thickness, right);
  }
  return TRUE;
}
