#include "platform/tools/printfile.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "shared/devmode.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace vxprintfile {

namespace {

bool Refuse(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

bool SizeAllowed(std::uint64_t w, std::uint64_t h, std::uint64_t maxPixels, std::string* error) {
  if (w == 0 || h == 0) return Refuse(error, "the image has no pixels");
  if (w > kMaxSide || h > kMaxSide || w * h > maxPixels) return Refuse(error, "the image is too large to print");
  return true;
}

// ---- PNG ---------------------------------------------------------------------------------------------

bool ReadPng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, Image* out, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) {
    std::string why = std::string("not a readable PNG file: ") + img.message;
    png_image_free(&img);
    return Refuse(error, why);
  }
  if (!SizeAllowed(img.width, img.height, maxPixels, error)) {
    png_image_free(&img);
    return false;
  }
  const bool color = (img.format & PNG_FORMAT_FLAG_COLOR) != 0;
  img.format = color ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  out->width = img.width;
  out->height = img.height;
  out->channels = color ? 3 : 1;
  out->pixels.assign(PNG_IMAGE_SIZE(img), 0);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&img, &white, out->pixels.data(), 0, nullptr)) {
    std::string why = std::string("the PNG file's image is damaged: ") + img.message;
    png_image_free(&img);
    out->pixels.clear();
    return Refuse(error, why);
  }
  return true;
}

// ---- PBM and PGM ---------------------------------------------------------------------------------------

