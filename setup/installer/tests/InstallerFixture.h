// A machine laid out as the installer's media are: the configuration, the INF, the licences, the
// bitmap library and the language libraries beside the running program (a test program lies in
// the machine's System32 folder), and a frame of the install wizard whose first page is the test's.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "mfc/all.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "setup/engine/SetupConfig.h"
#include "setup/installer/LanguageCatalogue.h"
#include "setup/installer/MainManage.h"
#include "win/kernel.h"

namespace installertest {

namespace fs = std::filesystem;

// The frame without its own first page: the test shows the page it drives.
class TestFrame : public CDlg_MainManage {
 public:
  explicit TestFrame(LPCWSTR key) : CDlg_MainManage(nullptr, key) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    return TRUE;
  }
};

class InstallerFixture : public plat::MachineTest {
 protected:
  void SetUp() override {
    program_ = *plat::HostPath(u"C:\\Windows\\System32");
    fs::create_directories(program_ / "x64");
    fs::create_directories(program_ / "Licence");
    fs::create_directories(program_ / "Manual");
    const fs::path data = VX_SETUP_DATA;
    for (const char* file : {"SetupCFG.xml", "vx7200.inf"}) Copy(data / file, program_ / file);
    for (const char* folder : {"Licence", "Manual"})
      for (const auto& entry : fs::directory_iterator(data / folder))
        Copy(entry.path(), program_ / folder / entry.path().filename());
    Copy(plat::BuildDir() / "package" / "artpack64.dll", program_ / "artpack64.dll");
    for (const char* suffix : {"enus", "ar", "tr", "de"}) {
      std::string file = std::string("Instora") + suffix + ".dll";
      Copy(plat::PackageFile(file.c_str()), program_ / "x64" / file);
    }
    plat::ui::ClearMessageBoxes();
    plat::ui::ClearMessageBoxAnswers();
  }
  void TearDown() override {
    if (frame_ && frame_->m_hWnd) frame_->DestroyWindow();
    frame_.reset();
    if (recorded_) CloseHandle(recorded_);
    AfxSetResourceHandle(nullptr);
    SetupConfigDocument.reset();
  }
  static void Copy(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  }
  // The test program's own path on the machine, as the frame's restart names it.
  static std::u16string ProgramPath() {
    WCHAR path[1024] = {};
    GetModuleFileNameW(nullptr, path, 1024);
    return path;
  }
  // Puts the program that records its command line where the frame starts programs; recorded_
  // is set each time it has written one.
  void InstallRecorder(const std::u16string& windowsPath) {
    Copy(plat::BuildDir() / "installertest" / "CommandRecorder.exe", *plat::HostPath(windowsPath));
    // A program named without an extension is started from its ".exe".
    if (windowsPath.find(u'.', windowsPath.rfind(u'\\')) == std::u16string::npos)
      Copy(plat::BuildDir() / "installertest" / "CommandRecorder.exe", *plat::HostPath(windowsPath + u".exe"));
    if (!recorded_) recorded_ = CreateEventW(nullptr, FALSE, FALSE, u"VxCommandRecorded");
  }
  bool WaitForRecorder() { return recorded_ && WaitForSingleObject(recorded_, 60000) == WAIT_OBJECT_0; }
  // The command lines the recorder saw, one per line.
  static std::u16string Started() {
    auto host = plat::HostPath(u"C:\\started.txt");
    if (!host || !fs::exists(*host)) return u"";
    std::string bytes;
    FILE* f = std::fopen(host->c_str(), "rb");
    if (!f) return u"";
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
  }
  // The frame as the wizard builds it: configuration, catalogue, language and libraries.
  TestFrame& MakeFrame(LPCWSTR key = u"") {
    // As the start-up does: the frame's class, and the program's own resources until a library.
    WNDCLASSW dialogClass = {};
    if (GetClassInfoW(nullptr, u"#32770", &dialogClass)) {
      dialogClass.lpszClassName = u"TALVOR SFP WNDCLASS_INS";
      AfxRegisterClass(&dialogClass);
    }
    if (frame_ && frame_->m_hWnd) frame_->DestroyWindow();
    frame_.reset();
    AfxSetResourceHandle(nullptr);
    frame_ = std::make_unique<TestFrame>(key);
    // The frame may have set its languages up itself: start them over the same way.
    frame_->languages.clear();
    frame_->languageKey[0] = 0;
    frame_->languageFixed = 0;
    frame_->BuildLanguageCatalogue();
    ChooseInstallLanguage(*frame_, key);
    frame_->LoadLanguageResources();
    frame_->LoadLanguageSuffix();
    return *frame_;
  }
  // The frame's window, made modeless for the test.
  HWND ShowFrame() {
    EXPECT_TRUE(frame_->Create(IDD_INSTALL_FRAME, nullptr));
    frame_->ShowWindow(SW_SHOW);
    return frame_->m_hWnd;
  }

  fs::path program_;
  HANDLE recorded_ = nullptr;
  std::unique_ptr<TestFrame> frame_;
};

}  // namespace installertest
