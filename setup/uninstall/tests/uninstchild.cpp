// A program of the package as the uninstaller finds it running: it waits until it is ended.
#include "win/kernel.h"

int wmain(int, WCHAR**) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, INFINITE);
  return 7;
}
