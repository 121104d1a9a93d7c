// Building the language monitor's status records for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shared/StatusPipe.h"
#include "win/kernel.h"

namespace smtest {

using Bytes = std::string;

inline Bytes Record(DWORD category, DWORD subtype, const Bytes& payload, DWORD tag = ZLMS) {
  StatusPipeHeader h = zlmsMakeStatusHeader(category, subtype, static_cast<DWORD>(payload.size()));
  h.Tag = tag;
  return Bytes(reinterpret_cast<const char*>(&h), sizeof h) + payload;
}
// A header that announces length bytes, without them.
inline Bytes HeaderOnly(DWORD category, DWORD subtype, DWORD length) {
  StatusPipeHeader h = zlmsMakeStatusHeader(category, subtype, length);
  return Bytes(reinterpret_cast<const char*>(&h), sizeof h);
}
inline Bytes U32(DWORD v) { return Bytes(reinterpret_cast<const char*>(&v), 4); }
inline Bytes Wide(const std::u16string& text, bool terminated = true) {
  Bytes b(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  if (terminated) b += Bytes(2, '\0');
  return b;
}

inline Bytes PortName(const std::u16string& name) { return Record(STATUS_CAT_JOB, JOB_PORT_NAME_W, Wide(name)); }
inline Bytes PrinterName(const std::u16string& name) {
  return Record(STATUS_CAT_JOB, JOB_PRINTER_NAME_W, Wide(name));
}
inline Bytes JobDoc(DWORD id, const std::u16string& doc) { return Record(STATUS_CAT_JOB, JOB_DOC_W, U32(id) + Wide(doc)); }
inline Bytes JobEnd(DWORD id) { return Record(STATUS_CAT_JOB, JOB_END, U32(id)); }
inline Bytes Device(DWORD subtype, DWORD value) { return Record(STATUS_CAT_DEVICE, subtype, U32(value)); }
inline Bytes CodeAndToner(DWORD code, DWORD toner) { return Device(DEV_CODE, code) + Device(DEV_TONER, toner); }

inline void WriteAll(HANDLE pipe, const Bytes& bytes) {
  ASSERT_TRUE(zlmsWriteAll(pipe, bytes.data(), static_cast<DWORD>(bytes.size()))) << GetLastError();
}

}  // namespace smtest
