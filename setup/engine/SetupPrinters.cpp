// The test whether a printer of the machine already uses a driver of the family.
#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupUtil.h"
#include "win/spooler.h"

BOOL IsFamilyDriverInstalled() {
  ConfigRowList models;
  QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
  DWORD needed = 0, count = 0;
  if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return FALSE;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return FALSE;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!printers[i].pDriverName) continue;
    for (const ConfigRow& model : models)
      if (std::u16string(printers[i].pDriverName) == model.text) return TRUE;
  }
  return FALSE;
}
