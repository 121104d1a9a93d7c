// The application object, threads and the library's process-wide services.
//
// A program defines one global object of a CWinApp-derived class. The library's wWinMain (used
// when the program defines none itself) fills in the command line and names, calls InitInstance,
// runs the message loop when InitInstance returns TRUE, and ends the process with the code
// ExitInstance returns. In a library, DllMain calls InitInstance at load (FALSE refuses the load)
// and ExitInstance at unload.
#pragma once

#include <atomic>

#include "mfc/wnd.h"
#include "win/kernel.h"

using AFX_THREADPROC = UINT (*)(LPVOID);
HINSTANCE AfxGetResourceHandle();

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread();
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  ~CWinThread() override;

  // Starts the thread (CREATE_SUSPENDED keeps it waiting for ResumeThread).
  BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
  BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
  int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
  }
  operator HANDLE() const { return m_hThread; }

  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance();
  // The thread's message loop: until WM_QUIT, then ExitInstance's result.
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Called when the queue is empty; count counts the calls since the last message. The library
  // frees the thread's temporary objects here.
  virtual BOOL OnIdle(LONG count);
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }
  // One message taken and handled; FALSE at WM_QUIT.
  BOOL PumpMessage();

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  CWnd* m_pMainWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;  // the object deletes itself when its thread ends

 protected:
  DECLARE_MESSAGE_MAP()
  MSG m_msgCur{};

 private:
  static DWORD WINAPI ThreadStart(LPVOID self);
  AFX_THREADPROC proc_ = nullptr;
  bool inRun_ = false;
  friend class CWnd;
  LPVOID param_ = nullptr;
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override;
  virtual BOOL InitApplication() { return TRUE; }

  // Icons and cursors of the current resource module, and the system's (IDI_*, IDC_*).
  HICON LoadIcon(UINT id) const { return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }
  HICON LoadIcon(LPCWSTR name) const { return ::LoadIconW(AfxGetResourceHandle(), name); }
  HICON LoadStandardIcon(LPCWSTR name) const { return ::LoadIconW(nullptr, name); }
  HCURSOR LoadCursor(UINT id) const { return ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }
  HCURSOR LoadStandardCursor(LPCWSTR name) const { return ::LoadCursorW(nullptr, name); }

  // The settings store under HKEY_CURRENT_USER\Software\<key>\<application name>.
  void SetRegistryKey(LPCWSTR key);
  void SetRegistryKey(UINT keyStringId);
  UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue);
  BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);
  CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr);
  BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);

  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;  // the arguments after the program's name
  int m_nCmdShow = SW_SHOWNORMAL;
  LPCWSTR m_pszAppName = nullptr;
  LPCWSTR m_pszExeName = nullptr;  // the module's file name without its extension
  LPCWSTR m_pszRegistryKey = nullptr;
  LPCWSTR m_pszProfileName = nullptr;

  // Start-up of the library: fills in the instance, command line and names.
  void SetUp(HINSTANCE instance, LPWSTR cmdLine, int cmdShow);

 private:
  CString appName_, exeName_, registryKey_, profileName_;
  CWinApp* previous_ = nullptr;  // the module's application object before this one
  std::u16string cmdLine_;
};

// ---- Module state ----
// What the library keeps per module: its application object, instance and current resource
// module. AFX_MANAGE_STATE switches the thread to a module's state for the rest of a block.
struct AFX_MODULE_STATE {
  CWinApp* m_pCurrentWinApp = nullptr;
  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  HINSTANCE m_hCurrentResourceHandle = nullptr;
  bool m_bControlContainer = false;
};
AFX_MODULE_STATE* AfxGetModuleState();
AFX_MODULE_STATE* AfxGetStaticModuleState();
class AFX_MAINTAIN_STATE {
 public:
  explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state);
  ~AFX_MAINTAIN_STATE();
  AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
  AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

 private:
  AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE vxManagedState(p)

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// The module that dialogs, strings and bitmaps of the library's calls are loaded from.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resource);
LPCWSTR AfxGetAppName();

// A message box owned by the main window (when it is enabled), captioned with the application's name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = UINT(-1));

// A thread running proc(param), or a thread object of a DECLARE_DYNCREATE class of CWinThread
// whose InitInstance, Run and ExitInstance run on the new thread. Null when it cannot start.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = 0, UINT stackSize = 0,
                           DWORD createFlags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
CWinThread* AfxBeginThread(const CRuntimeClass* threadClass, int priority = 0, UINT stackSize = 0,
                           DWORD createFlags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
[[noreturn]] void AfxEndThread(UINT exitCode, BOOL deleteObject = TRUE);
void AfxPostQuitMessage(int exitCode);

// Hosting of ActiveX controls in dialogs is switched on; AfxControlContainerEnabled tells.
void AfxEnableControlContainer();
bool AfxControlContainerEnabled();

// The library's start of a program, called by its wWinMain.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int cmdShow);
