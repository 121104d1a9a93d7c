// The records of the language monitor's status channel: what vx7200lm sends the status monitor on
// StatusPipe and what the status monitor could send back on RequestPipe. A wire format:
// little-endian, no padding, every record a 16-byte header and the payload it announces.
#pragma once

#include <cstddef>

#include "win/base.h"
#include "win/kernel.h"

// The tag at the start of every record: the ASCII bytes "ZLMS".
#define ZLMS 0x534D4C5Au
// The word at the start of the language monitor's port context: "MLZ" and a zero byte.
#define ZLM_SIGNATURE 0x005A4C4Du

// Categories.
#define STATUS_CAT_JOB 0u
#define STATUS_CAT_DEVICE 2u

// Subtypes of STATUS_CAT_JOB. Strings are NUL-terminated and the terminator is counted in the
// length; UTF-16 strings are little-endian.
#define JOB_PORT_NAME_A 0u     // port name, 8-bit
#define JOB_PORT_NAME_W 1u     // port name, UTF-16
#define JOB_DOC_A 2u           // StatusPipeJobDoc, then the document name, 8-bit
#define JOB_DOC_W 3u           // StatusPipeJobDoc, then the document name, UTF-16
#define JOB_END 4u             // StatusPipeValue: the job id; the job's last record
#define JOB_PORT_STATUS 5u     // defined, never sent
#define JOB_PRINTER_STATUS 6u  // defined, never sent
#define JOB_PRINTER_NAME_A 7u  // printer name, 8-bit
#define JOB_PRINTER_NAME_W 8u  // printer name, UTF-16

// Subtypes of STATUS_CAT_DEVICE; each payload is one StatusPipeValue.
#define DEV_JOB_START 0u  // job id of the printer's reply; no payload when the reply names none
#define DEV_JOB_END 1u    // job id of the printer's reply, 0 when none
#define DEV_PAGE 2u       // page number
#define DEV_CODE 3u       // device status code
#define DEV_TONER 4u      // toner percent, always right after DEV_CODE
#define DEV_TONER_NOT_REPORTED 101u

// The one request of RequestPipe (any category, any payload).
#define ZLMS_REQ_DEVICE_ID 0x10001u

// The bytes of one anonymous status pipe.
#define STATUS_PIPE_BUFFER_SIZE 4096u
// The longest payload a reader keeps; longer ones are read whole and cut (see
// zlmsReadStatusRecordEx). A writer never sends more: names are cut to fit.
#define STATUS_PIPE_MAX_PAYLOAD 4096u

#pragma pack(push, 1)
struct StatusPipeHeader {
  DWORD Tag;       // ZLMS
  DWORD Category;  // STATUS_CAT_JOB or STATUS_CAT_DEVICE
  DWORD Subtype;
  DWORD Length;    // payload bytes after the header
};
// The payload of JOB_END and of every device record.
struct StatusPipeValue {
  DWORD Value;
};
// The fixed part of JOB_DOC_A / JOB_DOC_W; the name follows.
struct StatusPipeJobDoc {
  DWORD JobId;
};
#pragma pack(pop)
using RequestPipeHeader = StatusPipeHeader;

static_assert(sizeof(StatusPipeHeader) == 16);
static_assert(offsetof(StatusPipeHeader, Tag) == 0 && offsetof(StatusPipeHeader, Category) == 4 &&
              offsetof(StatusPipeHeader, Subtype) == 8 && offsetof(StatusPipeHeader, Length) == 12);
static_assert(sizeof(StatusPipeValue) == 4 && sizeof(StatusPipeJobDoc) == 4);

inline StatusPipeHeader zlmsMakeStatusHeader(DWORD category, DWORD subtype, DWORD length) {
  StatusPipeHeader h;
  h.Tag = ZLMS;
  h.Category = category;
  h.Subtype = subtype;
  h.Length = length;
  return h;
}

// Writes all bytes to a pipe, WriteFile after WriteFile; FALSE (with WriteFile's error) when one
// fails or moves nothing.
inline BOOL zlmsWriteAll(HANDLE pipe, const void* data, DWORD length) {
  const BYTE* p = static_cast<const BYTE*>(data);
  while (length != 0) {
    DWORD written = 0;
    if (!WriteFile(pipe, p, length, &written, nullptr)) return FALSE;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    p += written;
    length -= written;
  }
  return TRUE;
}

