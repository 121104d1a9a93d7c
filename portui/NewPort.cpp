#include "portui/NewPort.h"

#include "portui/Xcv.h"

void BuildNewPortRecords(const NewPortChoice& choice, PORT_DATA_1* portData, CONFIG_EX_DATA_1* configEx) {
  InitPortData(portData, choice.portName);
  InitConfigExData(configEx, choice.portName);

  if (choice.mac && choice.mac->valid) {
    for (size_t i = 0; i < choice.mac->text.size() && i + 1 < CONFIG_EX_MAC_LEN; ++i)
      configEx->sztMacAddress[i] = static_cast<WCHAR>(static_cast<unsigned char>(choice.mac->text[i]));
  }

  LPCWSTR ip = choice.ipAddress ? choice.ipAddress : u"";
  if (choice.isIPv6) {
    COPY_RECORD_TEXT(configEx->sztAddress, ip);
    configEx->dwIPv6 = 1;
  } else {
    // A cut name would be the address of some other host.
    COPY_RECORD_TEXT(portData->sztIPAddress, lstrlenW(ip) < MAX_IPADDR_STR_LEN ? ip : u"0.0.0.0");
    configEx->dwIPv6 = 0;
  }
  if (choice.hostAddress && *choice.hostAddress) COPY_RECORD_TEXT(portData->sztHostAddress, choice.hostAddress);

  if (const CPortEntry* e = choice.entry) {
    portData->dwProtocol = e->PROTOCOL == u"RAW" ? PROTOCOL_RAWTCP_TYPE : PROTOCOL_LPR_TYPE;
    if (!e->COMMUNITYNAME.empty()) COPY_RECORD_TEXT(portData->sztSNMPCommunity, e->COMMUNITYNAME.c_str());
    if (e->PORTNUMBER >= 0 && e->PORTNUMBER <= 65535) {
      portData->dwPortNumber = static_cast<DWORD>(e->PORTNUMBER);
    } else {
      portData->dwPortNumber = portData->dwProtocol == PROTOCOL_RAWTCP_TYPE ? 9100 : 515;
    }
    if (lstrcmpiW(e->SNMP.c_str(), u"No") == 0) portData->dwSNMPEnabled = 0;
    if (!e->Queue.empty()) COPY_RECORD_TEXT(portData->sztQueue, e->Queue.c_str());
    portData->dwSNMPDevIndex = choice.snmpDevIndex;
    portData->dwDoubleSpool = e->LPRDSpool != 0 ? 1 : 0;
  }
}

namespace {

template <size_t N>
std::u16string MemberText(const WCHAR (&member)[N]) {
  size_t n = 0;
  while (n < N && member[n]) ++n;
  return std::u16string(member, n);
}

}  // namespace

CPortEntry EntryFromCustomSettings(const PORT_DATA_1& portData) {
  CPortEntry entry;
  entry.Queue = MemberText(portData.sztQueue);
  entry.PROTOCOL = portData.dwProtocol == PROTOCOL_RAWTCP_TYPE ? u"RAW" : u"LPR";
  entry.SNMP = portData.dwSNMPEnabled ? u"Yes" : u"No";
  entry.COMMUNITYNAME = MemberText(portData.sztSNMPCommunity);
  // A port number no TCP port can have is out of the template's range: the protocol's usual one.
  entry.PORTNUMBER = portData.dwPortNumber <= 65535 ? static_cast<int>(portData.dwPortNumber)
                                                    : (portData.dwProtocol == PROTOCOL_RAWTCP_TYPE ? 9100 : 515);
  entry.LPRDSpool = portData.dwDoubleSpool ? 1 : 0;
  return entry;
}

FinishSummary SummarizeNewPort(CPortEntry* entry, bool snmpAnswered, LPCWSTR adapterName, LPCWSTR yesText,
                               LPCWSTR noText) {
  FinishSummary s;
  if (!entry) {
    s.snmp = yesText;
    s.protocol = u"RAW,Port 9100";
    return s;
  }
  std::u16string snmp = entry->SNMP;
  if (snmp == u"?") snmp = snmpAnswered ? u"Yes" : u"No";
  s.snmp = snmp == u"Yes" ? yesText : noText;
  if (entry->PROTOCOL != u"RAW") entry->PORTNUMBER = 515;
  WCHAR line[256];
  StringCchPrintfW(line, 256, u"%s,Port %d", entry->PROTOCOL.c_str(), entry->PORTNUMBER);
  s.protocol = line;
  s.type = std::u16string(adapterName ? adapterName : u"") + u" " + entry->NAME;
  return s;
}
