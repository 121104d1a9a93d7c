// The paper page in a property sheet on the English library: its lists, the rules between paper,
// media type, source and feed orientation, and what reaches the DEVMODE.
#include "ui/PaperPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plat/ui_test.h"
#include "ui/BasicPage.h"
#include "ui/CustomPaper.h"
#include "ui/LanguageSelect.h"
#include "ui/SettingsStore.h"
#include "ui/tests/UiTestSupport.h"
#include "win/prsht.h"

namespace {

namespace pui = plat::ui;

CustomPaperRecord MakeRecord(const char16_t* name, LONG id, SHORT width, SHORT height, LONG unit) {
  CustomPaperRecord r{};
  r.Width = width;
  r.Height = height;
  lstrcpynW(r.Name, name, 25);
  r.PaperId = id;
  r.Unit = unit;
  r.ExactWidth = width;
  r.ExactHeight = height;
  return r;
}

TEST(PaperEntries, SizeTextsInTheRecordsUnit) {
  struct Case {
    SHORT width, height;
    LONG unit;
    bool comma;
    const char16_t* text;
  } cases[] = {
      {5102, 8409, 2, false, u"Big(8.50 \u00D7 14.00 in)"},  // the largest paper held at 14.00
      {5102, 8408, 2, false, u"Big(8.50 \u00D7 14.01 in)"},
      {5102, 8409, 1, false, u"Big(216.0 \u00D7 356.0 mm)"},
      {4961, 7016, 1, true, u"Big(210,0 \u00D7 297,0 mm)"},
      {1771, 3496, 2, true, u"Big(2,95 \u00D7 5,83 in)"},
      {-5, 0, 1, false, u"Big(0.0 \u00D7 0.0 mm)"},  // a broken record reads as nothing
  };
  for (const Case& c : cases) {
    WCHAR text[256];
    FormatCustomPaperEntry(MakeRecord(u"Big", 288, c.width, c.height, c.unit), c.unit == 2 ? u"in" : u"mm", c.comma,
                           text);
    EXPECT_EQ(std::u16string(text), c.text);
  }
  // A name that fills its field without a terminator stays within it.
  CustomPaperRecord full = MakeRecord(u"", 288, 4961, 7016, 1);
  for (WCHAR& ch : full.Name) ch = u'x';
  WCHAR text[256];
  FormatCustomPaperEntry(full, u"mm", false, text);
  EXPECT_EQ(std::u16string(text), std::u16string(26, u'x') + u"(210.0 \u00D7 297.0 mm)");
}

TEST(PaperRules, RestrictedAndDuplexCapablePapers) {
  for (int paper : {37, 27, 28, 20, 43, 31, 270}) EXPECT_TRUE(IsSourceRestricted(paper)) << paper;
  for (int paper : {1, 9, 5, 11, 271, 288, 276, 400}) EXPECT_FALSE(IsSourceRestricted(paper)) << paper;
}

class PaperPageTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    uitest::SetLocale(0x0809);
    WCHAR folder[MAX_PATH];
    GetDllFolder(folder);
    library_ = LoadLibraryW((std::u16string(folder) + u"vx7200enus.dll").c_str());
    bitmaps_ = LoadLibraryW((std::u16string(folder) + u"vx7200ResBmp.dll").c_str());
    ASSERT_NE(library_, nullptr);
    context_ = std::make_unique<SheetContext>();
    InitSheetContext(context_.get());
    context_->StandardPart = &context_->Devmode.Public;
    context_->PrivatePart = &context_->Devmode.Private;
    context_->LanguageLibrary = library_;
    context_->BitmapLibrary = bitmaps_;
    Dm().dmPaperSize = 9;
    Dm().dmMediaType = 1;
    Dm().dmDuplex = 1;
    pui::ClearMessageBoxes();
    pui::ClearMessageBoxAnswers();
    ASSERT_EQ(store_.InitFile(), 1);
  }
  void TearDown() override {
    if (sheet_) DestroyWindow(sheet_);
    FreePageStates();
    if (library_) FreeLibrary(library_);
    if (bitmaps_) FreeLibrary(bitmaps_);
  }
  DEVMODEW& Dm() { return context_->Devmode.Public; }
  PrivateDevmode& Priv() { return context_->Devmode.Private; }

  // The sheet with the paper page, modeless; the page's window.
  HWND Open() {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = library_;
    page.pszTemplate = MAKEINTRESOURCEW(693);
    page.pfnDlgProc = PaperPageProc;
    page.lParam = reinterpret_cast<LPARAM>(context_.get());
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
    header.pszCaption = u"Printing Preferences";
    header.nPages = 1;
    header.ppsp = &page;
    sheet_ = reinterpret_cast<HWND>(PropertySheetW(&header));
    EXPECT_NE(sheet_, nullptr);
    page_ = PropSheet_GetCurrentPageHwnd(sheet_);
    return page_;
  }
  bool Changed() { return pui::Inspect(GetDlgItem(sheet_, ID_APPLY_NOW)).enabled; }
  pui::ControlState Item(int id) { return pui::Inspect(GetDlgItem(page_, id)); }
  void Choose(int id, int index) { ASSERT_TRUE(pui::Select(GetDlgItem(page_, id), index)); }
  int IndexOfData(int id, LPARAM data) {
    HWND combo = GetDlgItem(page_, id);
    for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i)
      if (SendMessageW(combo, CB_GETITEMDATA, i, 0) == data) return i;
    return -1;
  }

  HMODULE library_ = nullptr;
  HMODULE bitmaps_ = nullptr;
  std::unique_ptr<SheetContext> context_;
  CustomPaperStore store_;
  HWND sheet_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(PaperPageTest, ListsHoldTheStandardPapersThenTheCustomOnes) {
  CustomPaperRecord big = MakeRecord(u"Big", 289, 5102, 8409, 2);
  ASSERT_EQ(store_.Write(big.Name, &big, sizeof big), 1);
  Open();
  pui::ControlState papers = Item(1404);
  ASSERT_EQ(papers.items.size(), 29u);
  EXPECT_EQ(papers.items[0], u"Letter (8.5 x 11 in)");
  EXPECT_EQ(papers.items[1], u"A4 (210 x 297 mm)");
  EXPECT_EQ(papers.items[28], u"Big(8.50 \u00D7 14.00 in)");
  EXPECT_EQ(papers.selection, 1);
  pui::ControlState media = Item(1009);
  ASSERT_EQ(media.items.size(), 7u);
  EXPECT_EQ(media.items[0], u"Plain Paper");
  EXPECT_EQ(media.items[6], u"Envelope");
  EXPECT_EQ(Item(1393).items, (std::vector<std::u16string>{u"Automatically Select", u"Manual Feed", u"Tray 1"}));
  EXPECT_EQ(Item(1240).text, u"Short edge first");
  EXPECT_EQ(Item(1407).text, u"Custom...");
  // Not A5: the feed orientation is fixed, with its reason beside it.
  EXPECT_FALSE(Item(1240).enabled);
  EXPECT_TRUE(Item(1449).visible);
  EXPECT_FALSE(Item(1450).visible);
  EXPECT_FALSE(Changed());
}

