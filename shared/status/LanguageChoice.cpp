/*
 * Chooses the language library in two steps. A language key comes from the registry, or from the
 * system default when the registry gives none; the key is then looked up for the file suffix and
 * the reading direction. A recorded key that matches no row does not go back to the system
 * language but ends in the enus library, read left to right. The path is only put together here,
 * and whether the library exists is not checked.
 */
#include "shared/status/LanguageChoice.h"

#include "shared/LanguageTable.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

// Tried in this order; the first key that opens decides, whatever it holds.
const WCHAR* const kSeriesNames[] = {
    u"Varnex V7100 Series",  u"Varnex V7200 Series",  u"Varnex V7200W Series",
    u"Varnex V7200N Series", u"Varnex V7200NW Series", u"Varnex V7300 Series",
    u"Varnex V7300W Series", u"Varnex V7300N Series", u"Varnex W5000 Series",
};

// The status programs compare the keys in this order; the suffixes are those of the language table.
const WCHAR* const kKeyOrder[] = {
    u"Simplified_Chinese", u"Traditional_Chinese", u"English", u"Russian", u"Arabic",
    u"French",             u"Italian",             u"Spanish", u"Japanese", u"Swedish",
    u"Norwegian",          u"Hebrew",              u"German",  u"Turkish",
};
// A language added to this list or to the count alone stops the build.
static_assert(sizeof kKeyOrder / sizeof kKeyOrder[0] == kLanguageCount);

struct SystemLanguage {
  WORD primary;
  const WCHAR* key;
};
// By primary language; Hebrew is not among them and comes only from the registry.
const SystemLanguage kSystemLanguages[] = {
    {0x01, u"Arabic"},  {0x04, u"Simplified_Chinese"}, {0x07, u"German"},  {0x09, u"English"},
    {0x0A, u"Spanish"}, {0x0C, u"French"},             {0x10, u"Italian"}, {0x11, u"Japanese"},
    {0x14, u"Norwegian"}, {0x19, u"Russian"},          {0x1D, u"Swedish"}, {0x1F, u"Turkish"},
};

// The match is exact, case included: "english" or "German " with a trailing blank is not a known
// key.
bool SameText(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

const LanguageRow* RowOf(const WCHAR* key) {
  for (const WCHAR* candidate : kKeyOrder)
    if (SameText(candidate, key)) return FindLanguageRow(candidate);
  return nullptr;
}

}  // namespace

void ReadModelLanguage(LPWSTR key) {
  for (const WCHAR* series : kSeriesNames) {
    WCHAR path[130] = {};
    StringCchCopyW(path, 130, u"Software\\");
    StringCchCatW(path, 130, series);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &handle) != ERROR_SUCCESS) continue;
    // One character beyond the 256 bytes the query may fill, so a value stored without its
    // terminator still ends.
    WCHAR value[129] = {};
    DWORD bytes = 256;
    if (RegQueryValueExW(handle, u"Language", nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &bytes) ==
        ERROR_SUCCESS) {
      // bytes now holds the stored size: "Hebrew" without a terminator is 12 bytes, so index 6
      // gets the zero. A full 256 bytes put it at index 128, the last element.
      value[bytes / sizeof(WCHAR) < 128 ? bytes / sizeof(WCHAR) : 128] = 0;
      StringCchCopyW(key, kLanguageKeyChars, value);
    }
    RegCloseKey(handle);
    return;
  }
}

void SystemLanguageName(LPWSTR key) {
  LANGID id = GetSystemDefaultLangID();
  const WCHAR* chosen = u"English";
  // The whole id is tested first, since its primary language is 0x04 and the table would make it
  // Simplified_Chinese. 0x0404 is not singled out and does get Simplified_Chinese.
  if (id == 0x7C04) {
    chosen = u"Traditional_Chinese";
  } else {
    // PRIMARYLANGID drops the sublanguage, so 0x080A and 0x0C0A both match 0x0A. Without a match
    // English stays.
    for (const SystemLanguage& language : kSystemLanguages)
      if (language.primary == PRIMARYLANGID(id)) chosen = language.key;
  }
  StringCchCopyW(key, kLanguageKeyChars, chosen);
}

LPWSTR SelectLanguageDll(LPWSTR path, BOOL* rightToLeft) {
  WCHAR key[kLanguageKeyChars] = {};
  path[0] = 0;
  ReadModelLanguage(key);
  if (!key[0]) SystemLanguageName(key);
  const LanguageRow* row = RowOf(key);
  WCHAR file[64] = {};
  StringCchCopyW(file, 64, u"vx7200sm");
  StringCchCatW(file, 64, row ? row->suffix : u"enus");
  StringCchCatW(file, 64, u".dll");
  if (rightToLeft) *rightToLeft = row && row->rightToLeft;

  WCHAR program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  WCHAR* slash = nullptr;
  for (WCHAR* p = program; *p; ++p)
    if (*p == u'\\') slash = p;
  // The backslash is kept, so the file name can follow directly. Without one, the result is the
  // bare file name.
  if (slash) slash[1] = 0;
  else program[0] = 0;
  StringCchCopyW(path, MAX_PATH, program);
  StringCchCatW(path, MAX_PATH, file);
  return path;
}
