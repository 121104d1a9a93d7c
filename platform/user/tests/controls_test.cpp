#include <gtest/gtest.h>

#include "platform/user/tests/recorder.h"
#include "plat/text.h"
#include "plat/ui_test.h"

namespace {

using usertest::Recorder;

class Controls : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    parent_ = TopLevel(u"parent");
  }
  std::vector<WORD> Notes() { return Recorder::Get().Notifications(parent_); }
  HWND parent_ = nullptr;
};

TEST_F(Controls, ButtonsCheckThemselvesOnlyWithTheAutoStyles) {
  struct Case {
    DWORD type;
    std::vector<int> afterClicks;
  } cases[] = {
      {BS_PUSHBUTTON, {0, 0}},       {BS_DEFPUSHBUTTON, {0, 0}},    {BS_CHECKBOX, {0, 0, 0}},
      {BS_AUTOCHECKBOX, {1, 0, 1}},  {BS_3STATE, {0, 0}},           {BS_AUTO3STATE, {1, 2, 0, 1}},
      {BS_RADIOBUTTON, {0, 0}},      {BS_AUTORADIOBUTTON, {1, 1}},  {BS_OWNERDRAW, {0}},
  };
  for (const Case& c : cases) {
    HWND b = Child(parent_, u"Button", u"b", c.type | WS_TABSTOP, 50);
    Recorder::Get().Take();
    for (std::size_t i = 0; i < c.afterClicks.size(); ++i) {
      EXPECT_TRUE(plat::ui::Click(b));
      EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), c.afterClicks[i]) << "type " << c.type << " click " << i;
    }
    EXPECT_EQ(Notes(), std::vector<WORD>(c.afterClicks.size(), BN_CLICKED)) << c.type;
    DestroyWindow(b);
  }
}

TEST_F(Controls, SetCheckKeepsToTheStatesAButtonHas) {
  struct Case {
    DWORD type;
    WPARAM set;
    LRESULT got;
  } cases[] = {
      {BS_CHECKBOX, BST_CHECKED, 1},      {BS_CHECKBOX, BST_INDETERMINATE, 1}, {BS_3STATE, BST_INDETERMINATE, 2},
      {BS_AUTO3STATE, BST_CHECKED, 1},    {BS_PUSHBUTTON, BST_CHECKED, 0},     {BS_RADIOBUTTON, BST_CHECKED, 1},
      {BS_GROUPBOX, BST_CHECKED, 0},
  };
  for (const Case& c : cases) {
    HWND b = Child(parent_, u"Button", u"b", c.type, 51);
    SendMessageW(b, BM_SETCHECK, c.set, 0);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), c.got) << c.type;
    DestroyWindow(b);
  }
  EXPECT_FALSE(plat::ui::Click(Child(parent_, u"Button", u"g", BS_GROUPBOX, 52)));
}

