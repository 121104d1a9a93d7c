// The printing-preferences sheet as an application opens it (DocumentPropertiesW with a prompt),
// the printer-properties sheet, and the basic page's controls on the working DEVMODE.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/ui_test.h"
#include "shared/devmode.h"
#include "ui/SheetContext.h"
#include "ui/tests/DriverInstall.h"
#include "ui/tests/SheetTestSupport.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

using plat::ui::ClickId;
using plat::ui::FindControl;
using plat::ui::Inspect;
using plat::ui::PressSheetButton;

class Sheets : public uitest::SheetTest {};

TEST_F(Sheets, TheSheetHandsBackOnlyWhatWasApplied) {
  struct Case {
    const char* what;
    std::vector<int> buttons;
    LONG answer;
  } cases[] = {
      {"OK", {PSBTN_OK}, IDOK},
      {"Cancel", {PSBTN_CANCEL}, IDCANCEL},
      {"Apply, then Cancel", {PSBTN_APPLYNOW, PSBTN_CANCEL}, IDOK},
  };
  for (const Case& c : cases) {
    DriverDevmode out{};
    std::vector<std::u16string> titles;
    LONG answer = RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
      titles = plat::ui::InspectSheet(sheet).titles;
      EXPECT_TRUE(ClickId(page, 1243));  // 1200 dpi
      EXPECT_TRUE(plat::ui::InspectSheet(sheet).applyEnabled) << c.what;
      for (int button : c.buttons) EXPECT_TRUE(PressSheetButton(sheet, button)) << c.what;
    });
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Basic", u"Paper", u"Layout", u"Watermark"})) << c.what;
    if (c.answer == IDOK) {
      EXPECT_EQ(out.Public.dmPrintQuality, 1200) << c.what;
      EXPECT_EQ(out.Private.PrivSignature, PRIV_SIGNATURE) << c.what;
    } else {
      EXPECT_EQ(out.Public.dmSize, 0) << c.what << ": the caller's buffer is left alone";
    }
  }
}

