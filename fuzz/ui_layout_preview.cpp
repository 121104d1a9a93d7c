// The layout preview's picture choice and the shading of its pictures on settings an application
// put in its DEVMODE: any layout, order, border, orientation, rotation and poster values, and any
// picture size.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/ImageOptions.h"
#include "ui/LayoutPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t raw[sizeof(int16_t) * 10 + 3] = {};
  std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  int16_t v[10];
  std::memcpy(v, raw, sizeof v);

  SheetContext context{};
  context.PrivatePart = &context.Devmode.Private;
  PrivateDevmode& p = context.Devmode.Private;
  p.MultipleUp = v[0];
  p.Rotate = v[1];
  p.MixedOrient = v[2];
  p.PosterPrint = v[3];
  p.PosterType = v[4];
  p.CropMarks = v[5];
  LayoutPreviewRecord record{};
  if (FillLayoutPreviewRecord(&context, &record) != S_OK) __builtin_trap();
  const int picture = LayoutPreviewPicture(record, v[6], v[7], v[8]);
  if (picture != 0 && (picture < 144 || picture > 1048)) __builtin_trap();
  const int options = ImageOptionsPicture(v[9] & 3, (v[9] >> 2) & 3, (v[9] >> 4) & 3);
  if (options != 888 && (options < 5009 || options > 5018)) __builtin_trap();

  const LONG width = raw[20], height = raw[21];
  const int amount = static_cast<int8_t>(raw[22]);
  std::vector<BYTE> bits(static_cast<size_t>(((width * 3 + 3) & ~3) * height));
  if (size > sizeof raw && !bits.empty()) std::memcpy(bits.data(), data + sizeof raw, std::min(bits.size(), size - sizeof raw));
  LightenPicture(bits.data(), width, height, amount);
  DarkenPicture(bits.data(), width, height, amount);
  return 0;
}
