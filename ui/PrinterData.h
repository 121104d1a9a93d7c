// The interface DLL's own values in the printer's data store, each a pair: a REG_DWORD holding the
// byte size and a REG_BINARY holding the bytes.
#pragma once

#include "win/base.h"
#include "win/spooler.h"

// Kinds of pairs: the driver's version record, and the per-user copy of the default DEVMODE.
constexpr DWORD kPrinterDataVersion = 0;
constexpr DWORD kPrinterDataUserDevmode = 2;

// The driver's version record, "PrinterData".
struct PrinterDataRecord {
  WORD Version;
  WORD Size;
  DWORD Reserved;
};
static_assert(sizeof(PrinterDataRecord) == 8);
constexpr WORD kPrinterDataRecordVersion = 0x600;

// out (at least 32 characters): the first 31 characters of the calling thread's user name, or empty.
void GetUserNameSuffix(LPWSTR out);
// Writes the size value, then the data value; TRUE when both were written. When the data can't be
// written, the size value is put back as it was, so the two stay in step.
BOOL SavePrinterDataBlob(HANDLE printer, const void* data, DWORD size, DWORD kind);
// The data value in a new buffer (free it with FreePrinterDataBlob), or nullptr when the pair is
// missing, its size is 0 or the data value does not hold exactly that many bytes.
BYTE* LoadPrinterDataBlob(HANDLE printer, DWORD* size, DWORD kind);
void FreePrinterDataBlob(BYTE* blob);
// Brings "PrinterData" to the current version record; never reads beyond the bytes stored.
BOOL UpgradePrinterData(HANDLE printer);
// The printer's PRINTER_INFO_2W in a new buffer (free it with FreePrinterDataBlob), or nullptr.
PRINTER_INFO_2W* GetPrinterInfo(HANDLE printer);
