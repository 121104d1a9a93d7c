#include "ui/LanguageSelect.h"

#include <cstring>
#include <string>

#include "shared/LanguageTable.h"
#include "win/kernel.h"
#include "win/registry.h"

WCHAR LastDriverName[256];
int RightToLeftUi = 0;
int DecimalCommaUi = 0;

namespace {

void CopyCut(std::u16string_view from, LPWSTR to, size_t cch) {
  size_t n = from.size() < cch - 1 ? from.size() : cch - 1;
  std::memcpy(to, from.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

struct SystemLanguage {
  const WCHAR* key;
  std::initializer_list<LANGID> ids;
};

// The system default language to a key; every other LANGID is English.
const SystemLanguage kSystemLanguageMap[] = {
    {u"Arabic", {0x0401, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801, 0x2C01, 0x3001,
                 0x3401, 0x3801, 0x3C01, 0x4001}},
    {u"Traditional_Chinese", {0x0404}},
    {u"Simplified_Chinese", {0x0804, 0x0C04, 0x1004, 0x1404}},
    {u"German", {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}},
    {u"French", {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x180C}},
    {u"Hebrew", {0x040D}},
    {u"Italian", {0x0410, 0x0810}},
    {u"Japanese", {0x0411}},
    {u"Norwegian", {0x0414, 0x0814}},
    {u"Russian", {0x0419}},
    {u"Swedish", {0x041D, 0x081D}},
    {u"Turkish", {0x041F}},
    {u"Spanish", {0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A, 0x2C0A, 0x300A, 0x340A,
                  0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
};

// The language key that decides the files: recorded, else the system's.
const LanguageRow* ChosenRow(LPWSTR buf) {
  ReadLanguageSetting(buf);
  if (!buf[0]) LanguageFromSystem(buf);
  return FindLanguageRow(buf);
}

}  // namespace

void ReadLanguageSetting(LPWSTR out) {
  std::u16string path = std::u16string(u"Software") + u"\\" + LastDriverName;
  if (path.size() > 127) path.resize(127);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    // Zeroed and one character longer than the query may fill, so a value stored without its
    // terminating NUL still reads back whole and terminated.
    WCHAR value[129] = {};
    DWORD bytes = 256;
    if (RegQueryValueExW(key, u"Language", nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &bytes) ==
        ERROR_SUCCESS)
      CopyCut(value, out, 128);
  }
  RegCloseKey(key);
}

void LanguageFromSystem(LPWSTR out) {
  LANGID id = GetSystemDefaultLangID();
  const WCHAR* chosen = u"English";
  for (const SystemLanguage& language : kSystemLanguageMap)
    for (LANGID candidate : language.ids)
      if (candidate == id) chosen = language.key;
  CopyCut(chosen, out, 128);
}

LPWSTR GetLanguageDllName(LPWSTR buf) {
  const LanguageRow* row = ChosenRow(buf);
  if (!row) {
    CopyCut(u"vx7200enus.dll", buf, 130);
    return buf;
  }
  CopyCut(std::u16string(u"vx7200") + row->suffix + u".dll", buf, 130);
  if (row->rightToLeft) RightToLeftUi = 1;
  if (row->decimalComma) DecimalCommaUi = 1;
  return buf;
}

LPWSTR GetHelpFileName(LPWSTR buf) {
  const LanguageRow* row = ChosenRow(buf);
  CopyCut(std::u16string(u"\\3\\vx7200") + (row ? row->suffix : u"enus") + u".chm", buf, 130);
  return buf;
}
