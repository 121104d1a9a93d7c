// A tray program for the shell tests: it adds its icon (id 7), says so through the named event
// "TrayChildReady" and ends with exit code 50 when its icon is clicked.
#include "win/kernel.h"
#include "win/shell.h"

namespace {

constexpr UINT kCallback = WM_APP + 1;

LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kCallback && wp == 7 && lp == WM_LBUTTONUP) PostQuitMessage(50);
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"TrayChild";
  if (!RegisterClassExW(&wc)) return 2;
  HWND h = CreateWindowExW(0, u"TrayChild", u"tray child", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!h) return 3;
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = h;
  d.uID = 7;
  d.uFlags = NIF_MESSAGE | NIF_TIP;
  d.uCallbackMessage = kCallback;
  lstrcpynW(d.szTip, u"child", 128);
  if (!Shell_NotifyIconW(NIM_ADD, &d)) return 4;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"TrayChildReady");
  if (!ready || !SetEvent(ready)) return 5;
  CloseHandle(ready);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  Shell_NotifyIconW(NIM_DELETE, &d);
  DestroyWindow(h);
  return static_cast<int>(m.wParam);
}
