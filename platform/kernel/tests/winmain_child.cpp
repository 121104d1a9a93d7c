// A test program with a wWinMain entry point: writes what it received to the handle its command
// line names ("out=0x..." first).
#include <cstdlib>
#include <string>

#include "plat/text.h"
#include "win/kernel.h"

int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int show) {
  std::u16string line = cmdLine;
  if (line.rfind(u"out=", 0) != 0) return 100;
  std::string hex = plat::ToUtf8(line.substr(4, line.find(u' ') - 4));
  HANDLE out = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoull(hex.c_str(), nullptr, 16)));
  std::string text = plat::ToUtf8(line) + "\n" + std::to_string(show) + "\n" + (previous ? "previous" : "none") + "\n";
  DWORD written = 0;
  return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ? 21 : 3;
}