class PnmReader {
 public:
  PnmReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  // The next header number, after whitespace and comments.
  bool Number(std::uint64_t* v) {
    Skip();
    if (p_ == end_ || !std::isdigit(*p_)) return false;
    *v = 0;
    while (p_ < end_ && std::isdigit(*p_)) {
      *v = *v * 10 + static_cast<std::uint64_t>(*p_ - '0');
      if (*v > 0xFFFFFFFFull) return false;
      ++p_;
    }
    return true;
  }
  void Skip() {
    while (p_ < end_) {
      if (*p_ == '#') {
        while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
      } else if (std::isspace(*p_)) {
        ++p_;
      } else {
        break;
      }
    }
  }
  // The one whitespace byte between the header and raw samples.
  bool EndOfHeader() {
    if (p_ == end_ || !std::isspace(*p_)) return false;
    ++p_;
    return true;
  }
  bool Bit(int* bit) {
    Skip();
    if (p_ == end_ || (*p_ != '0' && *p_ != '1')) return false;
    *bit = *p_++ - '0';
    return true;
  }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }
  const std::uint8_t* Here() const { return p_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

bool ReadPnm(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels, Image* out, std::string* error) {
  const char kind = static_cast<char>(data[1]);
  PnmReader r(data + 2, size - 2);
  std::uint64_t w = 0, h = 0, maxval = 1;
  if (!r.Number(&w) || !r.Number(&h)) return Refuse(error, "the PBM/PGM header lacks its width and height");
  const bool gray = kind == '2' || kind == '5';
  if (gray && (!r.Number(&maxval) || maxval == 0 || maxval > 65535))
    return Refuse(error, "the PGM header's maximum value is missing or outside 1..65535");
  if (!SizeAllowed(w, h, maxPixels, error)) return false;
  const bool raw = kind == '4' || kind == '5';
  if (raw && !r.EndOfHeader()) return Refuse(error, "the PBM/PGM header does not end in whitespace");
  const std::size_t n = static_cast<std::size_t>(w * h);
  out->width = static_cast<std::uint32_t>(w);
  out->height = static_cast<std::uint32_t>(h);
  out->channels = 1;
  auto scale = [maxval](std::uint64_t v) {
    return static_cast<std::uint8_t>((std::min(v, maxval) * 255 + maxval / 2) / maxval);
  };
  if (kind == '4') {
    const std::size_t row = static_cast<std::size_t>((w + 7) / 8);
    if (r.Left() / row < h) return Refuse(error, "the PBM file ends before its last row");
    out->pixels.resize(n);
    const std::uint8_t* bits = r.Here();
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        out->pixels[y * w + x] = (bits[y * row + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
    return true;
  }
  if (kind == '5') {
    const std::size_t bytes = maxval > 255 ? 2 : 1;
    if (r.Left() / bytes < n) return Refuse(error, "the PGM file ends before its last row");
    out->pixels.resize(n);
    const std::uint8_t* s = r.Here();
    for (std::size_t i = 0; i < n; ++i)
      out->pixels[i] = scale(bytes == 2 ? (static_cast<std::uint64_t>(s[2 * i]) << 8) | s[2 * i + 1] : s[i]);
    return true;
  }
  // The plain formats: one number (or one bit) per pixel. A file too short to hold them all is
  // known before the pixels are allocated: every sample takes at least one byte.
  if (r.Left() < n) return Refuse(error, "the file ends before its last pixel");
  out->pixels.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (kind == '1') {
      int bit = 0;
      if (!r.Bit(&bit)) return Refuse(error, "the PBM file ends or holds something else before its last pixel");
      out->pixels[i] = bit ? 0 : 255;
    } else {
      std::uint64_t v = 0;
      if (!r.Number(&v) || v > maxval) return Refuse(error, "the PGM file holds a sample that is not a number up to its maximum");
      out->pixels[i] = scale(v);
    }
  }
  return true;
}

bool IsPnm(const std::uint8_t* data, std::size_t size) {
  return size >= 3 && data[0] == 'P' && (data[1] == '1' || data[1] == '2' || data[1] == '4' || data[1] == '5') &&
         std::isspace(data[2]);
}
bool IsPng(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

}  // namespace

bool LooksLikeImage(const std::uint8_t* data, std::size_t size) {
  return data && (IsPng(data, size) || IsPnm(data, size));
}

bool ReadImage(const std::uint8_t* data, std::size_t size, Image* out, std::string* error,
               std::uint64_t maxPixels) {
  *out = Image{};
  maxPixels = std::min(maxPixels, kMaxPixels);
  if (!data) return Refuse(error, "no data");
  bool ok = IsPng(data, size)   ? ReadPng(data, size, maxPixels, out, error)
            : IsPnm(data, size) ? ReadPnm(data, size, maxPixels, out, error)
                                : Refuse(error, "neither a PNG nor a PBM/PGM file");
  if (!ok) *out = Image{};
  return ok;
}

// ---- The command line ------------------------------------------------------------------------------------

namespace {

bool Named(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool Integer(const std::string& s, long lo, long hi, long* v) {
  if (s.empty() || s.size() > 11) return false;
  char* end = nullptr;
  long n = std::strtol(s.c_str(), &end, 10);
  if (!end || *end || n < lo || n > hi) return false;
  *v = n;
  return true;
}

struct NamedValue {
  const char* name;
  int value;
};

const NamedValue kPapers[] = {{"A4", DMPAPER_A4},           {"A5", DMPAPER_A5},       {"A6", DMPAPER_A6},
                              {"B5", DMPAPER_B5},           {"Letter", DMPAPER_LETTER}, {"Legal", DMPAPER_LEGAL},
                              {"Executive", DMPAPER_EXECUTIVE}, {"Statement", DMPAPER_STATEMENT},
                              {"Folio", DMPAPER_FOLIO}};
const NamedValue kOrientations[] = {{"portrait", DMORIENT_PORTRAIT}, {"landscape", DMORIENT_LANDSCAPE}};
const NamedValue kDuplex[] = {{"none", DMDUP_SIMPLEX}, {"long", DMDUP_VERTICAL}, {"short", DMDUP_HORIZONTAL}};
const NamedValue kSwitch[] = {{"off", 0}, {"on", 1}};
const NamedValue kKinds[] = {{"image", 1}, {"text", 2}};

template <std::size_t N>
bool Lookup(const NamedValue (&table)[N], const std::string& s, int* v) {
  for (const NamedValue& e : table)
    if (Named(s, e.name)) {
      *v = e.value;
      return true;
    }
  return false;
}

}  // namespace

std::string Usage() {
  return "usage: vxprintfile [--printer NAME] [--copies N] [--collate on|off] [--paper A4|A5|A6|B5|Letter|Legal|"
         "Executive|Statement|Folio|CODE] [--orientation portrait|landscape] [--duplex none|long|short] "
         "[--quality 600|601|1200] [--set FIELD=NUMBER]... [--output FILE] [--title TEXT] [--as image|text] "
         "[--machine DIR] FILE\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  *o = Options{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-' || a[1] != '-') {
      if (!o->file.empty()) return Refuse(error, "more than one file to print: " + a);
      o->file = a;
      continue;
    }
    if (i + 1 >= args.size()) return Refuse(error, a + " needs a value");
    const std::string& v = args[++i];
    long n = 0;
    int k = 0;
    if (a == "--printer") o->printer = v;
    else if (a == "--machine") o->machine = v;
    else if (a == "--output") o->output = v;
    else if (a == "--title") o->title = v;
    else if (a == "--copies") {
      if (!Integer(v, 1, 999, &n)) return Refuse(error, "--copies takes a number from 1 to 999");
      o->copies = static_cast<int>(n);
    } else if (a == "--collate") {
      if (!Lookup(kSwitch, v, &k)) return Refuse(error, "--collate takes on or off");
      o->collate = k;
    } else if (a == "--paper") {
      if (!Lookup(kPapers, v, &k)) {
        if (!Integer(v, 1, 32767, &n)) return Refuse(error, "unknown paper: " + v);
        k = static_cast<int>(n);
      }
      o->paper = k;
    } else if (a == "--orientation") {
      if (!Lookup(kOrientations, v, &k)) return Refuse(error, "--orientation takes portrait or landscape");
      o->orientation = k;
    } else if (a == "--duplex") {
      if (!Lookup(kDuplex, v, &k)) return Refuse(error, "--duplex takes none, long or short");
      o->duplex = k;
    } else if (a == "--quality") {
      if (!Integer(v, 1, 32767, &n)) return Refuse(error, "--quality takes a number");
      o->quality = static_cast<int>(n);
    } else if (a == "--as") {
      if (!Lookup(kKinds, v, &k)) return Refuse(error, "--as takes image or text");
      o->kind = k;
    } else if (a == "--set") {
      std::size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0 || !Integer(v.substr(eq + 1), -2147483647L - 1, 2147483647L, &n))
        return Refuse(error, "--set takes FIELD=NUMBER");
      o->privateFields.emplace_back(v.substr(0, eq), n);
    } else {
      return Refuse(error, "unknown option " + a);
    }
  }
  if (o->file.empty()) return Refuse(error, "no file to print");
  return true;
}

