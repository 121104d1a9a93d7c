// Bitmaps, icons and cursors: LoadBitmap, LoadImage, LoadIcon, LoadCursor from resources and
// files, icons made from bitmaps, and drawing them.
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "plat/resources.h"
#include "platform/gdi/app.h"
#include "platform/user/images.h"
#include "platform/user/paint.h"
#include "win/kernel.h"

namespace plat::user {

namespace {

// The object's address is its handle, for icons and cursors alike. The image is kept beside the
// two bitmaps so that copies and GetIconInfo can build new ones from it.
struct IconObj {
  bool icon = true;
  bool shared = false;
  IconImage image;
  HBITMAP color = nullptr;  // 32-bit DIB section, 0 where the mask is set
  HBITMAP mask = nullptr;   // 1-bit DIB section, 1 where the background shows
};

// The mutex guards both maps. It is recursive because DrawIconEx calls FindIcon, which locks
// again, while already holding it.
struct Images {
  std::recursive_mutex mutex;
  std::unordered_map<HICON, std::unique_ptr<IconObj>> icons;
  // LR_SHARED images by module, type, name and size: one handle each for the process's life.
  std::map<std::tuple<HINSTANCE, UINT, std::u16string, int, int>, HANDLE> shared;
};
// The table is created on first use and never destroyed, so handles can still be looked up while
// static objects are being torn down at exit.
Images& Table() {
  static auto* t = new Images;
  return *t;
}

// An integer resource name is not a pointer to text and must not be read as one. Its low 16 bits
// become a single code unit after the '#', so 32512 gives '#' followed by 0x7F00.
std::u16string NameKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(name)));
  return std::u16string(name);
}

BITMAPINFOHEADER Header(LONG w, LONG h, WORD bpp) {
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b;
  b.biWidth = w;
  // A negative height means rows top down, the order IconImage uses, so pixels can be copied
  // without flipping.
  b.biHeight = -h;
  b.biPlanes = 1;
  b.biBitCount = bpp;
  b.biCompression = BI_RGB;
  return b;
}

