// What the port configuration dialog does with a port's two records, apart from its windows: the
// defaults of a port not created yet, the texts its controls show, the protocol switches and the
// reading back of the typed fields with their validation codes.
#pragma once

#include <string>

#include "shared/PortRecords.h"

// Validation codes of the typed fields, each with the string of its message.
#define CONFIG_ADDRESS_EMPTY 701
#define CONFIG_PORT_NUMBER_EMPTY 702
#define CONFIG_DEVICE_INDEX_EMPTY 703
#define CONFIG_QUEUE_EMPTY 704
#define CONFIG_COMMUNITY_EMPTY 705

// The message string of a validation code; 0 for none.
UINT ConfigMessageString(int code);

// Zero-filled portData with the defaults of a new port (RAW 9100, SNMP on with index 1, community
// "mosaic", queue "default") and the seeds; configEx gets the seed address: in sztAddress for an
// IPv6 address, else in portData's sztIPAddress when it fits there. The rest of configEx is kept.
void SetDefaultPortConfig(PORT_DATA_1* portData, CONFIG_EX_DATA_1* configEx, LPCWSTR portName, LPCWSTR hostSeed,
                          LPCWSTR ipSeed, bool ipv6Seed);

// Ends every text member of records read from the monitor within its capacity, so that what the
// dialog sends back is terminated even where it did not write.
void TerminatePortTexts(PORT_DATA_1* portData, CONFIG_EX_DATA_1* configEx);

// The controls' contents for the records. portData is adjusted as the dialog shows it: a protocol
// of 0 reads RAW, and the queue of a port that is not LPR is emptied. Every text of the records is
// read only within its member (a record from the monitor need not be terminated).
struct PortConfigView {
  std::u16string address;
  std::u16string portNumber;
  std::u16string queue;
  std::u16string community;
  std::u16string deviceIndex;
  bool lpr = false;
  bool snmp = false;
  bool doubleSpool = false;
};
PortConfigView ViewPortConfig(PORT_DATA_1* portData, const CONFIG_EX_DATA_1& configEx);

// The protocol switches: RAW turns port 515 into 9100 (after taking a number typed by hand, when
// there is one), LPR sets 515. The port number to show is the record's.
void SelectRawProtocol(PORT_DATA_1* portData, LPCWSTR typedPortNumber);
void SelectLprProtocol(PORT_DATA_1* portData);

// The controls' texts as typed, already cut at what the dialog reads of each.
struct PortConfigFields {
  std::u16string portName;    // up to 64 characters
  std::u16string address;     // up to 128
  std::u16string portNumber;  // up to 64
  std::u16string queue;       // up to 32
  std::u16string deviceIndex;
  std::u16string community;
  bool snmp = false;
  bool raw = false;
  bool lpr = false;
  bool doubleSpool = false;
};
// Reads the fields into the records: 0, or the code of the first field that is missing (the
// records may then be partly written, as the dialog stays open for a correction).
int ApplyPortConfigFields(const PortConfigFields& fields, PORT_DATA_1* portData, CONFIG_EX_DATA_1* configEx);

// A decimal number as the dialog reads it: leading digits, 0 when there are none, saturated at the
// largest DWORD.
DWORD ConfigDecimal(const std::u16string& text);
