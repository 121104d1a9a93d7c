#include "render/nup.h"

#include <cstring>
#include <memory>
#include <new>

#include "render/raster.h"
#include "win/kernel.h"

namespace {

constexpr SHORT X = -1;
// Bytes of store data read at once while a sheet is composed.
constexpr DWORD kReadBlock = 1u << 20;

// Orders 1 and 2 (one cell per row), then orders 3 to 6 for 4-up and for 9-up; each for a first
// page in portrait and in landscape. The layouts describe the sheet as fed: landscape pages are
// stored turned counter-clockwise in 4-up and 9-up, upright pages in 2-up.
const NupLayout kTwoCell[2][2] = {
    {{{{1, X, X}, {0, X, X}, {X, X, X}}}, {{{0, X, X}, {1, X, X}, {X, X, X}}}},  // order 1
    {{{{0, X, X}, {1, X, X}, {X, X, X}}}, {{{1, X, X}, {0, X, X}, {X, X, X}}}},  // order 2
};
const NupLayout kFourUp[4][2] = {
    {{{{0, 1, X}, {2, 3, X}, {X, X, X}}}, {{{1, 3, X}, {0, 2, X}, {X, X, X}}}},  // order 3
    {{{{0, 2, X}, {1, 3, X}, {X, X, X}}}, {{{2, 3, X}, {0, 1, X}, {X, X, X}}}},  // order 4
    {{{{1, 0, X}, {3, 2, X}, {X, X, X}}}, {{{0, 2, X}, {1, 3, X}, {X, X, X}}}},  // order 5
    {{{{2, 0, X}, {3, 1, X}, {X, X, X}}}, {{{0, 1, X}, {2, 3, X}, {X, X, X}}}},  // order 6
};
const NupLayout kNineUp[4][2] = {
    {{{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}}, {{{2, 5, 8}, {1, 4, 7}, {0, 3, 6}}}},  // order 3
    {{{{0, 3, 6}, {1, 4, 7}, {2, 5, 8}}}, {{{6, 7, 8}, {3, 4, 5}, {0, 1, 2}}}},  // order 4
    {{{{2, 1, 0}, {5, 4, 3}, {8, 7, 6}}}, {{{0, 3, 6}, {1, 4, 7}, {2, 5, 8}}}},  // order 5
    {{{{6, 3, 0}, {7, 4, 1}, {8, 5, 2}}}, {{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}}},  // order 6
};

SIZE_T Area(LONG a, LONG b) { return static_cast<SIZE_T>(a) * static_cast<SIZE_T>(b); }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL WriteAll(HANDLE file, const BYTE* data, SIZE_T size) {
  while (size > 0) {
    const DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(file, data, part, &done, nullptr)) return FALSE;
    if (done == 0) return Fail(ERROR_WRITE_FAULT);
    data += done;
    size -= done;
  }
  return TRUE;
}

BOOL ReadAllAt(HANDLE file, ULONGLONG offset, BYTE* buffer, DWORD size) {
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, pos, nullptr, FILE_BEGIN)) return FALSE;
  DWORD got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(file, buffer + got, size - got, &n, nullptr)) return FALSE;
    if (n == 0) return Fail(ERROR_HANDLE_EOF);
    got += n;
  }
  return TRUE;
}

void CloseStore(PDEV* pdev) {
  if (pdev->hNupStore) CloseHandle(pdev->hNupStore);
  if (pdev->nupStoreName[0]) DeleteFileW(pdev->nupStoreName);
  pdev->hNupStore = nullptr;
  pdev->nupStoreName[0] = 0;
}

bool HoldsPage(const PDEV* pdev, SHORT slot) {
  return slot >= 0 && static_cast<DWORD>(slot) < pdev->nupPageCount && slot < PDEV_NUP_SLOTS &&
         pdev->nupSlots[slot].rowBytes != 0;
}

int CellsInRow(const SHORT* row) {
  int n = 0;
  while (n < 3 && row[n] != X) ++n;
  return n;
}

}  // namespace

const NupLayout* NupOrderTable(DWORD pageOrder, BOOL firstPageLandscape, BOOL fourUp) {
  const int o = firstPageLandscape ? 1 : 0;
  if (pageOrder == 1 || pageOrder == 2) return &kTwoCell[pageOrder - 1][o];
  if (pageOrder >= 3 && pageOrder <= 6) return fourUp ? &kFourUp[pageOrder - 3][o] : &kNineUp[pageOrder - 3][o];
  return nullptr;
}