// ---- Printing -------------------------------------------------------------------------------------------------

namespace {

std::u16string W(const std::string& s) { return plat::FromUtf8(s); }

// The printer's DEVMODE as the driver gives it, else as the printer stores it.
std::vector<BYTE> PrinterDevmode(const std::u16string& printer, std::string* error) {
  HANDLE h = nullptr;
  std::u16string name = printer;
  if (!OpenPrinterW(name.data(), &h, nullptr)) {
    *error = "cannot open the printer (error " + std::to_string(GetLastError()) + ")";
    return {};
  }
  std::vector<BYTE> dm;
  LONG size = DocumentPropertiesW(nullptr, h, name.data(), nullptr, nullptr, 0);
  if (size > static_cast<LONG>(sizeof(DEVMODEW) / 2) && size < (1 << 20)) {
    dm.assign(static_cast<std::size_t>(size), 0);
    if (DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<PDEVMODEW>(dm.data()), nullptr,
                            DM_OUT_BUFFER) != IDOK)
      dm.clear();
  }
  if (dm.empty()) {
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> info(need ? need : 1);
    if (need && GetPrinterW(h, 2, info.data(), need, &need)) {
      const DEVMODEW* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
      if (p) dm.assign(reinterpret_cast<const BYTE*>(p), reinterpret_cast<const BYTE*>(p) + p->dmSize + p->dmDriverExtra);
    }
  }
  ClosePrinter(h);
  if (dm.empty()) *error = "the printer has no DEVMODE to start from";
  return dm;
}

bool ApplySettings(const Options& o, std::vector<BYTE>* buf, std::string* error) {
  auto* dm = reinterpret_cast<DEVMODEW*>(buf->data());
  if (o.copies) {
    dm->dmCopies = static_cast<SHORT>(o.copies);
    dm->dmFields |= DM_COPIES;
  }
  if (o.collate >= 0) {
    dm->dmCollate = o.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    dm->dmFields |= DM_COLLATE;
  }
  if (o.paper) {
    dm->dmPaperSize = static_cast<SHORT>(o.paper);
    dm->dmFields |= DM_PAPERSIZE;
  }
  if (o.orientation) {
    dm->dmOrientation = static_cast<SHORT>(o.orientation);
    dm->dmFields |= DM_ORIENTATION;
  }
  if (o.duplex) {
    dm->dmDuplex = static_cast<SHORT>(o.duplex);
    dm->dmFields |= DM_DUPLEX;
  }
  if (o.quality) {
    dm->dmPrintQuality = static_cast<SHORT>(o.quality);
    dm->dmFields |= DM_PRINTQUALITY;
  }
  if (o.privateFields.empty()) return true;
  // The driver's own fields, by the names of its feature table.
  if (dm->dmSize != sizeof(DEVMODEW) || dm->dmDriverExtra < PRIVATE_DEVMODE_SIZE ||
      buf->size() < DRIVER_DEVMODE_SIZE)
    return Refuse(error, "the printer's DEVMODE is not the Varnex driver's; --set cannot be used");
  BYTE* priv = buf->data() + sizeof(DEVMODEW);
  for (const auto& [name, value] : o.privateFields) {
    const FeatureEntry* slot = nullptr;
    for (const FeatureEntry& e : kDriverFeatures.Slots)
      if (e.Name[0] && Named(name, e.Name)) slot = &e;
    if (!slot) return Refuse(error, "the driver has no field " + name);
    if (slot->Size == 2) {
      if (value < -32768 || value > 32767) return Refuse(error, name + " takes a 16-bit number");
      auto v = static_cast<std::int16_t>(value);
      std::memcpy(priv + slot->Offset, &v, 2);
    } else if (slot->Size == 4) {
      auto v = static_cast<std::int32_t>(value);
      std::memcpy(priv + slot->Offset, &v, 4);
    } else {
      return Refuse(error, name + " is not a number field");
    }
  }
  return true;
}

