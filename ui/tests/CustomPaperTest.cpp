// The custom paper dialog's length conversions, and the dialog itself on the English library:
// naming, saving, choosing and deleting papers in the settings store and what reaches the DEVMODE.
#include "ui/CustomPaper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "plat/ui_test.h"
#include "ui/LanguageSelect.h"
#include "ui/SettingsStore.h"
#include "ui/tests/UiTestSupport.h"
#include "win/commctrl.h"

namespace {

namespace pui = plat::ui;

// Makes a string of the pointer, so that EXPECT_EQ compares the characters and not the addresses.
std::u16string Text(const WCHAR* text) { return text; }

TEST(Lengths, Conversions) {
  // A Length holds pixels per inch, unit, value and decimals. 8.5 inches at 600 per inch are 5100
  // pixels and 8.5 x 25.4 = 215.9 mm. The decimals matter for the result: 297 mm are 11.6929
  // inches, cut to 11.692 with 2 decimals, while 4961 pixels with 1 decimal keep the full
  // 8.268333.
  struct Case {
    Length length;
    float mm, pixels, inches;
  } cases[] = {
      // 1 decimal leaves the value uncut; 2 decimals cut after the third.
      {{600, kUnitMillimetres, 210.0, 2}, 210.0f, 4960.629f, 8.267f},
      {{600, kUnitMillimetres, 297.0, 2}, 297.0f, 7015.748f, 11.692f},
      {{600, kUnitInches, 8.5, 2}, 215.9f, 5100.0f, 8.5f},
      {{600, kUnitPixels, 4961.0, 1}, 210.01566f, 4961.0f, 8.268333f},
      {{600, kUnitPixels, 8409.449, 2}, 356.0f, 8409.449f, 14.015f},
      {{600, kUnitMillimetres, 75.0, 1}, 75.0f, 1771.6536f, 2.952756f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length.Value);
    EXPECT_NEAR(LengthToMm(c.length), c.mm, 0.0005);
    // The tolerance is wider here because neighbouring float values near 8409 are already about
    // 0.001 apart.
    EXPECT_NEAR(LengthToPixels(c.length), c.pixels, 0.002);
    EXPECT_NEAR(LengthToInches(c.length), c.inches, 0.0005);
  }
  EXPECT_FLOAT_EQ(RoundDownDecimals(1.23456f, 1), 1.23456f);
  EXPECT_NEAR(RoundDownDecimals(1.23456f, 2), 1.234f, 1e-6);
  EXPECT_NEAR(RoundDownDecimals(1.99999f, 0), 2.0f, 1e-6);  // the added 0.00001 carries it over
}

TEST(Lengths, FormattedTexts) {
  // The decimals of the Length set the digits of both texts, whatever unit it is held in. The last
  // digit is rounded, not cut: 4960.629 pixels are 8.268 inches and show as 8.3, and 148 mm
  // without decimals are 5.83 inches and show as 6.
  struct Case {
    Length length;
    const char16_t* mm;
    const char16_t* inches;
  } cases[] = {
      {{600, kUnitPixels, 4960.629, 1}, u"210.0", u"8.3"},
      {{600, kUnitPixels, 5102.362, 2}, u"216.00", u"8.50"},
      {{600, kUnitPixels, 8409.449, 2}, u"356.00", u"14.02"},
      {{600, kUnitInches, 2.95, 2}, u"74.93", u"2.95"},
      {{600, kUnitMillimetres, 148.0, 0}, u"148", u"6"},
  };
  for (const Case& c : cases) {
    WCHAR text[64];
    FormatLengthMm(c.length, text);
    EXPECT_EQ(Text(text), c.mm);
    FormatLengthInches(c.length, text);
    EXPECT_EQ(Text(text), c.inches);
  }
}

TEST(Lengths, EqualWithinHalfOfTheNextDecimal) {
  // With 1 decimal the tolerance is 0.005: 210.004 still equals 210.0 and 210.006 does not. With 2
  // decimals it is 0.0005, so 216 mm, about 8.503 inches, differ from 8.5.
  struct Case {
    Length a, b;
    bool equal;
  } cases[] = {
      {{600, kUnitMillimetres, 210.0, 1}, {600, kUnitPixels, 4960.629, 1}, true},
      {{600, kUnitMillimetres, 210.0, 1}, {600, kUnitPixels, 4961.0, 1}, false},  // 210.016 mm
      {{600, kUnitMillimetres, 210.004, 1}, {600, kUnitMillimetres, 210.0, 1}, true},
      {{600, kUnitMillimetres, 210.006, 1}, {600, kUnitMillimetres, 210.0, 1}, false},
      {{600, kUnitInches, 8.5, 2}, {600, kUnitPixels, 5100.0, 2}, true},
      {{600, kUnitInches, 8.5, 2}, {600, kUnitMillimetres, 216.0, 2}, false},  // 8.503 in
  };
  for (const Case& c : cases) EXPECT_EQ(LengthsEqual(c.a, c.b), c.equal) << c.a.Value << " " << c.b.Value;
}

TEST(Lengths, LimitsByUnit) {
  // Each limit lies slightly outside the range shown to the user, so that a size exactly on the
  // limit survives float rounding. The inch limits are values of their own, not conversions: 356
  // mm would be 14.016 inches, but the maximum is 14.
  struct Case {
    int unit;
    SizeLimits width, height;
  } cases[] = {
      {kUnitMillimetres, {216.0001f, 74.9999f}, {356.0001f, 147.9999f}},
      {kUnitInches, {8.5001f, 2.9499f}, {14.0001f, 5.8199f}},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(WidthLimits(c.unit).Maximum, c.width.Maximum);
    EXPECT_FLOAT_EQ(WidthLimits(c.unit).Minimum, c.width.Minimum);
    EXPECT_FLOAT_EQ(HeightLimits(c.unit).Maximum, c.height.Maximum);
    EXPECT_FLOAT_EQ(HeightLimits(c.unit).Minimum, c.height.Minimum);
  }
}

// Builds a record as the dialog stores it: the exact sizes are pixels at 600 per inch and the
// short ones the same rounded to whole pixels, so 5102.362 gives 5102. Unit 1 opens in millimetres
// and 2 in inches. The name is cut to 24 characters.
CustomPaperRecord MakeRecord(const char16_t* name, LONG id, float exactWidth, float exactHeight, LONG unit) {
  CustomPaperRecord r{};
  r.Width = static_cast<SHORT>(exactWidth + 0.5f);
  r.Height = static_cast<SHORT>(exactHeight + 0.5f);
  lstrcpynW(r.Name, name, 25);
  r.PaperId = id;
  r.Unit = unit;
  r.ExactWidth = exactWidth;
  r.ExactHeight = exactHeight;
  return r;
}

// Runs the real modal dialog against a fresh context and an empty settings store. A test fills the
// store and the DEVMODE, passes its clicks and checks to Run, and afterwards looks at what the
// dialog left in both.
class CustomPaperDialogTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The locale decides the defaults the tests expect: A4 as the paper and millimetres as the
    // unit.
    uitest::SetLocale(0x0809);  // metric
    WCHAR folder[MAX_PATH];
    GetDllFolder(folder);
    library_ = LoadLibraryW((std::u16string(folder) + u"vx7200enus.dll").c_str());
    ASSERT_NE(library_, nullptr);
    context_ = std::make_unique<SheetContext>();
    context_->StandardPart = &context_->Devmode.Public;
    context_->PrivatePart = &context_->Devmode.Private;
    InitSheetContext(context_.get());
    // Set again after the call, so that whatever it leaves in these pointers, the dialog works on
    // the same DEVMODE that Dm() returns.
    context_->StandardPart = &context_->Devmode.Public;
    context_->PrivatePart = &context_->Devmode.Private;
    context_->LanguageLibrary = library_;
    Dm().dmPaperSize = 9;
    // DEVMODE sizes are in tenths of a millimetre, so this is 210.0 x 297.0 mm.
    Dm().dmPaperWidth = 2100;
    Dm().dmPaperLength = 2970;
    // Boxes and prepared answers outlive a test, and some tests count the boxes, so leftovers must
    // go first.
    pui::ClearMessageBoxes();
    pui::ClearMessageBoxAnswers();
    ASSERT_EQ(store_.InitFile(), 1);
  }
  void TearDown() override {
    // Drops the page states, so that the next test does not start with this dialog's state.
    FreePageStates();
    if (library_) FreeLibrary(library_);
  }
  DEVMODEW& Dm() { return context_->Devmode.Public; }
  // A failing ASSERT leaves only this helper; the calling test goes on.
  void Store(const CustomPaperRecord& r) { ASSERT_EQ(store_.Write(r.Name, &r, sizeof r), 1); }

  // Opens the dialog; inside runs while it shows and closes it. The dialog's result.
  INT_PTR Run(std::function<void(HWND)> inside) {
    // Queued before the dialog opens, because DialogBoxParamW returns only once the dialog has
    // closed. Capturing by reference is sound for the same reason: Run's arguments outlive the
    // callback.
    pui::WhenIdle([&] {
      HWND window = GetCustomPaperDialog()->Window;
      inside(window);
      // If inside already closed the dialog, with OK for example, there is nothing left to do.
      // Otherwise Cancel ends it, without which Run would never return.
      if (IsWindow(window) && IsWindowVisible(window)) pui::ClickId(window, IDCANCEL);
    });
    return DialogBoxParamW(library_, MAKEINTRESOURCEW(657), nullptr, CustomPaperDialogProc,
                           reinterpret_cast<LPARAM>(context_.get()));
  }
  static std::u16string TextOf(HWND window, int id) { return pui::Inspect(GetDlgItem(window, id)).text; }
  static bool Enabled(HWND window, int id) { return pui::Inspect(GetDlgItem(window, id)).enabled; }
  // Replaces an edit's text as the user does: everything selected, the new text typed, then the
  // focus moved on.
  static void Retype(HWND window, int id, std::u16string_view text) {
    HWND edit = GetDlgItem(window, id);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    pui::Type(edit, text);
  }
  // Clicking the name box takes the focus from the size field, and it is losing the focus that
  // makes the field check and clamp its text.
  static void Leave(HWND window) { pui::ClickId(window, 1009); }
  static void Name(HWND window, std::u16string_view name) {
    HWND box = GetDlgItem(window, 1009);
    // Emptied first, because typing adds to the text that is there.
    SetWindowTextW(box, u"");
    pui::Type(box, name);
  }

  HMODULE library_ = nullptr;
  std::unique_ptr<SheetContext> context_;
  CustomPaperStore store_;
};