TEST_F(PaperPageTest, AnEnvelopeIsFedByHandAndTheListFreedAfterIt) {
  Open();
  Choose(1404, IndexOfData(1404, 37));
  EXPECT_EQ(Dm().dmPaperSize, 37);
  EXPECT_EQ(Priv().SourceTray, 1);
  EXPECT_EQ(Dm().dmDefaultSource, 4);
  EXPECT_FALSE(Item(1393).enabled);
  EXPECT_EQ(Item(1393).selection, 1);
  EXPECT_TRUE(Item(1450).visible);
  EXPECT_EQ(std::u16string(Priv().FavoriteName), u"Untitled");
  EXPECT_TRUE(Changed());
  Choose(1404, IndexOfData(1404, 9));
  EXPECT_EQ(Dm().dmPaperSize, 9);
  EXPECT_TRUE(Item(1393).enabled);
  EXPECT_FALSE(Item(1450).visible);
  EXPECT_EQ(Priv().SourceTray, 1);
  Choose(1393, 2);
  EXPECT_EQ(Priv().SourceTray, 2);
  EXPECT_EQ(Dm().dmDefaultSource, 1);
}

TEST_F(PaperPageTest, ACustomPaperBringsItsSize) {
  CustomPaperRecord card = MakeRecord(u"Card", 290, 2362, 4736, 1);
  card.ExactWidth = 2362.2047f;
  card.ExactHeight = 4736.2205f;
  ASSERT_EQ(store_.Write(card.Name, &card, sizeof card), 1);
  Open();
  Choose(1404, 28);
  EXPECT_EQ(Dm().dmPaperSize, 290);
  EXPECT_EQ(Dm().dmPaperWidth, 1000);
  EXPECT_EQ(Dm().dmPaperLength, 2005);
}

