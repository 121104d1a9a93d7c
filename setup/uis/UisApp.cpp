// vx7200uis.exe: the stand-alone uninstaller, installed three folders below the system directory
// as the product's uninstall command. It shows the uninstall frame and nothing else, and shares
// the installer's single-instance mutex, so that it never runs beside an installer.
#include "mfc/all.h"
#include "setup/installer/InstoraStart.h"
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

  // Every mode is the uninstall mode here; "-install" only gives an installer that started us a
  // moment to end.
  LPCWSTR commandLine = GetCommandLineW();
  InstoraStart start;
  if (!ParseInstoraCommandLine(commandLine, &start)) {
    OutputDebugStringW(u"CommandLineToArgvW error");
    return FALSE;
  }
  OutputDebugStringW(commandLine);
  if (start.waitFirst) Sleep(200);

  WCHAR module[1024] = {};
  GetModuleFileNameW(nullptr, module, 1024);
  WCHAR system[1024] = {};
  GetSystemDirectoryW(system, 1024);
  if (!IsUninstallLocation(module, system)) return FALSE;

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

  auto* frame = new CDlg_UnistallMainManage(nullptr);
  frame->program = UninstallProgram::Standalone;
  m_pMainWnd = frame;
  frame->DoModal();
  m_pMainWnd = nullptr;
  delete frame;

  if (mutex) CloseHandle(mutex);
  return FALSE;
}
