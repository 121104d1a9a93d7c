#include "ui/PrinterData.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "ui/DllModule.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

struct PairNames {
  WCHAR size[256];
  WCHAR data[256];
};

bool NamesOf(DWORD kind, PairNames& names) {
  const char16_t* sizeName;
  const char16_t* dataName;
  bool perUser = false;
  switch (kind) {
    case kPrinterDataVersion:
      sizeName = u"PrinterDataSize";
      dataName = u"PrinterData";
      break;
    case kPrinterDataUserDevmode:
      sizeName = u"PrivateDevmodeDataSize";
      dataName = u"PrivateDevmodeData";
      perUser = true;
      break;
    default:
      return false;
  }
  StringCchCopyW(names.size, 256, sizeName);
  StringCchCopyW(names.data, 256, dataName);
  if (perUser) {
    WCHAR suffix[32];
    GetUserNameSuffix(suffix);
    StringCchCatW(names.size, 256, suffix);
    StringCchCatW(names.data, 256, suffix);
  }
  return true;
}

}  // namespace

void GetUserNameSuffix(LPWSTR out) {
  out[0] = 0;
  WCHAR name[257] = {};
  DWORD chars = 257;
  if (!GetUserNameW(name, &chars)) return;
  lstrcpynW(out, name, 32);
}

BOOL SavePrinterDataBlob(HANDLE printer, const void* data, DWORD size, DWORD kind) {
  PairNames names;
  if (!NamesOf(kind, names) || (!data && size)) return FALSE;
  // The size value as it stands, to put back should the data not be written.
  DWORD oldSize = 0, type = 0, needed = 0;
  bool hadSize = GetPrinterDataW(printer, names.size, &type, reinterpret_cast<LPBYTE>(&oldSize), sizeof oldSize,
                                 &needed) == ERROR_SUCCESS;
  if (SetPrinterDataW(printer, names.size, REG_DWORD, reinterpret_cast<LPBYTE>(&size), sizeof size) != ERROR_SUCCESS)
    return FALSE;
  if (SetPrinterDataW(printer, names.data, REG_BINARY, static_cast<LPBYTE>(const_cast<void*>(data)), size) ==
      ERROR_SUCCESS)
    return TRUE;
  if (hadSize)
    SetPrinterDataW(printer, names.size, type, reinterpret_cast<LPBYTE>(&oldSize), sizeof oldSize);
  else
    DeletePrinterDataW(printer, names.size);
  return FALSE;
}

BYTE* LoadPrinterDataBlob(HANDLE printer, DWORD* size, DWORD kind) {
  PairNames names;
  if (!NamesOf(kind, names)) return nullptr;
  DWORD bytes = 0, type = 0, needed = 0;
  if (GetPrinterDataW(printer, names.size, &type, reinterpret_cast<LPBYTE>(&bytes), sizeof bytes, &needed) !=
          ERROR_SUCCESS ||
      bytes == 0)
    return nullptr;
  BYTE* blob = new (std::nothrow) BYTE[bytes];
  if (!blob) return nullptr;
  if (GetPrinterDataW(printer, names.data, &type, blob, bytes, &needed) != ERROR_SUCCESS || needed != bytes) {
    delete[] blob;
    return nullptr;
  }
  if (size) *size = bytes;
  return blob;
}

void FreePrinterDataBlob(BYTE* blob) { delete[] blob; }

BOOL UpgradePrinterData(HANDLE printer) {
  PrinterDataRecord record{kPrinterDataRecordVersion, sizeof(PrinterDataRecord), 0};
  DWORD stored = 0;
  if (BYTE* old = LoadPrinterDataBlob(printer, &stored, kPrinterDataVersion)) {
    // Only the bytes that are there: a shorter value reads as zeros beyond its end.
    PrinterDataRecord read{};
    std::memcpy(&read, old, std::min<DWORD>(stored, sizeof read));
    FreePrinterDataBlob(old);
    if (read.Version < kPrinterDataRecordVersion) {
      record = PrinterDataRecord{};
      std::memcpy(&record, &read, std::min<size_t>({read.Size, sizeof record, stored}));
      record.Version = kPrinterDataRecordVersion;
      record.Size = sizeof(PrinterDataRecord);
    } else {
      record = read;
    }
  }
  return SavePrinterDataBlob(printer, &record, sizeof record, kPrinterDataVersion);
}

PRINTER_INFO_2W* GetPrinterInfo(HANDLE printer) {
  DWORD needed = 0;
  BYTE* buffer = nullptr;
  if (!GetPrinterW(printer, 2, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > 0) {
    buffer = new (std::nothrow) BYTE[needed];
    if (buffer && GetPrinterW(printer, 2, buffer, needed, &needed)) return reinterpret_cast<PRINTER_INFO_2W*>(buffer);
  }
  DWORD error = GetLastError();
  delete[] buffer;
  DebugTrace("Registry_GetHL fail, level:%d, error code is %d\n", 2, static_cast<int>(error));
  return nullptr;
}