TEST_F(CustomPaperDialogTest, EmptyStoreOpensOnUnnamedA4AndCancelKeepsTheDevmode) {
  EXPECT_EQ(Run([&](HWND w) {
              EXPECT_EQ(TextOf(w, 1358), u"210.0");
              EXPECT_EQ(TextOf(w, 1442), u"297.0");
              EXPECT_EQ(TextOf(w, 1009), u"Untitled");
              // Save is off because the entry still has the default name, and Delete is off
              // because nothing is stored.
              EXPECT_FALSE(Enabled(w, 1421));
              EXPECT_FALSE(Enabled(w, 1417));
              EXPECT_EQ(IsDlgButtonChecked(w, 1110), BST_CHECKED);
              EXPECT_EQ(TextOf(w, 1274), u"mm");
              EXPECT_EQ(TextOf(w, 1268), u"Width (75 - 216):");
              EXPECT_EQ(TextOf(w, 1421), u"Save");
              // A size changed but not saved, to show that Cancel drops it.
              Retype(w, 1358, u"100");
              Leave(w);
            }),
            FALSE);
  EXPECT_EQ(Dm().dmPaperSize, 9);
  EXPECT_EQ(Dm().dmPaperWidth, 2100);
  EXPECT_EQ(Dm().dmPaperLength, 2970);
}

