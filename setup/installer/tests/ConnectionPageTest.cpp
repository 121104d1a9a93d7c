// The connection page, the USB-only page and the licence dialog, driven as the user does: the
// options each model offers, the agreement box, the language list, Install by each connection, the
// wireless set-up tool, the licence in both encodings, and the licence file reader.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

using namespace std::string_literals;

#include "plat/clock.h"
#include "plat/devices.h"
#include "setup/installer/Agreement.h"
#include "setup/installer/ConnectionPage.h"
#include "setup/installer/InstallPage.h"
#include "setup/installer/OnlyUsbPage.h"
#include "setup/installer/tests/InstallerFixture.h"
#include "setup/skin/PageRoutines.h"

namespace installertest {
namespace {

using plat::ui::Inspect;

// Checks the pages from the outside: the page tests build a frame on the fixture's machine, create
// a page, work its controls by id and then read the frame's state, the windows, the message boxes
// or the command line a started program left behind. Answers to boxes and callbacks for modal
// dialogs are set up before the click that needs them, because the click returns only when they
// have closed. ShowConnectionPage serves the tests of the connection page; the USB-only tests
// build their page by hand, and the licence reader is tested without a frame.
class ConnectionPage : public InstallerFixture {
 protected:
  // The frame with its connection page shown, as its first page does.
  HWND ShowConnectionPage(LPCWSTR key = u"English") {
    TestFrame& frame = MakeFrame(key);
    ShowFrame();
    ConfigRowList rows;
    // A row's value is the model's type and its text is the model's name. The models go into the
    // frame before the page is created, so that the page finds them there.
    QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", rows);
    for (const ConfigRow& row : rows) {
      ModelRecord model{};
      CopyBounded(model.type, 256, row.value, 127);
      CopyBounded(model.name, 256, row.text, 127);
      frame.models.push_back(model);
    }
    frame.connectionPage = new CDlg_InstallForAll(&frame);
    EXPECT_TRUE(frame.connectionPage->Create(IDD_CONNECTION_PAGE, &frame));
    ShowChildPage(&frame, frame.connectionPage);
    return frame.connectionPage->m_hWnd;
  }
  // The install page stands ready, so that going there starts no installation in the test.
  void HoldInstallPage() { frame_->installPage = new CDlg_Install(frame_.get()); }
  static bool Visible(HWND page, int id) { return Inspect(plat::ui::FindControl(page, id)).visible; }
};

TEST_F(ConnectionPage, EachModelTypeOffersItsConnections) {
  HWND page = ShowConnectionPage();
  struct Case {
    const char16_t* model;
    bool network, wireless;
  } cases[] = {
      {u"Varnex V7100 Series", false, false},  // type 1: USB only
      {u"Varnex V7200 Series", true, false},   // type 2: USB and network
      {u"Varnex V7100W Series", true, true},   // type 3
      {u"Varnex V7300NW Series", true, true},  // type 4
  };
  HWND models = plat::ui::FindControl(page, 1010);
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.model));
    ASSERT_TRUE(plat::ui::ClickId(page, c.network && c.wireless ? 1011 : 1011));
    ASSERT_TRUE(plat::ui::SelectText(models, c.model));
    // Each connection has three controls that must appear and vanish together. For the V7200,
    // network is true and wireless false, so 1012, 1033 and 1037 are expected to show while 1013,
    // 1032 and 1038 are hidden; the USB three show for every model.
    for (int id : {1011, 1034, 1036}) EXPECT_TRUE(Visible(page, id)) << id;
    for (int id : {1012, 1033, 1037}) EXPECT_EQ(Visible(page, id), c.network) << id;
    for (int id : {1013, 1032, 1038}) EXPECT_EQ(Visible(page, id), c.wireless) << id;
    EXPECT_EQ(Inspect(plat::ui::FindControl(page, 1011)).check, BST_CHECKED) << "a new model starts on USB";
  }
  // The frame preselects the attached printer's model by the beginning of its name, in any case.
  frame_->connectionPage->SelectModel(u"varnex v7300n");
  // The beginning given above fits both V7300N and V7300NW, so this also fixes which of the two
  // wins.
  EXPECT_EQ(Inspect(models).text, u"Varnex V7300N Series");
  frame_->connectionPage->SelectModel(u"Varnex V9");
  // A name that fits no model must clear both the list's selection and the page's own index, so
  // the model picked before does not stay chosen.
  EXPECT_EQ(Inspect(models).selection, -1);
  EXPECT_EQ(frame_->connectionPage->selectedModel, -1);
}

