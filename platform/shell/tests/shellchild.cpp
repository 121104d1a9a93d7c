// A program the shell tests start through ShellExecute: its exit code tells the show state it was
// given (times 1000) and the length of its command line, and it fails with 1 without arguments.
#include "win/kernel.h"

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int show) {
  int length = lstrlenW(cmdLine);
  return length ? show * 1000 + length : 1;
}