TEST_F(CustomPaperDialogTest, SavingANamedSizeStoresItAndChoosesIt) {
  EXPECT_EQ(Run([&](HWND w) {
              Retype(w, 1358, u"100");
              Leave(w);
              Retype(w, 1442, u"200.5");
              Leave(w);
              Name(w, u"Card");
              EXPECT_TRUE(Enabled(w, 1421));
              EXPECT_FALSE(Enabled(w, 1417));
              pui::ClickId(w, 1421);
              // Saving swaps the two buttons: the entry now matches its stored record, so there is
              // nothing to save but something to delete.
              EXPECT_FALSE(Enabled(w, 1421));
              EXPECT_TRUE(Enabled(w, 1417));
              pui::ClickId(w, IDOK);
            }),
            TRUE);
  CustomPaperRecord r{};
  ASSERT_EQ(store_.Read(u"Card", &r, sizeof r), 1);
  // The first custom paper in an empty store gets id 288.
  EXPECT_EQ(r.PaperId, 288);
  EXPECT_EQ(r.Unit, 1);
  EXPECT_NEAR(r.ExactWidth, 100 * 600 / 25.4, 0.01);
  EXPECT_NEAR(r.ExactHeight, 200.5 * 600 / 25.4, 0.01);
  // 100 mm are 2362.2 pixels and 200.5 mm are 4736.2; the short fields hold them rounded, the
  // exact ones keep the fraction.
  EXPECT_EQ(r.Width, 2362);
  EXPECT_EQ(r.Height, 4736);
  EXPECT_EQ(Text(r.Name), u"Card");
  EXPECT_EQ(Dm().dmPaperSize, 288);
  EXPECT_EQ(Dm().dmPaperWidth, 1000);
  EXPECT_EQ(Dm().dmPaperLength, 2005);
}

