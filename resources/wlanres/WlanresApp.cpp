// The wireless set-up tool's resource library: resources only, with the class library's
// application object.
#include "mfc/all.h"

class CWlanresApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    CWinApp::InitInstance();
    return TRUE;
  }
};

CWlanresApp theApp;
