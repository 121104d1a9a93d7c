// Ending the session: the request is written into the machine, where plat::TakeShutdownRequest
// finds it.
#include <filesystem>
#include <fstream>
#include <vector>

#include "plat/machine.h"
#include "plat/shutdown.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// ExitWindowsEx checks the flags and the caller's privilege and writes the flags as a decimal
// number to this file; TakeShutdownRequest reads the number and deletes the file, so a request is
// taken once.
std::filesystem::path RequestFile() { return plat::MachineRoot() / "kernel" / "shutdown"; }

// The privilege must be enabled in the process token; one that is held but disabled gives false,
// as does any failed call.
bool ShutdownPrivilegeEnabled() {
  LUID luid{};
  if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &luid)) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD need = 0;
  // This call passes no buffer and only learns the size needed.
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &need);
  std::vector<BYTE> buffer(need ? need : 1);
  bool enabled = false;
  if (need && GetTokenInformation(token, TokenPrivileges, buffer.data(), need, &need)) {
    auto* held = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < held->PrivilegeCount; ++i)
      if (held->Privileges[i].Luid.LowPart == luid.LowPart && held->Privileges[i].Luid.HighPart == luid.HighPart)
        enabled = (held->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
  }
  CloseHandle(token);
  return enabled;
}

}  // namespace

extern "C" BOOL WINAPI ExitWindowsEx(UINT flags, DWORD) {
  constexpr UINT kKnown = EWX_SHUTDOWN | EWX_REBOOT | EWX_FORCE | EWX_POWEROFF | EWX_FORCEIFHUNG;
  if (flags & ~kKnown) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // EWX_LOGOFF is 0, so a plain logoff, forced or not, needs no privilege.
  if ((flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) && !ShutdownPrivilegeEnabled()) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  std::error_code error;
  std::filesystem::create_directories(RequestFile().parent_path(), error);
  // Truncating lets a newer request replace one not yet taken.
  std::ofstream out(RequestFile(), std::ios::trunc);
  out << flags << "\n";
  // A failed open shows up here as well as a failed write, since both leave the stream in a failed
  // state.
  if (!out.flush()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

namespace plat {

// Without a readable number it returns false and leaves flags and the file alone. A null flags
// still uses up the request.
bool TakeShutdownRequest(unsigned* flags) {
  std::ifstream in(RequestFile());
  unsigned value = 0;
  if (!(in >> value)) return false;
  in.close();
  std::error_code error;
  std::filesystem::remove(RequestFile(), error);
  if (flags) *flags = value;
  return true;
}

}  // namespace plat