// An 8-bit gray or 24-bit DIB of the image: rows DWORD aligned, top-down.
struct Dib {
  std::vector<BYTE> info;
  std::vector<BYTE> bits;
};

Dib MakeDib(const Image& img) {
  Dib d;
  const int bpp = img.channels == 3 ? 24 : 8;
  const std::size_t stride = (static_cast<std::size_t>(img.width) * bpp / 8 + 3) / 4 * 4;
  d.info.assign(sizeof(BITMAPINFOHEADER) + (bpp == 8 ? 256 * sizeof(RGBQUAD) : 0), 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d.info.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = static_cast<LONG>(img.width);
  h->biHeight = -static_cast<LONG>(img.height);
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bpp);
  if (bpp == 8) {
    auto* q = reinterpret_cast<RGBQUAD*>(d.info.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 256; ++i) q[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  d.bits.assign(stride * img.height, 0);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* src = &img.pixels[static_cast<std::size_t>(y) * img.width * img.channels];
    BYTE* dst = &d.bits[y * stride];
    if (bpp == 8) {
      std::memcpy(dst, src, img.width);
    } else {
      for (std::uint32_t x = 0; x < img.width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  return d;
}

bool PrintImage(HDC hdc, const Image& img, std::ostream& err) {
  const double pw = GetDeviceCaps(hdc, HORZRES), ph = GetDeviceCaps(hdc, VERTRES);
  const double scale = std::min(pw / img.width, ph / img.height);
  const int w = std::max(1, static_cast<int>(img.width * scale)), h = std::max(1, static_cast<int>(img.height * scale));
  const int x = (static_cast<int>(pw) - w) / 2, y = (static_cast<int>(ph) - h) / 2;
  Dib d = MakeDib(img);
  if (StartPage(hdc) <= 0) return false;
  SetStretchBltMode(hdc, COLORONCOLOR);
  if (StretchDIBits(hdc, x, y, w, h, 0, 0, static_cast<int>(img.width), static_cast<int>(img.height), d.bits.data(),
                    reinterpret_cast<const BITMAPINFO*>(d.info.data()), DIB_RGB_COLORS, SRCCOPY) <= 0) {
    err << "ERROR: the image could not be drawn (error " << GetLastError() << ")\n";
    return false;
  }
  return EndPage(hdc) > 0;
}

// The text's lines, tabs expanded, each cut into pieces of at most `columns` characters.
std::vector<std::u16string> TextLines(const std::u16string& text, std::size_t columns) {
  std::vector<std::u16string> lines;
  std::u16string line;
  auto flush = [&] {
    if (line.empty()) lines.emplace_back();
    for (std::size_t i = 0; i < line.size(); i += columns) lines.push_back(line.substr(i, columns));
    line.clear();
  };
  for (char16_t c : text) {
    if (c == u'\r' || c == 0xFEFF) continue;  // and a byte-order mark
    if (c == u'\n') {
      flush();
    } else if (c == u'\t') {
      line.append(8 - line.size() % 8, u' ');
    } else if (c == u'\f' || (c < 0x20)) {
      line.push_back(u' ');
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) flush();
  return lines;
}

bool PrintText(HDC hdc, const std::u16string& title, const std::u16string& text) {
  const int dpi = GetDeviceCaps(hdc, LOGPIXELSY), pw = GetDeviceCaps(hdc, HORZRES), ph = GetDeviceCaps(hdc, VERTRES);
  HFONT body = CreateFontW(-10 * dpi / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, FIXED_PITCH, u"Courier New");
  HFONT head = CreateFontW(-12 * dpi / 72, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HPEN pen = CreatePen(PS_SOLID, std::max(1, dpi / 150), RGB(0, 0, 0));
  SelectObject(hdc, body);
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  const int margin = dpi / 4, lineHeight = std::max<LONG>(1, tm.tmHeight + tm.tmExternalLeading);
  const int top = margin + 2 * lineHeight;
  const std::size_t columns = static_cast<std::size_t>(std::max<LONG>(1, (pw - 2 * margin) / std::max<LONG>(1, tm.tmAveCharWidth)));
  const int perPage = std::max(1, (ph - top - margin) / lineHeight);
  std::vector<std::u16string> lines = TextLines(text, columns);
  if (lines.empty()) lines.emplace_back();
  bool ok = true;
  SetBkMode(hdc, TRANSPARENT);
  for (std::size_t first = 0; ok && first < lines.size(); first += static_cast<std::size_t>(perPage)) {
    if (StartPage(hdc) <= 0) {
      ok = false;
      break;
    }
    // A frame round the page, the title and a rule under it.
    SelectObject(hdc, pen);
    SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, margin / 2, margin / 2, pw - margin / 2, ph - margin / 2);
    SelectObject(hdc, head);
    TextOutW(hdc, margin, margin, title.c_str(), static_cast<int>(title.size()));
    MoveToEx(hdc, margin, top - lineHeight / 2, nullptr);
    LineTo(hdc, pw - margin, top - lineHeight / 2);
    SelectObject(hdc, body);
    for (int i = 0; i < perPage && first + static_cast<std::size_t>(i) < lines.size(); ++i) {
      const std::u16string& l = lines[first + static_cast<std::size_t>(i)];
      if (!l.empty()) TextOutW(hdc, margin, top + i * lineHeight, l.c_str(), static_cast<int>(l.size()));
    }
    ok = EndPage(hdc) > 0;
  }
  SelectObject(hdc, GetStockObject(SYSTEM_FONT));
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  DeleteObject(body);
  DeleteObject(head);
  DeleteObject(pen);
  return ok;
}

std::string BaseName(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

int Print(const Options& o, std::ostream& err) {
  if (!o.machine.empty()) plat::UseMachine(o.machine);
  // The file, read the way the application would: through its Windows path.
  HANDLE f = CreateFileW(W(o.file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    err << "ERROR: cannot open " << o.file << " (error " << GetLastError() << ")\n";
    return 2;
  }
  std::vector<std::uint8_t> data;
  DWORD high = 0, low = GetFileSize(f, &high);
  if (high || low > 512u * 1024 * 1024) {
    CloseHandle(f);
    err << "ERROR: " << o.file << " is too large\n";
    return 2;
  }
  data.resize(low);
  DWORD got = 0;
  BOOL read = low == 0 || ReadFile(f, data.data(), low, &got, nullptr);
  CloseHandle(f);
  if (!read || got != low) {
    err << "ERROR: cannot read " << o.file << "\n";
    return 2;
  }
  const bool image = o.kind == 1 || (o.kind == 0 && LooksLikeImage(data.data(), data.size()));
  Image img;
  std::string why;
  if (image && !ReadImage(data.data(), data.size(), &img, &why)) {
    err << "ERROR: " << o.file << ": " << why << "\n";
    return 2;
  }

  std::u16string printer = W(o.printer);
  if (printer.empty()) {
    WCHAR name[256];
    DWORD n = 256;
    if (!GetDefaultPrinterW(name, &n)) {
      err << "ERROR: no printer given and the machine has no default printer\n";
      return 1;
    }
    printer = name;
  }
  std::vector<BYTE> dm = PrinterDevmode(printer, &why);
  if (dm.empty()) {
    err << "ERROR: " << why << "\n";
    return 3;
  }
  if (!ApplySettings(o, &dm, &why)) {
    err << "ERROR: " << why << "\n";
    return 1;
  }
  HDC hdc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(dm.data()));
  if (!hdc) {
    err << "ERROR: no printer DC for the printer (error " << GetLastError() << ")\n";
    return 3;
  }
  std::u16string title = W(o.title.empty() ? BaseName(o.file) : o.title);
  std::u16string output = W(o.output);
  DOCINFOW di{sizeof(DOCINFOW), title.c_str(), output.empty() ? nullptr : output.c_str(), nullptr, 0};
  bool ok = StartDocW(hdc, &di) > 0;
  if (ok) {
    ok = image ? PrintImage(hdc, img, err)
               : PrintText(hdc, title, plat::FromUtf8(std::string(data.begin(), data.end())));
    if (ok) ok = EndDoc(hdc) > 0;
    else AbortDoc(hdc);
  }
  DWORD e = GetLastError();
  DeleteDC(hdc);
  if (!ok) {
    err << "ERROR: printing failed (error " << e << ")\n";
    return 3;
  }
  return 0;
}

}  // namespace vxprintfile
