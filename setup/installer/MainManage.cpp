/*
 * Runs the install wizard's frame: it prepares configuration and language before its window
 * exists, picks the first page, then swaps child pages as the installation moves on. Pages are
 * created on first use, kept in the frame's pointers and deleted in its destructor before the
 * language library is freed. The state field ties the parts together, because closing, device
 * changes and resizing read it to decide what they may do. Choices gathered in the frame's fields
 * leave as one set through MakeInstallChoices.
 */
#include "setup/installer/MainManage.h"

#include <algorithm>

#include "mfc/all.h"
#include "setup/engine/SetupChecks.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUsb.h"
#include "setup/engine/SetupUtil.h"
#include "setup/installer/Agreement.h"
#include "setup/installer/ConnectionPage.h"
#include "setup/installer/InstallComplete.h"
#include "setup/installer/InstallPage.h"
#include "setup/installer/LanguageCatalogue.h"
#include "setup/installer/NetPrintInfo.h"
#include "setup/installer/OnlyUsbPage.h"
#include "setup/installer/SearchNetPrint.h"
#include "setup/skin/PageRoutines.h"
#include "win/crt.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

// The event WM_DEVICECHANGE reports when a device was added to or removed from the system.
constexpr UINT kDevNodesChanged = 7;
// The Windows drive must have this much free space, counted in whole MiB.
constexpr ULONGLONG kNeededFreeBytes = 200ull * 1024 * 1024;

// True once the configuration document has a child node; CheckBeforeInstall skips its name lookups
// otherwise.
bool ConfigLoaded() { return SetupConfigDocument.first_child(); }

// The part of a path after its last backslash (the whole path when it has none).
LPCWSTR LastComponent(LPCWSTR path) {
  // "C:\setup\a.inf" gives "a.inf"; a path ending in a backslash gives an empty text, not null.
  const WCHAR* slash = wcsrchr(path, u'\\');
  return slash ? slash + 1 : path;
}

}  // namespace

// The result is dropped, so a longer text is cut silently but stays terminated: 230 characters
// copied with a limit of 200 keep their first 200.
void CopyBounded(LPWSTR to, size_t cchTo, LPCWSTR from, size_t limit) {
  StringCchCopyNW(to, cchTo, from, limit);
}

IMPLEMENT_DYNAMIC(CDlg_MainManage, CDialog)

BEGIN_MESSAGE_MAP(CDlg_MainManage, CDialog)
  ON_WM_CLOSE()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_DEVICECHANGE()
  ON_WM_EXITSIZEMOVE()
END_MESSAGE_MAP()

CDlg_MainManage::CDlg_MainManage(CWnd* parent, LPCWSTR languageKeyFromCommandLine)
    : CDialog(IDD_INSTALL_FRAME, parent) {
  // Before any language library: the program's own icon.
  icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_INSTORA));
  // The order matters: the catalogue must exist before a language is chosen from it, and the
  // choice must stand before its libraries are loaded.
  LoadSetupConfig();
  ReadHeadingLine();
  ReadMultiFuncType();
  BuildLanguageCatalogue();
  // A missing command-line key is passed on as an empty text, never as null.
  ChooseInstallLanguage(*this, languageKeyFromCommandLine ? languageKeyFromCommandLine : u"");
  LoadLanguageResources();
}

// Pages that were never shown are still null, which delete accepts.
CDlg_MainManage::~CDlg_MainManage() {
  delete usbOnlyPage;
  delete connectionPage;
  delete searchPage;
  delete netListPage;
  delete completePage;
  delete installPage;
  delete licenceDialog;
  if (languageDll) {
    // Resources are not looked for in a library that is gone.
    if (AfxGetResourceHandle() == languageDll) AfxSetResourceHandle(nullptr);
    FreeLibrary(languageDll);
    languageDll = nullptr;
  }
}

// The key must match exactly; any other language gets no extra flags.
UINT CDlg_MainManage::ArabicFlags() const {
  return std::u16string_view(languageKey) == u"Arabic" ? MB_RTLREADING | MB_RIGHT : 0;
}

// Loads the caption on each call and returns the button pressed, which OnClose compares with
// IDCANCEL.
int CDlg_MainManage::FrameMessageBox(LPCWSTR text, UINT type) {
  WCHAR caption[1024] = {};
  LoadResString(156, caption);
  return ::MessageBoxW(m_hWnd, text, caption, type | ArabicFlags());
}

