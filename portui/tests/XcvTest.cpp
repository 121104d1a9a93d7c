// The XcvData records byte for byte, the Xcv names, and the port test and creation against a
// scripted monitor and against the machine's own spooler.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plat/debug.h"
#include "plat/testing.h"
#include "portui/Xcv.h"

namespace {

std::vector<BYTE> Bytes(const void* p, size_t n) {
  auto b = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(b, b + n);
}

// The UTF-16LE bytes of an ASCII text at an offset of a record image.
void PutText(std::vector<BYTE>& image, size_t offset, const char* text) {
  for (size_t i = 0; text[i]; ++i) image[offset + 2 * i] = static_cast<BYTE>(text[i]);
}
void PutDword(std::vector<BYTE>& image, size_t offset, DWORD v) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<BYTE>(v >> (8 * i));
}

TEST(PortRecords, PortData1IsTheStandardRecordByteForByte) {
  PORT_DATA_1 record;
  InitPortData(&record, u"IP_10.0.0.5");
  COPY_RECORD_TEXT(record.sztHostAddress, u"printer1");
  COPY_RECORD_TEXT(record.sztIPAddress, u"10.0.0.5");
  COPY_RECORD_TEXT(record.sztQueue, u"lp");
  record.dwProtocol = PROTOCOL_LPR_TYPE;
  record.dwDoubleSpool = 1;
  record.dwPortNumber = 515;
  record.dwSNMPDevIndex = 3;

  std::vector<BYTE> image(964, 0);
  PutText(image, 0, "IP_10.0.0.5");
  PutDword(image, 128, 1);
  PutDword(image, 132, 2);
  PutDword(image, 136, 964);
  PutText(image, 144, "printer1");
  PutText(image, 242, "mosaic");
  PutDword(image, 308, 1);
  PutText(image, 312, "lp");
  PutText(image, 378, "10.0.0.5");
  PutDword(image, 952, 515);
  PutDword(image, 956, 1);
  PutDword(image, 960, 3);
  EXPECT_EQ(Bytes(&record, sizeof(record)), image);
}

TEST(PortRecords, ConfigExDataIsTheMakersRecordByteForByte) {
  CONFIG_EX_DATA_1 record;
  InitConfigExData(&record, u"IPv6_Port");
  COPY_RECORD_TEXT(record.sztAddress, u"fe80::1");
  record.dwIPv6 = 1;
  COPY_RECORD_TEXT(record.sztMacAddress, u"001B2C3D4E5F");

  std::vector<BYTE> image(424, 0);
  PutText(image, 0, "IPv6_Port");
  PutDword(image, 128, 1);
  PutDword(image, 132, 424);
  PutText(image, 136, "fe80::1");
  PutDword(image, 392, 1);
  PutText(image, 396, "001B2C3D4E5F");
  EXPECT_EQ(Bytes(&record, sizeof(record)), image);
}

TEST(PortRecords, UnknownMacIsTwentySixZeroBytes) {
  CONFIG_EX_DATA_1 record;
  std::memset(&record, 0xCC, sizeof(record));
  InitConfigExData(&record, u"P");
  EXPECT_EQ(Bytes(record.sztMacAddress, 26), std::vector<BYTE>(26, 0));
  EXPECT_EQ(record.wPadding, 0);
}

TEST(PortRecords, TextsAreCutAtTheirMember) {
  struct Case {
    const char16_t* text;
    std::u16string stored;
  } cases[] = {
      {u"", u""},
      {u"123456789012345", u"123456789012345"},         // 15 fit the 16-character member
      {u"1234567890123456", u"123456789012345"},        // the 16th is cut for the terminator
      {u"a-host-name-much-longer-than-16", u"a-host-name-muc"},
  };
  for (const auto& c : cases) {
    PORT_DATA_1 record;
    InitPortData(&record, u"P");
    std::memset(record.Reserved, 0x5A, sizeof(record.Reserved));
    COPY_RECORD_TEXT(record.sztIPAddress, c.text);
    EXPECT_EQ(std::u16string(record.sztIPAddress), c.stored);
    // Nothing past the member is touched.
    EXPECT_EQ(record.Reserved[0], 0x5A);
  }
}