BOOL IsNupDevice(const PDEV* pdev) {
  return pdev->multipleUp == 2 || pdev->multipleUp == 4 || pdev->multipleUp == 9;
}

LONG PagesPerSide(const PDEV* pdev) {
  return pdev->multipleUp == 2 || pdev->multipleUp == 4 ? 2 : pdev->multipleUp == 9 ? 3 : 1;
}

DWORD NupPageOrderFor(SHORT multipleUp, DWORD pageOrder) {
  if (multipleUp == 2) return pageOrder == 1 || pageOrder == 2 ? pageOrder : 1;
  if (multipleUp == 4 || multipleUp == 9) return pageOrder >= 3 && pageOrder <= 6 ? pageOrder : 3;
  return pageOrder;
}

void NupSheetSize(const PDEV* pdev, LONG* width, LONG* height) {
  const bool landscape = pdev->orientation == DMORIENT_LANDSCAPE;
  *width = landscape ? pdev->surfaceHeight : pdev->surfaceWidth;
  *height = landscape ? pdev->surfaceWidth : pdev->surfaceHeight;
}

void EmptyNupStore(PDEV* pdev) {
  pdev->nupPageCount = 0;
  pdev->nupStoreOffset = 0;
  std::memset(pdev->nupSlots, 0, sizeof(pdev->nupSlots));
  if (pdev->hNupStore) {
    LARGE_INTEGER start{};
    SetFilePointerEx(pdev->hNupStore, start, nullptr, FILE_BEGIN);
  }
}

BOOL OpenNupStoreFile(PDEV* pdev) {
  CloseStore(pdev);
  EmptyNupStore(pdev);
  WCHAR folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0) return FALSE;
  if (n > MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  WCHAR name[MAX_PATH];
  if (GetTempFileNameW(folder, u"pn", 0, name) == 0) return FALSE;
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileW(name);
    return Fail(error);
  }
  pdev->hNupStore = h;
  std::memcpy(pdev->nupStoreName, name, sizeof(name));
  return TRUE;
}

