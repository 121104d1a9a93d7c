#include "tools/printersim/cli.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "tools/printersim/output.h"
#include "tools/printersim/server.h"

namespace printersim {
namespace {

Server* g_server = nullptr;

void OnSignal(int sig) {
  if (!g_server) return;
  if (sig == SIGUSR1) g_server->step();
  else g_server->stop();
}

const char kUsage[] =
    "usage: printersim [options]            play the printer\n"
    "       printersim decode JOBFILE OUTDIR  decode a captured job\n"
    "options:\n"
    "  --tcp [HOST:]PORT     raw TCP port on a loopback address (default 127.0.0.1:9100; 0 picks one)\n"
    "  --no-tcp              no TCP port\n"
    "  --machine ROOT        machine root for the USB endpoint (ROOT/usb/PORT.sock and .ctl)\n"
    "  --usb PORT            USB port name (default USB001; needs --machine)\n"
    "  --out DIR             write each job to DIR/job-NNNN (pages as PNG, job.json)\n"
    "  --jobs N              stop after N jobs\n"
    "  --read-chunk N        take at most N bytes per read (a slow reader)\n"
    "  --scenario FILE       scenario lines from FILE\n"
    "  --event LINE          one scenario line, e.g. \"page 2 paper-out\" (repeatable)\n"
    "  --code C              device code at start (default 10001)\n"
    "  --toner T|none        toner level at start (default 100)\n"
    "  --never-end           never report the end of a job\n"
    "  --silent              never answer\n"
    "  --cancel-at N         cancel each job for resources after its page N\n"
    "  --stall-at BYTES[:MS] stop reading after BYTES bytes (for MS ms, else until SIGUSR1)\n"
    "  --pagecount N         pages printed before the first job\n"
    "  --pagecount-named     answer INFO PAGECOUNT as PAGECOUNT=n\n"
    "  --memory N            INFO MEMORY TOTAL\n"
    "  --sleep-time MIN      sleep time at start (ACL), default 5\n"
    "  --firmware A.B.C.D    firmware version of the USB vendor request\n"
    "  --model TEXT          model of the device id (default \"V7200 series\")\n"
    "  --no-usb              no USB endpoint even with --machine\n"
    "network (needs --machine; see README):\n"
    "  --net-address A       be on the machine's network at IPv4 address A (answers ping and ARP)\n"
    "  --net-ipv6 A          and at IPv6 address A\n"
    "  --mac M               MAC address (default 00-1B-2C-3D-4E-5F)\n"
    "  --snmp                answer SNMPv1/v2c Get and GetNext on port 161\n"
    "  --snmp-community C    the community answered (default mosaic)\n"
    "  --snmp-object-id OID  sysObjectID (default 1.3.6.1.4.1.40000.1.7200)\n"
    "  --snmp-id TEXT        the identification object (default MFG:Varnex;MDL:<model>;CLS:PRINTER;)\n"
    "  --slp                 answer SLP attribute requests on port 427 (IPv4, and IPv6 with --net-ipv6)\n"
    "  --net-model M         network model of SNMP and SLP (default V7200N)\n"
    "  --net-name N          sysName and SLP printer-name (default VNX-<last 6 MAC digits>-<model>)\n"
    "signals: SIGINT/SIGTERM stop after the current read, SIGUSR1 takes a scenario step\n";

bool Number(const char* s, uint64_t max, uint64_t& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (errno || *end || v > max || s[0] == '-') return false;
  out = v;
  return true;
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "printersim: %s\n%s", why.c_str(), kUsage);
  return 2;
}

int DecodeCommand(int argc, char** argv) {
  if (argc != 4) return Usage("decode needs JOBFILE and OUTDIR");
  std::string error;
  JobRecord record = DecodeFile(argv[2], argv[3], error);
  if (!error.empty()) {
    std::fprintf(stderr, "printersim: %s\n", error.c_str());
    return 2;
  }
  std::printf("%s\n", record.summary().c_str());
  return record.ok() ? 0 : 1;
}

}  // namespace

JobRecord DecodeFile(const std::filesystem::path& jobFile, const std::filesystem::path& outDir,
                     std::string& error) {
  JobRecord record;
  std::ifstream in(jobFile, std::ios::binary);
  if (!in) {
    error = "cannot read " + jobFile.string();
    return record;
  }
  PrinterConfig config;
  PrinterState printer(config);
  printer.silent = true;  // nobody listens to a file
  Session session(printer, record);
  record.via = "file";
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  JobOutput output(outDir, record);
  JobReader reader(&session, output.sink());
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    if (in.gcount() > 0) reader.feed(reinterpret_cast<const uint8_t*>(buf.data()), size_t(in.gcount()));
  }
  reader.finish();
  output.finish(reader);
  if (!output.error().empty()) error = output.error();
  return record;
}

