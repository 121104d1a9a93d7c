/*
 * Runs the installation on a worker thread while the dialog stays responsive and shows its
 * progress. OnInitDialog starts the creep timer, the thread that closes hardware wizards and the
 * worker, whose doInstall checks, copies, installs and registers in that order. The worker moves
 * no control itself: it posts percentages, then a done or failed message, and OnSetupProgress
 * moves the bar or ends the run on the window's own thread. FinishRun joins both threads before
 * the frame moves on, since both were given the page's pointer.
 */
#include "setup/installer/InstallPage.h"

#include "setup/engine/SetupChecks.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/SetupUtil.h"
#include "setup/installer/MainManage.h"
#include "setup/skin/PageRoutines.h"
#include "win/crt.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

constexpr UINT kBackgroundBitmap = 147;
// 50 polls of 150 ms let the closer look for about 7.5 seconds, not counting the time a close
// takes.
constexpr int kCloserPolls = 50;
constexpr DWORD kCloserPollMs = 150;

// Posted, not sent: FinishRun blocks the window's thread while it waits for the worker, and a sent
// message could leave each waiting for the other.
void PostStep(HWND page, int percent) { ::PostMessageW(page, WM_SETUP_PROGRESS, SETUP_PROGRESS_STEP, percent); }

bool ConfigLoaded() { return SetupConfigDocument.first_child(); }

// The second word of a model name: what stands strictly between its first and second space.
std::u16string SecondWord(std::u16string_view name) {
  // "A B C" gives "B"; "A B" has no second space and gives an empty text, as does a name without
  // spaces.
  size_t first = name.find(u' ');
  if (first == std::u16string_view::npos) return {};
  size_t second = name.find(u' ', first + 1);
  if (second == std::u16string_view::npos) return {};
  return std::u16string(name.substr(first + 1, second - first - 1));
}

}  // namespace

BOOL IsDifxWindows() {
  int code = 0;
  GetWindowsVersionCode(&code);
  return code == 11 || (code >= 15 && code <= 18);
}

// From 0 the positions run 3, 6 ... 21, then 23 ... 61, then one by one to 95, where the creep
// stops: 61 ticks, about four and a half minutes. Values above 95 come from the worker alone.
int NextCreepPosition(int position) {
  if (position < 20) return position + 3;
  if (position < 60) return position + 2;
  if (position < 95) return position + 1;
  return position;
}

std::u16string HardwareWizardTitle(std::u16string_view uiLanguageKey) {
  if (uiLanguageKey == u"Simplified_Chinese") return u"找到新的硬件向导";
  if (uiLanguageKey == u"Russian") return u"Мастер установки нового оборудования";
  return u"Found New Hardware Wizard";
}

std::vector<std::u16string> ReinstallHardwareIds(const std::vector<ModelRecord>& models, LPCWSTR chosenModel,
                                                 BOOL difxWindows, int connection) {
  bool everyModel = difxWindows && connection == kConnectionNetwork;
  std::vector<std::u16string> ids;
  for (const ModelRecord& model : models) {
    // The chosen name is matched exactly, case included; if no record matches it, all models are
    // marked.
    if (!everyModel && std::u16string_view(model.name) == chosenModel) continue;
    WCHAR id[512];
    StringCchPrintfW(id, 512, u"USBPRINT\\Varnex%s_series", SecondWord(model.name).c_str());
    ids.push_back(id);
    ids.push_back(std::u16string(id) + u"_Fax");
  }
  return ids;
}

DWORD WINAPI InstallThreadProc(LPVOID page) {
  if (!page) return 1;
  static_cast<CDlg_Install*>(page)->doInstall();
  return 0;
}