TEST_F(ConnectionPage, TextsPicturesAndTheAgreementBox) {
  HWND page = ShowConnectionPage();
  EXPECT_EQ(Inspect(plat::ui::FindControl(page, 1005)).text, u"Install");
  EXPECT_EQ(Inspect(plat::ui::FindControl(page, 1039)).text, u"Language:");
  EXPECT_EQ(plat::ui::InspectLink(plat::ui::FindControl(page, 1042)).text, u"I accept the licence agreement");
  for (int id : {1036, 1037, 1038})
    EXPECT_NE(::SendMessageW(plat::ui::FindControl(page, id), STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << id;
  HWND agree = plat::ui::FindControl(page, 1003);
  HWND install = plat::ui::FindControl(page, 1005);
  EXPECT_EQ(Inspect(agree).check, BST_CHECKED);
  // The box starts ticked, so the first click clears it and must disable Install; the second sets
  // it again and must enable it.
  ASSERT_TRUE(plat::ui::Click(agree));
  EXPECT_FALSE(Inspect(install).enabled);
  ASSERT_TRUE(plat::ui::Click(agree));
  EXPECT_TRUE(Inspect(install).enabled);
}

TEST_F(ConnectionPage, LanguageListShowsTheCatalogueAndIsLockedByAnEarlierInstall) {
  HWND page = ShowConnectionPage(u"Turkish");
  auto list = Inspect(plat::ui::FindControl(page, 1000));
  EXPECT_EQ(list.items.size(), 4u);
  EXPECT_EQ(list.items[list.selection], u"Turkish");
  EXPECT_TRUE(list.enabled);
  // Kur is the Turkish text of Install, so the key must set the page's texts as well as the list.
  EXPECT_EQ(Inspect(plat::ui::FindControl(page, 1005)).text, u"Kur");

  frame_->DestroyWindow();
  frame_.reset();
  HWND klingon = ShowConnectionPage(u"Klingon");
  EXPECT_EQ(Inspect(plat::ui::FindControl(klingon, 1000)).selection, -1) << "a key outside the catalogue";

  frame_->DestroyWindow();
  frame_.reset();
  // This frame is built by hand because languageFixed has to be set before the page is created;
  // ShowConnectionPage would create both in one call.
  TestFrame& frame = MakeFrame(u"English");
  frame.languageFixed = 1;
  ShowFrame();
  frame.connectionPage = new CDlg_InstallForAll(&frame);
  ASSERT_TRUE(frame.connectionPage->Create(IDD_CONNECTION_PAGE, &frame));
  EXPECT_FALSE(Inspect(plat::ui::FindControl(frame.connectionPage->m_hWnd, 1000)).enabled);
}

TEST_F(ConnectionPage, PickingAnotherLanguageRestartsTheInstaller) {
  // The recorder takes the place of the installer's own program, so the restart writes down its
  // command line and opens no second wizard.
  InstallRecorder(ProgramPath());
  HWND page = ShowConnectionPage();
  ASSERT_TRUE(plat::ui::SelectText(plat::ui::FindControl(page, 1000), u"Arabic"));
  // The started program runs on its own and may still be writing when the pick returns. The
  // wireless test needs no such wait, because its click returns after the tool has ended.
  ASSERT_TRUE(WaitForRecorder());
  // The space before the line break belongs to the command line itself; the recorder adds only the
  // break.
  EXPECT_EQ(Started(), u"\"" + ProgramPath() + u"\" -install -Languange Arabic \n");
  EXPECT_FALSE(::IsWindowVisible(frame_->m_hWnd));
}

TEST_F(ConnectionPage, NetworkInstallStartsTheSearch) {
  // At 200 times the speed, the delay of 6000 ms lasts about 30 ms.
  plat::SetClockSpeed(200);  // the search page's worker waits six seconds before it searches
  HWND page = ShowConnectionPage();
  ASSERT_TRUE(plat::ui::SelectText(plat::ui::FindControl(page, 1010), u"Varnex V7200N Series"));
  ASSERT_TRUE(plat::ui::ClickId(page, 1012));
  ASSERT_TRUE(plat::ui::ClickId(page, 1005));
  EXPECT_FALSE(::IsWindowVisible(page));
  EXPECT_EQ(frame_->connection, kConnectionNetwork);
  EXPECT_EQ(frame_->state, kWizardSearching);
  EXPECT_EQ(std::u16string(frame_->chosenModel), u"Varnex V7200N Series");
  frame_.reset();  // the search page waits for its worker
  // The clock goes back only after the frame is gone; the other way round, the rest of the
  // worker's delay would pass at normal speed.
  plat::SetClockSpeed(1);
}

TEST_F(ConnectionPage, UsbInstallWithoutThePrinterAsksFirst) {
  HWND page = ShowConnectionPage();
  HoldInstallPage();
  plat::ui::AnswerMessageBox(IDNO);
  ASSERT_TRUE(plat::ui::ClickId(page, 1005));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"No printer was found. Do you want to continue the installation?");
  EXPECT_EQ(boxes[0].caption, u"Varnex V7200-V7300 Series");
  EXPECT_EQ(boxes[0].style & MB_RTLREADING, 0u);
  EXPECT_TRUE(::IsWindowVisible(page)) << "No stays on the page";
  EXPECT_EQ(frame_->state, kWizardConnection);

  plat::ui::AnswerMessageBox(IDYES);
  ASSERT_TRUE(plat::ui::ClickId(page, 1005));
  EXPECT_FALSE(::IsWindowVisible(page));
  EXPECT_EQ(frame_->state, kWizardInstalling);
  EXPECT_EQ(frame_->connection, kConnectionUsb);
  EXPECT_FALSE(frame_->usbDeviceFound);
}

// An attached printer of the chosen model goes straight to the installation; one of another
// model does not count.
TEST_F(ConnectionPage, UsbInstallWithThePrinterAttachedGoesStraightOn) {
  plat::devices::UsbPrinter printer;  // a V7200 on USB001
  ASSERT_TRUE(plat::devices::AddUsbPrinter(printer));
  fs::create_directories(machine_.root() / "usb");
  std::ofstream(machine_.root() / "usb" / "USB001.sock").put('\0');
  HWND page = ShowConnectionPage();
  HoldInstallPage();
  ASSERT_TRUE(plat::ui::SelectText(plat::ui::FindControl(page, 1010), u"Varnex V7300 Series"));
  plat::ui::AnswerMessageBox(IDNO);
  ASSERT_TRUE(plat::ui::ClickId(page, 1005));
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u) << "a V7200 is no V7300";
  ASSERT_TRUE(plat::ui::SelectText(plat::ui::FindControl(page, 1010), u"Varnex V7200 Series"));
  ASSERT_TRUE(plat::ui::ClickId(page, 1005));
  // MessageBoxes keeps the boxes of the whole test, so a count still at 1 means that the second
  // Install asked nothing.
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u) << "no question with the printer attached";
  EXPECT_EQ(frame_->state, kWizardInstalling);
  EXPECT_EQ(frame_->connection, kConnectionUsb);
  EXPECT_TRUE(frame_->usbDeviceFound);
}

