// The link list on a small page: its cells' items, the clicks that open a link, the cell under the
// cursor with the list scrolled, and its fonts.
#include <gtest/gtest.h>

#include <string>

#include "mfc/all.h"
#include "plat/testing.h"
#include "plat/ui_test.h"
#include "setup/skin/ListCtrlLink.h"
#include "setup/skin/tests/skintest_ids.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

namespace ui = plat::ui;

// The dialog that owns the list control. The list is bound during data exchange, which the default
// dialog initialisation runs, so its window exists once Create has returned.
class CLinkPage : public CDialog {
 public:
  CLinkPage() : CDialog(IDD_LINK_PAGE) {}
  CListCtrlLink list;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_LIST, list); }
};

// Builds two rows of two cells. Of the four, just cell (0, 1) gets a URL, so each test has one
// link to set against three plain cells.
class LinkList : public plat::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page_.Create(IDD_LINK_PAGE));
    page_.ShowWindow(SW_SHOW);
    page_.list.InsertColumn(0, u"Printer", LVCFMT_LEFT, 120);
    page_.list.InsertColumn(1, u"Address", LVCFMT_LEFT, 120);
    page_.list.Init();
    // The row must exist before its second cell can be filled. The returned index is checked
    // because the tests address cells by row number.
    ASSERT_EQ(page_.list.InsertLinkItem(0, u"Office"), 0);
    ASSERT_TRUE(page_.list.SetLinkItemText(0, 1, u"10.0.0.5", u"http://10.0.0.5/"));
    ASSERT_EQ(page_.list.InsertLinkItem(1, u"Hall"), 1);
    // A null URL makes the cell plain: it still gets an item, with an empty URL.
    ASSERT_TRUE(page_.list.SetLinkItemText(1, 1, u"10.0.0.6", nullptr));
    // Starts each test with no recorded opens, so that counts come from the test's own clicks.
    ui::ClearShellExecutes();
  }
  void TearDown() override { page_.DestroyWindow(); }
  HWND List() const { return page_.list.m_hWnd; }

  CLinkPage page_;
};

// The key has a blank on both sides of the x and no padding, row first: row 12, column 100 gives
// "12 x 100".
TEST(LinkCells, KeysAreRowAndColumnInDecimal) {
  EXPECT_EQ(CListCtrlLink::CellKey(3, 1), u"3 x 1");
  EXPECT_EQ(CListCtrlLink::CellKey(0, 0), u"0 x 0");
  EXPECT_EQ(CListCtrlLink::CellKey(12, 100), u"12 x 100");
}

TEST_F(LinkList, InitMakesACheckedReportListWithLinkAndPlainLooks) {
  ui::ListViewInfo info = ui::InspectListView(List());
  EXPECT_EQ(info.view, static_cast<DWORD>(LVS_REPORT));
  // Masked, so that other extended styles may be set too; the three bits of 0x64 must all be
  // there.
  EXPECT_EQ(info.exStyle & 0x64, 0x64u);
  EXPECT_EQ(info.items.size(), 2u);
  EXPECT_EQ(info.items[0].texts, (std::vector<std::u16string>{u"Office", u"10.0.0.5"}));

  CListCtrlLink& list = page_.list;
  EXPECT_EQ(list.linkProperties.underline, 1u);
  // A COLORREF holds blue in its high byte, so this is pure blue, and the visited colour below is
  // an even mix of red and blue.
  EXPECT_EQ(list.linkProperties.colour, 0xFF0000u);
  EXPECT_EQ(list.linkProperties.visitedColour, 0x800080u);
  // System cursors are shared, so loading the same one again gives an equal handle.
  EXPECT_EQ(list.linkProperties.cursor, LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(list.plainProperties.underline, 0u);
  EXPECT_EQ(list.plainProperties.colour, 0u);
  EXPECT_EQ(list.plainProperties.cursor, LoadCursorW(nullptr, IDC_ARROW));
  LOGFONTW link{}, plain{};
  ASSERT_TRUE(list.linkFont.GetLogFont(&link));
  ASSERT_TRUE(list.plainFont.GetLogFont(&plain));
  EXPECT_EQ(link.lfUnderline, 1);
  EXPECT_EQ(plain.lfUnderline, 0);
  EXPECT_EQ(std::u16string(link.lfFaceName), std::u16string(plain.lfFaceName));

  // Each cell filled through the list has its item: the link's URL and looks, or a plain one.
  struct Case {
    int row, column;
    bool present;
    const char16_t* url;
    const CLinkProperties* looks;
  };
  const Case cases[] = {{0, 0, true, u"", &list.plainProperties},
                        {0, 1, true, u"http://10.0.0.5/", &list.linkProperties},
                        {1, 0, true, u"", &list.plainProperties},
                        {1, 1, true, u"", &list.plainProperties},
                        {2, 0, false, u"", nullptr},
                        {0, 2, false, u"", nullptr}};
  for (const Case& c : cases) {
    CLinkItem* item = list.GetCellItem(c.row, c.column);
    // Checked before use: the last two cases lie one row and one column past the filled cells and
    // must give null.
    ASSERT_EQ(item != nullptr, c.present) << c.row << "," << c.column;
    if (!item) continue;
    EXPECT_EQ(item->GetUrl(), c.url);
    // Compares addresses: an item points at the list's own looks and holds no copy, so the list
    // must outlive its items.
    EXPECT_EQ(item->properties, c.looks);
    EXPECT_EQ(item->visited, 0u);
  }
}

TEST_F(LinkList, ClickingALinkCellOpensItOnceAndMarksItVisited) {
  struct Case {
    int row, subItem;
    size_t opened;
  };
  // A plain cell, the plain column of a link row, the link cell.
  const Case cases[] = {{1, 1, 0}, {0, 0, 0}, {0, 1, 1}};
  for (const Case& c : cases) {
    // Cleared in every round, so that the count belongs to one click. The link cell comes last,
    // and its record is left for the checks after the loop.
    ui::ClearShellExecutes();
    ASSERT_TRUE(ui::ClickListItem(List(), c.row, c.subItem));
    EXPECT_EQ(ui::ShellExecutes().size(), c.opened) << c.row << "," << c.subItem;
  }
  std::vector<ui::ShellExecuteRecord> opened = ui::ShellExecutes();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, u"http://10.0.0.5/");
  EXPECT_EQ(opened[0].owner, List());
  EXPECT_EQ(opened[0].show, SW_SHOWNORMAL);
  EXPECT_EQ(page_.list.GetCellItem(0, 1)->visited, 1u);
  // The plain cell was clicked as well, yet stays unvisited, because it has no URL to open.
  EXPECT_EQ(page_.list.GetCellItem(1, 1)->visited, 0u);

  // A click below the last row finds no row and opens nothing.
  ui::ClearShellExecutes();
  RECT client;
  GetClientRect(List(), &client);
  // The notification is built by hand, since no row can be clicked there: row -1 with column 1,
  // the column that holds links.
  NMITEMACTIVATE below{};
  below.hdr = NMHDR{List(), static_cast<UINT_PTR>(IDC_LIST), static_cast<UINT>(LVN_ITEMACTIVATE)};
  below.iItem = -1;
  below.iSubItem = 1;
  below.ptAction = POINT{10, client.bottom - 2};
  // Sent to the page, as a control notifies its parent; the answer 1 shows that it was handled
  // although nothing opened.
  EXPECT_EQ(SendMessageW(page_.m_hWnd, WM_NOTIFY, IDC_LIST, reinterpret_cast<LPARAM>(&below)), 1);
  EXPECT_TRUE(ui::ShellExecutes().empty());
  // A state change only is answered 0.
  below.uChanged = LVIF_STATE;
  // The same notification with just the changed field set now gives 0, so that field alone decides
  // the answer.
  EXPECT_EQ(SendMessageW(page_.m_hWnd, WM_NOTIFY, IDC_LIST, reinterpret_cast<LPARAM>(&below)), 0);
}

