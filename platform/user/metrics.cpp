#include <cstdlib>
#include <string>

#include "plat/machine.h"
#include "win/user.h"

namespace {

int Setting(const char* key) {
  std::string text = plat::MachineSetting(key);
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 0));
}

// The taskbar along the bottom of the screen; the rest is the work area.
constexpr int kTaskbarHeight = 40;

}  // namespace

extern "C" int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return Setting("screen.width");
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return Setting("screen.height");
    case SM_CXFULLSCREEN: return Setting("screen.width");
    case SM_CYFULLSCREEN: return Setting("screen.height") - kTaskbarHeight - 22;
    case SM_CXMAXIMIZED: return Setting("screen.width") + 16;
    case SM_CYMAXIMIZED: return Setting("screen.height") - kTaskbarHeight + 16;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 22;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXFRAME:
    case SM_CYFRAME: return 8;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_MOUSEPRESENT: return 1;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_CMONITORS: return 1;
    case SM_SERVERR2: return Setting("os.serverr2");
    case SM_SWAPBUTTON:
    case SM_CLEANBOOT:
    case SM_REMOTESESSION: return 0;
    default: return 0;
  }
}