BOOL CDlg_MainManage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(icon, TRUE);
  SetIcon(icon, FALSE);
  // Ending the dialog during its initialisation closes it before it is shown, so a failed check
  // leaves only the message box.
  if (!CheckAdminAndOs()) {
    OnOK();
    return TRUE;
  }
  SetWindowText(HeadingText);
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFilesFolder);
  ShowFirstPage();
  LoadLanguageSuffix();
  SetForegroundWindow();
  return TRUE;
}

BOOL CDlg_MainManage::CheckAdminAndOs() {
  WCHAR text[1024] = {};
  if (!IsUserAdmin()) {
    LoadResString(172, text);
    FrameMessageBox(text, MB_OK);
    return FALSE;
  }
  OSVERSIONINFOW version{};
  // GetVersionExW needs the structure's size filled in before the call.
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) return TRUE;
  LoadResString(168, text);
  WCHAR caption[1024] = {};
  LoadResString(156, caption);
  ::MessageBoxW(m_hWnd, text, caption, MB_OK);
  return FALSE;
}

// Fills the model list first, because the USB-only test reads it. The USB-only page is taken when
// exactly one USB device is found and its model is a USB-only one; every other case starts on the
// connection page.
void CDlg_MainManage::ShowFirstPage() {
  UsbDeviceRowList usbRows;
  FaxPortRowList faxRows;
  EnumUsbPrinterPorts(usbRows, faxRows);
  ConfigRowList rows;
  QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", rows);
  for (const ConfigRow& row : rows) {
    ModelRecord model{};
    CopyBounded(model.type, 256, row.value, 127);
    CopyBounded(model.name, 256, row.text, 127);
    models.push_back(model);
  }
  if (usbRows.size() == 1 && IsUsbOnlyModel(usbRows[0].model, models)) {
    state = kWizardUsbOnly;
    if (!usbOnlyPage) {
      usbOnlyPage = new COnlyUsbInsatllDlg(this);
      usbOnlyPage->Create(IDD_USB_ONLY_PAGE, this);
    }
    ShowChildPage(this, usbOnlyPage);
    CopyBounded(chosenModel, 260, usbRows[0].model, 200);
    CopyBounded(usbPort, 260, usbRows[0].port, 200);
    if (!faxRows.empty()) StringCchCopyW(faxPort, 260, faxRows[0].port);
    return;
  }
  state = kWizardConnection;
  if (!connectionPage) {
    connectionPage = new CDlg_InstallForAll(this);
    connectionPage->Create(IDD_CONNECTION_PAGE, this);
  }
  ShowChildPage(this, connectionPage);
  // Several devices still count as one choice when their models agree: two of the same model
  // preselect it with the first one's port, two different models preselect nothing. The empty test
  // is needed because all_of is true for no rows.
  bool oneModel = !usbRows.empty() && std::all_of(usbRows.begin(), usbRows.end(), [&](const UsbDeviceRow& row) {
    return std::u16string_view(row.model) == usbRows[0].model;
  });
  if (oneModel) {
    connectionPage->SelectModel(usbRows[0].model);
    CopyBounded(usbPort, 260, usbRows[0].port, 200);
    if (!faxRows.empty()) StringCchCopyW(faxPort, 260, faxRows[0].port);
  }
}

// The search request is caught here in the message loop, so it must be posted; a sent message goes
// straight to the window procedure. The state changes before the search page appears, so closing
// is already refused by then.
BOOL CDlg_MainManage::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_START_NET_SEARCH && connectionPage) {
    connectionPage->ShowWindow(SW_HIDE);
    connection = kConnectionNetwork;
    state = kWizardSearching;
    ShowSearchPage();
  }
  return PageKeyFilter(this, msg);
}

void CDlg_MainManage::OnClose() {
  if (state == kWizardSearching || state == kWizardInstalling) {
    OutputDebugStringW(u"now cannot exit");
    return;
  }
  if (state != kWizardComplete) {
    WCHAR text[1024] = {};
    LoadResString(157, text);
    if (FrameMessageBox(text, MB_OKCANCEL) == IDCANCEL) return;
  }
  // Hands WM_CLOSE on to the dialog's default handling, which ends the wizard as Cancel does.
  Default();
}

