/*
 * Runs the uninstaller's frame from loading its libraries to closing. The constructor reads the
 * configuration first, because the language library is chosen from it, and the language key then
 * decides where bitmaps come from. The global resource module is shared state: it normally names
 * the language library and is switched to the bitmap library only between BeginPageBitmaps and
 * EndPageBitmaps. Pages are created on first use and move the frame's state forward, and OnClose
 * reads that state to ask, refuse or close.
 */
#include "setup/uninstallui/UninstallMainManage.h"

#include <string>

#include "mfc/all.h"
#include "setup/engine/SetupUtil.h"
#include "setup/skin/PageRoutines.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstallui/UninstallPages.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

constexpr UINT IDS_CAPTION = 156;
constexpr UINT IDS_NOT_NT = 168;
constexpr UINT IDS_NO_RIGHTS = 308;
constexpr UINT IDS_LEAVE_QUESTION = 309;

// The folder of the running program, up to and including its last backslash.
std::u16string ProgramFolder() {
  WCHAR path[1024] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  // On truncation the call returns the buffer size, 1024, so the length is capped at the 1023
  // characters before the terminator; on failure it is 0 and the folder comes out empty.
  std::u16string folder(path, n < 1024 ? n : 1023);
  size_t slash = folder.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
}

// "a\b\c.dll" gives "c.dll"; text without a backslash comes back whole. The pointer must not be
// null.
std::u16string AfterLastBackslash(const WCHAR* text) {
  std::u16string s(text);
  size_t slash = s.find_last_of(u'\\');
  return slash == std::u16string::npos ? s : s.substr(slash + 1);
}

}  // namespace

IMPLEMENT_DYNAMIC(CDlg_UnistallMainManage, CDialog)

BEGIN_MESSAGE_MAP(CDlg_UnistallMainManage, CDialog)
  ON_WM_CLOSE()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

CDlg_UnistallMainManage::CDlg_UnistallMainManage(CWnd* parent) : CDialog(IDD_UNINSTALL_FRAME, parent) {
  // Taken before LoadUninstallLanguageDll switches the resource module, so the icon does not
  // depend on the language library.
  icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_UNINSTALL));
  LoadSetupConfig();
  ReadHeadingLine();
  ReadMultiFuncType();
  LoadModels();
  LoadUninstallLanguageDll();
}

// The pages go first, while both libraries are still loaded; deleting the progress page also waits
// for its worker thread to end.
CDlg_UnistallMainManage::~CDlg_UnistallMainManage() {
  delete listPage;
  delete completePage;
  delete doingPage;
  // The resource module must not name a library that is gone.
  if (languageDll || bitmapDll) {
    HINSTANCE current = AfxGetResourceHandle();
    if (current == languageDll || current == bitmapDll) AfxSetResourceHandle(OwnResources());
  }
  if (languageDll) FreeLibrary(languageDll);
  if (bitmapDll) FreeLibrary(bitmapDll);
}

HINSTANCE CDlg_UnistallMainManage::OwnResources() const { return GetModuleHandleW(nullptr); }

void CDlg_UnistallMainManage::LoadModels() { models = LoadUninstallModels(); }

// Uses only the file name of each configured row and looks for it beside the program. The first
// row whose file exists decides: the search stops there even if that library does not load, and
// the key is then left empty.
void CDlg_UnistallMainManage::LoadUninstallLanguageDll() {
  ConfigRowList rows;
  QueryConfigAllRows(u"/SERTUP_INFO/DLL_UNSETUP/source_dll", "ID", rows);
  std::u16string folder = ProgramFolder();
  WCHAR key[128] = {};
  for (const ConfigRow& row : rows) {
    std::u16string path = folder + AfterLastBackslash(row.text);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    languageDll = LoadLibraryW(path.c_str());
    if (languageDll) lstrcpynW(key, row.value, 128);
    break;
  }
  if (languageDll) {
    AfxSetResourceHandle(languageDll);
    if (key[0]) lstrcpynW(languageKey, key, 256);
  }
  // Must come last, since the choice of bitmap source depends on languageKey.
  LoadBitmapLibrary();
}

// For these two keys no bitmap library is loaded, and the pages take their bitmaps from the
// current resource module.
void CDlg_UnistallMainManage::LoadBitmapLibrary() {
  std::u16string key = languageKey;
  if (key == u"Arabic" || key == u"Hebrew") {
    bitmapsFromBitmapDll = FALSE;
    return;
  }
  bitmapsFromBitmapDll = TRUE;
  bitmapDll = LoadLibraryW((ProgramFolder() + u"artpack64.dll").c_str());
}

