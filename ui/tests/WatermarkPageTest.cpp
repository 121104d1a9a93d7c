// The watermark page in a sheet of its own on the English library: the list of built-in and user
// watermarks, what a choice writes into the DEVMODE, the text and bitmap watermark dialogs with the
// user's store, and the page thumbnail's picture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/paths.h"
#include "plat/ui_test.h"
#include "ui/BitmapWatermark.h"
#include "ui/SettingsStore.h"
#include "ui/WatermarkEdit.h"
#include "ui/WatermarkPage.h"
#include "ui/Watermarks.h"
#include "ui/tests/UiTestSupport.h"
#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/prsht.h"

namespace {

namespace pui = plat::ui;

// Copies row 3 of the built-in table so the fields a test doesn't set hold usable values.
// lstrcpynW counts the terminator in its limit, so a name is cut at 32 characters and a text at
// 64.
WatermarkRecord UserText(SHORT index, const char16_t* name, const char16_t* text) {
  WatermarkRecord r = BuiltinWatermarkTable[3];
  r.Index = index;
  lstrcpynW(r.Name, name, 33);
  lstrcpynW(r.Text, text, 65);
  return r;
}

// Reads the list box as it stands, so it must run while the page's window still exists. LB_GETTEXT
// takes no buffer size. The 64 units are enough because an entry's name has at most 32 characters.
std::vector<std::u16string> Lines(HWND list) {
  std::vector<std::u16string> lines;
  int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    WCHAR text[64] = {};
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    lines.emplace_back(text);
  }
  return lines;
}

// Reads the store afresh on every call, so a test sees what the page saved and not what the list
// box shows.
std::vector<std::u16string> StoredNames() {
  std::vector<std::u16string> names;
  for (const WatermarkRecord& r : ReadAllWatermarks()) names.emplace_back(r.Name);
  return names;
}

