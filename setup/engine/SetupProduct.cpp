// Product settings of the install (the product key of every model), the new printer as the user's
// default, and the language an earlier install saved.
#include <string>
#include <vector>

#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUsb.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/spooler.h"

void PostInstallProgress(const InstallChoices& choices, int percent) {
  if (choices.page) PostMessageW(choices.page, WM_SETUP_PROGRESS, SETUP_PROGRESS_STEP, percent);
}

void SaveProductSettings(const InstallChoices& choices) {
  WCHAR ip[256] = {};
  if (!choices.chosenPrinters.empty()) CopyCut(choices.chosenPrinters.front().address, ip, 256);
  // Milliseconds since the system started, as a signed 32-bit number: negative after ~24.8 days.
  WCHAR ipTime[256] = {};
  wsprintfW(ipTime, u"%d", static_cast<int>(GetTickCount()));

  WriteProductKey(choices.chosenModel, choices.languageKey, choices.suffix, ip, ipTime);
  for (const ModelRecord& model : choices.models)
    WriteProductKey(model.name, choices.languageKey, choices.suffix, ip, ipTime);
}

void SetDefaultToNewPrinter(const InstallChoices& choices) {
  WCHAR printer[260] = {};
  if (choices.connection == kConnectionUsb) {
    WCHAR found[512] = {};
    FindUsbPrinterOfDriver(found, choices.chosenModel);
    CopyCut(found, printer, 260);
  } else if (!choices.chosenPrinters.empty()) {
    CopyCut(choices.chosenPrinters.front().name, printer, 128);
  } else {
    // A network install without a chosen printer made no queue: the default stays as it is.
    return;
  }

  DWORD needed = 0;
  GetDefaultPrinterW(nullptr, &needed);
  std::vector<WCHAR> previous(needed ? needed : 1, 0);
  DWORD size = needed;
  BOOL hadDefault = needed && GetDefaultPrinterW(previous.data(), &size);

  if (!SetDefaultPrinterW(printer) && hadDefault) SetDefaultPrinterW(previous.data());
}

int ReadSavedLanguage(LPWSTR languageKey) {
  ConfigRowList models;
  if (SetupConfigDocument.first_child()) QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
  for (const ConfigRow& model : models) {
    WCHAR path[128];
    CopyCut(ProductSettingsKey(model.text), path, 128);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) continue;
    WCHAR language[128] = {};
    DWORD type = 0, bytes = sizeof(WCHAR) * 128;
    // The value is read whole into 256 bytes; a text that fills them has no room for its end.
    if (RegQueryValueExW(key, u"Language", nullptr, &type, reinterpret_cast<BYTE*>(language), &bytes) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      language[127] = 0;
      CopyCut(language, languageKey, 128);
    }
    RegCloseKey(key);
    return 0;
  }
  return 3;
}
