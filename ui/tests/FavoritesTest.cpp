// Favorites: saved, chosen and deleted on the basic page, and the change check that marks the
// settings untitled when a tracked setting changes anywhere in the sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui_test.h"
#include "shared/devmode.h"
#include "ui/Favorites.h"
#include "ui/SettingsStore.h"
#include "ui/SheetContext.h"
#include "ui/tests/SheetTestSupport.h"
#include "ui/tests/UiTestSupport.h"
#include "win/prsht.h"
#include "win/user.h"

namespace {

using plat::ui::ClickId;
using plat::ui::FindControl;
using plat::ui::Inspect;
using plat::ui::PressSheetButton;

// ---- The change check on a context of its own ----

class ChangeCheck : public uitest::UiTest {
 protected:
  // Both part pointers aim into the context's own Devmode, so a change to a public or private
  // field is the same data the code sees through StandardPart and PrivatePart. They point inside
  // the object itself, which is why it lives on the heap at a fixed address and must not be
  // copied.
  void SetUp() override {
    UiTest::SetUp();
    context_.reset(new SheetContext());
    context_->StandardPart = &context_->Devmode.Public;
    context_->PrivatePart = &context_->Devmode.Private;
    // The limit of 260 characters includes the terminating zero.
    lstrcpynW(context_->DriverName, u"Varnex V7200 Series", 260);
    InitSheetContext(context_.get());
  }
  std::unique_ptr<SheetContext> context_;
};

// A case passes when the snapshot, taken just before the change, reports exactly the expected
// result. The two media type cases belong together: setting 2 alters the low 16 bits and counts,
// while or-ing in 0x10000 sets bit 16 alone and does not. The watermark case flips one bit of byte
// 815, so a comparison that stopped short of that byte would fail here.
TEST_F(ChangeCheck, TrackedSettingsCountAsChangesOthersDoNot) {
  struct Case {
    const char* what;
    std::function<void(DriverDevmode&)> change;
    bool changed;
  } cases[] = {
      {"nothing", [](DriverDevmode&) {}, false},
      {"copies", [](DriverDevmode& d) { d.Public.dmCopies = 4; }, true},
      {"paper width", [](DriverDevmode& d) { d.Public.dmPaperWidth += 1; }, true},
      {"media type, low half", [](DriverDevmode& d) { d.Public.dmMediaType = 2; }, true},
      {"media type, high half only", [](DriverDevmode& d) { d.Public.dmMediaType |= 0x10000; }, false},
      {"pages per sheet", [](DriverDevmode& d) { d.Private.MultipleUp = 4; }, true},
      {"thickness", [](DriverDevmode& d) { d.Private.Thickness += 1; }, true},
      {"any byte of the watermark",
       [](DriverDevmode& d) { reinterpret_cast<BYTE*>(&d.Private.WatermarkData)[815] ^= 1; }, true},
      {"the favorite's name", [](DriverDevmode& d) { d.Private.FavoriteName[0] = u'X'; }, false},
      {"the default source", [](DriverDevmode& d) { d.Public.dmDefaultSource = 4; }, false},
  };
  for (const Case& c : cases) {
    // Must be built before the change. HasChanged takes no argument, so the snapshot itself has to
    // know the context whose live settings it compares with the captured ones.
    FavoriteSnapshot snapshot(context_.get());
    DriverDevmode before = context_->Devmode;
    c.change(context_->Devmode);
    EXPECT_EQ(snapshot.HasChanged(), c.changed) << c.what;
    // Puts the whole DEVMODE back, so no case builds on the one before.
    context_->Devmode = before;
  }
}

// The result depends on two things: whether the tracker's page is the asked one, and whether a
// tracked setting changed. On the same page a change gives 4 and no change 8; on a different page
// they give 1 and 2. A tracker page of 0 gives 0 even though copies went to 9.
TEST_F(ChangeCheck, StatesFollowThePageNumbers) {
  struct Case {
    int trackerPage;
    int askedPage;
    bool change;
    int state;
  } cases[] = {{0, 1, true, 0}, {1, 1, true, 4}, {1, 1, false, 8}, {1, 3, true, 1}, {1, 3, false, 2}};
  for (const Case& c : cases) {
    FavoriteTracker tracker;
    CaptureFavoriteSnapshot(&tracker, context_.get());
    // Set after the capture, so the page number of the case is the one the query sees.
    tracker.PageNumber = c.trackerPage;
    SHORT before = context_->Devmode.Public.dmCopies;
    if (c.change) context_->Devmode.Public.dmCopies = 9;
    EXPECT_EQ(GetFavoriteChangeState(&tracker, c.askedPage, context_.get()), c.state) << c.trackerPage << c.askedPage;
    // With page 0 the query replaces the snapshot. The new one already holds the 9 copies, so it
    // reports no change although the setting was altered after the first capture.
    if (c.trackerPage == 0) {
      EXPECT_FALSE(tracker.Snapshot->HasChanged()) << "page number 0 captures afresh";
    }
    // Restored only after the checks, because HasChanged looks at the live settings.
    context_->Devmode.Public.dmCopies = before;
  }
}

// ---- On the basic page ----

class Favorites : public uitest::SheetTest {
 protected:
  static std::vector<std::u16string> Items(HWND page) { return Inspect(FindControl(page, 1009)).items; }
  // Control 1009 is the favorites combo box. Its text is emptied first so that the typed name does
  // not mix with the name already shown; the name itself goes in as typing, the way a user would
  // enter it.
  static void TypeName(HWND page, std::u16string_view name) {
    HWND list = FindControl(page, 1009);
    SetWindowTextW(list, u"");
    EXPECT_TRUE(plat::ui::Type(list, name));
  }
  // Saves the current settings, with 1200 dpi, as name.
  void SaveFine(std::u16string_view name) {
    // Picks 1200 dpi with button 1243, types the name, saves with button 1181 and leaves with OK.
    // The name in the returned DEVMODE then proves that the new favorite became the current one,
    // so a test that calls this starts from a known store.
    DriverDevmode out{};
    RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
      EXPECT_TRUE(ClickId(page, 1243));
      TypeName(page, name);
      EXPECT_TRUE(Inspect(FindControl(page, 1181)).enabled);
      EXPECT_TRUE(ClickId(page, 1181));
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
    });
    EXPECT_EQ(std::u16string(out.Private.FavoriteName), name);
  }
};