// Reads exactly length bytes, ReadFile after ReadFile; FALSE when a read fails or the pipe ends
// first (ERROR_BROKEN_PIPE then, whatever came before).
inline BOOL zlmsReadPipe(HANDLE pipe, void* buffer, DWORD length) {
  BYTE* p = static_cast<BYTE*>(buffer);
  while (length != 0) {
    DWORD read = 0;
    if (!ReadFile(pipe, p, length, &read, nullptr)) return FALSE;
    if (read == 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    p += read;
    length -= read;
  }
  return TRUE;
}

// A source of record bytes: reads exactly length bytes or fails.
using ZlmsReadExact = BOOL (*)(void* source, void* buffer, DWORD length);

// Reads one record: the header, then its payload. The first payloadSize bytes go into payload and
// *payloadRead says how many; the rest of a longer payload is read and dropped, so the next record
// is found where the header says (header->Length keeps the length announced). The tag is not
// tested here: the caller decides what a foreign tag means. FALSE when the source fails.
inline BOOL zlmsReadStatusRecordEx(ZlmsReadExact read, void* source, StatusPipeHeader* header, BYTE* payload,
                                   DWORD payloadSize, DWORD* payloadRead) {
  *payloadRead = 0;
  if (!read(source, header, sizeof *header)) return FALSE;
  DWORD left = header->Length;
  DWORD keep = left < payloadSize ? left : payloadSize;
  if (keep != 0 && !read(source, payload, keep)) return FALSE;
  *payloadRead = keep;
  left -= keep;
  BYTE drop[256];
  while (left != 0) {
    DWORD n = left < sizeof drop ? left : static_cast<DWORD>(sizeof drop);
    if (!read(source, drop, n)) return FALSE;
    left -= n;
  }
  return TRUE;
}

inline BOOL zlmsReadStatusRecord(HANDLE pipe, StatusPipeHeader* header, BYTE* payload, DWORD payloadSize,
                                 DWORD* payloadRead) {
  return zlmsReadStatusRecordEx(
      [](void* source, void* buffer, DWORD length) -> BOOL { return zlmsReadPipe(source, buffer, length); }, pipe,
      header, payload, payloadSize, payloadRead);
}

// The u32 a record carries first (JOB_END, JOB_DOC_*, the device records); FALSE when the payload
// is shorter than 4 bytes.
inline BOOL zlmsRecordValue(const BYTE* payload, DWORD payloadRead, DWORD* value) {
  if (payloadRead < 4) return FALSE;
  *value = static_cast<DWORD>(payload[0]) | static_cast<DWORD>(payload[1]) << 8 |
           static_cast<DWORD>(payload[2]) << 16 | static_cast<DWORD>(payload[3]) << 24;
  return TRUE;
}

// Copies the UTF-16 string of a record that starts at byte offset `at` of the payload into text
// (cch characters with the terminator), cut at the payload's end, at its terminator or at the
// buffer, whichever comes first. Returns the characters copied.
inline DWORD zlmsRecordTextW(const BYTE* payload, DWORD payloadRead, DWORD at, WCHAR* text, DWORD cch) {
  if (cch == 0) return 0;
  DWORD n = 0;
  while (at + 1 < payloadRead && n + 1 < cch) {
    WCHAR c = static_cast<WCHAR>(payload[at] | payload[at + 1] << 8);
    if (c == 0) break;
    text[n++] = c;
    at += 2;
  }
  text[n] = 0;
  return n;
}

// The same for an 8-bit string.
inline DWORD zlmsRecordTextA(const BYTE* payload, DWORD payloadRead, DWORD at, CHAR* text, DWORD cch) {
  if (cch == 0) return 0;
  DWORD n = 0;
  while (at < payloadRead && n + 1 < cch) {
    CHAR c = static_cast<CHAR>(payload[at]);
    if (c == 0) break;
    text[n++] = c;
    ++at;
  }
  text[n] = 0;
  return n;
}
