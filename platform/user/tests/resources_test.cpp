// Bitmaps, icons, cursors, menus and dialogs from a resource library and from files, popup menus
// answered by the test's script, and damaged image files refused.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/user/images.h"
#include "platform/user/tests/recorder.h"
#include "plat/clock.h"
#include "plat/paths.h"
#include "plat/ui_test.h"
#include "win/gdi.h"

namespace {

namespace fs = std::filesystem;
using usertest::Recorder;

constexpr int IDB_STRIPES = 300, IDI_DOT = 301, IDC_POINTER = 302, IDM_TRAY = 303, IDD_PICTURE = 304,
              IDM_TRAYEX = 305;
const fs::path kData = fs::path(VX_USER_TEST_SOURCE_DIR) / "data";

std::vector<std::uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The 32-bit pixels of a bitmap, rows top down.
std::vector<COLORREF> Pixels(HBITMAP bm, LONG w, LONG h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetDIBits(dc, bm, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS), h);
  ReleaseDC(nullptr, dc);
  std::vector<COLORREF> out;
  for (std::uint32_t p : px) out.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  return out;
}

class Resources : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    auto host = plat::HostPath(u"C:\\Vx\\paint_resources.dll");
    fs::create_directories(host->parent_path());
    fs::copy_file(fs::path(VX_USER_TEST_DIR) / "paint_resources.dll", *host, fs::copy_options::overwrite_existing);
    lib_ = LoadLibraryW(u"C:\\Vx\\paint_resources.dll");
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override {
    // The tests' answers see their locals, which are gone by now.
    Recorder::Get().answer = nullptr;
    UserTest::TearDown();
    plat::ui::ClearPopupMenus();
    if (lib_) FreeLibrary(lib_);
  }
  // Puts bytes into a file of the machine and answers its Windows path.
  std::u16string MachineFile(const char16_t* name, const std::vector<std::uint8_t>& bytes) {
    std::u16string path = std::u16string(u"C:\\Vx\\") + name;
    std::ofstream(*plat::HostPath(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  HMODULE lib_ = nullptr;
};

const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

TEST_F(Resources, BitmapsFromTheLibraryAndFromFiles) {
  const std::vector<COLORREF> stripes = {kRed, kRed, kRed, kWhite, kGreen, kGreen, kGreen, kWhite,
                                         kBlue, kBlue, kBlue, kWhite};
  struct Case {
    const char* what;
    std::function<HANDLE()> load;
    WORD bits;
  };
  std::u16string file = MachineFile(u"stripes.bmp", Bytes(kData / "stripes.bmp"));
  const Case cases[] = {
      {"LoadBitmapW", [&] { return LoadBitmapW(lib_, MAKEINTRESOURCEW(IDB_STRIPES)); }, 32},
      {"resource DIB section",
       [&] { return LoadImageW(lib_, MAKEINTRESOURCEW(IDB_STRIPES), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION); }, 24},
      {"file", [&] { return LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE); }, 32},
      {"file DIB section",
       [&] { return LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION); }, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bm = static_cast<HBITMAP>(c.load());
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bm, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(info.bmBitsPixel, c.bits);
    EXPECT_EQ(Pixels(bm, 4, 3), stripes);
    DeleteObject(bm);
  }
  SetLastError(0);
  EXPECT_EQ(LoadBitmapW(lib_, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(Resources, LoadFlagsMapTheColourTable) {
  // A 2 x 1 bitmap of 8 bits per pixel: colour 0 the old 3-D grey, colour 1 dark; the first pixel
  // is colour 1, the second colour 0.
  std::vector<std::uint8_t> file(14 + 40 + 8 + 4, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file.size()));
  put32(10, 14 + 40 + 8);
  put32(14, 40);
  put32(18, 2);
  put32(22, 1);
  file[26] = 1;
  file[28] = 8;
  put32(46, 2);
  const std::uint8_t table[8] = {192, 192, 192, 0, 30, 20, 10, 0};
  std::memcpy(&file[54], table, 8);
  file[62] = 1;
  file[63] = 0;
  std::u16string path = MachineFile(u"grey.bmp", file);
  struct Case {
    UINT flags;
    std::vector<COLORREF> pixels;
  };
  const Case cases[] = {
      {0, {RGB(10, 20, 30), RGB(192, 192, 192)}},
      {LR_LOADMAP3DCOLORS, {RGB(10, 20, 30), GetSysColor(COLOR_BTNFACE)}},
      {LR_LOADTRANSPARENT, {GetSysColor(COLOR_WINDOW), RGB(192, 192, 192)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    auto bm = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | c.flags));
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(Pixels(bm, 2, 1), c.pixels);
    DeleteObject(bm);
  }
  auto mono = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_MONOCHROME));
  ASSERT_NE(mono, nullptr);
  BITMAP info{};
  GetObjectW(mono, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 1);
  DeleteObject(mono);
}

TEST_F(Resources, IconsAndCursorsFromTheLibrary) {
  struct Case {
    int cx, cy;
    UINT flags;
    LONG size;
    COLORREF center;
    LONG ring;
  };
  // dot.ico holds a 16 x 16 blue square in a 4-pixel transparent ring and a 32 x 32 orange one in
  // an 8-pixel ring.
  const Case cases[] = {
      {16, 16, 0, 16, kBlue, 4},
      {32, 32, 0, 32, RGB(255, 128, 0), 8},
      {0, 0, LR_DEFAULTSIZE, 32, RGB(255, 128, 0), 8},
      {18, 18, 0, 18, kBlue, 4},  // the closest image, stretched to the size asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    auto icon = static_cast<HICON>(LoadImageW(lib_, MAKEINTRESOURCEW(IDI_DOT), IMAGE_ICON, c.cx, c.cy, c.flags));
    ASSERT_NE(icon, nullptr);
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    EXPECT_TRUE(ii.fIcon);
    BITMAP mask{};
    GetObjectW(ii.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, c.size);
    EXPECT_EQ(mask.bmHeight, c.size);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    // Drawn over white: the ring lets the white show.
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(GetDC(nullptr), c.size, c.size);
    HGDIOBJ old = SelectObject(mem, target);
    RECT all{0, 0, c.size, c.size};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(DrawIconEx(mem, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    SelectObject(mem, old);
    DeleteDC(mem);
    std::vector<COLORREF> px = Pixels(target, c.size, c.size);
    DeleteObject(target);
    EXPECT_EQ(px[static_cast<std::size_t>(c.size / 2) * c.size + c.size / 2], c.center);
    EXPECT_EQ(px[0], kWhite);
    EXPECT_EQ(px[static_cast<std::size_t>(c.ring - 1) * c.size + c.ring - 1], kWhite);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
  }
  HCURSOR cursor = LoadCursorW(lib_, MAKEINTRESOURCEW(IDC_POINTER));
  ASSERT_NE(cursor, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(cursor, &ii));
  EXPECT_FALSE(ii.fIcon);
  EXPECT_EQ(ii.xHotspot, 5u);
  EXPECT_EQ(ii.yHotspot, 7u);
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
  // LoadIcon's icons are shared: the same handle each time, and DestroyIcon leaves them alive.
  HICON a = LoadIconW(lib_, MAKEINTRESOURCEW(IDI_DOT));
  EXPECT_EQ(LoadIconW(lib_, MAKEINTRESOURCEW(IDI_DOT)), a);
  EXPECT_TRUE(DestroyIcon(a));
  EXPECT_TRUE(GetIconInfo(a, &ii));
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
  for (LPCWSTR id : {IDI_APPLICATION, IDI_WARNING, IDI_ERROR, IDI_INFORMATION, IDI_QUESTION})
    EXPECT_NE(LoadIconW(nullptr, id), nullptr);
  for (LPCWSTR id : {IDC_ARROW, IDC_HAND, IDC_WAIT, IDC_IBEAM}) EXPECT_NE(LoadCursorW(nullptr, id), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(5)), nullptr);
}

TEST_F(Resources, IconFromBitmapsKeepsItsMask) {
  // A 2 x 2 icon: mask set on the left column, colour red on the right.
  const std::uint8_t maskBits[] = {0x80, 0, 0x80, 0};  // rows of one WORD each
  HBITMAP mask = CreateBitmap(2, 2, 1, 1, maskBits);
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateCompatibleBitmap(screen, 2, 2);
  ReleaseDC(nullptr, screen);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, color);
  RECT all{0, 0, 2, 2};
  HBRUSH red = CreateSolidBrush(kRed);
  FillRect(mem, &all, red);
  SelectObject(mem, old);
  ICONINFO ii{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  HBITMAP target = CreateCompatibleBitmap(GetDC(nullptr), 2, 2);
  old = SelectObject(mem, target);
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(mem, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  SelectObject(mem, old);
  EXPECT_EQ(Pixels(target, 2, 2), (std::vector<COLORREF>{kWhite, kRed, kWhite, kRed}));
  for (HGDIOBJ o : std::initializer_list<HGDIOBJ>{mask, color, target, red}) DeleteObject(o);
  DeleteDC(mem);
  DestroyIcon(icon);
}

TEST_F(Resources, DamagedImageFilesAreRefused) {
  std::vector<std::uint8_t> bmp = Bytes(kData / "stripes.bmp"), ico = Bytes(kData / "dot.ico");
  auto patched = [](std::vector<std::uint8_t> b, std::size_t at, std::vector<std::uint8_t> with) {
    std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
    b.resize(n);
    return b;
  };
  struct Case {
    const char* what;
    UINT type;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty bitmap", IMAGE_BITMAP, {}},
      {"bitmap cut in its pixels", IMAGE_BITMAP, cut(bmp, bmp.size() - 10)},
      {"bitmap without BM", IMAGE_BITMAP, patched(bmp, 0, {'X', 'X'})},
      {"bitmap of absurd width", IMAGE_BITMAP, patched(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"empty icon", IMAGE_ICON, {}},
      {"icon of the cursor type", IMAGE_ICON, patched(ico, 2, {2, 0})},
      {"icon listing no images", IMAGE_ICON, patched(ico, 4, {0, 0})},
      {"icon directory past the end", IMAGE_ICON, patched(ico, 4, {0xFF, 0x00})},
      {"icon image outside the file", IMAGE_ICON, patched(ico, 6 + 12, {0xF0, 0xFF, 0xFF, 0x7F})},
      {"icon image shorter than its rows", IMAGE_ICON, patched(ico, 6 + 8, {100, 0, 0, 0})},
      {"icon file cut in its directory", IMAGE_ICON, cut(ico, 30)},
      {"icon image of odd height", IMAGE_ICON, patched(ico, 6 + 32 + 8, {33, 0, 0, 0})},
      {"icon image of five planes", IMAGE_ICON, patched(ico, 6 + 32 + 12, {5, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string path = MachineFile(u"bad.img", c.bytes);
    SetLastError(0);
    // Icons are asked for at 16 x 16, the size of the file's first image.
    int size = c.type == IMAGE_ICON ? 16 : 0;
    EXPECT_EQ(LoadImageW(nullptr, path.c_str(), c.type, size, size, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  // The intact files load, and a file that is not there is not found.
  EXPECT_NE(LoadImageW(nullptr, MachineFile(u"ok.ico", ico).c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE), nullptr);
  SetLastError(0);
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\Vx\\none.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Resources, MenusFromMenuAndMenuExResources) {
  using plat::ui::MenuItem;
  struct Case {
    int id;
    std::u16string popup;
    std::vector<MenuItem> items;
  };
  const Case cases[] = {
      {IDM_TRAY,
       u"Tray",
       {{32771, u"&Open", MFT_STRING, 0, nullptr},
        {0, u"", MFT_SEPARATOR, 0, nullptr},
        {32773, u"&About", MFT_STRING, MFS_CHECKED, nullptr},
        {32774, u"E&xit", MFT_STRING, MF_GRAYED, nullptr}}},
      {IDM_TRAYEX,
       u"Ex",
       {{41, u"One", MFT_STRING, MFS_CHECKED, nullptr},
        {0, u"", MFT_SEPARATOR, 0, nullptr},
        {42, u"Two", MFT_STRING, 0, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HMENU bar = LoadMenuW(lib_, MAKEINTRESOURCEW(c.id));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(plat::ui::MenuItems(bar)[0].text, c.popup);
    HMENU sub = GetSubMenu(bar, 0);
    ASSERT_NE(sub, nullptr);
    std::vector<MenuItem> got = plat::ui::MenuItems(sub);
    ASSERT_EQ(got.size(), c.items.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, c.items[i].id) << i;
      EXPECT_EQ(got[i].text, c.items[i].text) << i;
      EXPECT_EQ(got[i].type, c.items[i].type) << i;
      EXPECT_EQ(got[i].state, c.items[i].state) << i;
    }
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(sub));  // destroyed with its menu
  }
  EXPECT_EQ(LoadMenuW(lib_, MAKEINTRESOURCEW(999)), nullptr);
}

TEST_F(Resources, PopupMenusAreAnsweredByTheScript) {
  HWND owner = TopLevel();
  HMENU bar = LoadMenuW(lib_, MAKEINTRESOURCEW(IDM_TRAY));
  HMENU menu = GetSubMenu(bar, 0);
  EXPECT_TRUE(SetMenuDefaultItem(menu, 0, TRUE));
  EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 32771u);
  struct Case {
    std::optional<UINT> answer;
    UINT flags;
    BOOL result;
    UINT posted;  // the WM_COMMAND id the owner gets, 0 for none
  };
  const Case cases[] = {
      {32771, TPM_RETURNCMD, 32771, 0},
      {32771, TPM_LEFTBUTTON, TRUE, 32771},
      {32774, TPM_RETURNCMD, 0, 0},  // greyed: the user cannot choose it
      {12345, TPM_RETURNCMD, 0, 0},  // not in the menu
      {std::nullopt, TPM_RETURNCMD, 0, 0},
      {0, TPM_LEFTBUTTON, TRUE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or(-1));
    plat::ui::ClearPopupMenus();
    if (c.answer) plat::ui::AnswerPopupMenu(*c.answer);
    Recorder::Get().Take();
    EXPECT_EQ(TrackPopupMenu(menu, c.flags, 10, 20, 0, owner, nullptr), c.result);
    auto init = Recorder::Get().Only({WM_INITMENUPOPUP});
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HMENU>(init[0].wp), menu);
    MSG m;
    UINT posted = 0;
    while (PeekMessageW(&m, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE)) posted = LOWORD(m.wParam);
    EXPECT_EQ(posted, c.posted);
    auto records = plat::ui::PopupMenus();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].x, 10);
    EXPECT_EQ(records[0].items.size(), 4u);
    EXPECT_EQ(records[0].items[0].state, static_cast<UINT>(MFS_DEFAULT));
  }
  // The answer may look at the menu while it is shown; a second menu meanwhile is refused.
  plat::ui::AnswerPopupMenu([&](const plat::ui::PopupMenuRecord& r) -> UINT {
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_POPUP_ALREADY_ACTIVE));
    return r.items[2].id;
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, owner, nullptr), 32773);
  // Items change as the program asks.
  EXPECT_EQ(CheckMenuItem(menu, 32773, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(EnableMenuItem(menu, 32774, MF_ENABLED), MF_GRAYED);
  EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 50, u"Added"));
  MENUITEMINFOW mii{sizeof mii, MIIM_ID | MIIM_STRING, 0, 0, 51, nullptr, nullptr, nullptr, 0,
                    const_cast<LPWSTR>(u"First"), 0, nullptr};
  EXPECT_TRUE(InsertMenuItemW(menu, 0, TRUE, &mii));
  auto items = plat::ui::MenuItems(menu);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].text, u"First");
  EXPECT_EQ(items[5].id, 50u);
  EXPECT_EQ(items[3].state, 0u);
  WCHAR text[8];
  EXPECT_EQ(GetMenuStringW(menu, 32771, text, 8, MF_BYCOMMAND), 5);
  EXPECT_EQ(std::u16string(text), u"&Open");
  plat::ui::AnswerPopupMenu(32774);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 32774);  // enabled now
  DestroyMenu(bar);
  EXPECT_FALSE(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(Resources, DialogFromTheLibraryAndItsPicture) {
  HWND dlg = CreateDialogParamW(lib_, MAKEINTRESOURCEW(IDD_PICTURE), nullptr,
                                [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dlg, nullptr);
  windows_.push_back(dlg);
  ShowWindow(dlg, SW_SHOW);
  RECT wr;
  GetWindowRect(dlg, &wr);
  auto file = fs::temp_directory_path() / ("vx_dialog_" + std::to_string(GetCurrentProcessId()) + ".png");
  ASSERT_TRUE(plat::ui::SavePng(dlg, file.string()));
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, file.string().c_str()));
  img.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  fs::remove(file);
  ASSERT_EQ(static_cast<LONG>(img.width), wr.right - wr.left);
  ASSERT_EQ(static_cast<LONG>(img.height), wr.bottom - wr.top);
  auto at = [&](LONG x, LONG y) {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
    return RGB(p[0], p[1], p[2]);
  };
  // A one-pixel border, the dialog's face, the bitmap static at (2, 2) dialog units and the icon
  // static at (30, 2), 1.5 pixels per unit across and 1.625 down.
  struct Pixel {
    LONG x, y;
    COLORREF color;
  };
  const Pixel pixels[] = {
      {0, 0, RGB(0, 0, 0)},
      {static_cast<LONG>(img.width) - 1, 10, RGB(0, 0, 0)},
      {60, 50, GetSysColor(COLOR_BTNFACE)},
      {1 + 3, 1 + 3, kRed},
      {1 + 3 + 3, 1 + 3, kWhite},
      {1 + 3, 1 + 3 + 2, kBlue},
      {1 + 45 + 16, 1 + 3 + 16, RGB(255, 128, 0)},
      {1 + 45 + 2, 1 + 3 + 2, GetSysColor(COLOR_BTNFACE)},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(at(p.x, p.y), p.color) << p.x << "," << p.y;
  // The template's font reaches the dialog and its controls.
  auto font = reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dlg, 10), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0)), font);
  LOGFONTW lf{};
  ASSERT_TRUE(GetObjectW(font, sizeof lf, &lf));
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Shell Dlg");
  // The bitmap static took its picture's size.
  RECT sr;
  GetWindowRect(GetDlgItem(dlg, 10), &sr);
  EXPECT_EQ(sr.right - sr.left, 4);
  EXPECT_EQ(sr.bottom - sr.top, 3);
}

