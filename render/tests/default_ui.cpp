// The tests' stand-in for the printer interface DLL: DocumentProperties answers a whole driver
// DEVMODE of Letter paper with a print density out of range, as a printer's stored default might
// hold it.
#include <cstring>

#include "shared/devmode.h"
#include "win/base.h"
#include "win/spooler.h"

VX_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* dph = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
  if (info || !dph || dph->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) return -1;
  if (dph->fMode == 0 || !dph->pdmOut) return DRIVER_DEVMODE_SIZE;
  if (dph->cbOut < DRIVER_DEVMODE_SIZE) return -1;
  DriverDevmode dm;
  std::memset(&dm, 0, sizeof(dm));
  dm.Public.dmSpecVersion = DM_SPECVERSION;
  dm.Public.dmDriverVersion = DRIVER_DM_VERSION;
  dm.Public.dmSize = sizeof(DEVMODEW);
  dm.Public.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  dm.Public.dmOrientation = DMORIENT_PORTRAIT;
  dm.Public.dmPaperSize = DMPAPER_LETTER;
  dm.Public.dmCopies = 2;
  dm.Public.dmPrintQuality = 600;
  dm.Private.PrivSignature = PRIV_SIGNATURE;
  dm.Private.MultipleUp = 1;
  dm.Private.ZoomPercent = 100;
  dm.Private.Thickness = 9;
  std::memcpy(dph->pdmOut, &dm, sizeof(dm));
  return IDOK;
}
