// vx7200sd.exe: the status pop-up of one printer, started by the status monitor with the printer
// name as its whole command line; one per printer.
#include "ShowDlg/ShowDlgDlg.h"
#include "mfc/app.h"
#include "shared/status/LanguageChoice.h"
#include "shared/status/Messages.h"
#include "win/com.h"
#include "win/commctrl.h"
#include "win/crt.h"
#include "win/kernel.h"
#include "win/user.h"

class CShowDlgApp : public CWinApp {
 public:
  BOOL InitInstance() override;

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CShowDlgApp, CWinApp)
END_MESSAGE_MAP()

CShowDlgApp theApp;

BOOL CShowDlgApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  CWinApp::InitInstance();
  AfxEnableControlContainer();
  // The dialog's Flash control lives in a containment window, which needs COM on this thread and
  // the "AtlAxWin" class.
  OleInitialize(nullptr);
  AtlAxWinInit();
  SetRegistryKey(u"Local AppWizard-Generated Applications");

  WCHAR path[MAX_PATH] = {};
  SelectLanguageDll(path);
  HMODULE language = LoadLibraryW(path);
  if (!language) {
    MessageBoxW(nullptr, u"Initialization failed, please re-start the printer status monitor.", u"V7200 Status Show",
                MB_OK);
    return FALSE;
  }
  AfxSetResourceHandle(language);
  CShowDlgDlg::percentSignFirst = wcsstr(path, u"vx7200smtr.dll") != nullptr;

  WCHAR line[520] = {};
  StringCchCopyW(line, 520, m_lpCmdLine ? m_lpCmdLine : u"");
  WCHAR printer[260] = {};
  StringCchCopyW(printer, 260, line);
  if (!printer[0]) return FALSE;

  HANDLE mutex = CreateMutexW(nullptr, FALSE, printer);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return FALSE;
  }

  WNDCLASSW windowClass{};
  GetClassInfoW(language, u"#32770", &windowClass);
  windowClass.lpszClassName = SHOWDLG_WINDOW_CLASS;
  windowClass.hInstance = AfxGetInstanceHandle();
  AfxRegisterClass(&windowClass);

  auto* dialog = new CShowDlgDlg(printer);
  m_pMainWnd = dialog;
  dialog->DoModal();
  m_pMainWnd = nullptr;
  delete dialog;
  return FALSE;
}