BOOL CDlg_UnistallMainManage::BeginPageBitmaps() {
  if (!bitmapsFromBitmapDll) return TRUE;
  if (!bitmapDll) return FALSE;
  AfxSetResourceHandle(bitmapDll);
  return TRUE;
}

// Pages call this even after BeginPageBitmaps returned FALSE; setting the usual module again does
// no harm.
void CDlg_UnistallMainManage::EndPageBitmaps() { AfxSetResourceHandle(languageDll ? languageDll : OwnResources()); }

int CDlg_UnistallMainManage::UninstallMessageBox(CWnd* owner, UINT textId, UINT type, bool leftToRightOnly) const {
  WCHAR caption[1024] = {}, text[1024] = {};
  LoadResString(IDS_CAPTION, caption);
  LoadResString(textId, text);
  if (!leftToRightOnly && std::u16string(languageKey) == u"Arabic") type |= MB_RTLREADING | MB_RIGHT;
  return owner->MessageBox(text, caption, type);
}

BOOL CDlg_UnistallMainManage::CheckUninstallRights() {
  if (!IsUserAdmin()) {
    UninstallMessageBox(this, IDS_NO_RIGHTS, MB_OK);
    return FALSE;
  }
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // The structure size must be set before the call. If the version query itself fails, the check
  // counts as passed.
  if (GetVersionExW(&version) && version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    UninstallMessageBox(this, IDS_NOT_NT, MB_OK, true);
    return FALSE;
  }
  return TRUE;
}

BOOL CDlg_UnistallMainManage::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!CheckUninstallRights()) {
    // Ends the dialog before any page is created.
    OnOK();
    return TRUE;
  }
  SetWindowText(HeadingText);
  SetIcon(icon, TRUE);
  SetIcon(icon, FALSE);
  state = kUninstallListing;
  if (!listPage) {
    listPage = new CDlg_Unistall(this);
    listPage->Create(IDD_UNINSTALL_LIST, this);
  }
  ShowChildPage(this, listPage);
  return TRUE;
}

BOOL CDlg_UnistallMainManage::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg); }

// Only greys the system menu entry; a WM_CLOSE that arrives another way is still refused by
// OnClose while the worker runs.
void CDlg_UnistallMainManage::EnableClose(BOOL enable) {
  if (CMenu* menu = GetSystemMenu(FALSE)) menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void CDlg_UnistallMainManage::ShowUninstallingPage() {
  EnableClose(FALSE);
  if (!doingPage) {
    doingPage = new CDlg_UinstallDoing(this);
    // Creating the page runs its OnInitDialog, which copies the user's choices from the frame and
    // starts the worker, so those fields must be set before this call.
    doingPage->Create(IDD_UNINSTALL_DOING, this);
  }
  ShowChildPage(this, doingPage);
}

void CDlg_UnistallMainManage::ShowCompletePage() {
  EnableClose(TRUE);
  if (!completePage) {
    completePage = new Cdlg_UnistallComplete(this);
    completePage->Create(IDD_UNINSTALL_COMPLETE, this);
  }
  ShowChildPage(this, completePage);
}

void CDlg_UnistallMainManage::RemoveProgramFolder() {
  if (languageDll) {
    // A loaded library's file cannot be deleted, so it is freed before the folder is removed. The
    // resource module is moved off it first, and the pointer is cleared so that the destructor
    // does not free it again.
    AfxSetResourceHandle(OwnResources());
    FreeLibrary(languageDll);
    languageDll = nullptr;
  }
  RemoveProgramFolderTree();
}

void CDlg_UnistallMainManage::OnClose() {
  switch (state) {
    case kUninstallListing:
      if (UninstallMessageBox(this, IDS_LEAVE_QUESTION, MB_OKCANCEL) == IDOK) EndDialog(IDCANCEL);
      break;
    case kUninstallRunning:
      // The worker reads the frame; it cannot be closed under it.
      break;
    default:
      EndDialog(IDCANCEL);
      // EndDialog only marks the dialog for closing, so this still runs. The flag is set by the
      // finish page after a full uninstall.
      if (selfDeleteOnClose) WriteSelfDeleteBatch();
      break;
  }
}

void CDlg_UnistallMainManage::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  RECT client;
  GetClientRect(&client);
  // Centres the icon in the minimised window: a client width of 36 and an icon width of 32 give
  // (36 - 32 + 1) / 2 = 2.
  int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc.GetSafeHdc(), x, y, icon);
}

HCURSOR CDlg_UnistallMainManage::OnQueryDragIcon() { return icon; }
