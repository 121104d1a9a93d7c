// Drives the Winsock address texts and name resolution, and the IP helper's tables, with texts
// from the input: WSAStringToAddress, inet_addr, inet_pton, getaddrinfo, gethostbyname, socket
// addresses of any length back to text, and the machine's network settings as they are read.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "win/iphlp.h"
#include "win/winsock.h"

namespace {

// A setting's value on one line of machine.cfg.
std::string SettingText(const std::string& s) {
  std::string out;
  for (char c : s) out.push_back(c == '\n' || c == '\r' || c == 0 ? ' ' : c);
  return out;
}

void Tables() {
  for (int pass = 0; pass < 2; ++pass) {
    ULONG size = pass ? 64 : 0;
    std::vector<BYTE> buf(4096);
    GetIpAddrTable(pass ? reinterpret_cast<MIB_IPADDRTABLE*>(buf.data()) : nullptr, &size, pass);
    size = static_cast<ULONG>(buf.size());
    GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(buf.data()), &size, pass);
    size = static_cast<ULONG>(buf.size());
    GetIpNetTable(reinterpret_cast<MIB_IPNETTABLE*>(buf.data()), &size, pass);
    size = 0;
    if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size) == ERROR_BUFFER_OVERFLOW) {
      std::vector<BYTE> adapters(size);
      GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(adapters.data()), &size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-net-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  plat::UseMachine(tmpl);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t mode = data[0], flags = data[1];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string cut = text.substr(0, text.find('\0'));
  int family = (mode & 3) == 0 ? AF_INET : (mode & 3) == 1 ? AF_INET6 : (mode & 3) == 2 ? AF_UNSPEC : 99;

  sockaddr_storage address{};
  int length = (mode & 4) ? 8 : sizeof address;
  std::string copy = cut;
  if (WSAStringToAddressA(copy.data(), family, nullptr, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    char back[80];
    DWORD backLength = (flags & 1) ? 4 : sizeof back;
    WSAAddressToStringA(reinterpret_cast<sockaddr*>(&address), length, nullptr, back, &backLength);
  }
  // Any bytes as a socket address of any stated length.
  sockaddr_storage raw{};
  std::memcpy(&raw, text.data(), std::min(text.size(), sizeof raw));
  WCHAR wide[80];
  DWORD wideLength = flags % 80;
  WSAAddressToStringW(reinterpret_cast<sockaddr*>(&raw), static_cast<DWORD>(std::min<size_t>(text.size(), sizeof raw)),
                      nullptr, wide, &wideLength);

  inet_addr(cut.c_str());
  BYTE six[16];
  inet_pton(family, cut.c_str(), six);

  switch (mode >> 4) {
    case 0: {
      size_t split = cut.find(' ');
      std::string node = cut.substr(0, split), service = split == std::string::npos ? "" : cut.substr(split + 1);
      addrinfo hints{};
      hints.ai_family = family;
      hints.ai_flags = flags & 0x0f;
      hints.ai_socktype = (flags >> 4) & 3;
      addrinfo* result = nullptr;
      if (getaddrinfo((mode & 8) ? nullptr : node.c_str(), service.empty() ? nullptr : service.c_str(), &hints,
                      &result) == 0)
        freeaddrinfo(result);
      break;
    }
    case 1:
      gethostbyname(cut.c_str());
      break;
    case 2:
      plat::SetMachineSetting("net.ipv4", SettingText(cut));
      Tables();
      break;
    case 3:
      plat::SetMachineSetting("net.arp", SettingText(cut));
      plat::SetMachineSetting("net.gateway", SettingText(cut.substr(0, 20)));
      Tables();
      break;
    case 4: {
      plat::SetMachineSetting("net.hosts", SettingText(cut));
      size_t eq = cut.find('=');
      addrinfo* result = nullptr;
      if (getaddrinfo(cut.substr(0, eq).c_str(), nullptr, nullptr, &result) == 0) freeaddrinfo(result);
      break;
    }
    default:
      break;
  }
  return 0;
}
