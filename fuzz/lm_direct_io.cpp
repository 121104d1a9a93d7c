// The side channel's shared section as any bytes: attaching checks the layout without reading
// outside the section, and every request is answered without the port touching memory outside it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lm/zlms.h"
#include "plat/machine.h"
#include "plat/objects.h"

namespace {

constexpr DWORD kSize = 8192;

std::filesystem::path g_machine;
void RemoveMachine() {
  std::error_code ec;
  std::filesystem::remove_all(g_machine, ec);
}

// The port below: writes are taken, reads answer a few bytes.
BOOL WINAPI Write(HANDLE, LPBYTE, DWORD size, LPDWORD written) {
  *written = size;
  return TRUE;
}
BOOL WINAPI Read(HANDLE, LPBYTE buffer, DWORD size, LPDWORD read) {
  *read = size < 4 ? size : 4;
  std::memset(buffer, 'r', *read);
  return TRUE;
}

ZlmPortContext g_context;
HANDLE g_section;
BYTE* g_view;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-lmdio-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  g_machine = tmpl;
  atexit(RemoveMachine);
  plat::UseMachine(tmpl);
  zlmsSetSpoolerCalls(ZlmSpoolerCalls{});
  g_context.Signature = ZLM_SIGNATURE;
  g_context.lowerTable.pfnWritePort = Write;
  g_context.lowerTable.pfnReadPort = Read;
  if (!zlmsInitState(&g_context, u"USB001", u"P1")) abort();
  if (!plat::CreateObjectDirectory(u"Qiijrk")) abort();
  g_section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, DIRECT_IO_SECTION_NAME);
  g_view = g_section ? static_cast<BYTE*>(MapViewOfFile(g_section, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
  if (!g_view) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::memset(g_view, 0, kSize);
  std::memcpy(g_view, data, size < kSize ? size : kSize);
  auto* buffer = reinterpret_cast<DirectIoSharedBuffer*>(g_view);
  // Whatever event names the input holds exist, so that attaching gets as far as the layout lets it.
  // (An application that names one event twice can stall its own exchange: not this target's case.)
  std::vector<std::string> names;
  for (const CHAR* field : {buffer->readRequestEvent, buffer->readDoneEvent, buffer->writeRequestEvent,
                            buffer->writeDoneEvent, buffer->abortEvent}) {
    const void* end = std::memchr(field, 0, 260);
    if (!end || end == field) continue;
    std::string name(field, static_cast<const CHAR*>(end));
    for (const std::string& other : names)
      if (other == name) return 0;
    names.push_back(name);
  }
  std::vector<HANDLE> events;
  for (const std::string& name : names)
    if (HANDLE e = CreateEventA(nullptr, TRUE, TRUE, name.c_str())) events.push_back(e);
  if (size >= 8) buffer->processId = GetCurrentProcessId();
  std::string job(reinterpret_cast<const char*>(g_view) + 1348, strnlen(reinterpret_cast<const char*>(g_view) + 1348, kSize - 1348));
  std::u16string document(job.begin(), job.end());
  if (DirectIoInfo* info = openBackdoor(&g_context, DIRECT_IO_SECTION_NAME, document.c_str())) {
    // Every event is set: each loop serves one request, then sees the abort.
    g_context.zlms.sideChannel = info;
    zlmsRunBackdoor(info, &g_context);
    g_context.zlms.sideChannel = nullptr;
    closeBackdoor(info);
  }
  for (HANDLE e : events) CloseHandle(e);
  return 0;
}
