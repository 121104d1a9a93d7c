// The dialog control wrappers on the English library's templates, and their number text.
#include "ui/ControlWrappers.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/LanguageSelect.h"
#include "ui/tests/UiTestSupport.h"
#include "win/commctrl.h"
#include "win/kernel.h"

namespace {

std::u16string Text(HWND w) {
  WCHAR t[260];
  GetWindowTextW(w, t, 260);
  return t;
}

// The empty text passes all three checks, while "5." is a decimal number with no decimals yet.
// "1.2.3" shows that CountDecimals does not check its input: it gives 3, the characters after the
// first point, though the text is no number.
TEST(NumberText, Tests) {
  struct Case {
    std::u16string text;
    bool isSigned, isUnsigned, isDecimal;
    int decimals;
  } cases[] = {
      {u"", true, true, true, 0},     {u"-", false, false, false, 0}, {u"-12", true, false, false, 0},
      {u"120", true, true, true, 0},  {u"5.", false, false, true, 0},  {u".5", false, false, false, 0},
      {u"2.55", false, false, true, 2}, {u"1.2.3", false, false, false, 3}, {u"1 0", false, false, false, 0},
  };
  for (const Case& c : cases) {
    std::string name(c.text.begin(), c.text.end());
    EXPECT_EQ(IsSignedInteger(c.text.c_str()), c.isSigned) << name;
    EXPECT_EQ(IsUnsignedInteger(c.text.c_str()), c.isUnsigned) << name;
    EXPECT_EQ(IsDecimalNumber(c.text.c_str()), c.isDecimal) << name;
    EXPECT_EQ(CountDecimals(c.text.c_str()), c.decimals) << name;
  }
  // The ideographic space U+3000 is trimmed like an ordinary blank; the blank between a and b
  // stays.
  WCHAR blanks[] = u"\u3000 a b \u3000";
  EXPECT_EQ(std::u16string(TrimBlanks(blanks)), u"a b");
  WCHAR only[] = u"   ";
  EXPECT_EQ(std::u16string(TrimBlanks(only)), u"");
  // An id without a row gives -1, whether it lies between known ids (10), above them (600) or
  // below zero (-5).
  PaperIndexMap map;
  EXPECT_EQ(map.RowOf(288), 23);
  EXPECT_EQ(map.RowOf(9), 1);
  EXPECT_EQ(map.RowOf(10), -1);
  EXPECT_EQ(map.RowOf(600), -1);
  EXPECT_EQ(map.RowOf(-5), -1);
}

// Gives each test real controls from the English library's dialog templates, owned by a plain
// popup window. Only the last dialog opened is remembered for TearDown, so a test calls Open once.
class Wrappers : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    WCHAR folder[MAX_PATH];
    GetDllFolder(folder);
    library_ = LoadLibraryW((std::u16string(folder) + u"vx7200enus.dll").c_str());
    ASSERT_NE(library_, nullptr);
    parent_ = CreateWindowExW(0, u"Static", u"sheet", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    DecimalCommaUi = 0;
  }
  void TearDown() override {
    // The flag is global and some tests set it, so it is reset here as well as in SetUp.
    DecimalCommaUi = 0;
    // The dialog goes before its parent; destroying the parent first would take the dialog with it
    // and leave a stale handle.
    if (dialog_) DestroyWindow(dialog_);
    DestroyWindow(parent_);
    FreeLibrary(library_);
  }
  HWND Open(int templateId) {
    dialog_ = CreateDialogParamW(library_, MAKEINTRESOURCEW(templateId), parent_, &Proc, 0);
    return dialog_;
  }
  // Returning 0 leaves every message to the default dialog handling, so the tests see the effect
  // of the wrappers alone.
  static INT_PTR CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) { return 0; }
  HMODULE library_ = nullptr;
  HWND parent_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(Wrappers, ZoomFieldChecksAndClamps) {
  HWND page = Open(626);
  ASSERT_NE(page, nullptr);
  IntegerEdit zoom;
  ASSERT_NE(zoom.Attach(page, 1025), nullptr);
  zoom.Maximum = 400.0f;
  // Just below 25, so that 25 itself passes despite float rounding and a clamped value still
  // prints as 25.
  zoom.Minimum = 24.99999f;
  zoom.MaxLength = 3;
  lstrcpynW(zoom.LastGoodText, u"100", 260);
  // The rows run on one field and build on each other. 5 is accepted while typing but, being below
  // the minimum, is not remembered, so the last good text stays 100. 500 is cut to 400, which is
  // remembered and is what the three refused texts fall back to.
  struct Case {
    std::u16string typed;
    int live;
    std::u16string shown, lastGood;
  } cases[] = {
      {u"5", 1, u"5", u"100"},        // still typing
      {u"500", 1, u"400", u"400"},    // above the maximum
      {u"1a", -1, u"400", u"400"},    // refused: the last good text comes back
      {u"1 0", -1, u"400", u"400"},   // a blank inside
      {u"1000", -1, u"400", u"400"},  // longer than the field
      {u"250", 1, u"250", u"250"},
  };
  for (const Case& c : cases) {
    SetWindowTextW(zoom.Window(), c.typed.c_str());
    EXPECT_EQ(CheckIntegerInput(&zoom), c.live) << std::string(c.typed.begin(), c.typed.end());
    EXPECT_EQ(Text(zoom.Window()), c.shown) << std::string(c.typed.begin(), c.typed.end());
    EXPECT_EQ(std::u16string(zoom.LastGoodText), c.lastGood);
  }
  SetWindowTextW(zoom.Window(), u"5");
  EXPECT_EQ(zoom.Validate(), 1);
  EXPECT_EQ(Text(zoom.Window()), u"25") << "leaving the field with 5";
  // The field returns to 250 from the last row, not to 25: the text that Validate clamped above
  // did not become the last good text.
  SetWindowTextW(zoom.Window(), u"  ");
  EXPECT_EQ(zoom.Validate(), 1);
  EXPECT_EQ(Text(zoom.Window()), u"250") << "an emptied field shows the last good text";
}

