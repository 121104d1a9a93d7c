// Status pipe records as any bytes: the record reader keeps to its buffer, skips what it cannot
// keep, and the payload helpers never read past what arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared/StatusPipe.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
};

BOOL ReadExact(void* source, void* buffer, DWORD length) {
  auto* s = static_cast<Source*>(source);
  if (length > s->size) return FALSE;
  std::memcpy(buffer, s->data, length);
  s->data += length;
  s->size -= length;
  return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source source{data, size};
  StatusPipeHeader header;
  BYTE payload[64];
  DWORD got = 0;
  while (zlmsReadStatusRecordEx(ReadExact, &source, &header, payload, sizeof payload, &got)) {
    if (got > sizeof payload || got > header.Length) abort();
    DWORD value = 0;
    zlmsRecordValue(payload, got, &value);
    WCHAR text[8];
    CHAR narrow[8];
    DWORD n = zlmsRecordTextW(payload, got, header.Subtype % 8, text, 8);
    if (n >= 8 || text[n] != 0) abort();
    n = zlmsRecordTextA(payload, got, header.Category % 8, narrow, 8);
    if (n >= 8 || narrow[n] != 0) abort();
  }
  return 0;
}
