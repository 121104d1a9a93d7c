// The printer's replies as any bytes, in reads of any size: the status reader cuts and parses
// them without reading outside its buffer, and always makes progress.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "lm/v7150lm.h"
#include "lm/zlmpstat.h"
#include "plat/machine.h"

namespace {

std::filesystem::path g_machine;
void RemoveMachine() {
  std::error_code ec;
  std::filesystem::remove_all(g_machine, ec);
}

struct Source {
  const uint8_t* data;
  size_t size;
  size_t chunk;
} g_source;

BOOL ReadSource(ZlmPortContext*, BYTE* buffer, DWORD room, DWORD* read) {
  *read = 0;
  if (g_source.size == 0) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  size_t n = g_source.chunk < g_source.size ? g_source.chunk : g_source.size;
  if (n > room) n = room;
  std::memcpy(buffer, g_source.data, n);
  g_source.data += n;
  g_source.size -= n;
  *read = static_cast<DWORD>(n);
  return TRUE;
}

ZlmPortContext* g_context;
ZlmpStatus* g_status;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-lm-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  g_machine = tmpl;
  atexit(RemoveMachine);
  plat::UseMachine(tmpl);
  // A port with no status pipe and no spooler: records and commands go nowhere.
  zlmsSetSpoolerCalls(ZlmSpoolerCalls{});
  static ZlmPortContext context;
  context.Signature = ZLM_SIGNATURE;
  if (!zlmsInitState(&context, u"USB001", u"P1")) abort();
  context.zlms.portType = ZLMS_PORT_STATUS;
  context.zlms.jobId = 57;
  g_context = &context;
  ZlmpStatusConfig config{};
  g_status = zlmpCreate(&context, &config);
  if (g_status == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  g_source = {data + 1, size - 1, static_cast<size_t>(data[0]) * 37 + 1};
  zlmpResetJob(g_status, nullptr);
  static const char kMarker[] = "@PJL ECHO SYNC1A2B\r\n";
  g_status->syncMarker = (data[0] & 1) ? kMarker : nullptr;
  size_t reads = 0;
  BOOL stop = FALSE;
  while (!stop && zlmpReadLoop(g_status, ReadSource, g_context, 1, 0)) {
    while (!stop && zlmpSplitReply(g_status, zlmpParseStatus, &stop)) {
    }
    zlmpDropOverlong(g_status);
    if (g_status->fill >= ZLMP_READ_BUFFER) abort();
    // Every read takes at least one byte, so the loop ends with the input.
    if (++reads > size) abort();
  }
  return 0;
}
