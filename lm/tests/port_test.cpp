/*
 * Exercises a print monitor from single decisions up to whole print jobs, with fake or simulated
 * ports below it and the machine's spooler beside it. The early tests call one function on a
 * hand-made port context. The later ones go through the exported entries in the order a spooler
 * uses them: open, start document, write, end document, close. Their fixtures build on each other:
 * SystemSpooler makes the printer, Entries adds the configuration and a port monitor table, and
 * SideChannel and StatusJob add what their jobs need. That port monitor keeps its state in
 * statics, which outlive a test, so a fixture or a test has to reset them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lm/tests/lm_fixture.h"
#include "lm/tests/sim_port.h"
#include "plat/objects.h"
#include "plat/process.h"

namespace {

using lmtest::FakePort;
using lmtest::Port;

class PortType : public plat::MachineTest {};

// The result of the read is judged first. A read that succeeds, or fails with an aborted operation
// or a lack of system resources, counts as a port that reads back; the other errors in the table
// make it write-only. After a successful read, listed bits with write but no read still turn the
// port write-only. A name such as NulPort1 gives the null type where another name would be
// write-only, while the five letters of NulPo are too few for that.
TEST_F(PortType, TheZeroByteReadAndTheListedBitsDecide) {
  struct Case {
    const char16_t* name;
    DWORD readError;  // 0: the read succeeds
    DWORD bits;
    DWORD type;
  } cases[] = {
      {u"USB001", 0, PORT_TYPE_WRITE | PORT_TYPE_READ, ZLMS_PORT_STATUS},
      {u"USB001", 0, 0, ZLMS_PORT_STATUS},
      {u"USB001", 0, PORT_TYPE_WRITE, ZLMS_PORT_WRITE_ONLY},
      {u"USB001", ERROR_OPERATION_ABORTED, PORT_TYPE_WRITE | PORT_TYPE_READ, ZLMS_PORT_STATUS},
      {u"IP_10.0.0.5", ERROR_NO_SYSTEM_RESOURCES, PORT_TYPE_WRITE, ZLMS_PORT_STATUS},
      {u"IP_10.0.0.5", ERROR_NOT_SUPPORTED, PORT_TYPE_WRITE | PORT_TYPE_READ, ZLMS_PORT_WRITE_ONLY},
      {u"IP_10.0.0.5", ERROR_INVALID_HANDLE, 0, ZLMS_PORT_WRITE_ONLY},
      {u"NulPort1", ERROR_NOT_SUPPORTED, 0, ZLMS_PORT_NULL},
      {u"NulPort1", 0, PORT_TYPE_WRITE, ZLMS_PORT_NULL},
      {u"NulPort1", 0, PORT_TYPE_READ, ZLMS_PORT_STATUS},
      {u"NulPo", ERROR_NOT_SUPPORTED, 0, ZLMS_PORT_WRITE_ONLY},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(plat::ToUtf8(t.name) + " " + std::to_string(t.readError) + " " + std::to_string(t.bits));
    FakePort below;
    below.readError = t.readError;
    Port port(&below, 0, t.name);
    // The bits go straight into the context, so the row alone decides them and no list of ports
    // takes part.
    port.get()->portTypeBits = t.bits;
    EXPECT_EQ(zlmsGetPortType(port.get()), t.type);
  }
}

// A listed name counts when the asked name begins with it. USB001 therefore matches the entries
// USB001 and USB0, but not the longer USB0011. Each later match replaces the bits of an earlier
// one instead of adding to them. The empty name stands last in the list, so if it matched, every
// lookup over all five entries would return its bits.
TEST(PortTypeBits, ListedPortsThatStartTheNameSetTheBitsAndTheLastWins) {
  std::u16string a = u"USB001", b = u"USB0", c = u"LPT1", d = u"USB0011", e = u"";
  PORT_INFO_2W list[] = {
      {a.data(), nullptr, nullptr, PORT_TYPE_WRITE | PORT_TYPE_READ, 0},
      {c.data(), nullptr, nullptr, PORT_TYPE_WRITE | PORT_TYPE_REDIRECTED, 0},
      {b.data(), nullptr, nullptr, PORT_TYPE_WRITE, 0},
      {d.data(), nullptr, nullptr, PORT_TYPE_READ, 0},
      {e.data(), nullptr, nullptr, PORT_TYPE_NET_ATTACHED, 0},
  };
  EXPECT_EQ(zlmPortTypeBits(u"USB001", list, 5), PORT_TYPE_WRITE);     // USB0 comes last
  // With a count of 1 the USB0 entry is out of reach, so the bits of the full name remain.
  EXPECT_EQ(zlmPortTypeBits(u"USB001", list, 1), PORT_TYPE_WRITE | PORT_TYPE_READ);
  // The asked name carries a colon that the listed LPT1 lacks; matching by beginnings makes the
  // two meet.
  EXPECT_EQ(zlmPortTypeBits(u"LPT1:", list, 5), PORT_TYPE_WRITE | PORT_TYPE_REDIRECTED);
  // No match and an empty list both give 0, the same value as a listed port without bits.
  EXPECT_EQ(zlmPortTypeBits(u"COM1", list, 5), 0u);
  EXPECT_EQ(zlmPortTypeBits(u"USB001", list, 0), 0u);
}

class Config : public plat::MachineTest {};

TEST_F(Config, TheProductRecordReachesTheCoreWithItsOwnCopiesOfTheTexts) {
  lmtest::ConfigureProduct();
  const MonitorConfig& c = zlmsConfig();
  char system[MAX_PATH];
  ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
  ASSERT_NE(c.statusMonitorPath, nullptr);
  // The expected path is put together from the system directory of the running machine, so the
  // test depends on no fixed drive or folder.
  EXPECT_EQ(std::string(c.statusMonitorPath), std::string(system) + "\\vx7200sm.exe");
  EXPECT_EQ(c.size, sizeof(MonitorConfig));
  EXPECT_EQ(c.creationFlags, static_cast<DWORD>(CREATE_NEW_CONSOLE));
  EXPECT_EQ(c.pipeBaseName, nullptr);
  EXPECT_EQ(c.portDataSize, sizeof(void*));
  EXPECT_EQ(c.portCreate, lmPortCreate);
  EXPECT_EQ(c.portDestroy, lmPortDestroy);
  EXPECT_EQ(c.jobOpen, nullptr);
  EXPECT_EQ(c.jobClose, nullptr);
  EXPECT_EQ(c.jobStart, lmJobReset);
  EXPECT_EQ(c.jobEnd, lmJobEnd);
  EXPECT_EQ(c.jobHeader, lmJobHeader);
  EXPECT_EQ(c.getPrinterDataHook, nullptr);
  EXPECT_EQ(c.reuseOpenJob, 0u);
  EXPECT_EQ(c.deferJobEnd, 0u);
}

// The size field of the incoming record says how much of it is taken. The three calls try a size
// above the core's own record, one that stops in the middle, and one that covers hardly more than
// the size field.
TEST_F(Config, ALongerRecordIsCutAndAShorterOneLeavesTheRest) {
  lmtest::ConfigureProduct();
  // Larger than the core's record: only the core's fields are taken.
  struct Larger {
    MonitorConfig config;
    BYTE more[64];
  } larger{};
  char path[] = "C:\\Other\\sm.exe";
  larger.config = zlmsConfig();
  // This has to follow the copy of the current configuration, which brings the core's own size
  // along and would overwrite the larger one.
  larger.config.size = sizeof larger;
  larger.config.statusMonitorPath = path;
  larger.config.deferJobEnd = 0;
  std::memset(larger.more, 0xAB, sizeof larger.more);
  EXPECT_EQ(zlmsSetConfig(0, &larger.config), 1);
  path[0] = 'D';  // the core keeps its own copy
  EXPECT_EQ(std::string(zlmsConfig().statusMonitorPath), "C:\\Other\\sm.exe");

  // Shorter: fields past its size stay as they were.
  MonitorConfig shorter{};
  // The size ends just before portDataSize. The status monitor path and the creation flags lie in
  // front of that point and are replaced by null and 0; portCreate and jobHeader lie behind it and
  // keep their values.
  shorter.size = offsetof(MonitorConfig, portDataSize);
  shorter.creationFlags = 0;
  EXPECT_EQ(zlmsSetConfig(0, &shorter), 1);
  const MonitorConfig& c = zlmsConfig();
  EXPECT_EQ(c.statusMonitorPath, nullptr);
  EXPECT_EQ(c.creationFlags, 0u);
  EXPECT_EQ(c.portCreate, lmPortCreate);
  EXPECT_EQ(c.jobHeader, lmJobHeader);

  MonitorConfig tiny{};
  // Four bytes reach the size field and no callback, so the stored size becomes 4 while jobEnd
  // stays in place.
  tiny.size = 4;
  EXPECT_EQ(zlmsSetConfig(0, &tiny), 1);
  EXPECT_EQ(zlmsConfig().size, 4u);
  EXPECT_EQ(zlmsConfig().jobEnd, lmJobEnd);
  // The configuration outlives the test, and by now its status monitor path is null, so the
  // product's record is put back for whatever runs next.
  lmtest::ConfigureProduct();
}

}  // namespace

namespace {

// A printer of the machine's own spooler, on FILE:, whose jobs stay queued.
class SystemSpooler : public plat::MachineTest {
 protected:
  // The order matters: the printer names the driver and the open names the printer. A failed
  // ASSERT leaves SetUp early, with printer_ still null.
  void SetUp() override {
    // Jobs must not be sent on, because a printed job would leave the queue and JobStatus could
    // not tell it from a deleted one.
    plat::SetMachineSetting("spooler.despool", "0");
    ASSERT_TRUE(plat::AddTestDriver({.name = u"LM Test Driver", .driver = u"lmtestdrv.dll", .config = u"lmtestui.dll"}))
        << GetLastError();
    ASSERT_TRUE(plat::AddTestPrinter(u"P1", u"LM Test Driver", u"FILE:")) << GetLastError();
    std::u16string printer = u"P1";
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(printer.data(), &printer_, &all)) << GetLastError();
  }
  // TearDown also runs after a SetUp that failed, hence the check for null.
  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
  }
  // Returns the spooler's job id, or 0 if the document could not be started. The document is not
  // ended here, so the job is still open while a test works on it.
  DWORD StartJob() {
    std::u16string doc = u"Memo";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    return StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
  }
  // Asks twice, first for the size and then for the record. The answer 0xFFFFFFFF means that the
  // job cannot be read, which callers take as gone. They must compare with it before testing
  // single bits, since it has every bit set.
  DWORD JobStatus(DWORD job) {
    DWORD needed = 0;
    GetJobW(printer_, job, 1, nullptr, 0, &needed);
    std::vector<BYTE> record(needed);
    if (needed == 0 || !GetJobW(printer_, job, 1, record.data(), needed, &needed)) return 0xFFFFFFFFu;
    return reinterpret_cast<JOB_INFO_1W*>(record.data())->Status;
  }
  HANDLE printer_ = nullptr;
};

// The commands go in through a port that knows its printer only by the name P1, and the results
// are read back through the fixture's own handle. That way a success reported by the monitor alone
// is not enough to pass.
TEST_F(SystemSpooler, JobCommandsAndPrinterDataReachThePrinterByItsName) {
  ASSERT_NE(zlmBindSpooler(), nullptr);
  FakePort below;
  Port port(&below, ZLMS_PORT_STATUS, u"FILE:", u"P1");
  DWORD job = StartJob();
  ASSERT_NE(job, 0u) << GetLastError();
  EXPECT_FALSE(zlmsIsJobDeleting(port.get(), job));
  EXPECT_TRUE(zlmsSetJobCommand(port.get(), job, JOB_CONTROL_PAUSE));
  EXPECT_NE(JobStatus(job) & JOB_STATUS_PAUSED, 0u);
  EXPECT_TRUE(zlmsDeleteJob(port.get(), job));
  DWORD status = JobStatus(job);
  // The spooler may drop the job at once or keep its record with the deleting flag, and both count
  // as deleted.
  EXPECT_TRUE(status == 0xFFFFFFFFu || (status & JOB_STATUS_DELETING)) << status;
  // Asking whether the job is being deleted makes sense only while its record can still be read.
  if (status != 0xFFFFFFFFu) {
    EXPECT_TRUE(zlmsIsJobDeleting(port.get(), job));
  }

  // The four bytes are 102 as a little-endian DWORD. The value's name goes in as 8-bit text and is
  // looked up below as UTF-16, so the conversion of the name is tested too.
  BYTE value[4] = {102, 0, 0, 0};
  ASSERT_TRUE(zlmsSetPrinterData(port.get(), "PageCount", REG_DWORD, value, 4)) << GetLastError();
  DWORD type = 0, data = 0, needed = 0;
  std::u16string name = u"PageCount";
  EXPECT_EQ(GetPrinterDataW(printer_, name.data(), &type, reinterpret_cast<LPBYTE>(&data), 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data, 102u);

  // A printer the spooler does not know: every call fails, none hangs.
  Port other(&below, ZLMS_PORT_STATUS, u"FILE:", u"Nobody");
  EXPECT_FALSE(zlmsSetJobCommand(other.get(), job, JOB_CONTROL_DELETE));
  EXPECT_FALSE(zlmsIsJobDeleting(other.get(), job));
  EXPECT_FALSE(zlmsSetPrinterData(other.get(), "PageCount", REG_DWORD, value, 4));
  // The error belongs to the call just before it; the two failures above are checked by their
  // return values alone.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

}  // namespace

namespace {

class FinishJob : public plat::MachineTest {};

// An ejected last page on a status port is followed by a delete, and on Windows 6 by a release
// before that delete. A write-only port passes on the ejected page and nothing more. A restart
// goes through alone, and command 0 sends no command. The vectors are compared whole, so an extra
// command or another order fails as well.
TEST_F(FinishJob, TheSpoolerHearsHowTheJobEndedForEachKindOfPort) {
  struct Case {
    const char* name;
    DWORD portType, major, command;
    std::vector<std::pair<DWORD, DWORD>> commands;
  } cases[] = {
      {"status port, Windows 6", ZLMS_PORT_STATUS, 6, JOB_CONTROL_LAST_PAGE_EJECTED,
       {{57, JOB_CONTROL_LAST_PAGE_EJECTED}, {57, JOB_CONTROL_RELEASE}, {57, JOB_CONTROL_DELETE}}},
      {"status port, Windows 5", ZLMS_PORT_STATUS, 5, JOB_CONTROL_LAST_PAGE_EJECTED,
       {{57, JOB_CONTROL_LAST_PAGE_EJECTED}, {57, JOB_CONTROL_DELETE}}},
      {"write-only port", ZLMS_PORT_WRITE_ONLY, 6, JOB_CONTROL_LAST_PAGE_EJECTED,
       {{57, JOB_CONTROL_LAST_PAGE_EJECTED}}},
      {"restart", ZLMS_PORT_STATUS, 6, JOB_CONTROL_RESTART, {{57, JOB_CONTROL_RESTART}}},
      {"no command", ZLMS_PORT_STATUS, 6, 0, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    lmtest::FakeSpooler spooler;
    // Each row gets a spooler of its own, so its lists start empty and hold only what this row
    // caused.
    spooler.Install();
    FakePort below;
    Port port(&below, t.portType);
    // Overriding the version in the context lets both Windows behaviours run on the same machine.
    port.get()->majorVersion = t.major;
    EXPECT_TRUE(zlmsFinishJob(port.get(), 57, t.command));
    EXPECT_EQ(spooler.Commands(), t.commands);
    // The port, the printer and the port again are set to status 0 in every row, even in the one
    // that sends no command.
    EXPECT_EQ(spooler.statusCalls, (std::vector<std::string>{"port 0", "printer 0", "port 0"}));
  }
}

TEST_F(SystemSpooler, ThePrinterStatusIsSetAndClearedThroughTheSpoolerModule) {
  FakePort below;
  Port port(&below, ZLMS_PORT_STATUS, u"FILE:", u"P1");
  // Reads the status afresh on each call through the fixture's handle, first asking for the size
  // of the level 2 record and then for the record itself.
  auto status = [&] {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    EXPECT_TRUE(GetPrinterW(printer_, 2, info.data(), needed, &needed));
    return reinterpret_cast<PRINTER_INFO_2W*>(info.data())->Status;
  };
  EXPECT_TRUE(zlmsSetPrinterStatus(port.get(), PRINTER_STATUS_PAPER_OUT));
  EXPECT_NE(status() & PRINTER_STATUS_PAPER_OUT, 0u);
  // Job 0 with command 0 leaves just the clearing of the status, which has to take the paper-out
  // flag away again.
  EXPECT_TRUE(zlmsFinishJob(port.get(), 0, 0));
  EXPECT_EQ(status() & PRINTER_STATUS_PAPER_OUT, 0u);
}

}  // namespace

namespace {

// A port monitor that answers device-id queries for one control id only.
struct DeviceIdPort {
  // Get is called through a plain function pointer and has no object to write to, so the list is
  // static. It keeps its entries between uses and has to be cleared before each one.
  static std::vector<DWORD>& Asked() {
    static std::vector<DWORD> asked;
    return asked;
  }
  // The control id is noted before it is judged, so refused queries show up in the list too. The
  // answer is four bytes of 8-bit text without a terminator, although the buffer is typed as wide
  // characters; its length is given in bytes.
  static BOOL WINAPI Get(HANDLE, DWORD control, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD cbOut, LPDWORD returned) {
    Asked().push_back(control);
    if (control != 17 || cbOut < 4) return FALSE;
    std::memcpy(out, "ID:1", 4);
    *returned = 4;
    return TRUE;
  }
};

class Requests : public plat::MachineTest {};

// One thread writes requests into a pipe while the test reads them. The records with the right tag
// are counted, and those that ask for the device id lead to queries of the port monitor.
TEST_F(Requests, DeviceIdRequestsAskThePortUntilARecordOfAnotherTag) {
  FakePort below;
  Port port(&below);
  ZlmPortContext* c = port.get();
  c->portMonitorTable.pfnGetPrinterDataFromPort = DeviceIdPort::Get;
  c->lowerTable.pfnGetPrinterDataFromPort = zlmLowerGetPrinterDataFromPort;
  DeviceIdPort::Asked().clear();
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  c->zlms.requestPipe = r;
  // The writer needs its own thread: the 6000-byte payload may not fit into a pipe of default
  // size, and the write would then wait for a reader that has not started.
  std::thread writer([&] {
    StatusPipeHeader id = zlmsMakeStatusHeader(7, ZLMS_REQ_DEVICE_ID, 3);
    EXPECT_TRUE(zlmsWriteAll(w, &id, sizeof id));
    EXPECT_TRUE(zlmsWriteAll(w, "abc", 3));
    StatusPipeHeader big = zlmsMakeStatusHeader(0, 99, 6000);  // not a request: read past
    std::string payload(6000, 'p');
    EXPECT_TRUE(zlmsWriteAll(w, &big, sizeof big));
    EXPECT_TRUE(zlmsWriteAll(w, payload.data(), 6000));
    StatusPipeHeader again = zlmsMakeStatusHeader(0, ZLMS_REQ_DEVICE_ID, 0);
    EXPECT_TRUE(zlmsWriteAll(w, &again, sizeof again));
    StatusPipeHeader foreign = zlmsMakeStatusHeader(0, ZLMS_REQ_DEVICE_ID, 0);
    // Another tag means that the stream can no longer be followed, so reading stops there instead
    // of going on to the next header.
    foreign.Tag = 0x58585858;
    EXPECT_TRUE(zlmsWriteAll(w, &foreign, sizeof foreign));
    EXPECT_TRUE(zlmsWriteAll(w, &again, sizeof again));  // after the foreign tag: never read
  });
  // Three records count: the first device id request, the record with 99 that is read past, and
  // the second request. The foreign one is not counted.
  EXPECT_EQ(zlmsReadRequests(c, r), 3u);
  // The writer still uses w, so it is joined before that handle is closed. Its last record simply
  // stays in the pipe.
  writer.join();
  // Each of the two requests tries IOCTL_PAR_QUERY_DEVICE_ID first, which Get refuses, and then
  // 17, which it answers. That makes four queries.
  EXPECT_EQ(DeviceIdPort::Asked(), (std::vector<DWORD>{IOCTL_PAR_QUERY_DEVICE_ID, 17, IOCTL_PAR_QUERY_DEVICE_ID, 17}));
  CloseHandle(w);

  // Control id 0 never reaches the port monitor.
  DWORD returned = 0;
  WCHAR out[8];
  DeviceIdPort::Asked().clear();
  EXPECT_FALSE(zlmsGetPrinterDataFromPort(c, 0, nullptr, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeviceIdPort::Asked().empty());
  // Nor does a handle that is no port context.
  ZlmPortContext bogus{};
  EXPECT_FALSE(zlmsGetPrinterDataFromPort(&bogus, 17, nullptr, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace

namespace {

// A port monitor of the tests' own: one FakePort behind every port it opens.
struct TestPortMonitor {
  // The table's functions are lambdas without captures, as plain function pointers demand, so what
  // they work on has to be static. The FakePort pointer itself serves as the port handle.
  static FakePort*& Port() {
    static FakePort* port = nullptr;
    return port;
  }
  // Ports by name; others get Port(). Filled before any port opens.
  static std::map<std::u16string, FakePort*>& Named() {
    static std::map<std::u16string, FakePort*> named;
    return named;
  }
  // Counts the documents open below the monitor. It is atomic because two jobs may start and end
  // theirs on different threads.
  static std::atomic<int>& Documents() {
    static std::atomic<int> open{0};
    return open;
  }
  static bool& RefuseOpen() {
    static bool refuse = false;
    return refuse;
  }
  static MONITOR Table() {
    // Entries not filled in stay null, pfnOpenPortEx among them, so a port below can be opened
    // only through pfnOpenPort.
    MONITOR m{};
    m.pfnOpenPort = [](LPWSTR name, PHANDLE handle) -> BOOL {
      if (RefuseOpen()) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
      }
      auto it = Named().find(name);
      *handle = it != Named().end() ? it->second : Port();
      return TRUE;
    };
    m.pfnStartDocPort = [](HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) -> BOOL {
      ++Documents();
      return TRUE;
    };
    m.pfnWritePort = lmtest::FakeWritePort;
    m.pfnReadPort = lmtest::FakeReadPort;
    m.pfnEndDocPort = [](HANDLE) -> BOOL {
      --Documents();
      return TRUE;
    };
    // Nothing is released on close: the fake ports belong to the test, which looks at them
    // afterwards.
    m.pfnClosePort = [](HANDLE) -> BOOL { return TRUE; };
    return m;
  }
};

// A null or empty registry root is refused. The entries that must be null matter as much as the
// seven that are set, because the table tells its caller what the monitor offers.
TEST(Tables, TheExportedTableHasTheCoresSevenEntriesAndNothingElse) {
  EXPECT_EQ(zlmInitializePrintMonitor(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::u16string empty;
  EXPECT_EQ(zlmInitializePrintMonitor(empty.data()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::u16string root = u"System\\CurrentControlSet\\Control\\Print\\Monitors\\Varnex";
  LPMONITOREX ex = zlmInitializePrintMonitor(root.data());
  ASSERT_NE(ex, nullptr);
  // The size covers the inner MONITOR table, not the MONITOREX structure around it.
  EXPECT_EQ(ex->dwMonitorSize, sizeof(MONITOR));
  const MONITOR& m = ex->Monitor;
  EXPECT_EQ(m.pfnOpenPortEx, zlmsOpenPortEx);
  EXPECT_EQ(m.pfnStartDocPort, zlmsStartDocPort);
  EXPECT_EQ(m.pfnWritePort, zlmsWritePort);
  EXPECT_EQ(m.pfnReadPort, zlmsReadPort);
  EXPECT_EQ(m.pfnEndDocPort, zlmsEndDocPort);
  EXPECT_EQ(m.pfnClosePort, zlmsClosePort);
  EXPECT_EQ(m.pfnGetPrinterDataFromPort, zlmsGetPrinterDataFromPort);
  EXPECT_EQ(m.pfnEnumPorts, nullptr);
  EXPECT_EQ(m.pfnOpenPort, nullptr);
  EXPECT_EQ(m.pfnAddPort, nullptr);
  EXPECT_EQ(m.pfnAddPortEx, nullptr);
  EXPECT_EQ(m.pfnConfigurePort, nullptr);
  EXPECT_EQ(m.pfnDeletePort, nullptr);
  EXPECT_EQ(m.pfnSetPortTimeOuts, nullptr);

  // The older form of the call treats its arguments the other way round: a missing table is
  // refused, while a missing registry root is accepted on the next call.
  EXPECT_FALSE(zlmInitializeMonitorEx(root.data(), nullptr));
  MONITOR9X old{};
  ASSERT_TRUE(zlmInitializeMonitorEx(nullptr, &old));
  EXPECT_EQ(old.pfnGetPrinterDataFromPort, reinterpret_cast<void*>(zlmsGetPrinterDataFromPort));
  EXPECT_EQ(old.pfnOpenPortEx, reinterpret_cast<void*>(zlmsOpenPortEx));
  EXPECT_EQ(old.pfnConfigurePort, nullptr);
  EXPECT_EQ(old.pfnSetPortTimeOuts, nullptr);
}

class Entries : public SystemSpooler {
 protected:
  // The printer has to exist first, so the base runs before the rest. Port() is set anew for each
  // test because it points at a member of the fixture, which is gone once its test ends. Named()
  // is not reset here, so a test that fills it clears it itself.
  void SetUp() override {
    SystemSpooler::SetUp();
    ASSERT_TRUE(zlmDetectPlatform());
    lmtest::ConfigureProduct();
    TestPortMonitor::Port() = &below;
    TestPortMonitor::Documents() = 0;
    TestPortMonitor::RefuseOpen() = false;
    monitor = TestPortMonitor::Table();
  }
  // Starts a level 1 document on printer P1, named Memo unless the caller gives a name. The name
  // can decide the kind of job, as the side-channel tests show.
  BOOL Start(HANDLE port, DWORD job, LPWSTR doc = nullptr) {
    std::u16string name = u"Memo";
    DOC_INFO_1W info{doc != nullptr ? doc : name.data(), nullptr, nullptr};
    std::u16string printer = u"P1";
    return zlmsStartDocPort(port, printer.data(), job, 1, reinterpret_cast<LPBYTE>(&info));
  }
  // The monitor may take fewer bytes than offered, so the rest is offered again. The limit of 16
  // calls turns a port that makes no progress into a failed comparison instead of an endless loop.
  void Write(HANDLE port, const std::string& data) {
    DWORD done = 0;
    for (int calls = 0; done < data.size() && calls < 16; ++calls) {
      DWORD written = 0;
      ASSERT_TRUE(zlmsWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data() + done)),
                                static_cast<DWORD>(data.size() - done), &written));
      done += written;
    }
    EXPECT_EQ(done, data.size());
  }
  FakePort below;
  MONITOR monitor{};
};

// Follows a job through all the entries on a port without status, and checks the counter of open
// documents below and the job state in the context on the way.
TEST_F(Entries, AJobOnAWriteOnlyPortFromOpenToClose) {
  below.readError = ERROR_NOT_SUPPORTED;  // the port does not read back
  std::u16string portName = u"FILE:", printer = u"P1";
  HANDLE port = nullptr;
  ASSERT_TRUE(zlmsOpenPortEx(portName.data(), printer.data(), &port, &monitor)) << GetLastError();
  DWORD job = StartJob();
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(Start(port, job)) << GetLastError();
  EXPECT_EQ(TestPortMonitor::Documents(), 1);
  auto* context = static_cast<ZlmPortContext*>(port);
  EXPECT_EQ(context->zlms.portType, static_cast<DWORD>(ZLMS_PORT_WRITE_ONLY));

  // A second document while this one is open changes nothing of it.
  EXPECT_FALSE(Start(port, job + 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_EQ(context->zlms.jobId, job);
  EXPECT_EQ(context->zlms.activeJobs, 1);

  Write(port, "STREAM");
  EXPECT_TRUE(zlmsEndDocPort(port));
  EXPECT_EQ(TestPortMonitor::Documents(), 0);
  char header[512];
  // The expected header comes from the formatter itself, so this test checks where it is placed
  // and with which values. The last argument is the page to start at, 0 for a job from its
  // beginning.
  DWORD n = zlmpFormatHeader(header, sizeof header, FALSE, 60, job, 0);
  // The port must see the header between two UELs, the job's data unchanged, and then the page
  // count query, again between UELs.
  EXPECT_EQ(below.Sent(), std::string(ZLMP_UEL) + std::string(header, n) + ZLMP_UEL + "STREAM" + ZLMP_UEL +
                              "@PJL INFO PAGECOUNT\n" + ZLMP_UEL);
  EXPECT_EQ(context->zlms.activeJobs, 0);

  // The port takes the next job.
  DWORD next = StartJob();
  ASSERT_TRUE(Start(port, next)) << GetLastError();
  EXPECT_TRUE(zlmsEndDocPort(port));
  EXPECT_TRUE(zlmsClosePort(port));
}

// After each refusal the same port handle is used again, so anything left over from one attempt
// would disturb the next.
TEST_F(Entries, RefusedOpensAndStartsLeaveNothingBehind) {
  std::u16string portName = u"FILE:", printer = u"P1";
  HANDLE port = nullptr;
  TestPortMonitor::RefuseOpen() = true;
  EXPECT_FALSE(zlmsOpenPortEx(portName.data(), printer.data(), &port, &monitor));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  TestPortMonitor::RefuseOpen() = false;
  ASSERT_TRUE(zlmsOpenPortEx(portName.data(), printer.data(), &port, &monitor));
  auto* context = static_cast<ZlmPortContext*>(port);

  std::u16string none;
  EXPECT_FALSE(zlmsStartDocPort(port, printer.data(), 1, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The document argument just has to be something other than null here; the empty printer name is
  // what gets refused.
  EXPECT_FALSE(zlmsStartDocPort(port, none.data(), 1, 1, reinterpret_cast<LPBYTE>(&monitor)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A printer the spooler does not know: the document below is never started.
  std::u16string nobody = u"Nobody", doc = u"Memo";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  EXPECT_FALSE(zlmsStartDocPort(port, nobody.data(), 1, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(TestPortMonitor::Documents(), 0);
  // The counter and the printer handle must be back at rest, or a later start would be turned away
  // as busy or work with the wrong printer.
  EXPECT_EQ(context->zlms.activeJobs, 0);
  EXPECT_EQ(context->printer, nullptr);
  // A side-channel document without its application's section is refused.
  std::u16string side = u"ZlmsHttpServer 1";
  // No SideChannelApp has created the object directory, so the lookup already fails on the path to
  // the section.
  EXPECT_FALSE(Start(port, StartJob(), side.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(TestPortMonitor::Documents(), 0);
  EXPECT_EQ(context->zlms.activeJobs, 0);
  // Handles that are no port context.
  ZlmPortContext bogus{};
  EXPECT_FALSE(zlmsStartDocPort(&bogus, printer.data(), 1, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_FALSE(zlmsEndDocPort(nullptr));
  EXPECT_FALSE(zlmsClosePort(&bogus));
  EXPECT_TRUE(zlmsClosePort(port));
}

// The application that talks to the printer through a side-channel job: it lays out the shared
// section and its events from the user's session in the global namespace, where the spooler's
// plain names look.
class SideChannelApp {
 public:
  static constexpr DWORD kSize = 65536;
  // Lays out everything a valid exchange needs, in this order: the directory that holds the
  // section's name, the section, its header, the events, and the job name the monitor compares
  // with the document.
  explicit SideChannelApp(const std::string& jobName) {
    directory_ = plat::CreateObjectDirectory(u"Global\\Qiijrk");
    EXPECT_NE(directory_, nullptr) << GetLastError();
    section_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, "Global\\Qiijrk\\bohhiihebhvi");
    EXPECT_NE(section_, nullptr) << GetLastError();
    view_ = static_cast<BYTE*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, 0));
    buffer()->signature = DIRECT_IO_BUFFER_SIG;
    // The test's own process id stands for a live application; an id that belongs to no process
    // makes the monitor refuse the job.
    buffer()->processId = GetCurrentProcessId();
    const char* names[] = {"VxReadRequest", "VxReadDone", "VxWriteRequest", "VxWriteDone", "VxAbort"};
    CHAR* fields[] = {buffer()->readRequestEvent, buffer()->readDoneEvent, buffer()->writeRequestEvent,
                      buffer()->writeDoneEvent, buffer()->abortEvent};
    for (int i = 0; i < 5; ++i) {
      std::strcpy(fields[i], names[i]);
      // Index 4, the abort event, is manual-reset: once set it stays set, even if nobody waits
      // yet. The other four reset themselves, so one signal answers one request. The section
      // stores the names without the Global prefix.
      events_[i] = CreateEventA(nullptr, i == 4, FALSE, ("Global\\" + std::string(names[i])).c_str());
    }
    std::strcpy(buffer()->jobName, jobName.c_str());
  }
  // Closing the last handles makes the named objects disappear, so the next instance starts with a
  // fresh section and fresh events.
  ~SideChannelApp() {
    UnmapViewOfFile(view_);
    for (HANDLE h : events_) CloseHandle(h);
    CloseHandle(section_);
    CloseHandle(directory_);
  }
  DirectIoSharedBuffer* buffer() { return reinterpret_cast<DirectIoSharedBuffer*>(view_); }
  BYTE* at(DWORD offset) { return view_ + offset; }
  // Asks for a read or a write of the data area and waits for the monitor's answer.
  DirectIoRequest Ask(bool write, DWORD offset, DWORD length) {
    DirectIoRequest& r = write ? buffer()->writeRequest : buffer()->readRequest;
    // The request is complete before its event is set. The 99s are placeholders in the answer
    // fields, so an answer the monitor did not write cannot pass for a result.
    r = DirectIoRequest{offset, length, 99, 99, 99};
    SetEvent(events_[write ? 2 : 0]);
    // The time limit turns a monitor that never answers into a failure. The request is then
    // returned as a copy, which the next call of Ask does not change.
    EXPECT_EQ(WaitForSingleObject(events_[write ? 3 : 1], 30000), WAIT_OBJECT_0);
    return r;
  }
  void Abort() { SetEvent(events_[4]); }
  // Closing the only handle takes the event's name away. An unnamed event fills the slot, so the
  // destructor still has a valid handle to close.
  void Remove(int event) {
    CloseHandle(events_[event]);
    events_[event] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }

 private:
  HANDLE directory_ = nullptr, section_ = nullptr;
  BYTE* view_ = nullptr;
  HANDLE events_[5] = {};
};

class SideChannel : public Entries {
 protected:
  void SetUp() override {
    Entries::SetUp();
    below.readError = ERROR_NOT_SUPPORTED;  // FILE: does not read back: no status channel
    std::u16string portName = u"FILE:", printer = u"P1";
    ASSERT_TRUE(zlmsOpenPortEx(portName.data(), printer.data(), &port_, &monitor)) << GetLastError();
  }
  // The account goes back to the user first, in case a test stopped halfway. The port is closed
  // before the base closes the printer, and not at all if SetUp never opened it.
  void TearDown() override {
    plat::SetRunsAsSystem(false);
    if (port_) zlmsClosePort(port_);
    Entries::TearDown();
  }
  // The job as the spooler starts it, under its own account.
  BOOL StartSideJob(const char16_t* name) {
    plat::SetRunsAsSystem(true);
    std::u16string doc = name;
    BOOL ok = Start(port_, StartJob(), doc.data());
    // Switching the account back may change the last error, so it is saved and set again for the
    // caller's message.
    DWORD error = GetLastError();
    plat::SetRunsAsSystem(false);
    SetLastError(error);
    return ok;
  }
  HANDLE port_ = nullptr;
};

// The test plays the application while a second thread is the spooler, whose single write lasts as
// long as the exchange does.
TEST_F(SideChannel, TheApplicationsReadsAndWritesReachThePortUntilItsAbort) {
  SideChannelApp app("ZlmsHttpServer status");
  ASSERT_TRUE(StartSideJob(u"ZlmsHttpServer status")) << GetLastError();
  // By now the port has been taken as write-only, so no status channel was opened. Only from here
  // on does it read back, for the application's sake.
  below.readError = 0;
  below.Reply("@PJL INFO STATUS\r\nCODE=10001\r\n");
  std::string spooled = "data of the spooler's own";
  std::atomic<bool> writeReturned{false};
  BOOL result = FALSE;
  DWORD written = 0;
  // The write returns only after the abort, so on the test's own thread it would leave nobody to
  // send requests.
  std::thread spooler([&] {
    result = zlmsWritePort(port_, reinterpret_cast<LPBYTE>(spooled.data()), static_cast<DWORD>(spooled.size()), &written);
    writeReturned = true;
  });
  // Whatever fails below, the exchange ends and the spooler's thread with it.
  struct Ender {
    SideChannelApp& app;
    std::thread& thread;
    // A failed ASSERT leaves the test early, and destroying a thread that is still joinable would
    // end the whole process. This object is declared last and so destroyed first, while app and
    // spooler still exist.
    ~Ender() {
      app.Abort();
      if (thread.joinable()) thread.join();
    }
  } ender{app, spooler};

  // A write whose area starts 100 bytes before a page boundary goes down in pieces that end on them.
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::memcpy(app.at(8192 - 100), data.data(), data.size());
  DirectIoRequest w = app.Ask(true, 8192 - 100, 10000);
  EXPECT_EQ(w.result, 1u);
  EXPECT_EQ(w.transferred, 10000u);
  // The answer has arrived and no further request is out, so the spooler's thread is not touching
  // the fake port while the test looks at it.
  EXPECT_EQ(below.Sent(), data);
  // The area starts at 8092. 100 bytes reach the boundary at 8192, two full pages reach 12288 and
  // 16384, and 1708 bytes are left: together 10000.
  EXPECT_EQ(below.pieces, (std::vector<DWORD>{100, 4096, 4096, 1708}));
  // A read brings the printer's reply into the read request's area.
  DirectIoRequest r = app.Ask(false, 30000, 512);
  EXPECT_EQ(r.result, 1u);
  // The reply is 18 and 12 bytes long, line ends included. Getting 30 of the 512 bytes asked for
  // is a success, not an error.
  ASSERT_EQ(r.transferred, 30u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(app.at(30000)), 30), "@PJL INFO STATUS\r\nCODE=10001\r\n");
  // An area that leaves the section is refused, and the exchange goes on.
  for (auto [offset, length] : {std::pair<DWORD, DWORD>{65536 - 10, 100}, {70000, 1}, {10, 0xFFFFFFF0u}}) {
    DirectIoRequest bad = app.Ask(true, offset, length);
    EXPECT_EQ(bad.result, 0u);
    EXPECT_EQ(bad.lastError, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(bad.transferred, 0u);
  }
  below.failWrites = true;
  DirectIoRequest failed = app.Ask(true, 0, 10);
  EXPECT_EQ(failed.result, 0u);
  EXPECT_EQ(failed.lastError, static_cast<DWORD>(ERROR_WRITE_FAULT));
  below.failWrites = false;
  // Neither refused areas nor a failed write below may end the exchange; the application learns of
  // them through its answers.
  EXPECT_FALSE(writeReturned);

  app.Abort();
  spooler.join();
  EXPECT_TRUE(result);
  // The spooler is told that all its bytes were taken, although none of them went to the port.
  EXPECT_EQ(written, spooled.size());
  // Later writes of the job move nothing and report all bytes; the job ends without PJL.
  DWORD again = 0;
  EXPECT_TRUE(zlmsWritePort(port_, reinterpret_cast<LPBYTE>(spooled.data()), 5, &again));
  EXPECT_EQ(again, 5u);
  EXPECT_TRUE(zlmsEndDocPort(port_));
  EXPECT_EQ(below.Sent(), data);
  EXPECT_EQ(static_cast<ZlmPortContext*>(port_)->zlms.sideChannel, nullptr);
  EXPECT_EQ(TestPortMonitor::Documents(), 0);
}

// The abort comes before the job starts and, being manual-reset, is still set when the write looks
// at it. The write can therefore run on this thread without waiting.
TEST_F(SideChannel, AnAbortAlreadySignalledEndsTheExchangeAtOnce) {
  SideChannelApp app("ZlmsHttpServer");
  app.Abort();
  ASSERT_TRUE(StartSideJob(u"ZlmsHttpServer")) << GetLastError();
  BYTE none[3] = {};
  DWORD written = 0;
  EXPECT_TRUE(zlmsWritePort(port_, none, 3, &written));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(zlmsEndDocPort(port_));
  EXPECT_EQ(below.Sent(), "");
}

TEST_F(SideChannel, ASectionThatDoesNotMatchTheJobRefusesIt) {
  // Each entry spoils one thing in a section that was valid until then, so the refusal can be
  // traced to that one check.
  struct Case {
    const char* what;
    std::function<void(SideChannelApp&)> spoil;
  } cases[] = {
      {"another job's name", [](SideChannelApp& a) { std::strcpy(a.buffer()->jobName, "ZlmsHttpServer other"); }},
      {"a wrong signature", [](SideChannelApp& a) { a.buffer()->signature = 0x12345678; }},
      {"an application that is gone", [](SideChannelApp& a) { a.buffer()->processId = 0x7FFFFFF0; }},
      {"a missing event", [](SideChannelApp& a) { a.Remove(3); }},
      {"an event name without its end",
       [](SideChannelApp& a) { std::memset(a.buffer()->abortEvent, 'x', sizeof a.buffer()->abortEvent); }},
      {"a job name that runs off the section",
       [](SideChannelApp& a) { std::memset(a.buffer()->jobName, 'x', SideChannelApp::kSize - 1348); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SideChannelApp app("ZlmsHttpServer mine");
    c.spoil(app);
    EXPECT_FALSE(StartSideJob(u"ZlmsHttpServer mine"));
    // The refusal must come before a document is started below, since nobody would end that one.
    EXPECT_EQ(TestPortMonitor::Documents(), 0);
    EXPECT_EQ(static_cast<ZlmPortContext*>(port_)->zlms.activeJobs, 0);
    EXPECT_EQ(static_cast<ZlmPortContext*>(port_)->zlms.sideChannel, nullptr);
  }
}

// A job stopped for lack of resources is ended and then started again under the same id. The page
// count kept from the first run decides where the second one begins.
TEST_F(Entries, AResourceCancelledJobLeavesThePortUsableAndRestartsAtTheNextPage) {
  below.readError = ERROR_NOT_SUPPORTED;
  std::u16string portName = u"FILE:", printer = u"P1";
  HANDLE port = nullptr;
  ASSERT_TRUE(zlmsOpenPortEx(portName.data(), printer.data(), &port, &monitor));
  auto* context = static_cast<ZlmPortContext*>(port);
  DWORD job = StartJob();
  ASSERT_TRUE(Start(port, job));
  // The printer's report, as the status reader takes it.
  InterlockedExchange(&context->zlms.resourceCancelled, 1);
  InterlockedExchange(&context->zlms.pagesPrinted, 3);
  EXPECT_TRUE(zlmsEndDocPort(port));
  EXPECT_EQ(TestPortMonitor::Documents(), 0);
  EXPECT_EQ(context->printer, nullptr);
  ASSERT_TRUE(Start(port, job)) << GetLastError();
  // Three pages were printed, so the job goes on at page 3 + 1 = 4.
  EXPECT_EQ(context->zlms.startPage, 4u);
  Write(port, "X");
  char header[512];
  DWORD n = zlmpFormatHeader(header, sizeof header, FALSE, 60, job, 4);
  // The fake port still holds what the first run sent, so the new header is searched for instead
  // of comparing the whole output.
  EXPECT_NE(below.Sent().find(std::string(header, n)), std::string::npos);
  EXPECT_TRUE(zlmsEndDocPort(port));
  EXPECT_TRUE(zlmsClosePort(port));
}

}  // namespace

namespace {

// The stand-in status monitor of the channel tests, where the product's configuration looks.
class StatusJob : public Entries {
 protected:
  void SetUp() override {
    Entries::SetUp();
    namespace fs = std::filesystem;
    fs::path system = plat::DriveRoot() / "Windows/System32";
    // The file name is the one in the product's configuration, so the monitor starts this program
    // as its status monitor. A copy left by an earlier test is overwritten.
    fs::copy_file(plat::BuildDir() / "bin" / "lmtest_status_reader.exe", system / "vx7200sm.exe",
                  fs::copy_options::overwrite_existing);
    output_ = system / "vx7200sm.exe.txt";
  }
  // The status monitor's records as (category, subtype, first u32 or the payload's length).
  std::vector<std::string> Records() {
    std::ifstream in(output_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      unsigned category = 0, subtype = 0, length = 0;
      // A line that does not begin with three numbers, such as the closing pipe ended, is kept as
      // it stands.
      if (!(fields >> category >> subtype >> length)) {
        out.push_back(line);
        continue;
      }
      // Bytes that a short payload does not have stay 0. The switch to hexadecimal comes after the
      // three decimal fields have been read.
      unsigned b[4] = {0, 0, 0, 0};
      for (unsigned& x : b) fields >> std::hex >> x;
      char text[64];
      // These records are shown by value, with the four bytes put together in little-endian order:
      // 11 27 00 00 gives 10001. The others are shown by their length alone.
      if (category == STATUS_CAT_DEVICE || subtype == JOB_END || subtype == JOB_DOC_W)
        std::snprintf(text, sizeof text, "%u %u %u", category, subtype, b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
      else
        std::snprintf(text, sizeof text, "%u %u len %u", category, subtype, length);
      out.push_back(text);
    }
    return out;
  }
  std::filesystem::path output_;
};

TEST_F(StatusJob, AWholeJobOnAStatusPortFeedsTheStatusMonitorInOrder) {
  // Created before the job, so that the status monitor finds it under its name. It is
  // manual-reset, so a signal given before the wait is not lost.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, u"lmtest-status-reader-done");
  printersim::PrinterConfig config;
  config.pageCount = 10;
  config.toner = 80;
  lmtest::SimPort sim(config);
  TestPortMonitor::Port() = &sim;
  std::u16string portName = u"USB001", printer = u"P1";
  HANDLE port = nullptr;
  ASSERT_TRUE(zlmsOpenPortEx(portName.data(), printer.data(), &port, &monitor)) << GetLastError();
  DWORD job = StartJob();
  ASSERT_TRUE(Start(port, job)) << GetLastError();
  auto* context = static_cast<ZlmPortContext*>(port);
  EXPECT_EQ(context->zlms.portType, static_cast<DWORD>(ZLMS_PORT_STATUS));
  Write(port, lmtest::TwoPageStream());
  EXPECT_TRUE(zlmsEndDocPort(port));
  // The records are complete only when the status monitor has finished, which may be later than
  // the end of the document.
  ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
  CloseHandle(done);
  std::string j = std::to_string(job);
  // The order is part of the check. The job id appears in four records, the 80 is the toner level
  // set above, and the last line shows that the pipe was closed after the job.
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "0 1 len 14", "0 8 len 6", "0 3 " + j,
                           "2 3 10001", "2 4 101", "2 0 " + j, "2 3 10001", "2 4 80",
                           "2 2 1", "2 2 2", "2 1 " + j, "0 4 " + j, "pipe ended"}));
  EXPECT_TRUE(sim.record.ok());
  EXPECT_EQ(sim.record.pagesPrinted, 2u);
  // PageCount reached the printer's data through the spooler.
  DWORD type = 0, count = 0, needed = 0;
  std::u16string value = u"PageCount";
  EXPECT_EQ(GetPrinterDataW(printer_, value.data(), &type, reinterpret_cast<LPBYTE>(&count), 4, &needed), 0u);
  // The printer began at 10 pages and printed 2.
  EXPECT_EQ(count, 12u);
  EXPECT_TRUE(zlmsClosePort(port));
}

}  // namespace

namespace {

// Runs two complete jobs side by side, each on its own simulated printer, to show that the monitor
// keeps their data and state apart.
TEST_F(Entries, TwoJobsOnTwoPortsAtOnce) {
  printersim::PrinterConfig first, second;
  first.pageCount = 100;
  second.pageCount = 200;
  lmtest::SimPort a(first), b(second);
  TestPortMonitor::Named() = {{u"USB001", &a}, {u"USB002", &b}};
  // A handle holds one document at a time: the second job comes from a second handle.
  std::u16string p1 = u"P1", doc = u"Second";
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(p1.data(), &other, nullptr));
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  DWORD jobs[2] = {StartJob(), StartDocPrinterW(other, 1, reinterpret_cast<LPBYTE>(&info))};
  ASSERT_NE(jobs[0], 0u);
  ASSERT_NE(jobs[1], 0u);
  std::string stream = lmtest::TwoPageStream();
  // The port name is taken by value because the open call wants a writable string, and each thread
  // needs its own. A failed ASSERT leaves just this lambda, so the other job still runs to its
  // end.
  auto run = [&](std::u16string name, DWORD job) {
    std::u16string printer = u"P1";
    HANDLE port = nullptr;
    ASSERT_TRUE(zlmsOpenPortEx(name.data(), printer.data(), &port, &monitor));
    ASSERT_TRUE(Start(port, job));
    Write(port, stream);
    EXPECT_TRUE(zlmsEndDocPort(port));
    EXPECT_TRUE(zlmsClosePort(port));
  };
  std::thread one(run, u"USB001", jobs[0]);
  std::thread two(run, u"USB002", jobs[1]);
  one.join();
  two.join();
  // The map points at printers that live on this test's stack, and the fixture does not clear it.
  TestPortMonitor::Named().clear();
  // The second job belongs to this handle, so it stays open until both runs are over.
  ClosePrinter(other);
  for (lmtest::SimPort* sim : {&a, &b}) {
    EXPECT_TRUE(sim->record.ok());
    EXPECT_EQ(sim->record.pagesPrinted, 2u);
    EXPECT_TRUE(sim->record.endReported);
  }
  // Each printer must have seen its own job's id; mixed streams or swapped ports would show here.
  EXPECT_EQ(a.record.name, std::to_string(jobs[0]));
  EXPECT_EQ(b.record.name, std::to_string(jobs[1]));
  EXPECT_EQ(TestPortMonitor::Documents(), 0);
}

}  // namespace

namespace {

// A channel-mode document carries raw traffic. It gets a header, but no status pipe, no status
// reader and no closing query, although this port could read back.
TEST_F(Entries, AChannelModeDocumentIsOnlyOpenedAndEndedBelow) {
  lmtest::SimPort sim;
  TestPortMonitor::Port() = &sim;
  std::u16string portName = u"USB001", printer = u"P1", doc = u"Channel";
  HANDLE port = nullptr;
  ASSERT_TRUE(zlmsOpenPortEx(portName.data(), printer.data(), &port, &monitor));
  DWORD job = StartJob();
  // Channel mode and the job id exist only in the level 2 record, so the entry is called directly
  // and not through Start, which passes level 1.
  DOC_INFO_2W info{doc.data(), nullptr, nullptr, DI_CHANNEL, job};
  ASSERT_TRUE(zlmsStartDocPort(port, printer.data(), job, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  auto* context = static_cast<ZlmPortContext*>(port);
  EXPECT_NE(context->channelModeThread, 0u);
  EXPECT_EQ(context->zlms.statusPipe, nullptr);  // no status channel for it
  Write(port, "RAW");
  // Its header asks for no status, and no reader outlives the document.
  char header[512];
  DWORD n = zlmpFormatHeader(header, sizeof header, FALSE, 60, job, 0);
  EXPECT_EQ(sim.Sent(), std::string(ZLMP_UEL) + std::string(header, n) + ZLMP_UEL + "RAW");
  EXPECT_EQ(lmPortStatus(context)->reader, nullptr);
  EXPECT_TRUE(zlmsEndDocPort(port));
  // Ending an ordinary job asks for the page count; here that query would land in the middle of
  // somebody else's exchange.
  EXPECT_EQ(sim.Sent().find("PAGECOUNT"), std::string::npos);
  EXPECT_EQ(TestPortMonitor::Documents(), 0);
  // A thread id left in the context would make the next document look like channel mode.
  EXPECT_EQ(context->channelModeThread, 0u);
  EXPECT_TRUE(zlmsClosePort(port));
}

}  // namespace

namespace {

// The simulated printer cancels at page 1 while the monitor is still sending. The rest of the data
// must still be accepted and the document must end with success.
TEST_F(Entries, AJobThePrinterCancelsEndsCleanlyAndLeavesTheQueue) {
  printersim::PrinterConfig config;
  std::string error;
  ASSERT_TRUE(config.scenario.addLine("page 1 cancel", error)) << error;
  lmtest::SimPort sim(config);
  TestPortMonitor::Port() = &sim;
  std::u16string portName = u"USB001", printer = u"P1";
  HANDLE port = nullptr;
  ASSERT_TRUE(zlmsOpenPortEx(portName.data(), printer.data(), &port, &monitor));
  DWORD job = StartJob();
  ASSERT_TRUE(Start(port, job));
  Write(port, lmtest::TwoPageStream());
  EXPECT_TRUE(zlmsEndDocPort(port));
  EXPECT_TRUE(sim.record.cancelled);
  // Gone from the queue, or going (the cancel reply itself is the parser tests' matter).
  DWORD status = JobStatus(job);
  EXPECT_TRUE(status == 0xFFFFFFFFu || (status & JOB_STATUS_DELETING)) << status;
  // A plain cancel must not be taken for one caused by resources, since that would set the job up
  // to start again.
  EXPECT_EQ(static_cast<ZlmPortContext*>(port)->zlms.resourceCancelled, 0);
  EXPECT_TRUE(zlmsClosePort(port));
}

}  // namespace
