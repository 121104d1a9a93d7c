// The two built-in monitors whose ports are byte streams to a printer: "USB Monitor" (the machine's
// simulated USB printers, docs/usb-endpoint.md) and "Standard TCP/IP Port" (raw TCP to loopback
// addresses). One connection is one job: StartDocPort connects, EndDocPort closes. Both directions
// are bounded in time, so that neither a printer that stops reading nor one that says nothing holds
// a spooler thread: a write that moves nothing within its slice answers 0 bytes, a read with nothing
// pending answers 0 bytes, and EndDocPort or ClosePort wakes a read that waits.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "platform/spooler/monitors.h"
#include "platform/spooler/spooler_internal.h"

namespace fs = std::filesystem;

namespace plat::spool {
namespace {

// Simulated milliseconds.
constexpr DWORD kReadWait = 200;      // a read with nothing pending waits this long for the printer
constexpr DWORD kWriteSlice = 1000;   // a write that cannot move a byte gives up after this
// Also the time budget for one whole USB control exchange in UsbControl.
constexpr DWORD kConnectWait = 10000;  // a printer that does not answer the connection
constexpr DWORD kMaxTimeout = 60000;   // the most SetPortTimeOuts may ask for
constexpr uint16_t kMaxDeviceId = 4096;  // bytes of a device id, its 2-byte length included

// The IOCTLs a language monitor asks GetPrinterDataFromPort for.
constexpr DWORD kParQueryDeviceId = 0x0016000Cu;    // IOCTL_PAR_QUERY_DEVICE_ID: the id text
constexpr DWORD kUsbPrintGet1284Id = 0x00220034u;   // IOCTL_USBPRINT_GET_1284_ID: length and text
constexpr DWORD kUsbPrintGetLptStatus = 0x00220030u;  // IOCTL_USBPRINT_GET_LPT_STATUS: one byte

// Gives the milliseconds left for poll, with 0 meaning the deadline has passed. The 1 added makes
// up for the truncation: with 0.4 ms left the cast gives 0, which callers would take for expiry,
// so the answer is 1. The cap keeps the value well inside an int.
int WaitMs(std::chrono::steady_clock::time_point deadline) {
  auto now = std::chrono::steady_clock::now();
  if (deadline <= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

// The state behind a port handle. OpenPort allocates it and StreamClosePort deletes it; in between
// it can carry many documents, one after the other. fd is replaced only while both mutexes are
// held, so holding either one is enough to keep the descriptor open during a call.
struct StreamPort {
  enum class Kind { Usb, Tcp } kind;
  std::u16string name;
  // -1 while no document is open on the port.
  int fd = -1;
  int wake[2] = {-1, -1};  // written by EndDocPort and ClosePort to end a waiting read
  // Two locks rather than one, so that a read waiting for the printer does not hold up a write on
  // another thread.
  std::mutex readMutex, writeMutex;
  // Set by StartDocPort together with printer, and used by TellSent to find the job again when the
  // document ends.
  DWORD job = 0;
  std::u16string printer;
  DWORD readWait = kReadWait, writeSlice = kWriteSlice;

  // If the pipe cannot be made the port still works: Wake and DrainWake do nothing, and a waiting
  // read then lasts until its own deadline.
  StreamPort(Kind k, std::u16string n) : kind(k), name(std::move(n)) {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  }
  ~StreamPort() {
    if (fd >= 0) ::close(fd);
    for (int w : wake)
      if (w >= 0) ::close(w);
  }
  DWORD Gone() const { return kind == Kind::Usb ? ERROR_DEVICE_NOT_CONNECTED : ERROR_CONNECTION_ABORTED; }
  // The pipe is non-blocking, so a full one drops the byte. That does no harm, because a full pipe
  // is already readable and wakes the reader just as well.
  void Wake() {
    char c = 1;
    if (wake[1] >= 0) [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
  }
  void DrainWake() {
    char buffer[64];
    while (wake[0] >= 0 && ::read(wake[0], buffer, sizeof buffer) > 0) {
    }
  }
};

std::string Utf8(std::u16string_view s) { return plat::ToUtf8(s); }

// ---- Connections ---------------------------------------------------------------------------------

int ConnectUnix(const fs::path& path, DWORD& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = path.string();
  // The path must fit together with its terminating 0, hence >= and not >.
  if (p.size() >= sizeof addr.sun_path) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return -1;
  }
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  // The socket is left blocking until connect has returned, so no pending connection has to be
  // handled. It is made non-blocking afterwards because the callers poll against deadlines. The
  // caller owns the descriptor returned, and error is set only on failure.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = ERROR_NO_SYSTEM_RESOURCES;
    return -1;
  }
  // A busy printer keeps the connection in its backlog; connecting still succeeds at once.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    error = ERROR_DEVICE_NOT_CONNECTED;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// A loopback address from the port's host text: numeric IPv4 or IPv6, or "localhost". Other hosts
// are not reached: the machine has no network but loopback, and names are never looked up.
bool LoopbackAddress(const std::string& host, sockaddr_storage& out, socklen_t& size, DWORD& error) {
  std::memset(&out, 0, sizeof out);
  std::string h = host;
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (h == "localhost") h = "127.0.0.1";
  // Both pointers view the same storage. The first address family that parses decides the type and
  // the size given back.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (::inet_pton(AF_INET, h.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    size = sizeof *v4;
    if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) {
      error = ERROR_BAD_NETPATH;
      return false;
    }
    return true;
  }
  if (::inet_pton(AF_INET6, h.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    size = sizeof *v6;
    if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
      error = ERROR_BAD_NETPATH;
      return false;
    }
    return true;
  }
  error = ERROR_BAD_NETPATH;
  return false;
}

int ConnectTcp(const std::string& host, DWORD port, DWORD& error) {
  sockaddr_storage addr;
  socklen_t size = 0;
  if (port == 0 || port > 65535) {
    error = ERROR_INVALID_PARAMETER;
    return -1;
  }
  if (!LoopbackAddress(host, addr, size, error)) return -1;
  // The port number sits in a different structure for each family and must be in network byte
  // order.
  if (addr.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(static_cast<uint16_t>(port));
  else reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port = htons(static_cast<uint16_t>(port));
  // Non-blocking from the start, so that the wait for the connection is bounded by the poll below
  // and not by the system's own TCP timeout.
  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = ERROR_NO_SYSTEM_RESOURCES;
    return -1;
  }
  // TCP_NODELAY sends small writes at once instead of holding them back until earlier data is
  // acknowledged.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
    if (errno != EINPROGRESS) {
      error = errno == ECONNREFUSED ? ERROR_CONNECTION_REFUSED : ERROR_BAD_NETPATH;
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    auto deadline = plat::RealDeadline(kConnectWait);
    int rc;
    // The time left is worked out again on each round from one fixed deadline, so repeated signals
    // cannot stretch the wait.
    do rc = ::poll(&p, 1, WaitMs(deadline));
    while (rc < 0 && errno == EINTR);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (rc <= 0) {
      error = ERROR_SEM_TIMEOUT;
      ::close(fd);
      return -1;
    }
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    // A writable socket shows only that the attempt has ended, not that it succeeded. SO_ERROR
    // holds the result, and 0 means connected.
    if (soError != 0) {
      error = soError == ECONNREFUSED ? ERROR_CONNECTION_REFUSED : ERROR_BAD_NETPATH;
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

// ---- The port calls both monitors share -----------------------------------------------------------

StreamPort* PortOf(HANDLE h) { return static_cast<StreamPort*>(h); }

// Returns after the first send that moves something, which may be less than cbBuf: if 4096 bytes
// are offered and the socket takes 1000, *pcbWritten is 1000 and the caller must offer the rest
// again. Success with 0 bytes written means the time ran out, not that the port failed.
BOOL WINAPI StreamWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  StreamPort* port = PortOf(hPort);
  if (pcbWritten) *pcbWritten = 0;
  if (!port || !pcbWritten || (cbBuf && !pBuffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(port->writeMutex);
  if (port->fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto deadline = plat::RealDeadline(port->writeSlice);
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error code; without it SIGPIPE
    // would by default end the process.
    ssize_t n = ::send(port->fd, pBuffer, cbBuf, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      *pcbWritten = static_cast<DWORD>(n);
      return TRUE;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      SetLastError(port->Gone());
      return FALSE;
    }
    pollfd p{port->fd, POLLOUT, 0};
    int wait = WaitMs(deadline);
    if (wait == 0) return TRUE;  // the printer takes nothing now: 0 bytes, the caller decides
    int rc = ::poll(&p, 1, wait);
    // A timeout is not handled here: the loop goes round, tries send once more and then leaves
    // through the zero wait above.
    if (rc < 0 && errno != EINTR) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
  }
}

// Holds readMutex for the whole wait, and Disconnect relies on that: once it has the mutex, no
// read is still using the descriptor. The first recv comes before the deadline is looked at, so
// with a wait of 0 data already pending is still delivered.
BOOL WINAPI StreamReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  StreamPort* port = PortOf(hPort);
  if (pcbRead) *pcbRead = 0;
  if (!port || !pcbRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(port->readMutex);
  if (port->fd < 0) {
    SetLastError(ERROR_OPERATION_ABORTED);  // no job is open on the port (or it just ended)
    return FALSE;
  }
  if (!pBuffer || cbBuffer == 0) return TRUE;  // the probe of a port that reads back
  auto deadline = plat::RealDeadline(port->readWait);
  for (;;) {
    ssize_t n = ::recv(port->fd, pBuffer, cbBuffer, MSG_DONTWAIT);
    if (n > 0) {
      *pcbRead = static_cast<DWORD>(n);
      return TRUE;
    }
    if (n == 0) {
      // The printer closed its side: nothing more will come, but the caller still gets its bounded
      // wait (ended early by the document's end) rather than a reader that spins.
      pollfd w{port->wake[0], POLLIN, 0};
      int wait = WaitMs(deadline);
      // The closed socket itself is not polled, because it would be readable at once and end the
      // wait. Without a wake pipe the call returns immediately with 0 bytes.
      if (wait > 0 && port->wake[0] >= 0 && ::poll(&w, 1, wait) > 0 && (w.revents & POLLIN)) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
      }
      return TRUE;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      SetLastError(port->Gone());
      return FALSE;
    }
    int wait = WaitMs(deadline);
    if (wait == 0) return TRUE;
    pollfd p[2] = {{port->fd, POLLIN, 0}, {port->wake[0], POLLIN, 0}};
    // When there is no wake pipe only the socket entry is polled. The second entry's revents then
    // keeps its initial 0, so the test below stays valid.
    int rc = ::poll(p, port->wake[0] >= 0 ? 2 : 1, wait);
    if (rc < 0 && errno != EINTR) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    // The byte is left in the pipe, so it also ends the wait of another reader that gets the mutex
    // before Disconnect does. Disconnect drains it afterwards.
    if (rc > 0 && (p[1].revents & POLLIN)) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
  }
}

// Ends the job's connection: a read waiting on another thread returns at once.
void Disconnect(StreamPort* port) {
  // Must come before the locks. A waiting read holds readMutex, so locking first would sit out the
  // rest of its wait. A write in progress is not woken; Disconnect waits for it to return.
  port->Wake();
  std::scoped_lock both(port->readMutex, port->writeMutex);
  if (port->fd >= 0) {
    ::shutdown(port->fd, SHUT_WR);
    ::close(port->fd);
    port->fd = -1;
  }
  // A byte left behind would abort the next document's first wait with ERROR_OPERATION_ABORTED.
  // Draining is done under the locks, after the waiting read has gone.
  port->DrainWake();
}

// Reports the job as sent by reopening its printer and calling SetJobW. StreamEndDocPort calls it
// after Disconnect, when this thread no longer holds the port's mutexes. A printer that cannot be
// opened is passed over silently, and the last error is kept, so EndDocPort's own result is not
// affected.
void TellSent(const StreamPort* port) {
  HANDLE printer = nullptr;
  // A private copy, because OpenPrinterW takes a pointer to non-const text.
  std::u16string name = port->printer;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE};
  DWORD lastError = GetLastError();
  if (!name.empty() && OpenPrinterW(name.data(), &printer, &defaults)) {
    SetJobW(printer, port->job, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
    ClosePrinter(printer);
  }
  SetLastError(lastError);
}

BOOL WINAPI StreamEndDocPort(HANDLE hPort) {
  StreamPort* port = PortOf(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Has to be noted before Disconnect sets fd to -1. Ending a port with no open document still
  // succeeds, but reports no job as sent.
  bool had = port->fd >= 0;
  Disconnect(port);
  if (had) TellSent(port);
  return TRUE;
}

// Closing in the middle of a document drops the connection without telling the spooler that the
// job was sent; only StreamEndDocPort does that. The handle must not be used again after this.
BOOL WINAPI StreamClosePort(HANDLE hPort) {
  StreamPort* port = PortOf(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Disconnect(port);
  delete port;
  return TRUE;
}

BOOL WINAPI StreamSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD) {
  StreamPort* port = PortOf(hPort);
  if (!port || !lpCTO) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The two timeouts treat 0 differently: a read timeout of 0 is stored and makes reads return at
  // once, while a write timeout of 0 leaves the current slice alone. Larger values are capped, so
  // 90000 becomes 60000.
  port->readWait = std::min<DWORD>(lpCTO->ReadTotalTimeoutConstant, kMaxTimeout);
  if (lpCTO->WriteTotalTimeoutConstant) port->writeSlice = std::min<DWORD>(lpCTO->WriteTotalTimeoutConstant, kMaxTimeout);
  return TRUE;
}

// Lets StartDocPort go on only when the arguments are usable and no document is open. The locks
// are released on return, so the connection is then made without them and a slow connect does not
// hold them.
bool CheckDoc(StreamPort* port, DWORD Level, LPBYTE pDocInfo) {
  if (!port || !pDocInfo || (Level != 1 && Level != 2)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::scoped_lock both(port->readMutex, port->writeMutex);
  if (port->fd >= 0) {
    SetLastError(ERROR_BUSY);  // the port's previous document is still open
    return false;
  }
  return true;
}

// ---- USB ------------------------------------------------------------------------------------------

fs::path UsbSocket(std::u16string_view port, const char* ext) {
  // For port USB001 and ".sock" this is usb/USB001.sock under the machine root. The data socket
  // and the ".ctl" control socket differ only in the extension.
  return plat::MachineRoot() / "usb" / (Utf8(port) + ext);
}

// Takes USB and exactly three digits: USB001 passes, USB1 and USB0001 do not. Since the name
// becomes part of a file path, this also keeps separators and dots out of it.
bool IsUsbName(std::u16string_view name) {
  if (name.size() != 6 || !NamesEqual(name.substr(0, 3), u"USB")) return false;
  return std::all_of(name.begin() + 3, name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Does not check that the printer is there; a missing socket shows up as an error in
// UsbStartDocPort. The name is stored in upper case because the socket path is built from it.
BOOL WINAPI UsbOpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !pHandle || !IsUsbName(pName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pHandle = new StreamPort(StreamPort::Kind::Usb, Upper(pName));
  return TRUE;
}

BOOL WINAPI UsbStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  StreamPort* port = PortOf(hPort);
  if (!CheckDoc(port, Level, pDocInfo)) return FALSE;
  DWORD error = 0;
  int fd = ConnectUnix(UsbSocket(port->name, ".sock"), error);
  if (fd < 0) {
    SetLastError(error);
    return FALSE;
  }
  // Taken only after the connection is up. Descriptor, job and printer name change together, so a
  // reader or writer does not see half of a new document.
  std::scoped_lock both(port->readMutex, port->writeMutex);
  port->fd = fd;
  port->job = JobId;
  port->printer = Str(pPrinterName);
  port->DrainWake();
  return TRUE;
}

// One control transfer on the printer's control socket: the data of the reply, or the error.
DWORD UsbControl(std::u16string_view port, uint8_t type, uint8_t request, uint16_t value, uint16_t length,
                 std::string& data) {
  DWORD error = 0;
  int fd = ConnectUnix(UsbSocket(port, ".ctl"), error);
  if (fd < 0) return error;
  // The eight bytes of a USB setup packet: type, request, value, index (here 0) and length, with
  // the low byte first. A length of 4096 is 0x1000 and goes out as 00 10.
  uint8_t setup[8] = {type, request, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), 0, 0,
                      static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  auto deadline = plat::RealDeadline(kConnectWait);
  // Moves exactly size bytes or fails, since a stream socket may deliver a message in pieces. The
  // deadline is shared by the calls below, so it bounds the whole exchange and not each part.
  auto io = [&](bool out, uint8_t* bytes, std::size_t size) -> bool {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = out ? ::send(fd, bytes + done, size - done, MSG_NOSIGNAL) : ::recv(fd, bytes + done, size - done, 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd p{fd, static_cast<short>(out ? POLLOUT : POLLIN), 0};
      int wait = WaitMs(deadline);
      if (wait == 0 || ::poll(&p, 1, wait) <= 0) return false;
    }
    return true;
  };
  uint8_t header[4];
  bool ok = io(true, setup, sizeof setup) && io(false, header, sizeof header);
  // The reply's data length is in bytes 2 and 3, low byte first: 0x2C, 0x01 is 300. Byte 0 carries
  // the status, where 0 is success.
  std::size_t size = header[2] | (header[3] << 8);
  if (ok && size > length) ok = false;  // never more than asked for
  data.assign(ok ? size : 0, '\0');
  if (ok && size) ok = io(false, reinterpret_cast<uint8_t*>(data.data()), size);
  ::close(fd);
  if (!ok) return ERROR_DEVICE_NOT_CONNECTED;
  return header[0] == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

BOOL WINAPI UsbGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR, LPWSTR, DWORD, LPWSTR lpOutBuffer,
                                      DWORD cbOutBuffer, LPDWORD lpcbReturned) {
  StreamPort* port = PortOf(hPort);
  if (lpcbReturned) *lpcbReturned = 0;
  if (!port || !lpcbReturned || (cbOutBuffer && !lpOutBuffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The parameter is declared as wide text, but the replies are raw bytes, and the sizes here
  // count bytes.
  auto* out = reinterpret_cast<BYTE*>(lpOutBuffer);
  std::string data;
  DWORD rc;
  if (ControlID == kParQueryDeviceId || ControlID == kUsbPrintGet1284Id) {
    // The whole id is asked for, so that a buffer too small for it is told so rather than cut.
    rc = UsbControl(port->name, 0xA1, 0, 0, kMaxDeviceId, data);
    if (rc == ERROR_SUCCESS && ControlID == kParQueryDeviceId) {
      // The parallel form is the text alone, zero-terminated when there is room.
      data = data.size() >= 2 ? data.substr(2) : std::string();
      // A 30-byte text in a 30-byte buffer is returned without a terminator; with 31 bytes or more
      // the 0 is added and counted in *lpcbReturned.
      if (data.size() < cbOutBuffer) data.push_back('\0');
    }
  } else if (ControlID == kUsbPrintGetLptStatus) {
    rc = UsbControl(port->name, 0xA1, 1, 0, 1, data);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return FALSE;
  }
  // *lpcbReturned stays 0 here, so the caller is told that the buffer is too small but not by how
  // much.
  if (data.size() > cbOutBuffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  *lpcbReturned = static_cast<DWORD>(data.size());
  return TRUE;
}

// ---- Standard TCP/IP -------------------------------------------------------------------------------

std::optional<PORT_DATA_1> ReadTcpPort(std::u16string_view name) {
  std::optional<PORT_DATA_1> out;
  // This opens its own transaction and takes the database mutex, so it must not be called from
  // inside a Transact body.
  Transact(false, [&](Db& db) -> DWORD {
    Query q(db, "SELECT record FROM tcp_ports WHERE upper = ?1");
    if (q.Bind(1, Upper(name)).Step()) {
      std::string blob = q.Blob(0);
      // A stored record of another size cannot be copied into this structure and is treated as if
      // the port did not exist.
      if (blob.size() == sizeof(PORT_DATA_1)) {
        out.emplace();
        std::memcpy(&*out, blob.data(), sizeof(PORT_DATA_1));
      }
    }
    return ERROR_SUCCESS;
  });
  return out;
}

BOOL WINAPI TcpOpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !pHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ReadTcpPort(pName)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  *pHandle = new StreamPort(StreamPort::Kind::Tcp, pName);
  return TRUE;
}

// Reads a fixed-size text field without running past its end when it has no terminator.
std::u16string Field(const WCHAR* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return std::u16string(text, n);
}

BOOL WINAPI TcpStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  StreamPort* port = PortOf(hPort);
  if (!CheckDoc(port, Level, pDocInfo)) return FALSE;
  // Read again for each document, so a ConfigPort change made while the handle is open takes
  // effect at the next StartDocPort.
  auto record = ReadTcpPort(port->name);
  if (!record) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  if (record->dwProtocol != PROTOCOL_RAWTCP_TYPE) {
    SetLastError(ERROR_NOT_SUPPORTED);  // LPR ports are kept, but only raw ports print here
    return FALSE;
  }
  // The host name comes first, and the separate IP address field is used only when it is empty.
  std::u16string host = Field(record->sztHostAddress, MAX_NETWORKNAME_LEN);
  if (host.empty()) host = Field(record->sztIPAddress, MAX_IPADDR_STR_LEN);
  DWORD error = 0;
  int fd = ConnectTcp(Utf8(host), record->dwPortNumber, error);
  if (fd < 0) {
    SetLastError(error);
    return FALSE;
  }
  std::scoped_lock both(port->readMutex, port->writeMutex);
  port->fd = fd;
  port->job = JobId;
  port->printer = Str(pPrinterName);
  port->DrainWake();
  return TRUE;
}

BOOL WINAPI TcpGetPrinterDataFromPort(HANDLE, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR, DWORD, LPDWORD lpcbReturned) {
  if (lpcbReturned) *lpcbReturned = 0;
  SetLastError(ERROR_INVALID_PARAMETER);  // a network port has no device-id channel
  return FALSE;
}

// Copies a record of the caller after checking its size, version and texts.
DWORD CheckedPortData(PBYTE in, DWORD cbIn, PORT_DATA_1& out) {
  if (!in || cbIn < sizeof(PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
  // Works on a copy, so the checks and the later use see the same bytes and the caller's buffer
  // needs no particular alignment.
  std::memcpy(&out, in, sizeof out);
  if (out.dwVersion != 1) return ERROR_INVALID_LEVEL;
  // Looks for the 0 inside each field's own limit. Without it, code that treats the field as a
  // string would read on into the next one.
  auto terminated = [](const WCHAR* s, std::size_t n) { return std::find(s, s + n, u'\0') != s + n; };
  if (!terminated(out.sztPortName, MAX_PORTNAME_LEN) || !terminated(out.sztHostAddress, MAX_NETWORKNAME_LEN) ||
      !terminated(out.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN) || !terminated(out.sztQueue, MAX_QUEUENAME_LEN) ||
      !terminated(out.sztIPAddress, MAX_IPADDR_STR_LEN))
    return ERROR_INVALID_PARAMETER;
  if (!out.sztPortName[0] || (!out.sztHostAddress[0] && !out.sztIPAddress[0])) return ERROR_INVALID_PARAMETER;
  if (out.dwProtocol != PROTOCOL_RAWTCP_TYPE && out.dwProtocol != PROTOCOL_LPR_TYPE) return ERROR_INVALID_PARAMETER;
  if (out.dwProtocol == PROTOCOL_RAWTCP_TYPE && (out.dwPortNumber == 0 || out.dwPortNumber > 65535))
    return ERROR_INVALID_PARAMETER;
  std::u16string name = Field(out.sztPortName, MAX_PORTNAME_LEN);
  // The comma is refused because a printer's port list is separated by commas: PortStatusBits
  // would split a port named "a,b" into two.
  if (name.find_first_of(u",\\") != std::u16string::npos) return ERROR_INVALID_NAME;
  // Stored with the true size, whatever the caller put there.
  out.cbSize = sizeof(PORT_DATA_1);
  return ERROR_SUCCESS;
}

struct TcpXcv {
  std::u16string object;  // the port of an ",XcvPort" channel; empty for the monitor
  DWORD access = 0;
};

// The access granted at opening is kept with the channel, and TcpXcvDataPort checks it for each
// command that changes ports. TcpXcvClosePort frees the object.
BOOL WINAPI TcpXcvOpenPort(HANDLE, LPCWSTR pszObject, DWORD GrantedAccess, PHANDLE phXcv) {
  if (!phXcv) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phXcv = new TcpXcv{Str(pszObject), GrantedAccess};
  return TRUE;
}

BOOL WINAPI TcpXcvClosePort(HANDLE hXcv) {
  delete static_cast<TcpXcv*>(hXcv);
  return TRUE;
}

// Runs one command and returns its error code directly instead of setting the last error. Command
// names are compared exactly, case included. Changes run in a single transaction each, so a port
// cannot end up in one table but not the other.
DWORD WINAPI TcpXcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                            DWORD cbOutputData, PDWORD pcbOutputNeeded) {
  auto* xcv = static_cast<TcpXcv*>(hXcv);
  if (pcbOutputNeeded) *pcbOutputNeeded = 0;
  if (!xcv || !pszDataName) return ERROR_INVALID_PARAMETER;
  std::u16string_view command = pszDataName;
  bool admin = (xcv->access & SERVER_ACCESS_ADMINISTER) != 0;
  if (command == u"AddPort" || command == u"ConfigPort") {
    if (!admin) return ERROR_ACCESS_DENIED;
    PORT_DATA_1 record;
    if (DWORD rc = CheckedPortData(pInputData, cbInputData, record)) return rc;
    std::u16string name = Field(record.sztPortName, MAX_PORTNAME_LEN);
    std::string blob(reinterpret_cast<const char*>(&record), sizeof record);
    bool add = command == u"AddPort";
    return TransactResult(true, [&](Db& db) -> DWORD {
      bool exists = Query(db, "SELECT 1 FROM tcp_ports WHERE upper = ?1").Bind(1, Upper(name)).Step();
      if (add) {
        // A port name must be unused across the monitors, not just among TCP ports. USB ports are
        // looked for separately because they are found as socket files.
        if (exists || PortExists(db, name) || UsbPortPresent(name)) return ERROR_ALREADY_EXISTS;
        Query(db, "INSERT INTO ports(upper, name, monitor, description, type) VALUES(?1, ?2, ?3, ?4, ?5)")
            .Bind(1, Upper(name)).Bind(2, name).Bind(3, std::u16string_view(kTcpMonitorName))
            .Bind(4, std::u16string_view(kTcpMonitorName)).Bind(5, PORT_TYPE_WRITE | PORT_TYPE_READ).Step();
      } else if (!exists) {
        return ERROR_UNKNOWN_PORT;
      }
      // Serves both commands: AddPort inserts the record, ConfigPort replaces it. The row in ports
      // is left alone by ConfigPort.
      Query(db, "INSERT OR REPLACE INTO tcp_ports(upper, record) VALUES(?1, ?2)").Bind(1, Upper(name)).BindBlob(2, blob).Step();
      return ERROR_SUCCESS;
    });
  }
  if (command == u"DeletePort") {
    if (!admin) return ERROR_ACCESS_DENIED;
    if (!pInputData || cbInputData < sizeof(DELETE_PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
    DELETE_PORT_DATA_1 del;
    std::memcpy(&del, pInputData, sizeof del);
    if (del.dwVersion != 1) return ERROR_INVALID_LEVEL;
    if (std::find(del.psztPortName, del.psztPortName + MAX_PORTNAME_LEN, u'\0') == del.psztPortName + MAX_PORTNAME_LEN)
      return ERROR_INVALID_PARAMETER;
    std::u16string name = del.psztPortName;
    return TransactResult(true, [&](Db& db) -> DWORD {
      if (!Query(db, "SELECT 1 FROM tcp_ports WHERE upper = ?1").Bind(1, Upper(name)).Step()) return ERROR_UNKNOWN_PORT;
      // A port that is still in use stays. The check and the deletes share one write transaction,
      // so nothing can start using the port in between through this database.
      if (PortInUse(db, name)) return ERROR_BUSY;
      for (const char* sql : {"DELETE FROM tcp_ports WHERE upper = ?1", "DELETE FROM ports WHERE upper = ?1",
                              "DELETE FROM port_status WHERE upper = ?1"})
        Query(db, sql).Bind(1, Upper(name)).Step();
      return ERROR_SUCCESS;
    });
  }
  if (command == u"GetConfigInfo") {
    if (xcv->object.empty()) return ERROR_INVALID_PARAMETER;  // a port's channel only
    if (!pInputData || cbInputData < sizeof(CONFIG_INFO_DATA_1)) return ERROR_INVALID_PARAMETER;
    CONFIG_INFO_DATA_1 info;
    std::memcpy(&info, pInputData, sizeof info);
    if (info.dwVersion != 1) return ERROR_INVALID_LEVEL;
    // Set before the buffer is tested, so a caller can pass no buffer, read the size and call
    // again.
    if (pcbOutputNeeded) *pcbOutputNeeded = sizeof(PORT_DATA_1);
    if (!pOutputData || cbOutputData < sizeof(PORT_DATA_1)) return ERROR_INSUFFICIENT_BUFFER;
    auto record = ReadTcpPort(xcv->object);
    if (!record) return ERROR_UNKNOWN_PORT;
    std::memcpy(pOutputData, &*record, sizeof *record);
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_FUNCTION;
}

}  // namespace

// A USB port exists exactly as long as its socket file does; no connection is tried, so a leftover
// file counts as present.
bool UsbPortPresent(std::u16string_view name) {
  if (!IsUsbName(name)) return false;
  std::error_code ec;
  return fs::exists(UsbSocket(Upper(name), ".sock"), ec);
}

std::vector<PortEntry> UsbPorts() {
  std::vector<PortEntry> out;
  std::error_code ec;
  // If the usb directory is missing, the error_code overload gives an empty range, and the result
  // is an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(plat::MachineRoot() / "usb", ec)) {
    std::string file = entry.path().filename().string();
    // Six characters of port name plus the five of ".sock" make 11, as in USB001.sock. The ".ctl"
    // files are skipped, so a printer is listed once.
    if (file.size() != 11 || file.substr(6) != ".sock") continue;
    std::u16string name = plat::FromUtf8(file.substr(0, 6));
    if (!IsUsbName(name)) continue;
    out.push_back({Upper(name), kUsbMonitorName, u"Virtual printer port for USB", kUsbMonitorName,
                   PORT_TYPE_WRITE | PORT_TYPE_READ});
  }
  // Directory order is unspecified; sorting makes the list stable. The names have equal length, so
  // USB002 comes before USB010.
  std::sort(out.begin(), out.end(), [](const PortEntry& a, const PortEntry& b) { return a.name < b.name; });
  return out;
}

// The zeroed structure leaves unassigned entries null, which includes the Xcv calls: this monitor
// has no configuration channel.
MONITOR2 UsbMonitor2() {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnOpenPort = UsbOpenPort;
  m.pfnStartDocPort = UsbStartDocPort;
  m.pfnWritePort = StreamWritePort;
  m.pfnReadPort = StreamReadPort;
  m.pfnEndDocPort = StreamEndDocPort;
  m.pfnClosePort = StreamClosePort;
  m.pfnGetPrinterDataFromPort = UsbGetPrinterDataFromPort;
  m.pfnSetPortTimeOuts = StreamSetPortTimeOuts;
  return m;
}

// Shares the stream calls with the USB monitor, since they depend only on StreamPort. Opening,
// starting a document and the data query are its own, and the Xcv entries are what lets ports be
// added, changed and deleted.
MONITOR2 TcpMonitor2() {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnOpenPort = TcpOpenPort;
  m.pfnStartDocPort = TcpStartDocPort;
  m.pfnWritePort = StreamWritePort;
  m.pfnReadPort = StreamReadPort;
  m.pfnEndDocPort = StreamEndDocPort;
  m.pfnClosePort = StreamClosePort;
  m.pfnGetPrinterDataFromPort = TcpGetPrinterDataFromPort;
  m.pfnSetPortTimeOuts = StreamSetPortTimeOuts;
  m.pfnXcvOpenPort = TcpXcvOpenPort;
  m.pfnXcvDataPort = TcpXcvDataPort;
  m.pfnXcvClosePort = TcpXcvClosePort;
  return m;
}

}  // namespace plat::spool
