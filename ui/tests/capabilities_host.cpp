// Asks the interface DLL one capability from a program of the test's choosing name:
// capabilities_host DLLPATH INDEX. The exit code is the answer (255 when the DLL can't be used).
#include "win/kernel.h"
#include "win/spooler.h"

int wmain(int argc, WCHAR** argv) {
  if (argc < 3) return 255;
  HMODULE dll = LoadLibraryW(argv[1]);
  if (!dll) return 255;
  auto capabilities = reinterpret_cast<PFN_DrvDeviceCapabilities>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DrvDeviceCapabilities")));
  if (!capabilities) return 255;
  WORD index = 0;
  for (const WCHAR* p = argv[2]; *p >= u'0' && *p <= u'9'; ++p) index = static_cast<WORD>(index * 10 + (*p - u'0'));
  WCHAR device[] = u"Varnex V7200 Series";
  DWORD answer = capabilities(nullptr, device, index, nullptr, nullptr);
  FreeLibrary(dll);
  return static_cast<int>(answer & 0xFF);
}
