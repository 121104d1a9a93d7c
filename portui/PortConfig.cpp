#include "portui/PortConfig.h"

#include <string>

#include "portui/Address.h"
#include "portui/Xcv.h"

namespace {

// A text member as far as it is terminated within its capacity.
template <size_t N>
std::u16string Member(const WCHAR (&member)[N]) {
  size_t n = 0;
  while (n < N && member[n]) ++n;
  return std::u16string(member, n);
}

std::u16string Decimal(DWORD value) { 
  std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

// The address text in the ANSI code page, as the address tests read it (at most 128 bytes).
std::string AnsiAddress(const std::u16string& text) {
  char ansi[129] = {};
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), ansi, 128,
                              nullptr, nullptr);
  if (n <= 0) return {};
  return std::string(ansi, static_cast<size_t>(n));
}

}  // namespace

UINT ConfigMessageString(int code) {
  switch (code) {
    case CONFIG_ADDRESS_EMPTY: return 152;
    case CONFIG_PORT_NUMBER_EMPTY: return 153;
    case CONFIG_DEVICE_INDEX_EMPTY: return 154;
    case CONFIG_QUEUE_EMPTY: return 155;
    case CONFIG_COMMUNITY_EMPTY: return 151;
    default: return 0;
  }
}

DWORD ConfigDecimal(const std::u16string& text) {
  unsigned long long v = 0;
  for (WCHAR c : text) {
    if (c < u'0' || c > u'9') break;
    v = v * 10 + static_cast<unsigned>(c - u'0');
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<DWORD>(v);
}

void SetDefaultPortConfig(PORT_DATA_1* portData, CONFIG_EX_DATA_1* configEx, LPCWSTR portName, LPCWSTR hostSeed,
                          LPCWSTR ipSeed, bool ipv6Seed) {
  ZeroMemory(portData, sizeof(*portData));
  portData->dwVersion = PORT_DATA_1_VERSION;
  portData->dwProtocol = PROTOCOL_RAWTCP_TYPE;
  portData->cbSize = sizeof(PORT_DATA_1);
  portData->dwPortNumber = 9100;
  portData->dwSNMPEnabled = 1;
  portData->dwSNMPDevIndex = 1;
  COPY_RECORD_TEXT(portData->sztPortName, portName);
  COPY_RECORD_TEXT(portData->sztHostAddress, hostSeed);
  COPY_RECORD_TEXT(portData->sztSNMPCommunity, u"mosaic");
  COPY_RECORD_TEXT(portData->sztQueue, u"default");
  LPCWSTR ip = ipSeed ? ipSeed : u"";
  if (ipv6Seed) {
    configEx->dwIPv6 = 1;
    COPY_RECORD_TEXT(configEx->sztAddress, ip);
  } else if (lstrlenW(ip) <= 15) {
    configEx->dwIPv6 = 0;
    COPY_RECORD_TEXT(portData->sztIPAddress, ip);
  }
}

void TerminatePortTexts(PORT_DATA_1* portData, CONFIG_EX_DATA_1* configEx) {
  portData->sztPortName[MAX_PORTNAME_LEN - 1] = 0;
  portData->sztHostAddress[MAX_NETWORKNAME_LEN - 1] = 0;
  portData->sztSNMPCommunity[MAX_SNMP_COMMUNITY_STR_LEN - 1] = 0;
  portData->sztQueue[MAX_QUEUENAME_LEN - 1] = 0;
  portData->sztIPAddress[MAX_IPADDR_STR_LEN - 1] = 0;
  configEx->sztPortName[CONFIG_EX_PORTNAME_LEN - 1] = 0;
  configEx->sztAddress[CONFIG_EX_ADDRESS_LEN - 1] = 0;
  configEx->sztMacAddress[CONFIG_EX_MAC_LEN - 1] = 0;
}

PortConfigView ViewPortConfig(PORT_DATA_1* portData, const CONFIG_EX_DATA_1& configEx) {
  PortConfigView view;
  if (portData->dwProtocol == 0) portData->dwProtocol = PROTOCOL_RAWTCP_TYPE;
  view.lpr = portData->dwProtocol == PROTOCOL_LPR_TYPE;
  view.snmp = portData->dwSNMPEnabled != 0;
  view.doubleSpool = portData->dwDoubleSpool != 0;
  if (configEx.dwIPv6) {
    view.address = Member(configEx.sztAddress);
  } else {
    view.address = Member(portData->sztHostAddress);
    if (view.address.empty()) view.address = Member(portData->sztIPAddress);
  }
  view.portNumber = Decimal(portData->dwPortNumber);
  if (portData->dwProtocol != PROTOCOL_LPR_TYPE) ZeroMemory(portData->sztQueue, sizeof(portData->sztQueue));
  view.queue = Member(portData->sztQueue);
  view.community = Member(portData->sztSNMPCommunity);
  view.deviceIndex = Decimal(portData->dwSNMPDevIndex);
  return view;
}

void SelectRawProtocol(PORT_DATA_1* portData, LPCWSTR typedPortNumber) {
  portData->dwProtocol = PROTOCOL_RAWTCP_TYPE;
  if (typedPortNumber && *typedPortNumber) portData->dwPortNumber = ConfigDecimal(typedPortNumber);
  if (portData->dwPortNumber == 515) portData->dwPortNumber = 9100;
}

void SelectLprProtocol(PORT_DATA_1* portData) {
  portData->dwProtocol = PROTOCOL_LPR_TYPE;
  portData->dwPortNumber = 515;
}

int ApplyPortConfigFields(const PortConfigFields& f, PORT_DATA_1* portData, CONFIG_EX_DATA_1* configEx) {
  COPY_RECORD_TEXT(portData->sztPortName, f.portName.c_str());
  COPY_RECORD_TEXT(configEx->sztPortName, f.portName.c_str());

  configEx->dwIPv6 = 0;
  if (f.address.empty()) return CONFIG_ADDRESS_EMPTY;
  HostAddress parsed = HostAddress::Parse(AnsiAddress(f.address).c_str());
  if (parsed.kind == HOST_ADDRESS_IPV6 && parsed.valid) {
    COPY_RECORD_TEXT(configEx->sztAddress, f.address.c_str());
    configEx->dwIPv6 = 1;
  } else {
    COPY_RECORD_TEXT(portData->sztIPAddress, f.address.size() <= 15 ? f.address.c_str() : u"0.0.0.0");
    COPY_RECORD_TEXT(portData->sztHostAddress, f.address.c_str());
  }

  if (f.portNumber.empty()) return CONFIG_PORT_NUMBER_EMPTY;
  portData->dwPortNumber = ConfigDecimal(f.portNumber);

  COPY_RECORD_TEXT(portData->sztQueue, f.queue.c_str());

  portData->dwSNMPEnabled = f.snmp ? 1 : 0;
  if (f.snmp) {
    if (f.deviceIndex.empty()) return CONFIG_DEVICE_INDEX_EMPTY;
    portData->dwSNMPDevIndex = ConfigDecimal(f.deviceIndex);
    if (f.community.empty()) return CONFIG_COMMUNITY_EMPTY;
    COPY_RECORD_TEXT(portData->sztSNMPCommunity, f.community.c_str());
  }

  if (f.raw) portData->dwProtocol = PROTOCOL_RAWTCP_TYPE;
  if (f.lpr) portData->dwProtocol = PROTOCOL_LPR_TYPE;
  if (portData->dwProtocol == PROTOCOL_LPR_TYPE) {
    if (portData->sztQueue[0] == 0) return CONFIG_QUEUE_EMPTY;
  } else {
    ZeroMemory(portData->sztQueue, sizeof(portData->sztQueue));
  }
  portData->dwDoubleSpool = f.doubleSpool ? 1 : 0;
  return 0;
}