TEST_F(LinkList, TheCellUnderTheCursorFollowsHorizontalScrolling) {
  RECT window;
  GetWindowRect(List(), &window);
  RECT row;
  ASSERT_TRUE(page_.list.GetItemRect(0, &row, LVIR_BOUNDS));
  POINT rowPoint{0, (row.top + row.bottom) / 2};
  ClientToScreen(List(), &rowPoint);
  // Puts the real cursor x pixels from the list window's left edge, at the middle height of row 0,
  // and asks for the cell there.
  auto at = [&](int x) {
    SetCursorPos(window.left + x, rowPoint.y);
    return page_.list.GetItemUnderCursor(0);
  };
  // Both columns are 120 wide: 60 falls into column 0 and 130 into column 1.
  EXPECT_EQ(at(60), page_.list.GetCellItem(0, 0));
  EXPECT_EQ(at(130), page_.list.GetCellItem(0, 1));
  SetCursorPos(window.right + 5, rowPoint.y);
  // Five pixels past the right edge the cursor is off the list, so no cell is found.
  EXPECT_EQ(page_.list.GetItemUnderCursor(0), nullptr);

  // Scrolled 50 pixels to the right, column 1 begins 50 pixels further left.
  page_.list.SetColumnWidth(1, 600);
  ASSERT_TRUE(SendMessageW(List(), LVM_SCROLL, 50, 0));
  POINT first{};
  SendMessageW(List(), LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&first));
  // The list keeps the unscrolled position of its first item in origin; the distance from it to
  // the current position is the scroll offset, here 50.
  ASSERT_EQ(first.x, page_.list.origin.x - 50);
  // Column 1 now starts near 120 - 50 = 70, so 90, which lay in column 0 before, hits column 1,
  // while 60 still hits column 0.
  EXPECT_EQ(at(90), page_.list.GetCellItem(0, 1));
  EXPECT_EQ(at(60), page_.list.GetCellItem(0, 0));
}

TEST_F(LinkList, ASecondFillOfACellReplacesTheFirstItem) {
  // SetUp gave this cell a plain item; the second fill must change both the URL and the looks.
  ASSERT_TRUE(page_.list.SetLinkItemText(1, 1, u"10.0.0.6", u"http://10.0.0.6/"));
  CLinkItem* item = page_.list.GetCellItem(1, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetUrl(), u"http://10.0.0.6/");
  EXPECT_EQ(item->properties, &page_.list.linkProperties);
  page_.list.SetCellItem(1, 1, nullptr);
  EXPECT_EQ(page_.list.GetCellItem(1, 1), nullptr);
  // Storing null empties the cell but keeps its key, so the map still counts 2 rows x 2 columns =
  // 4 entries.
  EXPECT_EQ(page_.list.cells.size(), 4u);
}

}  // namespace
