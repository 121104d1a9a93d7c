// A library of the class library's tests with an application object: its InitInstance decides
// whether the library loads (it refuses when the user's registry says so).
#include "mfc/all.h"
#include "win/registry.h"

namespace {

class CLibraryApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    DWORD refuse = 0, size = sizeof refuse;
    if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\MfcTest", u"Refuse", RRF_RT_REG_DWORD, nullptr, &refuse, &size) ==
            ERROR_SUCCESS &&
        refuse)
      return FALSE;
    started_ = true;
    return CWinApp::InitInstance();
  }
  bool started_ = false;
};

CLibraryApp theApp;

}  // namespace

// What the library's start-up left: 1 when it started with its own module as instance and
// resource module and its file name as the application's names.
VX_EXPORT int MfcTestLibraryState() {
  HINSTANCE self = AfxGetInstanceHandle();
  if (!theApp.started_ || !self || theApp.m_hInstance != self || AfxGetResourceHandle() != self) return 0;
  if (CString(theApp.m_pszExeName) != u"mfctest_dll" || CString(AfxGetAppName()) != u"mfctest_dll") return 0;
  return 1;
}
