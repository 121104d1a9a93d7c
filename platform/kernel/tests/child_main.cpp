// A small program that the process tests start inside a machine. Its first argument says what to do.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/process.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace {

HANDLE HandleArg(const std::u16string& arg) {
  // "name=0x1a4" as a parent writes it with "%x".
  auto eq = arg.find(u'=');
  std::string hex = plat::ToUtf8(arg.substr(eq == std::u16string::npos ? 0 : eq + 1));
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoull(hex.c_str(), nullptr, 16)));
}

// Waits until the process that started this one ends, so that a child left behind by a failed
// test does not outlive it.
void WaitForParent() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  DWORD parent = 0;
  for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
    if (pe.th32ProcessID == GetCurrentProcessId()) parent = pe.th32ParentProcessID;
  CloseHandle(snap);
  HANDLE h = parent ? OpenProcess(SYNCHRONIZE, FALSE, parent) : nullptr;
  if (h) WaitForSingleObject(h, INFINITE);
}

bool WriteAll(HANDLE h, const std::string& text) {
  DWORD written = 0;
  return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  if (argc < 2) return 100;
  std::u16string mode = argv[1];
  auto arg = [&](int i) { return i < argc ? std::u16string(argv[i]) : std::u16string(); };
  if (mode == u"exit") return std::atoi(plat::ToUtf8(arg(2)).c_str());
  if (mode == u"echo") {
    // echo in=0x.. out=0x..: copies the input pipe to the output pipe until the writer closes.
    HANDLE in = HandleArg(arg(2)), out = HandleArg(arg(3));
    std::string all;
    char buf[100];
    DWORD got = 0;
    while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got) all.append(buf, got);
    if (GetLastError() != ERROR_BROKEN_PIPE) return 2;
    return WriteAll(out, "echo:" + all) ? 0 : 3;
  }
  if (mode == u"report") {
    // report out=0x..: the command line, the current directory, one variable, the argument count and
    // the program's path.
    HANDLE out = HandleArg(arg(2));
    WCHAR dir[MAX_PATH], var[256];
    GetCurrentDirectoryW(MAX_PATH, dir);
    DWORD n = GetEnvironmentVariableW(u"VX_TEST_VAR", var, 256);
    std::string text = plat::ToUtf8(GetCommandLineW()) + "\n" + plat::ToUtf8(dir) + "\n" +
                       (n ? plat::ToUtf8(var) : std::string("<none>")) + "\n" + std::to_string(argc) + "\n" +
                       plat::ToUtf8(plat::ProcessImagePath()) + "\n";
    return WriteAll(out, text) ? 0 : 3;
  }
  if (mode == u"ticks") {
    // ticks out=0x..: the machine's tick count as this process sees it.
    return WriteAll(HandleArg(arg(2)), std::to_string(GetTickCount64())) ? 0 : 3;
  }
  if (mode == u"set-handle") {
    // set-handle event=0x..: sets an inherited event.
    return SetEvent(HandleArg(arg(2))) ? 0 : 4;
  }
  if (mode == u"set-event") {
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    return e && SetEvent(e) ? 0 : 4;
  }
  if (mode == u"hold-mutex") {
    // hold-mutex <mutex> <ready event>: takes the mutex, says so, and waits to be killed or to end.
    HANDLE m = CreateMutexW(nullptr, TRUE, argv[2]);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (!m || !ready || !SetEvent(ready)) return 5;
    if (arg(4) == u"exit") return 0;  // ends while owning it
    WaitForParent();
    return 0;
  }
  if (mode == u"write-mapping") {
    // write-mapping <name> <text>: writes the text at the start of a named mapping.
    HANDLE m = OpenFileMappingW(FILE_MAP_WRITE, FALSE, argv[2]);
    if (!m) return 6;
    char* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    if (!view) return 7;
    std::string text = plat::ToUtf8(arg(3));
    std::memcpy(view, text.c_str(), text.size() + 1);
    UnmapViewOfFile(view);
    return 0;
  }
  if (mode == u"sleep") {
    WaitForParent();
    return 0;
  }
  if (mode == u"exit-process") ExitProcess(0xC0DE);
  if (mode == u"crash") std::abort();
  return 101;
}
