// The network printer list page: the found printers in the list, the typed address check, the key
// filter, the ports of the chosen printers, Next and Back; and the search page's hand-over.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupNetwork.h"
#include "setup/installer/ConnectionPage.h"
#include "setup/installer/InstallPage.h"
#include "setup/installer/NetPrintInfo.h"
#include "setup/installer/SearchNetPrint.h"
#include "setup/installer/tests/InstallerFixture.h"
#include "setup/skin/PageRoutines.h"

namespace installertest {
namespace {

using plat::ui::Inspect;

// The message counts as well as the key: 13 is swallowed as WM_KEYDOWN but passes as WM_KEYUP, and
// 32 passes as WM_CHAR. Key 65 is swallowed only when lParam carries 0x2000, so a filter that
// looks at the key code alone would fail here.
TEST(NetListKeys, SwallowsItsKeysOnly) {
  struct Case {
    UINT message;
    WPARAM key;
    LPARAM lParam;
    BOOL swallowed;
  } cases[] = {
      {WM_KEYDOWN, 13, 0, TRUE},  {WM_KEYDOWN, 27, 0, TRUE},   {WM_KEYDOWN, 32, 0, TRUE},
      {WM_KEYDOWN, 3, 0, TRUE},   {WM_KEYDOWN, 37, 0, TRUE},   {WM_KEYDOWN, 40, 0, TRUE},
      {WM_KEYDOWN, 115, 0, TRUE}, {WM_KEYDOWN, 65, 0x2000, TRUE},
      {WM_KEYDOWN, 45, 0, FALSE},  // Insert and the numeric-pad minus go through, unlike other pages
      {WM_KEYDOWN, 109, 0, FALSE}, {WM_KEYDOWN, 65, 0, FALSE},  {WM_KEYUP, 13, 0, FALSE},
      {WM_CHAR, 32, 0, FALSE},
  };
  for (const Case& c : cases) {
    MSG msg{nullptr, c.message, c.key, c.lParam};
    EXPECT_EQ(IsNetListFilteredKey(msg), c.swallowed) << c.message << " " << c.key;
  }
}

// The row index is added to the number at the end of the next free name, which keeps three digits:
// row 2 on VNET004 gives VNET006, and row 1 on VNET099 carries over to VNET100. Row 0 returns the
// name as it is, even an empty one, while a later row with an empty name counts from zero, so row
// 3 gives VNET003.
TEST(NetListPorts, CountOnFromTheNextFreePort) {
  struct Case {
    int row;
    const char16_t* next;
    const char16_t* port;
  } cases[] = {{0, u"VNET004", u"VNET004"}, {2, u"VNET004", u"VNET006"}, {1, u"VNET004", u"VNET005"},
               {1, u"VNET099", u"VNET100"}, {3, u"", u"VNET003"},         {0, u"", u""}};
  for (const Case& c : cases) EXPECT_EQ(NetListPortName(c.row, c.next), c.port) << c.row << " " << plat::ToUtf8(c.next);
}

class NetListPage : public InstallerFixture {
 protected:
  // Brings the wizard to the list page as if a search had just ended. The model and the results
  // are stored in the frame before the page is shown, because the page fills its list from them at
  // that moment.
  HWND ShowListPage(std::vector<NetPrinterRecord> found) {
    TestFrame& frame = MakeFrame(u"English");
    ShowFrame();
    CopyBounded(frame.chosenModel, 260, u"Varnex V7200N Series", 200);
    frame.searchResults = std::move(found);
    frame.state = kWizardNetList;
    frame.netListPage = new CDlg_NetPrintInfo(&frame);
    EXPECT_TRUE(frame.netListPage->Create(IDD_NET_LIST_PAGE, &frame));
    ShowChildPage(&frame, frame.netListPage);
    // Clearing the address on showing checks it, which disables Next until the list paints.
    plat::ui::PaintListView(plat::ui::FindControl(frame.netListPage->m_hWnd, 1026));
    return frame.netListPage->m_hWnd;
  }
  // The rows differ on purpose: the second has an IPv6 address, which gets no link, and the third
  // has no host name, which shows in the test that chooses by host name.
  static std::vector<NetPrinterRecord> ThreeFound() {
    return {MakeNetPrinterRecord(u"Varnex V7200N Series 0000", u"127.0.0.5", u"V7200N-office"),
            MakeNetPrinterRecord(u"Varnex V7200N Series 0001", u"fe80::2", u"V7200N-lab"),
            MakeNetPrinterRecord(u"Varnex V7200N Series 0002", u"127.0.0.7", u"")};
  }
};

TEST_F(NetListPage, ListsTheFoundPrintersWithTheFirstTicked) {
  HWND page = ShowListPage(ThreeFound());
  HWND list = plat::ui::FindControl(page, 1026);
  auto info = plat::ui::InspectListView(list);
  ASSERT_EQ(info.items.size(), 3u);
  EXPECT_EQ(info.columns, (std::vector<std::u16string>{u"Printer name", u"IP address", u"Host name"}));
  EXPECT_EQ(info.widths, (std::vector<int>{170, 90, 95}));
  EXPECT_EQ(info.items[1].texts, (std::vector<std::u16string>{u"Varnex V7200N Series 0001", u"fe80::2", u"V7200N-lab"}));
  EXPECT_TRUE(info.items[0].checked);
  EXPECT_FALSE(info.items[1].checked);
  EXPECT_TRUE(Inspect(plat::ui::FindControl(page, 1020)).enabled);
  EXPECT_FALSE(Inspect(plat::ui::FindControl(page, 1054)).enabled) << "the address waits for its mode";
  // IPv4 addresses link to the printer's page; an IPv6 address is plain text.
  auto* links = static_cast<CListCtrlLink*>(CWnd::FromHandlePermanent(list));
  ASSERT_NE(links, nullptr);
  ASSERT_NE(links->GetCellItem(0, 1), nullptr);
  EXPECT_EQ(links->GetCellItem(0, 1)->GetUrl(), u"http://127.0.0.5");
  ASSERT_NE(links->GetCellItem(1, 1), nullptr);
  EXPECT_EQ(links->GetCellItem(1, 1)->GetUrl(), u"");
  // Unticking every row disables Next while the list paints.
  ASSERT_TRUE(plat::ui::CheckListItem(list, 0, false));
  // Next follows the ticks only when the list paints, so a changed tick needs a paint before the
  // button is checked.
  plat::ui::PaintListView(list);
  EXPECT_FALSE(Inspect(plat::ui::FindControl(page, 1020)).enabled);
  ASSERT_TRUE(plat::ui::CheckListItem(list, 2, true));
  plat::ui::PaintListView(list);
  EXPECT_TRUE(Inspect(plat::ui::FindControl(page, 1020)).enabled);
}

TEST_F(NetListPage, NothingFoundLeavesNextDisabled) {
  HWND page = ShowListPage({});
  EXPECT_FALSE(Inspect(plat::ui::FindControl(page, 1020)).enabled);
  EXPECT_TRUE(Inspect(plat::ui::FindControl(page, 1030)).enabled) << "the address stays possible";
}

// Button 1030 switches the page to the typed address: the edit field opens, the list is disabled,
// and Next depends on the text alone, although the first row is still ticked from showing.
TEST_F(NetListPage, TypedAddressIsCheckedAsItIsTyped) {
  HWND page = ShowListPage(ThreeFound());
  ASSERT_TRUE(plat::ui::ClickId(page, 1030));
  HWND edit = plat::ui::FindControl(page, 1054);
  EXPECT_TRUE(Inspect(edit).enabled);
  EXPECT_FALSE(Inspect(plat::ui::FindControl(page, 1026)).enabled);
  EXPECT_FALSE(Inspect(plat::ui::FindControl(page, 1022)).enabled);
  EXPECT_FALSE(Inspect(plat::ui::FindControl(page, 1020)).enabled) << "an empty address";
  struct Case {
    const char16_t* text;
    bool accepted;
  } cases[] = {
      {u"12345", false},           {u"255.255.255.255", false}, {u"0.1.2.3", false},
      {u"192.168.0.10", true},     {u"printer-01", true},       {u"abcdefghijklmnop", false},  // 16 characters
      {u"abcdefghijklmno", true},  {u"fe80::1", true},           {u"2001:db8::7", true},
      {u"printer.local", false},
  };
  for (const Case& c : cases) {
    ::SetWindowTextW(edit, u"");
    // The field is emptied first so that each text is judged alone. Next is read right after
    // typing, without a paint, unlike in list mode.
    ASSERT_TRUE(plat::ui::Type(edit, c.text));
    EXPECT_EQ(Inspect(plat::ui::FindControl(page, 1020)).enabled, c.accepted) << plat::ToUtf8(c.text);
  }
  ::SetWindowTextW(edit, u"");
  ASSERT_TRUE(plat::ui::Type(edit, std::u16string(60, u'1')));
  EXPECT_EQ(Inspect(edit).text.size(), 48u) << "the address is limited to 48 characters";
}

TEST_F(NetListPage, NextChoosesTheTickedPrintersAndStartsTheInstallation) {
  HWND page = ShowListPage(ThreeFound());
  HWND list = plat::ui::FindControl(page, 1026);
  // The first row was ticked when the page was shown, so this makes two chosen printers. They are
  // stored in row order, which puts the third row at index 1 below.
  ASSERT_TRUE(plat::ui::CheckListItem(list, 2, true));
  frame_->installPage = new CDlg_Install(frame_.get());  // no installation in the test
  ASSERT_TRUE(plat::ui::ClickId(page, 1020));
  ASSERT_EQ(frame_->chosenPrinters.size(), 2u);
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[0].address), u"127.0.0.5");
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[1].name), u"Varnex V7200N Series 0002");
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[1].device), u"") << "Nettype 2 names no ports";
  EXPECT_EQ(frame_->state, kWizardInstalling);
  EXPECT_FALSE(::IsWindowVisible(page));
}

