// The papers the driver knows: the fixed table in 600-dpi pixels, the language strings that name
// them, the paper sources, and the lookups that turn a paper id into a size.
#pragma once

#include "shared/devmode.h"
#include "win/base.h"

constexpr int kPaperCount = 28;
constexpr int kPaperMargin = 95;          // pixels on each side of every paper
constexpr SHORT kDefaultCustomWidth = 4960;   // a custom id without a stored record: A4
constexpr SHORT kDefaultCustomHeight = 7015;
constexpr int kCustomPaperReportLimit = 20;   // custom papers the capability answers have room for
constexpr int kLastCustomPaperId = 319;       // the custom ids a DEVMODE may carry: 288..319

// One row: id, portrait width and height, the four portrait margins, then the landscape size and
// margins (width and height exchanged).
struct PaperPixelRow {
  SHORT PaperId;
  SHORT Width;
  SHORT Height;
  SHORT Margins[4];
  SHORT LandscapeWidth;
  SHORT LandscapeHeight;
  SHORT LandscapeMargins[4];
};
static_assert(sizeof(PaperPixelRow) == 26);

struct PaperNameId {
  SHORT PaperId;
  UINT StringId;
};

struct PaperBin {
  WORD Bin;
  UINT StringId;
};

extern const PaperPixelRow PaperPixelTable[kPaperCount];
extern const PaperNameId PaperNameIds[kPaperCount];
extern const PaperBin PaperBins[2];

// What LookupPaperPixels hands out: the portrait size and the four margins, 600-dpi pixels.
struct PaperSizeRecord {
  SHORT Width;
  SHORT Height;
  SHORT Margins[4];
};

// Pixels at 600 dpi to tenths of a millimetre, rounded.
inline LONG PixelsToTenthMm(LONG pixels) { return static_cast<LONG>(pixels * 254.0 / 600 + 0.5); }

// The table row of a paper id, or nullptr.
const PaperPixelRow* FindPaperRow(LONG paperId);
// The portrait size of a paper. Ids below 288 come from the table (an unknown id leaves out as it
// was); a custom id takes its stored record when privatePart is given and the record is found,
// else 4960 x 7015. The orientation is not used, nor what privatePart holds. Answers 0.
int LookupPaperPixels(const PrivateDevmode* privatePart, LONG paperId, SHORT orientation, PaperSizeRecord* out);
// The user's stored custom paper with that id.
BOOL LookupCustomPaper(LONG paperId, CustomPaperRecord* out);
// The user's stored custom papers in store order, at most max of them (entries of another size are
// skipped). The settings file is only read: a query never creates or rewrites it.
int ReadStoredCustomPapers(CustomPaperRecord* out, int max);
