// What the status monitor's window does with each status it is handed.
#include <gtest/gtest.h>

#include "StatusMonitor/StatusMonitorDlg.h"

namespace {

TEST(StatusActions, ByStatusPopupAndDataFile) {
  struct Case {
    const char* what;
    BYTE status, valueCode;
    bool alert;
    BYTE previousStatus, previousValueCode;
    bool popup, tonerLow, showDlgAgain, tonerStatusChange;
    StatusActions expected;
  };
  auto A = [](bool changed, bool close, bool refresh, WPARAM tonerOnly, bool runMode, bool start, bool icon) {
    StatusActions a;
    a.changed = changed, a.closePopup = close, a.refreshPopup = refresh, a.refreshTonerOnly = tonerOnly;
    a.writeRunMode = runMode, a.startPopup = start, a.errorIcon = icon;
    return a;
  };
  const Case cases[] = {
      {"first jam starts the pop-up", 16, 1, true, 0, 0, false, false, false, false, A(true, false, false, 0, true, true, true)},
      {"same status, pop-up shows, toner changed", 16, 1, true, 16, 1, true, false, false, true, A(false, false, true, 1, false, false, false)},
      {"same status, pop-up shows, nothing changed", 16, 1, true, 16, 1, true, false, false, false, A(false, false, false, 0, false, false, false)},
      {"new error while the pop-up shows", 2, 1, true, 16, 1, true, false, false, false, A(true, false, true, 0, false, false, true)},
      {"back to normal while the pop-up shows", 128, 132, false, 16, 1, true, false, false, false, A(true, true, false, 0, false, false, false)},
      {"normal, no pop-up, toner fine", 128, 132, false, 128, 132, false, false, false, false, A(false, false, false, 0, false, false, false)},
      {"toner low while printing", 128, 132, true, 128, 132, false, true, false, false, A(false, false, false, 0, true, true, false)},
      {"the user closed it, same status", 16, 1, true, 16, 1, false, false, true, false, A(false, false, false, 0, false, false, false)},
      {"alert with nothing mapped yet", 0, 0, true, 0, 0, false, false, false, false, A(false, false, false, 0, true, false, false)},
      {"reserved class keeps the icon", 126, 0, true, 0, 0, false, false, false, false, A(true, false, false, 0, true, true, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatusActions a = DecideStatusActions(c.status, c.valueCode, c.alert, c.previousStatus, c.previousValueCode, c.popup,
                                          c.tonerLow, c.showDlgAgain, c.tonerStatusChange);
    EXPECT_EQ(a.changed, c.expected.changed);
    EXPECT_EQ(a.closePopup, c.expected.closePopup);
    EXPECT_EQ(a.refreshPopup, c.expected.refreshPopup);
    EXPECT_EQ(a.refreshTonerOnly, c.expected.refreshTonerOnly);
    EXPECT_EQ(a.writeRunMode, c.expected.writeRunMode);
    EXPECT_EQ(a.startPopup, c.expected.startPopup);
    EXPECT_EQ(a.errorIcon, c.expected.errorIcon);
  }
}

}  // namespace
