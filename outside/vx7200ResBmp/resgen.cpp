// Build tool of the driver UI's resource stand-ins (run at build time, not shipped):
//   resgen pictures OUT_DIR         writes the pictures as .bmp files and OUT_DIR/pictures.rc
//   resgen strings BASE OVER... OUT a string table: every string of BASE, with the texts of the
//                                   OVER scripts in place of those of the same id
// Each picture is a small 24-bit bitmap on the background colour its callers treat as
// transparent, with a frame and a pattern of its own id so that no two look alike.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kMagenta{0xFF, 0x00, 0xFF};
constexpr Rgb kLogo{0xF4, 0xF3, 0xEE};   // COLORREF 0xEEF3F4
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kComboKey{214, 211, 206};  // the owner-drawn combo items' key colour

struct Picture {
  int id, width, height;
  Rgb background;
  bool languageLibrary;  // carried by every language library rather than the bitmap library
};

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string Bmp(const Picture& p) {
  const int stride = (p.width * 3 + 3) & ~3;
  const std::uint32_t imageBytes = static_cast<std::uint32_t>(stride * p.height);
  std::string s = "BM";
  Put32(s, 54 + imageBytes);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<std::uint32_t>(p.width));
  Put32(s, static_cast<std::uint32_t>(p.height));
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, 0);
  Put32(s, imageBytes);
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, 0);
  Put32(s, 0);
  for (int row = p.height - 1; row >= 0; --row) {  // bottom-up
    std::string line;
    for (int x = 0; x < p.width; ++x) {
      Rgb c = p.background;
      bool frame = x == 1 || row == 1 || x == p.width - 2 || row == p.height - 2;
      // Sixteen bars across the middle, dark where the id has a bit set.
      int bar = (x - 2) * 16 / std::max(1, p.width - 4);
      bool inBand = row >= p.height / 3 && row < p.height * 2 / 3 && x >= 2 && x < p.width - 2;
      if (frame) c = {0x40, 0x40, 0x40};
      else if (inBand && ((p.id >> (bar % 16)) & 1)) c = {0x20, 0x20, static_cast<std::uint8_t>(0x80 + (p.id % 64))};
      else if (inBand) c = {0xA0, 0xA0, 0xA0};
      line += static_cast<char>(c.b);
      line += static_cast<char>(c.g);
      line += static_cast<char>(c.r);
    }
    line.resize(static_cast<size_t>(stride), 0);
    s += line;
  }
  return s;
}

std::vector<Picture> Pictures() {
  std::vector<Picture> list;
  std::map<int, bool> taken;
  auto add = [&](int id, int w, int h, Rgb bg, bool language = false) {
    if (taken[id]) return;
    taken[id] = true;
    list.push_back({id, w, h, bg, language});
  };
  // Pictures of the pages: paper and media (119, 120), two-sided and orientation, collation,
  // the maker's logo, the layout page's static pictures and the watermark pictures.
  for (int id : {119, 120, 4026, 4027}) add(id, 48, 48, kMagenta);
  add(901, 88, 31, kLogo);
  for (int id : {631, 902, 903, 905, 1056, 1057, 1058}) add(id, 64, 64, kMagenta);
  for (int id : {425, 426, 5008, 5021}) add(id, 64, 48, kLogo);
  for (int id : {4031, 4032}) add(id, 32, 32, kMagenta);
  for (int id : {4052, 4053, 4054, 4055, 4056}) add(id, 32, 32, kWhite);
  // Previews: every layout and poster combination, one page per sheet, the image options.
  for (int id = 771; id <= 1048; ++id) add(id, 48, 64, kWhite);
  for (int id = 144; id <= 169; ++id) add(id, 48, 64, kWhite);
  for (int id : {5009, 5010, 5012, 5013, 5014, 5016, 5018}) add(id, 48, 64, kWhite);
  // Pictures the language library itself carries (the favorites' logo area and the combo mark).
  add(115, 32, 32, kWhite, true);
  add(118, 16, 16, kComboKey, true);
  return list;
}

// pictures.rc lists the bitmap library's pictures, language.rc those of the language libraries.
int WritePictures(const std::string& dir) {
  std::ofstream rc(dir + "/pictures.rc");
  std::ofstream language(dir + "/language.rc");
  rc << "// Generated: the pictures of the driver UI's pages.\nLANGUAGE 0, 0\n\n";
  language << "// Generated: the pictures of the language libraries.\nLANGUAGE 0, 0\n\n";
  for (const Picture& p : Pictures()) {
    std::string name = "picture" + std::to_string(p.id) + ".bmp";
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << Bmp(p);
    if (!out) {
      std::cerr << "resgen: cannot write " << dir << "/" << name << "\n";
      return 1;
    }
    (p.languageLibrary ? language : rc) << p.id << " BITMAP \"" << name << "\"\n";
  }
  return rc && language ? 0 : 1;
}

// The lines "  <id> "<text>"" of a script's string tables, by id.
bool ReadStrings(const std::string& path, std::map<long, std::string>& strings) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "resgen: cannot read " << path << "\n";
    return false;
  }
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    std::string word = line.substr(first, line.find_first_of(" \t\r", first) - first);
    if (word == "STRINGTABLE") inside = true;
    else if (word == "END") inside = false;
    else if (inside && word != "BEGIN" && std::isdigit(static_cast<unsigned char>(word[0]))) {
      size_t quote = line.find('"', first);
      if (quote == std::string::npos) continue;
      strings[std::stol(word)] = line.substr(quote);
    }
  }
  return true;
}

int MergeStrings(int argc, char** argv) {
  std::map<long, std::string> strings;
  for (int i = 2; i < argc - 1; ++i)
    if (!ReadStrings(argv[i], strings)) return 1;
  std::ofstream out(argv[argc - 1]);
  out << "// Generated from the language scripts.\n#pragma code_page(65001)\n\nSTRINGTABLE\nBEGIN\n";
  for (const auto& [id, text] : strings) out << "  " << id << " " << text << "\n";
  out << "END\n";
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pictures" && argc == 3) return WritePictures(argv[2]);
  if (mode == "strings" && argc >= 4) return MergeStrings(argc, argv);
  std::cerr << "usage: resgen pictures OUT_DIR | resgen strings BASE [OVERRIDE...] OUT\n";
  return 2;
}
