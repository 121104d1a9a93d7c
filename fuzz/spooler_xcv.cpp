// Drives XcvDataW on the built-in monitors' channels (Standard TCP/IP, Local Port, a TCP port's own
// channel) with command names, records and output sizes from the input. Records start from a valid
// PORT_DATA_1 or DELETE_PORT_DATA_1 overwritten by the input's bytes, so that the checks behind the
// size test are reached too.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "win/spooler.h"

namespace {

const char16_t* const kCommands[] = {u"AddPort", u"DeletePort", u"ConfigPort", u"GetConfigInfo", u"PortExists"};
const char16_t* const kObjects[] = {u",XcvMonitor Standard TCP/IP Port", u",XcvMonitor Local Port",
                                    u",XcvPort IP_FUZZ", u",XcvMonitor USB Monitor"};

PORT_DATA_1 BaseRecord() {
  PORT_DATA_1 r{};
  std::u16string name = u"IP_FUZZ", host = u"127.0.0.1";
  std::memcpy(r.sztPortName, name.data(), name.size() * 2);
  std::memcpy(r.sztHostAddress, host.data(), host.size() * 2);
  r.dwVersion = 1;
  r.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  r.cbSize = sizeof r;
  r.dwPortNumber = 9100;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-spoolxcv-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  plat::UseMachine(tmpl);
  // A port whose own channel the inputs may open.
  HANDLE xcv = nullptr;
  std::u16string monitor = kObjects[0];
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(monitor.data(), &xcv, &admin)) abort();
  PORT_DATA_1 r = BaseRecord();
  DWORD need = 0, status = 0;
  XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&r), sizeof r, nullptr, 0, &need, &status);
  ClosePrinter(xcv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint8_t which = data[0], object = data[1], shape = data[3];
  DWORD cbOut = data[2] * 8u;
  DWORD access = (data[4] & 1) ? SERVER_ACCESS_ADMINISTER : SERVER_ACCESS_ENUMERATE;
  data += 5;
  size -= 5;
  std::u16string command;
  if (which < 5 * 40) {
    command = kCommands[which % 5];
  } else {
    std::size_t n = std::min<std::size_t>(size, which % 24);
    for (std::size_t i = 0; i < n; ++i) command.push_back(static_cast<char16_t>(data[i] ? data[i] : '_'));
    data += n;
    size -= n;
  }
  // The input: raw bytes, or a valid record with the input laid over part of it.
  std::vector<uint8_t> in(data, data + size);
  if (shape % 3 != 0) {
    std::vector<uint8_t> base(shape % 3 == 1 ? sizeof(PORT_DATA_1) : sizeof(DELETE_PORT_DATA_1));
    if (shape % 3 == 1) {
      PORT_DATA_1 r = BaseRecord();
      std::memcpy(base.data(), &r, sizeof r);
    } else {
      DELETE_PORT_DATA_1 d{};
      std::u16string name = u"IP_FUZZ";
      std::memcpy(d.psztPortName, name.data(), name.size() * 2);
      d.dwVersion = 1;
      std::memcpy(base.data(), &d, sizeof d);
    }
    std::size_t at = (shape / 3) * 8 % base.size();
    for (std::size_t i = 0; i < in.size() && at + i < base.size(); ++i) base[at + i] = in[i];
    // The record may also come short of its size.
    if (shape & 0x80) base.resize(base.size() - std::min<std::size_t>(base.size(), in.size() % 64 + 1));
    in = std::move(base);
  }
  std::u16string name = kObjects[object % 4];
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(name.data(), &xcv, &defaults)) return 0;
  std::vector<uint8_t> out(cbOut);
  DWORD need = 0, status = 0;
  XcvDataW(xcv, command.c_str(), in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
           out.empty() ? nullptr : out.data(), cbOut, &need, &status);
  if (status == ERROR_SUCCESS && need > cbOut) abort();  // answered more than the buffer holds
  ClosePrinter(xcv);
  return 0;
}