TEST(IconReader, ImagesOfEveryDepth) {
  // A 2 x 2 image at each depth: pixel (0, 0) red, the others black, the top-right one masked.
  struct Case {
    WORD bpp;
    std::vector<std::uint8_t> colors;  // the colour table
    std::vector<std::uint8_t> rows;    // bottom row first, each DWORD aligned
  };
  const Case cases[] = {
      {1, {0, 0, 0, 0, 0, 0, 255, 0}, {0x00, 0, 0, 0, 0x80, 0, 0, 0}},
      {4, {0, 0, 0, 0, 0, 0, 255, 0}, {0x00, 0, 0, 0, 0x10, 0, 0, 0}},
      {8, {0, 0, 0, 0, 0, 0, 255, 0}, {0, 0, 0, 0, 1, 0, 0, 0}},
      {24, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0}},
      {32, {}, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    BITMAPINFOHEADER h{sizeof h, 2, 4, 1, c.bpp, BI_RGB, 0, 0, 0, static_cast<DWORD>(c.colors.size() / 4), 0};
    std::vector<std::uint8_t> data(reinterpret_cast<std::uint8_t*>(&h), reinterpret_cast<std::uint8_t*>(&h) + sizeof h);
    data.insert(data.end(), c.colors.begin(), c.colors.end());
    data.insert(data.end(), c.rows.begin(), c.rows.end());
    const std::uint8_t mask[] = {0, 0, 0, 0, 0x40, 0, 0, 0};  // top row: the right pixel shows through
    data.insert(data.end(), std::begin(mask), std::end(mask));
    plat::user::IconImage img;
    std::string why;
    ASSERT_TRUE(plat::user::DecodeIconImage(data.data(), data.size(), &img, &why)) << why;
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels, (std::vector<std::uint32_t>{0x00FF0000u, 0, 0, 0}));
    // The 32-bit image has alpha, which wins over its mask: its top-right pixel is transparent.
    EXPECT_EQ(img.mask, (std::vector<std::uint8_t>{0, 1, 0, 0}));
    for (std::size_t n = 0; n < data.size(); ++n)
      EXPECT_FALSE(plat::user::DecodeIconImage(data.data(), n, &img, &why) && c.bpp != 32) << n;
  }
}

}  // namespace
