// The printer's ports: raw TCP on a loopback address and the simulated USB endpoint (a data
// socket and a control socket, see docs/usb-endpoint.md). One job at a time, like a printer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/printersim/netagent.h"
#include "tools/printersim/printer.h"

namespace printersim {

struct ServerOptions {
  bool tcp = true;
  std::string tcpHost = "127.0.0.1";  // a loopback address only
  uint16_t tcpPort = 9100;             // 0: any free port
  std::filesystem::path usbRoot;       // machine root; empty: no USB endpoint
  std::string usbPort = "USB001";
  std::filesystem::path outDir;        // empty: no files written
  uint32_t jobs = 0;                   // stop after this many jobs (0: no limit)
  size_t readChunk = 65536;            // bytes taken from the port per read
  PrinterConfig printer;
  std::FILE* log = stdout;             // listening lines and one summary line per job; may be null
  NetOptions net;                      // the printer on the machine's network (off by default)
};

// Answers one USB control request (8-byte setup packet and its data) with the 4-byte reply
// header and data; see docs/usb-endpoint.md.
std::string UsbControlReply(const PrinterState& printer, const uint8_t* setup, const uint8_t* data);

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool open(std::string& error);
  uint16_t tcpPort() const { return tcpPort_; }
  std::filesystem::path usbSocket() const;
  std::filesystem::path usbControlSocket() const;

  void run();   // until stop() or the job limit
  void stop();  // safe from any thread and from a signal handler
  void step();  // an explicit scenario step; same safety

  // Waits (for the event, with a safety bound) until n jobs have ended; their records.
  std::vector<JobRecord> waitForJobs(size_t n, std::chrono::milliseconds bound);
  std::vector<JobRecord> records();

 private:
  struct Job;
  struct Control {
    int fd = -1;
    std::string in, out;
  };
  void acceptJob(int listenFd, const char* via);
  void readJob();
  void writeJob();
  void finishJob();
  void serveControl(Control& c);

  ServerOptions options_;
  PrinterState printer_;
  int wake_[2] = {-1, -1};
  int tcpFd_ = -1, usbFd_ = -1, ctlFd_ = -1;
  uint16_t tcpPort_ = 0;
  std::unique_ptr<Job> job_;
  std::vector<Control> controls_;
  std::vector<uint8_t> readBuffer_;
  bool stopping_ = false;
  uint32_t jobsDone_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<JobRecord> records_;
  std::unique_ptr<NetAgent> net_;
};

}  // namespace printersim