TEST_F(CustomPaperDialogTest, SizeFieldsHoldTheirLimitsAndLength) {
  Run([&](HWND w) {
    Retype(w, 1358, u"300");
    Leave(w);
    EXPECT_EQ(TextOf(w, 1358), u"216.0");
    // Retype has selected the whole text, so one backspace empties the field. An empty size
    // becomes the minimum on leaving.
    Retype(w, 1358, u"\b");
    Leave(w);
    EXPECT_EQ(TextOf(w, 1358), u"75.0");
    Retype(w, 1442, u"150.5");
    pui::Type(GetDlgItem(w, 1442), u"1");  // a sixth character
    EXPECT_EQ(TextOf(w, 1442), u"150.5");
    Retype(w, 1442, u"1.25");  // more decimals than millimetres have
    // Only the offending character is refused: the 5 is dropped and 1.2 stays.
    EXPECT_EQ(TextOf(w, 1442), u"1.2");
    // 100 is a valid width but below the minimum height of 148.
    Retype(w, 1442, u"100");
    Leave(w);
    EXPECT_EQ(TextOf(w, 1442), u"148.0");
    // Changed sizes make the entry unnamed.
    EXPECT_EQ(TextOf(w, 1009), u"Untitled");
    EXPECT_FALSE(Enabled(w, 1421));
  });
}

TEST_F(CustomPaperDialogTest, SpinsStepInTheUnitAndStopAtTheLimits) {
  Run([&](HWND w) {
    HWND spin = GetDlgItem(w, 1270);
    pui::Spin(spin, true);
    EXPECT_EQ(TextOf(w, 1358), u"210.1");
    pui::Spin(spin, false);
    pui::Spin(spin, false);
    EXPECT_EQ(TextOf(w, 1358), u"209.9");
    Retype(w, 1358, u"216");
    Leave(w);
    pui::Spin(spin, true);
    // A step past the maximum is ignored, so the width stays at 216.0.
    EXPECT_EQ(TextOf(w, 1358), u"216.0");
    pui::ClickId(w, 1111);
    pui::Spin(spin, false);
    // After the switch to inches the width is at its maximum of 8.50, and one step is now 0.01.
    EXPECT_EQ(TextOf(w, 1358), u"8.49");
  });
}