DWORD WINAPI HardwareWizardCloserProc(LPVOID page) {
  if (!page) return 1;
  WCHAR uiKey[128] = {};
  GetUILanguageKey(uiKey);
  std::u16string title = HardwareWizardTitle(uiKey);
  // Without the multifunction flag there is nothing to close and the loop never starts; with it
  // the thread stops after two closes or when the polls run out.
  int left = std::u16string_view(MultiFuncFlag) == u"1" ? 2 : 0;
  for (int poll = 0; poll < kCloserPolls && left > 0; ++poll) {
    if (HWND wizard = FindWindowW(nullptr, title.c_str())) {
      SendMessageW(wizard, WM_CLOSE, 0, 0);
      --left;
    }
    Sleep(kCloserPollMs);
  }
  return 0;
}

IMPLEMENT_DYNAMIC(CDlg_Install, CDialog)

BEGIN_MESSAGE_MAP(CDlg_Install, CDialog)
  ON_MESSAGE(WM_SETUP_PROGRESS, &CDlg_Install::OnSetupProgress)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_TIMER()
END_MESSAGE_MAP()

CDlg_Install::CDlg_Install(CDlg_MainManage* owner) : CDialog(IDD_INSTALL_PAGE, owner), frame(owner) {}

CDlg_Install::~CDlg_Install() = default;

void CDlg_Install::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1028, progress_);
  DDX_Control(dx, 1045, groupBox_);
  DDX_Control(dx, 1044, notice_);
}

BOOL CDlg_Install::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg); }

BOOL CDlg_Install::OnEraseBkgnd(CDC* dc) {
  return PaintPageBackground(this, dc, background_) || CWnd::OnEraseBkgnd(dc);
}

HBRUSH CDlg_Install::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  return PageOnCtlColor(this, dc, control, ctlColor);
}

void CDlg_Install::LoadPageBitmap() {
  if (frame->bitmapsFromBitmapDll) AfxSetResourceHandle(frame->bitmapDll);
  background_.DeleteObject();
  background_.LoadBitmap(kBackgroundBitmap);
  AfxSetResourceHandle(frame->languageDll);
}

BOOL CDlg_Install::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadPageBitmap();
  const DialogTextItem texts[] = {{&groupBox_, 206}, {&notice_, 207}};
  SetDialogTexts(texts, 2);
  progress_.SetRange(0, 100);
  progress_.SetStep(1);
  progress_.SetPos(0);
  timerId_ = SetTimer(kInstallTimerId, kInstallTimerMs);
  // The threads start once the window, its controls and the bar are ready; what the worker posts
  // waits in the queue until the dialog's message loop takes it.
  closerThread = CreateThread(nullptr, 0, HardwareWizardCloserProc, this, 0, nullptr);
  installThread = CreateThread(nullptr, 0, InstallThreadProc, this, 0, nullptr);
  return TRUE;
}

LRESULT CDlg_Install::OnSetupProgress(WPARAM wParam, LPARAM lParam) {
  if (wParam == SETUP_PROGRESS_STEP) {
    // A posted step lower than the creep is dropped: with the bar at 33, the step 30 changes
    // nothing.
    if (static_cast<int>(lParam) > position_) {
      position_ = static_cast<int>(lParam);
      progress_.SetPos(position_);
    }
  } else if (wParam == SETUP_PROGRESS_DONE) {
    FinishRun();
    frame->state = kWizardComplete;
    frame->ShowCompletePage();
  } else if (wParam == SETUP_PROGRESS_FAILED) {
    // The files could not be copied: the user is told and the wizard ends, rather than the page
    // waiting for a run that has stopped.
    FinishRun();
    WCHAR text[1024] = {};
    LoadResString(203, text);
    ::MessageBoxW(m_hWnd, text, HeadingText,
                  MB_OK | MB_ICONWARNING |
                      (std::u16string_view(frame->languageKey) == u"Arabic" ? MB_RTLREADING | MB_RIGHT : 0));
    frame->state = kWizardComplete;
    frame->EndWizard();
  }
  return 0;
}