TEST_F(Wrappers, SignedFieldAndSpins) {
  HWND dialog = Open(646);
  ASSERT_NE(dialog, nullptr);
  IntegerEdit angle;
  angle.Attach(dialog, 1228);
  angle.Maximum = 90.0001f;
  angle.Minimum = -90.0001f;
  angle.MaxLength = 3;
  angle.Signed = 1;
  // A minus must be let through while typing, or no negative number could be entered; only leaving
  // the field demands a complete number.
  SetWindowTextW(angle.Window(), u"-");
  EXPECT_EQ(CheckIntegerInput(&angle), 1);
  EXPECT_EQ(angle.Validate(), -1) << "a lone minus fails when leaving";
  IntegerSpin spin;
  spin.Attach(dialog, 1229);
  spin.Bind(&angle);
  // The return value is the number of acceleration entries. A single entry with an increment of 1
  // means that holding the arrow never speeds up.
  UDACCEL accel[4] = {};
  EXPECT_EQ(SendMessageW(spin.Window(), UDM_GETACCEL, 4, reinterpret_cast<LPARAM>(accel)), 1)
      << "one step, however long the arrow is held";
  EXPECT_EQ(accel[0].nInc, 1u);
  // Step reports whether the text moved. At a limit, or on text that is no number, it returns
  // false and leaves the field alone.
  struct Case {
    std::u16string text;
    bool up, moved;
    std::u16string after;
  } cases[] = {{u"89", true, true, u"90"}, {u"90", true, false, u"90"}, {u"-90", false, false, u"-90"},
               {u"x", true, false, u"x"},  {u"0", false, true, u"-1"}};
  for (const Case& c : cases) {
    SetWindowTextW(angle.Window(), c.text.c_str());
    EXPECT_EQ(spin.Step(c.up), c.moved) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(Text(angle.Window()), c.after);
  }
}