TEST_F(Sheets, EveryPageShownThenOk) {
  DriverDevmode in = Defaults();
  in.Public.dmCopies = 4;
  DriverDevmode out{};
  LONG answer = RunSheet(&out, &in, 0, [&](HWND sheet, HWND page) {
    auto count = static_cast<int>(plat::ui::InspectSheet(sheet).titles.size());
    for (int i = 1; i < count; ++i) EXPECT_TRUE(plat::ui::ChoosePage(sheet, i)) << i;
    EXPECT_TRUE(plat::ui::ChoosePage(sheet, 0));
    EXPECT_TRUE(ClickId(page, 1008));
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(out.Public.dmCopies, 4);
  EXPECT_EQ(out.Public.dmCollate, 1);
  EXPECT_EQ(out.Private.PrivSignature, PRIV_SIGNATURE);
}

TEST_F(Sheets, TheCallersDevmodeIsWhatThePageShows) {
  DriverDevmode in = Defaults();
  in.Public.dmCopies = 5;
  in.Public.dmPrintQuality = 1200;
  in.Public.dmDuplex = 2;
  in.Public.dmCollate = 1;
  DriverDevmode out{};
  RunSheet(&out, &in, 0, [&](HWND sheet, HWND page) {
    EXPECT_EQ(Inspect(FindControl(page, 1019)).text, u"5");
    EXPECT_EQ(Inspect(FindControl(page, 1243)).check, BST_CHECKED);
    EXPECT_EQ(Inspect(FindControl(page, 1242)).check, BST_UNCHECKED);
    EXPECT_EQ(Inspect(FindControl(page, 1125)).check, BST_CHECKED);
    EXPECT_EQ(Inspect(FindControl(page, 1008)).check, BST_CHECKED);
    // Two-sided printing excludes reverse order: its box is disabled and the notice shown.
    EXPECT_FALSE(Inspect(FindControl(page, 1394)).enabled);
    EXPECT_TRUE(Inspect(FindControl(page, 1448)).visible);
    EXPECT_FALSE(Inspect(FindControl(page, 1447)).visible);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(out.Public.dmCopies, 5);
  EXPECT_EQ(out.Public.dmDuplex, 2);
}

TEST_F(Sheets, BasicPageControlsWriteTheDevmode) {
  struct Case {
    const char* what;
    std::vector<int> clicks;
    std::function<void(const DriverDevmode&)> check;
    std::vector<int> disabled;  // controls disabled after the clicks
  } cases[] = {
      {"1200 dpi", {1243}, [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPrintQuality, 1200); }, {}},
      {"1200 dpi, then 600", {1243, 1242}, [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPrintQuality, 600); }, {}},
      {"long edge", {1125}, [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 2); }, {1394}},
      {"short edge", {1241}, [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 3); }, {1394}},
      {"long edge, then none", {1125, 1240}, [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 1); }, {}},
      {"manual two-sided",
       {1414},
       [](const DriverDevmode& d) {
         EXPECT_EQ(d.Public.dmDuplex, 1);
         EXPECT_EQ(d.Private.Duplex, 5);
         EXPECT_EQ(d.Public.dmMediaType, 1u);
       },
       {1394}},
      {"reverse order",
       {1394},
       [](const DriverDevmode& d) {
         EXPECT_EQ(d.Private.ReverseOrder, 1);
         EXPECT_EQ(d.Public.dmDuplex, 1);
       },
       {1240, 1125, 1241, 1414}},
      {"reverse order twice", {1394, 1394}, [](const DriverDevmode& d) { EXPECT_EQ(d.Private.ReverseOrder, 0); }, {}},
      {"collate", {1008}, [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmCollate, 1); }, {}},
      {"collate twice", {1008, 1008}, [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmCollate, 0); }, {}},
  };
  for (const Case& c : cases) {
    DriverDevmode out{};
    RunSheet(&out, nullptr, 0, [&](HWND sheet, HWND page) {
      for (int id : c.clicks) EXPECT_TRUE(ClickId(page, id)) << c.what;
      for (int id : c.disabled) EXPECT_FALSE(Inspect(FindControl(page, id)).enabled) << c.what << " " << id;
      // Any change of this page makes the settings untitled at once.
      EXPECT_EQ(Inspect(FindControl(page, 1009)).text, u"Untitled") << c.what;
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
    });
    SCOPED_TRACE(c.what);
    c.check(out);
  }
}

TEST_F(Sheets, ThePaperPageOffersMediaTypesOnlyForOneSidedPrinting) {
  struct Case {
    std::vector<int> clicks;  // on the basic page
    bool mediaEnabled;
  } cases[] = {{{}, true}, {{1125}, false}, {{1414}, false}, {{1241, 1240}, true}};
  for (const Case& c : cases) {
    RunSheet(nullptr, nullptr, 0, [&](HWND sheet, HWND page) {
      for (int id : c.clicks) EXPECT_TRUE(ClickId(page, id));
      auto titles = plat::ui::InspectSheet(sheet).titles;
      int paper = static_cast<int>(std::find(titles.begin(), titles.end(), u"Paper") - titles.begin());
      ASSERT_LT(paper, static_cast<int>(titles.size()));
      ASSERT_TRUE(plat::ui::ChoosePage(sheet, paper));
      HWND paperPage = plat::ui::InspectSheet(sheet).pages[static_cast<size_t>(paper)];
      EXPECT_EQ(Inspect(FindControl(paperPage, 1009)).enabled, c.mediaEnabled) << c.clicks.size();
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
    });
  }
}

TEST_F(Sheets, TwoSidedPrintingIsRefusedForPosters) {
  DriverDevmode in = Defaults();
  in.Private.MultipleUp = 22;
  DriverDevmode out{};
  plat::ui::ClearMessageBoxes();
  RunSheet(&out, &in, 0, [&](HWND sheet, HWND page) {
    // The radio buttons are disabled for a poster; the manual box is too, so the click comes as
    // the command the button would send.
    EXPECT_FALSE(Inspect(FindControl(page, 1125)).enabled);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), reinterpret_cast<LPARAM>(FindControl(page, 1125)));
    EXPECT_EQ(Inspect(FindControl(page, 1240)).check, BST_CHECKED);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Poster printing cannot be combined with two-sided printing.");
  EXPECT_EQ(out.Public.dmDuplex, 1);
}

