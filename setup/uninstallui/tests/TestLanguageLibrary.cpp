// The tests' uninstall language library: resources, and the two frame classes registered for its
// own module when it is loaded, as a language library of the package does.
#include "mfc/all.h"

class CTestLanguageApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    CWinApp::InitInstance();
    for (LPCWSTR name : {u"TALVOR SFP WNDCLASS_INS", u"TALVOR SFP WNDCLASS_UNI"}) {
      WNDCLASSW frame{};
      if (!GetClassInfoW(AfxGetInstanceHandle(), u"#32770", &frame)) return FALSE;
      frame.lpszClassName = name;
      frame.hInstance = AfxGetInstanceHandle();
      if (!AfxRegisterClass(&frame)) return FALSE;
    }
    return TRUE;
  }
};

CTestLanguageApp theTestLanguageApp;
