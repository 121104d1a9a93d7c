// The objects behind application GDI handles and the device context state, shared by the files
// of application GDI.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/engine.h"
#include "win/gdi.h"

namespace gdi {

struct Obj {
  DWORD type = 0;
  bool stock = false;
  int selected = 0;        // current selections in DCs
  bool deleteLater = false;  // DeleteObject came while it was selected
  virtual ~Obj() = default;
};

struct PenObj : Obj {
  LOGPEN lp{};
};

struct BitmapObj;

struct BrushObj : Obj {
  LOGBRUSH lb{};
  std::shared_ptr<BitmapObj> pattern;  // BS_PATTERN / BS_DIBPATTERNPT: a private copy
};

struct FontObj : Obj {
  LOGFONTW lf{};
  // The last realization, reused while height and resolution stay the same.
  std::unique_ptr<eng::Font> font;
  LONG fontHeight = 0, fontDpiX = 0, fontDpiY = 0;
};

struct BitmapObj : Obj {
  ~BitmapObj() override;
  HBITMAP eng = nullptr;
  SURFOBJ* so = nullptr;
  std::unique_ptr<std::uint8_t[]> bits;
  LONG width = 0, height = 0, stride = 0;
  int bpp = 0;
  bool dib = false, topDown = true;
  std::shared_ptr<eng::Palette> palette;
};

struct RegionObj : Obj {
  std::vector<RECT> rects;  // disjoint, in bands top to bottom
};

struct PaletteObj : Obj {
  std::vector<PALETTEENTRY> entries;
};

struct DcState {
  std::shared_ptr<Obj> pen, brush, font, palette;
  std::shared_ptr<BitmapObj> bitmap;
  COLORREF text = 0, bk = 0xFFFFFF;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, stretch = BLACKONWHITE, fill = ALTERNATE;
  int mapMode = MM_TEXT, gm = GM_COMPATIBLE;
  UINT align = 0;
  POINT winOrg{0, 0}, vpOrg{0, 0}, cur{0, 0}, brushOrg{0, 0};
  SIZE winExt{1, 1}, vpExt{1, 1};
  XFORM world{1, 0, 0, 1, 0, 0};
  DWORD layout = 0;
  bool hasClip = false;
  std::vector<RECT> clip;  // device coordinates
};

struct PrinterDc;  // printer_dc.h

struct DcObj : Obj {
  bool memory = false, screen = false;
  // Printer and information DCs: the driver's device behind them; `external` is its surface.
  std::shared_ptr<PrinterDc> printer;
  SURFOBJ* external = nullptr;
  LONG dpiX = 96, dpiY = 96;
  DcState s;
  std::vector<DcState> saved;
  SURFOBJ* Surface() const { return external ? external : (s.bitmap ? s.bitmap->so : nullptr); }
};

// The handle table of app_dc.cpp, for the printer DC host. All but ObjectsMutex are called with it
// held. FindDc fails with ERROR_INVALID_HANDLE, or ERROR_BUSY for a printer DC that another thread
// is inside; NewDeviceDc gives a DC with the default objects selected; ForgetDc lets go of a DC's
// selections and of its handle.
std::recursive_mutex& ObjectsMutex();
std::shared_ptr<DcObj> FindDc(HDC hdc);
std::shared_ptr<DcObj> NewDeviceDc();
HDC PublishDc(std::shared_ptr<DcObj> dc);
void ForgetDc(DcObj& dc);

// Region arithmetic on disjoint rectangle sets.
std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode);
int RegionType(const std::vector<RECT>& r);

}  // namespace gdi