// With Nettype "1" each chosen printer gets its port: the next free one for the first row, then
// numbered on by the row's index.
TEST_F(NetListPage, NamedPortsFollowTheRowIndexes) {
  {
    // The configuration is changed on disk before ShowListPage makes the frame, so that the page
    // works with the new value. The text is read completely before the same file is opened again
    // and truncated.
    std::ifstream in(program_ / "SetupCFG.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find("<Nettype>2</Nettype>");
    ASSERT_NE(at, std::string::npos);
    // 20 is the length of the whole element being replaced: 9 characters for the opening tag, 1
    // for the digit and 10 for the closing tag.
    text.replace(at, 20, "<Nettype>1</Nettype>");
    std::ofstream(program_ / "SetupCFG.xml", std::ios::trunc) << text;
  }
  HWND page = ShowListPage(ThreeFound());
  ASSERT_TRUE(plat::ui::CheckListItem(plat::ui::FindControl(page, 1026), 2, true));
  frame_->installPage = new CDlg_Install(frame_.get());
  ASSERT_TRUE(plat::ui::ClickId(page, 1020));
  // Asking again after the click gives the name the page started from, because choosing a printer
  // only records a port name and does not create the port. If next is VNET004, the first row gets
  // VNET004 and the third gets VNET006; VNET005 is left out because the unticked second row still
  // counts.
  const std::u16string next = NextPortName(u"VNET");
  ASSERT_FALSE(next.empty());
  ASSERT_EQ(frame_->chosenPrinters.size(), 2u);
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[0].device), next);
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[1].device), NetListPortName(2, next));
  EXPECT_NE(next, NetListPortName(2, next));
}

