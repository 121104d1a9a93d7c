// The printing-preferences sheet opened the way an application opens it, with a test body that
// runs inside the sheet's modal loop and ends it.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "plat/clock.h"
#include "plat/ui_test.h"
#include "shared/devmode.h"
#include "ui/tests/DriverInstall.h"
#include "win/prsht.h"
#include "win/spooler.h"

namespace uitest {

class SheetTest : public InstalledDriver {
 protected:
  void SetUp() override {
    InstalledDriver::SetUp();
    plat::SetClockSpeed(1000);
  }

  // The working DEVMODE of a sheet that was never shown: what the driver hands out by default.
  DriverDevmode Defaults() {
    DriverDevmode dm{};
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, printer_.data(), &dm.Public, nullptr, DM_OUT_BUFFER), IDOK);
    return dm;
  }

  // Opens the sheet (DM_IN_PROMPT, with out as the caller's output and in as its input when
  // given) and runs body with the sheet and its first page; body must end the sheet.
  LONG RunSheet(DriverDevmode* out, DriverDevmode* in, DWORD extraMode,
                const std::function<void(HWND sheet, HWND page)>& body) {
    bool ran = false;
    plat::ui::WhenIdle([&] {
      HWND sheet = plat::ui::WaitForWindow(u"#32770", u"Office Properties", 0);
      ASSERT_NE(sheet, nullptr);
      auto state = plat::ui::InspectSheet(sheet);
      ASSERT_FALSE(state.pages.empty());
      ASSERT_NE(state.pages[0], nullptr);
      ran = true;
      body(sheet, state.pages[0]);
    });
    DriverDevmode scratch{};
    DWORD mode = DM_IN_PROMPT | DM_OUT_BUFFER | (in ? DM_IN_BUFFER : 0) | extraMode;
    LONG answer = DocumentPropertiesW(nullptr, nullptr, printer_.data(), &(out ? out : &scratch)->Public,
                                      in ? &in->Public : nullptr, mode);
    EXPECT_TRUE(ran) << "no sheet was shown: " << GetLastError();
    return answer;
  }
};

}  // namespace uitest
