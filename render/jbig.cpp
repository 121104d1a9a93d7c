#include "render/jbig.h"

#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <jbig.h>
}

#include "render/locks.h"
#include "render/stream.h"

namespace {

// One encoding at a time in the process: the encoder's working memory is several times the page.
class EncoderSection {
 public:
  EncoderSection() { EnterCriticalSection(&EncoderLock); }
  ~EncoderSection() { LeaveCriticalSection(&EncoderLock); }
  EncoderSection(const EncoderSection&) = delete;
  EncoderSection& operator=(const EncoderSection&) = delete;
};

}  // namespace

DWORD JbigRawSize(DWORD width, DWORD height) {
  ULONGLONG bytes = static_cast<ULONGLONG>((width + 7) / 8) * height;
  if (bytes == 0 || bytes > 0x7FFFFFFFull) return 0;
  return static_cast<DWORD>(bytes);
}

void JbigSink(unsigned char* data, size_t length, void* opaque) {
  JbigSinkBuffer* sink = static_cast<JbigSinkBuffer*>(opaque);
  if (sink->headerLeft > 0) {
    size_t drop = length < sink->headerLeft ? length : sink->headerLeft;
    sink->headerLeft -= static_cast<DWORD>(drop);
    data += drop;
    length -= drop;
  }
  if (length == 0 || sink->overflow) return;
  if (length > sink->capacity - sink->total) {
    sink->overflow = TRUE;
    return;
  }
  std::memcpy(sink->buffer + sink->total, data, length);
  sink->total += length;
}

BOOL EncodeJbig(DWORD width, DWORD height, BYTE* plane, JbigSinkBuffer* sink) {
  std::unique_ptr<unsigned char*[]> planes(new (std::nothrow) unsigned char*[1]);
  if (!planes) return FALSE;
  planes[0] = plane;
  jbg_enc_state state;
  jbg_enc_init(&state, width, height, 1, planes.get(), JbigSink, sink);
  jbg_enc_layers(&state, 0);
  jbg_enc_lrange(&state, 0, -1);
  jbg_enc_options(&state, JBIG_ORDER, JBIG_OPTIONS, JBIG_STRIPE_LINES, 0, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  return TRUE;
}

DWORD EncodeBand(RasterParams* params, BYTE* out, SIZE_T capacity) {
  if (params == nullptr || params->raster == nullptr || out == nullptr || params->width % 8 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD raw = JbigRawSize(params->width, params->height);
  if (raw == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!RendererLocksCreated()) {
    // The driver is not enabled: there is no lock to serialise the encoder with.
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  EncoderSection section;
  // The encoder gets its own copy of the image.
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[raw]);
  if (!copy) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::memcpy(copy.get(), params->raster, raw);
  JbigSinkBuffer sink{out, capacity, 0, JBIG_BIH_SIZE, FALSE};
  if (!EncodeJbig(params->width, params->height, copy.get(), &sink)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (sink.overflow || sink.headerLeft != 0 || sink.total == 0 || sink.total > 0xFFFFFFFFull) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  return static_cast<DWORD>(sink.total);
}
