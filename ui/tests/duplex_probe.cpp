// Stands in for the manual-duplex program in the tests: appends its command line's arguments to
// C:\duplex_probe.txt, one line per start, and ends.
#include <string>

#include "win/kernel.h"

int wmain(int argc, WCHAR** argv) {
  std::u16string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? u" " : u"") + std::u16string(argv[i]);
  line += u"\n";
  HANDLE file = CreateFileW(u"C:\\duplex_probe.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::string bytes = std::string(line.begin(), line.end());
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
