// The two records of a port the add-port wizard creates, filled from the wizard's choices: the
// address the port uses, the printer's MAC address and the chosen port template (or none).
#pragma once

#include "portui/AdapterCatalog.h"
#include "portui/Address.h"
#include "shared/PortRecords.h"

struct NewPortChoice {
  LPCWSTR portName = nullptr;
  LPCWSTR hostAddress = nullptr;  // as typed
  LPCWSTR ipAddress = nullptr;    // IPv4 or IPv6 text the port uses
  bool isIPv6 = false;
  const MacAddressRecord* mac = nullptr;
  const CPortEntry* entry = nullptr;  // the device type's template or the custom settings
  DWORD snmpDevIndex = 1;
};

// Both records start zero-filled with the package's defaults (RAW port 9100, community "mosaic",
// SNMP on with index 1). Every text is cut at its member; an IPv4 address text longer than the
// member holds (an unresolved host name) is stored as "0.0.0.0"; a template's port number outside
// 0..65535 gives the protocol's usual port (9100 RAW, 515 LPR); byte counting is 0 or 1.
void BuildNewPortRecords(const NewPortChoice& choice, PORT_DATA_1* portData, CONFIG_EX_DATA_1* configEx);

// The port template made from the custom settings of the wizard's information page: queue,
// protocol, SNMP, community, port number and byte counting of the dialog's record; no name.
CPortEntry EntryFromCustomSettings(const PORT_DATA_1& portData);

// The summary lines of the finish page. Without an entry: SNMP on, RAW port 9100 and no type. With
// one: its SNMP value ("?" reads as whether the printer answered), "%s,Port %d" of its protocol
// and port number (an entry whose protocol is not exactly "RAW" is set to port 515 here), and the
// device type's name with the template's.
struct FinishSummary {
  std::u16string snmp;
  std::u16string protocol;
  std::u16string type;
};
FinishSummary SummarizeNewPort(CPortEntry* entry, bool snmpAnswered, LPCWSTR adapterName, LPCWSTR yesText,
                               LPCWSTR noText);