// Four sheets run in a row against the same store, so their order matters: the first saves "Fine",
// the second chooses it, the third deletes it and the last reads the list again.
TEST_F(Favorites, SavedChosenAndDeleted) {
  DriverDevmode out{};
  // The first opening stores the default favorite.
  RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
    EXPECT_EQ(Items(page), (std::vector<std::u16string>{u"Default Settings"}));
    EXPECT_EQ(Inspect(FindControl(page, 1009)).text, u"Default Settings");
    EXPECT_FALSE(Inspect(FindControl(page, 1182)).enabled) << "the first favorite is protected";
    EXPECT_TRUE(ClickId(page, 1243));
    TypeName(page, u"Fine");
    EXPECT_TRUE(Inspect(FindControl(page, 1181)).enabled);
    EXPECT_TRUE(ClickId(page, 1181));
    auto list = Inspect(FindControl(page, 1009));
    EXPECT_EQ(list.items, (std::vector<std::u16string>{u"Default Settings", u"Fine"}));
    // Saving also selects the new entry, which sits at index 1 behind the default. With its name
    // now stored there is nothing to save, so 1181 goes off, and since it is not the protected
    // first entry, 1182 comes on.
    EXPECT_EQ(list.selection, 1);
    EXPECT_FALSE(Inspect(FindControl(page, 1181)).enabled);
    EXPECT_TRUE(Inspect(FindControl(page, 1182)).enabled);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(std::u16string(out.Private.FavoriteName), u"Fine");

  // Chosen in a sheet that starts from the defaults.
  out = {};
  // The output is cleared before each sheet, so the values checked afterwards can only come from
  // this run.
  RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
    EXPECT_EQ(Inspect(FindControl(page, 1243)).check, BST_UNCHECKED);
    // The 1200 dpi button is off before the choice and on after it, which shows that the stored
    // settings reach the page's controls as well as the DEVMODE checked below.
    EXPECT_TRUE(plat::ui::SelectText(FindControl(page, 1009), u"Fine"));
    EXPECT_EQ(Inspect(FindControl(page, 1243)).check, BST_CHECKED);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(out.Public.dmPrintQuality, 1200);
  EXPECT_EQ(std::u16string(out.Private.FavoriteName), u"Fine");

  // Deleting the current favorite keeps the settings and shows them untitled.
  out = {};
  RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
    EXPECT_TRUE(plat::ui::SelectText(FindControl(page, 1009), u"Fine"));
    EXPECT_TRUE(ClickId(page, 1182));
    EXPECT_EQ(Items(page), (std::vector<std::u16string>{u"Default Settings"}));
    // Only the name is lost: the record is gone from the list, but the print quality handed back
    // below is still the 1200 that came from it.
    EXPECT_EQ(Inspect(FindControl(page, 1009)).text, u"Untitled");
    EXPECT_FALSE(Inspect(FindControl(page, 1182)).enabled);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(out.Public.dmPrintQuality, 1200);
  EXPECT_EQ(std::u16string(out.Private.FavoriteName), u"Untitled");
  // Opened again to prove that the deletion reached the store and not just the previous sheet's
  // list. Nothing is handed back, so no output is passed and Cancel is enough.
  RunSheet(nullptr, nullptr, 0, [&](HWND sheet, HWND page) {
    EXPECT_EQ(Items(page), (std::vector<std::u16string>{u"Default Settings"}));
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
  });
}

