// Shared by the process tests: the test child program copied into the machine, and starting it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace vxtest {

// Copies the child program to C:\Tools\vxtestchild.exe of the current machine; its Windows path.
inline std::u16string InstallChild() {
  namespace fs = std::filesystem;
  fs::path built = plat::BuildDir() / "bin" / "vxtestchild.exe";
  fs::path dir = plat::DriveRoot('C') / "Tools";
  fs::create_directories(dir);
  fs::copy_file(built, dir / "vxtestchild.exe", fs::copy_options::overwrite_existing);
  return u"C:\\Tools\\vxtestchild.exe";
}

// Copies another test program of the build's bin folder into C:\Tools; its Windows path.
inline std::u16string InstallProgram(const char* file) {
  namespace fs = std::filesystem;
  fs::path dir = plat::DriveRoot('C') / "Tools";
  fs::create_directories(dir);
  fs::copy_file(plat::BuildDir() / "bin" / file, dir / file, fs::copy_options::overwrite_existing);
  return u"C:\\Tools\\" + plat::FromUtf8(file);
}

// Starts `command` (a command line whose program is the child); false on failure.
inline bool StartChild(std::u16string command, PROCESS_INFORMATION* pi, BOOL inherit = FALSE, DWORD flags = 0) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  return CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &si, pi) != FALSE;
}

inline std::u16string Hex(HANDLE h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(h)));
  return plat::FromUtf8(buf);
}

// Reads a pipe to its end.
inline std::string ReadToEnd(HANDLE h) {
  std::string all;
  char buf[256];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) all.append(buf, got);
  return all;
}

inline DWORD ExitCodeOf(HANDLE process) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

}  // namespace vxtest
