// Any bytes as the watermark's .bmp file: the checks on an exact-size copy, then the whole bitmap
// watermark path (file read, checks, stretch onto the page strips, grays) on a small page. Nothing
// may read outside the file, crash or hang.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "plat/machine.h"
#include "render/pdev.h"
#include "render/watermark.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace {

PDEV* gPdev = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vxfuzz-wmbmp-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || !plat::CreateMachine(tmpl)) std::abort();
  plat::UseMachine(tmpl);
  static std::string root = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  gPdev = new PDEV();
  gPdev->zoom = 100.0;
  std::memcpy(gPdev->wmBitmapPath, u"C:\\wm.bmp", sizeof(u"C:\\wm.bmp"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  WatermarkBmp bmp{};
  if (CheckWatermarkBmp(copy.get(), size, &bmp)) {
    const auto* end = copy.get() + size;
    if (bmp.bits < copy.get() || bmp.bits > end || bmp.width <= 0 || bmp.height <= 0) __builtin_trap();
  }

  HANDLE h = CreateFileW(u"C:\\wm.bmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) __builtin_trap();
  DWORD done = 0;
  if (size && !WriteFile(h, data, static_cast<DWORD>(size), &done, nullptr)) __builtin_trap();
  CloseHandle(h);
  const LONG n = static_cast<LONG>(size % 105);
  WatermarkFrame frame{48, 40, 48 + (n % 3) * 24, 40 + (n % 5) * 20, (n % 7) * 8, 0};
  std::unique_ptr<BYTE[]> image(new BYTE[48 * 40]);
  RenderBitmapWatermark(gPdev, image.get(), frame);
  return 0;
}
