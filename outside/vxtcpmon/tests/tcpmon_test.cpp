// The maker's TCP/IP port monitor loaded by the machine's spooler: the seven Xcv commands with their
// records, sizes and statuses, and a job printed through one of its ports to a loopback listener.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/spooler/despool.h"
#include "platform/spooler/monitors.h"
#include "shared/PortRecords.h"
#include "tools/printersim/server.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/spooler.h"
#include "win/winsock.h"

namespace {

namespace fs = std::filesystem;

// Drives the port monitor at two levels. The administration tests send Xcv commands through
// spooler handles and check the status, the size needed and the returned bytes. The printing tests
// take the loaded monitor's function table and run a document through OpenPort, StartDocPort,
// reads or writes, EndDocPort and ClosePort against a printer on the loopback address. A port has
// to be added before it can be configured, and configured before it can print. A listener thread
// collects what arrives, and its bytes are compared only after that thread has ended.
const std::u16string kMonitor = u"Varnex TCP MON";

// Keeps the two results of XcvDataW apart: ok says whether the call itself went through, status is
// the answer to the command. A refused command is therefore checked through status, not ok.
struct Reply {
  BOOL ok;
  DWORD status;
  DWORD needed;
  std::vector<BYTE> out;
};

class TcpMonTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    fs::path system = plat::DriveRoot() / "Windows/System32";
    // AddMonitorW below gets a bare file name, so the DLL must already lie in the system
    // directory. Overwriting lets the set-up run again where an earlier copy remains.
    fs::copy_file(plat::BuildDir() / "package/x64/vxtcpmon.dll", system / "vxtcpmon.dll",
                  fs::copy_options::overwrite_existing);
    std::u16string env = u"Windows x64", dll = u"vxtcpmon.dll", name = kMonitor;
    // The record holds pointers to writable text, hence the local strings; they must live until
    // AddMonitorW returns.
    MONITOR_INFO_2W m{name.data(), env.data(), dll.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
    // The ",XcvMonitor " prefix makes OpenPrinterW open the monitor itself instead of a printer
    // queue.
    monitor_ = Open(u",XcvMonitor " + kMonitor);
    ASSERT_NE(monitor_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion ended SetUp early, and then monitor_ is still null.
    if (monitor_) ClosePrinter(monitor_);
  }

  static HANDLE Open(std::u16string name, DWORD access = SERVER_ACCESS_ADMINISTER) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, &defaults)) return nullptr;
    return h;
  }
  static Reply Xcv(HANDLE h, const char16_t* command, const void* in, DWORD cbIn, DWORD cbOut) {
    Reply r{};
    // The 0xcc fill makes bytes the monitor did not write stand out from real zeros, which matters
    // where whole records are compared.
    r.out.assign(cbOut, 0xcc);
    // With cbOut 0 the command gets a null output pointer as well, as DeletePort does in these
    // tests.
    r.ok = XcvDataW(h, command, static_cast<PBYTE>(const_cast<void*>(in)), cbIn, cbOut ? r.out.data() : nullptr,
                    cbOut, &r.needed, &r.status);
    return r;
  }
  static Reply XcvName(HANDLE h, const char16_t* command, const std::u16string& name, DWORD cbOut) {
    // The size is in bytes and counts the terminator: "VNET1" is sent as (5 + 1) * 2 = 12 bytes.
    return Xcv(h, command, name.c_str(), static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)), cbOut);
  }
  // Builds a raw TCP record with the same text as host name and IP address. Both texts must fit
  // their arrays with room for a terminator, since nothing here checks the length.
  static PORT_DATA_1 Data(const std::u16string& name, const std::u16string& ip, DWORD port) {
    PORT_DATA_1 d{};
    // Only the characters are copied; the terminator comes from the zeroed record. The zeros also
    // make every unused byte predictable for the memcmp in the round-trip test.
    std::memcpy(d.sztPortName, name.c_str(), name.size() * 2);
    d.dwVersion = 1;
    d.dwProtocol = PROTOCOL_RAWTCP_TYPE;
    d.cbSize = sizeof d;
    std::memcpy(d.sztHostAddress, ip.c_str(), ip.size() * 2);
    std::memcpy(d.sztIPAddress, ip.c_str(), ip.size() * 2);
    // Six characters of two bytes each, again without the terminator.
    std::memcpy(d.sztSNMPCommunity, u"mosaic", 12);
    d.dwPortNumber = port;
    d.dwSNMPEnabled = 1;
    d.dwSNMPDevIndex = 1;
    return d;
  }
  // The order matters: ConfigurePort answers ERROR_UNKNOWN_PORT for a name that was not added. A
  // failed assertion leaves only this helper, so the calling test goes on.
  void AddConfigured(const std::u16string& name, const std::u16string& ip, DWORD port) {
    ASSERT_EQ(XcvName(monitor_, u"AddPort", name, 4).status, 0u);
    PORT_DATA_1 d = Data(name, ip, port);
    ASSERT_EQ(Xcv(monitor_, u"ConfigurePort", &d, sizeof d, 4).status, 0u);
  }

  HANDLE monitor_ = nullptr;
};