TEST(XcvNames, BuildXcvNameForms) {
  struct Case {
    const char16_t* server;
    const char16_t* name;
    const char16_t* kind;
    std::u16string expected;
  } cases[] = {
      {nullptr, nullptr, XCV_KIND_PORT, u",XcvPort "},
      {nullptr, u"Varnex TCP/IP Port", XCV_KIND_MONITOR, u",XcvMonitor Varnex TCP/IP Port"},
      {u"\\\\SERVER", u"IP_10.0.0.5", XCV_KIND_PORT, u"\\\\SERVER\\,XcvPort IP_10.0.0.5"},
      {u"", u"M", XCV_KIND_MONITOR, u"\\,XcvMonitor M"},
  };
  for (const auto& c : cases) {
    LPWSTR name = BuildXcvName(c.server, c.name, c.kind);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), c.expected);
    // The block is exactly as large as the capacity rule says, so the text filled it to the end.
    SIZE_T cch = (c.server ? std::char_traits<char16_t>::length(c.server) + 2 : 1) +
                 std::char_traits<char16_t>::length(c.kind) +
                 (c.name ? std::char_traits<char16_t>::length(c.name) : 0) + 2;
    EXPECT_EQ(GlobalSize(name), cch * sizeof(WCHAR));
    EXPECT_EQ(GlobalFree(name), nullptr);
  }
}

TEST(XcvNames, GlobalStrDup) {
  EXPECT_EQ(GlobalStrDup(nullptr), nullptr);
  LPWSTR copy = GlobalStrDup(u"IP_1.2.3.4");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"IP_1.2.3.4");
  EXPECT_EQ(GlobalFree(copy), nullptr);
}

// A monitor that answers each command as scripted and records what it was sent.
class ScriptedXcv : public XcvApi {
 public:
  struct Answer {
    BOOL reached = TRUE;
    DWORD status = 0;
    DWORD word = 0;       // written to a 4-byte output
    DWORD lastError = 0;  // when not reached
  };
  struct Call {
    std::u16string command;
    std::vector<BYTE> input;
    DWORD cbOutput;
  };

  BOOL Open(LPCWSTR xcvName, HANDLE* handle) override {
    opened = xcvName;
    if (openError) {
      SetLastError(openError);
      return FALSE;
    }
    *handle = reinterpret_cast<HANDLE>(0x1234);
    ++open;
    return TRUE;
  }
  BOOL Data(HANDLE handle, LPCWSTR command, const BYTE* input, DWORD cbInput, BYTE* output, DWORD cbOutput,
            DWORD* cbNeeded, DWORD* status) override {
    EXPECT_EQ(handle, reinterpret_cast<HANDLE>(0x1234));
    calls.push_back({command, std::vector<BYTE>(input, input + cbInput), cbOutput});
    Answer a = answers[command];
    if (!a.reached) {
      *status = a.status;
      SetLastError(a.lastError);
      return FALSE;
    }
    if (output && cbOutput >= 4) std::memcpy(output, &a.word, 4);
    *cbNeeded = 4;
    *status = a.status;
    return TRUE;
  }
  BOOL Close(HANDLE) override {
    --open;
    return TRUE;
  }

  std::vector<std::u16string> Commands() const {
    std::vector<std::u16string> out;
    for (const auto& c : calls) out.push_back(c.command);
    return out;
  }

  DWORD openError = 0;
  int open = 0;
  std::u16string opened;
  std::map<std::u16string, Answer> answers;
  std::vector<Call> calls;
};

std::vector<BYTE> NameInput(const std::u16string& name) {
  std::vector<BYTE> b(name.size() * 2 + 2, 0);
  std::memcpy(b.data(), name.data(), name.size() * 2);
  return b;
}

