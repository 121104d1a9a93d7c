// The port monitors: the Standard TCP/IP monitor's Xcv commands and raw TCP jobs to a loopback
// listener, the USB monitor over a simulated endpoint, a monitor library of the newer kind, the port
// faults and the client's port calls.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "plat/clock.h"
#include "plat/text.h"
#include "platform/spooler/despool.h"
#include "platform/spooler/monitors.h"
#include "platform/spooler/testing.h"
#include "platform/spooler/tests/fixture.h"

namespace {

using spooltest::EnumTwice;
using spooltest::PutFile;

// A listener on a loopback port (or a Unix socket) that takes one connection and keeps what it reads.
class Listener {
 public:
  explicit Listener(const std::filesystem::path& unixPath = {}) {
    if (unixPath.empty()) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    } else {
      std::filesystem::create_directories(unixPath.parent_path());
      fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, unixPath.c_str(), sizeof a.sun_path - 1);
      EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~Listener() {
    if (thread_.joinable()) thread_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(fd_);
  }
  int port() const { return port_; }
  // Accepts one connection, sends reply and reads until the peer closes.
  void Serve(std::string reply = {}) {
    thread_ = std::thread([this, reply] {
      conn_ = ::accept(fd_, nullptr, nullptr);
      if (conn_ < 0) return;
      if (!reply.empty()) [[maybe_unused]] auto n = ::send(conn_, reply.data(), reply.size(), MSG_NOSIGNAL);
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(conn_, buffer, sizeof buffer)) > 0) received_.append(buffer, static_cast<std::size_t>(n));
    });
  }
  std::string Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  int fd_ = -1, conn_ = -1, port_ = 0;
  std::thread thread_;
  std::string received_;
};

PORT_DATA_1 TcpRecord(std::u16string_view name, std::u16string_view host, DWORD port) {
  PORT_DATA_1 r{};
  std::memcpy(r.sztPortName, name.data(), name.size() * 2);
  std::memcpy(r.sztHostAddress, host.data(), host.size() * 2);
  r.dwVersion = 1;
  r.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  r.cbSize = sizeof r;
  r.dwPortNumber = port;
  return r;
}

DELETE_PORT_DATA_1 DeleteRecord(std::u16string_view name) {
  DELETE_PORT_DATA_1 d{};
  std::memcpy(d.psztPortName, name.data(), name.size() * 2);
  d.dwVersion = 1;
  return d;
}

class Monitors : public spooltest::Spooler {
 protected:
  void SetUp() override {
    Spooler::SetUp();
    // A driver without a language monitor: jobs go to the port monitor as they are.
    DRIVER_INFO_3W d = Driver();
    d.pName = plain_.data();
    d.pMonitorName = nullptr;
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
  }

  HANDLE PlainPrinter(std::u16string name, std::u16string port) {
    PRINTER_INFO_2W p{};
    p.pPrinterName = name.data();
    p.pPortName = port.data();
    p.pDriverName = plain_.data();
    p.pPrintProcessor = winprint_.data();
    p.pDatatype = raw_.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  }