BOOL StoreNupPage(PDEV* pdev) {
  if (!IsNupDevice(pdev) || pdev->pageBits == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (pdev->hNupStore == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // A sheet that is not emptied after it filled would run the slots out; it is never reached
  // through the job flow, which flushes every full sheet.
  const DWORD capacity = static_cast<DWORD>(pdev->multipleUp) < PDEV_NUP_SLOTS ? pdev->multipleUp : PDEV_NUP_SLOTS;
  if (pdev->nupPageCount >= capacity) return Fail(ERROR_BUFFER_OVERFLOW);
  LONG w = pdev->printableWidthPx, h = pdev->printableHeightPx;
  if (w <= 0 || h <= 0 || Area(w, h) > pdev->pageBitsSize) return Fail(ERROR_INVALID_PARAMETER);

  // A page too small for its frame is stored without one.
  if (pdev->pageBorder) DrawPageBorder(pdev->pageBits, w, h, 8, 5, 0);
  LONG sheetW, sheetH;
  NupSheetSize(pdev, &sheetW, &sheetH);
  const LONG R = BytesPerRow(pdev->bitmapFormat, sheetW);
  const BYTE* image = pdev->pageBits;
  std::unique_ptr<BYTE[]> slotImage;
  LONG W = 0, H = 0;
  if (pdev->multipleUp == 2) {
    const DWORD fit = pdev->twoUpFit;
    if (fit == 1 || fit == 2) {
      // An upright page lies on its side, the two pages one above the other.
      if (!RotatePage90(pdev->pageBits, w, h, FALSE)) return FALSE;
      const LONG turnedW = h, turnedH = w;
      W = fit == 1 ? turnedW : R;
      H = fit == 1 ? sheetH / 2 : turnedH;
      if (W <= 0 || H <= 0 || W > R || H > sheetH) return Fail(ERROR_INVALID_PARAMETER);
      slotImage.reset(new (std::nothrow) BYTE[Area(W, H)]);
      if (!slotImage) return Fail(ERROR_NOT_ENOUGH_MEMORY);
      const BOOL centred = fit == 1 ? CenterRowsVertically(pdev->pageBits, turnedW, turnedH, slotImage.get(), H)
                                    : CenterRowsHorizontally(pdev->pageBits, turnedW, turnedH, slotImage.get(), W);
      if (!centred) return FALSE;
    } else if (fit == 3 || fit == 4) {
      // A landscape page stays upright on the sheet as fed.
      W = fit == 4 ? w : R;
      H = fit == 4 ? sheetH / 2 : h;
      if (W <= 0 || H <= 0 || W > R || H > sheetH) return Fail(ERROR_INVALID_PARAMETER);
      slotImage.reset(new (std::nothrow) BYTE[Area(W, H)]);
      if (!slotImage) return Fail(ERROR_NOT_ENOUGH_MEMORY);
      const BOOL centred = fit == 4 ? CenterRowsVertically(pdev->pageBits, w, h, slotImage.get(), H)
                                    : CenterRowsHorizontally(pdev->pageBits, w, h, slotImage.get(), W);
      if (!centred) return FALSE;
    } else {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    image = slotImage.get();
  } else {
    if (pdev->orientation == DMORIENT_LANDSCAPE) {
      if (!RotatePage90(pdev->pageBits, w, h, FALSE)) return FALSE;
      const LONG t = w;
      w = h;
      h = t;
    }
    W = BytesPerRow(pdev->bitmapFormat, w);
    H = h;
  }
  pdev->workWidth = sheetW;
  pdev->workHeight = sheetH;

  const ULONGLONG size = static_cast<ULONGLONG>(W) * static_cast<ULONGLONG>(H);
  if (size > 0xFFFFFFFFull - pdev->nupStoreOffset) return Fail(ERROR_FILE_TOO_LARGE);
  LARGE_INTEGER at;
  at.QuadPart = pdev->nupStoreOffset;
  if (!SetFilePointerEx(pdev->hNupStore, at, nullptr, FILE_BEGIN)) return FALSE;
  if (!WriteAll(pdev->hNupStore, image, static_cast<SIZE_T>(size))) return FALSE;
  NupSlot& slot = pdev->nupSlots[pdev->nupPageCount];
  slot.rowBytes = static_cast<DWORD>(W);
  slot.rows = static_cast<DWORD>(H);
  slot.size = static_cast<DWORD>(size);
  slot.fileOffset = pdev->nupStoreOffset;
  slot.orientation = static_cast<DWORD>(pdev->orientation);
  pdev->nupStoreOffset += static_cast<DWORD>(size);
  ++pdev->nupPageCount;
  return TRUE;
}

BOOL ComposeNupSheet(PDEV* pdev) {
  if (!IsNupDevice(pdev) || pdev->workBuffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  LONG sheetW, sheetH;
  NupSheetSize(pdev, &sheetW, &sheetH);
  const LONG R = BytesPerRow(pdev->bitmapFormat, sheetW), S = sheetH;
  if (R <= 0 || S <= 0) return Fail(ERROR_INVALID_PARAMETER);
  const SIZE_T sheetBytes = Area(R, S);
  std::memset(pdev->workBuffer, 255, sheetBytes);
  pdev->workWidth = sheetW;
  pdev->workHeight = sheetH;
  if (pdev->pageOrder < 1 || pdev->pageOrder > 6) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD count = pdev->nupPageCount;
  if (count == 0 || count > PDEV_NUP_SLOTS || pdev->nupSlots[0].rowBytes == 0) return Fail(ERROR_NO_DATA);
  // A pairing that would lay more or fewer cells across the sheet than it has takes the order
  // the count can be laid out with.
  const DWORD order = NupPageOrderFor(pdev->multipleUp, pdev->pageOrder);
  const NupLayout* layout =
      NupOrderTable(order, pdev->nupSlots[0].orientation == DMORIENT_LANDSCAPE, pdev->multipleUp == 4);
  if (layout == nullptr) return Fail(ERROR_INVALID_PARAMETER);

  // Every slot must describe data that really is in the store and lines that fit the sheet.
  for (DWORD i = 0; i < count; ++i) {
    const NupSlot& s = pdev->nupSlots[i];
    if (s.rowBytes == 0) continue;
    if (s.rows == 0 || static_cast<ULONGLONG>(s.rowBytes) * s.rows != s.size || s.rowBytes > static_cast<DWORD>(R) ||
        s.rows > static_cast<DWORD>(S) ||
        static_cast<ULONGLONG>(s.fileOffset) + s.size > pdev->nupStoreOffset)
      return Fail(ERROR_INVALID_DATA);
  }
  struct RowPlan {
    int cells;
    SHORT first;   // first slot of the row that holds a page, -1 for a white band
    LONG lines;
    LONG left, right;
  } plan[3];
  const LONG perSide = PagesPerSide(pdev);
  const LONG band = S / perSide;
  // White bands only move the rows below them; the rows that hold pages must end within the sheet.
  LONG top = 0, height = 0, needed = 0;
  for (int r = 0; r < 3; ++r) {
    RowPlan& p = plan[r];
    p.cells = CellsInRow(layout->rows[r]);
    p.first = -1;
    p.lines = 0;
    p.left = p.right = 0;
    if (p.cells == 0) continue;
    for (int c = 0; c < p.cells && p.first < 0; ++c)
      if (HoldsPage(pdev, layout->rows[r][c])) p.first = layout->rows[r][c];
    if (p.first < 0) {
      height += band;
      continue;
    }
    const LONG b = static_cast<LONG>(pdev->nupSlots[p.first].rowBytes);
    const LONG c = static_cast<LONG>(pdev->nupSlots[p.first].rows);
    LONG line = 0;
    for (int k = 0; k < p.cells; ++k) {
      const SHORT slot = layout->rows[r][k];
      line += HoldsPage(pdev, slot) ? static_cast<LONG>(pdev->nupSlots[slot].rowBytes) : b;
    }
    if (line > R) return Fail(ERROR_INVALID_DATA);
    // The pages of the sheet are centred across it, and (from the first row's size) down it.
    const LONG spare = R - line;
    p.left = spare / 2;
    p.right = spare - p.left;
    p.lines = c;
    const LONG dy = static_cast<LONG>(perSide) * c - S;
    if (r == 0 && dy < 0) top = -dy / 2;
    height += c;
    needed = height;
  }
  if (needed > S - top) return Fail(ERROR_INVALID_DATA);

  // Each page's lines are read in blocks and copied to their cell, line by line down the row.
  const DWORD blockBytes = static_cast<DWORD>(R) > kReadBlock ? static_cast<DWORD>(R) : kReadBlock;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[blockBytes]);
  if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  SIZE_T rowStart = Area(R, top);
  for (int r = 0; r < 3; ++r) {
    const RowPlan& p = plan[r];
    if (p.cells == 0) continue;
    if (p.first < 0) {
      rowStart += Area(band, R);
      continue;
    }
    const LONG b = static_cast<LONG>(pdev->nupSlots[p.first].rowBytes);
    LONG x = p.left;
    for (int k = 0; k < p.cells; ++k) {
      const SHORT slot = layout->rows[r][k];
      if (!HoldsPage(pdev, slot)) {
        x += b;  // a white cell
        continue;
      }
      const NupSlot& s = pdev->nupSlots[slot];
      // A page shorter than the first of its row leaves the rest of its cell white.
      const DWORD lines = s.rows < static_cast<DWORD>(p.lines) ? s.rows : static_cast<DWORD>(p.lines);
      const DWORD perBlock = blockBytes / s.rowBytes;
      for (DWORD l0 = 0; l0 < lines; l0 += perBlock) {
        const DWORD n = lines - l0 < perBlock ? lines - l0 : perBlock;
        if (!ReadAllAt(pdev->hNupStore, static_cast<ULONGLONG>(s.fileOffset) + static_cast<ULONGLONG>(l0) * s.rowBytes,
                       block.get(), n * s.rowBytes)) {
          const DWORD error = GetLastError();
          std::memset(pdev->workBuffer, 255, sheetBytes);
          return Fail(error);
        }
        for (DWORD i = 0; i < n; ++i)
          std::memcpy(pdev->workBuffer + rowStart + Area(R, static_cast<LONG>(l0 + i)) + x, block.get() + static_cast<SIZE_T>(i) * s.rowBytes,
                      s.rowBytes);
      }
      x += static_cast<LONG>(s.rowBytes);
    }
    rowStart += Area(p.lines, R);
  }
  return TRUE;
}

DWORD FlushNupSheet(PDEV* pdev, DWORD mode) {
  const DWORD n = pdev->nupPageCount;
  const bool compose = mode == 1 ? n >= static_cast<DWORD>(pdev->multipleUp) || n >= PDEV_NUP_SLOTS : n > 0;
  if (!compose) return NUP_SHEET_NONE;
  const BOOL ok = ComposeNupSheet(pdev);
  const DWORD error = GetLastError();
  EmptyNupStore(pdev);
  SetLastError(error);
  return ok ? NUP_SHEET_READY : NUP_SHEET_FAILED;
}
