// An installer's worker in a process of its own, for the copy steps that end the process: it loads
// the SetupCFG.xml beside it and runs the install's file copies. 0 when they returned.
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupText.h"
#include "win/kernel.h"

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  LoadSetupConfig();
  InstallChoices choices;
  CopyCut(u"Varnex V7200 Series", choices.chosenModel, 260);
  CopyCut(u"English", choices.languageKey, 256);
  CopyCut(u"C:\\Program Files", choices.programFilesFolder, 260);
  return CopyInstallFiles(choices) == 1 ? 0 : 2;
}