// With no selected index to go by, the delete handler has to find the entry through the text of
// the combo box.
TEST_F(Favorites, DeletingWithNothingSelectedTakesTheNamedEntry) {
  SaveFine(u"Fine");
  RunSheet(nullptr, nullptr, 0, [&](HWND sheet, HWND page) {
    HWND list = FindControl(page, 1009);
    // Removing the selection of a combo box also clears its edit text, so this has to come before
    // the name is set.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextW(list, u"Fine");
    // Sends the page the button's click notification directly, so the handler runs whether or not
    // the button is enabled in this state.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1182, BN_CLICKED), reinterpret_cast<LPARAM>(FindControl(page, 1182)));
    EXPECT_EQ(Items(page), (std::vector<std::u16string>{u"Default Settings"}));
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
  });
  // The store agrees with the list.
  RunSheet(nullptr, nullptr, 0, [&](HWND sheet, HWND page) {
    EXPECT_EQ(Items(page), (std::vector<std::u16string>{u"Default Settings"}));
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
  });
}

// Either answer must leave a single "Fine" in the list, so the items cannot tell the cases apart.
// The delete button does: it is enabled only after IDYES, when the replaced favorite is the
// current one.
TEST_F(Favorites, SavingAStoredNameAsksFirst) {
  SaveFine(u"Fine");
  struct Case {
    int answer;
    std::vector<std::u16string> items;
  } cases[] = {{IDNO, {u"Default Settings", u"Fine"}}, {IDYES, {u"Default Settings", u"Fine"}}};
  for (const Case& c : cases) {
    plat::ui::ClearMessageBoxes();
    // The answer has to be ready before the click on 1181, because the question comes up during
    // that click.
    plat::ui::AnswerMessageBox(c.answer);
    RunSheet(nullptr, nullptr, 0, [&](HWND sheet, HWND page) {
      EXPECT_TRUE(ClickId(page, 1008));
      TypeName(page, u"Fine");
      EXPECT_TRUE(ClickId(page, 1181));
      auto list = Inspect(FindControl(page, 1009));
      EXPECT_EQ(list.items, c.items) << c.answer;
      EXPECT_EQ(Inspect(FindControl(page, 1182)).enabled, c.answer == IDYES) << c.answer;
      // Cancel drops the sheet's settings but not the favorite: saving writes to the store at
      // once, and the collation check at the end relies on that.
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
    });
    auto boxes = plat::ui::MessageBoxes();
    // Stops here on a wrong count, since the next line reads the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"A favorite with this name already exists. Do you want to replace it?");
  }
  // The replaced favorite carries the collation of the second save.
  DriverDevmode out{};
  RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
    EXPECT_TRUE(plat::ui::SelectText(FindControl(page, 1009), u"Fine"));
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(out.Public.dmCollate, 1);
}

