// Device contexts, their capabilities and mapping, objects and their selection rules, regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/gdi/tests/app_testing.h"
#include "win/gdi.h"

namespace {

using apptest::Canvas;

class AppScreenCaps : public plat::MachineTest {};

TEST_F(AppScreenCaps, ComeFromTheMachineSettings) {
  HDC def = GetDC(nullptr);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(GetDeviceCaps(def, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(def, HORZRES), 1920);
  EXPECT_EQ(GetDeviceCaps(def, VERTRES), 1080);
  EXPECT_EQ(ReleaseDC(nullptr, def), 1);

  ASSERT_TRUE(plat::SetMachineSetting("screen.dpi", "120"));
  ASSERT_TRUE(plat::SetMachineSetting("screen.width", "800"));
  ASSERT_TRUE(plat::SetMachineSetting("screen.height", "600"));
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(screen, nullptr);
  HDC mem = CreateCompatibleDC(screen);
  struct Case {
    int index, value;
  };
  const Case cases[] = {{LOGPIXELSX, 120}, {LOGPIXELSY, 120}, {HORZRES, 800},  {VERTRES, 600},
                        {BITSPIXEL, 32},   {PLANES, 1},       {NUMCOLORS, -1}, {HORZSIZE, 169},
                        {TECHNOLOGY, DT_RASDISPLAY}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetDeviceCaps(screen, c.index), c.value) << c.index;
    EXPECT_EQ(GetDeviceCaps(mem, c.index), c.value) << c.index;
  }
  EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_STRETCHDIB);
  EXPECT_EQ(GetDeviceCaps(reinterpret_cast<HDC>(static_cast<ULONG_PTR>(0x1234)), LOGPIXELSX), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(DeleteDC(mem));
  EXPECT_TRUE(DeleteDC(screen));
  // A printer DC needs the spooler's host.
  EXPECT_EQ(CreateDCW(u"WINSPOOL", u"Varnex V7200", nullptr, nullptr), nullptr);
}

TEST(AppMapping, LogicalToDevice) {
  struct Case {
    const char* name;
    int mode;
    SIZE win, vp;
    POINT winOrg, vpOrg;
    POINT in, out;
  };
  // The canvas DC runs at the screen's 96 dpi.
  const Case cases[] = {
      {"text", MM_TEXT, {0, 0}, {0, 0}, {10, 20}, {3, 4}, {15, 25}, {8, 9}},
      {"anisotropic", MM_ANISOTROPIC, {100, 100}, {50, -200}, {0, 0}, {10, 300}, {40, 30}, {30, 240}},
      {"isotropic keeps the smaller scale", MM_ISOTROPIC, {100, 100}, {50, 200}, {0, 0}, {0, 0}, {40, 30}, {20, 15}},
      {"lometric is a tenth of a millimetre, y up", MM_LOMETRIC, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {254, -508}, {96, 192}},
      {"twips", MM_TWIPS, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1440, 720}, {96, -48}},
  };
  for (const Case& c : cases) {
    Canvas cv(4, 4);
    SetMapMode(cv.dc(), c.mode);
    if (c.win.cx) SetWindowExtEx(cv.dc(), c.win.cx, c.win.cy, nullptr);
    if (c.vp.cx) SetViewportExtEx(cv.dc(), c.vp.cx, c.vp.cy, nullptr);
    SetWindowOrgEx(cv.dc(), c.winOrg.x, c.winOrg.y, nullptr);
    SetViewportOrgEx(cv.dc(), c.vpOrg.x, c.vpOrg.y, nullptr);
    POINT p = c.in;
    ASSERT_TRUE(LPtoDP(cv.dc(), &p, 1)) << c.name;
    EXPECT_EQ(p.x, c.out.x) << c.name;
    EXPECT_EQ(p.y, c.out.y) << c.name;
    ASSERT_TRUE(DPtoLP(cv.dc(), &p, 1)) << c.name;
    EXPECT_EQ(p.x, c.in.x) << c.name;
    EXPECT_EQ(p.y, c.in.y) << c.name;
  }
}

