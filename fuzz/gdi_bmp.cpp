// Feeds arbitrary bytes to the BMP decoder, then draws what it accepts through StretchDIBits onto a
// small memory DC: nothing may read outside the input, crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gdi/app.h"
#include "win/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy so that any read past the end is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  gdi::Dib dib;
  std::string error;
  if (!gdi::DecodeBmp(copy.get(), size, &dib, &error)) return 0;
  const BITMAPINFOHEADER& h = dib.Info()->bmiHeader;
  if (static_cast<std::int64_t>(h.biWidth) * (h.biHeight < 0 ? -h.biHeight : h.biHeight) > (1 << 22)) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateBitmap(16, 16, 1, 8, nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  StretchDIBits(dc, 0, 0, 16, 16, 0, 0, h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, dib.bits.data(),
                dib.Info(), DIB_RGB_COLORS, SRCCOPY);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  return 0;
}
