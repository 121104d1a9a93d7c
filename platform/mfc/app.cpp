// The application object, threads, module state and the start of programs and libraries.
#include <string>

#include "mfc/all.h"
#include "platform/mfc/internal.h"
#include "win/registry.h"

namespace {

AFX_MODULE_STATE g_moduleState;

HINSTANCE OwnModule() {
  HMODULE m = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&g_moduleState), &m) && m)
    return m;
  return GetModuleHandleW(nullptr);
}

BOOL PreTranslate(MSG* msg) {
  if (CWinThread* t = AfxGetThread()) return t->PreTranslateMessage(msg);
  return CWnd::WalkPreTranslateTree(nullptr, msg);
}

}  // namespace

namespace vxmfc {

AFX_MODULE_STATE& ModuleState() {
  AFX_MODULE_STATE* s = Thread().moduleState;
  return s ? *s : g_moduleState;
}

// The library's modal loops take messages through here.
BOOL PreTranslateForLoop(MSG* msg) { return PreTranslate(msg); }

}  // namespace vxmfc

AFX_MODULE_STATE* AfxGetModuleState() { return &vxmfc::ModuleState(); }
AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_moduleState; }

AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state) : previous_(vxmfc::Thread().moduleState) {
  vxmfc::Thread().moduleState = state;
}
AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() { vxmfc::Thread().moduleState = previous_; }

CWinApp* AfxGetApp() { return vxmfc::ModuleState().m_pCurrentWinApp; }

CWinThread* AfxGetThread() {
  if (CWinThread* t = vxmfc::Thread().thread) return t;
  // The application object belongs to the thread that runs the program's start.
  CWinApp* app = AfxGetApp();
  return app && app->m_nThreadID == GetCurrentThreadId() ? app : nullptr;
}

CWnd* AfxGetMainWnd() {
  CWinThread* t = AfxGetThread();
  if (t && t->m_pMainWnd) return t->GetMainWnd();
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
  AFX_MODULE_STATE& s = vxmfc::ModuleState();
  if (!s.m_hCurrentInstanceHandle) s.m_hCurrentInstanceHandle = OwnModule();
  return s.m_hCurrentInstanceHandle;
}

HINSTANCE AfxGetResourceHandle() {
  AFX_MODULE_STATE& s = vxmfc::ModuleState();
  return s.m_hCurrentResourceHandle ? s.m_hCurrentResourceHandle : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE resource) { vxmfc::ModuleState().m_hCurrentResourceHandle = resource; }

LPCWSTR AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app && app->m_pszAppName ? app->m_pszAppName : u"";
}

bool AfxControlContainerEnabled() { return vxmfc::ModuleState().m_bControlContainer; }

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  HWND owner = main && main->m_hWnd && ::IsWindowEnabled(main->m_hWnd) ? main->m_hWnd : ::GetActiveWindow();
  return ::MessageBoxW(owner, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
  CString text;
  text.LoadString(textId);
  return AfxMessageBox(text, type, helpId);
}

void AfxPostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

// ---- Threads ----

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

CWinThread::CWinThread() = default;
CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : proc_(proc), param_(param) {}

CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
  if (vxmfc::Thread().thread == this) vxmfc::Thread().thread = nullptr;
}

DWORD WINAPI CWinThread::ThreadStart(LPVOID self) {
  auto* t = static_cast<CWinThread*>(self);
  vxmfc::Thread().thread = t;
  DWORD code;
  if (t->proc_) code = t->proc_(t->param_);
  else if (t->InitInstance()) code = static_cast<DWORD>(t->Run());
  else code = static_cast<DWORD>(t->ExitInstance());
  vxmfc::DeleteTempMaps();
  vxmfc::Thread().thread = nullptr;
  if (t->m_bAutoDelete) delete t;
  return code;
}

BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
  if (m_hThread) return FALSE;
  // Started suspended so that the object is complete before the thread can end and delete it.
  DWORD id = 0;
  HANDLE h = ::CreateThread(security, stackSize, &ThreadStart, this, createFlags | CREATE_SUSPENDED, &id);
  if (!h) return FALSE;
  m_hThread = h;
  m_nThreadID = id;
  if (!(createFlags & CREATE_SUSPENDED)) ::ResumeThread(h);
  return TRUE;
}

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinThread::OnIdle(LONG) {
  vxmfc::DeleteTempMaps();
  return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  if (!msg->hwnd && DispatchMapped(msg->message, 0, 0, msg->wParam, msg->lParam, nullptr)) return TRUE;
  CWnd* main = GetMainWnd();
  return CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, msg);
}

