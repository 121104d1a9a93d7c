// Build tool of the setup programs' pictures (run at build time, not shipped):
//   setupbmp OUT_DIR
// writes the wizard's skin bitmaps (setup_<id>.bmp, 24 bits per pixel) with OUT_DIR/setup_pictures.rc,
// and the wireless set-up tool's bitmaps and icon with OUT_DIR/wlan_pictures.rc. Every picture is
// drawn from its id, so a library that carries the wrong one shows it.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// How PixelOf paints a picture. An enumerator added here needs its own case there, because an
// unhandled kind falls out of the switch and comes out plain white.
enum class Kind { Background, Icon, Button, Banner };

// One picture to generate. The id is both the resource number written into the .rc line and the
// source of the pattern on icons and banners, so changing it changes the pixels too.
struct Picture {
  const char* file;
  int id, width, height, bits;  // bits: 24, or 8 (a gray palette)
  Kind kind;
  Rgb base;
};

// Appends the low 16 bits, low byte first, as the .bmp and .ico formats want, whatever the byte
// order of the build machine.
void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Moves from a towards b by num/den, truncating towards a; a den of 0 counts as 1. The sum runs in
// int so that b may be smaller than a. Mix(0x60, 0xFF, 10, 40) is 96 + 159 * 10 / 40 = 135.
std::uint8_t Mix(std::uint8_t a, std::uint8_t b, int num, int den) {
  return static_cast<std::uint8_t>(a + (static_cast<int>(b) - a) * num / (den ? den : 1));
}

Rgb PixelOf(const Picture& p, int x, int y) {  // y = 0 is the top row
  const Rgb white{0xFF, 0xFF, 0xFF};
  switch (p.kind) {
    case Kind::Background: {
      // A banner band at the top in the base colour, fading into white below.
      int band = p.height / 6;
      // The band is tested before the border, so the gray frame starts only below it. At height
      // 297 the band is rows 0 to 48, the dark line rows 49 and 50.
      if (y < band) return p.base;
      if (y < band + 2) return {0x30, 0x30, 0x30};
      if (y >= p.height - 2 || x < 1 || x >= p.width - 1) return {0x80, 0x80, 0x80};
      // The tint starts near white under the band and grows slowly towards the base colour. For
      // picture 147, row 294 has t = 245 of 1782, which takes red from 255 only to 227.
      int t = y - band;
      return {Mix(white.r, p.base.r, t, p.height * 6), Mix(white.g, p.base.g, t, p.height * 6),
              Mix(white.b, p.base.b, t, p.height * 6)};
    }
    case Kind::Icon: {
      // A round plate with the id's low bits as dots across it.
      int cx = p.width / 2, cy = p.height / 2, r = (p.width < p.height ? p.width : p.height) / 2 - 2;
      // The plate is tested by squared distance, which needs no square root. At 36 x 40 the centre
      // is (18, 20) and the radius 16.
      int dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy > r * r) return white;
      // Four columns by two rows give bits 0 to 7, the upper row holding 0 to 3. Id 144 has bits 4
      // and 7 set, so the outer cells of the lower row are dark.
      int bit = (x * 4 / p.width) + 4 * (y * 2 / p.height);
      return ((p.id >> bit) & 1) ? Rgb{0x20, 0x20, 0x20} : p.base;
    }
    case Kind::Button: {
      if (x == 0 || y == 0 || x == p.width - 1 || y == p.height - 1) return {0x40, 0x40, 0x40};
      return {Mix(p.base.r, 0xFF, y, p.height * 2), Mix(p.base.g, 0xFF, y, p.height * 2),
              Mix(p.base.b, 0xFF, y, p.height * 2)};
    }
    case Kind::Banner: {
      // Sixteen vertical bars show id bits 0 to 15 from left to right. Id 131 has bits 0, 1 and 7
      // set, so those three bars take the base colour and the others a lighter tint.
      int bar = x * 16 / p.width;
      bool dark = (p.id >> bar) & 1;
      return dark ? p.base : Rgb{Mix(p.base.r, 0xFF, 2, 3), Mix(p.base.g, 0xFF, 2, 3), Mix(p.base.b, 0xFF, 2, 3)};
    }
  }
  return white;
}

// Builds the complete file in memory: 14 bytes of file header, 40 of info header, the palette for
// 8 bits, then the rows. Ico reuses the result, so the header layout must stay as it is.
std::string Bmp(const Picture& p) {
  const int rowBytes = p.bits == 8 ? p.width : p.width * 3;
  // Rows are padded to a multiple of four bytes: 475 pixels of 24 bits take 1425 bytes and a
  // stride of 1428.
  const int stride = (rowBytes + 3) & ~3;
  const std::uint32_t palette = p.bits == 8 ? 256 * 4 : 0;
  const std::uint32_t image = static_cast<std::uint32_t>(stride * p.height);
  std::string s = "BM";
  Put32(s, 54 + palette + image);
  Put32(s, 0);
  Put32(s, 54 + palette);
  Put32(s, 40);
  Put32(s, static_cast<std::uint32_t>(p.width));
  Put32(s, static_cast<std::uint32_t>(p.height));
  Put16(s, 1);
  Put16(s, static_cast<unsigned>(p.bits));
  Put32(s, 0);
  Put32(s, image);
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, p.bits == 8 ? 256 : 0);
  Put32(s, 0);
  // Entry i is the gray i, so a pixel's palette index is its brightness.
  if (p.bits == 8)
    for (int i = 0; i < 256; ++i) {
      s += static_cast<char>(i);
      s += static_cast<char>(i);
      s += static_cast<char>(i);
      s += '\0';
    }
  // The positive height in the header announces the bottom row first, while PixelOf counts from
  // the top.
  for (int y = p.height - 1; y >= 0; --y) {  // bottom-up
    std::string line;
    for (int x = 0; x < p.width; ++x) {
      Rgb c = PixelOf(p, x, y);
      if (p.bits == 8) {
        // The weights add up to 100, so white gives exactly 255 and the index stays within the
        // palette.
        line += static_cast<char>((c.r * 30 + c.g * 59 + c.b * 11) / 100);
      } else {
        line += static_cast<char>(c.b);
        line += static_cast<char>(c.g);
        line += static_cast<char>(c.r);
      }
    }
    line.resize(static_cast<size_t>(stride), 0);
    s += line;
  }
  return s;
}