TEST_F(CustomPaperDialogTest, InchesShowTheLargestPaperCappedAtFourteen) {
  Run([&](HWND w) {
    pui::ClickId(w, 1064);  // the largest paper, in millimetres here
    EXPECT_EQ(TextOf(w, 1358), u"216.0");
    EXPECT_EQ(TextOf(w, 1442), u"356.0");
    pui::ClickId(w, 1111);
    EXPECT_EQ(TextOf(w, 1358), u"8.50");
    // 356 mm are 14.016 inches and would show as 14.02, but the inch maximum holds it at 14.00.
    EXPECT_EQ(TextOf(w, 1442), u"14.00");
    EXPECT_EQ(TextOf(w, 1275), u"in");
    EXPECT_EQ(TextOf(w, 1271), u"Height (5.82 - 14.00):");
  });
}

TEST_F(CustomPaperDialogTest, NamesThatNeverSave) {
  // The names are typed one after the other into the same open dialog. Delete stays off
  // throughout, since none of them is stored.
  struct Case {
    const char16_t* typed;
    const char16_t* shown;
    bool save;
  } cases[] = {
      {u"A4", u"A4", false},            // a standard paper's name before its size
      {u"Letter", u"Letter", false},
      {u"Untitled", u"Untitled", false},  // the default name
      {u"My:pa/per", u"Mypaper", true},  // reserved characters go at once
      {u"Flyer", u"Flyer", true},
  };
  Run([&](HWND w) {
    for (const Case& c : cases) {
      Name(w, c.typed);
      EXPECT_EQ(TextOf(w, 1009), c.shown);
      // The first two characters label a failure, so each shown name needs at least two.
      EXPECT_EQ(Enabled(w, 1421), c.save) << std::string(c.shown, c.shown + 2);
      EXPECT_FALSE(Enabled(w, 1417));
    }
  });
}

TEST_F(CustomPaperDialogTest, SeventeenthPaperIsRefusedAndAnExistingNameAsks) {
  // Fills the store to its limit of 16 with Pa to Pp, which take the ids 288 to 303.
  for (int i = 0; i < 16; ++i) {
    std::u16string name = u"P" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    Store(MakeRecord(name.c_str(), 288 + i, 3000, 5000, 1));
  }
  Run([&](HWND w) {
    Name(w, u"Extra");
    pui::ClickId(w, 1421);
  });
  ASSERT_EQ(pui::MessageBoxes().size(), 1u);
  EXPECT_EQ(pui::MessageBoxes()[0].text, u"No more custom papers can be stored. Delete a custom paper first.");
  EXPECT_EQ(store_.Count(), 16);

  ASSERT_EQ(store_.Delete(u"Pa"), 1);
  ASSERT_EQ(store_.Delete(u"Pc"), 1);
  // Ids 288 and 290 are free now, and the lowest free one is given out first.
  EXPECT_EQ(NextFreePaperId(), 288);
  pui::ClearMessageBoxes();
  // The answer must be waiting before the dialog runs, because the question comes up inside the
  // click on Save.
  pui::AnswerMessageBox(IDYES);
  Dm().dmPaperSize = 9;
  Run([&](HWND w) {
    Retype(w, 1358, u"120");
    Leave(w);
    Name(w, u"Pe");  // stored with id 292
    pui::ClickId(w, 1421);
    pui::ClickId(w, IDOK);
  });
  ASSERT_EQ(pui::MessageBoxes().size(), 1u);
  EXPECT_EQ(pui::MessageBoxes()[0].text, u"An entry with this name already exists. Do you want to replace it?");
  CustomPaperRecord r{};
  ASSERT_EQ(store_.Read(u"Pe", &r, sizeof r), 1);
  // Replacing keeps the id of the existing entry, 288 + 4 for Pe, although the lower 288 is free.
  EXPECT_EQ(r.PaperId, 292);
  EXPECT_NEAR(r.ExactWidth, 120 * 600 / 25.4, 0.01);
  EXPECT_EQ(Dm().dmPaperSize, 292);
  EXPECT_EQ(Dm().dmPaperWidth, 1200);
}

