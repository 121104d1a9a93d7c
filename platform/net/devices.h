// Devices on the machine's simulated network: programs outside the machine (the printer
// simulator) that announce an address of the network, a MAC address and the loopback ports on
// which they serve that address's ports. A datagram to the device's address (or to the limited
// broadcast, or to link-local IPv6 multicast) reaches those loopback ports; what the device sends
// from them shows as coming from its address; the device answers echo requests and has its row in
// the neighbour (ARP) table. README.md describes the announcement files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sockaddr_storage;

namespace plat::net {

struct Device {
  std::uint32_t ipv4 = 0;        // host byte order; 0: none
  std::uint8_t ipv6[16] = {};    // all zero: none
  std::uint8_t mac[6] = {};
  bool hasMac = false;
  std::uint32_t host = 0x7f000001u;  // the loopback address it serves IPv4 on
  struct Port {
    int family;           // 2 or 23 (the IPv6 side listens on ::1)
    bool stream = false;  // a TCP port (else UDP)
    std::uint16_t port;   // the device's port
    std::uint16_t local;  // the loopback port it listens on
  };
  std::vector<Port> ports;  // UDP and TCP
};

// The announced devices of the current machine; malformed files are left out.
std::vector<Device> Devices();

// Parses one announcement; false when it names no address.
bool ParseDevice(const std::string& text, Device* out);

// Where a datagram to `to` (Windows socket-address layout) goes on the devices: *targets gets the
// loopback addresses of the devices that serve the port. True for a device's own address: the
// targets are all (none when the device has nothing on that port, so the datagram is lost). False
// otherwise; for the limited broadcast and link-local IPv6 multicast the targets are extra copies
// besides the caller's usual route. IPv4 multicast (224.0.0.0/4) goes to the devices alone: true
// once a device serves the port. A raw (ICMP) socket's datagram to a device's address goes to
// the device's loopback address. A stream (TCP) goes to the device's TCP port alone, so there is
// one target or none (nothing listens: the connection is refused).
enum class Carrier { kDatagram, kRaw, kStream };
bool RouteToDevices(const void* to, int length, Carrier carrier, std::vector<sockaddr_storage>* targets);

// A sender on loopback that is one of a device's ports becomes the device's address and port.
void MapDeviceSender(void* from, const int* fromLength, bool stream = false);

// The device with this IPv4 (host order) or IPv6 address, if one is announced.
bool FindDeviceV4(std::uint32_t address, Device* out);
bool FindDeviceV6(const std::uint8_t* address, Device* out);

}  // namespace plat::net
