// A program of the class library's tests: its application object reports through its exit code.
#include "mfc/all.h"
#include "win/crt.h"

namespace {

// The command line picks how the run ends. "refuse" stores 5 for ExitInstance to add and fails
// start-up, "loop N" has the main window end the message loop with N, and "close" lets the loss of
// the main window end it. Any other line fails start-up too.
constexpr UINT kQuit = WM_APP + 7;

class CMainWindow : public CWnd {
 protected:
  LRESULT OnQuit(WPARAM code, LPARAM) {
    AfxPostQuitMessage(static_cast<int>(code));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainWindow, CWnd)
  ON_MESSAGE(kQuit, &CMainWindow::OnQuit)
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    CString line(m_lpCmdLine);
    if (CString(m_pszExeName) != u"mfctest_app" || CString(m_pszAppName) != u"mfctest_app") return FALSE;
    if (line == u"refuse") {
      exitCode_ = 5;
      return FALSE;
    }
    if (!main_.CreateEx(0, nullptr, u"Main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr)) return FALSE;
    m_pMainWnd = &main_;
    // Both messages are posted, so they wait in the queue until the loop runs.
    if (line.Left(5) == u"loop ") main_.PostMessage(kQuit, static_cast<WPARAM>(_wtoi(line.Mid(5))), 0);
    else if (line == u"close") main_.PostMessage(WM_CLOSE, 0, 0);
    else return FALSE;
    return TRUE;
  }
  int ExitInstance() override { return exitCode_ + CWinApp::ExitInstance(); }

 private:
  CMainWindow main_;
  int exitCode_ = 0;
};

CTestApp theApp;

}  // namespace