TEST_F(Sheets, CopiesAreCheckedWhenThePageIsLeft) {
  struct Case {
    const char* what;
    std::u16string typed;  // replaces the field's text
    bool staysOpen;        // the sheet refuses OK (and is cancelled)
    SHORT copies;          // handed back
  } cases[] = {
      {"a number", u"7", false, 7},
      {"the largest", u"999", false, 999},
      {"beyond the range: the stored number comes back silently", u"1000", false, 3},
      {"empty: a warning and the page stays", u"", true, 0},
  };
  for (const Case& c : cases) {
    DriverDevmode in = Defaults();
    in.Public.dmCopies = 3;
    DriverDevmode out{};
    plat::ui::ClearMessageBoxes();
    LONG answer = RunSheet(&out, &in, 0, [&](HWND sheet, HWND page) {
      // The field takes 3 characters as typed; the text is put as a paste would.
      SetWindowTextW(FindControl(page, 1019), c.typed.c_str());
      if (c.staysOpen) {
        PressSheetButton(sheet, PSBTN_OK);
        EXPECT_FALSE(plat::ui::InspectSheet(sheet).ended) << c.what;
        EXPECT_EQ(Inspect(FindControl(page, 1019)).text, u"3") << c.what;
        EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL)) << c.what;
      } else {
        EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK)) << c.what;
      }
    });
    EXPECT_EQ(answer, c.staysOpen ? IDCANCEL : IDOK) << c.what;
    EXPECT_EQ(out.Public.dmCopies, c.copies) << c.what;
    auto boxes = plat::ui::MessageBoxes();
    if (c.staysOpen) {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes[0].text, u"Please enter the number of copies (1 - 999).");
    } else {
      EXPECT_TRUE(boxes.empty()) << c.what;
    }
  }
}

