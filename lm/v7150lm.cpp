#include "lm/v7150lm.h"

#include <cassert>
#include <cstring>

ZlmpStatus* lmPortStatus(ZlmPortContext* context) {
  assert(zlmsProductData(context) != nullptr);
  ZlmpStatus* status = nullptr;
  std::memcpy(&status, zlmsProductData(context), sizeof status);
  return status;
}

BOOL lmGetConfig(ULONG_PTR argument, ZlmSetConfig setConfig) {
  char path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) path[0] = 0;
  std::strcat(path, "\\vx7200sm.exe");
  MonitorConfig config{};
  config.size = sizeof config;
  config.statusMonitorPath = path;
  config.creationFlags = CREATE_NEW_CONSOLE;
  config.portDataSize = sizeof(ZlmpStatus*);
  config.portCreate = lmPortCreate;
  config.portDestroy = lmPortDestroy;
  config.jobStart = lmJobReset;
  config.jobEnd = lmJobEnd;
  config.jobHeader = lmJobHeader;
  return setConfig(argument, &config);
}

BOOL lmPortCreate(ZlmPortContext* context) {
  ZlmpStatusConfig config{};
  config.flush = lmFlushPrinter;
  ZlmpStatus* status = zlmpCreate(context, &config);
  if (status == nullptr) return 0;
  std::memcpy(zlmsProductData(context), &status, sizeof status);
  return 1;
}

BOOL lmPortDestroy(ZlmPortContext* context) {
  zlmpDestroy(lmPortStatus(context));
  std::memset(zlmsProductData(context), 0, sizeof(ZlmpStatus*));
  return 1;
}

BOOL lmJobReset(ZlmPortContext* context) {
  zlmpResetJob(lmPortStatus(context), nullptr);
  return 1;
}

DWORD lmJobHeader(ZlmPortContext* context) {
  ZlmpStatus* status = lmPortStatus(context);
  DWORD result = zlmpWriteJobHeader(context, status, status->extra);
  if (status->extra != nullptr) LocalFree(status->extra);
  status->extra = nullptr;
  return result;
}

BOOL lmJobEnd(ZlmPortContext* context) {
  return zlmpEndJob(context, lmPortStatus(context), ZLMP_PAGECOUNT_QUERY, TRUE);
}

BOOL lmFlushPrinter(ZlmPortContext* context) {
  // Zeros end whatever partial page the printer holds; the UEL then ends its job.
  void* zeros = LocalAlloc(LPTR, ZLMP_FLUSH_BYTES);
  if (zeros != nullptr) {
    zlmpWritePrinter(context, zeros, ZLMP_FLUSH_BYTES);
    LocalFree(zeros);
  }
  zlmpWritePrinter(context, ZLMP_UEL, ZLMP_UEL_SIZE);
  return 1;
}