// The label and the favorite's name in the DEVMODE must agree in each case: a tracked change turns
// both into "Untitled", an untracked one leaves both at "Default Settings".
TEST_F(Favorites, AChangeElsewhereMarksThemUntitledAtApply) {
  struct Case {
    const char* what;
    std::function<void(SheetContext*)> change;
    std::u16string shown;
  } cases[] = {
      {"pages per sheet", [](SheetContext* c) { c->Devmode.Private.MultipleUp = 4; }, u"Untitled"},
      {"watermark density", [](SheetContext* c) { c->Devmode.Private.WatermarkData.Density += 1; }, u"Untitled"},
      {"an untracked setting", [](SheetContext* c) { c->Devmode.Public.dmDefaultSource = 4; }, u"Default Settings"},
  };
  for (const Case& c : cases) {
    DriverDevmode out{};
    RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
      // What another page of the sheet would have done to the working DEVMODE.
      auto* context = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page, DWLP_USER));
      ASSERT_NE(context, nullptr);
      c.change(context);
      // The context was edited behind the sheet's back, so no control reported a change.
      // PSM_CHANGED marks the page as changed and enables Apply, which could not be pressed
      // otherwise.
      SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_APPLYNOW)) << c.what;
      EXPECT_EQ(Inspect(FindControl(page, 1009)).text, c.shown) << c.what;
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
    });
    EXPECT_EQ(std::u16string(out.Private.FavoriteName), c.shown) << c.what;
  }
}

TEST_F(Favorites, ALayoutChangeShowsUntitledBackOnTheBasicPage) {
  DriverDevmode out{};
  RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
    auto titles = plat::ui::InspectSheet(sheet).titles;
    int layout = static_cast<int>(std::find(titles.begin(), titles.end(), u"Layout") - titles.begin());
    // When no page has this title, the search ends at the size of the list, and that must not be
    // used as an index.
    ASSERT_LT(layout, static_cast<int>(titles.size()));
    ASSERT_TRUE(plat::ui::ChoosePage(sheet, layout));
    // Read after the page is chosen, since a property sheet normally creates a page's window when
    // the page is first shown.
    HWND layoutPage = plat::ui::InspectSheet(sheet).pages[static_cast<size_t>(layout)];
    EXPECT_TRUE(plat::ui::Select(FindControl(layoutPage, 1044), 1));  // two pages per sheet
    // Coming back is enough to bring up "Untitled"; unlike in the test above, Apply is not
    // pressed.
    ASSERT_TRUE(plat::ui::ChoosePage(sheet, 0));
    EXPECT_EQ(Inspect(FindControl(page, 1009)).text, u"Untitled");
    EXPECT_FALSE(Inspect(FindControl(page, 1182)).enabled);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_NE(out.Private.MultipleUp, 1);
  EXPECT_EQ(std::u16string(out.Private.FavoriteName), u"Untitled");
}

// Starts from "Fine" at 1200 dpi, so the 600 at the end must come from the button, 1064. The
// settings are the default ones, yet the combo box shows "Untitled" and not the default favorite's
// name.
TEST_F(Favorites, TheDefaultsButtonTakesTheDefaultFavorite) {
  SaveFine(u"Fine");
  DriverDevmode out{};
  RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
    EXPECT_TRUE(plat::ui::SelectText(FindControl(page, 1009), u"Fine"));
    EXPECT_TRUE(ClickId(page, 1064));
    EXPECT_EQ(Inspect(FindControl(page, 1242)).check, BST_CHECKED);
    EXPECT_EQ(Inspect(FindControl(page, 1009)).text, u"Untitled");
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(out.Public.dmPrintQuality, 600);
}