TEST_F(CustomPaperDialogTest, ChoosingAPaperThenCancelPutsTheDevmodeBack) {
  Store(MakeRecord(u"Wide", 288, 5102.362f, 8409.449f, 2));
  Store(MakeRecord(u"Small", 290, 1771.654f, 3496.063f, 1));
  Dm().dmPaperSize = 288;
  // These sizes deliberately differ from the stored Wide paper. Finding them again after Cancel
  // proves that the old values were put back and not worked out anew from the record.
  Dm().dmPaperWidth = 1234;
  Dm().dmPaperLength = 4321;
  Run([&](HWND w) {
    // The DEVMODE's paper opens in its record's unit.
    EXPECT_EQ(IsDlgButtonChecked(w, 1111), BST_CHECKED);
    EXPECT_EQ(TextOf(w, 1009), u"Wide");
    EXPECT_EQ(TextOf(w, 1358), u"8.50");
    EXPECT_EQ(TextOf(w, 1442), u"14.00");
    EXPECT_TRUE(Enabled(w, 1417));
    // Choosing a paper also switches the unit to that of its record and writes the DEVMODE at
    // once, before OK: 1771.654 pixels are 75.0 mm, stored as 750.
    pui::SelectText(GetDlgItem(w, 1009), u"Small");
    EXPECT_EQ(IsDlgButtonChecked(w, 1110), BST_CHECKED);
    EXPECT_EQ(TextOf(w, 1358), u"75.0");
    EXPECT_EQ(TextOf(w, 1442), u"148.0");
    EXPECT_EQ(Dm().dmPaperSize, 290);
    EXPECT_EQ(Dm().dmPaperWidth, 750);
    EXPECT_EQ(Dm().dmPaperLength, 1480);
  });
  EXPECT_EQ(Dm().dmPaperSize, 288);
  EXPECT_EQ(Dm().dmPaperWidth, 1234);
  EXPECT_EQ(Dm().dmPaperLength, 4321);
}

TEST_F(CustomPaperDialogTest, DeletingPapersMovesTheDevmodeOn) {
  Store(MakeRecord(u"One", 288, 3000, 5000, 1));
  Store(MakeRecord(u"Two", 289, 4000, 6000, 1));
  Dm().dmPaperSize = 288;
  Run([&](HWND w) {
    // Deleting the chosen paper moves both the dialog and the DEVMODE to one that is left, so the
    // DEVMODE never keeps the id of a deleted paper.
    pui::ClickId(w, 1417);
    EXPECT_EQ(Dm().dmPaperSize, 289);
    EXPECT_EQ(TextOf(w, 1009), u"Two");
    pui::ClickId(w, 1417);
    // The last one gone: the locale's A4 and the default record.
    EXPECT_EQ(Dm().dmPaperSize, 9);
    EXPECT_EQ(TextOf(w, 1358), u"210.0");
    EXPECT_EQ(TextOf(w, 1442), u"297.0");
    EXPECT_EQ(TextOf(w, 1009), u"Untitled");
    EXPECT_FALSE(Enabled(w, 1417));
  });
  EXPECT_EQ(store_.Count(), 0);
  // Cancel after a deletion keeps the locale's paper rather than the deleted one.
  EXPECT_EQ(Dm().dmPaperSize, 9);
}

TEST_F(CustomPaperDialogTest, DecimalCommaLanguage) {
  // Set before the dialog opens, since its first texts are already formatted with the comma.
  DecimalCommaUi = 1;
  Run([&](HWND w) {
    EXPECT_EQ(TextOf(w, 1358), u"210,0");
    Retype(w, 1358, u"100.");
    EXPECT_EQ(TextOf(w, 1358), u"100");  // the point is refused
    Retype(w, 1358, u"100,5");
    Leave(w);
    EXPECT_EQ(TextOf(w, 1358), u"100,5");
  });
  // The fixture's TearDown does not reset this global flag, so the test does it itself.
  DecimalCommaUi = 0;
}

}  // namespace
