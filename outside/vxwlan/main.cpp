// The wireless set-up tool's stand-in: one window of class "VxWlanSetup" that lives until the user
// closes it. The installer starts it with the mode and the installation language, each quoted
// ("-setup" "English"), and waits for it to end; the title shows both.
#include <string>

#include "win/kernel.h"
#include "win/user.h"

namespace {

constexpr const WCHAR* kClassName = u"VxWlanSetup";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The quoted or blank-separated words of the command line, at most two.
std::u16string Words(const WCHAR* text, std::u16string* second) {
  std::u16string words[2];
  int n = 0;
  for (const WCHAR* p = text ? text : u""; *p && n < 2;) {
    while (*p == u' ' || *p == u'\t') ++p;
    if (!*p) break;
    bool quoted = *p == u'"';
    if (quoted) ++p;
    while (*p && (quoted ? *p != u'"' : (*p != u' ' && *p != u'\t'))) words[n].push_back(*p++);
    if (quoted && *p) ++p;
    ++n;
  }
  *second = words[1];
  return words[0];
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show) {
  std::u16string language;
  std::u16string mode = Words(commandLine, &language);
  std::u16string title = u"Varnex Wireless Setup";
  if (!mode.empty()) title += u" " + mode;
  if (!language.empty()) title += u" " + language;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return 1;
  HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 480,
                                320, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