// The two bitmaps an icon draws with.
bool MakeBitmaps(IconObj& o) {
  const IconImage& im = o.image;
  void* bits = nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader = Header(im.width, im.height, 32);
  o.color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!o.color) return false;
  // Rows of 32-bit pixels need no padding, so the whole image goes over in one copy; pixels must
  // hold exactly width times height entries.
  std::memcpy(bits, im.pixels.data(), im.pixels.size() * 4);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
  } mono{Header(im.width, im.height, 1), {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  // The two table entries make a 0 bit black and a 1 bit white, which is what the AND step in
  // DrawIconEx relies on.
  o.mask = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!o.mask) {
    // A failure leaves both handles null, so a caller never has half a pair to clean up.
    DeleteObject(o.color);
    o.color = nullptr;
    return false;
  }
  // One-bit rows are padded to 4 bytes: a width of 33 takes 8 bytes.
  std::size_t stride = (static_cast<std::size_t>(im.width) + 31) / 32 * 4;
  auto* m = static_cast<std::uint8_t*>(bits);
  std::memset(m, 0, stride * static_cast<std::size_t>(im.height));
  for (LONG y = 0; y < im.height; ++y)
    for (LONG x = 0; x < im.width; ++x)
      if (im.mask[static_cast<std::size_t>(y) * im.width + x]) m[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return true;
}

// The object is built completely before it enters the table, so no other thread can find an icon
// that still lacks its bitmaps. On failure nothing is registered and the last error is set.
HICON NewIcon(IconImage image, bool icon, bool shared) {
  auto o = std::make_unique<IconObj>();
  o->icon = icon;
  o->shared = shared;
  o->image = std::move(image);
  if (!MakeBitmaps(*o)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The address has to be taken before the move, which empties the pointer; the object itself
  // stays where it is.
  auto h = reinterpret_cast<HICON>(o.get());
  std::lock_guard lock(Table().mutex);
  Table().icons[h] = std::move(o);
  return h;
}

// The handle is only compared as a key and not followed, so a stale or made-up value gives null.
// The table still owns what is returned, and DestroyIcon ends its life.
IconObj* FindIcon(HICON h) {
  std::lock_guard lock(Table().mutex);
  auto it = Table().icons.find(h);
  return it == Table().icons.end() ? nullptr : it->second.get();
}

std::optional<std::vector<std::uint8_t>> ReadMachineFile(LPCWSTR path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  // Image files are small; anything past 64 MB is refused rather than read.
  if (!GetFileSizeEx(f, &size) || size.QuadPart > (64ll << 20)) {
    // The file is closed first so that the error set next is the one the caller sees.
    CloseHandle(f);
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  // An empty file succeeds with no bytes, and the decoder then refuses it. The 64 MB limit also
  // makes the size fit the DWORD that ReadFile takes.
  BOOL ok = data.empty() || ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
  CloseHandle(f);
  if (!ok) return std::nullopt;
  // A read may return less than the size asked for before, and cutting the buffer keeps the unread
  // tail from passing as file data.
  data.resize(got);
  return data;
}

// A BITMAP resource is a .bmp without its file header: put one in front for the decoder.
std::vector<std::uint8_t> WithFileHeader(const BYTE* data, DWORD size) {
  std::uint32_t offBits = 14;
  if (size >= 4) {
    std::uint32_t hsize = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    offBits += hsize;
    // The 12-byte header has three-byte colours and no colour count, so at 8 bits its table always
    // takes 768 bytes.
    if (hsize == 12 && size >= 12) {
      unsigned bpp = data[10] | (data[11] << 8);
      if (bpp <= 8) offBits += 3u << bpp;
    } else if (hsize >= 40 && size >= 36) {
      unsigned bpp = data[14] | (data[15] << 8);
      std::uint32_t compression = data[16] | (data[17] << 8) | (data[18] << 16) | (static_cast<std::uint32_t>(data[19]) << 24);
      std::uint32_t used = data[32] | (data[33] << 8) | (data[34] << 16) | (static_cast<std::uint32_t>(data[35]) << 24);
      // A count of zero or one too big for the depth is taken as a full table.
      if (bpp <= 8) offBits += 4 * (used && used <= (1u << bpp) ? used : (1u << bpp));
      else if (used <= 256) offBits += 4 * used;
      // The three masks follow a 40-byte header as separate data; longer headers hold them inside,
      // where hsize has already counted them.
      if (hsize == 40 && compression == BI_BITFIELDS) offBits += 12;
    }
  }
  std::vector<std::uint8_t> file(14 + static_cast<std::size_t>(size));
  std::uint32_t total = static_cast<std::uint32_t>(file.size());
  file[0] = 'B';
  file[1] = 'M';
  std::memcpy(&file[2], &total, 4);
  std::memcpy(&file[10], &offBits, 4);
  if (size) std::memcpy(&file[14], data, size);
  return file;
}

// LR_LOADTRANSPARENT and LR_LOADMAP3DCOLORS rewrite the colour table of a bitmap that has one: the
// colour of the first pixel becomes the window colour; the three greys of the old 3-D look become
// the system's shadow, face and light colours.
void MapColours(gdi::Dib& dib, UINT flags) {
  auto& h = *reinterpret_cast<BITMAPINFOHEADER*>(dib.info.data());
  if (h.biBitCount > 8 || !(flags & (LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS))) return;
  std::size_t count = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
  // The table must lie wholly inside the info block before it is written through; otherwise the
  // bitmap keeps its colours.
  if (h.biSize + count * 4 > dib.info.size()) return;
  auto* table = reinterpret_cast<RGBQUAD*>(dib.info.data() + h.biSize);
  // COLORREF keeps red in its low byte while RGBQUAD begins with blue, hence the reordering.
  auto put = [](RGBQUAD& q, COLORREF c) { q = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; };
  // The greys are mapped first, so when both flags are given the first pixel's entry ends as the
  // window colour even if it was one of them.
  if (flags & LR_LOADMAP3DCOLORS)
    for (std::size_t i = 0; i < count; ++i) {
      COLORREF c = RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
      if (c == RGB(128, 128, 128)) put(table[i], GetSysColor(COLOR_BTNSHADOW));
      else if (c == RGB(192, 192, 192)) put(table[i], GetSysColor(COLOR_BTNFACE));
      else if (c == RGB(223, 223, 223)) put(table[i], GetSysColor(COLOR_3DLIGHT));
    }
  if ((flags & LR_LOADTRANSPARENT) && !dib.bits.empty()) {
    unsigned first = dib.bits[0];
    // The first pixel sits in the high bits of the first byte: 0xA3 at 4 bits is index 10, and
    // 0x80 at 1 bit is index 1.
    if (h.biBitCount == 4) first >>= 4;
    else if (h.biBitCount == 1) first >>= 7;
    if (first < count) put(table[first], GetSysColor(COLOR_WINDOW));
  }
}

// Decodes a whole .bmp and builds one of three kinds of bitmap. LR_MONOCHROME is tested first, so
// it wins over LR_CREATEDIBSECTION, and with neither flag the result suits the screen. The colours
// are mapped before any of them is made, so all three see the new table.
HBITMAP BitmapFromFile(const std::vector<std::uint8_t>& file, UINT flags) {
  bool dibSection = (flags & LR_CREATEDIBSECTION) != 0;
  gdi::Dib dib;
  std::string why;
  if (!gdi::DecodeBmp(file.data(), file.size(), &dib, &why)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  MapColours(dib, flags);
  const BITMAPINFOHEADER& h = dib.Info()->bmiHeader;
  // The height is negative for rows stored top down, but the bitmap calls below need the plain row
  // count.
  LONG w = h.biWidth, ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (flags & LR_MONOCHROME) {
    HDC screen = GetDC(nullptr);
    HBITMAP bm = CreateBitmap(w, ht, 1, 1, nullptr);
    // The bitmap is deleted when its pixels can't be set, so a caller gets a filled bitmap or
    // null.
    if (bm && !SetDIBits(screen, bm, 0, static_cast<UINT>(ht), dib.bits.data(), dib.Info(), DIB_RGB_COLORS)) {
      DeleteObject(bm);
      bm = nullptr;
    }
    ReleaseDC(nullptr, screen);
    return bm;
  }
  if (dibSection) {
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, dib.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bm) return nullptr;
    // The copy is held to the smaller of the decoded bytes and the stated image size; a stated
    // size of 0 means all the decoded bytes.
    std::memcpy(bits, dib.bits.data(), std::min<std::size_t>(dib.bits.size(), h.biSizeImage ? h.biSizeImage : dib.bits.size()));
    return bm;
  }
  // A bitmap of the screen's kind, 32 bits per pixel.
  HDC screen = GetDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(screen, w, ht);
  if (bm && !SetDIBits(screen, bm, 0, static_cast<UINT>(ht), dib.bits.data(), dib.Info(), DIB_RGB_COLORS)) {
    DeleteObject(bm);
    bm = nullptr;
  }
  ReleaseDC(nullptr, screen);
  return bm;
}

// With LR_LOADFROMFILE the name is a path and the module is not used. A resource gets a file
// header first, so both ways end in the same decoder.
HBITMAP LoadBitmapImage(HINSTANCE inst, LPCWSTR name, UINT flags) {
  if (flags & LR_LOADFROMFILE) {
    auto file = ReadMachineFile(name);
    if (!file) return nullptr;
    return BitmapFromFile(*file, flags);
  }
  auto res = plat::FindResourceBytes(inst, RT_BITMAP, name);
  if (!res) return nullptr;
  return BitmapFromFile(WithFileHeader(res->data, res->size), flags);
}

// The system's icons and cursors: plain, distinct pictures (a disk in the icon's colour).
IconImage SystemImage(WORD id, bool icon) {
  IconImage im;
  im.width = im.height = 32;
  im.pixels.assign(32 * 32, 0);
  // The picture starts fully transparent, and the loop opens just the pixels inside the shape. The
  // hot spot keeps its default of 0, 0, which is the tip of the cursor's triangle.
  im.mask.assign(32 * 32, 1);
  std::uint32_t color = 0x00FFFFFF;
  switch (id) {
    case 32513: color = 0x00E02020; break;  // hand / error: red
    case 32514: color = 0x002050E0; break;  // question: blue
    case 32515: color = 0x00F0C000; break;  // exclamation / warning: yellow
    case 32516: color = 0x002080F0; break;  // asterisk / information: light blue
    default: color = 0x00C0C0C0; break;
  }
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int dx = x - 15, dy = y - 15;
      // The disk has radius 15 around 15, 15. The cursor is a triangle whose slanted side is the
      // diagonal x = y: 5, 10 lies inside and 10, 5 does not.
      bool inside = icon ? dx * dx + dy * dy <= 15 * 15 : (x <= 12 && y <= 20 && x <= y);
      if (!inside) continue;
      // The disk's outline is the ring from 14 to 15 pixels out: 29, 15 is at distance 14 and
      // black, while 28, 15 takes the colour. The colour chosen above has no effect on a cursor.
      bool edge = icon ? dx * dx + dy * dy >= 14 * 14 : (x == 0 || x == y || y == 20);
      im.pixels[y * 32 + x] = edge ? 0 : (icon ? color : 0x00FFFFFF);
      im.mask[y * 32 + x] = 0;
    }
  return im;
}

// These names count as system images only when no module is given, which LoadIconImage checks; a
// module may use the same numbers for its own resources.
bool SystemId(LPCWSTR name, bool icon) {
  if (!IS_INTRESOURCE(name)) return false;
  auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  if (icon) return id >= 32512 && id <= 32518;
  return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651);
}

// The image of a group resource closest to cx by cy, deeper colours first.
std::optional<IconImage> ResourceIcon(HINSTANCE inst, LPCWSTR name, bool icon, int cx, int cy) {
  auto group = plat::FindResourceBytes(inst, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR, name);
  if (!group) return std::nullopt;
  const BYTE* d = group->data;
  auto u16 = [](const BYTE* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); };
  // An empty directory is refused here, so the loop below always finds an entry and best is never
  // -1 afterwards.
  if (group->size < 6 || u16(d + 2) != (icon ? 1u : 2u) || !u16(d + 4) || 6 + 14ull * u16(d + 4) > group->size) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  unsigned count = u16(d + 4);
  int best = -1;
  long bestScore = 0;
  for (unsigned i = 0; i < count; ++i) {
    const BYTE* e = d + 6 + 14 * i;
    // Group entries for cursors hold 16-bit sides and a height that counts the mask rows too, so
    // 32 by 64 means a 32 by 32 cursor. Icon entries use one byte each, with 0 for 256.
    long w = icon ? (e[0] ? e[0] : 256) : u16(e), h = icon ? (e[1] ? e[1] : 256) : u16(e + 2) / 2;
    long bits = u16(e + 6);
    long score = (std::labs(w - cx) + std::labs(h - cy)) * 64 - bits;
    // The first entry is always taken and later ones must score strictly lower, so a tie goes to
    // the earlier entry.
    if (best < 0 || score < bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
    }
  }
  // An entry is 14 bytes here, against 16 in a file, because it ends in a 16-bit resource id where
  // the file has a 32-bit offset.
  WORD id = static_cast<WORD>(u16(d + 6 + 14 * best + 12));
  // Passing the group's language asks for the image in the language its directory was found in.
  auto image = plat::FindResourceBytes(inst, icon ? RT_ICON : RT_CURSOR, MAKEINTRESOURCEW(id), group->language);
  if (!image) return std::nullopt;
  const BYTE* bits = image->data;
  DWORD size = image->size;
  DWORD hotX = 0, hotY = 0;
  // A cursor resource puts its hot spot in four bytes ahead of the image; they have to be stepped
  // over or the decoder would read them as the header size.
  if (!icon) {
    if (size < 4) {
      SetLastError(ERROR_INVALID_DATA);
      return std::nullopt;
    }
    hotX = u16(bits);
    hotY = u16(bits + 2);
    bits += 4;
    size -= 4;
  }
  IconImage im;
  std::string why;
  if (!DecodeIconImage(bits, size, &im, &why)) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  // Decoding clears the hot spot, so it is filled in afterwards and held inside the image.
  im.hotX = std::min<DWORD>(hotX, static_cast<DWORD>(im.width - 1));
  im.hotY = std::min<DWORD>(hotY, static_cast<DWORD>(im.height - 1));
  return im;
}

