// A port context over a port monitor of the tests' own, a spooler that records what it is told,
// and the records the context wrote on its status pipe.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lm/v7150lm.h"
#include "lm/zlmpstat.h"
#include "lm/zlms.h"
#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/registry.h"

namespace lmtest {

// The port below: what the monitor wrote, and what the printer has to say, handed out as it is read.
class FakePort {
 public:
  virtual ~FakePort() = default;
  virtual BOOL Write(const BYTE* data, DWORD size, DWORD* written) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failWrites) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    DWORD n = size < maxWrite ? size : maxWrite;
    sent.append(reinterpret_cast<const char*>(data), n);
    pieces.push_back(n);
    *written = n;
    return TRUE;
  }
  virtual BOOL Read(BYTE* buffer, DWORD size, DWORD* read) {
    std::lock_guard<std::mutex> lock(mutex);
    if (readError != 0) {
      SetLastError(readError);
      return FALSE;
    }
    DWORD n = static_cast<DWORD>(replies.size() < size ? replies.size() : size);
    if (n != 0) std::memcpy(buffer, replies.data(), n);
    replies.erase(0, n);
    *read = n;
    return TRUE;
  }
  void Reply(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    replies += text;
  }
  std::string Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }

  std::mutex mutex;
  std::string sent;
  std::string replies;
  std::vector<DWORD> pieces;
  DWORD maxWrite = 0xFFFFFFFFu;
  bool failWrites = false;
  DWORD readError = 0;  // every read fails with it
};

inline BOOL WINAPI FakeWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  return static_cast<FakePort*>(hPort)->Write(pBuffer, cbBuf, pcbWritten);
}
inline BOOL WINAPI FakeReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  return static_cast<FakePort*>(hPort)->Read(pBuffer, cbBuffer, pcbRead);
}

// What the monitor asked of the spooler.
struct FakeSpooler {
  std::mutex mutex;
  std::vector<std::pair<DWORD, DWORD>> commands;  // job, command
  std::map<DWORD, DWORD> jobStatus;
  std::map<std::string, DWORD> data;              // REG_DWORD values by name
  std::vector<std::string> statusCalls;           // port and printer status set, in order

  static FakeSpooler*& Current() {
    static FakeSpooler* current = nullptr;
    return current;
  }
  void Install() {
    Current() = this;
    ZlmSpoolerCalls calls{};
    calls.SetJobCommand = [](LPCSTR, DWORD job, DWORD command) -> BOOL {
      std::lock_guard<std::mutex> lock(Current()->mutex);
      Current()->commands.emplace_back(job, command);
      return TRUE;
    };
    calls.GetJobStatus = [](LPCSTR, DWORD job, DWORD* status) -> BOOL {
      std::lock_guard<std::mutex> lock(Current()->mutex);
      auto it = Current()->jobStatus.find(job);
      *status = it == Current()->jobStatus.end() ? 0 : it->second;
      return TRUE;
    };
    calls.SetPrinterData = [](LPCSTR, LPCSTR name, DWORD type, const BYTE* bytes, DWORD size) -> DWORD {
      if (type != REG_DWORD || size != 4) return ERROR_INVALID_PARAMETER;
      std::lock_guard<std::mutex> lock(Current()->mutex);
      DWORD v;
      std::memcpy(&v, bytes, 4);
      Current()->data[name] = v;
      return ERROR_SUCCESS;
    };
    calls.SetPortStatus = [](LPCWSTR, DWORD, DWORD status, LPCWSTR) -> BOOL {
      std::lock_guard<std::mutex> lock(Current()->mutex);
      Current()->statusCalls.push_back("port " + std::to_string(status));
      return TRUE;
    };
    calls.SetPrinterStatus = [](LPCSTR, DWORD status) -> BOOL {
      std::lock_guard<std::mutex> lock(Current()->mutex);
      Current()->statusCalls.push_back("printer " + std::to_string(status));
      return TRUE;
    };
    zlmsSetSpoolerCalls(calls);
  }
  ~FakeSpooler() {
    zlmsSetSpoolerCalls(zlmsSystemSpoolerCalls());
    Current() = nullptr;
  }
  std::vector<std::pair<DWORD, DWORD>> Commands() {
    std::lock_guard<std::mutex> lock(mutex);
    return commands;
  }
};

struct Record {
  DWORD category = 0, subtype = 0;
  std::string payload;
  bool operator==(const Record&) const = default;
};

inline Record Dev(DWORD subtype, std::optional<DWORD> value) {
  Record r{STATUS_CAT_DEVICE, subtype, {}};
  if (value) r.payload.assign(reinterpret_cast<const char*>(&*value), 4);
  return r;
}

inline std::ostream& operator<<(std::ostream& os, const Record& r) {
  os << "{" << r.category << "," << r.subtype << ",";
  for (unsigned char c : r.payload) os << std::hex << int(c) << std::dec << " ";
  return os << "}";
}

// Reads records until the pipe ends.
inline std::vector<Record> ReadRecords(HANDLE readEnd) {
  std::vector<Record> out;
  StatusPipeHeader h;
  BYTE payload[STATUS_PIPE_MAX_PAYLOAD];
  DWORD got = 0;
  while (zlmsReadStatusRecord(readEnd, &h, payload, sizeof payload, &got)) {
    EXPECT_EQ(h.Tag, ZLMS);
    out.push_back({h.Category, h.Subtype, std::string(reinterpret_cast<char*>(payload), got)});
  }
  return out;
}

// A port context as OpenPortEx leaves it, over a FakePort, with its status pipe open.
class Port {
 public:
  explicit Port(FakePort* below, DWORD portType = ZLMS_PORT_STATUS, LPCWSTR portName = u"USB001",
                LPCWSTR printerName = u"P1")
      : context(std::make_unique<ZlmPortContext>()) {
    ZlmPortContext& c = *context;
    std::memset(&c, 0, sizeof c);
    c.Signature = ZLM_SIGNATURE;
    c.nt = TRUE;
    c.majorVersion = 6;
    c.portBelow = below;
    c.portMonitorTable.pfnWritePort = FakeWritePort;
    c.portMonitorTable.pfnReadPort = FakeReadPort;
    c.lowerTable.pfnWritePort = zlmLowerWritePort;
    c.lowerTable.pfnReadPort = zlmLowerReadPort;
    EXPECT_TRUE(zlmsInitState(&c, portName, printerName));
    c.zlms.productData = productData;
    c.zlms.portType = portType;
    EXPECT_TRUE(CreatePipe(&readEnd, &c.zlms.statusPipe, nullptr, 0));
  }
  ~Port() {
    zlmsFreeState(context.get());
    if (readEnd != nullptr) CloseHandle(readEnd);
  }
  // Closes the monitor's end and reads every record it wrote.
  std::vector<Record> Records() {
    zlmsClosePipes(context.get());
    return ReadRecords(readEnd);
  }
  ZlmPortContext* get() { return context.get(); }

  std::unique_ptr<ZlmPortContext> context;
  alignas(8) BYTE productData[16] = {};
  HANDLE readEnd = nullptr;
};

// The product's configuration in the core, as the exports set it.
inline void ConfigureProduct() { lmGetConfig(0, zlmsSetConfig); }

}  // namespace lmtest
