// vx7200sm.exe: started by the language monitor for one print job with the handles of its status
// and request pipes; lives until the job ends or the user chooses Exit.
#include "StatusMonitor/CommandLine.h"
#include "StatusMonitor/FlashCheck.h"
#include "StatusMonitor/StatusMonitorDlg.h"
#include "mfc/app.h"
#include "shared/status/LanguageChoice.h"
#include "shared/status/Messages.h"
#include "win/commctrl.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

CString ResourceString(UINT id) {
  WCHAR text[512] = {};
  LoadStringW(AfxGetResourceHandle(), id, text, 512);
  return CString(text);
}

}  // namespace

// Lets the restore message in from processes of lower integrity; 0 when there is no such filter.
BOOL AllowRestoreMessage() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  if (version.dwMajorVersion <= 5) return 0;
  HMODULE user = LoadLibraryW(u"user32.dll");
  if (!user) return 0;
  using Filter = BOOL(WINAPI*)(UINT, DWORD);
  auto filter = reinterpret_cast<Filter>(reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilter")));
  BOOL result = filter ? filter(WM_SM_RESTORE, MSGFLT_ADD) : 0;
  FreeLibrary(user);
  return result;
}

class CStatusMonitorApp : public CWinApp {
 public:
  BOOL InitInstance() override;

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CStatusMonitorApp, CWinApp)
END_MESSAGE_MAP()

CStatusMonitorApp theApp;

BOOL CStatusMonitorApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  CWinApp::InitInstance();
  AfxEnableControlContainer();
  SetRegistryKey(u"Local AppWizard-Generated Applications");

  HANDLE statusInput = nullptr, requestOutput = nullptr;
  if (!ParseMonitorCommandLine(GetCommandLineW(), &statusInput, &requestOutput)) return FALSE;

  WCHAR path[MAX_PATH] = {};
  SelectLanguageDll(path);
  HMODULE language = LoadLibraryW(path);
  if (!language) {
    WCHAR text[256] = {};
    StringCchCopyW(text, 256, u"Initialization failed, please re-start the printer status monitor.");
    MessageBoxW(nullptr, text, u"Varnex V7200 Status Monitor", MB_OK);
    return FALSE;
  }
  AfxSetResourceHandle(language);
  AllowRestoreMessage();
  // Kept for the life of the process; a second monitor for another job runs beside this one.
  CreateMutexW(nullptr, FALSE, ResourceString(1114).GetString());

  int flash = CheckFlashPlayer(FLASH_CONTROL_CLSID);
  if (flash != FLASH_USABLE) {
    MessageBoxW(nullptr, ResourceString(flash == FLASH_NOT_INSTALLED ? 1124 : 1125).GetString(),
                ResourceString(1114).GetString(), MB_OK);
    FreeLibrary(language);
    return FALSE;
  }

  WNDCLASSW windowClass{};
  GetClassInfoW(nullptr, u"#32770", &windowClass);
  windowClass.lpszClassName = MONITOR_WINDOW_CLASS;
  windowClass.hInstance = AfxGetInstanceHandle();
  AfxRegisterClass(&windowClass);

  auto* dialog = new CStatusMonitorDlg(statusInput, language);
  m_pMainWnd = dialog;
  dialog->DoModal();
  m_pMainWnd = nullptr;
  delete dialog;
  return FALSE;
}