HANDLE LoadIconImage(HINSTANCE inst, LPCWSTR name, bool icon, int cx, int cy, UINT flags) {
  int sysX = GetSystemMetrics(icon ? SM_CXICON : SM_CXCURSOR), sysY = GetSystemMetrics(icon ? SM_CYICON : SM_CYCURSOR);
  bool defaultSize = (flags & LR_DEFAULTSIZE) != 0;
  // These sizes only choose among the stored images; the size of the result is settled further
  // down.
  int wantX = cx ? cx : sysX, wantY = cy ? cy : sysY;
  std::optional<IconImage> im;
  if (!inst && SystemId(name, icon) && !(flags & LR_LOADFROMFILE)) {
    im = SystemImage(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), icon);
    // A system image belongs to no caller, so it is marked shared even when the flag was not
    // given, and DestroyIcon then leaves it alone.
    flags |= LR_SHARED;
  } else if (flags & LR_LOADFROMFILE) {
    auto file = ReadMachineFile(name);
    if (!file) return nullptr;
    IconImage decoded;
    std::string why;
    if (!DecodeIconFile(file->data(), file->size(), !icon, wantX, wantY, &decoded, &why)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    im = std::move(decoded);
  } else {
    im = ResourceIcon(inst, name, icon, wantX, wantY);
    if (!im) return nullptr;
  }
  // Without a size asked for and without LR_DEFAULTSIZE the image keeps its own size.
  LONG outX = cx ? cx : (defaultSize ? sysX : im->width), outY = cy ? cy : (defaultSize ? sysY : im->height);
  return NewIcon(ScaleIcon(*im, outX, outY), icon, (flags & LR_SHARED) != 0);
}

}  // namespace