  // Opens the monitor's (or port's) channel and sends one command; the status, or ~0 when the
  // call itself failed.
  DWORD Xcv(std::u16string object, const char16_t* command, const void* in, DWORD cbIn, void* out = nullptr,
            DWORD cbOut = 0, DWORD* need = nullptr, DWORD access = SERVER_ACCESS_ADMINISTER) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    if (!OpenPrinterW(object.data(), &h, &d)) return ~0u;
    DWORD needed = 0, status = 0;
    BOOL ok = XcvDataW(h, command, static_cast<PBYTE>(const_cast<void*>(in)), cbIn, static_cast<PBYTE>(out), cbOut,
                       &needed, &status);
    ClosePrinter(h);
    if (need) *need = needed;
    return ok ? status : ~0u;
  }

  DWORD AddTcpPort(const PORT_DATA_1& r) {
    return Xcv(u",XcvMonitor Standard TCP/IP Port", u"AddPort", &r, sizeof r);
  }

  // Writes one job and sends it; the job's id.
  DWORD PrintJob(std::u16string printer, const std::string& data) {
    HANDLE h = Open(printer);
    std::u16string doc = u"Doc";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(job, 0u) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_TRUE(plat::spool::DespoolOne());
    ClosePrinter(h);
    return job;
  }

  // The job's status and text while it is still queued; nullopt when it has gone.
  std::optional<std::pair<DWORD, std::u16string>> JobState(std::u16string printer, DWORD job) {
    HANDLE h = Open(printer);
    BYTE buf[4096];
    DWORD need = 0;
    std::optional<std::pair<DWORD, std::u16string>> out;
    if (GetJobW(h, job, 1, buf, sizeof buf, &need)) {
      auto* j = reinterpret_cast<JOB_INFO_1W*>(buf);
      out.emplace(j->Status, j->pStatus ? j->pStatus : u"");
    }
    ClosePrinter(h);
    return out;
  }

  std::vector<PORT_INFO_2W> Ports(std::vector<BYTE>& keep) {
    DWORD count = 0;
    keep = EnumTwice([](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPortsW(nullptr, 2, b, c, n, r); },
                     &count);
    std::vector<PORT_INFO_2W> ports(count);
    if (count) std::memcpy(ports.data(), keep.data(), count * sizeof(PORT_INFO_2W));
    return ports;
  }

  std::u16string plain_ = u"Plain Printer";
};

std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 7 + 3));
  return s;
}

// ---- Standard TCP/IP ------------------------------------------------------------------------------