TEST_F(Controls, AutoRadioButtonsUncheckTheirGroupOnly) {
  HWND a1 = Child(parent_, u"Button", u"a1", BS_AUTORADIOBUTTON | WS_GROUP, 1);
  HWND a2 = Child(parent_, u"Button", u"a2", BS_AUTORADIOBUTTON, 2);
  HWND a3 = Child(parent_, u"Button", u"a3", BS_AUTORADIOBUTTON, 3);
  HWND b1 = Child(parent_, u"Button", u"b1", BS_AUTORADIOBUTTON | WS_GROUP, 4);
  HWND b2 = Child(parent_, u"Button", u"b2", BS_AUTORADIOBUTTON, 5);
  HWND r = Child(parent_, u"Button", u"r", BS_RADIOBUTTON, 6);  // not auto: left alone
  ShowWindow(a3, SW_HIDE);  // hidden members still belong to the group
  SendMessageW(a3, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(b1, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(r, BM_SETCHECK, BST_CHECKED, 0);
  struct Step {
    HWND click;
    std::vector<int> checks;  // a1 a2 a3 b1 b2 r
  } steps[] = {
      {a1, {1, 0, 0, 1, 0, 1}},
      {a2, {0, 1, 0, 1, 0, 1}},
      {b2, {0, 1, 0, 0, 1, 1}},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(plat::ui::Click(s.click));
    std::vector<int> got;
    for (HWND h : {a1, a2, a3, b1, b2, r}) got.push_back(static_cast<int>(SendMessageW(h, BM_GETCHECK, 0, 0)));
    EXPECT_EQ(got, s.checks);
  }
  // The checked radio button is the group's tab stop.
  EXPECT_TRUE(GetWindowLongPtrW(a2, GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLongPtrW(a1, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(Controls, SingleLineEditsReportTheirTextChanges) {
  HWND e = Child(parent_, u"Edit", u"start", ES_AUTOHSCROLL, 10);
  HWND m = Child(parent_, u"Edit", u"", ES_MULTILINE, 11);
  Recorder::Get().Take();
  SetWindowTextW(e, u"new");
  EXPECT_EQ(Notes(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
  Recorder::Get().Take();
  SetWindowTextW(m, u"lines");
  EXPECT_TRUE(Notes().empty());
  // The limit holds for typing, not for WM_SETTEXT.
  SendMessageW(e, EM_LIMITTEXT, 4, 0);
  SetWindowTextW(e, u"longer text");
  EXPECT_EQ(GetWindowTextLengthW(e), 11);
  SetWindowTextW(e, u"ab");
  SendMessageW(e, EM_SETSEL, 2, 2);
  Recorder::Get().Take();
  plat::ui::Type(e, u"cdef");
  WCHAR buf[16];
  GetWindowTextW(e, buf, 16);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  auto notes = Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), EN_CHANGE), 2);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), EN_MAXTEXT), 2);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 4);
}

TEST_F(Controls, EditSelectionUndoAndReadOnly) {
  HWND e = Child(parent_, u"Edit", u"hello", 0, 10);
  struct Sel {
    int start, end;
    DWORD gotStart, gotEnd;
  } sels[] = {{1, 3, 1, 3}, {3, 1, 1, 3}, {0, -1, 0, 5}, {2, 99, 2, 5}, {-1, 0, 5, 5}};
  for (const Sel& s : sels) {
    SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(s.start), s.end);
    DWORD a, b;
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, s.gotStart) << s.start << "," << s.end;
    EXPECT_EQ(b, s.gotEnd) << s.start << "," << s.end;
  }
  auto text = [&] {
    WCHAR buf[32];
    GetWindowTextW(e, buf, 32);
    return std::u16string(buf);
  };
  SendMessageW(e, EM_SETSEL, 5, 5);
  plat::ui::Type(e, u" you");
  EXPECT_EQ(text(), u"hello you");
  EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
  SendMessageW(e, EM_UNDO, 0, 0);
  EXPECT_EQ(text(), u"hello");  // the run of typing is one change
  SendMessageW(e, EM_UNDO, 0, 0);
  EXPECT_EQ(text(), u"hello you");  // undoing the undo
  SetWindowTextW(e, u"fresh");
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
  SendMessageW(e, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongPtrW(e, GWL_STYLE) & ES_READONLY);
  plat::ui::Type(e, u"zz");
  EXPECT_EQ(text(), u"fresh");
  SendMessageW(e, EM_SETREADONLY, FALSE, 0);
  SendMessageW(e, EM_SETSEL, 0, -1);
  plat::ui::Type(e, u"x\b\by");
  EXPECT_EQ(text(), u"y");
}

TEST_F(Controls, ListBoxesKeepSortedItemsDataAndSelection) {
  HWND l = Child(parent_, u"ListBox", u"", LBS_SORT | LBS_NOTIFY, 20);
  for (LPCWSTR s : {u"pear", u"Apple", u"fig"}) SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(plat::ui::Inspect(l).items, (std::vector<std::u16string>{u"Apple", u"fig", u"pear"}));
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"kiwi")), 0);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 3);  // the selection moves with its item
  SendMessageW(l, LB_SETITEMDATA, 3, 0xBEEF);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 3, 0), 0xBEEF);
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 3, 0), 3);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"F")), 2);
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"APPLE")), 1);
  Recorder::Get().Take();
  EXPECT_TRUE(plat::ui::Select(l, 1));
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 1);
  auto notes = Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), LBN_SELCHANGE), 1);
  EXPECT_FALSE(plat::ui::Select(l, 7));
}

