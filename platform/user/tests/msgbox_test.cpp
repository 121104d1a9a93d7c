#include <gtest/gtest.h>

#include "platform/user/tests/recorder.h"
#include "plat/ui_test.h"

namespace {

class MessageBoxes : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    plat::ui::ClearMessageBoxes();
    plat::ui::ClearMessageBoxAnswers();
  }
};

TEST_F(MessageBoxes, WithoutAScriptTheDefaultButtonAnswers) {
  struct Case {
    UINT style;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
      {MB_YESNO | MB_DEFBUTTON4, IDYES},  // no fourth button: the first
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.style), c.answer) << c.style;
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", 7), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
  EXPECT_EQ(plat::ui::MessageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxes, ScriptedAnswersRecordsAndTheDisabledOwner) {
  HWND owner = TopLevel(u"owner");
  HWND child = Child(owner, u"Recorder", u"c", 0, 1);
  plat::ui::AnswerMessageBox(IDNO);
  bool disabledWhileRunning = false;
  plat::ui::AnswerMessageBox([&](const plat::ui::MessageBoxRecord& r) {
    disabledWhileRunning = !IsWindowEnabled(owner);
    EXPECT_EQ(r.text, u"Second");
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBoxW(owner, u"First", u"Setup", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxExW(child, u"Second", nullptr, MB_OKCANCEL | MB_RTLREADING | MB_RIGHT, 0x040D), IDCANCEL);
  EXPECT_TRUE(disabledWhileRunning);
  EXPECT_TRUE(IsWindowEnabled(owner));
  MSGBOXPARAMSW p{};
  p.cbSize = sizeof p;
  p.lpszText = u"Third";
  p.lpszCaption = u"Cap";
  p.dwStyle = MB_OK | MB_ICONINFORMATION;
  EXPECT_EQ(MessageBoxIndirectW(&p), IDOK);
  auto log = plat::ui::MessageBoxes();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].owner, owner);
  EXPECT_EQ(log[0].caption, u"Setup");
  EXPECT_EQ(log[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_TRUE(log[0].ownerDisabled);
  EXPECT_EQ(log[1].owner, child);
  EXPECT_EQ(log[1].caption, u"Error");
  EXPECT_EQ(log[1].style & (MB_RTLREADING | MB_RIGHT), static_cast<UINT>(MB_RTLREADING | MB_RIGHT));
  EXPECT_EQ(log[1].language, 0x040D);
  EXPECT_EQ(log[1].answer, IDCANCEL);
  EXPECT_EQ(log[2].owner, nullptr);
  EXPECT_FALSE(log[2].ownerDisabled);
  // A disabled owner stays disabled afterwards.
  EnableWindow(owner, FALSE);
  MessageBoxW(owner, u"x", u"y", MB_OK);
  EXPECT_FALSE(IsWindowEnabled(owner));
}

}  // namespace
