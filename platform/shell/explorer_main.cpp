// The logged-on user's desktop shell, C:\Windows\explorer.exe: the taskbar window "Shell_TrayWnd"
// that programs of the user's session find, and the process whose token services take to start
// programs as the user. It lives until its window is closed (plat::EndDesktopShell).
#include "win/kernel.h"
#include "win/user.h"

namespace {

LRESULT CALLBACK TaskbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  WNDCLASSEXW taskbar{};
  taskbar.cbSize = sizeof taskbar;
  taskbar.lpfnWndProc = TaskbarProc;
  taskbar.hInstance = instance;
  taskbar.lpszClassName = u"Shell_TrayWnd";
  if (!RegisterClassExW(&taskbar)) return 1;
  if (!CreateWindowExW(WS_EX_TOOLWINDOW, u"Shell_TrayWnd", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                       nullptr))
    return 1;
  // Programs that keep tray icons put them back when the taskbar (re)appears.
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