// Two kinds of damage are told apart. A wrong driver size or private signature rejects the record:
// one message box, and the quality stays at 600. Bad values inside an otherwise valid record are
// repaired: it is taken without a message, copies of 5000 end up between 1 and 999, and the name
// gets its terminator back.
TEST_F(Favorites, AStoredFavoriteIsCheckedBeforeItIsTaken) {
  struct Case {
    const char* what;
    std::function<void(DriverDevmode&)> damage;
    bool taken;
  } cases[] = {
      {"another driver's layout", [](DriverDevmode& d) { d.Public.dmDriverExtra = 0; }, false},
      {"no private signature", [](DriverDevmode& d) { d.Private.PrivSignature = 0; }, false},
      {"copies out of range", [](DriverDevmode& d) { d.Public.dmCopies = 5000; }, true},
      {"an unterminated name", [](DriverDevmode& d) { std::fill_n(d.Private.FavoriteName, 256, u'x'); }, true},
  };
  // Opening the sheet once stores the default favorite, so the records written by hand are added
  // after it.
  RunSheet(nullptr, nullptr, 0, [&](HWND sheet, HWND) { EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL)); });
  for (const Case& c : cases) {
    // The record as someone's editing left it in the settings file.
    auto record = std::make_unique<SheetContext>();
    record->StandardPart = &record->Devmode.Public;
    record->PrivatePart = &record->Devmode.Private;
    record->Devmode = Defaults();
    // Differs from the 600 dpi a sheet starts with, so the quality handed back shows whether the
    // record was taken.
    record->Devmode.Public.dmPrintQuality = 1200;
    c.damage(record->Devmode);
    FavoriteStore store;
    ASSERT_EQ(store.Write(u"Edited", record.get(), 0), 1) << c.what;
    plat::ui::ClearMessageBoxes();
    DriverDevmode out{};
    RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
      EXPECT_TRUE(plat::ui::SelectText(FindControl(page, 1009), u"Edited")) << c.what;
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
    });
    EXPECT_EQ(plat::ui::MessageBoxes().size(), c.taken ? 0u : 1u) << c.what;
    EXPECT_EQ(out.Public.dmPrintQuality, c.taken ? 1200 : 600) << c.what;
    EXPECT_GE(out.Public.dmCopies, 1) << c.what;
    EXPECT_LE(out.Public.dmCopies, 999) << c.what;
    // The name array holds 256 characters and the damage fills each of them, so index 255 is the
    // last place a terminator can go.
    EXPECT_EQ(out.Private.FavoriteName[255], 0) << c.what;
    // The next case writes under the same name and should start without this record.
    store.Delete(u"Edited");
  }
}

// The custom paper, 300, falls back to Letter (1) by number but keeps its stored 1000 x 1500, in
// tenths of a millimetre. The preset favorite goes from A4 (9) to Letter with the dimensions
// rewritten too, from 2100 x 2970 to 2159 x 2794. Legal (5) comes back as stored.
TEST_F(Favorites, ChoosingOneFixesItsPaper) {
  struct Case {
    const char* what;
    std::u16string name;
    SHORT paper, width, length;           // stored
    SHORT wantPaper, wantWidth, wantLength;  // handed back (a Letter locale)
  } cases[] = {
      {"a custom paper no longer stored", u"Gone", 300, 1000, 1500, 1, 1000, 1500},
      {"the preset favorite", u"Preset Settings", 9, 2100, 2970, 1, 2159, 2794},
      {"a standard paper", u"Legal", 5, 2159, 3556, 5, 2159, 3556},
  };
  RunSheet(nullptr, nullptr, 0, [&](HWND sheet, HWND) { EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL)); });
  for (const Case& c : cases) {
    auto record = std::make_unique<SheetContext>();
    record->StandardPart = &record->Devmode.Public;
    record->PrivatePart = &record->Devmode.Private;
    record->Devmode = Defaults();
    record->Devmode.Public.dmPaperSize = c.paper;
    record->Devmode.Public.dmPaperWidth = c.width;
    record->Devmode.Public.dmPaperLength = c.length;
    FavoriteStore store;
    ASSERT_EQ(store.Write(c.name.c_str(), record.get(), 0), 1) << c.what;
    DriverDevmode out{};
    RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
      EXPECT_TRUE(plat::ui::SelectText(FindControl(page, 1009), c.name)) << c.what;
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
    });
    EXPECT_EQ(out.Public.dmPaperSize, c.wantPaper) << c.what;
    EXPECT_EQ(out.Public.dmPaperWidth, c.wantWidth) << c.what;
    EXPECT_EQ(out.Public.dmPaperLength, c.wantLength) << c.what;
    // Removes the record so that the next case does not find it in the list.
    store.Delete(c.name.c_str());
  }
}

}  // namespace
