#include "render/sinks.h"

#include "win/ddi.h"
#include "win/kernel.h"

BOOL PrinterSink::Write(const BYTE* data, DWORD length, DWORD* written) {
  DWORD done = 0;
  BOOL ok = EngWritePrinter(hPrinter_, const_cast<BYTE*>(data), length, &done);
  if (written) *written = done;
  return ok;
}

void PrinterSink::Pause(DWORD milliseconds) { Sleep(milliseconds); }

BOOL FileSink::Write(const BYTE* data, DWORD length, DWORD* written) {
  DWORD done = 0;
  BOOL ok = WriteFile(hFile_, data, length, &done, nullptr);
  if (written) *written = done;
  return ok;
}

void FileSink::Pause(DWORD milliseconds) { Sleep(milliseconds); }