TEST_F(TcpMonTest, PortExistsAddPortAndDeletePort) {
  Reply r = XcvName(monitor_, u"PortExists", u"VNET1", 4);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.needed, 4u);
  EXPECT_EQ(*reinterpret_cast<DWORD*>(r.out.data()), 0u);
  // The answer is a DWORD, so two bytes of output are too few even though the port name is valid.
  EXPECT_EQ(XcvName(monitor_, u"PortExists", u"VNET1", 2).status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  EXPECT_EQ(XcvName(monitor_, u"AddPort", u"VNET1", 4).status, 0u);
  // Port names are compared without regard to case, so "vnet1" collides with "VNET1".
  EXPECT_EQ(XcvName(monitor_, u"AddPort", u"vnet1", 4).status, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  r = XcvName(monitor_, u"PortExists", u"VNET1", 4);
  EXPECT_EQ(*reinterpret_cast<DWORD*>(r.out.data()), 1u);

  // The port shows among the machine's ports, with its monitor.
  DWORD need = 0, count = 0;
  // The first call only asks for the size. It is expected to fail for lack of a buffer, so its
  // result is not checked.
  EnumPortsW(nullptr, 2, nullptr, 0, &need, &count);
  std::vector<BYTE> ports(need);
  ASSERT_TRUE(EnumPortsW(nullptr, 2, ports.data(), need, &need, &count));
  bool listed = false;
  for (DWORD i = 0; i < count; ++i) {
    // The buffer starts with an array of count records, whose string pointers lead to text further
    // on in the same buffer.
    auto& p = reinterpret_cast<PORT_INFO_2W*>(ports.data())[i];
    if (std::u16string(p.pPortName) == u"VNET1") listed = std::u16string(p.pMonitorName) == kMonitor;
  }
  EXPECT_TRUE(listed);

  // DeletePort is tried through a handle of the port itself here, and through the monitor's handle
  // at the end of the test.
  HANDLE port = Open(u",XcvPort VNET1");
  ASSERT_NE(port, nullptr);
  r = XcvName(port, u"DeletePort", u"VNET1", 0);
  EXPECT_EQ(r.status, 0u);
  ClosePrinter(port);
  r = XcvName(monitor_, u"PortExists", u"VNET1", 4);
  EXPECT_EQ(*reinterpret_cast<DWORD*>(r.out.data()), 0u);
  EXPECT_EQ(XcvName(monitor_, u"DeletePort", u"VNET1", 0).status, static_cast<DWORD>(ERROR_UNKNOWN_PORT));
}

// The monitor must look beyond its own table: a port of the Local Port monitor counts as existing,
// again without regard to case, and AddPort refuses its name.
TEST_F(TcpMonTest, ANameAnotherMonitorUsesIsTaken) {
  HANDLE local = Open(u",XcvMonitor Local Port");
  ASSERT_NE(local, nullptr);
  ASSERT_EQ(XcvName(local, u"AddPort", u"VNETX", 0).status, 0u);
  ClosePrinter(local);
  Reply r = XcvName(monitor_, u"PortExists", u"vnetx", 4);
  ASSERT_EQ(r.status, 0u);
  EXPECT_EQ(*reinterpret_cast<DWORD*>(r.out.data()), 1u);
  EXPECT_EQ(XcvName(monitor_, u"AddPort", u"VNETX", 4).status, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(TcpMonTest, ConfigurationRecordsRoundTrip) {
  AddConfigured(u"VNET2", u"192.168.1.40", 9100);
  CONFIG_EX_DATA_1 ex{};
  // Ten bytes are the five characters of the name; the zeroed record supplies the terminator here
  // and after the other texts.
  std::memcpy(ex.sztPortName, u"VNET2", 10);
  ex.dwVersion = 1;
  ex.cbSize = sizeof ex;
  std::memcpy(ex.sztAddress, u"fe80::20", 16);
  ex.dwIPv6 = 1;
  std::memcpy(ex.sztMacAddress, u"001B2C3D4E5F", 24);
  EXPECT_EQ(Xcv(monitor_, u"SetConfigExData", &ex, sizeof ex, 4).status, 0u);

  HANDLE port = Open(u",XcvPort VNET2");
  ASSERT_NE(port, nullptr);
  // A buffer that is too small must still report the full size, so a caller can ask once, allocate
  // 964 bytes and ask again.
  Reply small = XcvName(port, u"GetConfigInfo", u"VNET2", 100);
  EXPECT_EQ(small.status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small.needed, 964u);
  Reply info = XcvName(port, u"GetConfigInfo", u"VNET2", 964);
  ASSERT_EQ(info.status, 0u);
  EXPECT_EQ(info.needed, 964u);
  PORT_DATA_1 expected = Data(u"VNET2", u"192.168.1.40", 9100);
  EXPECT_EQ(std::memcmp(info.out.data(), &expected, sizeof expected), 0);

  // One byte less than the record tests the exact limit.
  Reply smallEx = XcvName(port, u"GetConfigExData", u"VNET2", 423);
  EXPECT_EQ(smallEx.status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(smallEx.needed, 424u);
  Reply back = XcvName(port, u"GetConfigExData", u"VNET2", 424);
  ASSERT_EQ(back.status, 0u);
  EXPECT_EQ(std::memcmp(back.out.data(), &ex, sizeof ex), 0);

  // The port lives in the monitor's key, as every process of the machine sees it.
  WCHAR ip[32] = {};
  // RegGetValueW counts bytes, not characters, so the 32-character array is passed as 64.
  DWORD cb = sizeof ip;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Varnex TCP MON\\Ports\\VNET2",
                         u"IPAddress", RRF_RT_REG_SZ, nullptr, ip, &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(ip), u"192.168.1.40");

  // An added port that nobody configured reads back as an empty raw port with no MAC address.
  ASSERT_EQ(XcvName(monitor_, u"AddPort", u"VNET3", 4).status, 0u);
  HANDLE fresh = Open(u",XcvPort VNET3");
  Reply empty = XcvName(fresh, u"GetConfigExData", u"VNET3", 424);
  ASSERT_EQ(empty.status, 0u);
  auto* e = reinterpret_cast<CONFIG_EX_DATA_1*>(empty.out.data());
  EXPECT_EQ(e->dwVersion, 1u);
  EXPECT_EQ(e->cbSize, 424u);
  // Twelve hexadecimal digits and a terminator, at two bytes each, make 26 bytes.
  const BYTE zeros[26] = {};
  EXPECT_EQ(std::memcmp(e->sztMacAddress, zeros, 26), 0);
  ClosePrinter(fresh);
  ClosePrinter(port);
}

// Each row breaks one rule of the input, with VNET4 as the configured port that makes the other
// parts of a record valid.
TEST_F(TcpMonTest, BadInputsGetClearStatuses) {
  AddConfigured(u"VNET4", u"127.0.0.1", 9100);
  PORT_DATA_1 d = Data(u"VNET4", u"127.0.0.1", 9100);
  PORT_DATA_1 unknown = Data(u"NOPE", u"127.0.0.1", 9100);
  PORT_DATA_1 unterminated = d;
  // Fills the array to its last element, so no terminator is left and the monitor has to notice
  // that within the field's bounds.
  for (WCHAR& c : unterminated.sztIPAddress) c = u'1';
  PORT_DATA_1 badProtocol = d;
  badProtocol.dwProtocol = 7;
  // Exactly three characters leave no room for a terminator; the six bytes are sent as they are.
  const char16_t noTerminator[3] = {u'V', u'N', u'E'};
  CONFIG_EX_DATA_1 ex{};
  // The byte count stands beside the pointer so that a row can lie about the size: 963 is one byte
  // short of a full PORT_DATA_1, and 2 is an empty name with just its terminator.
  struct Case {
    const char16_t* command;
    const void* in;
    DWORD cbIn;
    DWORD status;
  } cases[] = {
      {u"ConfigurePort", &d, 963, ERROR_INVALID_PARAMETER},
      {u"ConfigurePort", &unknown, sizeof unknown, ERROR_UNKNOWN_PORT},
      {u"ConfigurePort", &unterminated, sizeof unterminated, ERROR_INVALID_PARAMETER},
      {u"ConfigurePort", &badProtocol, sizeof badProtocol, ERROR_INVALID_PARAMETER},
      {u"ConfigurePort", nullptr, 0, ERROR_INVALID_PARAMETER},
      {u"SetConfigExData", &ex, 100, ERROR_INVALID_PARAMETER},
      {u"SetConfigExData", &ex, sizeof ex, ERROR_INVALID_PARAMETER},  // names no port
      {u"PortExists", noTerminator, sizeof noTerminator, ERROR_INVALID_PARAMETER},
      {u"AddPort", u"", 2, ERROR_INVALID_PARAMETER},
      {u"AddPort", u"A,B", 8, ERROR_INVALID_NAME},
      {u"GetConfigInfo", u"NOPE", 10, ERROR_UNKNOWN_PORT},
      {u"NoSuchCommand", nullptr, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command, c.command + std::char_traits<char16_t>::length(c.command)));
    // 964 bytes of output are enough for the largest record, so a small buffer cannot be the cause
    // of the status.
    Reply r = Xcv(monitor_, c.command, c.in, c.cbIn, 964);
    EXPECT_EQ(r.status, c.status);
  }
  // The limit is 63 characters, which fill 64 elements with the terminator. The name of 64 is
  // refused; with one character removed it is accepted.
  std::u16string longName(64, u'P');
  EXPECT_EQ(XcvName(monitor_, u"AddPort", longName, 4).status, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  longName.pop_back();
  EXPECT_EQ(XcvName(monitor_, u"AddPort", longName, 4).status, 0u);
}

TEST_F(TcpMonTest, NamesItsUserInterfaceLibrary) {
  Reply small = Xcv(monitor_, u"MonitorUI", nullptr, 0, 8);
  EXPECT_EQ(small.status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The size of the literal includes its terminator: (11 + 1) * 2 = 24 bytes.
  EXPECT_EQ(small.needed, sizeof(u"vxtcpui.dll"));
  Reply r = Xcv(monitor_, u"MonitorUI", nullptr, 0, MAX_PATH * 2);
  ASSERT_EQ(r.status, 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(r.out.data())), u"vxtcpui.dll");
}

// A handle opened only for enumeration may ask whether a port exists but may not add one. The
// refusal comes as the command's status, since opening the handle succeeds.
TEST_F(TcpMonTest, ChangesNeedAdministerAccess) {
  HANDLE user = Open(u",XcvMonitor " + kMonitor, SERVER_ACCESS_ENUMERATE);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(XcvName(user, u"AddPort", u"VNET5", 4).status, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Reply r = XcvName(user, u"PortExists", u"VNET5", 4);
  EXPECT_EQ(r.status, 0u);
  ClosePrinter(user);
}

// A loopback printer: it greets, then keeps every byte until the job's end.
struct Listener {
  SOCKET socket = INVALID_SOCKET;
  USHORT port = 0;
  std::string received;
  std::thread thread;

  // Listens on a free loopback port and leaves its number in port, for the test to configure. One
  // connection is served.
  void Start(const std::string& greeting, int family = AF_INET) {
    socket = ::socket(family, SOCK_STREAM, 0);
    sockaddr_storage a{};
    int len = sizeof a;
    // The conversion takes a writable string, so the addresses are arrays rather than literals.
    char loopback4[] = "127.0.0.1", loopback6[] = "::1";
    // The text names no port, so the address gets port 0 and bind lets the system choose a free
    // one.
    ASSERT_EQ(WSAStringToAddressA(family == AF_INET ? loopback4 : loopback6, family, nullptr,
                                  reinterpret_cast<sockaddr*>(&a), &len),
              0);
    ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&a), len), 0);
    len = sizeof a;
    // Only after bind is the chosen port known, and getsockname reads it back.
    ASSERT_EQ(getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);  // the port lies alike in both forms
    // Listening starts before the thread does, so a connection made before accept runs waits in
    // the queue instead of being refused.
    ASSERT_EQ(listen(socket, 1), 0);
    // The greeting is copied because the thread can outlive the argument. The listener itself is
    // captured by pointer and must outlive the thread.
    thread = std::thread([this, greeting] {
      SOCKET c = accept(socket, nullptr, nullptr);
      // Closing the listening socket ends a waiting accept this way; the test of the absent
      // printer relies on it.
      if (c == INVALID_SOCKET) return;
      if (!greeting.empty()) send(c, greeting.data(), static_cast<int>(greeting.size()), 0);
      char buf[8192];
      int n;
      while ((n = recv(c, buf, sizeof buf, 0)) > 0) received.append(buf, n);
      closesocket(c);
    });
  }
  // Waits until the client has closed its connection, so call it after the port has ended its
  // document. Before the join, received still belongs to the thread.
  void Stop() {
    if (thread.joinable()) thread.join();
    closesocket(socket);
  }
};

class TcpMonJob : public TcpMonTest {
 protected:
  void SetUp() override {
    TcpMonTest::SetUp();
    // The listener uses sockets in the test's own process, so Winsock must be started here before
    // any Start.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // Gives direct access to the monitor's function table and handle, so a test can print without
    // a queue or a job.
    host_ = plat::spool::FindMonitor(kMonitor);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    WSACleanup();
    TcpMonTest::TearDown();
  }
  std::shared_ptr<plat::spool::MonitorHost> host_;
};

TEST_F(TcpMonJob, PrintsTheJobByteForByteAndReadsTheAnswer) {
  ASSERT_TRUE(plat::SetClockSpeed(1000));
  Listener printer;
  printer.Start("@PJL USTATUS DEVICE\r\nCODE=10001\r\n\f");
  AddConfigured(u"VNET6", u"127.0.0.1", printer.port);
  const MONITOR2& t = host_->table;
  HANDLE port = nullptr;
  ASSERT_TRUE(t.pfnOpenPort(host_->hMonitor, const_cast<LPWSTR>(u"VNET6"), &port));
  std::u16string printerName = u"Office";
  ASSERT_TRUE(t.pfnStartDocPort(port, printerName.data(), 1, 1, nullptr)) << GetLastError();
  char answer[256];
  DWORD read = 0;
  // The listener sends its greeting on accept, so there is an answer to read before any data has
  // been written.
  ASSERT_TRUE(t.pfnReadPort(port, reinterpret_cast<LPBYTE>(answer), sizeof answer, &read));
  EXPECT_EQ(std::string(answer, read), "@PJL USTATUS DEVICE\r\nCODE=10001\r\n\f");
  // With nothing more to say, the read ends at its time-out with no bytes.
  COMMTIMEOUTS cto{};
  // Replaces the default wait of 5000 ms for this port.
  cto.ReadTotalTimeoutConstant = 2000;
  ASSERT_TRUE(t.pfnSetPortTimeOuts(port, &cto, 0));
  std::uint64_t before = plat::ClockMilliseconds();
  // A time-out is not an error: ReadPort returns TRUE with a count of zero.
  ASSERT_TRUE(t.pfnReadPort(port, reinterpret_cast<LPBYTE>(answer), sizeof answer, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_GE(plat::ClockMilliseconds() - before, 2000u);

  // A busy port cannot be deleted.
  EXPECT_EQ(XcvName(monitor_, u"DeletePort", u"VNET6", 0).status, static_cast<DWORD>(ERROR_BUSY));

  std::string job;
  // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
  // 1, so a lost or swapped block shows. Zero bytes are in it too, so the data cannot pass as
  // text.
  for (int i = 0; i < 300000; ++i) job.push_back(static_cast<char>((i * 31) ^ (i >> 8)));
  DWORD written = 0;
  // One call has to take all 300000 bytes, though the listener receives at most 8192 at a time.
  ASSERT_TRUE(t.pfnWritePort(port, reinterpret_cast<LPBYTE>(job.data()), static_cast<DWORD>(job.size()), &written));
  EXPECT_EQ(written, job.size());
  ASSERT_TRUE(t.pfnEndDocPort(port));
  ASSERT_TRUE(t.pfnClosePort(port));
  printer.Stop();
  EXPECT_EQ(printer.received.size(), job.size());
  // Compared as a condition so that a mismatch does not print the whole job.
  EXPECT_TRUE(printer.received == job);
}

TEST_F(TcpMonJob, APrinterThatIsNotThereFailsTheDocument) {
  Listener gone;
  gone.Start("");
  // A port that was just in use and then closed gives a number where nothing listens.
  USHORT deadPort = gone.port;
  closesocket(gone.socket);
  // Joined directly, since Stop would close the socket a second time.
  gone.thread.join();
  AddConfigured(u"VNET7", u"127.0.0.1", deadPort);
  // An LPR port can be added and configured like a raw one; the refusal comes only when a document
  // starts.
  PORT_DATA_1 lpr = Data(u"VNET8", u"127.0.0.1", 515);
  lpr.dwProtocol = PROTOCOL_LPR_TYPE;
  ASSERT_EQ(XcvName(monitor_, u"AddPort", u"VNET8", 4).status, 0u);
  ASSERT_EQ(Xcv(monitor_, u"ConfigurePort", &lpr, sizeof lpr, 4).status, 0u);
  struct Case {
    const char16_t* port;
    DWORD error;
  } cases[] = {{u"VNET7", WSAECONNREFUSED}, {u"VNET8", ERROR_NOT_SUPPORTED}};
  const MONITOR2& t = host_->table;
  for (const Case& c : cases) {
    HANDLE port = nullptr;
    // OpenPort succeeds for both rows because it does not connect; the printer is first reached in
    // StartDocPort.
    ASSERT_TRUE(t.pfnOpenPort(host_->hMonitor, const_cast<LPWSTR>(c.port), &port));
    EXPECT_FALSE(t.pfnStartDocPort(port, nullptr, 1, 1, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    DWORD written = 0;
    // Without a started document there is nothing to write to, so WritePort fails, while ClosePort
    // must still release the handle.
    EXPECT_FALSE(t.pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>("x")), 1, &written));
    EXPECT_TRUE(t.pfnClosePort(port));
  }
  HANDLE none = nullptr;
  EXPECT_FALSE(t.pfnOpenPort(host_->hMonitor, const_cast<LPWSTR>(u"NOPE"), &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
}

// A job written to a printer queue on a port of the monitor and sent by the spooler arrives whole.
TEST_F(TcpMonJob, TheSpoolerSendsAQueuedJobThroughThePort) {
  plat::SetMachineSetting("spooler.despool", "0");  // the test sends the job itself
  Listener printer;
  printer.Start("");
  AddConfigured(u"VNET9", u"127.0.0.1", printer.port);
  ASSERT_TRUE(plat::AddTestDriver({.name = u"Net Driver", .driver = u"netdrv.dll", .config = u"netui.dll"}))
      << GetLastError();
  std::u16string queue = u"Office Network";
  // The queue needs both its driver and its port to exist, so they are added first.
  ASSERT_TRUE(plat::AddTestPrinter(queue, u"Net Driver", u"VNET9")) << GetLastError();

  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(queue.data(), &h, nullptr));
  std::u16string doc = u"Report";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  // The result is the job's number, and zero means failure.
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u) << GetLastError();
  std::string data;
  for (int i = 0; i < 50000; ++i) data.push_back(static_cast<char>(i * 13 + (i >> 7)));
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written));
  ASSERT_TRUE(EndDocPrinter(h));
  ClosePrinter(h);
  // Sends the spooled job to the listener. It must come before Stop, which would otherwise wait
  // for a connection that never came.
  ASSERT_TRUE(plat::spool::DespoolOne());
  printer.Stop();
  EXPECT_EQ(printer.received.size(), data.size());
  EXPECT_TRUE(printer.received == data);
}

// The printer simulator answers a PJL query sent through the port, and the port reads the answer.
TEST_F(TcpMonJob, TalksPjlWithThePrinterSimulator) {
  printersim::ServerOptions options;
  // Port 0 lets the system choose; the real number is asked from the simulator once it is open.
  options.tcpPort = 0;
  options.jobs = 1;
  options.log = nullptr;
  printersim::Server sim(options);
  std::string error;
  ASSERT_TRUE(sim.open(error)) << error;
  // The simulator needs its own thread, because this one plays the client and waits for the
  // answers.
  std::thread serving([&] { sim.run(); });
  AddConfigured(u"VNET10", u"127.0.0.1", sim.tcpPort());
  const MONITOR2& t = host_->table;
  HANDLE port = nullptr;
  ASSERT_TRUE(t.pfnOpenPort(host_->hMonitor, const_cast<LPWSTR>(u"VNET10"), &port));
  ASSERT_TRUE(t.pfnStartDocPort(port, nullptr, 1, 1, nullptr)) << GetLastError();
  std::string query = "\x1b%-12345X@PJL\r\n@PJL INFO ID\r\n";
  DWORD written = 0;
  ASSERT_TRUE(t.pfnWritePort(port, reinterpret_cast<LPBYTE>(query.data()), static_cast<DWORD>(query.size()), &written));
  std::string answer;
  // An answer may arrive in pieces, so it is gathered up to the form feed that ends it. A read of
  // zero bytes fails the test instead of looping for ever.
  while (answer.find('\f') == std::string::npos) {
    char buf[256];
    DWORD read = 0;
    ASSERT_TRUE(t.pfnReadPort(port, reinterpret_cast<LPBYTE>(buf), sizeof buf, &read));
    ASSERT_GT(read, 0u) << "no answer within the read time-out";
    answer.append(buf, read);
  }
  EXPECT_NE(answer.find("@PJL INFO ID"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"Varnex V7200 series\""), std::string::npos) << answer;
  // The same exit sequence that opened the query closes the job.
  std::string end = "\x1b%-12345X";
  ASSERT_TRUE(t.pfnWritePort(port, reinterpret_cast<LPBYTE>(end.data()), static_cast<DWORD>(end.size()), &written));
  ASSERT_TRUE(t.pfnEndDocPort(port));
  ASSERT_TRUE(t.pfnClosePort(port));
  auto jobs = sim.waitForJobs(1, std::chrono::seconds(30));
  sim.stop();
  serving.join();
  ASSERT_EQ(jobs.size(), 1u);
  // Both writes belong to one job: 29 bytes of query and 9 of exit sequence, 38 in all.
  EXPECT_EQ(jobs[0].bytes, query.size() + end.size());
  EXPECT_EQ(jobs[0].via, "tcp");
}

// An IPv6 port prints to the address of its extension record.
TEST_F(TcpMonJob, PrintsToTheIpv6AddressOfTheExtensionRecord) {
  Listener printer;
  printer.Start("", AF_INET6);
  ASSERT_EQ(XcvName(monitor_, u"AddPort", u"VNET11", 4).status, 0u);
  // The IPv4 address stays empty, and the host name is filled in separately because Data would
  // write the same text to both.
  PORT_DATA_1 d = Data(u"VNET11", u"", printer.port);
  // Eight bytes are the three characters of "::1" and the terminator.
  std::memcpy(d.sztHostAddress, u"::1", 8);
  ASSERT_EQ(Xcv(monitor_, u"ConfigurePort", &d, sizeof d, 4).status, 0u);
  CONFIG_EX_DATA_1 ex{};
  std::memcpy(ex.sztPortName, u"VNET11", 12);
  ex.dwVersion = 1;
  ex.cbSize = sizeof ex;
  std::memcpy(ex.sztAddress, u"::1", 8);
  ex.dwIPv6 = 1;
  // The extension record names its port and can be set only once that port exists.
  ASSERT_EQ(Xcv(monitor_, u"SetConfigExData", &ex, sizeof ex, 4).status, 0u);
  const MONITOR2& t = host_->table;
  HANDLE port = nullptr;
  ASSERT_TRUE(t.pfnOpenPort(host_->hMonitor, const_cast<LPWSTR>(u"VNET11"), &port));
  ASSERT_TRUE(t.pfnStartDocPort(port, nullptr, 1, 1, nullptr)) << GetLastError();
  std::string job = "\x1b%-12345X@PJL JOB\r\nIPv6 job";
  DWORD written = 0;
  ASSERT_TRUE(t.pfnWritePort(port, reinterpret_cast<LPBYTE>(job.data()), static_cast<DWORD>(job.size()), &written));
  ASSERT_TRUE(t.pfnEndDocPort(port));
  ASSERT_TRUE(t.pfnClosePort(port));
  // The listener is bound to the IPv6 loopback address alone, so bytes arriving here prove which
  // address was used.
  printer.Stop();
  EXPECT_EQ(printer.received, job);
}

}  // namespace