TEST_F(Monitors, TcpAddPortRefusesRecordsThatAreNotWhole) {
  struct Case {
    const char* what;
    void (*mutate)(PORT_DATA_1&);
    DWORD size;
    DWORD status;
  } cases[] = {
      {"short buffer", [](PORT_DATA_1&) {}, sizeof(PORT_DATA_1) - 1, ERROR_INVALID_PARAMETER},
      {"version 2", [](PORT_DATA_1& r) { r.dwVersion = 2; }, sizeof(PORT_DATA_1), ERROR_INVALID_LEVEL},
      {"no name", [](PORT_DATA_1& r) { r.sztPortName[0] = 0; }, sizeof(PORT_DATA_1), ERROR_INVALID_PARAMETER},
      {"name without its end",
       [](PORT_DATA_1& r) { std::fill(std::begin(r.sztPortName), std::end(r.sztPortName), u'A'); },
       sizeof(PORT_DATA_1), ERROR_INVALID_PARAMETER},
      {"no host", [](PORT_DATA_1& r) { r.sztHostAddress[0] = 0; }, sizeof(PORT_DATA_1), ERROR_INVALID_PARAMETER},
      {"port 0", [](PORT_DATA_1& r) { r.dwPortNumber = 0; }, sizeof(PORT_DATA_1), ERROR_INVALID_PARAMETER},
      {"protocol 3", [](PORT_DATA_1& r) { r.dwProtocol = 3; }, sizeof(PORT_DATA_1), ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PORT_DATA_1 r = TcpRecord(u"IP_1", u"127.0.0.1", 9100);
    c.mutate(r);
    EXPECT_EQ(Xcv(u",XcvMonitor Standard TCP/IP Port", u"AddPort", &r, c.size), c.status);
  }
  PORT_DATA_1 r = TcpRecord(u"IP_1", u"127.0.0.1", 9100);
  EXPECT_EQ(Xcv(u",XcvMonitor Standard TCP/IP Port", u"AddPort", &r, sizeof r, nullptr, 0, nullptr,
                SERVER_ACCESS_ENUMERATE),
            static_cast<DWORD>(ERROR_ACCESS_DENIED))
      << "a channel opened without administration rights";
  EXPECT_EQ(Xcv(u",XcvMonitor Standard TCP/IP Port", u"NoSuchCommand", &r, sizeof r),
            static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

TEST_F(Monitors, TcpPortIsListedReadBackAndDeletedOnlyWhenNoPrinterUsesIt) {
  PORT_DATA_1 r = TcpRecord(u"IP_10.1.2.3", u"127.0.0.1", 9100);
  ASSERT_EQ(AddTcpPort(r), 0u);
  EXPECT_EQ(AddTcpPort(r), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  std::vector<BYTE> keep;
  bool listed = false;
  for (const auto& p : Ports(keep))
    if (std::u16string_view(p.pPortName) == u"IP_10.1.2.3") {
      listed = true;
      EXPECT_EQ(std::u16string_view(p.pMonitorName), u"TCPMON.DLL");
      EXPECT_EQ(std::u16string_view(p.pDescription), u"Standard TCP/IP Port");
      EXPECT_EQ(p.fPortType, PORT_TYPE_WRITE | PORT_TYPE_READ);
    }
  EXPECT_TRUE(listed);

  CONFIG_INFO_DATA_1 info{};
  info.dwVersion = 1;
  PORT_DATA_1 back{};
  DWORD need = 0;
  EXPECT_EQ(Xcv(u",XcvPort IP_10.1.2.3", u"GetConfigInfo", &info, sizeof info, &back, 10, &need),
            static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(need, sizeof(PORT_DATA_1));
  ASSERT_EQ(Xcv(u",XcvPort IP_10.1.2.3", u"GetConfigInfo", &info, sizeof info, &back, sizeof back), 0u);
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);

  HANDLE printer = PlainPrinter(u"Net", u"IP_10.1.2.3");
  ASSERT_NE(printer, nullptr) << GetLastError();
  DELETE_PORT_DATA_1 del = DeleteRecord(u"IP_10.1.2.3");
  EXPECT_EQ(Xcv(u",XcvMonitor Standard TCP/IP Port", u"DeletePort", &del, sizeof del), static_cast<DWORD>(ERROR_BUSY));
  ASSERT_TRUE(DeletePrinter(printer));
  ClosePrinter(printer);
  EXPECT_EQ(Xcv(u",XcvMonitor Standard TCP/IP Port", u"DeletePort", &del, sizeof del), 0u);
  EXPECT_EQ(Xcv(u",XcvMonitor Standard TCP/IP Port", u"DeletePort", &del, sizeof del),
            static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  HANDLE h = nullptr;
  std::u16string gone = u",XcvPort IP_10.1.2.3";
  EXPECT_FALSE(OpenPrinterW(gone.data(), &h, nullptr));
}

TEST_F(Monitors, TheInstallersDeleteThenAddFindsTheFirstFreeNumberedPort) {
  // The installer's sequence: "DeletePort" then "AddPort" on each numbered name, with 100-byte
  // output buffers, until an "AddPort" does not answer ERROR_ALREADY_EXISTS.
  ASSERT_EQ(AddTcpPort(TcpRecord(u"IPP_127.0.0.1_1", u"127.0.0.1", 9100)), 0u);
  ASSERT_EQ(AddTcpPort(TcpRecord(u"IPP_127.0.0.1_2", u"127.0.0.1", 9101)), 0u);
  HANDLE used = PlainPrinter(u"Queue", u"IPP_127.0.0.1_1");
  ASSERT_NE(used, nullptr);
  ClosePrinter(used);
  struct Step {
    const char16_t* name;
    DWORD deleted, added;
  } steps[] = {
      {u"IPP_127.0.0.1_1", ERROR_BUSY, ERROR_ALREADY_EXISTS},  // a queue still uses it
      {u"IPP_127.0.0.1_2", ERROR_SUCCESS, ERROR_SUCCESS},      // unused: made again with the new address
  };
  BYTE out[100];
  for (const auto& s : steps) {
    SCOPED_TRACE(plat::ToUtf8(s.name));
    DELETE_PORT_DATA_1 del = DeleteRecord(s.name);
    EXPECT_EQ(Xcv(u",XcvMonitor Standard TCP/IP Port", u"DeletePort", &del, sizeof del, out, sizeof out), s.deleted);
    PORT_DATA_1 add = TcpRecord(s.name, u"127.0.0.2", 9100);
    EXPECT_EQ(Xcv(u",XcvMonitor Standard TCP/IP Port", u"AddPort", &add, sizeof add, out, sizeof out), s.added);
  }
  CONFIG_INFO_DATA_1 info{};
  info.dwVersion = 1;
  PORT_DATA_1 back{};
  ASSERT_EQ(Xcv(u",XcvPort IPP_127.0.0.1_2", u"GetConfigInfo", &info, sizeof info, &back, sizeof back), 0u);
  EXPECT_EQ(std::u16string_view(back.sztHostAddress), u"127.0.0.2");
  ASSERT_EQ(Xcv(u",XcvPort IPP_127.0.0.1_1", u"GetConfigInfo", &info, sizeof info, &back, sizeof back), 0u);
  EXPECT_EQ(std::u16string_view(back.sztHostAddress), u"127.0.0.1") << "the used port kept its address";
}

TEST_F(Monitors, RawTcpJobReachesTheLoopbackListenerByteForByte) {
  Listener printer;
  printer.Serve();
  ASSERT_EQ(AddTcpPort(TcpRecord(u"IP_LOOP", u"127.0.0.1", static_cast<DWORD>(printer.port()))), 0u);
  HANDLE h = PlainPrinter(u"Net", u"IP_LOOP");
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
  std::string data = Pattern(200000);
  DWORD job = PrintJob(u"Net", data);
  EXPECT_EQ(printer.Received(), data);
  EXPECT_FALSE(JobState(u"Net", job)) << "a job that was sent leaves the queue";
}

TEST_F(Monitors, TcpJobsToHostsOffLoopbackFailWithoutLeavingTheMachine) {
  ASSERT_EQ(AddTcpPort(TcpRecord(u"IP_FAR", u"192.0.2.10", 9100)), 0u);
  ASSERT_EQ(AddTcpPort(TcpRecord(u"IP_NAME", u"printer.example", 9100)), 0u);
  for (const char16_t* port : {u"IP_FAR", u"IP_NAME"}) {
    std::u16string name = std::u16string(u"P ") + port;
    HANDLE h = PlainPrinter(name, port);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    DWORD job = PrintJob(name, "data");
    auto state = JobState(name, job);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->first & JOB_STATUS_ERROR);
    EXPECT_EQ(state->second, u"Error 53");
  }
}

TEST_F(Monitors, TheStatusAMonitorReportsForItsPortShowsOnThePrinter) {
  ASSERT_EQ(AddTcpPort(TcpRecord(u"IP_STATUS", u"127.0.0.1", 9100)), 0u);
  Listener usb(plat::MachineRoot() / "usb/USB004.sock");
  for (auto [printer, port] : {std::pair{u"Net", u"IP_STATUS"}, std::pair{u"Usb", u"USB004"}}) {
    SCOPED_TRACE(plat::ToUtf8(port));
    HANDLE h = PlainPrinter(printer, port);
    ASSERT_NE(h, nullptr) << GetLastError();
    std::u16string portName = port;
    PORT_INFO_3W info{PORT_STATUS_PAPER_OUT, nullptr, PORT_STATUS_TYPE_ERROR};
    ASSERT_TRUE(SetPortW(nullptr, portName.data(), 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    BYTE buf[8192];
    DWORD need = 0;
    ASSERT_TRUE(GetPrinterW(h, 2, buf, sizeof buf, &need));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buf)->Status, PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_ERROR);
    ClosePrinter(h);
  }
}

// ---- Faults of any port ------------------------------------------------------------------------------

TEST_F(Monitors, PortFaultsShowInTheJob) {
  using plat::spool::PortFault;
  struct Case {
    PortFault fault;
    DWORD value;
    bool sent;
    const char16_t* text;
  } cases[] = {
      {PortFault::RefuseWrite, ERROR_WRITE_FAULT, false, u"Error 29"},
      {PortFault::ShortWrite, 7, true, u""},
      {PortFault::Stall, 1, false, u"Error 1460"},
  };
  std::u16string port = u"C:\\fault.prn";
  ASSERT_EQ(Xcv(u",XcvMonitor Local Port", u"AddPort", port.c_str(), static_cast<DWORD>((port.size() + 1) * 2)), 0u);
  HANDLE h = PlainPrinter(u"Faulty", port);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    ASSERT_TRUE(plat::spool::SetPortFault(port, c.fault, c.value));
    std::string data = Pattern(1000);
    DWORD job = PrintJob(u"Faulty", data);
    auto state = JobState(u"Faulty", job);
    if (c.sent) {
      EXPECT_FALSE(state);
      std::ifstream in(plat::DriveRoot() / "fault.prn", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data) << "short writes are repeated";
    } else {
      ASSERT_TRUE(state);
      EXPECT_TRUE(state->first & JOB_STATUS_ERROR);
      EXPECT_EQ(state->second, c.text);
      HANDLE p = Open(u"Faulty");
      SetJobW(p, job, 0, nullptr, JOB_CONTROL_DELETE);
      ClosePrinter(p);
    }
    ASSERT_TRUE(plat::spool::SetPortFault(port, c.fault, 0));
  }
}

TEST_F(Monitors, XcvFaultAnswersTheChosenStatus) {
  ASSERT_TRUE(plat::spool::SetXcvFault(u"Standard TCP/IP Port", u"AddPort", ERROR_NOT_ENOUGH_MEMORY));
  PORT_DATA_1 r = TcpRecord(u"IP_F", u"127.0.0.1", 9100);
  EXPECT_EQ(AddTcpPort(r), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  ASSERT_TRUE(plat::spool::SetXcvFault(u"Standard TCP/IP Port", u"AddPort", 0));
  EXPECT_EQ(AddTcpPort(r), 0u) << "the fault kept the monitor from adding it";
}

// ---- USB --------------------------------------------------------------------------------------------

TEST_F(Monitors, UsbPortWritesReadsBackAndAReadEndsWithTheDocument) {
  std::vector<BYTE> keep;
  for (const auto& p : Ports(keep)) EXPECT_NE(std::u16string_view(p.pPortName), u"USB001") << "no printer yet";
  Listener printer(plat::MachineRoot() / "usb/USB001.sock");
  bool listed = false;
  for (const auto& p : Ports(keep))
    if (std::u16string_view(p.pPortName) == u"USB001") {
      listed = true;
      EXPECT_EQ(std::u16string_view(p.pMonitorName), u"USB Monitor");
      EXPECT_EQ(p.fPortType, PORT_TYPE_WRITE | PORT_TYPE_READ);
    }
  EXPECT_TRUE(listed);
  printer.Serve("@PJL INFO\r\n\f");

  MONITOR m = plat::spool::PortRouter();
  std::u16string port = u"USB001", name = u"Office", doc = u"Doc";
  HANDLE h = nullptr;
  ASSERT_TRUE(m.pfnOpenPort(port.data(), &h)) << GetLastError();
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  ASSERT_TRUE(m.pfnStartDocPort(h, name.data(), 1, 1, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  DWORD n = 0;
  EXPECT_TRUE(m.pfnReadPort(h, nullptr, 0, &n)) << "the probe of a port that reads back";
  std::string data = "\x1b%-12345X@PJL\r\n";
  ASSERT_TRUE(m.pfnWritePort(h, reinterpret_cast<LPBYTE>(data.data()), static_cast<DWORD>(data.size()), &n));
  EXPECT_EQ(n, data.size());
  std::string reply;
  char buffer[64];
  while (reply.size() < 12) {
    ASSERT_TRUE(m.pfnReadPort(h, reinterpret_cast<LPBYTE>(buffer), sizeof buffer, &n)) << GetLastError();
    reply.append(buffer, n);
  }
  EXPECT_EQ(reply, "@PJL INFO\r\n\f");
  ASSERT_TRUE(m.pfnReadPort(h, reinterpret_cast<LPBYTE>(buffer), sizeof buffer, &n));
  EXPECT_EQ(n, 0u) << "nothing pending: 0 bytes after the bounded wait";
  // A reader that would wait a minute is ended by the end of the document.
  COMMTIMEOUTS t{0, 0, 60000, 0, 0};
  ASSERT_TRUE(m.pfnSetPortTimeOuts(h, &t, 0));
  BOOL readResult = TRUE;
  DWORD readError = 0;
  std::thread reader([&] {
    DWORD got = 0;
    readResult = m.pfnReadPort(h, reinterpret_cast<LPBYTE>(buffer), sizeof buffer, &got);
    readError = GetLastError();
  });
  EXPECT_TRUE(m.pfnEndDocPort(h));
  reader.join();
  EXPECT_FALSE(readResult);
  EXPECT_EQ(readError, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(m.pfnClosePort(h));
  EXPECT_EQ(printer.Received(), data);
}

TEST_F(Monitors, AUsbPortStaysWhenItsPrinterIsUnplugged) {
  auto socket = plat::MachineRoot() / "usb/USB003.sock";
  {
    Listener printer(socket);
    HANDLE h = PlainPrinter(u"Usb", u"USB003");
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }
  std::filesystem::remove(socket);  // the printer goes away
  std::vector<BYTE> keep;
  bool listed = false;
  for (const auto& p : Ports(keep)) listed = listed || std::u16string_view(p.pPortName) == u"USB003";
  EXPECT_TRUE(listed);
  // The printer's settings can still be written back whole.
  HANDLE h = Open(u"Usb");
  BYTE buf[8192];
  DWORD need = 0;
  ASSERT_TRUE(GetPrinterW(h, 2, buf, sizeof buf, &need));
  EXPECT_TRUE(SetPrinterW(h, 2, buf, 0)) << GetLastError();
  ClosePrinter(h);
}

TEST_F(Monitors, UnpluggedUsbPrinterIsNotConnected) {
  ASSERT_TRUE(plat::spool::AddPortRecord(u"USB002", u"USB Monitor", u"Virtual printer port for USB",
                                         PORT_TYPE_WRITE | PORT_TYPE_READ));
  HANDLE h = PlainPrinter(u"Usb", u"USB002");
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
  DWORD job = PrintJob(u"Usb", "data");
  auto state = JobState(u"Usb", job);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->second, u"Error 1167");
}

// ---- A monitor library of the newer kind -----------------------------------------------------------

TEST_F(Monitors, Monitor2LibraryAddsListsPrintsAndStaysWhileItsPortIsUsed) {
  std::filesystem::copy_file(std::filesystem::path(VX_SPOOLER_TEST_DIR) / "testmon2.dll",
                             plat::DriveRoot() / "Windows/System32/testmon2.dll");
  std::u16string name = u"Test Monitor2", dll = u"testmon2.dll";
  MONITOR_INFO_2W info{name.data(), nullptr, dll.data()};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  std::u16string port = u"M2_1";
  DWORD cb = static_cast<DWORD>((port.size() + 1) * 2);
  ASSERT_EQ(Xcv(u",XcvMonitor Test Monitor2", u"AddPort", port.c_str(), cb), 0u);
  EXPECT_EQ(Xcv(u",XcvMonitor Test Monitor2", u"AddPort", port.c_str(), cb), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  DWORD exists = 0;
  EXPECT_EQ(Xcv(u",XcvPort M2_1", u"PortExists", port.c_str(), cb, &exists, sizeof exists), 0u);
  EXPECT_EQ(exists, 1u);
  // The monitor kept the port in the key the spooler gave it.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"System\\CurrentControlSet\\Control\\Print\\Monitors\\Test Monitor2\\Ports\\M2_1", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  if (key) RegCloseKey(key);
  std::vector<BYTE> keep;
  bool listed = false;
  for (const auto& p : Ports(keep))
    listed = listed || (std::u16string_view(p.pPortName) == u"M2_1" &&
                        std::u16string_view(p.pMonitorName) == u"Test Monitor2");
  EXPECT_TRUE(listed);
  DWORD count1 = 0;
  auto level1 = EnumTwice([](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPortsW(nullptr, 1, b, c, n, r); },
                          &count1);
  EXPECT_EQ(count1, Ports(keep).size()) << "level 1 lists the same ports";
  auto* names = reinterpret_cast<PORT_INFO_1W*>(level1.data());
  EXPECT_EQ(std::u16string_view(names[count1 - 1].pName), u"M2_1") << "the library's ports come last";

  HANDLE h = PlainPrinter(u"Mon2", port);
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
  std::string data = Pattern(70000);
  PrintJob(u"Mon2", data);
  std::ifstream in(plat::DriveRoot() / "mon2/M2_1.out", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);

  ASSERT_TRUE(plat::spool::SetXcvFault(name, u"DeletePort", ERROR_BUSY));
  EXPECT_EQ(Xcv(u",XcvMonitor Test Monitor2", u"DeletePort", port.c_str(), cb), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, name.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
  h = Open(u"Mon2");
  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  EXPECT_TRUE(DeleteMonitorW(nullptr, nullptr, name.data())) << GetLastError();
}

TEST_F(Monitors, TheSpoolerProcessFindsThePortsThisProcessAdded) {
  // The spooler process loads the library itself and learns the port from the monitor's key; the
  // TCP port from the database.
  std::filesystem::copy_file(std::filesystem::path(VX_SPOOLER_TEST_DIR) / "testmon2.dll",
                             plat::DriveRoot() / "Windows/System32/testmon2.dll");
  std::u16string name = u"Test Monitor2", dll = u"testmon2.dll", port = u"M2_SPOOLER";
  MONITOR_INFO_2W info{name.data(), nullptr, dll.data()};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  ASSERT_EQ(Xcv(u",XcvMonitor Test Monitor2", u"AddPort", port.c_str(), static_cast<DWORD>((port.size() + 1) * 2)), 0u);
  Listener printer;
  printer.Serve();
  ASSERT_EQ(AddTcpPort(TcpRecord(u"IP_SPOOLER", u"localhost", static_cast<DWORD>(printer.port()))), 0u);
  for (auto [printerName, portName] : {std::pair{u"Mon2", port}, std::pair{u"Net", std::u16string(u"IP_SPOOLER")}}) {
    HANDLE h = PlainPrinter(printerName, portName);
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }
  std::string first = Pattern(5000), second = Pattern(9000);
  for (auto [printerName, data] : {std::pair{u"Mon2", first}, std::pair{u"Net", second}}) {
    HANDLE h = Open(printerName);
    std::u16string doc = u"Doc";
    DOC_INFO_1W d{doc.data(), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d)), 0u);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written));
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
  }
  plat::SetClockSpeed(50);  // the process's idle time-out passes in a few real milliseconds
  HANDLE process = plat::spool::StartSpoolerProcess();
  ASSERT_NE(process, nullptr) << GetLastError();
  // The spooler ends once the queues are empty and it has idled.
  ASSERT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  CloseHandle(process);
  plat::SetClockSpeed(1);
  std::ifstream in(plat::DriveRoot() / "mon2/M2_SPOOLER.out", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), first);
  EXPECT_EQ(printer.Received(), second);
}

// ---- The client's port calls ------------------------------------------------------------------------

TEST_F(Monitors, PortCallsWithoutAUserInterface) {
  std::u16string tcp = u"Standard TCP/IP Port", local = u"Local Port";
  EXPECT_FALSE(AddPortW(nullptr, nullptr, tcp.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  ASSERT_EQ(AddTcpPort(TcpRecord(u"IP_DEL", u"127.0.0.1", 9100)), 0u);
  std::u16string port = u"IP_DEL";
  EXPECT_FALSE(ConfigurePortW(nullptr, nullptr, port.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  HANDLE h = PlainPrinter(u"Net", port);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(DeletePortW(nullptr, nullptr, port.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  EXPECT_TRUE(DeletePortW(nullptr, nullptr, port.data())) << GetLastError();
  EXPECT_FALSE(DeletePortW(nullptr, nullptr, port.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
}

}  // namespace
