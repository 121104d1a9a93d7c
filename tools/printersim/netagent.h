// The printer on the machine's simulated network: an announcement of its address and MAC in the
// machine root (platform/net/README.md), an SNMP agent (SNMPv1 and SNMPv2c GetRequest and
// GetNextRequest over the printer's values) and an SLP responder (Attribute Requests for the
// printer service, over IPv4 and IPv6). Both are off unless asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace printersim {

struct NetOptions {
  std::filesystem::path machineRoot;  // where the announcement goes
  std::string address;                // the printer's IPv4 address on the network; empty: not on it
  std::string ipv6;                   // its IPv6 address; empty: none
  std::string mac = "00-1B-2C-3D-4E-5F";
  bool snmp = false;
  bool slp = false;
  std::string community = "mosaic";   // the only community the agent answers
  std::string manufacturer = "Varnex";
  std::string model = "V7200N";       // the network model (MDL of the identification and SLP)
  std::string objectId = "1.3.6.1.4.1.40000.1.7200";  // sysObjectID
  std::string name;                   // sysName and the SLP printer-name; empty: derived from the MAC
  std::string identification;         // the wizard's identification object; empty: derived
  uint16_t tcpPort = 0;               // the loopback port of raw TCP printing, served as port 9100
  bool enabled() const { return !address.empty() || !ipv6.empty(); }
};

// The maker's enterprise (1.3.6.1.4.1.40000) as its nine encoded bytes open every sysObjectID.
inline constexpr const char* kMakerObjectId = "1.3.6.1.4.1.40000.1";

// SNMP message in, reply out (empty: no reply). Unknown communities, traps, responses and
// malformed messages get none.
std::vector<uint8_t> SnmpReply(const NetOptions& options, const uint8_t* data, size_t size);
// SLP message in, reply out (empty: no reply): an AttrRqst for "service:printer..." in scope
// DEFAULT whose previous-responder list does not hold `self`.
std::vector<uint8_t> SlpReply(const NetOptions& options, const uint8_t* data, size_t size, const std::string& self);
// The printer's SLP attribute list.
std::string SlpAttributes(const NetOptions& options);

class NetAgent {
 public:
  explicit NetAgent(NetOptions options);
  ~NetAgent();
  NetAgent(const NetAgent&) = delete;
  NetAgent& operator=(const NetAgent&) = delete;

  // Opens the sockets, announces the device and starts answering.
  bool open(std::string& error);
  void close();
  std::filesystem::path announcement() const;
  // Requests answered so far, by service ("snmp", "slp").
  int answered(const std::string& service);

 private:
  void serve();
  NetOptions options_;
  int snmpFd_ = -1, slpFd_ = -1, slp6Fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, int> answered_;
  bool announced_ = false;
};

}  // namespace printersim
