// Any bytes as an INF file read through SetupAPI's INF calls: opening gives a handle or an error,
// and every section's lines and fields read within their bounds.
#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "win/setupapi.h"

namespace {

std::string g_file;

void Walk(HINF inf, const char16_t* section) {
  INFCONTEXT line{};
  if (!SetupFindFirstLineW(inf, section, nullptr, &line)) return;
  int lines = 0;
  do {
    DWORD fields = SetupGetFieldCount(&line);
    for (DWORD i = 0; i <= fields + 1; ++i) {
      WCHAR text[16];
      DWORD size = 0;
      SetupGetStringFieldW(&line, i, text, 16, &size);
      INT value = 0;
      SetupGetIntField(&line, i, &value);
      if (i == 0 && size > 1 && size < 4096) {
        std::vector<WCHAR> key(size);
        if (SetupGetStringFieldW(&line, 0, key.data(), size, nullptr)) {
          INFCONTEXT match{};
          SetupFindFirstLineW(inf, section, key.data(), &match);
          SetupFindNextMatchLineW(&match, key.data(), &match);
          if (lines < 4) Walk(inf, key.data());  // keys often name further sections
        }
      }
    }
    SetupGetLineTextW(&line, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  } while (++lines < 200 && SetupFindNextLine(&line, &line));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-setupapi-inf-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  plat::UseMachine(tmpl);
  g_file = (plat::DriveRoot() / "fuzz.inf").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FILE* out = fopen(g_file.c_str(), "wb");
  if (!out) abort();
  if (size) fwrite(data, 1, size, out);
  fclose(out);
  UINT errorLine = 0;
  HINF inf = SetupOpenInfFileW(u"C:\\fuzz.inf", nullptr, INF_STYLE_WIN4, &errorLine);
  if (inf == INVALID_HANDLE_VALUE) return 0;
  for (const char16_t* section : {u"Version", u"Manufacturer", u"Strings", u"SourceDisksNames.amd64"}) {
    SetupGetLineCountW(inf, section);
    Walk(inf, section);
  }
  SetupCloseInfFile(inf);
  return 0;
}
