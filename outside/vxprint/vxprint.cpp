// The maker's print processor "Varnex Print Processor": one data type, RAW, passed on unchanged.
#include <cstring>
#include <new>
#include <string>

#include "outside/vxprint/PrintProcessor.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

constexpr const char16_t kRaw[] = u"RAW";
constexpr DWORD kSignature = 0x50525856;  // "VXRP"

struct Processor {
  DWORD signature = kSignature;
  HANDLE printer = nullptr;
  std::u16string printerName;
  DWORD jobId = 0;
  bool paused = false;
  bool cancelled = false;
};

bool IsRaw(LPCWSTR datatype) {
  if (!datatype) return false;
  std::u16string_view d(datatype);
  if (d.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if ((d[i] & ~0x20) != kRaw[i]) return false;
  return true;
}

Processor* FromHandle(HANDLE h) {
  auto* p = static_cast<Processor*>(h);
  if (!p || p->signature != kSignature) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p;
}

}  // namespace

// Level 1 only; the records first, the names at the end of the buffer, as the spooler packs them.
VX_EXPORT BOOL WINAPI EnumPrintProcessorDatatypesW(LPWSTR pName, LPWSTR pPrintProcessorName, DWORD Level,
                                                   LPBYTE pDatatypes, DWORD cbBuf, LPDWORD pcbNeeded,
                                                   LPDWORD pcReturned) {
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbNeeded = 0;
  *pcReturned = 0;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const DWORD need = static_cast<DWORD>(sizeof(DATATYPES_INFO_1W) + sizeof kRaw);
  *pcbNeeded = need;
  if (!pDatatypes || cbBuf < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* name = reinterpret_cast<LPWSTR>(pDatatypes + cbBuf - sizeof kRaw);
  std::memcpy(name, kRaw, sizeof kRaw);
  reinterpret_cast<DATATYPES_INFO_1W*>(pDatatypes)->pName = name;
  *pcReturned = 1;
  return TRUE;
}

VX_EXPORT HANDLE WINAPI OpenPrintProcessor(LPWSTR pPrinterName, PPRINTPROCESSOROPENDATA pPrintProcessorOpenData) {
  if (!pPrinterName || !*pPrinterName || !pPrintProcessorOpenData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsRaw(pPrintProcessorOpenData->pDatatype)) {
    SetLastError(ERROR_INVALID_DATATYPE);
    return nullptr;
  }
  auto* p = new (std::nothrow) Processor;
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  p->printerName = pPrinterName;
  p->jobId = pPrintProcessorOpenData->JobId;
  if (!OpenPrinterW(pPrinterName, &p->printer, nullptr)) {
    DWORD error = GetLastError();
    delete p;
    SetLastError(error);
    return nullptr;
  }
  return p;
}

// The job's data is read through the job's own printer name ("<printer>, Job <id>") with
// ReadPrinter and written to the printer unchanged. This spooler offers neither a job's printer
// name nor ReadPrinter: it sends jobs to their ports itself, so the document cannot be played here.
VX_EXPORT BOOL WINAPI PrintDocumentOnPrintProcessor(HANDLE hPrintProcessor, LPWSTR pDocumentName) {
  Processor* p = FromHandle(hPrintProcessor);
  if (!p) return FALSE;
  if (p->cancelled) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return FALSE;
  }
  std::string id = std::to_string(p->jobId);
  std::u16string jobName = p->printerName + u", Job " + std::u16string(id.begin(), id.end());
  HANDLE job = nullptr;
  if (!OpenPrinterW(jobName.data(), &job, nullptr)) return FALSE;
  ClosePrinter(job);
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

VX_EXPORT BOOL WINAPI ControlPrintProcessor(HANDLE hPrintProcessor, DWORD Command) {
  Processor* p = FromHandle(hPrintProcessor);
  if (!p) return FALSE;
  switch (Command) {
    case JOB_CONTROL_PAUSE:
      p->paused = true;
      return TRUE;
    case JOB_CONTROL_RESUME:
      p->paused = false;
      return TRUE;
    case JOB_CONTROL_CANCEL:
      p->cancelled = true;
      p->paused = false;
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

VX_EXPORT BOOL WINAPI ClosePrintProcessor(HANDLE hPrintProcessor) {
  Processor* p = FromHandle(hPrintProcessor);
  if (!p) return FALSE;
  if (p->printer) ClosePrinter(p->printer);
  p->signature = 0;
  delete p;
  return TRUE;
}

// RAW data is passed on as it is: one page per sheet, in the order written, one copy.
VX_EXPORT DWORD WINAPI GetPrintProcessorCapabilities(LPWSTR pValueName, DWORD dwAttributes, LPBYTE pData,
                                                     DWORD nSize, LPDWORD pcbNeeded) {
  if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
  *pcbNeeded = sizeof(PRINTPROCESSOR_CAPS_1);
  if (!IsRaw(pValueName)) return ERROR_INVALID_DATATYPE;
  if (!pData || nSize < sizeof(PRINTPROCESSOR_CAPS_1)) return ERROR_INSUFFICIENT_BUFFER;
  PRINTPROCESSOR_CAPS_1 caps{1, 1, NORMAL_PRINT, 1};
  std::memcpy(pData, &caps, sizeof caps);
  return ERROR_SUCCESS;
}
