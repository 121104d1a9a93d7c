// The stream's two real destinations: the printer handle GDI gave the device, and the copy spool
// file. Refused printer writes are retried by WritePrinterRetry; the pause between them is Sleep.
#pragma once

#include "render/stream.h"
#include "win/base.h"

class PrinterSink : public StreamSink {
 public:
  explicit PrinterSink(HANDLE hPrinter) : hPrinter_(hPrinter) {}
  BOOL Write(const BYTE* data, DWORD length, DWORD* written) override;
  void Pause(DWORD milliseconds) override;

 private:
  HANDLE hPrinter_;
};

class FileSink : public StreamSink {
 public:
  explicit FileSink(HANDLE hFile) : hFile_(hFile) {}
  BOOL Write(const BYTE* data, DWORD length, DWORD* written) override;
  void Pause(DWORD milliseconds) override;

 private:
  HANDLE hFile_;
};