// The waits have no limit and stop this thread's message handling, so the worker must post its
// final message only when nothing but its return is left. The closer may still be polling and can
// hold the page for the rest of its time.
void CDlg_Install::FinishRun() {
  KillTimer(timerId_);
  WaitForSingleObject(installThread, INFINITE);
  WaitForSingleObject(closerThread, INFINITE);
  ShowWindow(SW_HIDE);
}

void CDlg_Install::OnTimer(UINT_PTR id) {
  if (id == kInstallTimerId) position_ = NextCreepPosition(position_);
  progress_.SetPos(position_);
  Default();
}

int CDlg_Install::doInstall() {
  InstallChoices choices = frame->MakeInstallChoices(m_hWnd);
  HWND page = m_hWnd;
  PostStep(page, 3);

  WCHAR inf[1024] = {};
  if (ConfigLoaded()) QueryConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", inf, 1024);
  WCHAR caption[1024] = {};
  LoadResString(156, caption);
  UINT arabic = std::u16string_view(choices.languageKey) == u"Arabic" ? MB_RTLREADING | MB_RIGHT : 0;

  WCHAR text[1024] = {};
  // Each of these checks ends the whole process with exit code 1 after its message, before the
  // copy step starts.
  if (std::u16string_view(MultiFuncFlag) == u"1" && !EnsureWiaService()) {
    LoadResString(248, text);
    ::MessageBoxW(page, text, caption, MB_OK | arabic);
    ExitProcess(1);
  }
  if (!IsPrinterInfPresent()) {
    // The message names the file alone: "a\b.inf" becomes "b.inf", followed by the text of
    // resource 201.
    const WCHAR* slash = wcsrchr(inf, u'\\');
    StringCchCopyW(text, 1024, slash ? slash + 1 : inf);
    WCHAR doesNotExist[1024] = {};
    LoadResString(201, doesNotExist);
    StringCchCatW(text, 1024, doesNotExist);
    ::MessageBoxW(page, text, HeadingText, MB_OK | MB_ICONWARNING | arabic);
    ExitProcess(1);
  }
  if (!CheckInstalledDriverVersion()) {
    LoadResString(183, text);
    ::MessageBoxW(page, text, HeadingText, MB_OK | arabic);
    ExitProcess(1);
  }

  if (CopyInstallFiles(choices) != 1) {
    ::PostMessageW(page, WM_SETUP_PROGRESS, SETUP_PROGRESS_FAILED, 0);
    return 0;
  }
  SaveProductSettings(choices);
  PostStep(page, 30);
  InstallScannerParts(choices);

  BOOL difx = IsDifxWindows();
  // Only a USB install on a DIFx system goes through the DIFx calls; a network install uses
  // InstallComponents on every system.
  if (difx && choices.connection == kConnectionUsb) {
    InstallPrinterByDifx(choices);
    InstallFaxByDifx(choices);
  } else if (choices.connection == kConnectionUsb) {
    InstallComponents(choices);
    InstallUsbFax(choices);
  } else {
    InstallComponents(choices);
    InstallNetworkFax(choices);
  }
  Sleep(100);

  bool everyModel = difx && choices.connection == kConnectionNetwork;
  for (const std::u16string& id : ReinstallHardwareIds(choices.models, choices.chosenModel, difx, choices.connection)) {
    bool fax = id.size() > 4 && id.compare(id.size() - 4, 4, u"_Fax") == 0;
    if (!fax) OutputDebugStringW(everyModel ? u"--- my model usbprint:" : u"--- my model usbprint in doInstall:");
    OutputDebugStringW(id.c_str());
    MarkDevicesForReinstall(id.c_str());
  }
  PostStep(page, 95);

  SetDefaultToNewPrinter(choices);
  WriteUninstallEntry(choices.chosenModel);
  CreateProgramShortcuts(choices.chosenModel, choices.programFilesFolder, choices.languageKey);

  PostStep(page, 100);
  // Leaves the page a moment to draw the full bar before the next message hides it.
  Sleep(150);
  ::PostMessageW(page, WM_SETUP_PROGRESS, SETUP_PROGRESS_DONE, 0);
  return 1;
}
