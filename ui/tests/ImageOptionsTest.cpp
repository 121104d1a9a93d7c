// The image options dialog on the English library: what its boxes and slider show for a DEVMODE,
// what OK stores and Cancel keeps, the tooltips that give the reasons, and the shaded preview.
#include "ui/ImageOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui_test.h"
#include "ui/DllModule.h"
#include "ui/tests/UiTestSupport.h"
#include "win/commctrl.h"

namespace {

namespace pui = plat::ui;

// A bottom-up 24-bit buffer of width x height filled with one grey.
std::vector<BYTE> Grey(LONG width, LONG height, BYTE value) {
  // Rows are padded to a multiple of four bytes: 6 pixels take 18 bytes and a stride of 20, 8
  // pixels take 24 and need no padding. The fill stops at width * 3, so padding bytes stay 0 and a
  // stray write to them can be noticed.
  const LONG stride = (width * 3 + 3) & ~3;
  std::vector<BYTE> bits(static_cast<size_t>(stride * height), 0);
  for (LONG row = 0; row < height; ++row)
    for (LONG x = 0; x < width * 3; ++x) bits[static_cast<size_t>(row * stride + x)] = value;
  return bits;
}

// The row counts from the start of the buffer, which is the bottom of the picture, and the bytes
// of a pixel are stored blue, green, red.
void PutPixel(std::vector<BYTE>& bits, LONG width, LONG x, LONG row, BYTE r, BYTE g, BYTE b) {
  const LONG stride = (width * 3 + 3) & ~3;
  BYTE* p = &bits[static_cast<size_t>(row * stride + 3 * x)];
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

// Channel c follows the byte order in memory: 0 is blue, 1 green and 2 red.
BYTE Channel(const std::vector<BYTE>& bits, LONG width, LONG x, LONG row, int c) {
  const LONG stride = (width * 3 + 3) & ~3;
  return bits[static_cast<size_t>(row * stride + 3 * x + c)];
}

TEST(Shading, OnlyInnerNonWhitePixelsChangeAndChannelsHoldTheirRange) {
  // 6 x 7: stride 20, so the pixels at x 3 and 4 (offsets 9 and 12) of rows 3 and 4 are inner.
  constexpr LONG w = 6, h = 7;
  // Worked through: 200 + 120 stops at 255, 100 + 60 gives 160, 200 - 40 gives 160, and 20 - 40
  // stops at 0 instead of wrapping round.
  struct Case {
    bool lighten;
    int amount;
    BYTE grey, expected;
  } cases[] = {{true, 120, 200, 255}, {true, 60, 100, 160}, {false, 40, 200, 160}, {false, 40, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    auto bits = Grey(w, h, c.grey);
    // The second pixel has a red of 254 and must still be left alone, so whiteness is judged by
    // brightness and not by three channels at 255.
    PutPixel(bits, w, 3, 4, 255, 255, 255);  // white
    PutPixel(bits, w, 4, 4, 254, 255, 255);  // luma 255 still
    auto before = bits;
    if (c.lighten) LightenPicture(bits.data(), w, h, c.amount);
    else DarkenPicture(bits.data(), w, h, c.amount);
    for (LONG row = 0; row < h; ++row)
      for (LONG x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          // Both inner pixels of row 4 were made white above, so that row drops out and only x 3
          // and 4 of row 3 are expected to change. The others are compared with the copy taken
          // before shading.
          const bool inner = row >= 3 && row <= 4 && x >= 3 && x <= 4 && !(row == 4);
          EXPECT_EQ(Channel(bits, w, x, row, ch), inner ? c.expected : Channel(before, w, x, row, ch))
              << "x " << x << " row " << row;
        }
    // The row padding is never touched.
    EXPECT_EQ(bits[18], 0);
    // Row 0 uses 18 bytes for its pixels, so bytes 18 and 19 are its padding.
    EXPECT_EQ(bits[19], 0);
  }
}

// Lightening by 60 takes red from 250 to the limit of 255, green from 10 to 70 and blue from 130
// to 190.
TEST(Shading, MixedChannelsClampEachOnItsOwn) {
  constexpr LONG w = 8, h = 8;
  auto bits = Grey(w, h, 128);
  PutPixel(bits, w, 4, 4, 250, 10, 130);
  LightenPicture(bits.data(), w, h, 60);
  EXPECT_EQ(Channel(bits, w, 4, 4, 2), 255);
  EXPECT_EQ(Channel(bits, w, 4, 4, 1), 70);
  EXPECT_EQ(Channel(bits, w, 4, 4, 0), 190);
  // Works on the result of the first call, clamping included: red is 255 - 80 = 175, not 250 + 60
  // - 80 = 230. Green, at 70, stops at 0.
  DarkenPicture(bits.data(), w, h, 80);
  EXPECT_EQ(Channel(bits, w, 4, 4, 2), 175);
  EXPECT_EQ(Channel(bits, w, 4, 4, 1), 0);
  EXPECT_EQ(Channel(bits, w, 4, 4, 0), 110);
  // x 6 starts at offset 18, stride - 6 of a 24-byte row: left alone.
  EXPECT_EQ(Channel(bits, w, 6, 4, 0), 128);
  // The last pixel of the row that is still shaded, at offset 15: 128 + 60 - 80 = 108.
  EXPECT_EQ(Channel(bits, w, 5, 4, 0), 108);
}

// The first eight cases cover each combination of the three options at 0 or 1. The last two hold a
// value outside that range, a negative of 2 and a rotation of -1, and fall back to 888, the
// picture for no options.
TEST(Shading, PicturesByOption) {
  struct Case {
    int negative, rotate, mirror, picture;
  } cases[] = {{0, 0, 0, 888},  {0, 1, 0, 5010}, {0, 0, 1, 5012}, {0, 1, 1, 5016}, {1, 0, 0, 5009},
               {1, 1, 0, 5013}, {1, 0, 1, 5014}, {1, 1, 1, 5018}, {2, 0, 0, 888},  {1, -1, 1, 888}};
  for (const Case& c : cases) EXPECT_EQ(ImageOptionsPicture(c.negative, c.rotate, c.mirror), c.picture);
}

class ImageOptionsTest : public uitest::UiTest {
 protected:
  // Loads the text and bitmap libraries by full path from the DLL's folder, so the current
  // directory plays no part. The values set at the end, one page per sheet, 100 percent zoom and
  // thickness 1, are a base on which the negative box is available.
  void SetUp() override {
    UiTest::SetUp();
    WCHAR folder[MAX_PATH];
    GetDllFolder(folder);
    library_ = LoadLibraryW((std::u16string(folder) + u"vx7200enus.dll").c_str());
    bitmaps_ = LoadLibraryW((std::u16string(folder) + u"vx7200ResBmp.dll").c_str());
    ASSERT_NE(library_, nullptr);
    ASSERT_NE(bitmaps_, nullptr);
    context_ = std::make_unique<SheetContext>();
    InitSheetContext(context_.get());
    context_->StandardPart = &context_->Devmode.Public;
    context_->PrivatePart = &context_->Devmode.Private;
    context_->LanguageLibrary = library_;
    context_->BitmapLibrary = bitmaps_;
    Priv().MultipleUp = 1;
    Priv().ZoomPercent = 100;
    Priv().Thickness = 1;
  }
  // Also runs when SetUp stopped at a failed load, hence the null checks. The page states are
  // freed while the libraries are still loaded.
  void TearDown() override {
    FreePageStates();
    if (library_) FreeLibrary(library_);
    if (bitmaps_) FreeLibrary(bitmaps_);
  }
  PrivateDevmode& Priv() { return context_->Devmode.Private; }

  // DialogBoxParamW does not return until the dialog closes, so the checks are queued first and
  // run from inside its message loop. The result is 0 for OK as well as Cancel, which means a test
  // has to look at the DEVMODE to see which one took effect.
  void Run(std::function<void(HWND)> inside) {
    pui::WhenIdle([&] {
      HWND window = GetImageOptionsState()->Dialog;
      inside(window);
      // Closes the dialog when the checks left it open; without this the modal call would not
      // return.
      if (IsWindow(window) && IsWindowVisible(window)) pui::ClickId(window, IDCANCEL);
    });
    EXPECT_EQ(DialogBoxParamW(library_, MAKEINTRESOURCEW(1049), nullptr, ImageOptionsProc,
                              reinterpret_cast<LPARAM>(context_.get())),
              0);
  }
  // Expected texts come from the same library the dialog uses, so the tests depend on string
  // numbers and not on wording.
  std::u16string Text(UINT id) {
    WCHAR text[512];
    LoadUiString(library_, id, text, 512);
    return text;
  }
  static pui::ControlState Item(HWND w, int id) { return pui::Inspect(GetDlgItem(w, id)); }
  static std::u16string Tip(HWND w, int icon) {
    ImageOptionsState* state = GetImageOptionsState();
    HWND tooltip = state->Tooltips[icon == 1448 ? 0 : 1];
    return pui::HoverTool(tooltip, GetDlgItem(w, icon)).value_or(u"<none>");
  }

  HMODULE library_ = nullptr;
  HMODULE bitmaps_ = nullptr;
  std::unique_ptr<SheetContext> context_;
};

// In these cases a box's icon is visible exactly when the box is disabled. Negative wins when both
// options arrive set, and toner saving is then stored as 0. A negative that 4-up or 80 percent
// zoom rules out is shown unchecked and stored as 0, while a poster, 22, allows it. Toner saving
// holds the disabled slider at 0, and OK stores that 0 over the incoming thickness of 1.
TEST_F(ImageOptionsTest, BoxesFollowTheDevmodeAndOkStoresWhatTheyOffer) {
  struct Case {
    const char* name;
    SHORT negative, toner, nup, zoom, thickness;
    bool negativeChecked, negativeEnabled, tonerChecked, tonerEnabled, sliderEnabled;
    int sliderPos;
    bool negativeIcon, tonerIcon;
    SHORT storedNegative, storedToner, storedThickness;
  } cases[] = {
      {"plain", 0, 0, 1, 100, 2, false, true, false, true, true, 2, false, false, 0, 0, 2},
      {"negative", 1, 0, 1, 100, 1, true, true, false, false, true, 1, false, true, 1, 0, 1},
      {"negative under 4-up", 1, 0, 4, 100, 1, false, false, false, true, true, 1, true, false, 0, 0, 1},
      {"negative zoomed", 1, 0, 1, 80, 1, false, false, false, true, true, 1, true, false, 0, 0, 1},
      {"negative on a poster", 1, 0, 22, 100, 1, true, true, false, false, true, 1, false, true, 1, 0, 1},
      {"toner saving", 0, 1, 1, 100, 1, false, false, true, true, false, 0, true, false, 0, 1, 0},
      {"both from an application", 1, 1, 1, 100, 1, true, true, false, false, true, 1, false, true, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, because OK in the previous one has written its own results into the
    // same DEVMODE.
    Priv().Negative = c.negative;
    Priv().TonerSavingMode = c.toner;
    Priv().MultipleUp = c.nup;
    Priv().ZoomPercent = c.zoom;
    Priv().Thickness = c.thickness;
    Run([&](HWND w) {
      EXPECT_EQ(Item(w, 1394).check == BST_CHECKED, c.negativeChecked);
      EXPECT_EQ(Item(w, 1394).enabled, c.negativeEnabled);
      EXPECT_EQ(Item(w, 1414).check == BST_CHECKED, c.tonerChecked);
      EXPECT_EQ(Item(w, 1414).enabled, c.tonerEnabled);
      EXPECT_EQ(Item(w, 1438).enabled, c.sliderEnabled);
      EXPECT_EQ(pui::InspectTrackbar(GetDlgItem(w, 1438)).pos, c.sliderPos);
      EXPECT_EQ(Item(w, 1448).visible, c.negativeIcon);
      EXPECT_EQ(Item(w, 1449).visible, c.tonerIcon);
      pui::ClickId(w, IDOK);
    });
    EXPECT_EQ(Priv().Negative, c.storedNegative);
    EXPECT_EQ(Priv().TonerSavingMode, c.storedToner);
    EXPECT_EQ(Priv().Thickness, c.storedThickness);
  }
}

// Turning one option on disables the other's box and shows the icon beside it; turning it off
// undoes both. The last clicks leave negative, rotation, mirroring and the dark end of the slider
// pending for OK to store together.
TEST_F(ImageOptionsTest, ClicksExcludeEachOtherAndOkStoresThem) {
  Run([&](HWND w) {
    EXPECT_EQ(Item(w, 0xFFFF).text, u"");
    EXPECT_EQ(pui::Inspect(w).text, Text(4062));
    EXPECT_EQ(Item(w, 1394).text, Text(4058));
    pui::ClickId(w, 1414);  // toner saving on
    EXPECT_FALSE(Item(w, 1394).enabled);
    EXPECT_FALSE(Item(w, 1438).enabled);
    EXPECT_EQ(pui::InspectTrackbar(GetDlgItem(w, 1438)).pos, 0);
    EXPECT_TRUE(Item(w, 1448).visible);
    pui::ClickId(w, 1414);  // and off: the slider back at normal
    EXPECT_TRUE(Item(w, 1394).enabled);
    EXPECT_TRUE(Item(w, 1438).enabled);
    EXPECT_EQ(pui::InspectTrackbar(GetDlgItem(w, 1438)).pos, 1);
    EXPECT_FALSE(Item(w, 1448).visible);
    pui::ClickId(w, 1394);  // negative on
    EXPECT_FALSE(Item(w, 1414).enabled);
    EXPECT_TRUE(Item(w, 1449).visible);
    pui::ClickId(w, 1415);
    pui::ClickId(w, 1416);
    // TB_THUMBTRACK is what a trackbar sends while the thumb is being dragged, so the dialog must
    // take the position from that.
    pui::MoveTrackbar(GetDlgItem(w, 1438), TB_THUMBTRACK, 2);
    pui::ClickId(w, IDOK);
  });
  EXPECT_EQ(Priv().Negative, 1);
  EXPECT_EQ(Priv().TonerSavingMode, 0);
  EXPECT_EQ(Priv().Rotate180, 1);
  EXPECT_EQ(Priv().Mirror, 1);
  EXPECT_EQ(Priv().Thickness, 2);
}

// Rotation and thickness start away from their defaults, so either a write on Cancel or a reset
// would show.
TEST_F(ImageOptionsTest, CancelKeepsTheDevmodeAndDefaultsResetThePendingValues) {
  Priv().Rotate180 = 1;
  Priv().Thickness = 0;
  const DriverDevmode before = context_->Devmode;
  Run([&](HWND w) {
    pui::ClickId(w, 1394);
    pui::ClickId(w, 1415);
    pui::MoveTrackbar(GetDlgItem(w, 1438), TB_LINEDOWN);
    pui::ClickId(w, IDCANCEL);
  });
  // Compares the whole DEVMODE byte by byte, so a change to a field the dialog does not show would
  // be caught too.
  EXPECT_EQ(std::memcmp(&before, &context_->Devmode, sizeof before), 0);

  // Rotation 1 and thickness 0 are still there after the Cancel. With mirroring and toner saving
  // added, four values now need resetting.
  Priv().Mirror = 1;
  Priv().TonerSavingMode = 1;
  Run([&](HWND w) {
    // Button 1064 changes only what the dialog holds. Toner saving goes off, which frees the
    // negative box and the slider again, and the slider returns to 1. The DEVMODE gets these
    // values at OK.
    pui::ClickId(w, 1064);
    EXPECT_EQ(Item(w, 1414).check, BST_UNCHECKED);
    EXPECT_TRUE(Item(w, 1414).enabled);
    EXPECT_TRUE(Item(w, 1394).enabled);
    EXPECT_TRUE(Item(w, 1438).enabled);
    EXPECT_EQ(pui::InspectTrackbar(GetDlgItem(w, 1438)).pos, 1);
    EXPECT_EQ(Item(w, 1415).check, BST_UNCHECKED);
    EXPECT_TRUE(Item(w, 1064).focused);
    pui::ClickId(w, IDOK);
  });
  EXPECT_EQ(Priv().Rotate180, 0);
  EXPECT_EQ(Priv().Mirror, 0);
  EXPECT_EQ(Priv().TonerSavingMode, 0);
  EXPECT_EQ(Priv().Thickness, 1);
}

// When two reasons apply, the layout or zoom reason comes first, then string 408 as the joint,
// then the toner saving reason: 9-up with toner saving gives 5035, joint, 5028.
TEST_F(ImageOptionsTest, TooltipsNameWhyAnOptionIsUnavailable) {
  const std::u16string joint = Text(408);
  struct Case {
    SHORT nup, zoom, negative;
    bool clickToner;
    std::u16string negativeTip, tonerTip;
  } cases[] = {
      {4, 100, 0, false, Text(5035), u""},
      {9, 100, 0, true, Text(5035) + joint + Text(5028), u""},
      {1, 80, 0, false, Text(5046), u""},
      {1, 80, 0, true, Text(5046) + joint + Text(5028), u""},
      {1, 100, 0, true, Text(5028), u""},
      {1, 100, 1, false, u"", Text(5029)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nup * 1000 + c.zoom);
    Priv().MultipleUp = c.nup;
    Priv().ZoomPercent = c.zoom;
    Priv().Negative = c.negative;
    Priv().TonerSavingMode = 0;
    Run([&](HWND w) {
      // Toner saving is switched on by a click and not through the DEVMODE, so the tip has to
      // follow a change made while the dialog is open.
      if (c.clickToner) pui::ClickId(w, 1414);
      // An empty expected text means the tip is not looked at in this case, not that it should be
      // empty.
      if (!c.negativeTip.empty()) {
        EXPECT_EQ(Tip(w, 1448), c.negativeTip);
      }
      if (!c.tonerTip.empty()) {
        EXPECT_EQ(Tip(w, 1449), c.tonerTip);
      }
    });
  }
}

// Builds the expected picture with the same shading functions the Shading tests check: level 0
// lightens by 120, level 1 leaves it as it is and level 2 darkens by 40. The third case has
// thickness 1 but expects level 0, because toner saving moves the slider to 0.
TEST_F(ImageOptionsTest, PreviewShowsTheOptionsPictureShadedByThickness) {
  // The picture as the bitmap library holds it, top-down COLORREFs.
  auto expected = [&](int id, int level) {
    HBITMAP picture = LoadBitmapW(bitmaps_, MAKEINTRESOURCEW(id));
    HDC screen = GetDC(nullptr);
    PictureBits bits;
    EXPECT_TRUE(ReadBitmapBits24(screen, picture, &bits));
    ReleaseDC(nullptr, screen);
    DeleteObject(picture);
    if (level == 0) LightenPicture(bits.Bits.data(), bits.Width, bits.Height, 120);
    if (level == 2) DarkenPicture(bits.Bits.data(), bits.Width, bits.Height, 40);
    pui::Image image;
    image.width = bits.Width;
    image.height = bits.Height;
    for (LONG y = 0; y < bits.Height; ++y)
      for (LONG x = 0; x < bits.Width; ++x) {
        // The buffer starts with the bottom row, so y 0 reads row Height - 1. The bytes are blue,
        // green, red and are handed to RGB in reverse.
        const BYTE* p = &bits.Bits[static_cast<size_t>((bits.Height - 1 - y) * bits.Stride + 3 * x)];
        image.pixels.push_back(RGB(p[2], p[1], p[0]));
      }
    return image;
  };
  struct Case {
    SHORT negative, rotate, mirror, toner, thickness;
    int picture, level;
  } cases[] = {{1, 1, 1, 0, 2, 5018, 2}, {0, 0, 1, 0, 1, 5012, 1}, {0, 1, 0, 1, 1, 5010, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    Priv().Negative = c.negative;
    Priv().Rotate180 = c.rotate;
    Priv().Mirror = c.mirror;
    Priv().TonerSavingMode = c.toner;
    Priv().Thickness = c.thickness;
    pui::Image want = expected(c.picture, c.level);
    Run([&](HWND w) {
      pui::Image shown = pui::Picture(GetDlgItem(w, 1387));
      // With an empty picture the loops below would compare nothing and the test would pass.
      ASSERT_GT(shown.width, 0);
      // The control may show a different size from the bitmap, so only the area both share is
      // compared.
      const LONG width = std::min(shown.width, want.width), height = std::min(shown.height, want.height);
      // Counted and checked once, so a wrong picture gives one failure instead of one for each
      // pixel.
      int differing = 0;
      for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) differing += shown.At(x, y) != want.At(x, y);
      EXPECT_EQ(differing, 0);
    });
  }
}

}  // namespace