TEST(AppMapping, FixedModesIgnoreExtentsAndWorldTransformNeedsAdvancedMode) {
  Canvas cv(4, 4);
  SetMapMode(cv.dc(), MM_LOENGLISH);
  SIZE old{};
  EXPECT_TRUE(SetWindowExtEx(cv.dc(), 7, 7, &old));
  SIZE now{};
  GetWindowExtEx(cv.dc(), &now);
  EXPECT_EQ(now.cx, 100);
  SetMapMode(cv.dc(), MM_TEXT);
  XFORM shift{2, 0, 0, 3, 5, 1};
  EXPECT_FALSE(SetWorldTransform(cv.dc(), &shift));
  EXPECT_EQ(SetGraphicsMode(cv.dc(), GM_ADVANCED), GM_COMPATIBLE);
  EXPECT_TRUE(SetWorldTransform(cv.dc(), &shift));
  POINT p{10, 10};
  LPtoDP(cv.dc(), &p, 1);
  EXPECT_EQ(p.x, 25);
  EXPECT_EQ(p.y, 31);
  EXPECT_EQ(SetGraphicsMode(cv.dc(), GM_COMPATIBLE), 0);  // not with a transform in place
  EXPECT_TRUE(ModifyWorldTransform(cv.dc(), nullptr, MWT_IDENTITY));
  EXPECT_EQ(SetGraphicsMode(cv.dc(), GM_COMPATIBLE), GM_ADVANCED);
}

TEST(AppObjects, SelectionAndDeletionFollowWindows) {
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateBitmap(8, 2, 1, 1, nullptr);
  ASSERT_NE(bm, nullptr);
  HGDIOBJ first = SelectObject(a, bm);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetObjectType(first), static_cast<DWORD>(OBJ_BITMAP));
  EXPECT_EQ(SelectObject(b, bm), nullptr);  // in one DC at a time
  EXPECT_FALSE(DeleteObject(bm));            // a selected bitmap stays
  EXPECT_EQ(GetObjectType(bm), static_cast<DWORD>(OBJ_BITMAP));

  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HGDIOBJ stockPen = SelectObject(a, pen);
  EXPECT_EQ(stockPen, GetStockObject(BLACK_PEN));
  EXPECT_TRUE(DeleteObject(pen));  // goes once it is deselected
  EXPECT_EQ(GetCurrentObject(a, OBJ_PEN), pen);
  EXPECT_EQ(SelectObject(a, stockPen), pen);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));

  EXPECT_EQ(SelectObject(a, first), bm);
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_EQ(GetObjectType(bm), 0u);
  EXPECT_EQ(GetObjectType(a), static_cast<DWORD>(OBJ_MEMDC));
  DeleteDC(a);
  DeleteDC(b);
}

TEST(AppObjects, GetObjectDescribesWhatWasCreated) {
  struct Case {
    int bpp;
    LONG height;
    LONG widthBytes;
  };
  for (const Case& c : {Case{1, 3, 4}, Case{4, -3, 4}, Case{8, 3, 8}, Case{24, -3, 16}, Case{32, 3, 20}}) {
    apptest::Gray8Info info = apptest::GrayInfo(5, c.height);
    info.h.biBitCount = static_cast<WORD>(c.bpp);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr) << c.bpp;
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(dib, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 5);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmBitsPixel, c.bpp);
    EXPECT_EQ(bm.bmWidthBytes, c.widthBytes) << c.bpp;
    EXPECT_EQ(bm.bmBits, bits);
    DeleteObject(dib);
  }
  HFONT f = CreateFontW(-13, 0, 900, 0, FW_BOLD, TRUE, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  LOGFONTW lf{};
  ASSERT_EQ(GetObjectW(f, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -13);
  EXPECT_EQ(lf.lfEscapement, 900);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfFaceName[0], u'A');
  DeleteObject(f);
  BITMAPINFO rle{};
  rle.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 4, 1, 8, BI_RLE8, 0, 0, 0, 0, 0};
  EXPECT_EQ(CreateDIBSection(nullptr, &rle, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST(AppRegions, CombineAndHitTest) {
  struct Case {
    int mode;
    int type;
    RECT box;
    std::vector<std::pair<POINT, bool>> hits;
  };
  // a = (0,0)-(10,10), b = (5,5)-(15,15)
  const Case cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {{{5, 5}, true}, {{4, 5}, false}, {{9, 9}, true}, {{10, 9}, false}}},
      {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {{{0, 0}, true}, {{14, 14}, true}, {{12, 2}, false}}},
      {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {{{7, 7}, false}, {{2, 2}, true}, {{12, 12}, true}}},
      {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {{{7, 7}, false}, {{7, 2}, true}, {{2, 7}, true}}},
      {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, {{{9, 9}, true}, {{10, 10}, false}}},
  };
  for (const Case& c : cases) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.type) << c.mode;
    RECT box{};
    EXPECT_EQ(GetRgnBox(d, &box), c.type);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.bottom, c.box.bottom);
    for (const auto& h : c.hits) EXPECT_EQ(PtInRegion(d, h.first.x, h.first.y) != FALSE, h.second) << c.mode;
    for (HRGN r : {a, b, d}) DeleteObject(r);
  }
  HRGN x = CreateRectRgn(0, 0, 4, 4), y = CreateRectRgn(0, 0, 4, 2), z = CreateRectRgn(0, 2, 4, 4);
  HRGN u = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(u, y, z, RGN_OR), SIMPLEREGION);  // two halves join into one rectangle
  EXPECT_TRUE(EqualRgn(u, x));
  EXPECT_EQ(CombineRgn(u, y, z, 9), ERROR);
  for (HRGN r : {x, y, z, u}) DeleteObject(r);
}