int Main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return DecodeCommand(argc, argv);
  ServerOptions o;
  bool noUsb = false;
  uint64_t n = 0;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto take = [&] { ++i; return v; };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--tcp" && v) {
      std::string s = take();
      size_t colon = s.rfind(':');
      if (colon != std::string::npos) {
        o.tcpHost = s.substr(0, colon);
        s = s.substr(colon + 1);
      }
      if (!Number(s.c_str(), 65535, n)) return Usage("bad --tcp port " + s);
      o.tcpPort = uint16_t(n);
      o.tcp = true;
    } else if (a == "--no-tcp") {
      o.tcp = false;
    } else if (a == "--machine" && v) {
      o.usbRoot = take();
    } else if (a == "--usb" && v) {
      o.usbPort = take();
    } else if (a == "--out" && v) {
      o.outDir = take();
    } else if (a == "--jobs" && v) {
      if (!Number(take(), 1000000, n)) return Usage("bad --jobs");
      o.jobs = uint32_t(n);
    } else if (a == "--read-chunk" && v) {
      if (!Number(take(), 1 << 20, n) || n == 0) return Usage("bad --read-chunk");
      o.readChunk = size_t(n);
    } else if (a == "--scenario" && v) {
      if (!o.printer.scenario.addFile(take(), error)) return Usage(error);
    } else if (a == "--event" && v) {
      if (!o.printer.scenario.addLine(take(), error)) return Usage(error);
    } else if (a == "--code" && v) {
      if (!Number(take(), 0xFFFFFFFF, n)) return Usage("bad --code");
      o.printer.code = uint32_t(n);
    } else if (a == "--toner" && v) {
      std::string t = take();
      if (t == "none") o.printer.toner = -1;
      else if (Number(t.c_str(), 100, n)) o.printer.toner = int(n);
      else return Usage("bad --toner");
    } else if (a == "--never-end") {
      o.printer.scenario.addLine("start never-end", error);
    } else if (a == "--silent") {
      o.printer.scenario.addLine("start silent", error);
    } else if (a == "--cancel-at" && v) {
      if (!o.printer.scenario.addLine(std::string("page ") + take() + " cancel-resource", error)) return Usage(error);
    } else if (a == "--stall-at" && v) {
      std::string s = take();
      size_t colon = s.find(':');
      std::string line = "byte " + s.substr(0, colon) + " stall" + (colon == std::string::npos ? "" : " " + s.substr(colon + 1));
      if (!o.printer.scenario.addLine(line, error)) return Usage(error);
    } else if (a == "--pagecount" && v) {
      if (!Number(take(), 0xFFFFFFFF, n)) return Usage("bad --pagecount");
      o.printer.pageCount = uint32_t(n);
    } else if (a == "--pagecount-named") {
      o.printer.pageCountWithName = true;
    } else if (a == "--memory" && v) {
      if (!Number(take(), 0xFFFFFFFF, n)) return Usage("bad --memory");
      o.printer.memory = uint32_t(n);
    } else if (a == "--sleep-time" && v) {
      if (!Number(take(), 0xFFFF, n) || n == 0) return Usage("bad --sleep-time");
      o.printer.sleepTime = uint16_t(n);
    } else if (a == "--firmware" && v) {
      unsigned f[4];
      char extra;
      if (std::sscanf(take(), "%u.%u.%u.%u%c", &f[0], &f[1], &f[2], &f[3], &extra) != 4 ||
          f[0] > 255 || f[1] > 255 || f[2] > 255 || f[3] > 255)
        return Usage("bad --firmware");
      for (int k = 0; k < 4; ++k) o.printer.firmware[k] = uint8_t(f[k]);
    } else if (a == "--model" && v) {
      o.printer.model = take();
    } else if (a == "--no-usb") {
      noUsb = true;
    } else if (a == "--net-address" && v) {
      o.net.address = take();
    } else if (a == "--net-ipv6" && v) {
      o.net.ipv6 = take();
    } else if (a == "--mac" && v) {
      o.net.mac = take();
    } else if (a == "--snmp") {
      o.net.snmp = true;
    } else if (a == "--snmp-community" && v) {
      o.net.community = take();
    } else if (a == "--snmp-object-id" && v) {
      o.net.objectId = take();
    } else if (a == "--snmp-id" && v) {
      o.net.identification = take();
    } else if (a == "--slp") {
      o.net.slp = true;
    } else if (a == "--net-model" && v) {
      o.net.model = take();
    } else if (a == "--net-name" && v) {
      o.net.name = take();
    } else {
      return Usage("unknown or incomplete option " + a);
    }
  }
  o.net.machineRoot = o.usbRoot;
  if (noUsb) o.usbRoot.clear();
  if ((o.net.snmp || o.net.slp) && !o.net.enabled()) return Usage("--snmp and --slp need --net-address or --net-ipv6");
  // Signals wait until the server can take them: one that comes while the ports open (a parent
  // that stops the printer as soon as it says it listens) is delivered once they are open.
  sigset_t signals, previous;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  sigprocmask(SIG_BLOCK, &signals, &previous);
  Server server(o);
  g_server = &server;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  if (!server.open(error)) {
    g_server = nullptr;
    std::fprintf(stderr, "printersim: %s\n", error.c_str());
    return 1;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  server.run();
  // From here a second signal ends the process at once.
  g_server = nullptr;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return 0;
}

}  // namespace printersim
