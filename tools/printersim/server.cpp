#include "tools/printersim/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/printersim/output.h"

namespace printersim {
namespace {

using Clock = std::chrono::steady_clock;

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int ListenUnix(const std::filesystem::path& path, std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path.string();
    return -1;
  }
  std::strcpy(addr.sun_path, path.c_str());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  ::unlink(path.c_str());  // a socket left by an earlier run
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    error = "cannot listen on " + path.string() + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  NonBlocking(fd);
  return fd;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

std::string UsbControlReply(const PrinterState& printer, const uint8_t* setup, const uint8_t* data) {
  const uint8_t type = setup[0], request = setup[1];
  const uint16_t value = Le16(setup + 2), length = Le16(setup + 6);
  std::string body;
  bool ok = true;
  if (type == 0xA1 && request == 0) {  // GET_DEVICE_ID
    std::string id = printer.deviceId();
    size_t total = id.size() + 2;
    body = std::string(1, char(total >> 8)) + char(total & 0xFF) + id;
  } else if (type == 0xA1 && request == 1) {  // GET_PORT_STATUS
    uint8_t status = 0x18;                     // selected, no error
    if (printer.code == 41004) status = 0x30;  // paper empty, selected, error
    else if (printer.code >= 40000) status = 0x10;
    body = std::string(1, char(status));
  } else if (type == 0x21 && request == 2) {  // SOFT_RESET
  } else if (type == 0xC1 && request == 1 && value == 0) {  // vendor: firmware version
    body = printer.firmwareRecord();
  } else {
    ok = false;
  }
  if (body.size() > length) body.resize(length);
  std::string reply(4, '\0');
  reply[0] = ok ? 0 : 1;
  reply[2] = char(body.size() & 0xFF);
  reply[3] = char(body.size() >> 8);
  return reply + body;
}

struct Server::Job {
  Job(PrinterState& printer, const std::filesystem::path& outDir, int fd_, const char* via)
      : fd(fd_), session(printer, record), output(outDir, record), reader(&session, output.sink()) {
    record.via = via;
  }
  int fd;
  JobRecord record;
  Session session;
  JobOutput output;
  JobReader reader;
  bool stallTimed = false;
  Clock::time_point stallUntil;
  Clock::time_point lastReport = Clock::now();
};

Server::Server(ServerOptions options) : options_(std::move(options)), printer_(options_.printer) {}

Server::~Server() {
  net_.reset();  // off the network first: the announcement goes with the agent
  if (job_) {
    ::close(job_->fd);
    job_.reset();
  }
  for (Control& c : controls_) ::close(c.fd);
  for (int fd : {tcpFd_, usbFd_, ctlFd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
  if (usbFd_ >= 0 || ctlFd_ >= 0) {
    ::unlink(usbSocket().c_str());
    ::unlink(usbControlSocket().c_str());
  }
}

std::filesystem::path Server::usbSocket() const {
  return options_.usbRoot / "usb" / (options_.usbPort + ".sock");
}
std::filesystem::path Server::usbControlSocket() const {
  return options_.usbRoot / "usb" / (options_.usbPort + ".ctl");
}

bool Server::open(std::string& error) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (options_.tcp) {
    in_addr host{};
    if (::inet_pton(AF_INET, options_.tcpHost.c_str(), &host) != 1 || (ntohl(host.s_addr) >> 24) != 127) {
      error = "not a loopback address: " + options_.tcpHost;
      return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = host;
    addr.sin_port = htons(options_.tcpPort);
    tcpFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (tcpFd_ >= 0) ::setsockopt(tcpFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (tcpFd_ < 0 || ::bind(tcpFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(tcpFd_, 4) != 0) {
      error = "cannot listen on " + options_.tcpHost + ":" + std::to_string(options_.tcpPort) + ": " +
              std::strerror(errno);
      return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(tcpFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    tcpPort_ = ntohs(addr.sin_port);
    NonBlocking(tcpFd_);
    if (options_.log) std::fprintf(options_.log, "listening tcp %s:%u\n", options_.tcpHost.c_str(), tcpPort_);
  }
  if (!options_.usbRoot.empty()) {
    if ((usbFd_ = ListenUnix(usbSocket(), error)) < 0) return false;
    if ((ctlFd_ = ListenUnix(usbControlSocket(), error)) < 0) return false;
    if (options_.log)
      std::fprintf(options_.log, "listening usb %s %s\n", usbSocket().c_str(), usbControlSocket().c_str());
  }
  if (options_.net.enabled()) {
    options_.net.tcpPort = tcpPort_;  // jobs to the printer's address go to its raw TCP port
    net_ = std::make_unique<NetAgent>(options_.net);
    if (!net_->open(error)) return false;
    if (options_.log) std::fprintf(options_.log, "on the network %s\n", net_->announcement().c_str());
  }
  if (tcpFd_ < 0 && usbFd_ < 0 && !net_) {
    error = "no port to listen on";
    return false;
  }
  if (options_.log) std::fflush(options_.log);
  return true;
}

void Server::stop() {
  char c = 'q';
  if (wake_[1] >= 0) (void)!::write(wake_[1], &c, 1);
}

void Server::step() {
  char c = 's';
  if (wake_[1] >= 0) (void)!::write(wake_[1], &c, 1);
}

void Server::acceptJob(int listenFd, const char* via) {
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  job_ = std::make_unique<Job>(printer_, options_.outDir, fd, via);
}

void Server::readJob() {
  Job& j = *job_;
  std::vector<uint8_t>& buf = readBuffer_;
  buf.resize(std::max<size_t>(1, std::min<size_t>(options_.readChunk, 1 << 20)));
  ssize_t n = ::recv(j.fd, buf.data(), buf.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    finishJob();
    return;
  }
  j.reader.feed(buf.data(), size_t(n));
  j.session.onBytes(j.reader.received());
  if (!j.session.reading() && !j.stallTimed && j.session.stallMs() > 0) {
    j.stallTimed = true;
    j.stallUntil = Clock::now() + std::chrono::milliseconds(j.session.stallMs());
  }
}

void Server::writeJob() {
  Job& j = *job_;
  std::string& out = j.session.output();
  while (!out.empty()) {
    ssize_t n = ::send(j.fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      out.clear();  // the host has gone; what it did not take is lost
      return;
    }
    out.erase(0, size_t(n));
    j.lastReport = Clock::now();
  }
}

void Server::finishJob() {
  Job& j = *job_;
  j.reader.finish();
  // What is left to say goes out before the connection closes.
  int flags = fcntl(j.fd, F_GETFL);
  fcntl(j.fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval tv{1, 0};
  ::setsockopt(j.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  writeJob();
  j.output.finish(j.reader);
  ::close(j.fd);
  if (options_.log) {
    std::fprintf(options_.log, "%s\n", j.record.summary().c_str());
    if (!j.output.error().empty()) std::fprintf(options_.log, "job %u: %s\n", j.record.number, j.output.error().c_str());
    std::fflush(options_.log);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(j.record);
  }
  done_.notify_all();
  job_.reset();
  ++jobsDone_;
  if (options_.jobs != 0 && jobsDone_ >= options_.jobs) stopping_ = true;
}

void Server::serveControl(Control& c) {
  char buf[4096];
  ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0 || c.in.size() > 65536) {
    ::close(c.fd);
    c.fd = -1;
    return;
  }
  c.in.append(buf, size_t(n));
  while (c.in.size() >= 8) {
    const uint8_t* setup = reinterpret_cast<const uint8_t*>(c.in.data());
    size_t dataLength = (setup[0] & 0x80) ? 0 : Le16(setup + 6);
    if (dataLength > 4096) {  // no request of this printer carries that much
      ::close(c.fd);
      c.fd = -1;
      return;
    }
    if (c.in.size() < 8 + dataLength) break;
    c.out += UsbControlReply(printer_, setup, setup + 8);
    c.in.erase(0, 8 + dataLength);
  }
  while (!c.out.empty()) {
    ssize_t w = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (w <= 0) break;
    c.out.erase(0, size_t(w));
  }
}

void Server::run() {
  while (!stopping_) {
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    const bool idle = !job_;
    size_t tcpAt = 0, usbAt = 0, ctlAt = 0, jobAt = 0;
    if (idle && tcpFd_ >= 0) tcpAt = fds.size(), fds.push_back({tcpFd_, POLLIN, 0});
    if (idle && usbFd_ >= 0) usbAt = fds.size(), fds.push_back({usbFd_, POLLIN, 0});
    if (ctlFd_ >= 0) ctlAt = fds.size(), fds.push_back({ctlFd_, POLLIN, 0});
    size_t controlsAt = fds.size();
    for (Control& c : controls_) fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    int timeout = -1;
    if (job_) {
      Job& j = *job_;
      const auto now = Clock::now();
      if (!j.session.reading() && j.stallTimed && now >= j.stallUntil) {
        j.session.resume();
        j.stallTimed = false;
      }
      short events = 0;
      if (j.session.reading()) events |= POLLIN;
      if (!j.session.output().empty()) events |= POLLOUT;
      jobAt = fds.size();
      // A stalled reader with nothing to say leaves the connection alone, even when the host has
      // hung up (poll would report that at once, again and again).
      fds.push_back({events ? j.fd : -1, events, 0});
      auto wait = [&](Clock::time_point until) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        int t = int(std::max<long long>(0, std::min<long long>(ms, 60000)));
        timeout = timeout < 0 ? t : std::min(timeout, t);
      };
      if (!j.session.reading() && j.stallTimed) wait(j.stallUntil);
      if (uint32_t timed = j.session.timedSeconds()) wait(j.lastReport + std::chrono::seconds(timed));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      char cmds[64];
      ssize_t n = ::read(wake_[0], cmds, sizeof cmds);
      for (ssize_t i = 0; i < n; ++i) {
        if (cmds[i] == 'q') stopping_ = true;
        if (cmds[i] == 's') {
          if (job_) job_->session.onStep();
          else ++printer_.steps;
        }
      }
    }
    if (job_ && jobAt) {
      Job& j = *job_;
      short re = fds[jobAt].revents;
      if (uint32_t timed = j.session.timedSeconds();
          timed && Clock::now() >= j.lastReport + std::chrono::seconds(timed)) {
        j.session.timedReport();
        j.lastReport = Clock::now();
      }
      if (re & POLLOUT) writeJob();
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        if (j.session.reading() || (re & POLLERR)) readJob();
      }
      if (job_ && !job_->session.output().empty()) writeJob();
    }
    for (size_t i = 0; i < controls_.size(); ++i)
      if (fds[controlsAt + i].revents) serveControl(controls_[i]);
    std::erase_if(controls_, [](const Control& c) { return c.fd < 0; });
    if (ctlAt && (fds[ctlAt].revents & POLLIN)) {
      int fd = ::accept4(ctlFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) controls_.push_back({fd, {}, {}});
    }
    if (!job_ && !stopping_) {
      if (tcpAt && (fds[tcpAt].revents & POLLIN)) acceptJob(tcpFd_, "tcp");
      else if (usbAt && (fds[usbAt].revents & POLLIN)) acceptJob(usbFd_, "usb");
    }
  }
  if (job_) finishJob();
}

std::vector<JobRecord> Server::waitForJobs(size_t n, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait_for(lock, bound, [&] { return records_.size() >= n; });
  return records_;
}

std::vector<JobRecord> Server::records() {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

}  // namespace printersim