TEST(XcvPortExists, AnswersOfTheMonitor) {
  struct Case {
    const char* what;
    DWORD openError;
    ScriptedXcv::Answer answer;
    DWORD expected;
  } cases[] = {
      {"free name", 0, {TRUE, 0, 0, 0}, 0},
      {"port exists", 0, {TRUE, 0, 1, 0}, ERROR_ALREADY_EXISTS},
      {"exists wins over a status", 0, {TRUE, ERROR_INVALID_PARAMETER, 7, 0}, ERROR_ALREADY_EXISTS},
      {"monitor status", 0, {TRUE, ERROR_INVALID_PARAMETER, 0, 0}, ERROR_INVALID_PARAMETER},
      {"call failed", 0, {FALSE, 0, 0, ERROR_NOT_SUPPORTED}, ERROR_NOT_SUPPORTED},
      {"open failed", ERROR_INVALID_PRINTER_NAME, {}, ERROR_INVALID_PRINTER_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedXcv xcv;
    xcv.openError = c.openError;
    xcv.answers[XCV_PORT_EXISTS] = c.answer;
    EXPECT_EQ(XcvPortExists(u",XcvMonitor Varnex Port", u"IP_10.0.0.5", xcv), c.expected);
    EXPECT_EQ(xcv.opened, u",XcvMonitor Varnex Port");
    EXPECT_EQ(xcv.open, 0);  // closed again
    if (c.openError) {
      EXPECT_TRUE(xcv.calls.empty());
    } else {
      ASSERT_EQ(xcv.calls.size(), 1u);
      EXPECT_EQ(xcv.calls[0].command, XCV_PORT_EXISTS);
      EXPECT_EQ(xcv.calls[0].input, NameInput(u"IP_10.0.0.5"));
      EXPECT_EQ(xcv.calls[0].cbOutput, 4u);
    }
  }
}

TEST(VxtCreateNetworkPort, CommandsAndResult) {
  using C = std::vector<std::u16string>;
  struct Case {
    const char* what;
    std::map<std::u16string, ScriptedXcv::Answer> answers;
    bool withConfigEx;
    C commands;
    DWORD expected;
    const char* line;
  } cases[] = {
      {"all four", {}, true, {XCV_PORT_EXISTS, XCV_ADD_PORT, XCV_CONFIGURE_PORT, XCV_SET_CONFIG_EX_DATA}, 0, nullptr},
      {"no extension record, configuration refused",
       {{XCV_CONFIGURE_PORT, {TRUE, ERROR_INVALID_PARAMETER}}},
       false,
       {XCV_PORT_EXISTS, XCV_ADD_PORT, XCV_CONFIGURE_PORT},
       0,
       nullptr},
      {"configuration call failed: no extension record sent",
       {{XCV_CONFIGURE_PORT, {FALSE, 0, 0, ERROR_GEN_FAILURE}}},
       true,
       {XCV_PORT_EXISTS, XCV_ADD_PORT, XCV_CONFIGURE_PORT},
       0,
       nullptr},
      {"exists status", {{XCV_PORT_EXISTS, {TRUE, ERROR_ALREADY_EXISTS}}}, true, {XCV_PORT_EXISTS},
       ERROR_ALREADY_EXISTS, "VXT_CreateNetworkPort: Port already exists"},
      {"exists word alone is not examined",
       {{XCV_PORT_EXISTS, {TRUE, 0, 1}}, {XCV_ADD_PORT, {TRUE, ERROR_ALREADY_EXISTS}}},
       true,
       {XCV_PORT_EXISTS, XCV_ADD_PORT},
       ERROR_ALREADY_EXISTS,
       "VXT_CreateNetworkPort: Error adding port"},
      {"exists call failed", {{XCV_PORT_EXISTS, {FALSE, 0, 0, ERROR_INVALID_HANDLE}}}, true, {XCV_PORT_EXISTS},
       ERROR_INVALID_HANDLE, "VXT_CreateNetworkPort: Error with Exists call 6"},
      {"add call failed", {{XCV_ADD_PORT, {FALSE, 0, 0, ERROR_NOT_SUPPORTED}}}, true,
       {XCV_PORT_EXISTS, XCV_ADD_PORT}, ERROR_NOT_SUPPORTED, "VXT_CreateNetworkPort: Error adding port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::DebugCapture capture;
    ScriptedXcv xcv;
    xcv.answers = c.answers;
    PORT_DATA_1 port;
    InitPortData(&port, u"IP_10.0.0.5");
    CONFIG_EX_DATA_1 ex;
    InitConfigExData(&ex, u"IP_10.0.0.5");
    EXPECT_EQ(VXT_CreateNetworkPort(u",XcvMonitor M", &port, c.withConfigEx ? &ex : nullptr, xcv), c.expected);
    EXPECT_EQ(xcv.Commands(), c.commands);
    EXPECT_EQ(xcv.open, 0);
    for (const auto& call : xcv.calls) {
      if (call.command == XCV_CONFIGURE_PORT) {
        EXPECT_EQ(call.input, Bytes(&port, sizeof(port)));
      } else if (call.command == XCV_SET_CONFIG_EX_DATA) {
        EXPECT_EQ(call.input, Bytes(&ex, sizeof(ex)));
      } else {
        EXPECT_EQ(call.input, NameInput(u"IP_10.0.0.5"));
      }
      EXPECT_EQ(call.cbOutput, 4u);
    }
    if (c.line) {
      EXPECT_TRUE(capture.Contains(c.line));
    }
  }
}

TEST(VxtCreateNetworkPort, OpenFailureIsReportedAndNothingSent) {
  plat::DebugCapture capture;
  ScriptedXcv xcv;
  xcv.openError = ERROR_INVALID_PRINTER_NAME;
  PORT_DATA_1 port;
  InitPortData(&port, u"P");
  EXPECT_EQ(VXT_CreateNetworkPort(u",XcvMonitor M", &port, nullptr, xcv), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_TRUE(xcv.calls.empty());
  EXPECT_TRUE(capture.Contains("VXT_CreateNetworkPort: Couldn't Open Printer 1801"));
}

TEST(VxtCreateNetworkPort, UnterminatedPortNameIsReadWithinItsMember) {
  ScriptedXcv xcv;
  PORT_DATA_1 port;
  InitPortData(&port, u"");
  for (auto& ch : port.sztPortName) ch = u'A';
  port.dwVersion = 1;
  EXPECT_EQ(VXT_CreateNetworkPort(u",XcvMonitor M", &port, nullptr, xcv), 0u);
  ASSERT_FALSE(xcv.calls.empty());
  EXPECT_EQ(xcv.calls[0].input, NameInput(std::u16string(MAX_PORTNAME_LEN - 1, u'A')));
}

TEST(XcvCommands, RecordsReadBackAsTheMonitorWroteThem) {
  // A monitor that writes its own version and size into the records it returns.
  class Writer : public ScriptedXcv {
   public:
    BOOL Data(HANDLE h, LPCWSTR command, const BYTE* in, DWORD cbIn, BYTE* out, DWORD cbOut, DWORD* needed,
              DWORD* status) override {
      ScriptedXcv::Data(h, command, in, cbIn, out, cbOut, needed, status);
      std::memset(out, 0, cbOut);
      DWORD v = 7, size = cbOut + 1;
      std::memcpy(out + 128, &v, 4);
      std::memcpy(out + (cbOut == sizeof(PORT_DATA_1) ? 136 : 132), &size, 4);
      return TRUE;
    }
  } xcv;
  PORT_DATA_1 port;
  CONFIG_EX_DATA_1 ex;
  DWORD status = 1;
  ASSERT_TRUE(XcvGetConfigInfo(xcv, reinterpret_cast<HANDLE>(0x1234), u"P1", &port, &status));
  ASSERT_TRUE(XcvGetConfigExData(xcv, reinterpret_cast<HANDLE>(0x1234), u"P1", &ex, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(port.dwVersion, 7u);
  EXPECT_EQ(port.cbSize, 965u);
  EXPECT_EQ(ex.dwVersion, 7u);
  EXPECT_EQ(ex.cbSize, 425u);
  ASSERT_EQ(xcv.calls.size(), 2u);
  EXPECT_EQ(xcv.calls[0].command, XCV_GET_CONFIG_INFO);
  EXPECT_EQ(xcv.calls[0].cbOutput, 964u);
  EXPECT_EQ(xcv.calls[1].command, XCV_GET_CONFIG_EX_DATA);
  EXPECT_EQ(xcv.calls[1].cbOutput, 424u);
  EXPECT_EQ(xcv.calls[1].input, NameInput(u"P1"));
}

TEST(DeletePort, AnswersOfTheMonitor) {
  struct Case {
    const char* what;
    DWORD openError;
    ScriptedXcv::Answer answer;
    BOOL expected;
    DWORD lastError;
  } cases[] = {
      {"deleted", 0, {TRUE, 0}, TRUE, 0},
      {"busy port", 0, {FALSE, ERROR_BUSY, 0, ERROR_GEN_FAILURE}, FALSE, ERROR_CANCELLED},
      {"refused", 0, {TRUE, ERROR_UNKNOWN_PORT}, FALSE, ERROR_UNKNOWN_PORT},
      {"call failed", 0, {FALSE, 0, 0, ERROR_NOT_SUPPORTED}, FALSE, ERROR_NOT_SUPPORTED},
      {"open failed", ERROR_ACCESS_DENIED, {}, FALSE, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedXcv xcv;
    xcv.openError = c.openError;
    xcv.answers[XCV_DELETE_PORT] = c.answer;
    SetLastError(12345);
    EXPECT_EQ(DeletePortThroughXcv(nullptr, u"IP_10.0.0.5", xcv), c.expected);
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(xcv.opened, u",XcvPort IP_10.0.0.5");
    EXPECT_EQ(xcv.open, 0);
    if (!c.openError) {
      ASSERT_EQ(xcv.calls.size(), 1u);
      EXPECT_EQ(xcv.calls[0].input, NameInput(u"IP_10.0.0.5"));
      EXPECT_EQ(xcv.calls[0].cbOutput, 0u);
    }
  }
}

// The same routines over the machine's spooler, on the monitor it answers itself.
class SpoolerXcvTest : public plat::MachineTest {};

TEST_F(SpoolerXcvTest, PortTestAndCreationThroughTheSpooler) {
  LPWSTR monitor = BuildXcvName(nullptr, u"Local Port", XCV_KIND_MONITOR);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(XcvPortExists(monitor, u"FILE:"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(XcvPortExists(monitor, u"C:\\out\\port.prn"), 0u);

  PORT_DATA_1 port;
  InitPortData(&port, u"C:\\out\\port.prn");
  // "ConfigurePort" means nothing to this monitor; once the port is added the result is 0.
  EXPECT_EQ(VXT_CreateNetworkPort(monitor, &port, nullptr), 0u);
  EXPECT_EQ(XcvPortExists(monitor, u"C:\\out\\port.prn"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // A second creation is refused by the monitor's "AddPort".
  EXPECT_EQ(VXT_CreateNetworkPort(monitor, &port, nullptr), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  GlobalFree(monitor);
  EXPECT_TRUE(DeletePortThroughXcv(nullptr, u"C:\\out\\port.prn"));
  EXPECT_FALSE(DeletePortThroughXcv(nullptr, u"C:\\out\\port.prn"));  // gone: no Xcv object to open
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));

  EXPECT_EQ(XcvPortExists(u",XcvMonitor No Such Monitor", u"P"), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

}  // namespace