TEST_F(Sheets, TheSpinStepsTheCopies) {
  DriverDevmode in = Defaults();
  in.Public.dmCopies = 998;
  DriverDevmode out{};
  RunSheet(&out, &in, 0, [&](HWND sheet, HWND page) {
    HWND spin = FindControl(page, 1020);
    EXPECT_TRUE(plat::ui::Spin(spin, true));
    EXPECT_EQ(Inspect(FindControl(page, 1019)).text, u"999");
    plat::ui::Spin(spin, true);  // 999 is the last
    EXPECT_EQ(Inspect(FindControl(page, 1019)).text, u"999");
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(out.Public.dmCopies, 999);
}

TEST_F(Sheets, ReadOnlyDocumentsKeepOnlyDelete) {
  DriverDevmode out{};
  RunSheet(&out, nullptr, DM_NOPERMISSION, [&](HWND sheet, HWND page) {
    for (int id : {1181, 1009, 1008, 1064, 1018}) EXPECT_FALSE(Inspect(FindControl(page, id)).enabled) << id;
    EXPECT_TRUE(Inspect(FindControl(page, 1182)).enabled);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
  });
}

TEST_F(Sheets, ThePrinterPropertiesShowTheDevicePage) {
  struct Case {
    DWORD access;
    int button;
  } cases[] = {{PRINTER_ALL_ACCESS, PSBTN_OK}, {PRINTER_ACCESS_USE, PSBTN_OK}, {PRINTER_ALL_ACCESS, PSBTN_CANCEL}};
  for (const Case& c : cases) {
    HANDLE printer = Open(c.access);
    std::vector<std::u16string> titles;
    plat::ui::WhenIdle([&] {
      HWND sheet = plat::ui::WaitForWindow(u"#32770", u"Office Properties", 0);
      ASSERT_NE(sheet, nullptr);
      titles = plat::ui::InspectSheet(sheet).titles;
      EXPECT_TRUE(PressSheetButton(sheet, c.button));
    });
    EXPECT_TRUE(PrinterPropertiesW(nullptr, printer)) << c.access;
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Device"})) << c.access;
    ClosePrinter(printer);
  }
}

TEST_F(Sheets, TheWarningIconsNameTheirReasons) {
  struct Case {
    DWORD mediaType;
    SHORT nup, reverse, duplex;
    std::u16string unavailable, notice;  // the tooltips of icons 1447 and 1448
  } cases[] = {
      {1, 1, 0, 1, u"", u""},
      {2, 1, 0, 1, u"Two-sided printing needs plain paper.", u""},
      {1, 22, 0, 1, u"Two-sided printing is not available with poster printing.", u""},
      {2, 22, 1, 1,
       u"Two-sided printing needs plain paper.; Two-sided printing is not available with poster printing.; "
       u"Two-sided printing is not available with reverse order.",
       u""},
      {1, 1, 0, 2, u"", u"Reverse order is not available with two-sided printing."},
  };
  for (const Case& c : cases) {
    DriverDevmode in = Defaults();
    in.Public.dmMediaType = c.mediaType;
    in.Private.MultipleUp = c.nup;
    in.Private.ReverseOrder = c.reverse;
    in.Public.dmDuplex = c.duplex;
    RunSheet(nullptr, &in, 0, [&](HWND sheet, HWND page) {
      auto tip = [&](int icon) {
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = nullptr;
        info.hdr.idFrom = reinterpret_cast<UINT_PTR>(FindControl(page, icon));
        info.hdr.code = TTN_GETDISPINFOW;
        SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return std::u16string(info.lpszText ? info.lpszText : u"");
      };
      EXPECT_EQ(tip(1447), c.unavailable) << c.mediaType << " " << c.nup;
      EXPECT_EQ(tip(1448), c.notice) << c.duplex;
      EXPECT_EQ(Inspect(FindControl(page, 1447)).visible, !c.unavailable.empty());
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
    });
  }
}

TEST_F(Sheets, NoSheetWithoutTheLanguageLibrary) {
  // The driver's files sit beside its configuration DLL.
  HANDLE printer = Open();
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed));
  std::u16string folder = reinterpret_cast<DRIVER_INFO_2W*>(buffer.data())->pConfigFile;
  folder.resize(folder.rfind(u'\\') + 1);
  ClosePrinter(printer);
  ASSERT_TRUE(DeleteFileW((folder + u"vx7200enus.dll").c_str())) << GetLastError();
  DriverDevmode out{};
  EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, printer_.data(), &out.Public, nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
            -1);
  EXPECT_EQ(out.Public.dmSize, 0);
}

TEST_F(Sheets, HelpOpensTheTopicOfTheControl) {
  struct Case {
    int control;
    DWORD topic;  // 0: no help
  } cases[] = {{1009, 3091}, {1019, 1154}, {1125, 1109}, {1243, 1155}, {1064, 2001}, {1453, 0}};
  RunSheet(nullptr, nullptr, 0, [&](HWND sheet, HWND page) {
    for (const Case& c : cases) {
      plat::ui::ClearHtmlHelpCalls();
      HELPINFO help{};
      help.cbSize = sizeof help;
      help.iContextType = HELPINFO_WINDOW;
      help.iCtrlId = c.control;
      help.hItemHandle = FindControl(page, c.control);
      SendMessageW(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
      auto calls = plat::ui::HtmlHelpCalls();
      if (!c.topic) {
        EXPECT_TRUE(calls.empty()) << c.control;
        continue;
      }
      ASSERT_EQ(calls.size(), 1u) << c.control;
      EXPECT_EQ(calls[0].data, c.topic) << c.control;
      EXPECT_NE(calls[0].file.find(u"vx7200enus.chm"), std::u16string::npos) << c.control;
    }
    // The sheet's help request opens the page's own topic.
    plat::ui::ClearHtmlHelpCalls();
    PSHNOTIFY notify{};
    notify.hdr.hwndFrom = sheet;
    notify.hdr.code = PSN_HELP;
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    auto calls = plat::ui::HtmlHelpCalls();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.empty() ? 0 : calls[0].data, 500u);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
  });
}

}  // namespace
