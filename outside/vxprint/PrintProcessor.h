// What a print processor and the spooler hand each other: the open data of a job and the
// capabilities record.
#pragma once

#include "win/base.h"
#include "win/spooler.h"

struct PRINTPROCESSOROPENDATA {
  LPDEVMODEW pDevMode;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  LPWSTR pDocumentName;
  DWORD JobId;
  LPWSTR pOutputFile;
  LPWSTR pPrinterName;
};
using PPRINTPROCESSOROPENDATA = PRINTPROCESSOROPENDATA*;

struct PRINTPROCESSOR_CAPS_1 {
  DWORD dwLevel;
  DWORD dwNupOptions;
  DWORD dwPageOrderFlags;
  DWORD dwNumberOfCopies;
};
static_assert(sizeof(PRINTPROCESSOR_CAPS_1) == 16);

#define NORMAL_PRINT 0x00000000u
#define REVERSE_PRINT 0x00000001u
