// The bitmap library of the install and uninstall wizards: resources only, with the class
// library's application object.
#include "mfc/all.h"

class CArtpack64App : public CWinApp {
 public:
  BOOL InitInstance() override {
    CWinApp::InitInstance();
    return TRUE;
  }
};

CArtpack64App theApp;