void CDlg_MainManage::OnPaint() {
  if (!IsIconic()) {
    Default();
    return;
  }
  // Minimised, the frame draws its own icon in the middle of the client area; the added 1 rounds
  // the halves up.
  CPaintDC dc(this);
  RECT client;
  GetClientRect(&client);
  int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  dc.DrawIcon((client.right - client.left - cx + 1) / 2, (client.bottom - client.top - cy + 1) / 2, icon);
}

HCURSOR CDlg_MainManage::OnQueryDragIcon() { return static_cast<HCURSOR>(icon); }

// Reacts only while the connection page is current and visible, so a device plugged in later
// cannot change a choice already made.
BOOL CDlg_MainManage::OnDeviceChange(UINT eventType, DWORD_PTR data) {
  WCHAR text[64];
  StringCchPrintfW(text, 64, u"nEventType %x", eventType);
  OutputDebugStringW(text);
  if (eventType != kDevNodesChanged || state != kWizardConnection || !connectionPage ||
      !connectionPage->IsWindowVisible())
    return TRUE;
  UsbDeviceRowList usbRows;
  FaxPortRowList faxRows;
  EnumUsbPrinterPorts(usbRows, faxRows);
  // With no USB device left, the model list is enabled so that a model can be picked by hand.
  if (usbRows.empty()) {
    if (CWnd* modelList = connectionPage->GetDlgItem(1010)) modelList->EnableWindow(TRUE);
    return TRUE;
  }
  // Takes the first device found, even when several models are connected.
  connectionPage->SelectModel(usbRows[0].model);
  CopyBounded(usbPort, 260, usbRows[0].port, 200);
  if (!faxRows.empty()) StringCchCopyW(faxPort, 260, faxRows[0].port);
  return TRUE;
}

// After a move or resize on the network list page, brings the frame back to the size that just
// holds the page.
void CDlg_MainManage::OnExitSizeMove() {
  Default();
  OutputDebugStringW(u"OnExitSizeMove");
  if (state != kWizardNetList || !netListPage) return;
  RECT frameClient, pageClient;
  GetClientRect(&frameClient);
  netListPage->GetClientRect(&pageClient);
  if (EqualRect(&frameClient, &pageClient)) return;
  RECT wanted = pageClient;
  // Turns the client size into a window size. The border makes left and top negative, so width and
  // height must be taken as differences: -8 to 508 is 516 wide.
  AdjustWindowRectEx(&wanted, GetStyle(), FALSE, GetExStyle());
  SetWindowPos(nullptr, 0, 0, wanted.right - wanted.left, wanted.bottom - wanted.top, SWP_NOZORDER | SWP_NOMOVE);
}

