// N-up composition: the logical pages of a sheet wait in a temporary store file until the sheet is
// full or the job ends, then they are laid out on the sheet in workBuffer, in the cells the page
// order gives them.
#pragma once

#include "render/pdev.h"
#include "win/base.h"

// Where a sheet's pages go: the rows of cells from the top of the sheet, each listing the slots
// (logical pages of the sheet, from 0) from left to right; -1 ends a row or stands for no row.
struct NupLayout {
  SHORT rows[3][3];
};

// The layout of a page order (1..6) for the orientation of the sheet's first page and whether the
// sheet is 4-up; null for an order outside 1..6.
const NupLayout* NupOrderTable(DWORD pageOrder, BOOL firstPageLandscape, BOOL fourUp);

// 2 for 2-up and 4-up, 3 for 9-up, else 1.
LONG PagesPerSide(const PDEV* pdev);
BOOL IsNupDevice(const PDEV* pdev);
// The page order a sheet of this many pages can be laid out with: orders 1 and 2 place two pages,
// 3 to 6 grids of four or nine; any other pairing takes 1 (2-up) or 3.
DWORD NupPageOrderFor(SHORT multipleUp, DWORD pageOrder);
// The sheet in the direction of feed, whatever the orientation of its pages.
void NupSheetSize(const PDEV* pdev, LONG* width, LONG* height);

// Creates the job's store file anew (any earlier one is closed and deleted) and empties the store.
BOOL OpenNupStoreFile(PDEV* pdev);
// Stores the logical page drawn in pageBits as the next slot of the sheet. FALSE when the page
// cannot be turned or written, or the sheet holds no room for it; nothing is recorded then.
BOOL StoreNupPage(PDEV* pdev);
// Lays the stored pages out on the sheet in workBuffer. FALSE, with the sheet white, when the page
// order is unknown, a slot does not describe data that is in the store or would not fit the sheet,
// or the store cannot be read.
BOOL ComposeNupSheet(PDEV* pdev);

#define NUP_SHEET_NONE 0    // nothing to emit yet
#define NUP_SHEET_READY 1   // a composed sheet waits in workBuffer
#define NUP_SHEET_FAILED 2  // the sheet could not be composed; its pages were dropped
// mode 1 (a page was sent) composes a full sheet; modes 2 (end of document) and 3 (reset) compose
// whatever is stored. The store is emptied after every composition, failed or not, so that it
// never holds more than one sheet.
DWORD FlushNupSheet(PDEV* pdev, DWORD mode);
// Empties the store: no slot in use, the file written again from its start.
void EmptyNupStore(PDEV* pdev);
