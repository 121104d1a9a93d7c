// The DIFx library of the product folder while one install step uses it.
#pragma once

#include "win/base.h"

#define DRIVER_PACKAGE_FORCE 0x00000004u

// Capacity of the DIFx steps' paths (129 characters and the terminator).
inline constexpr size_t kDifxPathChars = 130;

struct DifxLibrary {
  using PreinstallFn = DWORD(WINAPI*)(LPCWSTR infPath, DWORD flags);
  using InstallFn = DWORD(WINAPI*)(LPCWSTR infPath, DWORD flags, const void* installerInfo, BOOL* needReboot);

  HMODULE module = nullptr;
  PreinstallFn preinstall = nullptr;  // DriverPackagePreinstallW
  InstallFn install = nullptr;        // DriverPackageInstallW

  // The configured library from the product folder with both entry points; FALSE (nothing loaded)
  // when it cannot be loaded or lacks one.
  BOOL Load(LPCWSTR programFilesFolder);
  void Free();
  // Preinstall, 300 ms, install, both forced; the install's answer.
  DWORD InstallPackage(LPCWSTR infPath);
};
