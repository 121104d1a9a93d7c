// A push-scan registration library for the tests: DllRegisterServer counts its calls in the
// registry, where the test reads them.
#include "win/base.h"
#include "win/registry.h"

VX_EXPORT HRESULT WINAPI DllRegisterServer() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\VxTest\\PushScan", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  DWORD count = 0, size = sizeof count, type = 0;
  if (RegQueryValueExW(key, u"Registered", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS)
    count = 0;
  ++count;
  LSTATUS status = RegSetValueExW(key, u"Registered", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}
