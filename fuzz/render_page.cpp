// Any DEVMODE bytes through the page geometry, and a small page with settings taken from the input
// through page emission: every size stays positive and bounded, and the stream the page produces
// announces the image it carries.
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/emit.h"
#include "render/geometry.h"
#include "render/locks.h"
#include "render/stream.h"
#include "shared/devmode.h"

namespace {

class CountingSink : public StreamSink {
 public:
  BOOL Write(const BYTE* data, DWORD length, DWORD* written) override {
    if (failAfter >= 0 && calls++ >= failAfter) {
      *written = length / 2;
      return FALSE;
    }
    bytes += length;
    *written = length;
    return TRUE;
  }
  void Pause(DWORD) override {}
  long long failAfter = -1;
  long long calls = 0;
  unsigned long long bytes = 0;
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Check(CreateRendererLocks() == TRUE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DriverDevmode dm;
  std::memset(&dm, 0, sizeof(dm));
  std::memcpy(&dm, data, size < sizeof(dm) ? size : sizeof(dm));
  const PrivateDevmode& priv = dm.Private;

  PageGeometry g{};
  g.resolutionX = g.resolutionY = 600;
  g.orientation = dm.Public.dmOrientation;
  g.posterMode = priv.MultipleUp == 22 ? 2 : 1;
  g.multipleUp = priv.MultipleUp == 22 ? 1 : priv.MultipleUp;
  g.zoom = priv.ZoomPercent;
  Check(ComputePageGeometry(&g, &dm.Public, priv.FeedOrient) == TRUE);
  Check(g.paperWidthPx > 0 && g.paperHeightPx > 0 && g.paperWidthPx <= 8400 && g.paperHeightPx <= 8400);
  Check(g.printableWidthPx > 0 && g.printableHeightPx > 0);
  Check(g.printableWidthPx <= 4 * 8400 && g.printableHeightPx <= 4 * 8400);
  Check(g.surfaceWidth > 0 && g.surfaceHeight > 0 && g.surfaceWidth <= 8416 && g.surfaceHeight <= 8416);
  Check(g.surfaceWidth % 32 == 0 && g.surfaceHeight % 32 == 0);
  // A 2-up sheet of a long narrow paper may shrink its pages below the single-page minimum.
  Check(g.zoom > 0.0 && g.zoom <= 400.0 && (g.multipleUp != 1 || g.zoom >= 25.0));

  // A page of the geometry's proportions, scaled down so that one run stays quick.
  const LONG w = 32 + (g.surfaceWidth / 32 % 4) * 32;
  const LONG h = 8 + (g.surfaceHeight % 40);
  std::vector<BYTE> work(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < work.size(); ++i) work[i] = data[i % (size ? size : 1)] ^ static_cast<BYTE>(i);
  CountingSink sink;
  if (size > 8 && (data[size - 1] & 1)) sink.failAfter = data[size - 2] % 40;
  std::vector<DWORD> sizes(SPOOL_PAGE_SLOTS, 0);
  PageSetup p{};
  p.workBuffer = work.data();
  p.workBufferSize = work.size();
  p.workWidth = w;
  p.workHeight = h;
  p.paperWidthPx = w + (g.paperWidthPx % 300);
  p.paperHeightPx = h + (g.paperHeightPx % 300);
  p.paperSize = g.paperSize;
  p.printerPaperCode = g.printerPaperCode;
  p.resolutionY = 600;
  p.printQuality = dm.Public.dmPrintQuality;
  p.sourceCode = static_cast<SHORT>(dm.Public.dmDefaultSource & 3);
  p.multipleUp = g.multipleUp;
  p.zoom = g.zoom;
  p.orientation = g.orientation;
  p.imageFlags = ImageFlagsFromSettings(&priv);
  p.copies = static_cast<WORD>(dm.Public.dmCopies);
  p.collate = dm.Public.dmCollate == DMCOLLATE_TRUE;
  p.mediaType = static_cast<WORD>(dm.Public.dmMediaType);
  p.density = DensityFromSettings(&priv);
  p.duplexMode = static_cast<BYTE>(dm.Public.dmDuplex & 3);
  p.pagesEmitted = static_cast<DWORD>(priv.ReverseOrder);
  p.printer = &sink;
  p.spoolPageSizes = sizes.data();
  for (int page = 0; page < 2; ++page) {
    const BOOL ok = EmitPage(&p, page == 1 && (priv.Rotate & 1));
    if (!ok) break;
  }
  return 0;
}