// Gives each test a fresh context and store. A test fills the store, sets up the DEVMODE through
// Priv(), drives the page inside RunPage, then checks the DEVMODE, the store and the recorded
// message boxes.
class WatermarkPageTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    // Must come first: it copies the two libraries into the folder that the LoadLibraryW calls
    // below load from.
    UiTest::SetUp();
    WCHAR folder[MAX_PATH];
    GetDllFolder(folder);
    library_ = LoadLibraryW((std::u16string(folder) + u"vx7200enus.dll").c_str());
    ASSERT_NE(library_, nullptr);
    bitmaps_ = LoadLibraryW((std::u16string(folder) + u"vx7200ResBmp.dll").c_str());
    context_ = std::make_unique<SheetContext>();
    // Both pointers are set before InitSheetContext and again after it, so they point into this
    // context's own Devmode whatever the call leaves in them.
    context_->StandardPart = &context_->Devmode.Public;
    context_->PrivatePart = &context_->Devmode.Private;
    InitSheetContext(context_.get());
    context_->StandardPart = &context_->Devmode.Public;
    context_->PrivatePart = &context_->Devmode.Private;
    context_->LanguageLibrary = library_;
    context_->BitmapLibrary = bitmaps_;
    // Recorded boxes and queued answers live outside the fixture, so what an earlier test left
    // would otherwise count in this one.
    pui::ClearMessageBoxes();
    pui::ClearMessageBoxAnswers();
    ASSERT_EQ(store_.InitFile(), 1);
  }
  // Page states and cached fonts are dropped while the libraries are still loaded. The null checks
  // matter because SetUp can stop early, and because the bitmap library's handle is not asserted
  // there.
  void TearDown() override {
    FreePageStates();
    DropFontCache();
    if (bitmaps_) FreeLibrary(bitmaps_);
    if (library_) FreeLibrary(library_);
  }
  // The same memory that PrivatePart points to, so a test can preset fields before the page opens
  // and see the page's writes at once, even while the sheet is showing.
  PrivateDevmode& Priv() { return context_->Devmode.Private; }
  // The record's Name is the key and its raw bytes are the value. A failed ASSERT here leaves this
  // helper only; the calling test runs on.
  void Store(const WatermarkRecord& r) { ASSERT_EQ(store_.Write(r.Name, &r, sizeof r), 1); }
  // Called for its effect on the store, the result being dropped. Tests that add entries call it
  // before their first Store, and then count on None, Confidential and Watermark being there too.
  void Seed() { ReadAllWatermarks(); }

  // The page in a sheet; body runs while it shows, then the sheet is cancelled.
  void RunPage(const std::function<void(HWND page)>& body) {
    // Must be queued before PropertySheetW, which is modal here and returns only when the sheet
    // closes. The callback runs from inside that call, so capturing by reference is sound.
    pui::WhenIdle([&] {
      HWND sheet = pui::WaitForWindow(u"#32770", u"Watermark test", 0);
      ASSERT_NE(sheet, nullptr);
      HWND page = pui::InspectSheet(sheet).pages.at(0);
      ASSERT_NE(page, nullptr);
      body(page);
      // Cancel ends the modal call. Choices made on the page are still in the DEVMODE afterwards,
      // because the page writes them as they happen; the tests rely on that.
      pui::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    // The dialog template comes from the language library, and lParam carries the context to the
    // page procedure. PSH_PROPSHEETPAGE makes the header read ppsp as an array of page structures,
    // not of page handles.
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = library_;
    page.pszTemplate = MAKEINTRESOURCEW(645);
    page.pfnDlgProc = WatermarkPageProc;
    page.lParam = reinterpret_cast<LPARAM>(context_.get());
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.pszCaption = u"Watermark test";
    header.nPages = 1;
    header.ppsp = &page;
    PropertySheetW(&header);
  }
  // Runs inside while the next modal dialog with this title shows.
  static void WhenDialog(const char16_t* title, std::function<void(HWND)> inside) {
    // Captured by value because the callback runs after WhenDialog has returned. Call this before
    // the click that opens the dialog: that click doesn't return until the dialog closes. Only the
    // title's pointer is copied, so pass a literal.
    pui::WhenIdle([title, inside] {
      HWND dialog = pui::WaitForWindow(u"#32770", title, 0);
      // A char16_t string can't be streamed into a test message, so its length stands in to tell
      // the cases apart. The same trick is used in the traces further down.
      ASSERT_NE(dialog, nullptr) << "no dialog " << std::u16string(title).size();
      inside(dialog);
    });
  }
  static bool Enabled(HWND window, int id) { return pui::Inspect(GetDlgItem(window, id)).enabled; }
  static std::u16string TextOf(HWND window, int id) { return pui::Inspect(GetDlgItem(window, id)).text; }
  // Selecting from 0 to -1 marks the whole text, so the first typed character replaces it. Focus
  // is set first so that a later move to another control counts as leaving this box.
  static void Retype(HWND window, int id, std::u16string_view text) {
    HWND edit = GetDlgItem(window, id);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    pui::Type(edit, text);
  }
  // The texts come in the order shown, counted from the last ClearMessageBoxes, so a test with
  // several cases clears them at the start of a case.
  std::vector<std::u16string> BoxTexts() {
    std::vector<std::u16string> texts;
    for (const auto& box : pui::MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  // A file on the machine's C: drive; its machine path.
  std::u16string MachineFile(const char16_t* name, const std::string& bytes) {
    // The host path serves only to write the file; the code under test gets the machine path. The
    // stream is a temporary, so the file is flushed and closed before the path is returned.
    std::u16string path = std::u16string(u"C:\\wm\\") + name;
    auto host = plat::HostPath(path);
    EXPECT_TRUE(host.has_value());
    std::filesystem::create_directories(host->parent_path());
    std::ofstream(*host, std::ios::binary) << bytes;
    return path;
  }
  // A 24-bit bottom-up .bmp of one colour.
  static std::string Bmp(int width, int height, unsigned char grey) {
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 8 gives 24 bytes and needs no
    // padding, while a width of 5 gives 15 and is rounded up to 16.
    int stride = (width * 3 + 3) & ~3;
    // 54 bytes are the 14-byte file header plus the 40-byte info header. An 8 by 8 image takes 54
    // + 24 * 8 = 246 bytes. Header fields not set below stay zero, which for the compression field
    // means uncompressed.
    std::string data(54 + stride * height, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&data[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&data[at], &v, 2); };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, static_cast<uint32_t>(data.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    // A positive height is what marks the rows as bottom-up.
    put32(22, height);
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<uint32_t>(stride * height));
    // All three channels get the same value, so the blue-green-red order of the bytes makes no
    // difference and the colour is a pure grey.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 3; ++x) data[54 + y * stride + x] = static_cast<char>(grey);
    return data;
  }

  HMODULE library_ = nullptr;
  HMODULE bitmaps_ = nullptr;
  // Held by pointer so that its address, handed to the page as lParam and used by the pointers set
  // in SetUp, stays the same for the whole test.
  std::unique_ptr<SheetContext> context_;
  // Used by the tests to write entries. It is not handed to the page in RunPage; the page finds
  // the entries in the store itself.
  WatermarkStore store_;
};

// Index 7 is written before index 3, so a list in writing order would put Later above Draft. The
// gap between 3 and 7 does no harm.
TEST_F(WatermarkPageTest, TheListShowsEntriesInIndexOrderAndKeepsTheStoreInIt) {
  Seed();
  Store(UserText(7, u"Later", u"Later"));
  Store(UserText(3, u"Draft", u"Draft"));
  std::vector<std::u16string> lines;
  RunPage([&](HWND page) { lines = Lines(GetDlgItem(page, 1145)); });
  std::vector<std::u16string> expected{u"None", u"Confidential", u"Watermark", u"Draft", u"Later"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(StoredNames(), expected);
}

TEST_F(WatermarkPageTest, AChoiceReachesTheDevmodeAndSetsTheControls) {
  Seed();
  Store(UserText(3, u"Draft", u"Draft"));
  struct Case {
    int line;
    const char16_t* name;
    SHORT index;
    bool firstPageEnabled, editEnabled;
  } cases[] = {
      {1, u"Confidential", 1, true, false},
      {3, u"Draft", 3, true, true},
      {0, u"None", 0, false, false},
  };
  for (const Case& c : cases) {
    // Starts from a record other than the one to be chosen: Confidential when the case picks None,
    // None otherwise. A page that ignored the choice would therefore fail the checks below.
    Priv().WatermarkData = BuiltinWatermarkTable[c.line == 0 ? 1 : 0];
    // Emptied so that the "Untitled" expected below can only come from the choice itself.
    Priv().FavoriteName[0] = 0;
    RunPage([&](HWND page) {
      EXPECT_TRUE(pui::Select(GetDlgItem(page, 1145), c.line));
      EXPECT_EQ(Enabled(page, 1195), c.firstPageEnabled);
      EXPECT_EQ(Enabled(page, 1182), c.editEnabled);
      EXPECT_EQ(Enabled(page, 1066), c.editEnabled);
    });
    SCOPED_TRACE(std::u16string(c.name).size());
    EXPECT_EQ(std::u16string(Priv().WatermarkData.Name), c.name);
    EXPECT_EQ(Priv().WatermarkData.Index, c.index);
    EXPECT_EQ(std::u16string(Priv().FavoriteName), u"Untitled");
  }
}

TEST_F(WatermarkPageTest, FirstPageOnlyIsStoredAndDefaultsClearIt) {
  Priv().WatermarkData = BuiltinWatermarkTable[1];
  // The name has two dots on purpose: the page must cut only the last extension, leaving
  // "letter.head".
  lstrcpynW(Priv().OverlayFileName, u"C:\\forms\\letter.head.ovl", 260);
  RunPage([&](HWND page) {
    EXPECT_EQ(TextOf(page, 1199), u"C:\\forms\\letter.head");
    EXPECT_TRUE(Enabled(page, 1195));
    EXPECT_TRUE(pui::ClickId(page, 1195));
    // Checked with the sheet still open: the click itself writes the field, with no need for OK or
    // Apply.
    EXPECT_EQ(Priv().FirstPageOnly, 1);
    EXPECT_TRUE(pui::ClickId(page, 1064));
    EXPECT_EQ(Priv().FirstPageOnly, 0);
    EXPECT_EQ(Priv().WatermarkData.Index, 0);
    EXPECT_EQ(SendMessageW(GetDlgItem(page, 1145), LB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(Enabled(page, 1195));
  });
  // The defaults replace the overlay path as well; the one set above lies in C:\forms and would
  // not match.
  EXPECT_NE(std::u16string(Priv().OverlayFileName).find(u"\\Varnex\\"), std::u16string::npos);
}

TEST_F(WatermarkPageTest, SuppressedWatermarksLeaveEverythingDisabledThroughDefaults) {
  Priv().WatermarkSuppress = 1;
  // A watermark other than None, so the reset of Index to 0 by the defaults button shows. The
  // suppression itself must survive that reset, and the list must stay without a selection instead
  // of going to None.
  Priv().WatermarkData = BuiltinWatermarkTable[1];
  RunPage([&](HWND page) {
    for (int id : {1145, 1185, 1186, 1182, 1066, 1195}) EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_EQ(SendMessageW(GetDlgItem(page, 1145), LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(pui::ClickId(page, 1064));
    for (int id : {1145, 1185, 1186, 1195}) EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_EQ(SendMessageW(GetDlgItem(page, 1145), LB_GETCURSEL, 0, 0), LB_ERR);
  });
  EXPECT_EQ(Priv().WatermarkSuppress, 1);
  EXPECT_EQ(Priv().WatermarkData.Index, 0);
}

TEST_F(WatermarkPageTest, DoubleClickOpensOnlyUserEntriesAndKeepsTheFavorite) {
  Seed();
  WatermarkRecord draft = UserText(3, u"Draft", u"Draft");
  Store(draft);
  struct Case {
    int line;
    bool opens;
  } cases[] = {{2, false}, {3, true}};
  for (const Case& c : cases) {
    bool opened = false;
    RunPage([&](HWND page) {
      HWND list = GetDlgItem(page, 1145);
      EXPECT_TRUE(pui::Select(list, c.line));
      // Cleared after the selection, because choosing an entry writes "Untitled" there. Whatever
      // is found afterwards comes from the double click or the edit.
      Priv().FavoriteName[0] = 0;
      if (c.opens)
        WhenDialog(u"Edit Text Watermark", [&](HWND dialog) {
          opened = true;
          EXPECT_EQ(TextOf(dialog, 1218), u"Draft");
          Retype(dialog, 1218, u"Second draft");
          EXPECT_TRUE(pui::ClickId(dialog, IDOK));
        });
      // The notification is sent straight to the page. For the user entry this call returns only
      // after the edit dialog has closed, so the dialog's callback has to be queued before it.
      SendMessageW(page, WM_COMMAND, MAKEWPARAM(1145, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
    });
    EXPECT_EQ(opened, c.opens) << c.line;
    EXPECT_EQ(std::u16string(Priv().FavoriteName), u"") << c.line;
  }
  // The edit kept the entry's Index and renamed it after its new text.
  EXPECT_EQ(StoredNames(), (std::vector<std::u16string>{u"None", u"Confidential", u"Watermark", u"Second draft"}));
  // The user entry is the last case, so the DEVMODE holds the edited record, still under its old
  // Index.
  EXPECT_EQ(Priv().WatermarkData.Index, 3);
}

TEST_F(WatermarkPageTest, DeletingAUserEntryFallsBackToNone) {
  Seed();
  WatermarkRecord draft = UserText(3, u"Draft", u"Draft");
  Store(draft);
  Priv().WatermarkData = draft;
  RunPage([&](HWND page) {
    EXPECT_TRUE(Enabled(page, 1066));
    EXPECT_TRUE(pui::ClickId(page, 1066));
    // The deleted entry was the current one, so the selection goes to None. None can't be edited
    // or deleted, which disables the button just clicked; the focus therefore has to move to
    // another control.
    EXPECT_EQ(SendMessageW(GetDlgItem(page, 1145), LB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(Enabled(page, 1182));
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 1185));
  });
  EXPECT_EQ(Priv().WatermarkData.Index, 0);
  EXPECT_EQ(StoredNames(), (std::vector<std::u16string>{u"None", u"Confidential", u"Watermark"}));
}

TEST_F(WatermarkPageTest, RefusedChoicesFallBackToNone) {
  Seed();
  // A bitmap entry whose file is not created on this machine, so choosing it makes loading fail.
  WatermarkRecord lost = BuiltinWatermarkTable[4];
  lost.Index = 3;
  lost.Kind = 2;
  lstrcpynW(lost.Name, u"Logo", 33);
  lstrcpynW(lost.FileName, u"C:\\wm\\gone.bmp", 260);
  Store(lost);
  struct Case {
    const char* what;
    SHORT multipleUp;
    int line;
    const char16_t* message;
    size_t storedAfter;
  } cases[] = {
      {"poster", 22, 1, u"Watermarks are not available with poster printing.", 4},
      {"missing bitmap", 1, 3, u"The bitmap file of this watermark cannot be loaded. The watermark is removed.", 3},
  };
  for (const Case& c : cases) {
    pui::ClearMessageBoxes();
    Priv().MultipleUp = c.multipleUp;
    Priv().WatermarkData = BuiltinWatermarkTable[0];
    RunPage([&](HWND page) {
      EXPECT_TRUE(pui::Select(GetDlgItem(page, 1145), c.line));
      EXPECT_EQ(SendMessageW(GetDlgItem(page, 1145), LB_GETCURSEL, 0, 0), 0) << c.what;
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{c.message}) << c.what;
    EXPECT_EQ(Priv().WatermarkData.Index, 0) << c.what;
    EXPECT_EQ(StoredNames().size(), c.storedAfter) << c.what;
  }
}

TEST_F(WatermarkPageTest, NoNewWatermarkWhenSixteenAreStored) {
  Seed();
  // Thirteen entries, Wd for index 3 up to Wp for index 15, which with the three built-in ones
  // make sixteen. Both "new" buttons must then answer with a message box and open no dialog.
  for (SHORT i = 3; i < 16; ++i) Store(UserText(i, (u"W" + std::u16string(1, u'a' + i)).c_str(), u"x"));
  RunPage([&](HWND page) {
    EXPECT_TRUE(pui::ClickId(page, 1185));
    EXPECT_TRUE(pui::ClickId(page, 1186));
  });
  EXPECT_EQ(BoxTexts().size(), 2u);
  for (const auto& text : BoxTexts()) EXPECT_EQ(text, u"No more watermarks can be stored. Delete a watermark first.");
}

TEST_F(WatermarkPageTest, ANewTextWatermarkIsNamedUniquelyAndStored) {
  Seed();
  // Draft and Draft~1 are both taken by entries with another text, so typing "Draft" has to move
  // on to Draft~2.
  Store(UserText(3, u"Draft", u"Other"));
  Store(UserText(4, u"Draft~1", u"Other"));
  std::vector<std::u16string> fonts;
  RunPage([&](HWND page) {
    WhenDialog(u"New Text Watermark", [&](HWND dialog) {
      EXPECT_EQ(TextOf(dialog, 1218), u"<New>");
      HWND fontList = GetDlgItem(dialog, 1009);
      int count = static_cast<int>(SendMessageW(fontList, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        WCHAR face[64] = {};
        SendMessageW(fontList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(face));
        fonts.emplace_back(face);
      }
      Retype(dialog, 1218, u"Draft");
      // The name follows the text while it is being typed; nothing has left the text box yet.
      EXPECT_EQ(TextOf(dialog, 1173), u"Draft~2");
      EXPECT_TRUE(pui::SelectText(fontList, u"Arial"));
      EXPECT_TRUE(pui::SelectText(GetDlgItem(dialog, 1010), u"36"));
      Retype(dialog, 1228, u"30");
      EXPECT_TRUE(pui::ClickId(dialog, 1125));
      EXPECT_TRUE(Enabled(dialog, 1237));
      // 120 is above the limit and stays as typed until the box loses the focus, when it is
      // brought down to 100.
      Retype(dialog, 1237, u"120");
      pui::ClickId(dialog, 1243);  // leaves the X box
      EXPECT_EQ(TextOf(dialog, 1237), u"100");
      EXPECT_TRUE(pui::ClickId(dialog, IDOK));
    });
    EXPECT_TRUE(pui::ClickId(page, 1185));
    EXPECT_EQ(Lines(GetDlgItem(page, 1145)).back(), u"Draft~2");
  });
  EXPECT_FALSE(fonts.empty());
  EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), u"Times New Roman"), fonts.end());
  const WatermarkRecord& r = Priv().WatermarkData;
  EXPECT_EQ(std::u16string(r.Name), u"Draft~2");
  EXPECT_EQ(std::u16string(r.Text), u"Draft");
  EXPECT_EQ(std::u16string(r.Typeface), u"Arial");
  // One more than the highest stored index: the built-in entries use 0 to 2 and the two drafts 3
  // and 4.
  EXPECT_EQ(r.Index, 5);
  EXPECT_EQ(r.Size, 36);
  EXPECT_EQ(r.Angle, 30);
  EXPECT_EQ(r.Position, 10);
  EXPECT_EQ(r.PositionX, 100);
  // Not touched in the dialog, so it comes from the record the dialog started with.
  EXPECT_EQ(r.Bold, 1);
  auto stored = ReadAllWatermarks();
  ASSERT_EQ(stored.size(), 6u);
  // Compares whole records, including the bytes behind the terminators of the strings, so the
  // store and the DEVMODE must hold exact copies. The new entry is also the last of the six.
  EXPECT_EQ(std::memcmp(&stored.back(), &r, sizeof r), 0);
}

TEST_F(WatermarkPageTest, DerivedNamesAvoidOtherEntriesButKeepTheirOwn) {
  Seed();
  Store(UserText(3, u"Draft", u"Draft"));
  Store(UserText(4, u"Memo", u"Draft"));
  Store(UserText(6, u"Note~1", u"x"));
  struct Case {
    BYTE newFlag;
    SHORT ownIndex;
    const char16_t* text;
    const char16_t* name;
  } cases[] = {
      {1, 7, u"Draft", u"Draft~1"},  // taken by another entry
      {0, 4, u"Draft", u"Memo"},     // editing without changing the text keeps the stored name
      {0, 3, u"Draft", u"Draft"},    // its own name
      {0, 4, u"Fresh", u"Fresh"},
      {1, 7, u"Note~1", u"Note~1~1"},
      {1, 7, u"Memo", u"Memo~1"},
  };
  for (const Case& c : cases) {
    // Name and Text are left empty, so a kept name such as Memo has to be looked up in the store
    // by Index.
    WatermarkRecord own = UserText(c.ownIndex, u"", u"");
    WatermarkEditState state;
    state.Record = &own;
    state.NewFlag = c.newFlag;
    EXPECT_EQ(MakeUniqueWatermarkName(&state, c.text), c.name) << std::u16string(c.text).size();
  }
}

TEST_F(WatermarkPageTest, TheTemplateNameIsRefusedAndPostersStoreNothing) {
  Seed();
  struct Case {
    SHORT multipleUp;
    const char16_t* message;
  } cases[] = {
      {1, u"Please enter another name. This name is reserved or already in use."},
      {22, u"Watermarks are not available with poster printing."},
  };
  for (const Case& c : cases) {
    pui::ClearMessageBoxes();
    Priv().MultipleUp = c.multipleUp;
    RunPage([&](HWND page) {
      WhenDialog(u"New Text Watermark", [&](HWND dialog) {
        EXPECT_TRUE(pui::ClickId(dialog, IDOK));
        // Cancels only if OK left the dialog open. A dialog still open here would keep the click
        // on 1185, and with it the whole sheet, from returning.
        if (IsWindow(dialog) && IsWindowVisible(dialog)) pui::ClickId(dialog, IDCANCEL);
      });
      pui::ClickId(page, 1185);
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{c.message});
    EXPECT_EQ(StoredNames().size(), 3u);
    EXPECT_EQ(Priv().WatermarkData.Index, 0);
  }
}

TEST_F(WatermarkPageTest, TheEditDialogShowsAndKeepsTheRecordsFields) {
  Seed();
  WatermarkRecord odd = UserText(3, u"Odd", u"Odd");
  // Lies between the list's 88 and 114, so the combo box shows no selection. OK must still keep
  // 100 and not fall back to a listed size.
  odd.Size = 100;  // not in the size list
  odd.Position = 10;
  odd.PositionX = 20;
  odd.PositionY = 70;
  Store(odd);
  Priv().WatermarkData = odd;
  std::vector<std::u16string> sizes;
  RunPage([&](HWND page) {
    WhenDialog(u"Edit Text Watermark", [&](HWND dialog) {
      HWND sizeList = GetDlgItem(dialog, 1010);
      for (int i = 0; i < SendMessageW(sizeList, CB_GETCOUNT, 0, 0); ++i) {
        WCHAR text[16] = {};
        SendMessageW(sizeList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        sizes.emplace_back(text);
      }
      EXPECT_EQ(SendMessageW(sizeList, CB_GETCURSEL, 0, 0), CB_ERR);
      EXPECT_EQ(TextOf(dialog, 1237), u"20");
      EXPECT_EQ(TextOf(dialog, 1239), u"70");
      EXPECT_TRUE(Enabled(dialog, 1237));
      EXPECT_TRUE(pui::ClickId(dialog, 1240));  // centred
      EXPECT_EQ(TextOf(dialog, 1237), u"50");
      EXPECT_FALSE(Enabled(dialog, 1237));
      EXPECT_FALSE(Enabled(dialog, 1245));
      // Going back to custom starts from the centred values: the boxes keep 50 and don't return to
      // the record's 20 and 70.
      EXPECT_TRUE(pui::ClickId(dialog, 1125));  // custom again
      EXPECT_TRUE(Enabled(dialog, 1239));
      EXPECT_EQ(TextOf(dialog, 1239), u"50");
      // A cleared text box gets the template text back when left.
      SetWindowTextW(GetDlgItem(dialog, 1218), u"");
      // Setting the text from code doesn't move the focus, so the notification for leaving the box
      // is sent by hand.
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1218, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1218)));
      EXPECT_EQ(TextOf(dialog, 1218), u"<New>");
      Retype(dialog, 1218, u"Odd");
      EXPECT_TRUE(pui::ClickId(dialog, IDOK));
    });
    EXPECT_TRUE(pui::ClickId(page, 1182));
  });
  EXPECT_EQ(sizes, (std::vector<std::u16string>{u"12", u"18", u"24", u"36", u"44", u"54", u"72", u"88", u"114", u"140",
                                                u"200", u"288"}));
  const WatermarkRecord& r = Priv().WatermarkData;
  EXPECT_EQ(r.Size, 100);
  EXPECT_EQ(r.Position, 10);
  EXPECT_EQ(r.PositionX, 50);
  EXPECT_EQ(std::u16string(r.Name), u"Odd");
  // Three built-in entries and the edited one: the edit replaced its entry instead of adding
  // another.
  EXPECT_EQ(StoredNames().size(), 4u);
}

TEST_F(WatermarkPageTest, EditingABitmapWatermarkChecksItsNameAgainstTheOthers) {
  Seed();
  std::u16string file = MachineFile(u"mark.bmp", Bmp(4, 4, 0x80));
  WatermarkRecord mark = BuiltinWatermarkTable[4];
  mark.Index = 3;
  lstrcpynW(mark.Name, u"Mark", 33);
  lstrcpynW(mark.FileName, file.c_str(), 260);
  Store(mark);
  Store(UserText(4, u"Text", u"Text"));
  struct Case {
    const char16_t* name;
    std::vector<std::u16string> boxes;
  } cases[] = {
      {u"Mark", {}},
      {u"Text", {u"An entry with this name already exists. Do you want to replace it?"}},
  };
  for (const Case& c : cases) {
    pui::ClearMessageBoxes();
    pui::AnswerMessageBox(IDNO);
    // Set again for every case, because OK in the first one writes the record back.
    Priv().WatermarkData = mark;
    bool closed = false;
    RunPage([&](HWND page) {
      WhenDialog(u"Edit Bitmap Watermark", [&](HWND dialog) {
        Retype(dialog, 1173, c.name);
        pui::ClickId(dialog, IDOK);
        // A finished dialog may be destroyed or merely hidden, so both count as closed.
        closed = !IsWindow(dialog) || !IsWindowVisible(dialog);
        if (!closed) pui::ClickId(dialog, IDCANCEL);
      });
      EXPECT_TRUE(pui::ClickId(page, 1182));
    });
    EXPECT_EQ(BoxTexts(), c.boxes);
    // The list of expected boxes also tells the outcome: no question means the dialog closed on
    // OK.
    EXPECT_EQ(closed, c.boxes.empty());
  }
}

TEST_F(WatermarkPageTest, TheColourDialogStartsFromTheRecordsColour) {
  pui::ClearColorDialogs();
  struct Case {
    bool answer;
    COLORREF kept;
  } cases[] = {{true, 0x123456}, {false, 0}};
  for (const Case& c : cases) {
    if (c.answer) pui::AnswerColorDialog(0x123456);
    else pui::CancelColorDialog();
    // Starts at 1, which neither case expects, so a callback that didn't run can't pass.
    COLORREF colour = 1;
    RunPage([&](HWND page) {
      WhenDialog(u"New Text Watermark", [&](HWND dialog) {
        EXPECT_TRUE(pui::ClickId(dialog, 1176));
        // Read before Cancel, while the dialog's working record still holds the colour. After a
        // cancelled colour dialog it must be the starting colour, 0, and not the one picked in the
        // previous case.
        colour = WatermarkWorkRecord.Color;
        pui::ClickId(dialog, IDCANCEL);
      });
      pui::ClickId(page, 1185);
    });
    EXPECT_EQ(colour, c.kept);
  }
  auto dialogs = pui::ColorDialogs();
  // The cancelled colour dialog is recorded too, hence two.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].initial, 0u);
  EXPECT_EQ(dialogs[0].flags, static_cast<DWORD>(CC_RGBINIT | CC_FULLOPEN));
  ASSERT_EQ(dialogs[0].custom.size(), 16u);
  EXPECT_EQ(dialogs[0].custom[0], 0u);
  EXPECT_EQ(dialogs[0].custom[15], 0xFFFFFFu);
}

TEST_F(WatermarkPageTest, TheAngleBoxReadsAsTyped) {
  struct Case {
    const char16_t* typed;
    const char16_t* shownWhileTyping;
    SHORT angle;
    // Typing and leaving follow different rules. "120" stays visible until the box is left and
    // then becomes 90. "--" is cut to "-", which counts as 0. "7a" empties the box at once, and
    // leaving it empty gives the lower limit, -90.
    const char16_t* shownAfter;
  } cases[] = {
      {u"-", u"-", 0, u"0"},     {u"0", u"0", 0, u"0"},   {u"--", u"-", 0, u"0"},
      {u"7a", u"", -90, u"-90"}, {u"120", u"120", 90, u"90"}, {u"-45", u"-45", -45, u"-45"},
  };
  for (const Case& c : cases) {
    WatermarkRecord result{};
    RunPage([&](HWND page) {
      WhenDialog(u"New Text Watermark", [&](HWND dialog) {
        HWND box = GetDlgItem(dialog, 1228);
        // Setting the text of the edit box raises its change notification, so the filter for typed
        // characters has run by the next line.
        SetWindowTextW(box, c.typed);
        EXPECT_EQ(TextOf(dialog, 1228), c.shownWhileTyping) << std::u16string(c.typed).size();
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1228, EN_KILLFOCUS), reinterpret_cast<LPARAM>(box));
        EXPECT_EQ(TextOf(dialog, 1228), c.shownAfter);
        result = WatermarkWorkRecord;
        pui::ClickId(dialog, IDCANCEL);
      });
      pui::ClickId(page, 1185);
    });
    EXPECT_EQ(result.Angle, c.angle);
  }
}

// Calls the two check functions directly, without a page or a dialog, so a temporary machine is
// enough.
TEST(BitmapChecks, FilesAndPaths) {
  plat::TempMachine machine;
  auto write = [](const char16_t* path, const std::string& bytes) {
    auto host = plat::HostPath(path);
    ASSERT_TRUE(host.has_value());
    std::filesystem::create_directories(host->parent_path());
    std::ofstream(*host, std::ios::binary) << bytes;
  };
  write(u"C:\\b\\good.bmp", "BM" + std::string(60, '\0'));
  write(u"C:\\b\\text.bmp", "hello, not a picture");
  write(u"C:\\b\\empty.bmp", "");
  // One byte more than 30 MiB (30 * 1048576 = 31457280). Browsing reports the size with 2, while
  // the check at OK accepts the same file.
  write(u"C:\\b\\big.bmp", "BM" + std::string(31457281 - 2, '\0'));
  struct Case {
    const char16_t* path;
    int browsed;
    int atOk;
  } cases[] = {
      {u"C:\\b\\good.bmp", 0, 1},   {u"C:\\b\\text.bmp", 1, -6}, {u"C:\\b\\empty.bmp", 1, -6},
      {u"C:\\b\\big.bmp", 2, 1},    {u"C:\\b\\none.bmp", 0, -6}, {u"b\\good.bmp", 0, -5},
      {u"\\\\server\\b\\good.bmp", 0, -5}, {u"  C:/b/good.bmp ", 0, 1},
  };
  for (const Case& c : cases) {
    std::u16string path = c.path;
    // The path with blanks around it goes through the check at OK only; the browse value in its
    // row is not used.
    if (path.front() != u' ') {
      EXPECT_EQ(CheckBrowsedBitmap(c.path), c.browsed) << path.size();
    }
    EXPECT_EQ(CheckBitmapPath(c.path), c.atOk) << path.size();
  }
}

TEST_F(WatermarkPageTest, ABitmapWatermarkFromABrowsedFile) {
  Seed();
  std::u16string damaged = MachineFile(u"damaged.bmp", "GIF89a not a bitmap");
  std::u16string good = MachineFile(u"logo.bmp", Bmp(8, 8, 0x40));
  pui::AnswerFileDialog(damaged);
  RunPage([&](HWND page) {
    WhenDialog(u"New Bitmap Watermark", [&](HWND dialog) {
      // The file box can't be typed into, so the path has to come from the browse button.
      EXPECT_FALSE(Enabled(dialog, 1207));
      EXPECT_TRUE(pui::ClickId(dialog, 1208));
      // The refused file leaves the box empty and adds the first of the two message boxes expected
      // below.
      EXPECT_EQ(TextOf(dialog, 1207), u"");
      // Queued only now, so the second browse gets the valid file after the first has used up the
      // damaged one.
      pui::AnswerFileDialog(good);
      EXPECT_TRUE(pui::ClickId(dialog, 1208));
      EXPECT_EQ(TextOf(dialog, 1207), good);
      // A name of blanks counts as empty, and leaving the box puts the template name back, which
      // OK then refuses.
      Retype(dialog, 1173, u"   ");
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1173, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1173)));
      EXPECT_EQ(TextOf(dialog, 1173), u"<New>");
      EXPECT_TRUE(pui::ClickId(dialog, IDOK));  // the template name is refused
      ASSERT_TRUE(IsWindowVisible(dialog));
      Retype(dialog, 1173, u"Logo");
      EXPECT_TRUE(pui::ClickId(dialog, IDOK));
    });
    EXPECT_TRUE(pui::ClickId(page, 1186));
    EXPECT_EQ(Lines(GetDlgItem(page, 1145)).back(), u"Logo");
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"The file is not a bitmap (.bmp) file.",
                                                     u"Please enter another name. This name is reserved or already in use."}));
  const WatermarkRecord& r = Priv().WatermarkData;
  EXPECT_EQ(r.Kind, 2);
  EXPECT_EQ(r.Index, 3);
  EXPECT_EQ(std::u16string(r.Name), u"Logo");
  EXPECT_EQ(std::u16string(r.FileName), good);
  EXPECT_EQ(StoredNames().back(), u"Logo");
}

// The thumbnail on a small surface: the page outline, white paper, and the text in the grey of
// its density.
TEST_F(WatermarkPageTest, TheThumbnailShowsThePageAndTheTextInItsGrey) {
  struct Case {
    SHORT density;
    COLORREF ink;
  } cases[] = {{1, 0x909090}, {4, 0x000000}};
  for (const Case& c : cases) {
    WatermarkRecord record = BuiltinWatermarkTable[1];
    record.Density = c.density;
    Priv().WatermarkData = record;
    pui::Image picture;
    // The picture is taken while the page shows; the control is gone once RunPage returns.
    RunPage([&](HWND page) { picture = pui::Picture(GetDlgItem(page, 1193)); });
    ASSERT_EQ(picture.width, 117);
    ASSERT_EQ(picture.height, 163);
    EXPECT_EQ(picture.At(2, 2), 0x646464u);  // the outline lies two pixels in
    EXPECT_NE(picture.At(1, 1), 0x646464u);
    // Two pixels in from the far corner as well: 117 - 1 - 2 = 114 and 163 - 1 - 2 = 160.
    EXPECT_EQ(picture.At(114, 160), 0x646464u);
    EXPECT_EQ(picture.At(5, 5), 0xFFFFFFu);
    int ink = 0, other = 0;
    for (COLORREF px : picture.pixels)
      if (px == c.ink) ++ink;
      else if (px != 0xFFFFFF && px != 0x646464) ++other;
    EXPECT_GT(ink, 50) << c.density;
    // The text is rotated about the middle: as many ink pixels above the middle row as below.
    int top = 0;
    for (LONG y = 0; y < picture.height / 2; ++y)
      for (LONG x = 0; x < picture.width; ++x) top += picture.At(x, y) == c.ink;
    // The share of ink in the upper half may lie between 0.3 and 0.7, since the shapes of the
    // letters don't balance exactly.
    EXPECT_NEAR(static_cast<double>(top) / ink, 0.5, 0.2);
  }
}

TEST_F(WatermarkPageTest, ABitmapThumbnailIsTheImageGreyedAndLightened) {
  Seed();
  struct Case {
    SHORT transparent;
    COLORREF shown;
  } cases[] = {{1, 0xA5A5A5}, {0, 0x404040}};  // 0x40 lightened to 0xA5; without blending as it is
  for (const Case& c : cases) {
    WatermarkRecord record = BuiltinWatermarkTable[4];
    record.Index = 3;
    record.Transparent = c.transparent;
    lstrcpynW(record.Name, u"Logo", 33);
    // Written again for each case with the same content. The entry also keeps its name, so only
    // Transparent differs between the two runs.
    lstrcpynW(record.FileName, MachineFile(u"grey.bmp", Bmp(8, 8, 0x40)).c_str(), 260);
    Store(record);
    Priv().WatermarkData = record;
    pui::Image picture;
    RunPage([&](HWND page) { picture = pui::Picture(GetDlgItem(page, 1193)); });
    ASSERT_EQ(picture.width, 117);
    // The middle of the 117 by 163 picture, well inside the image and away from the outline.
    EXPECT_EQ(picture.At(58, 81), c.shown) << c.transparent;
    EXPECT_EQ(picture.At(2, 2), 0x646464u);
  }
}

TEST(WatermarkThumbnail, LightenAndFit) {
  BYTE bytes[] = {0, 1, 128, 255};
  LightenBitmap(bytes, 4);
  // Both ends of the range stay fixed: black stays black and white stays white, and only the
  // values between them rise.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[3], 255);
  EXPECT_GT(bytes[1], 40);  // dark greys rise most
  EXPECT_GT(bytes[2], 200);
  struct Case {
    double w, h;
    RECT target, source;
  } cases[] = {
      {50, 50, {25, 50, 75, 100}, {0, 0, 10, 10}},        // inside: whole bitmap
      {200, 100, {0, 25, 100, 125}, {2, 0, 7, 10}},      // twice as wide: the middle half
  };
  RECT page{0, 0, 100, 150};
  for (const Case& c : cases) {
    RECT target, source;
    ASSERT_TRUE(FitBitmapTile(page, c.w, c.h, 10, 10, &target, &source));
    EXPECT_TRUE(EqualRect(&target, &c.target)) << target.left << "," << target.top << "," << target.right << "," << target.bottom;
    EXPECT_TRUE(EqualRect(&source, &c.source)) << source.left << "," << source.top << "," << source.right << "," << source.bottom;
  }
  RECT t, s;
  // A width of zero is refused through the return value, so the two rectangles must not be read
  // afterwards.
  EXPECT_FALSE(FitBitmapTile(page, 0, 10, 10, 10, &t, &s));
}

}  // namespace
