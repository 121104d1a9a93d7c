// The frame's network search, run by the search and refresh workers: the broadcast search, one
// result per address, link-local printers that must answer a ping, the IPv6 search when nothing
// was found, and names made distinct.
#include <cstring>

#include "setup/engine/SetupDiscovery.h"
#include "setup/engine/SetupInstall.h"
#include "setup/installer/MainManage.h"
#include "win/kernel.h"
#include "win/winsock.h"

namespace {

constexpr const char16_t* kLinkLocal = u"169.254";

// The computer's own address prefix, from its host name's first address.
std::u16string OwnAddressPrefix() {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 0), &data) != 0) return {};
  char name[128] = {};
  char dotted[128] = {};
  if (gethostname(name, sizeof name) == 0) {
    if (hostent* host = gethostbyname(name); host && host->h_addr_list && host->h_addr_list[0]) {
      in_addr address{};
      std::memcpy(&address, host->h_addr_list[0], sizeof address);
      if (const char* text = inet_ntoa(address)) {
        std::strncpy(dotted, text, sizeof dotted - 1);
      }
    }
  }
  WSACleanup();
  WCHAR wide[128] = {};
  MultiByteToWideChar(CP_ACP, 0, dotted, -1, wide, 128);
  return AddressPrefix(wide);
}

// Whether the printer at address answers an ICMP echo.
bool Answers(LPCWSTR address) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  bool answered = PingAddress(address, data) != FALSE;
  WSACleanup();
  return answered;
}

}  // namespace

void CDlg_MainManage::SearchNetworkPrinters() {
  searchResults.clear();
  WCHAR nettype[260] = {};
  if (SetupConfigDocument.first_child()) QueryConfigText(u"/SERTUP_INFO/NETPLATFORM/Nettype", nettype, 260);

  BroadcastSearchIPv4(searchResults, chosenModel, nettype);

  // One result per address: the first that reported it.
  for (size_t i = 1; i < searchResults.size();) {
    bool repeated = false;
    for (size_t j = 0; j < i && !repeated; ++j)
      repeated = std::u16string_view(searchResults[j].address) == searchResults[i].address;
    if (repeated)
      searchResults.erase(searchResults.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }

  std::u16string own = OwnAddressPrefix();
  if (!IsIPv6OnlyAdapter() && !searchResults.empty() && own != kLinkLocal) {
    // A printer that took a link-local address stays only when it can be reached from here.
    for (size_t i = 0; i < searchResults.size();) {
      if (AddressPrefix(searchResults[i].address) == kLinkLocal && !Answers(searchResults[i].address))
        searchResults.erase(searchResults.begin() + static_cast<std::ptrdiff_t>(i));
      else
        ++i;
    }
  }
  if (!searchResults.empty() && own == kLinkLocal) {
    for (size_t i = 0; i < searchResults.size();) {
      if (!Answers(searchResults[i].address)) {
        OutputDebugStringW(u"ping error");
        searchResults.erase(searchResults.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        OutputDebugStringW(u"ping sucess");
        ++i;
      }
    }
  }
  if (searchResults.empty() && std::u16string_view(nettype) != u"1") MulticastSearchIPv6(searchResults, chosenModel);

  int counter = 0;
  for (NetPrinterRecord& result : searchResults) {
    std::u16string name = NextPrinterName(result.name, counter);
    StringCchCopyNW(result.name, 256, name.c_str(), 255);
    ++counter;
  }
}
