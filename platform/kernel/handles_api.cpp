// CloseHandle, DuplicateHandle and the handle flags.
#include "kernel_internal.h"
#include "plat/handles.h"
#include "win/kernel.h"

namespace {

bool IsCurrentProcess(HANDLE h) {
  if (h == GetCurrentProcess()) return true;
  return plat::kernel::HandleIsCurrentProcess(h);
}

}  // namespace

extern "C" {

BOOL WINAPI CloseHandle(HANDLE hObject) {
  // Closing a pseudo handle does nothing, as on Windows.
  if (hObject == GetCurrentProcess() || hObject == GetCurrentThread()) return TRUE;
  if (plat::IsHandleProtected(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A thread waiting on the object holds its own reference, so the object outlives this handle.
  return plat::RemoveHandle(hObject) ? TRUE : FALSE;
}

BOOL WINAPI GetHandleInformation(HANDLE hObject, LPDWORD lpdwFlags) {
  if (!plat::ReferenceHandle(hObject)) return FALSE;
  if (!lpdwFlags) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *lpdwFlags = (plat::IsHandleInheritable(hObject) ? HANDLE_FLAG_INHERIT : 0) |
               (plat::IsHandleProtected(hObject) ? HANDLE_FLAG_PROTECT_FROM_CLOSE : 0);
  return TRUE;
}

BOOL WINAPI SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags) {
  if (!plat::ReferenceHandle(hObject)) return FALSE;
  if (dwMask & ~static_cast<DWORD>(HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwMask & HANDLE_FLAG_INHERIT) plat::SetHandleInheritable(hObject, (dwFlags & HANDLE_FLAG_INHERIT) != 0);
  if (dwMask & HANDLE_FLAG_PROTECT_FROM_CLOSE)
    plat::SetHandleProtected(hObject, (dwFlags & HANDLE_FLAG_PROTECT_FROM_CLOSE) != 0);
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                            HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle, DWORD,
                            BOOL bInheritHandle, DWORD dwOptions) {
  if (!IsCurrentProcess(hSourceProcessHandle) || !IsCurrentProcess(hTargetProcessHandle)) {
    // Handles are only copied within this process; a child gets its handles by inheritance.
    SetLastError(plat::ReferenceHandle(hSourceProcessHandle) && plat::ReferenceHandle(hTargetProcessHandle)
                     ? ERROR_NOT_SUPPORTED
                     : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<plat::KernelObject> obj;
  if (hSourceHandle == GetCurrentProcess())
    obj = plat::kernel::CurrentProcessObject();
  else if (hSourceHandle == GetCurrentThread())
    obj = plat::kernel::CurrentThreadObject();
  else
    obj = plat::ReferenceHandle(hSourceHandle);
  if (!obj) return FALSE;
  HANDLE copy = plat::InsertHandle(obj, bInheritHandle != FALSE);
  if (lpTargetHandle) *lpTargetHandle = copy;
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) CloseHandle(hSourceHandle);
  if (!lpTargetHandle) plat::RemoveHandle(copy);
  return TRUE;
}

}  // extern "C"
