// Any bytes as a watermark record read from the user's settings file or a favorite (which anyone
// may edit), drawn as the watermark page's thumbnail; what follows the record becomes the .bmp
// file a bitmap watermark names. The drawing must stay within its buffers whatever the fields say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/machine.h"
#include "plat/paths.h"
#include "shared/WatermarkRecord.h"
#include "ui/WatermarkPage.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vxfuzz-wmpreview-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || !plat::CreateMachine(tmpl)) std::abort();
  plat::UseMachine(tmpl);
  static std::string root = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  WatermarkRecord record{};
  size_t recordBytes = size - 1 < sizeof record ? size - 1 : sizeof record;
  std::memcpy(&record, data + 1, recordBytes);
  if (data[0] & 1) {
    // A bitmap watermark whose file holds the rest of the input.
    auto host = plat::HostPath(u"C:\\wm.bmp");
    if (!host) std::abort();
    std::ofstream(*host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1 + recordBytes), static_cast<std::streamsize>(size - 1 - recordBytes));
    std::memcpy(record.FileName, u"C:\\wm.bmp", sizeof(u"C:\\wm.bmp"));
    record.Kind = 2;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateCompatibleBitmap(dc, 117, 163);
  HGDIOBJ old = SelectObject(dc, surface);
  RECT page{2, 2, 115, 161};
  DrawTextWatermarkPreview(dc, POINT{4, 4}, page, record);
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  return 0;
}
