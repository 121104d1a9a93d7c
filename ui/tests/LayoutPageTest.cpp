// The layout page in a sheet of its own on the English library: the pages-per-sheet, order, border,
// zoom and orientation choices reaching the DEVMODE, the choices it refuses, the controls it
// disables, and the preview it draws.
#include "ui/LayoutPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "plat/ui_test.h"
#include "ui/BasicPage.h"
#include "ui/DllModule.h"
#include "ui/ImageOptions.h"
#include "ui/tests/UiTestSupport.h"
#include "win/commctrl.h"
#include "win/prsht.h"

namespace {

namespace pui = plat::ui;

TEST(LayoutPreview, PictureTablesHoldOneDistinctPicturePerCombination) {
  std::set<int> seen;
  int empty = 0;
  for (int i = 0; i < 256; ++i) {
    const int id = LayoutPreviewPictures[i];
    const bool twoUpBeyondSecond = (i / 4) % 4 == 0 && i % 4 >= 2;
    if (twoUpBeyondSecond) {
      EXPECT_EQ(id, 0) << i;
      ++empty;
      continue;
    }
    EXPECT_GE(id, 771) << i;
    EXPECT_LE(id, 1048) << i;
    EXPECT_NE(id, 886);
    EXPECT_NE(id, 888);
    EXPECT_TRUE(seen.insert(id).second) << "picture " << id << " twice";
  }
  EXPECT_EQ(empty, 32);
  const int portrait[] = {847, 839, 0, 0, 835, 857, 851, 876, 831, 800, 813, 812, 860, 874, 846, 879};
  const int landscape[] = {809, 875, 0, 0, 830, 807, 850, 877, 798, 842, 815, 790, 777, 773, 775, 771};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(LayoutPreviewPictures[i], portrait[i]);
    EXPECT_EQ(LayoutPreviewPictures[64 + i], landscape[i]);
  }
}

TEST(LayoutPreview, PictureByLayoutOrientationAndRotation) {
  auto record = [](SHORT nup, SHORT rotate = 0, SHORT mixed = 0) {
    LayoutPreviewRecord r{};
    r.MultipleUp = nup;
    r.Rotate = rotate;
    r.MixedOrient = mixed;
    return r;
  };
  LayoutPreviewRecord poster{};
  poster.PosterPrint = 1;
  poster.PosterType = 2;
  poster.CropMarks = 1;
  LayoutPreviewRecord badPoster = poster;
  badPoster.PosterType = 7;
  struct Case {
    const char* name;
    LayoutPreviewRecord r;
    int orientation, order, border, picture;
  } cases[] = {
      {"one page portrait", record(1), 1, 0, 0, 888},
      {"one page landscape", record(1), 2, 0, 0, 886},
      {"one page rotated", record(1, 3), 1, 0, 0, 0},
      {"2-up second order", record(2), 1, 1, 0, 839},
      {"4-up order 4", record(4), 1, 4, 0, 851},
      {"9-up order 5 landscape", record(9), 2, 5, 0, 790},
      {"4-up stored 1 takes the entry before", record(4), 1, 1, 0, 0},
      {"9-up stored 1 takes the entry before", record(9), 1, 1, 0, 876},
      {"poster", record(22), 2, 3, 0, 771},
      {"poster print", poster, 1, 0, 0, 155},
      {"poster print rotated landscape", [&] { auto p = poster; p.Rotate = 3; return p; }(), 2, 0, 0, 169},
      {"4-up landscape mixed is not rotated by rotate 1", record(4, 1, 1), 2, 2, 0,
       LayoutPreviewPictures[0 + 4 + 16 + 0 + 64]},
      {"bordered 2-up", record(2), 1, 0, 1, LayoutPreviewPictures[128]},
      {"order beyond the table", record(4), 1, 40, 0, 0},
      {"border beyond the table", record(2), 1, 0, 3, 0},
      {"poster type beyond the table", badPoster, 1, 0, 0, 0},
      {"orientation 0 counts as portrait", record(1), 0, 0, 0, 888},
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutPreviewPicture(c.r, c.orientation, c.order, c.border), c.picture) << c.name;
}

