// vxtcpui.dll: the user interface of the maker's TCP/IP port monitor. The spooler's port dialogs
// load it, take its MONITORUI table and ask it to add, configure or delete a port.
#include "mfc/app.h"
#include "mfc/ole.h"
#include "portui/ConfigDlg.h"
#include "portui/Language.h"
#include "portui/PortWizard.h"
#include "portui/Probe.h"
#include "portui/SystemProbe.h"
#include "portui/WizardUi.h"
#include "portui/Xcv.h"
#include "win/kernel.h"
#include "win/spooler.h"
#include "win/user.h"

class CvxtcpuiApp : public CWinApp {
 public:
  ~CvxtcpuiApp() override = default;
  BOOL InitInstance() override;
  int ExitInstance() override;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  HMODULE languageLibrary_ = nullptr;
};

BEGIN_MESSAGE_MAP(CvxtcpuiApp, CWinApp)
END_MESSAGE_MAP()

CvxtcpuiApp theApp;

BOOL CvxtcpuiApp::InitInstance() {
  WCHAR name[MAX_PATH] = {};
  SelectLanguageDll(name);
  WCHAR path[MAX_PATH] = {};
  GetSystemDirectoryW(path, MAX_PATH);
  StringCchCatW(path, MAX_PATH, u"\\");
  StringCchCatW(path, MAX_PATH, name);
  languageLibrary_ = LoadLibraryW(path);
  if (!languageLibrary_) return FALSE;
  AfxSetResourceHandle(languageLibrary_);
  SetWizardLanguageLibrary(languageLibrary_);
  CWinApp::InitInstance();
  if (!AfxSocketInit()) {
    AfxMessageBox(LoadWizardString(101).GetString(), MB_OK);
    return FALSE;
  }
  return TRUE;
}

int CvxtcpuiApp::ExitInstance() {
  if (languageLibrary_) {
    SetWizardLanguageLibrary(nullptr);
    FreeLibrary(languageLibrary_);
    languageLibrary_ = nullptr;
  }
  return CWinApp::ExitInstance();
}

namespace {

BOOL IsOsVersion50() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = 5;
  version.dwMinorVersion = 0;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, mask);
}

void InitializeProbe() {
  if (PrinterProbe* probe = GetPrinterProbe()) probe->Initialize();
}

BOOL WINAPI AddPortUI(PCWSTR server, HWND parent, PCWSTR monitorName, PWSTR* portNameOut) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  LPWSTR xcvName = BuildXcvName(server, monitorName, XCV_KIND_MONITOR);
  if (!xcvName) return FALSE;
  InitializeProbe();
  BOOL result = FALSE;
  DWORD error = 0;
  {
    CString caption = LoadWizardString(102);
    PortWizardPropSheet sheet(caption.GetString(), CWnd::FromHandle(parent), SystemWizardProbe());
    sheet.SetWizardMode();
    sheet.xcvName = xcvName;
    sheet.monitorName = monitorName ? monitorName : u"";
    INT_PTR answer = sheet.DoModal();
    if (answer != IDCANCEL && answer != -1 && sheet.createResult == 0) {
      result = TRUE;
      if (portNameOut) *portNameOut = GlobalStrDup(sheet.portName.GetString());
    } else if (answer != IDCANCEL && answer != -1) {
      // The port was not made: the caller must not take a name that names nothing.
      error = sheet.createResult;
    } else if (answer == IDCANCEL && IsOsVersion50()) {
      result = TRUE;
    } else {
      error = answer == -1 ? GetLastError() : static_cast<DWORD>(ERROR_CANCELLED);
    }
  }
  GlobalFree(xcvName);
  SetLastError(error);
  return result;
}

BOOL WINAPI ConfigurePortUI(PCWSTR server, HWND parent, PCWSTR portName) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  LPWSTR xcvName = BuildXcvName(server, portName, XCV_KIND_PORT);
  if (!xcvName) return FALSE;
  InitializeProbe();
  {
    CConfigDlg dialog;
    dialog.SetMode(CONFIG_MODE_READ);
    dialog.SetPortName(portName ? portName : u"");
    dialog.SetXcvName(xcvName);
    dialog.DoModal();
  }
  DWORD error = GetLastError();
  GlobalFree(xcvName);
  SetLastError(error);
  return TRUE;
}

BOOL WINAPI DeletePortUI(PCWSTR server, HWND parent, PCWSTR portName) {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return DeletePortThroughXcv(server, portName);
}

MONITORUI g_monitorUi = {sizeof(MONITORUI), AddPortUI, ConfigurePortUI, DeletePortUI};

}  // namespace

VX_EXPORT PMONITORUI WINAPI InitializePrintMonitorUI() {
  OutputDebugStringW(u"InitializePrintMonitorUI");
  return &g_monitorUi;
}