// Button 1053 makes Next store the host name in the address field of the chosen record, so the
// first row yields V7200N-office instead of 127.0.0.5. A row without a host name is still chosen,
// with an empty address.
TEST_F(NetListPage, ByHostNameTakesTheDeviceName) {
  HWND page = ShowListPage(ThreeFound());
  HWND list = plat::ui::FindControl(page, 1026);
  ASSERT_TRUE(plat::ui::CheckListItem(list, 2, true));
  ASSERT_TRUE(plat::ui::ClickId(page, 1053));
  frame_->installPage = new CDlg_Install(frame_.get());
  ASSERT_TRUE(plat::ui::ClickId(page, 1020));
  ASSERT_EQ(frame_->chosenPrinters.size(), 2u);
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[0].address), u"V7200N-office");
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[1].address), u"") << "an SNMP-found printer has no host name";
}

TEST_F(NetListPage, TypedAddressBecomesTheOneChosenPrinter) {
  HWND page = ShowListPage(ThreeFound());
  // A record left from an earlier choice shows that Next replaces the chosen printers instead of
  // adding to them. The row ticked in the list must not be taken either, so exactly one remains.
  frame_->chosenPrinters.push_back(MakeNetPrinterRecord(u"old", u"127.0.0.9", u""));
  ASSERT_TRUE(plat::ui::ClickId(page, 1030));
  ASSERT_TRUE(plat::ui::Type(plat::ui::FindControl(page, 1054), u"127.0.0.20"));
  frame_->installPage = new CDlg_Install(frame_.get());
  ASSERT_TRUE(plat::ui::ClickId(page, 1020));
  ASSERT_EQ(frame_->chosenPrinters.size(), 1u);
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[0].address), u"127.0.0.20");
  // Searching backwards from position 0 can match only at the start, so this checks that the name
  // begins with the chosen model and leaves the rest of it open.
  EXPECT_EQ(std::u16string(frame_->chosenPrinters[0].name).rfind(u"Varnex V7200N Series", 0), 0u);
}