TEST(AppSaveRestore, BringsBackAttributesObjectsAndClip) {
  Canvas cv(8, 4);
  HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
  int level = SaveDC(cv.dc());
  EXPECT_EQ(level, 1);
  SelectObject(cv.dc(), red);
  SetTextColor(cv.dc(), RGB(9, 9, 9));
  SetMapMode(cv.dc(), MM_LOMETRIC);
  IntersectClipRect(cv.dc(), 0, 0, 2, 2);
  EXPECT_EQ(SaveDC(cv.dc()), 2);
  SetBkMode(cv.dc(), TRANSPARENT);
  EXPECT_TRUE(RestoreDC(cv.dc(), -1));
  EXPECT_EQ(GetBkMode(cv.dc()), OPAQUE);
  EXPECT_EQ(GetMapMode(cv.dc()), MM_LOMETRIC);
  EXPECT_TRUE(RestoreDC(cv.dc(), 1));
  EXPECT_EQ(GetTextColor(cv.dc()), 0u);
  EXPECT_EQ(GetMapMode(cv.dc()), MM_TEXT);
  EXPECT_EQ(GetCurrentObject(cv.dc(), OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  RECT box{};
  EXPECT_EQ(GetClipBox(cv.dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 8);
  EXPECT_FALSE(RestoreDC(cv.dc(), 1));  // nothing saved any more
  EXPECT_TRUE(DeleteObject(red));
}

TEST(AppSystemColours, ClassicValues) {
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(51, 153, 255));
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), RGB(109, 109, 109));
  HBRUSH b = GetSysColorBrush(COLOR_BTNFACE);
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectW(b, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(240, 240, 240));
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(GetObjectType(b), static_cast<DWORD>(OBJ_BRUSH));
}

}  // namespace

namespace {

struct Seen {
  std::vector<std::u16string> faces, styles;
  std::vector<LONG> heights;
  int stopAfter = 1000;
};

int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM lp) {
  auto* seen = reinterpret_cast<Seen*>(lp);
  const auto* elf = reinterpret_cast<const ENUMLOGFONTEXW*>(lf);
  seen->faces.push_back(lf->lfFaceName);
  seen->styles.push_back(elf->elfStyle);
  seen->heights.push_back(tm->tmHeight);
  EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
  return --seen->stopAfter > 0;
}

TEST(AppFonts, EnumerationOfFamiliesAndStyles) {
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  Seen families;
  EXPECT_EQ(EnumFontFamiliesExW(dc, &all, Collect, reinterpret_cast<LPARAM>(&families), 0), 1);
  EXPECT_EQ(families.faces.size(), 9u);
  EXPECT_NE(std::find(families.faces.begin(), families.faces.end(), u"Times New Roman"), families.faces.end());
  for (LONG h : families.heights) EXPECT_GT(h, 0);

  LOGFONTW arial{};
  arial.lfCharSet = DEFAULT_CHARSET;
  std::u16string name = u"arial";
  std::copy(name.begin(), name.end(), arial.lfFaceName);
  Seen styles;
  EnumFontFamiliesExW(dc, &arial, Collect, reinterpret_cast<LPARAM>(&styles), 0);
  EXPECT_EQ(styles.styles, (std::vector<std::u16string>{u"Regular", u"Bold", u"Italic", u"Bold Italic"}));

  Seen stopped;
  stopped.stopAfter = 2;
  EXPECT_EQ(EnumFontFamiliesExW(dc, &all, Collect, reinterpret_cast<LPARAM>(&stopped), 0), 0);
  EXPECT_EQ(stopped.faces.size(), 2u);
  DeleteDC(dc);
}

}  // namespace