// Cursors live in the same table, so a cursor handle is accepted as well.
bool IsIcon(HICON icon) { return FindIcon(icon) != nullptr; }

BOOL DrawIconTo(HDC hdc, int x, int y, HICON icon, int cx, int cy) {
  return DrawIconEx(hdc, x, y, icon, cx, cy, 0, nullptr, DI_NORMAL);
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

// Bitmaps, icons and cursors all load through here. A shared request is looked up first, then
// loaded without holding the lock, then entered in the shared map, where a second check settles
// races between threads.
HANDLE WINAPI LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The key holds the sizes as asked for, not as loaded, so a request for 0 by 0 and one for 32 by
  // 32 are kept apart even if the pictures match.
  std::tuple<HINSTANCE, UINT, std::u16string, int, int> key{inst, type, NameKey(name), cx, cy};
  bool shared = (flags & LR_SHARED) && !(flags & LR_LOADFROMFILE);
  if (shared) {
    std::lock_guard lock(Table().mutex);
    auto it = Table().shared.find(key);
    if (it != Table().shared.end()) return it->second;
  }
  HANDLE h = type == IMAGE_BITMAP ? static_cast<HANDLE>(LoadBitmapImage(inst, name, flags))
                                  : LoadIconImage(inst, name, type == IMAGE_ICON, cx, cy, flags);
  // The second test catches the system images, which LoadIconImage marks shared by itself, so
  // repeated loads of one give the same handle.
  if (h && (shared || (type != IMAGE_BITMAP && FindIcon(static_cast<HICON>(h))->shared))) {
    std::lock_guard lock(Table().mutex);
    auto [it, added] = Table().shared.emplace(key, h);
    if (!added && it->second != h) {
      // Another thread loaded it meanwhile: keep the first.
      if (type == IMAGE_BITMAP) DeleteObject(h);
      else Table().icons.erase(static_cast<HICON>(h));
      return it->second;
    }
  }
  return h;
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE inst, LPCWSTR name) {
  if (!inst) {
    // The system's OBM_ bitmaps are not part of this machine.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HBITMAP>(LoadImageW(inst, name, IMAGE_BITMAP, 0, 0, 0));
}

HICON WINAPI LoadIconW(HINSTANCE inst, LPCWSTR name) {
  // The result is shared: later calls with the same module and name return the same handle, and
  // DestroyIcon on it reports success without freeing it.
  return static_cast<HICON>(LoadImageW(inst, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HCURSOR WINAPI LoadCursorW(HINSTANCE inst, LPCWSTR name) {
  return static_cast<HCURSOR>(LoadImageW(inst, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

// The pixels are read out of the caller's bitmaps and new ones are built from them, so the caller
// still owns and must delete its own two.
HICON WINAPI CreateIconIndirect(PICONINFO ii) {
  if (!ii || !ii->hbmMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BITMAP mask{};
  if (!GetObjectW(ii->hbmMask, sizeof mask, &mask)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Without a colour bitmap the mask is twice as high: AND rows on top, XOR rows below.
  LONG w = mask.bmWidth, h = ii->hbmColor ? mask.bmHeight : mask.bmHeight / 2;
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HDC screen = GetDC(nullptr);
  // Reading at 32 bits turns a bitmap of any depth into one value per pixel, top row first. Fewer
  // rows than asked for counts as failure.
  auto read = [&](HBITMAP bm, LONG rows, std::vector<std::uint32_t>& out) {
    BITMAPINFO bi{};
    bi.bmiHeader = Header(w, rows, 32);
    out.assign(static_cast<std::size_t>(w) * rows, 0);
    return GetDIBits(screen, bm, 0, static_cast<UINT>(rows), out.data(), &bi, DIB_RGB_COLORS) == rows;
  };
  std::vector<std::uint32_t> maskPx, colorPx;
  // A mask without a colour bitmap is read at its full double height so that the lower half can
  // supply the colours.
  bool ok = read(ii->hbmMask, ii->hbmColor ? h : 2 * h, maskPx) && (!ii->hbmColor || read(ii->hbmColor, h, colorPx));
  ReleaseDC(nullptr, screen);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  IconImage im;
  im.width = w;
  im.height = h;
  // An icon's hot spot is its centre whatever the caller passed; a cursor's is held inside the
  // image.
  im.hotX = ii->fIcon ? static_cast<DWORD>(w / 2) : std::min<DWORD>(ii->xHotspot, static_cast<DWORD>(w - 1));
  im.hotY = ii->fIcon ? static_cast<DWORD>(h / 2) : std::min<DWORD>(ii->yHotspot, static_cast<DWORD>(h - 1));
  std::size_t n = static_cast<std::size_t>(w) * h;
  im.pixels.resize(n);
  im.mask.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    bool clear = (maskPx[i] & 0x00FFFFFF) != 0;
    // For a 32 by 32 mask-only icon n is 1024, so pixel 0 takes its transparency from entry 0 and
    // its colour from entry 1024.
    std::uint32_t c = ii->hbmColor ? colorPx[i] : maskPx[n + i];
    im.mask[i] = clear ? 1 : 0;
    im.pixels[i] = clear ? 0 : (c & 0x00FFFFFF);
  }
  return NewIcon(std::move(im), ii->fIcon != FALSE, false);
}

HICON WINAPI CopyIcon(HICON icon) {
  IconObj* o = FindIcon(icon);
  if (!o) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return nullptr;
  }
  // The copy is never shared, so it can be destroyed even when the icon it came from can't.
  return NewIcon(o->image, o->icon, false);
}

BOOL WINAPI DestroyIcon(HICON icon) {
  // The object is moved out of the table under the lock and its bitmaps are deleted after the lock
  // is released, so the handle is already unknown to other threads by then.
  std::unique_ptr<IconObj> gone;
  {
    std::lock_guard lock(Table().mutex);
    auto it = Table().icons.find(icon);
    if (it == Table().icons.end()) {
      SetLastError(ERROR_INVALID_ICON_HANDLE);
      return FALSE;
    }
    if (it->second->shared) return TRUE;  // the module's own: it stays
    gone = std::move(it->second);
    Table().icons.erase(it);
  }
  // IconObj has no destructor that frees bitmaps, so they must be deleted here before the object
  // goes.
  DeleteObject(gone->color);
  DeleteObject(gone->mask);
  return TRUE;
}

BOOL WINAPI DestroyCursor(HCURSOR cursor) {
  // The check is made here only so that a bad handle reports the cursor error code and not the
  // icon one.
  if (!FindIcon(cursor)) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  return DestroyIcon(cursor);
}

BOOL WINAPI GetIconInfo(HICON icon, PICONINFO out) {
  IconObj* o = FindIcon(icon);
  if (!o) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller gets fresh bitmaps that it must delete itself. Handing out the icon's own would let
  // that deletion break later drawing.
  IconObj copy;
  copy.image = o->image;
  if (!MakeBitmaps(copy)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  out->fIcon = o->icon ? TRUE : FALSE;
  out->xHotspot = o->icon ? static_cast<DWORD>(o->image.width / 2) : o->image.hotX;
  out->yHotspot = o->icon ? static_cast<DWORD>(o->image.height / 2) : o->image.hotY;
  out->hbmColor = copy.color;
  out->hbmMask = copy.mask;
  return TRUE;
}

BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH flicker, UINT flags) {
  HBITMAP color, mask;
  LONG w, h;
  {
    // The handles and sizes are copied under the lock so that drawing doesn't need the object or
    // hold up other threads.
    std::lock_guard lock(Table().mutex);
    IconObj* o = FindIcon(icon);
    if (!o) {
      SetLastError(ERROR_INVALID_ICON_HANDLE);
      return FALSE;
    }
    color = o->color;
    mask = o->mask;
    w = o->image.width;
    h = o->image.height;
  }
  // A size of 0 means the icon's own size, or the system's icon size with DI_DEFAULTSIZE; each
  // axis is decided separately.
  if (!cx) cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : w;
  if (!cy) cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : h;
  // DI_NORMAL is the mask and image bits together, so asking for neither draws both.
  if (!(flags & DI_NORMAL)) flags |= DI_NORMAL;
  HDC mem = CreateCompatibleDC(hdc);
  if (!mem) return FALSE;
  // A one-bit source may be converted with the target's text and background colours, so these are
  // set to agree with the mask's table: 0 is black and 1 is white. The caller's colours are put
  // back at the end.
  COLORREF oldText = SetTextColor(hdc, RGB(0, 0, 0)), oldBk = SetBkColor(hdc, RGB(255, 255, 255));
  BOOL ok = TRUE;
  if (flicker) {
    // Drawn over the brush in the caller's DC, as the flicker-free path leaves it.
    RECT r{x, y, x + cx, y + cy};
    FillRect(hdc, &r, flicker);
  }
  HGDIOBJ old = SelectObject(mem, mask);
  // AND with the mask blackens the target where the icon is opaque and leaves the rest as it was.
  if (flags & DI_MASK) ok = StretchBlt(hdc, x, y, cx, cy, mem, 0, 0, w, h, SRCAND);
  if (ok && (flags & DI_IMAGE)) {
    SelectObject(mem, color);
    // After the mask step XOR puts the colour onto black, and the zeros of transparent pixels
    // change nothing. Without that step the image is copied as it is, so transparent pixels come
    // out black.
    ok = StretchBlt(hdc, x, y, cx, cy, mem, 0, 0, w, h, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
  }
  // The bitmap is taken out of the memory DC before the DC is deleted, as it belongs to the icon
  // and will be drawn again.
  SelectObject(mem, old);
  DeleteDC(mem);
  SetTextColor(hdc, oldText);
  SetBkColor(hdc, oldBk);
  return ok;
}

BOOL WINAPI DrawIcon(HDC hdc, int x, int y, HICON icon) {
  // Zero sizes with DI_DEFAULTSIZE draw at the system's icon size, whatever size the image has.
  return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

}  // extern "C"
