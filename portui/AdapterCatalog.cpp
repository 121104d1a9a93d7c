#include "portui/AdapterCatalog.h"

#include <climits>

#include "win/kernel.h"

namespace {

std::u16string ReadValue(LPCWSTR section, LPCWSTR key, LPCWSTR fileName) {
  WCHAR value[ADAPTER_VALUE_CCH] = {};
  GetPrivateProfileStringW(section, key, u"", value, ADAPTER_VALUE_CCH, fileName);
  return value;
}

// A missing key leaves the template's default.
void ReadText(LPCWSTR section, LPCWSTR key, int index, LPCWSTR fileName, std::u16string* target) {
  WCHAR name[64];
  StringCchPrintfW(name, 64, u"%s%d", key, index);
  // The default is a text no profile value can hold, so a present but empty key is told apart.
  WCHAR value[ADAPTER_VALUE_CCH] = {};
  static const WCHAR kMissing[] = u"\x01";
  GetPrivateProfileStringW(section, name, kMissing, value, ADAPTER_VALUE_CCH, fileName);
  if (lstrcmpW(value, kMissing) != 0) *target = value;
}

void ReadNumber(LPCWSTR section, LPCWSTR key, int index, LPCWSTR fileName, int* target) {
  WCHAR name[64];
  StringCchPrintfW(name, 64, u"%s%d", key, index);
  WCHAR value[ADAPTER_VALUE_CCH] = {};
  static const WCHAR kMissing[] = u"\x01";
  GetPrivateProfileStringW(section, name, kMissing, value, ADAPTER_VALUE_CCH, fileName);
  if (lstrcmpW(value, kMissing) != 0) *target = ProfileDecimal(value);
}

}  // namespace

AdapterCatalog::~AdapterCatalog() {
  if (buffer) GlobalFree(buffer);
}

int ProfileDecimal(LPCWSTR text) {
  if (!text) return 0;
  const WCHAR* p = text;
  while (*p == u' ' || *p == u'\t') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  long long v = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    v = v * 10 + (*p - u'0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

DWORD ReadAdapterIni(AdapterCatalog& catalog, LPCWSTR fileName) {
  if (!catalog.buffer) {
    catalog.buffer = static_cast<LPWSTR>(GlobalAlloc(GPTR, ADAPTER_READ_BUFFER_CCH * sizeof(WCHAR)));
    if (!catalog.buffer) return ERROR_OUTOFMEMORY;
  }
  LPWSTR buffer = catalog.buffer;

  // Section names; a list cut by the buffer still ends in two zeros.
  buffer[0] = buffer[1] = 0;
  GetPrivateProfileStringW(nullptr, nullptr, u"", buffer, ADAPTER_READ_BUFFER_CCH, fileName);
  buffer[ADAPTER_READ_BUFFER_CCH - 2] = buffer[ADAPTER_READ_BUFFER_CCH - 1] = 0;
  std::list<std::u16string> sections;
  for (LPCWSTR name = buffer; *name; name += lstrlenW(name) + 1) sections.emplace_back(name);

  for (const auto& section : sections) {
    if (section == u"Ports") continue;
    CAdapterEntry& adapter = catalog.adapters.emplace_back();
    adapter.section = section;
    adapter.NAME = ReadValue(section.c_str(), u"NAME", fileName);
    adapter.PORTS = ProfileDecimal(ReadValue(section.c_str(), u"PORTS", fileName).c_str());
    int count = adapter.PORTS < 0 ? 0 : (adapter.PORTS > ADAPTER_MAX_PORTS ? ADAPTER_MAX_PORTS : adapter.PORTS);
    for (int i = 1; i <= count; ++i) {
      CPortEntry& port = adapter.ports.emplace_back();
      LPCWSTR s = section.c_str();
      ReadText(s, u"PROTOCOL", i, fileName, &port.PROTOCOL);
      ReadText(s, u"NAME", i, fileName, &port.NAME);
      ReadNumber(s, u"PORTNUMBER", i, fileName, &port.PORTNUMBER);
      ReadText(s, u"SNMP", i, fileName, &port.SNMP);
      ReadText(s, u"Queue", i, fileName, &port.Queue);
      ReadText(s, u"COMMUNITYNAME", i, fileName, &port.COMMUNITYNAME);
      ReadNumber(s, u"LPRDSpool", i, fileName, &port.LPRDSpool);
    }
  }

  buffer[0] = buffer[1] = 0;
  GetPrivateProfileStringW(u"Ports", nullptr, u"", buffer, ADAPTER_READ_BUFFER_CCH, fileName);
  buffer[ADAPTER_READ_BUFFER_CCH - 2] = buffer[ADAPTER_READ_BUFFER_CCH - 1] = 0;
  std::list<std::u16string> keys;
  for (LPCWSTR key = buffer; *key; key += lstrlenW(key) + 1) keys.emplace_back(key);
  for (const auto& key : keys) {
    CAdapterLookupEntry& row = catalog.lookups.emplace_back();
    row.pattern = key;
    row.section = ReadValue(u"Ports", key.c_str(), fileName);
  }
  return 0;
}

BOOL MatchDevicePattern(LPCWSTR patternKey, LPCWSTR identification) {
  if (!patternKey || !identification || !*patternKey) return FALSE;
  std::u16string_view pattern(patternKey + 1);
  size_t quote = pattern.find(u'"');
  if (quote != std::u16string_view::npos) pattern = pattern.substr(0, quote);
  std::u16string_view text(identification);
  size_t position = 0;
  BOOL result = FALSE;
  size_t start = 0;
  for (size_t star = pattern.find(u'*'); star != std::u16string_view::npos; star = pattern.find(u'*', start)) {
    std::u16string_view piece = pattern.substr(start, star - start);
    start = star + 1;
    if (piece.empty()) continue;
    size_t found = text.find(piece, position);
    if (found == std::u16string_view::npos) return FALSE;
    result = TRUE;
    position = found + piece.size();
  }
  return result;
}

std::u16string FindAdapterSection(const AdapterCatalog& catalog, LPCWSTR identification) {
  for (const auto& row : catalog.lookups)
    if (MatchDevicePattern(row.pattern.c_str(), identification)) return row.section;
  return {};
}

const CAdapterEntry* FindAdapter(const AdapterCatalog& catalog, LPCWSTR section) {
  if (!section) return nullptr;
  for (const auto& adapter : catalog.adapters)
    if (adapter.section == section) return &adapter;
  return nullptr;
}
