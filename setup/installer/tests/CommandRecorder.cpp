// Plays a program the installer starts (itself in another language, the wireless set-up tool):
// appends its whole command line and a line break to C:\started.txt, tells the test by the event
// "VxCommandRecorded" when it has one, and ends.
#include "win/kernel.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  LPCWSTR line = GetCommandLineW();
  HANDLE file = CreateFileW(u"C:\\started.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(lstrlenW(line) * sizeof(WCHAR)), &written, nullptr);
  WriteFile(file, u"\n", sizeof(WCHAR), &written, nullptr);
  CloseHandle(file);
  HANDLE recorded = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"VxCommandRecorded");
  if (recorded) {
    SetEvent(recorded);
    CloseHandle(recorded);
  }
  return 0;
}
