// The printer probe of the port wizard: before a port is made the wizard resolves a typed host
// name, pings the printer, reads its MAC address from the ARP table and asks it over SNMP for its
// identification text. Every call reports by a result code (0 success); none shows a message.
#pragma once

#include <string>

#include "portui/Address.h"
#include "win/base.h"
#include "win/winsnmp.h"

// Result codes of the probe.
#define PROBE_OK 0
#define PROBE_FAILED 1
#define PROBE_NOT_AN_ADDRESS 3   // Ping: neither IPv4 nor IPv6
#define PROBE_NO_MEMORY_ARP 5    // ArpTable: the table's memory
#define PROBE_ARP_UNREADABLE 7   // ArpTable: the table could not be read
#define PROBE_NO_WINSOCK 8       // Initialize: WSAStartup 2.2 failed
#define PROBE_NO_REPLY 11        // SnmpQuery: nothing arrived in time; IsIPv?Installed: not installed
#define PROBE_NO_MEMORY 14       // SnmpQuery: memory ran out

#define PROBE_LOCAL_ADDRESS_MAX 10
#define PROBE_PING_TIMEOUT_MS 5000
#define PROBE_SNMP_TIMEOUT_MS 5000
// The community of every query (six characters, no terminator on the wire).
#define PROBE_COMMUNITY "mosaic"
// The object the wizard asks for: the printer's identification text.
#define PROBE_IDENTIFICATION_OID "1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.11.0"

class PrinterProbe {
 public:
  PrinterProbe();
  ~PrinterProbe();
  PrinterProbe(const PrinterProbe&) = delete;
  PrinterProbe& operator=(const PrinterProbe&) = delete;

  // Loads the IP helper and ICMP libraries, opens the ICMP handles (IPv6 only on XP SP2 or later),
  // starts Winsock 2.2 (PROBE_NO_WINSOCK when that fails) and collects the local addresses.
  int Initialize();
  // PROBE_OK when the printer answered an echo within 5000 ms; PROBE_NOT_AN_ADDRESS for an address
  // of neither kind; PROBE_FAILED otherwise.
  int Ping(HostAddress& address);
  // An empty name is this computer's own; out gets the numeric address of the first result.
  int ResolveHostName(const char* name, HostAddress& out);
  int IsIPv4Installed(BOOL* installed);
  int IsIPv6Installed(BOOL* installed);

  int LocalCount() const { return localCount_; }
  const char* LocalAddress(int i) const { return i >= 0 && i < localCount_ ? localAddresses_[i] : nullptr; }
  // A procedure of iphlpapi.dll, else of icmp.dll; none when iphlpapi.dll did not load.
  FARPROC Procedure(const char* name) const;

 private:
  void CollectLocalAddresses();
  void FreeLocalAddresses();
  int IsFamilyInstalled(int family, BOOL* installed);
  DWORD FindIPv6ScopeId(const BYTE* address);

  HMODULE icmpLib_ = nullptr;
  HMODULE ipHelperLib_ = nullptr;
  HANDLE icmpHandle_ = nullptr;
  HANDLE icmp6Handle_ = nullptr;
  char* localAddresses_[PROBE_LOCAL_ADDRESS_MAX] = {};
  int localCount_ = 0;
  bool winsockStarted_ = false;
};

// The process's probe, made on first use and destroyed at process exit.
PrinterProbe* GetPrinterProbe();

// TRUE on Windows 5.1 with service pack 2 or any later version.
BOOL IsXpSp2OrLater();

class ArpTable {
 public:
  ArpTable() = default;
  ~ArpTable();
  ArpTable(const ArpTable&) = delete;
  ArpTable& operator=(const ArpTable&) = delete;

  // Reads the IPv4 neighbour table afresh; the first row for the address gives mac. No row is
  // success with mac unchanged. IPv4 only (PROBE_FAILED otherwise).
  int LookupMac(const HostAddress& address, MacAddressRecord& mac);

 private:
  void Free();
  HMODULE ipHelperLib_ = nullptr;
  HGLOBAL table_ = nullptr;
};

class SnmpQuery {
 public:
  SnmpQuery() = default;
  ~SnmpQuery();
  SnmpQuery(const SnmpQuery&) = delete;
  SnmpQuery& operator=(const SnmpQuery&) = delete;

  int Open(const HostAddress& target);
  void Close();
  // One GetRequest for the object (dotted text); value gets the reply's octets as text, normalised.
  // PROBE_NO_REPLY when nothing arrived within 5000 ms.
  int GetValue(const char* oid, std::string& value);

 private:
  HostAddress target_;
  HANDLE event_ = nullptr;
  HSNMP_SESSION session_ = nullptr;
  HSNMP_CONTEXT context_ = nullptr;
  HSNMP_ENTITY agent_ = nullptr;
  bool started_ = false;
};
