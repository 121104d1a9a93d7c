// The device-type table of the port wizard, read from its INI file "vxtcpui.ini" (looked for in
// the Windows folder): one section per device type with its port templates, and the section
// "Ports" whose keys are patterns of the identification text a printer reports over SNMP and
// whose values name the device type they select.
#pragma once

#include <list>
#include <string>

#include "win/base.h"

#define ADAPTER_INI_NAME u"vxtcpui.ini"
#define ADAPTER_READ_BUFFER_CCH 65536
#define ADAPTER_VALUE_CCH 128
// Templates read per device type at most: a damaged PORTS count must not make the wizard read
// the file billions of times.
#define ADAPTER_MAX_PORTS 256

// One port template of a device type.
class CPortEntry {
 public:
  std::u16string NAME;
  std::u16string Queue;
  std::u16string PROTOCOL = u"RAW";  // "RAW" selects RAW, anything else LPR
  std::u16string SNMP = u"NO";       // "Yes", "No" or "?" (on when the printer answered)
  std::u16string COMMUNITYNAME;
  int PORTNUMBER = 9100;
  int LPRDSpool = 0;
};

class CAdapterEntry {
 public:
  std::u16string NAME;     // display name
  std::u16string section;  // the section's own name
  int PORTS = 0;           // as the file gives it
  std::list<CPortEntry> ports;  // in template order; at most ADAPTER_MAX_PORTS
};

class CAdapterLookupEntry {
 public:
  std::u16string section;  // the row's value
  std::u16string pattern;  // the row's key as read
};

class AdapterCatalog {
 public:
  AdapterCatalog() = default;
  AdapterCatalog(const AdapterCatalog&) = delete;
  AdapterCatalog& operator=(const AdapterCatalog&) = delete;
  ~AdapterCatalog();

  std::list<CAdapterEntry> adapters;      // file order
  std::list<CAdapterLookupEntry> lookups;  // file order
  LPWSTR buffer = nullptr;                // ADAPTER_READ_BUFFER_CCH characters, made on first use
};

// Reads the file (a bare name is looked for in the Windows folder) into the catalog. 0, or
// ERROR_OUTOFMEMORY when the read buffer cannot be made (the catalog then stays empty). A missing
// or empty file gives an empty catalog.
DWORD ReadAdapterIni(AdapterCatalog& catalog, LPCWSTR fileName);
// The section name of the first [Ports] row whose pattern matches, or an empty text.
std::u16string FindAdapterSection(const AdapterCatalog& catalog, LPCWSTR identification);
// The key without its first character, cut at the next double quote, divided at its '*' marks;
// the pieces followed by a '*' must occur in order, case-sensitively, anywhere in the text.
BOOL MatchDevicePattern(LPCWSTR patternKey, LPCWSTR identification);
// The device type whose section name is exactly this one, or none.
const CAdapterEntry* FindAdapter(const AdapterCatalog& catalog, LPCWSTR section);

// The leading decimal number of a profile value (blanks, a sign, digits), 0 when there is none;
// saturated at the limits of an int.
int ProfileDecimal(LPCWSTR text);