// A 32 x 32 icon of 24 bits with an empty mask.
std::string Ico(const Picture& p) {
  std::string bmp = Bmp(p);
  // An icon holds the picture from its info header on, so the 14 bytes of the file header are
  // dropped.
  std::string dib = bmp.substr(14);  // without the file header
  // The icon's header counts the colour rows and the mask rows.
  std::uint32_t doubled = static_cast<std::uint32_t>(p.height * 2);
  // Bytes 8 to 11 of the info header are the height, low byte first; 32 becomes 64.
  for (int i = 0; i < 4; ++i) dib[8 + i] = static_cast<char>((doubled >> (8 * i)) & 0xFF);
  // The mask has one bit per pixel in rows padded to four bytes, 128 bytes at 32 x 32. Zero bits
  // mean opaque, so the white corners around the plate are drawn.
  dib.append(static_cast<size_t>(((p.width + 31) / 32) * 4 * p.height), '\0');
  std::string s;
  Put16(s, 0);
  Put16(s, 1);
  Put16(s, 1);
  s += static_cast<char>(p.width);
  s += static_cast<char>(p.height);
  s += '\0';
  s += '\0';
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, static_cast<std::uint32_t>(dib.size()));
  // The image starts after the 6-byte directory header and its single 16-byte entry.
  Put32(s, 22);
  return s + dib;
}

const Rgb kBlue{0x2E, 0x5C, 0x9E};
const Picture kSetup[] = {
    {"setup_144.bmp", 144, 36, 40, 24, Kind::Icon, {0x3A, 0x8E, 0x3A}},       // network
    {"setup_145.bmp", 145, 36, 40, 24, Kind::Icon, {0x2E, 0x5C, 0x9E}},       // USB
    {"setup_146.bmp", 146, 36, 40, 24, Kind::Icon, {0xC0, 0x7A, 0x10}},       // wireless
    {"setup_147.bmp", 147, 474, 297, 24, Kind::Background, kBlue},
    {"setup_148.bmp", 148, 500, 474, 24, Kind::Background, {0x24, 0x4C, 0x88}},
    {"setup_149.bmp", 149, 76, 20, 24, Kind::Button, {0x60, 0x90, 0xD0}},    // normal
    {"setup_150.bmp", 150, 76, 20, 24, Kind::Button, {0x30, 0x50, 0x90}},    // pressed
    {"setup_151.bmp", 151, 76, 20, 24, Kind::Button, {0x80, 0xB8, 0xF0}},    // hover
    {"setup_152.bmp", 152, 76, 20, 24, Kind::Button, {0xB0, 0xB0, 0xB0}},    // disabled
    {"setup_153.bmp", 153, 474, 397, 24, Kind::Background, {0x1E, 0x40, 0x78}},
};
const Picture kWlan[] = {
    {"wlan_131.bmp", 131, 500, 84, 24, Kind::Banner, {0x20, 0x60, 0xA0}},
    {"wlan_134.bmp", 134, 164, 314, 8, Kind::Background, {0x40, 0x40, 0x40}},
    {"wlan_135.bmp", 135, 64, 72, 8, Kind::Icon, {0x90, 0x90, 0x90}},
    {"wlan_138.bmp", 138, 475, 127, 24, Kind::Banner, {0x30, 0x90, 0x40}},
};
const Picture kWlanIcon{"wlan_128.ico", 128, 32, 32, 24, Kind::Icon, {0x20, 0x60, 0xA0}};

// Binary mode keeps pixel bytes that equal a line feed from being expanded where text streams
// translate line ends. The directory must exist, since opening a stream does not create it.
bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

// Exit code 2 means wrong arguments, 1 a failed write. The two scripts are written after the
// pictures, so a picture that fails leaves no new script naming it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: setupbmp OUT_DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::string setupRc = "// Generated: the wizard's skin bitmaps.\n";
  for (const Picture& p : kSetup) {
    if (!Write(dir + "/" + p.file, Bmp(p))) return 1;
    setupRc += std::to_string(p.id) + " BITMAP \"" + p.file + "\"\n";
  }
  std::string wlanRc = "// Generated: the wireless set-up tool's pictures.\n";
  for (const Picture& p : kWlan) {
    if (!Write(dir + "/" + p.file, Bmp(p))) return 1;
    wlanRc += std::to_string(p.id) + " BITMAP \"" + p.file + "\"\n";
  }
  if (!Write(dir + "/" + kWlanIcon.file, Ico(kWlanIcon))) return 1;
  // The number and the name are spelled out here, so they must be kept in step with kWlanIcon.
  wlanRc += "128 ICON \"wlan_128.ico\"\n";
  if (!Write(dir + "/setup_pictures.rc", setupRc) || !Write(dir + "/wlan_pictures.rc", wlanRc)) return 1;
  return 0;
}
