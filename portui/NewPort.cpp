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