TEST_F(Controls, ComboBoxSelectionClearsAndSearchWraps) {
  HWND c = Child(parent_, u"ComboBox", u"", CBS_DROPDOWNLIST, 30);
  for (LPCWSTR s : {u"Letter", u"A4", u"a4", u"Legal"}) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  struct Find {
    UINT msg;
    int start;
    const char16_t* text;
    LRESULT found;
  } finds[] = {
      {CB_FINDSTRINGEXACT, -1, u"a4", 1},   {CB_FINDSTRINGEXACT, 1, u"A4", 2}, {CB_FINDSTRINGEXACT, 2, u"A4", 1},
      {CB_FINDSTRINGEXACT, 3, u"letter", 0}, {CB_FINDSTRINGEXACT, -1, u"Le", CB_ERR},
      {CB_FINDSTRING, -1, u"le", 0},        {CB_FINDSTRING, 0, u"LE", 3},      {CB_FINDSTRING, 3, u"le", 0},
      {CB_FINDSTRING, -1, u"x", CB_ERR},    {CB_FINDSTRING, 77, u"A", 1},
  };
  for (const Find& f : finds)
    EXPECT_EQ(SendMessageW(c, f.msg, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(f.text)), f.found)
        << f.msg << " " << f.start << " " << plat::ToUtf8(f.text);
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 3, 0), 3);
  EXPECT_EQ(plat::ui::Inspect(c).text, u"Legal");
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
  EXPECT_EQ(GetWindowTextLengthW(c), 0);
  EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
  WCHAR item[16];
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item)), 2);
  EXPECT_EQ(std::u16string(item), u"A4");
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(item)), CB_ERR);
  // A user's choice with the mouse, and Windows' notifications in order.
  Recorder::Get().Take();
  ASSERT_TRUE(plat::ui::Select(c, 2));
  auto notes = Notes();
  std::vector<WORD> selection;
  for (WORD n : notes)
    if (n != CBN_SETFOCUS && n != CBN_KILLFOCUS) selection.push_back(n);
  EXPECT_EQ(selection, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  EXPECT_EQ(plat::ui::Inspect(c).text, u"a4");
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(Controls, OwnerDrawnCombosKeepStringsOnlyWithHasStrings) {
  Recorder::Get().answer = [](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_MEASUREITEM) {
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 20;
      return TRUE;
    }
    return std::nullopt;
  };
  HWND s = Child(parent_, u"ComboBox", u"", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 31);
  HWND d = Child(parent_, u"ComboBox", u"", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 32);
  EXPECT_EQ(SendMessageW(s, CB_GETITEMHEIGHT, 0, 0), 20);
  SendMessageW(s, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Tray 1"));
  WCHAR text[16];
  SendMessageW(s, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text), u"Tray 1");
  SendMessageW(s, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(plat::ui::Inspect(s).text, u"Tray 1");
  // Without strings an item is its data and a search compares data.
  SendMessageW(d, CB_ADDSTRING, 0, 0x11);
  SendMessageW(d, CB_ADDSTRING, 0, 0x22);
  EXPECT_EQ(SendMessageW(d, CB_GETITEMDATA, 1, 0), 0x22);
  EXPECT_EQ(SendMessageW(d, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), 0x22), 1);
  ULONG_PTR data = 0;
  EXPECT_EQ(SendMessageW(d, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(&data)), static_cast<LRESULT>(sizeof data));
  EXPECT_EQ(data, 0x11u);
  Recorder::Get().Take();
  SendMessageW(d, CB_DELETESTRING, 0, 0);
  auto deletes = Recorder::Get().Only({WM_DELETEITEM});
  ASSERT_EQ(deletes.size(), 1u);
}

TEST_F(Controls, DropDownCombosTypeIntoTheirText) {
  HWND c = Child(parent_, u"ComboBox", u"", CBS_DROPDOWN, 33);
  SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"One"));
  Recorder::Get().Take();
  plat::ui::Type(c, u"Tw");
  EXPECT_EQ(plat::ui::Inspect(c).text, u"Tw");
  std::vector<WORD> edits;
  for (WORD n : Notes())
    if (n == CBN_EDITUPDATE || n == CBN_EDITCHANGE) edits.push_back(n);
  EXPECT_EQ(edits, (std::vector<WORD>{CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE}));
  SendMessageW(c, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(plat::ui::Inspect(c).text, u"One");
}

TEST_F(Controls, StaticsKeepTheirImageAndNotifyOnlyWhenAsked) {
  HWND quiet = Child(parent_, u"Static", u"q", SS_LEFT, 40);
  HWND loud = Child(parent_, u"Static", u"l", SS_NOTIFY, 41);
  auto fake = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x5000));
  EXPECT_EQ(SendMessageW(quiet, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fake)), 0);
  EXPECT_EQ(SendMessageW(quiet, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(fake));
  EXPECT_EQ(SendMessageW(quiet, STM_SETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(fake));
  Recorder::Get().Take();
  EXPECT_FALSE(plat::ui::Click(quiet));
  EXPECT_TRUE(plat::ui::Click(loud));
  EXPECT_EQ(Notes(), (std::vector<WORD>{STN_CLICKED}));
}

}  // namespace