TEST(LayoutPreview, RecordNeedsAContextWithADevmode) {
  LayoutPreviewRecord r{};
  EXPECT_EQ(FillLayoutPreviewRecord(nullptr, &r), E_FAIL);
  SheetContext context{};
  EXPECT_EQ(FillLayoutPreviewRecord(&context, &r), E_FAIL);
  context.PrivatePart = &context.Devmode.Private;
  EXPECT_EQ(FillLayoutPreviewRecord(&context, nullptr), E_FAIL);
  context.Devmode.Private.MultipleUp = 9;
  context.Devmode.Private.WatermarkData.Index = 3;
  EXPECT_EQ(FillLayoutPreviewRecord(&context, &r), S_OK);
  EXPECT_EQ(r.MultipleUp, 9);
  EXPECT_EQ(std::memcmp(r.WatermarkData, &context.Devmode.Private.WatermarkData, sizeof r.WatermarkData), 0);
}

class LayoutPageTest : public uitest::UiTest {
 protected:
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
    Dm().dmOrientation = 1;
    Dm().dmDuplex = 1;
    Priv().MultipleUp = 1;
    Priv().PageOrder = 0;
    Priv().PageBorder = 0;
    Priv().ZoomPercent = 100;
    Priv().Negative = 0;
    Priv().Duplex = 1;
    Priv().WatermarkData.Index = 0;
    ProcessLanguageLibrary = library_;
    pui::ClearMessageBoxes();
  }
  void TearDown() override {
    ProcessLanguageLibrary = nullptr;
    FreePageStates();
    if (library_) FreeLibrary(library_);
    if (bitmaps_) FreeLibrary(bitmaps_);
  }
  DEVMODEW& Dm() { return context_->Devmode.Public; }
  PrivateDevmode& Priv() { return context_->Devmode.Private; }

  // The page in a sheet of its own; body runs while it shows, then the sheet is cancelled.
  void Run(const std::function<void(HWND page)>& body) {
    bool ran = false;
    pui::WhenIdle([&] {
      HWND page = GetLayoutPageState()->Page;
      ASSERT_NE(page, nullptr);
      ran = true;
      body(page);
      HWND sheet = GetParent(page);
      if (IsWindow(sheet)) pui::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = library_;
    page.pszTemplate = MAKEINTRESOURCEW(626);
    page.pfnDlgProc = LayoutPageProc;
    page.lParam = reinterpret_cast<LPARAM>(context_.get());
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.pszCaption = u"Layout test";
    header.nPages = 1;
    header.ppsp = &page;
    PropertySheetW(&header);
    EXPECT_TRUE(ran);
  }
  std::u16string Text(UINT id) {
    WCHAR text[512];
    LoadUiString(library_, id, text, 512);
    return text;
  }
  static pui::ControlState Item(HWND page, int id) { return pui::Inspect(GetDlgItem(page, id)); }
  static void Choose(HWND page, int id, int position) { pui::Select(GetDlgItem(page, id), position); }
  static void Retype(HWND page, std::u16string_view text) {
    HWND edit = GetDlgItem(page, 1025);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    pui::Type(edit, text);
  }
  std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> texts;
    for (const auto& box : pui::MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  HMODULE library_ = nullptr;
  HMODULE bitmaps_ = nullptr;
  std::unique_ptr<SheetContext> context_;
};

TEST_F(LayoutPageTest, EachPagesPerSheetChoiceWithItsOrders) {
  struct Case {
    int position;
    SHORT nup;
    std::vector<UINT> orderTexts;
    SHORT orderAfterChoice;
    int orderPosition;
    SHORT order;
    bool orderEnabled, zoomEnabled;
  } cases[] = {
      {1, 2, {154, 155}, 0, 1, 1, true, false},
      {2, 4, {150, 151, 152, 153}, 2, 3, 5, true, false},
      {3, 9, {150, 151, 152, 153}, 2, 1, 3, true, false},
      {4, 22, {150, 151, 152, 153}, 0, -1, 0, false, false},
      {0, 1, {150, 151, 152, 153}, 0, -1, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nup);
    Priv().MultipleUp = c.nup == 1 ? 2 : 1;
    Priv().PageOrder = 0;
    Priv().PageBorder = 1;
    Run([&](HWND page) {
      Choose(page, 1044, c.position);
      EXPECT_EQ(Priv().MultipleUp, c.nup);
      EXPECT_EQ(Priv().PageOrder, c.orderAfterChoice);
      std::vector<std::u16string> want;
      for (UINT id : c.orderTexts) want.push_back(Text(id));
      EXPECT_EQ(Item(page, 1046).items, want);
      EXPECT_EQ(Item(page, 1046).enabled, c.orderEnabled);
      EXPECT_EQ(Item(page, 1393).enabled, c.orderEnabled);
      EXPECT_EQ(Item(page, 1025).enabled, c.zoomEnabled);
      EXPECT_EQ(Item(page, 1452).visible, !c.zoomEnabled);
      // 1 page and poster clear the border; N-up keeps it.
      EXPECT_EQ(Priv().PageBorder, c.orderEnabled ? 1 : 0);
      EXPECT_EQ(Item(page, 1044).selection, -1);
      pui::Picture(GetDlgItem(page, 1044));  // its drawing selects the stored value
      EXPECT_EQ(Item(page, 1044).selection, c.position);
      EXPECT_EQ(Text(5005), Priv().FavoriteName);
      if (c.orderPosition >= 0) {
        Choose(page, 1046, c.orderPosition);
        EXPECT_EQ(Priv().PageOrder, c.order);
      }
    });
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(LayoutPageTest, RefusedLayoutChoices) {
  struct Case {
    const char* name;
    SHORT zoom, negative, duplex, privateDuplex, watermark, startNup;
    int position;
    UINT warning;
    SHORT nupAfter;
  } cases[] = {
      {"2-up zoomed", 80, 0, 1, 1, 0, 1, 1, 5044, 1},
      {"9-up zoomed", 80, 0, 1, 1, 0, 1, 3, 5044, 1},
      {"poster zoomed", 80, 0, 1, 1, 0, 1, 4, 5045, 1},
      {"4-up negative", 100, 1, 1, 1, 0, 1, 2, 5048, 1},
      {"poster two-sided", 100, 0, 2, 1, 0, 4, 4, 5032, 1},
      {"poster manual two-sided", 100, 0, 1, 5, 0, 4, 4, 5032, 1},
      {"poster with a watermark", 100, 0, 1, 1, 2, 9, 4, 2068, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pui::ClearMessageBoxes();
    Priv().ZoomPercent = c.zoom;
    Priv().Negative = c.negative;
    Dm().dmDuplex = c.duplex;
    Priv().Duplex = c.privateDuplex;
    Priv().WatermarkData.Index = c.watermark;
    Priv().MultipleUp = c.startNup;
    Priv().PageOrder = c.startNup == 4 ? 3 : 0;
    Priv().PageBorder = c.startNup == 4 ? 1 : 0;
    Run([&](HWND page) { Choose(page, 1044, c.position); });
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], Text(c.warning));
    EXPECT_EQ(pui::MessageBoxes()[0].caption, Text(5004));
    EXPECT_EQ(Priv().MultipleUp, c.nupAfter);
    if (c.warning == 5032) {
      EXPECT_EQ(Priv().PageOrder, 0);
      EXPECT_EQ(Priv().PageBorder, 0);
    }
  }
  // Negative printing still takes one page per sheet and poster, with the zoom edit held off.
  pui::ClearMessageBoxes();
  Priv().ZoomPercent = 100;
  Priv().Negative = 1;
  Dm().dmDuplex = 1;
  Priv().Duplex = 1;
  Priv().WatermarkData.Index = 0;
  Priv().MultipleUp = 1;
  Run([&](HWND page) {
    Choose(page, 1044, 4);
    EXPECT_EQ(Priv().MultipleUp, 22);
    EXPECT_FALSE(Item(page, 1025).enabled);
    EXPECT_EQ(GetBasicPageState()->DuplexAllowed, 0);
    Choose(page, 1044, 0);
    EXPECT_EQ(Priv().MultipleUp, 1);
    EXPECT_FALSE(Item(page, 1025).enabled);
    EXPECT_EQ(GetBasicPageState()->DuplexAllowed, 1);
  });
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(LayoutPageTest, ZoomEditHoldsItsLimits) {
  struct Case {
    std::u16string typed;
    std::u16string shown;
    SHORT stored;
  } cases[] = {{u"50", u"50", 50}, {u"400", u"400", 400}, {u"500", u"400", 400}, {u"10", u"25", 25},
               {u"25", u"25", 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    Priv().ZoomPercent = 100;
    Run([&](HWND page) {
      Retype(page, c.typed);
      SetFocus(GetDlgItem(page, 1064));  // leaving the edit
      EXPECT_EQ(Item(page, 1025).text, c.shown);
    });
    EXPECT_EQ(Priv().ZoomPercent, c.stored);
  }
  // 2-up holds the zoom at 100 with the edit off.
  Priv().ZoomPercent = 60;
  Run([&](HWND page) {
    Priv().ZoomPercent = 100;
    Choose(page, 1044, 1);
    EXPECT_EQ(Item(page, 1025).text, u"100");
    EXPECT_FALSE(Item(page, 1025).enabled);
    EXPECT_EQ(pui::HoverTool(GetLayoutPageState()->Tooltip, GetDlgItem(page, 1452)).value_or(u""), Text(5043));
  });
}

TEST_F(LayoutPageTest, OrientationAndTwoUpOrders) {
  Priv().MultipleUp = 2;
  Priv().PageOrder = 3;  // an application's order beyond the two entries
  Run([&](HWND page) {
    EXPECT_EQ(Item(page, 1046).selection, 1);
    EXPECT_EQ(Item(page, 1125).check, BST_CHECKED);
    pui::ClickId(page, 1240);
    EXPECT_EQ(Dm().dmOrientation, 2);
    EXPECT_EQ(Priv().PageOrder, 0);
    EXPECT_EQ(Item(page, 1046).items, (std::vector<std::u16string>{Text(410), Text(412)}));
    EXPECT_EQ(Item(page, 1240).check, BST_CHECKED);
    EXPECT_EQ(Item(page, 1125).check, BST_UNCHECKED);
    Choose(page, 1046, 1);
    EXPECT_EQ(Priv().PageOrder, 1);
    pui::ClickId(page, 1125);
    EXPECT_EQ(Dm().dmOrientation, 1);
    EXPECT_EQ(Item(page, 1046).items, (std::vector<std::u16string>{Text(154), Text(155)}));
    Choose(page, 1393, 1);
    EXPECT_EQ(Priv().PageBorder, 1);
  });
}

TEST_F(LayoutPageTest, DefaultsLeaveTheImageOptions) {
  Priv().MultipleUp = 4;
  Priv().PageOrder = 4;
  Priv().PageBorder = 1;
  Dm().dmOrientation = 2;
  Priv().TonerSavingMode = 1;
  Priv().Mirror = 1;
  Run([&](HWND page) {
    pui::ClickId(page, 1064);
    EXPECT_EQ(Item(page, 1044).selection, 0);
    EXPECT_TRUE(Item(page, 1025).enabled);
    EXPECT_TRUE(Item(page, 1064).focused);
  });
  EXPECT_EQ(Priv().MultipleUp, 1);
  EXPECT_EQ(Priv().PageOrder, 0);
  EXPECT_EQ(Priv().PageBorder, 0);
  EXPECT_EQ(Dm().dmOrientation, 1);
  EXPECT_EQ(Priv().ZoomPercent, 100);
  EXPECT_EQ(Priv().TonerSavingMode, 1);
  EXPECT_EQ(Priv().Mirror, 1);
}

TEST_F(LayoutPageTest, ReadOnlySettingsDisableTheChoices) {
  context_->ReadOnly = 1;
  Run([&](HWND page) {
    for (int id : {1043, 1047, 1044, 1025, 1064}) EXPECT_FALSE(Item(page, id).enabled) << id;
    EXPECT_TRUE(Item(page, 1413).enabled);
  });
}

TEST_F(LayoutPageTest, NegativeSetInImageOptionsHoldsTheZoomEdit) {
  Run([&](HWND page) {
    pui::WhenIdle([&] {
      HWND dialog = GetImageOptionsState()->Dialog;
      pui::ClickId(dialog, 1394);
      pui::ClickId(dialog, IDOK);
    });
    pui::ClickId(page, 1413);
    EXPECT_EQ(Priv().Negative, 1);
    EXPECT_FALSE(Item(page, 1025).enabled);
    EXPECT_TRUE(Item(page, 1452).visible);
  });
}

TEST_F(LayoutPageTest, PreviewShowsTheLayoutPictureAndItsZoom) {
  // The picture as the bitmap library holds it, top-down COLORREFs.
  auto pictureOf = [&](int id) {
    HBITMAP picture = LoadBitmapW(bitmaps_, MAKEINTRESOURCEW(id));
    HDC screen = GetDC(nullptr);
    PictureBits bits;
    EXPECT_TRUE(ReadBitmapBits24(screen, picture, &bits));
    ReleaseDC(nullptr, screen);
    DeleteObject(picture);
    pui::Image image;
    image.width = bits.Width;
    image.height = bits.Height;
    for (LONG y = 0; y < bits.Height; ++y)
      for (LONG x = 0; x < bits.Width; ++x) {
        const BYTE* p = &bits.Bits[static_cast<size_t>((bits.Height - 1 - y) * bits.Stride + 3 * x)];
        image.pixels.push_back(RGB(p[2], p[1], p[0]));
      }
    return image;
  };
  struct Case {
    SHORT nup, order, orientation;
    int picture;
  } cases[] = {{1, 0, 1, 888}, {4, 3, 1, 857}, {9, 5, 2, 790}, {2, 1, 1, 839}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    Priv().MultipleUp = c.nup;
    Priv().PageOrder = c.order;
    Dm().dmOrientation = c.orientation;
    const pui::Image want = pictureOf(c.picture);
    Run([&](HWND page) {
      const pui::Image shown = pui::Picture(GetDlgItem(page, 1067));
      ASSERT_GE(shown.width, want.width);
      ASSERT_GE(shown.height, want.height);
      int differing = 0;
      for (LONG y = 0; y < want.height; ++y)
        for (LONG x = 0; x < want.width; ++x) differing += shown.At(x, y) != want.At(x, y);
      EXPECT_EQ(differing, 0);
    });
  }
  // At 50 % the page is half its size inside a black outline of its full size, the rest white.
  Priv().MultipleUp = 1;
  Priv().ZoomPercent = 50;
  Dm().dmOrientation = 1;
  const pui::Image full = pictureOf(888);
  Run([&](HWND page) {
    const pui::Image shown = pui::Picture(GetDlgItem(page, 1067));
    const LONG w = full.width, h = full.height;
    ASSERT_GE(shown.width, w);
    for (LONG x = 0; x < w; ++x) {
      EXPECT_EQ(shown.At(x, 0), 0u) << x;
      EXPECT_EQ(shown.At(x, h - 1), 0u) << x;
    }
    for (LONG y = 0; y < h; ++y) {
      EXPECT_EQ(shown.At(0, y), 0u) << y;
      EXPECT_EQ(shown.At(w - 1, y), 0u) << y;
    }
    for (LONG y = h / 2 + 1; y < h - 1; ++y)
      for (LONG x = 1; x < w - 1; ++x) EXPECT_EQ(shown.At(x, y), 0xFFFFFFu) << x << "," << y;
    // The middle band of the halved page is where the full page has it, at half the height.
    EXPECT_EQ(shown.At(w / 4, h / 4), full.At(w / 2, h / 2));
  });
}

TEST_F(LayoutPageTest, LeavingThePageInScaleModeTakesTheZoomAsScale) {
  DevmodeParts parts{&Dm(), &Priv(), &context_->Features};
  LONG mode = 2;
  ASSERT_EQ(SetFeature(&parts, "ScaleFlag", &mode, sizeof mode), S_OK);
  Priv().ScaleRadio = 100;
  struct Case {
    std::u16string typed;
    LRESULT stays;
    LONG scale;
  } cases[] = {{u"150", 0, 150}, {u"20", 1, 100}, {u"", 1, 100}, {u"400", 0, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    Priv().ScaleRadio = 100;
    Run([&](HWND page) {
      SetDlgItemTextW(page, 1025, c.typed.c_str());
      NMHDR leave{GetParent(page), 0, static_cast<UINT>(PSN_KILLACTIVE)};
      EXPECT_EQ(SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave)), c.stays);
    });
    EXPECT_EQ(Priv().ScaleRadio, c.scale);
  }
  // Under N-up the page may always be left.
  Priv().MultipleUp = 4;
  Run([&](HWND page) {
    SetDlgItemTextW(page, 1025, u"20");
    NMHDR leave{GetParent(page), 0, static_cast<UINT>(PSN_KILLACTIVE)};
    EXPECT_EQ(SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave)), 0);
  });
}

}  // namespace