// Greying SC_CLOSE also disables the title bar's close button. OnClose tests the state as well,
// since WM_CLOSE can still be posted.
void CDlg_MainManage::EnableClose(BOOL enable) {
  HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
  if (menu) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

// Like the other Show functions, it leaves the state to the caller and reuses a page that already
// exists.
void CDlg_MainManage::ShowSearchPage() {
  EnableClose(FALSE);
  if (!searchPage) {
    searchPage = new CDlg_SearchNetPrint(this);
    searchPage->Create(IDD_SEARCH_PAGE, this);
  }
  ShowChildPage(this, searchPage);
}

void CDlg_MainManage::ShowNetListPage() {
  EnableClose(TRUE);
  if (!netListPage) {
    netListPage = new CDlg_NetPrintInfo(this);
    netListPage->Create(IDD_NET_LIST_PAGE, this);
  }
  ShowChildPage(this, netListPage);
}

void CDlg_MainManage::ShowInstallPage() {
  EnableClose(FALSE);
  if (!installPage) {
    installPage = new CDlg_Install(this);
    installPage->Create(IDD_INSTALL_PAGE, this);
  }
  ShowChildPage(this, installPage);
}

void CDlg_MainManage::ShowCompletePage() {
  EnableClose(TRUE);
  if (!completePage) {
    completePage = new CDlg_InstallComplete(this);
    completePage->Create(IDD_COMPLETE_PAGE, this);
  }
  ShowChildPage(this, completePage);
}

// Checks the printer INF, the scanner INF, the installed driver and last the disk space, the one
// failure the user can clear and try again.
BOOL CDlg_MainManage::CheckBeforeInstall() {
  WCHAR inf[1024] = {};
  if (ConfigLoaded()) QueryConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", inf, 1024);
  WCHAR caption[1024] = {};
  LoadResString(156, caption);
  // Never returns: it names the file without its folder, then ends the process, so the checks
  // below need no early exit.
  auto missing = [&](LPCWSTR name) {
    WCHAR doesNotExist[1024] = {};
    LoadResString(201, doesNotExist);
    WCHAR text[1024] = {};
    StringCchCopyW(text, 1024, LastComponent(name));
    StringCchCatW(text, 1024, doesNotExist);
    ::MessageBoxW(m_hWnd, text, caption, MB_ICONWARNING | ArabicFlags());
    ExitProcess(1);
  };
  if (!IsPrinterInfPresent()) missing(inf);
  // The scanner INF counts only when the multifunction flag is "1"; for other packages its absence
  // is ignored.
  if (!IsScannerInfPresent(chosenModel) && std::u16string_view(MultiFuncFlag) == u"1") {
    WCHAR scannerInf[1024] = {};
    if (ConfigLoaded()) QueryConfigTextByKey(u"/SERTUP_INFO/SCINF/InfPath", chosenModel, scannerInf, 1024);
    missing(scannerInf);
  }
  if (!CheckInstalledDriverVersion()) {
    WCHAR text[1024] = {};
    LoadResString(183, text);
    ::MessageBoxW(m_hWnd, text, caption, MB_OK | ArabicFlags());
    ExitProcess(1);
  }
  return CheckDiskSpace();
}

BOOL CDlg_MainManage::CheckDiskSpace() {
  WCHAR windows[1024] = {};
  GetWindowsDirectoryW(windows, 1024);
  WCHAR drive[512] = {};
  // The call also fills drive, which then opens the message, as in "C:" followed by the text.
  if (CheckDriveFreeSpace(windows, drive) == 0) return TRUE;
  WCHAR tooLittle[1024] = {};
  LoadResString(181, tooLittle);
  WCHAR text[512] = {};
  StringCchCopyNW(text, 512, drive, 255);
  StringCchCatNW(text, 512, tooLittle, 255);
  FrameMessageBox(text, MB_OK);
  return FALSE;
}

// An unreadable free space counts as enough, so a failed query does not block the installation.
int CheckDriveFreeSpace(LPCWSTR path, LPWSTR drive) {
  WCHAR copy[512] = {};
  StringCchCopyW(copy, 512, path);
  // Returns before drive is written, so the caller must have cleared it.
  if (!copy[0]) return 3;
  WCHAR part[_MAX_DRIVE] = {};
  _wsplitpath(copy, part, nullptr, nullptr, nullptr);
  StringCchCopyW(drive, 512, part);
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(part, &available, &total, &free)) return 0;
  // Clears the low 20 bits, dropping any part of a MiB: one byte short of 200 MiB becomes 199 MiB
  // and gives 3.
  ULONGLONG wholeMiB = free.QuadPart & ~0xFFFFFull;
  return wholeMiB < kNeededFreeBytes ? 3 : 0;
}

std::u16string AddressPrefix(std::u16string_view address) {
  size_t first = address.find(u'.');
  if (first == std::u16string_view::npos) return {};
  size_t second = address.find(u'.', first + 1);
  if (second == std::u16string_view::npos) return {};
  return std::u16string(address.substr(0, second));
}

// Copies the texts with the widths of the frame's own fields, so none is cut here. Call it once
// the choices are final, as later changes to those fields do not reach the copied texts.
InstallChoices CDlg_MainManage::MakeInstallChoices(HWND page) const {
  InstallChoices choices;
  choices.page = page;
  StringCchCopyW(choices.chosenModel, 260, chosenModel);
  StringCchCopyW(choices.usbPort, 260, usbPort);
  StringCchCopyW(choices.faxPort, 260, faxPort);
  StringCchCopyW(choices.languageKey, 256, languageKey);
  StringCchCopyW(choices.suffix, 256, suffix);
  StringCchCopyW(choices.programFilesFolder, 260, programFilesFolder);
  choices.connection = connection;
  choices.usbDeviceFound = usbDeviceFound;
  choices.models = models;
  choices.chosenPrinters = chosenPrinters;
  return choices;
}