TEST_F(ConnectionPage, ArabicQuestionsReadRightToLeft) {
  HWND page = ShowConnectionPage(u"Arabic");
  HoldInstallPage();
  plat::ui::AnswerMessageBox(IDNO);
  ASSERT_TRUE(plat::ui::ClickId(page, 1005));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The style is compared with both flags together, since a test for non-zero would pass with only
  // one of them set.
  EXPECT_EQ(boxes[0].style & (MB_RTLREADING | MB_RIGHT), static_cast<UINT>(MB_RTLREADING | MB_RIGHT));
  EXPECT_NE(::GetWindowLongPtrW(page, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
}

TEST_F(ConnectionPage, WirelessInstallRunsTheSetUpToolWhileTheFrameHides) {
  InstallRecorder(u"C:\\Windows\\System32\\x64\\vxwlan.exe");
  HWND page = ShowConnectionPage();
  ASSERT_TRUE(plat::ui::SelectText(plat::ui::FindControl(page, 1010), u"Varnex V7200W Series"));
  ASSERT_TRUE(plat::ui::ClickId(page, 1013));
  ASSERT_TRUE(plat::ui::ClickId(page, 1005));
  // The click returns once the tool has ended: the wizard is back on this page.
  EXPECT_EQ(Started(), u"C:\\Windows\\System32\\x64\\vxwlan.exe \"-setup\" \"English\" \n");
  EXPECT_TRUE(::IsWindowVisible(frame_->m_hWnd));
  EXPECT_TRUE(::IsWindowVisible(page));
  EXPECT_EQ(frame_->state, kWizardConnection);
  EXPECT_EQ(frame_->connection, kConnectionUsb);
  // Called directly, the launch shows its return value: 1 when the tool ran and, once its file is
  // removed, 0.
  EXPECT_EQ(frame_->connectionPage->LaunchWirelessTool(), 1);
  fs::remove(program_ / "x64" / "vxwlan.exe");
  EXPECT_EQ(frame_->connectionPage->LaunchWirelessTool(), 0) << "no tool: nothing happens";
}

// The licence link shows the language's licence file, in either encoding, in the modal dialog.
TEST_F(ConnectionPage, LicenceLinkShowsTheLicenceInBothEncodings) {
  HWND page = ShowConnectionPage();
  // The first text begins with the UTF-16 little-endian mark, so its bytes 3A 06 are read as
  // U+063A; the second has no mark, and its byte E9 is read as é in the Western code page. The
  // mark stands in a literal of its own because \xFE followed by A would be read as one longer
  // escape. The s suffix keeps the zero bytes inside the text.
  struct Case {
    std::string bytes;
    std::u16string shown;
  } cases[] = {
      {"\xFF\xFE" "A\0g\0r\0e\0e\0 \0\x3A\x06\0"s, u"Agree \x063A"},
      {"Caf\xE9 licence"s, u"Café licence"},
  };
  for (const Case& c : cases) {
    {
      FILE* f = std::fopen((program_ / "Licence" / "enus.txt").c_str(), "wb");
      std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      std::fclose(f);
    }
    std::u16string shown, caption;
    // The licence dialog is modal, so ClickLink does not return while it is open. This callback,
    // set beforehand, reads the dialog from inside and presses 1016 to close it; the copies are
    // compared after the click.
    plat::ui::WhenIdle([&] {
      HWND dialog = frame_->licenceDialog ? frame_->licenceDialog->m_hWnd : nullptr;
      shown = Inspect(plat::ui::FindControl(dialog, 1015)).text;
      WCHAR title[128] = {};
      ::GetWindowTextW(dialog, title, 128);
      caption = title;
      plat::ui::ClickId(dialog, 1016);
    });
    ASSERT_TRUE(plat::ui::ClickLink(plat::ui::FindControl(page, 1042)));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(caption, u"Varnex V7200-V7300 Series");
  }
  fs::remove(program_ / "Licence" / "enus.txt");
  ASSERT_TRUE(plat::ui::ClickLink(plat::ui::FindControl(page, 1042)));  // nothing to show: nothing happens
}

// The media's Arabic licence is UTF-16 text, shown right to left.
TEST_F(ConnectionPage, ArabicLicenceOfTheMedia) {
  HWND page = ShowConnectionPage(u"Arabic");
  std::u16string shown;
  LONG_PTR layout = 0;
  plat::ui::WhenIdle([&] {
    HWND dialog = frame_->licenceDialog ? frame_->licenceDialog->m_hWnd : nullptr;
    shown = Inspect(plat::ui::FindControl(dialog, 1015)).text;
    layout = ::GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL;
    plat::ui::ClickId(dialog, 1016);
  });
  ASSERT_TRUE(plat::ui::ClickLink(plat::ui::FindControl(page, 1042)));
  // Searching backwards from position 0 can match only at the beginning, so the text must start
  // with these words.
  EXPECT_EQ(shown.rfind(u"حزمة برنامج تشغيل الطابعات", 0), 0u);
  EXPECT_NE(shown.find(u"GNU General Public License"), std::u16string::npos);
  EXPECT_NE(layout, 0);
}

// The guide of the language opens, the English one of Israel on a Hebrew user interface; a
// missing guide is told in a box.
TEST_F(ConnectionPage, UserGuideLinkOpensTheLanguagesGuide) {
  struct Case {
    const char16_t* key;
    const char* userLanguage;
    const char16_t* guide;
  } cases[] = {
      {u"English", "1033", u"C:\\Windows\\System32\\Manual\\enus.pdf"},
      {u"English", "1037", u"C:\\Windows\\System32\\Manual\\enil.pdf"},
      {u"German", "1037", u"C:\\Windows\\System32\\Manual\\de.pdf"},
  };
  for (const Case& c : cases) {
    // 1033 is English (United States) and 1037 is Hebrew. Only English together with 1037 changes
    // the guide, to enil.pdf; German with 1037 still opens de.pdf.
    plat::SetMachineSetting("lang.user", c.userLanguage);
    plat::ui::ClearShellExecutes();
    HWND page = ShowConnectionPage(c.key);
    ASSERT_TRUE(plat::ui::ClickLink(plat::ui::FindControl(page, 1008)));
    auto calls = plat::ui::ShellExecutes();
    ASSERT_EQ(calls.size(), 1u) << plat::ToUtf8(c.key) << " " << c.userLanguage;
    EXPECT_EQ(calls[0].file, c.guide);
    EXPECT_EQ(calls[0].verb, u"open");
    EXPECT_EQ(calls[0].show, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  }
  fs::remove(program_ / "Manual" / "de.pdf");
  HWND page = ShowConnectionPage(u"German");
  ASSERT_TRUE(plat::ui::ClickLink(plat::ui::FindControl(page, 1008)));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The warning icon's value 0x30 contains the bits of the error icon 0x10 and the question icon
  // 0x20, so the whole value is compared.
  EXPECT_EQ(boxes[0].style & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
}

TEST(LicenceFile, ReadsEitherEncodingCutToTheBuffer) {
  plat::TempMachine machine;
  // A buffer of 11 holds 10 characters and the closing zero, which is why 100 bytes of x give 10.
  // The 200 bytes of y behind the mark make 100 characters of 0x7979, and again 10 remain.
  struct Case {
    std::string bytes;
    size_t buffer;
    int result;
    std::u16string text;
  } cases[] = {
      {"\xFF\xFE" "H\0i\0"s, 64, 0, u"Hi"},
      {"\xFF\xFE" "H\0i\0!"s, 64, 0, u"Hi"},  // an odd last byte is no character
      {"plain \xE9"s, 64, 0, u"plain é"},
      {""s, 64, 0, u""},
      {"\xFF\xFE"s, 64, 0, u""},
      {std::string(100, 'x'), 11, 0, std::u16string(10, u'x')},  // cut to the buffer
      {"\xFF\xFE" + std::string(200, 'y'), 11, 0, std::u16string(10, u'y' | (u'y' << 8))},
  };
  for (const Case& c : cases) {
    auto host = plat::HostPath(u"C:\\licence.txt");
    FILE* f = std::fopen(host->c_str(), "wb");
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    // The buffer is filled with # first, so an empty result shows that the reader itself wrote the
    // closing zero.
    std::vector<WCHAR> buffer(c.buffer, u'#');
    EXPECT_EQ(ReadTextFile(u"C:\\licence.txt", buffer.data(), buffer.size()), c.result);
    EXPECT_EQ(std::u16string(buffer.data()), c.text);
  }
  WCHAR buffer[8];
  EXPECT_EQ(ReadTextFile(u"C:\\missing.txt", buffer, 8), 2);
  // The file of the last case is still there, so this 2 comes from the null buffer and not from a
  // missing file.
  EXPECT_EQ(ReadTextFile(u"C:\\licence.txt", nullptr, 8), 2);
}

class OnlyUsbPage : public InstallerFixture {};

TEST_F(OnlyUsbPage, OffersTheLanguageAndInstallForTheRecordedPrinter) {
  TestFrame& frame = MakeFrame(u"German");
  ShowFrame();
  frame.state = kWizardUsbOnly;
  // The page has no model list, so the test records the model in the frame itself before the page
  // is made.
  CopyBounded(frame.chosenModel, 260, u"Varnex V7100 Series", 200);
  frame.usbOnlyPage = new COnlyUsbInsatllDlg(&frame);
  ASSERT_TRUE(frame.usbOnlyPage->Create(IDD_USB_ONLY_PAGE, &frame));
  ShowChildPage(&frame, frame.usbOnlyPage);
  HWND page = frame.usbOnlyPage->m_hWnd;
  auto list = Inspect(plat::ui::FindControl(page, 1000));
  ASSERT_GE(list.selection, 0);
  EXPECT_EQ(list.items[list.selection], u"German");
  ASSERT_TRUE(plat::ui::ClickId(page, 1003));
  EXPECT_FALSE(Inspect(plat::ui::FindControl(page, 1005)).enabled);
  ASSERT_TRUE(plat::ui::ClickId(page, 1003));
  // HoldInstallPage belongs to the other fixture, so the waiting install page is made here by
  // hand.
  frame.installPage = new CDlg_Install(&frame);
  plat::ui::AnswerMessageBox(IDYES);
  ASSERT_TRUE(plat::ui::ClickId(page, 1005));
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u) << "the recorded printer is not attached";
  EXPECT_EQ(frame.state, kWizardInstalling);
  EXPECT_EQ(frame.connection, kConnectionUsb);
  EXPECT_FALSE(frame.usbDeviceFound);
}

// The USB-only page's language list restarts the installer too, and an earlier install locks it.
TEST_F(OnlyUsbPage, LanguageListRestartsOrIsLocked) {
  InstallRecorder(ProgramPath());
  for (BYTE fixed : {1, 0}) {
    TestFrame& frame = MakeFrame(u"English");
    // The page reads the flag while it is being created, so it is set before Create.
    frame.languageFixed = fixed;
    ShowFrame();
    frame.state = kWizardUsbOnly;
    frame.usbOnlyPage = new COnlyUsbInsatllDlg(&frame);
    ASSERT_TRUE(frame.usbOnlyPage->Create(IDD_USB_ONLY_PAGE, &frame));
    ShowChildPage(&frame, frame.usbOnlyPage);
    HWND list = plat::ui::FindControl(frame.usbOnlyPage->m_hWnd, 1000);
    EXPECT_EQ(plat::ui::Inspect(list).enabled, fixed == 0);
    // A locked list cannot be picked from, so this pass ends before the recorder is needed.
    if (fixed) continue;
    ASSERT_TRUE(plat::ui::SelectText(list, u"Turkish"));
    ASSERT_TRUE(WaitForRecorder());
    EXPECT_EQ(Started(), u"\"" + ProgramPath() + u"\" -install -Languange Turkish \n");
  }
}

}  // namespace
}  // namespace installertest
