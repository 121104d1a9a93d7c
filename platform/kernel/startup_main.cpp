// main() of every program built with vx_exe: sets the process up from what its parent passed and
// calls the program's Windows entry point, whichever of wWinMain and wmain it defines.
#include <cstdio>
#include <string>
#include <vector>

#include "plat/process.h"
#include "platform/kernel/process_cmdline.h"
#include "win/kernel.h"

int wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd) __attribute__((weak));
int wmain(int argc, WCHAR** argv) __attribute__((weak));
// The program's module handle, when the module area is linked in.
extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) __attribute__((weak));

namespace {

// The arguments after the program on a command line, as wWinMain receives them.
LPWSTR ArgumentsOf(LPWSTR line) {
  LPWSTR p = line;
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != u' ' && *p != u'\t') ++p;
  }
  while (*p == u' ' || *p == u'\t') ++p;
  return p;
}

}  // namespace

int main() {
  plat::StartProgram();
  int code = 1;
  if (wWinMain) {
    STARTUPINFOW si;
    GetStartupInfoW(&si);
    int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : 10;  // SW_SHOWDEFAULT
    HINSTANCE instance = GetModuleHandleW ? GetModuleHandleW(nullptr) : nullptr;
    code = wWinMain(instance, nullptr, ArgumentsOf(GetCommandLineW()), show);
  } else if (wmain) {
    std::vector<std::u16string> args = plat::kernel::SplitCommandLine(GetCommandLineW());
    std::vector<WCHAR*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    code = wmain(static_cast<int>(args.size()), argv.data());
  } else {
    std::fputs("this program defines neither wWinMain nor wmain\n", stderr);
  }
  ExitProcess(static_cast<UINT>(code));
}
