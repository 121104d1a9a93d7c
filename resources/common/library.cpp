// The application object of the installer's language libraries (Instoratr and its siblings of the
// other languages): at load it registers the frames' window classes for this module, so that the
// uninstall frame's template, whose class only a language library provides, can be created.
#include "mfc/all.h"

namespace {

const WCHAR* const kFrameClasses[] = {u"TALVOR SFP WNDCLASS_INS", u"TALVOR SFP WNDCLASS_UNI"};

}  // namespace

class CInstoratrApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};

BOOL CInstoratrApp::InitInstance() {
  CWinApp::InitInstance();
  WNDCLASSW dialogClass = {};
  if (::GetClassInfoW(AfxGetInstanceHandle(), u"#32770", &dialogClass)) {
    for (const WCHAR* name : kFrameClasses) {
      WNDCLASSW copy = dialogClass;
      copy.hInstance = AfxGetInstanceHandle();
      copy.lpszClassName = name;
      // The class library's registration counts a class that exists already as registered.
      AfxRegisterClass(&copy);
    }
  }
  return TRUE;
}

CInstoratrApp theApp;
