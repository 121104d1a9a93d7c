// The network search on the machine's simulated network: the search page hands the printers a
// printer simulator announces over to the printer list, and Refresh searches again behind its wait
// dialog, with the firewall hint when nothing answers.
#include <gtest/gtest.h>

#include <memory>

#include "plat/clock.h"
#include "setup/installer/NetPrintInfo.h"
#include "setup/installer/SearchNetPrint.h"
#include "setup/installer/tests/InstallerFixture.h"
#include "setup/skin/PageRoutines.h"
#include "tools/printersim/netagent.h"

namespace installertest {
namespace {

class SearchPage : public InstallerFixture {
 protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "127.0.0.2/8"));
    plat::SetClockSpeed(20);  // the six seconds before the search, its spacing and receive windows
  }
  void TearDown() override {
    InstallerFixture::TearDown();
    plat::SetClockSpeed(1);
  }
  std::unique_ptr<printersim::NetAgent> Printer(const std::string& address, const std::string& mac) {
    printersim::NetOptions o;
    o.machineRoot = plat::MachineRoot();
    o.address = address;
    o.mac = mac;
    o.model = "V7200N";
    o.snmp = o.slp = true;
    auto agent = std::make_unique<printersim::NetAgent>(o);
    std::string error;
    EXPECT_TRUE(agent->open(error)) << error;
    return agent;
  }
  // Runs the test thread's messages until the wizard reaches state, at most half an hour of the
  // machine's clock (seconds at its speed); false when it did not.
  bool RunUntilState(int state) {
    bool late = false;
    UINT_PTR timer = ::SetTimer(nullptr, 0, 30 * 60000, nullptr);
    MSG msg;
    while (frame_->state != state && !late && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) late = true;
      if (!frame_->PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
    ::KillTimer(nullptr, timer);
    return frame_->state == state;
  }

  // The frame with its search page shown for the model, as Install with the network option does.
  HWND ShowSearchPage() {
    TestFrame& frame = MakeFrame(u"English");
    ShowFrame();
    CopyBounded(frame.chosenModel, 260, u"Varnex V7200N Series", 200);
    frame.state = kWizardSearching;
    if (!frame.searchPage) {
      frame.searchPage = new CDlg_SearchNetPrint(&frame);
      EXPECT_TRUE(frame.searchPage->Create(IDD_SEARCH_PAGE, &frame));
    }
    ShowChildPage(&frame, frame.searchPage);
    return frame.searchPage->m_hWnd;
  }
};

TEST_F(SearchPage, FoundPrintersReachTheListAndRefreshSearchesAgain) {
  auto printer = Printer("192.168.1.50", "00-1B-2C-3D-4E-5F");
  HWND page = ShowSearchPage();
  TestFrame& frame = *frame_;
  EXPECT_EQ(plat::ui::Inspect(plat::ui::FindControl(page, 1018)).text,
            u"Searching for printers on the network, please wait...");
  EXPECT_EQ(plat::ui::InspectProgress(plat::ui::FindControl(page, 1017)).high, 100);
  ASSERT_TRUE(RunUntilState(kWizardNetList));
  // The bar only tells the time: ten a second, round and round (timers come only when nothing else
  // waits, so the search may end before the first).
  EXPECT_EQ(frame.searchPage->counter % 10, 0);
  EXPECT_EQ(plat::ui::InspectProgress(plat::ui::FindControl(page, 1017)).pos, frame.searchPage->counter % 110);
  EXPECT_FALSE(::IsWindowVisible(page));
  EXPECT_TRUE(::IsWindowVisible(frame.m_hWnd));
  ASSERT_EQ(frame.searchResults.size(), 1u) << "four answers of one printer make one result";
  EXPECT_EQ(std::u16string(frame.searchResults[0].address), u"192.168.1.50");
  EXPECT_EQ(std::u16string(frame.searchResults[0].device), u"VNX-3D4E5F-V7200N");

  // The frame shows the list page; shown, it lists what was found.
  if (!frame.netListPage) {
    frame.netListPage = new CDlg_NetPrintInfo(&frame);
    ASSERT_TRUE(frame.netListPage->Create(IDD_NET_LIST_PAGE, &frame));
    ShowChildPage(&frame, frame.netListPage);
  }
  HWND list = plat::ui::FindControl(frame.netListPage->m_hWnd, 1026);
  auto rows = plat::ui::InspectListView(list);
  ASSERT_EQ(rows.items.size(), 1u);
  EXPECT_EQ(rows.items[0].texts[1], u"192.168.1.50");
  EXPECT_TRUE(rows.items[0].checked);

  // Refresh with the printer still there: no hint, the list again.
  ASSERT_TRUE(plat::ui::ClickId(frame.netListPage->m_hWnd, 1022));
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  EXPECT_EQ(plat::ui::InspectListView(list).items.size(), 1u);

  // Switched off, it is not found: the firewall hint.
  printer.reset();
  ASSERT_TRUE(plat::ui::ClickId(frame.netListPage->m_hWnd, 1022));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"firewall"), std::u16string::npos);
  EXPECT_EQ(boxes[0].caption, u"Varnex V7200-V7300 Series");
  EXPECT_TRUE(plat::ui::InspectListView(list).items.empty());
  EXPECT_FALSE(plat::ui::Inspect(plat::ui::FindControl(frame.netListPage->m_hWnd, 1020)).enabled);
}

// The first search that finds nothing gives an empty list without the firewall hint, which only
// Refresh shows.
TEST_F(SearchPage, NothingFoundFirstIsAnEmptyListWithoutAHint) {
  ShowSearchPage();
  ASSERT_TRUE(RunUntilState(kWizardNetList));
  EXPECT_TRUE(frame_->searchResults.empty());
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

}  // namespace
}  // namespace installertest
