// The system's one table of language keys and file suffixes. The installer records a key as the
// product key's "Language" value; the driver UI, the status programs and the port wizard name their
// language libraries with the key's suffix.
#pragma once

#include "win/base.h"

struct LanguageRow {
  const WCHAR* key;    // the exact text of the registry value "Language"
  const WCHAR* suffix;  // e.g. "enus" in "vx7200enus.dll"
  bool rightToLeft;     // message boxes read right to left; bitmaps come from the language library
  bool decimalComma;    // number fields write decimals with a comma
};

inline constexpr int kLanguageCount = 14;
inline constexpr LanguageRow LanguageTable[kLanguageCount] = {
    {u"Simplified_Chinese", u"zhcn", false, false}, {u"English", u"enus", false, false},
    {u"Russian", u"ru", false, true},               {u"Japanese", u"ja", false, false},
    {u"Arabic", u"ar", true, false},                {u"French", u"fr", false, true},
    {u"Italian", u"it", false, true},               {u"Spanish", u"esmx", false, false},
    {u"Swedish", u"sv", false, true},               {u"Norwegian", u"no", false, true},
    {u"Hebrew", u"he", true, false},                {u"German", u"de", false, true},
    {u"Traditional_Chinese", u"zhtw", false, false}, {u"Turkish", u"tr", false, true},
};

// The row whose key equals key exactly (case-sensitive, whole text); nullptr when there is none.
inline const LanguageRow* FindLanguageRow(const WCHAR* key) {
  if (!key) return nullptr;
  for (const LanguageRow& row : LanguageTable) {
    const WCHAR* a = row.key;
    const WCHAR* b = key;
    while (*a && *a == *b) ++a, ++b;
    if (*a == 0 && *b == 0) return &row;
  }
  return nullptr;
}