TEST_F(Wrappers, DecimalFieldsWithTheDecimalComma) {
  HWND dialog = Open(657);
  ASSERT_NE(dialog, nullptr);
  DecimalEdit width;
  width.Attach(dialog, 1358);
  width.Maximum = 216.0001f;
  width.Minimum = 74.9999f;
  width.Decimals = 2;
  width.MaxLength = 6;
  // Only the separator of the current setting is accepted, and a third decimal is refused with
  // either one. An empty field passes while typing.
  struct Case {
    int comma;
    std::u16string typed;
    int live;
  } cases[] = {{1, u"2.5", -1}, {1, u"2,5", 1}, {0, u"2.5", 1}, {0, u"2.555", -1}, {1, u"2,555", -1}, {0, u"", 1}};
  for (const Case& c : cases) {
    DecimalCommaUi = c.comma;
    // Set afresh for each row, since a refused text is replaced by this one.
    lstrcpynW(width.LastGoodText, u"100", 260);
    SetWindowTextW(width.Window(), c.typed.c_str());
    EXPECT_EQ(CheckDecimalInput(&width), c.live) << c.comma << std::string(c.typed.begin(), c.typed.end());
  }
  DecimalCommaUi = 1;
  SetDecimalText(&width, 2.5f);
  EXPECT_EQ(Text(width.Window()), u"2,50");
  float value = 0;
  SetWindowTextW(width.Window(), u"2,5");
  EXPECT_EQ(GetDecimalValue(&width, &value), 1);
  // The value comes back 0.00001 above the typed number, so callers must not compare it for
  // equality with 2.5.
  EXPECT_FLOAT_EQ(value, 2.50001f);
  SetWindowTextW(width.Window(), u"300");
  EXPECT_EQ(width.Validate(), 1);
  EXPECT_EQ(Text(width.Window()), u"216,00");
  DecimalSpin spin;
  spin.Attach(dialog, 1270);
  // The step follows the field's decimals: one decimal gives 0.1, so 100,0 goes to 100,1.
  width.Decimals = 1;
  spin.Bind(&width);
  EXPECT_FLOAT_EQ(spin.StepSize(), 0.1f);
  SetWindowTextW(width.Window(), u"100,0");
  EXPECT_TRUE(spin.Step(true));
  EXPECT_EQ(Text(width.Window()), u"100,1");
}

TEST_F(Wrappers, TrimmedNames) {
  HWND dialog = Open(646);
  ASSERT_NE(dialog, nullptr);
  TrimmedEdit name;
  name.Attach(dialog, 1218);
  name.MaxLength = 5;
  // MaxLength applies to the trimmed text: "  abc " has six characters but counts as 3 and passes
  // the limit of 5. GetText still returns the full length of a text that Validate refuses, here 6.
  struct Case {
    std::u16string text;
    int valid, length;
  } cases[] = {{u"  abc ", 1, 3}, {u"   ", -1, 0}, {u"abcdef", -1, 6}, {u"\u3000ab\u3000", 1, 2}};
  for (const Case& c : cases) {
    name.SetText(c.text.c_str());
    EXPECT_EQ(name.Validate(), c.valid);
    WCHAR buffer[260];
    EXPECT_EQ(name.GetText(buffer), c.length);
  }
  // The blanks of the last row are still in the control, which also shows that Validate and
  // GetText trim a copy and do not write it back.
  name.SetText(nullptr);
  EXPECT_EQ(Text(name.Window()), u"\u3000ab\u3000") << "no text, no change";
}

TEST_F(Wrappers, OptionsSwitchTheirDependentsAndGroupsCascade) {
  HWND dialog = Open(646);
  ASSERT_NE(dialog, nullptr);
  IntegerEdit x, y;
  x.Attach(dialog, 1237);
  y.Attach(dialog, 1239);
  CheckOption custom, centred;
  custom.Attach(dialog, 1125);
  centred.Attach(dialog, 1240);
  custom.Add(&x);
  custom.Add(&y);
  // A null dependent must do no harm when the option later walks its list to enable or disable.
  custom.Add(nullptr);
  RadioGroup position;
  position.Attach(dialog, 1240);
  position.Add(&custom);
  position.Add(&centred);
  position.Select(1125);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1125), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(IsWindowEnabled(x.Window()));
  position.Select(1240);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1125), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1240), static_cast<UINT>(BST_CHECKED));
  EXPECT_FALSE(IsWindowEnabled(x.Window())) << "dependents follow the button";
  // An option answers only to its own button id.
  EXPECT_FALSE(custom.SelectIfId(1240));
  position.EnableAll(FALSE);
  EXPECT_FALSE(IsWindowEnabled(centred.Window()));
  EXPECT_FALSE(IsWindowEnabled(custom.Window()));
  // Centred is still the selected option, yet y becomes enabled: the cascade does not look at
  // which button is checked. Select has to be called again to grey the fields of an unselected
  // option.
  position.EnableAll(TRUE);
  EXPECT_TRUE(IsWindowEnabled(y.Window())) << "enabling cascades through the options";
}

}  // namespace
