// Instora.exe: the installer. Its start-up decides between the install wizard and the uninstall
// frame, keeps a second installer or uninstaller from running beside it, and runs one frame
// modally; that frame's loop is the program's only message loop.
#include "mfc/all.h"
#include "setup/engine/SetupConfig.h"
#include "setup/installer/InstoraStart.h"
#include "setup/installer/MainManage.h"
#include "setup/uninstallui/UninstallMainManage.h"
#include "win/com.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/user.h"

class CInstoraApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override { return CWinApp::ExitInstance(); }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CInstoraApp, CWinApp)
END_MESSAGE_MAP()

CInstoraApp theApp;

BOOL CInstoraApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{8, 0xFF};
  InitCommonControlsEx(&controls);
  CWinApp::InitInstance();
  AfxEnableControlContainer();
  OleInitialize(nullptr);

  LPCWSTR commandLine = GetCommandLineW();
  InstoraStart start;
  if (!ParseInstoraCommandLine(commandLine, &start)) {
    OutputDebugStringW(u"CommandLineToArgvW error");
    return FALSE;
  }
  OutputDebugStringW(commandLine);
  // An installer that restarts itself in another language is still closing.
  if (start.waitFirst) Sleep(200);

  if (start.uninstall) {
    WCHAR module[1024] = {};
    GetModuleFileNameW(nullptr, module, 1024);
    WCHAR system[1024] = {};
    GetSystemDirectoryW(system, 1024);
    if (!IsUninstallLocation(module, system)) return FALSE;
  }

  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstoraMutexName);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    RaiseRunningInstaller();
    CloseHandle(mutex);
    return FALSE;
  }

  WNDCLASSW frameClass{};
  GetClassInfoW(AfxGetResourceHandle(), u"#32770", &frameClass);
  frameClass.lpszClassName = kInstoraWindowClass;
  frameClass.hInstance = AfxGetInstanceHandle();
  AfxRegisterClass(&frameClass);

  // While the frame runs it is the main window; the application keeps nothing of it afterwards.
  if (start.uninstall) {
    auto* frame = new CDlg_UnistallMainManage(nullptr);
    m_pMainWnd = frame;
    frame->DoModal();
    m_pMainWnd = nullptr;
    delete frame;
  } else {
    auto* frame = new CDlg_MainManage(nullptr, start.languageKey);
    m_pMainWnd = frame;
    frame->DoModal();
    m_pMainWnd = nullptr;
    delete frame;
  }

  if (mutex) CloseHandle(mutex);
  return FALSE;
}
