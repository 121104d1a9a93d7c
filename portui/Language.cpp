#include "portui/Language.h"

#include "shared/LanguageTable.h"
#include "win/kernel.h"
#include "win/registry.h"

BOOL RightToLeftUi = FALSE;

namespace {

// The port wizard's own order; the first key that opens decides, whatever it holds.
const WCHAR* const kSeriesNames[] = {
    u"Varnex V7200N Series",  u"Varnex V7200W Series",  u"Varnex V7300N Series", u"Varnex V7300NW Series",
    u"Varnex V7200NW Series", u"Varnex V7100W Series",  u"Varnex V7200 Series",  u"Varnex V7300 Series",
};

struct SystemLanguage {
  const WCHAR* language;
  LANGID ids[20];  // ends at the first 0
};
// Whole language ids, not primary languages: a sublanguage missing here reads English.
const SystemLanguage kSystemLanguages[] = {
    {u"Simplified_Chinese", {1028, 2052, 3076, 4100, 5124}},
    {u"English", {1033, 2057, 3081, 4105, 5129, 6153, 7177, 8201, 9225, 10249, 11273, 12297, 13321, 16393, 17417, 18441}},
    {u"Russian", {1049}},
    {u"Japanese", {1041}},
    {u"Arabic", {1025, 2049, 3073, 4097, 5121, 6145, 7169, 8193, 9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385}},
    {u"French", {1036, 2060, 3084, 4108, 5132, 6156}},
    {u"Italian", {1040, 2064}},
    {u"Spanish", {2058, 3082, 4106, 5130, 6154, 7178, 8202, 9226, 10250, 11274, 12298, 13322, 14346, 15370, 16394,
                  17418, 18442, 19466, 20490}},
    {u"Norwegian", {1044, 2068}},
    {u"Swedish", {1053, 2077}},
    {u"German", {1031, 2055, 3079, 4103, 5127}},
    {u"Turkish", {1055}},
    {u"Hebrew", {1037}},
};

}  // namespace

void ReadModelLanguage(LPWSTR language) {
  language[0] = 0;
  for (const WCHAR* series : kSeriesNames) {
    WCHAR path[130] = {};
    StringCchCopyW(path, 130, u"Software\\");
    StringCchCatW(path, 130, series);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    // One character past the 256 bytes the query may fill, so a value stored without its
    // terminator still ends.
    WCHAR value[129] = {};
    DWORD bytes = 256;
    DWORD type = 0;
    if (RegQueryValueExW(key, u"Language", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      value[bytes / sizeof(WCHAR) < 128 ? bytes / sizeof(WCHAR) : 128] = 0;
      StringCchCopyW(language, WIZARD_LANGUAGE_CCH, value);
    }
    RegCloseKey(key);
    return;
  }
}

void SystemLanguageName(LPWSTR language) {
  LANGID id = GetSystemDefaultLangID();
  const WCHAR* chosen = u"English";
  for (const SystemLanguage& row : kSystemLanguages) {
    for (LANGID candidate : row.ids) {
      if (candidate == 0) break;
      if (candidate == id) chosen = row.language;
    }
  }
  StringCchCopyW(language, WIZARD_LANGUAGE_CCH, chosen);
}

void SelectLanguageDll(LPWSTR libraryName) {
  WCHAR language[WIZARD_LANGUAGE_CCH] = {};
  ReadModelLanguage(language);
  if (!language[0]) SystemLanguageName(language);
  const LanguageRow* row = FindLanguageRow(language);
  StringCchCopyW(libraryName, MAX_PATH, u"vx7200pm");
  StringCchCatW(libraryName, MAX_PATH, row ? row->suffix : u"enus");
  StringCchCatW(libraryName, MAX_PATH, u".dll");
  RightToLeftUi = row && row->rightToLeft ? TRUE : FALSE;
}