TEST_F(PaperPageTest, MediaTypesAgainstTwoSidedPrinting) {
  struct Case {
    short duplex;
    DWORD chosen;
    DWORD kept;           // dmMediaType afterwards
    bool warned;
    bool manualFeed;
    bool mediaListEnabled;
  } cases[] = {
      {1, 259, 259, false, true, true},
      {2, 259, 1, true, false, false},
      {3, 2, 1, true, false, false},
      {2, 263, 263, false, true, true},  // envelopes may be chosen; two-sided printing goes
      {1, 1, 1, false, false, true},     // no change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    Dm().dmDuplex = c.duplex;
    Dm().dmMediaType = 1;
    Priv().SourceTray = 0;
    GetPaperControls()->MediaTypeEnabled = 1;
    GetBasicPageState()->DuplexAllowed = 1;
    pui::ClearMessageBoxes();
    Open();
    Choose(1009, IndexOfData(1009, c.chosen));
    EXPECT_EQ(Dm().dmMediaType, c.kept);
    EXPECT_EQ(pui::MessageBoxes().size(), c.warned ? 1u : 0u);
    if (c.warned && !pui::MessageBoxes().empty()) {
      EXPECT_EQ(pui::MessageBoxes()[0].caption, u"Warning");
      EXPECT_EQ(pui::MessageBoxes()[0].style & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
      EXPECT_NE(pui::MessageBoxes()[0].text.find(u" cannot be printed on both sides. Two-sided printing is on."),
                std::u16string::npos);
    }
    EXPECT_EQ(Priv().SourceTray == 1, c.manualFeed);
    EXPECT_EQ(Item(1009).enabled, c.mediaListEnabled);
    if (c.kept != 1) {
      EXPECT_EQ(Dm().dmDuplex, 1);
      EXPECT_EQ(GetBasicPageState()->DuplexAllowed, 0);
    }
    DestroyWindow(sheet_);
    sheet_ = nullptr;
    FreePageStates();
  }
}

TEST_F(PaperPageTest, FeedOrientationOnlyForA5) {
  Open();
  EXPECT_FALSE(pui::ClickId(page_, 1125));  // disabled
  EXPECT_EQ(Priv().FeedOrient, 1);
  Choose(1404, IndexOfData(1404, 11));
  EXPECT_TRUE(Item(1125).enabled);
  EXPECT_FALSE(Item(1449).visible);
  ASSERT_TRUE(pui::ClickId(page_, 1125));
  EXPECT_EQ(Priv().FeedOrient, 2);
  EXPECT_EQ(Item(1125).check, BST_CHECKED);
  EXPECT_EQ(Item(1240).check, BST_UNCHECKED);
  Choose(1404, IndexOfData(1404, 9));
  EXPECT_EQ(Priv().FeedOrient, 1);
  EXPECT_FALSE(Item(1125).enabled);
  EXPECT_EQ(Item(1240).check, BST_CHECKED);
}

TEST_F(PaperPageTest, DefaultButtonChangesOnlyWhatDiffers) {
  Open();
  ASSERT_TRUE(pui::ClickId(page_, 1064));
  EXPECT_FALSE(Changed());
  Choose(1404, IndexOfData(1404, 37));
  Choose(1009, IndexOfData(1009, 263));
  ASSERT_TRUE(pui::ClickId(page_, 1064));
  EXPECT_EQ(Dm().dmPaperSize, 9);
  EXPECT_EQ(Dm().dmMediaType, 1u);
  EXPECT_EQ(Priv().SourceTray, 0);
  EXPECT_EQ(Dm().dmDefaultSource, 7);
  EXPECT_TRUE(Item(1393).enabled);
  EXPECT_EQ(Item(1404).selection, 1);
  EXPECT_EQ(Item(1009).selection, 0);
  EXPECT_EQ(GetBasicPageState()->DuplexAllowed, 1);
}

TEST_F(PaperPageTest, ReadOnlySheetHasNoDefaultButton) {
  context_->ReadOnly = 1;
  Open();
  EXPECT_FALSE(Item(1064).enabled);
}

TEST_F(PaperPageTest, TheCustomPaperDialogRebuildsTheList) {
  Open();
  pui::WhenIdle([&] {
    HWND dialog = GetCustomPaperDialog()->Window;
    HWND box = GetDlgItem(dialog, 1009);
    SetWindowTextW(box, u"");
    pui::Type(box, u"Note");
    pui::ClickId(dialog, IDOK);  // saves while Save is on
  });
  ASSERT_TRUE(pui::ClickId(page_, 1407));
  pui::ControlState papers = Item(1404);
  ASSERT_EQ(papers.items.size(), 29u);
  EXPECT_EQ(papers.items[28], u"Note(210.0 \u00D7 297.0 mm)");
  EXPECT_EQ(papers.selection, 28);
  EXPECT_EQ(Dm().dmPaperSize, 288);
  EXPECT_TRUE(Changed());
}

}  // namespace