// ShowListPage opens no connection page and TestFrame leaves out the frame's own first page, so
// the visible page found here is the result of Back.
TEST_F(NetListPage, BackReturnsToTheConnectionPageAndExitAsksTheFrame) {
  HWND page = ShowListPage(ThreeFound());
  ASSERT_TRUE(plat::ui::ClickId(page, 1019));
  EXPECT_EQ(frame_->state, kWizardConnection);
  ASSERT_NE(frame_->connectionPage, nullptr);
  EXPECT_TRUE(::IsWindowVisible(frame_->connectionPage->m_hWnd));
  EXPECT_FALSE(::IsWindowVisible(page));
}

TEST_F(NetListPage, ShownAgainItStartsOverInListMode) {
  HWND page = ShowListPage(ThreeFound());
  ASSERT_TRUE(plat::ui::ClickId(page, 1030));
  ASSERT_TRUE(plat::ui::Type(plat::ui::FindControl(page, 1054), u"printer"));
  frame_->netListPage->ShowWindow(SW_HIDE);
  // The results shrink from three to one while the page is hidden. The single row found afterwards
  // proves that showing the page rebuilds the list from the frame, besides clearing the typed
  // address and returning to list mode. The window itself is kept, so the control handles stay
  // usable.
  frame_->searchResults.resize(1);
  frame_->netListPage->ShowWindow(SW_SHOW);
  EXPECT_EQ(Inspect(plat::ui::FindControl(page, 1029)).check, BST_CHECKED);
  EXPECT_EQ(Inspect(plat::ui::FindControl(page, 1054)).text, u"");
  EXPECT_EQ(plat::ui::InspectListView(plat::ui::FindControl(page, 1026)).items.size(), 1u);
}

}  // namespace
}  // namespace installertest