BOOL CWinThread::PumpMessage() {
  BOOL got = ::GetMessageW(&m_msgCur, nullptr, 0, 0);
  if (got <= 0) return FALSE;
  if (!PreTranslate(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

int CWinThread::Run() {
  inRun_ = true;
  for (;;) {
    MSG peek;
    LONG idle = 0;
    while (!::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {
    }
    if (!PumpMessage()) break;
  }
  inRun_ = false;
  return ExitInstance();
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           LPSECURITY_ATTRIBUTES security) {
  if (!proc) return nullptr;
  auto* t = new CWinThread(proc, param);
  if (!t->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, security)) {
    delete t;
    return nullptr;
  }
  t->SetThreadPriority(priority);
  if (!(createFlags & CREATE_SUSPENDED)) t->ResumeThread();
  return t;
}

CWinThread* AfxBeginThread(const CRuntimeClass* threadClass, int priority, UINT stackSize, DWORD createFlags,
                           LPSECURITY_ATTRIBUTES security) {
  if (!threadClass || !threadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
  auto* t = static_cast<CWinThread*>(threadClass->CreateObject());
  if (!t) return nullptr;
  if (!t->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, security)) {
    delete t;
    return nullptr;
  }
  t->SetThreadPriority(priority);
  if (!(createFlags & CREATE_SUSPENDED)) t->ResumeThread();
  return t;
}

void AfxEndThread(UINT exitCode, BOOL deleteObject) {
  CWinThread* t = vxmfc::Thread().thread;
  vxmfc::DeleteTempMaps();
  vxmfc::Thread().thread = nullptr;
  if (t && deleteObject && t->m_bAutoDelete) delete t;
  ExitThread(exitCode);
}

// ---- The application ----

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp(LPCWSTR appName) {
  if (appName) appName_ = appName;
  m_pszAppName = appName ? appName_.GetString() : nullptr;
  previous_ = g_moduleState.m_pCurrentWinApp;
  g_moduleState.m_pCurrentWinApp = this;
  m_nThreadID = GetCurrentThreadId();
  m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp() {
  if (g_moduleState.m_pCurrentWinApp == this) g_moduleState.m_pCurrentWinApp = previous_;
}

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

void CWinApp::SetUp(HINSTANCE instance, LPWSTR cmdLine, int cmdShow) {
  m_hInstance = instance;
  g_moduleState.m_hCurrentInstanceHandle = instance;
  if (!g_moduleState.m_hCurrentResourceHandle) g_moduleState.m_hCurrentResourceHandle = instance;
  cmdLine_ = cmdLine ? cmdLine : u"";
  m_lpCmdLine = cmdLine_.data();
  m_nCmdShow = cmdShow;
  m_nThreadID = GetCurrentThreadId();
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(instance, path, MAX_PATH);
  std::u16string name = path;
  size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  exeName_ = name;
  m_pszExeName = exeName_.GetString();
  if (!m_pszAppName) {
    appName_ = name;
    m_pszAppName = appName_.GetString();
  }
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
  registryKey_ = key ? key : u"";
  m_pszRegistryKey = registryKey_.GetString();
  profileName_ = m_pszAppName ? m_pszAppName : u"";
  m_pszProfileName = profileName_.GetString();
}

void CWinApp::SetRegistryKey(UINT keyStringId) {
  CString key;
  key.LoadString(keyStringId);
  SetRegistryKey(key);
}

namespace {

// HKEY_CURRENT_USER\Software\<key>\<profile>\<section>, created when create is set.
HKEY SectionKey(const CWinApp& app, LPCWSTR section, bool create) {
  if (!app.m_pszRegistryKey || !*app.m_pszRegistryKey || !section) return nullptr;
  std::u16string path = u"Software\\";
  path += app.m_pszRegistryKey;
  path += u"\\";
  path += app.m_pszProfileName ? app.m_pszProfileName : u"";
  path += u"\\";
  path += section;
  HKEY key = nullptr;
  LONG r = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                  : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
  return r == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) {
  HKEY key = SectionKey(*this, section, false);
  if (!key) return static_cast<UINT>(defaultValue);
  DWORD value = 0, size = sizeof value, type = 0;
  LONG r = RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_DWORD ? value : static_cast<UINT>(defaultValue);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
  HKEY key = SectionKey(*this, section, true);
  if (!key) return FALSE;
  DWORD v = static_cast<DWORD>(value);
  LONG r = RegSetValueExW(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) {
  CString fallback(defaultValue);
  HKEY key = SectionKey(*this, section, false);
  if (!key) return fallback;
  DWORD size = 0, type = 0;
  LONG r = RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size);
  CString value;
  if (r == ERROR_SUCCESS && type == REG_SZ && size >= sizeof(WCHAR)) {
    int chars = static_cast<int>(size / sizeof(WCHAR));
    r = RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(value.GetBuffer(chars)), &size);
    value.ReleaseBuffer();
  }
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_SZ ? value : fallback;
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
  HKEY key = SectionKey(*this, section, true);
  if (!key) return FALSE;
  LONG r;
  if (!value) {
    r = RegDeleteValueW(key, entry);
  } else {
    r = RegSetValueExW(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(WCHAR)));
  }
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int cmdShow) {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  app->SetUp(instance, cmdLine, cmdShow);
  vxmfc::Thread().thread = app;
  if (!app->InitApplication() || !app->InitInstance()) {
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}

// A program that defines no wWinMain of its own starts through the library.
__attribute__((weak)) int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int cmdShow) {
  return AfxWinMain(instance, previous, cmdLine, cmdShow);
}

// A library with an application object: InitInstance decides whether the load goes on.
extern "C" __attribute__((visibility("default"), weak)) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  CWinApp* app = AfxGetApp();
  if (reason == DLL_PROCESS_ATTACH) {
    g_moduleState.m_hCurrentInstanceHandle = instance;
    if (!app) return TRUE;
    WCHAR none[1] = {0};
    app->SetUp(instance, none, SW_SHOWNORMAL);
    return app->InitInstance();
  }
  if (reason == DLL_PROCESS_DETACH && app) app->ExitInstance();
  return TRUE;
}
