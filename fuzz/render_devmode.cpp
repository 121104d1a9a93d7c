// Any bytes as the DEVMODE GDI hands the renderer, with dmSize and dmDriverExtra saying anything:
// the device record comes out with bounded sizes and nothing is read or written beyond the bytes
// the DEVMODE really has.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "render/pdev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 76) return 0;  // GDI always passes at least the fixed head of a DEVMODE
  // A block of exactly the claimed size (or of the input when it claims less), so any access past
  // what the DEVMODE holds lands outside the allocation.
  DEVMODEW head;
  std::memcpy(&head, data, 76);
  size_t claimed = static_cast<size_t>(head.dmSize) + head.dmDriverExtra;
  if (claimed < 76) claimed = 76;
  std::vector<uint8_t> block(claimed, 0);
  std::memcpy(block.data(), data, size < claimed ? size : claimed);
  auto* dm = reinterpret_cast<DEVMODEW*>(block.data());

  std::unique_ptr<PDEV> pdev(new (std::nothrow) PDEV());
  if (!pdev) return 0;
  if (!InitPdevFromDevmode(pdev.get(), dm)) __builtin_trap();
  if (pdev->printableWidthPx <= 0 || pdev->printableHeightPx <= 0 || pdev->surfaceWidth <= 0 ||
      pdev->surfaceHeight <= 0 || pdev->surfaceWidth > 8416 || pdev->surfaceHeight > 8416 ||
      pdev->printableWidthPx > 4 * 8416 || pdev->printableHeightPx > 4 * 8416 || !(pdev->zoom > 0.0) ||
      pdev->zoom > 400.0 || (pdev->multipleUp == 1 && pdev->zoom < 25.0))
    __builtin_trap();
  GDIINFO gi;
  if (!FillGdiInfo(pdev.get(), sizeof(gi), reinterpret_cast<ULONG*>(&gi)) || gi.ulLogPixelsX == 0)
    __builtin_trap();
  // A repaired DEVMODE of our own layout is stable: repairing it again changes nothing.
  std::vector<uint8_t> once = block;
  RepairPrivateDevmode(reinterpret_cast<DEVMODEW*>(once.data()));
  if (once != block) __builtin_trap();
  return 0;
}
