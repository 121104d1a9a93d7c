// The shell area: known folders and the path helpers of the shell's light-weight library; the
// notification area (tray icons) and the taskbar; starting programs and opening documents
// (ShellExecute); HTML Help.
#pragma once

#include <cstddef>

#include "win/base.h"
#include "win/user.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_STARTMENU 0x000b
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_COMMON_STARTMENU 0x0016
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_SYSTEMX86 0x0029
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_MASK 0xFF00
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

extern "C" {

// pszPath receives MAX_PATH characters. S_OK; E_FAIL when the folder does not exist and was not
// to be created; E_INVALIDARG for an unknown CSIDL.
HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPWSTR pszPath);
BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);

BOOL WINAPI PathFileExistsW(LPCWSTR path);
BOOL WINAPI PathIsDirectoryW(LPCWSTR path);
LPWSTR WINAPI PathFindFileNameW(LPCWSTR path);
BOOL WINAPI PathRemoveFileSpecW(LPWSTR path);
LPWSTR WINAPI PathAddBackslashW(LPWSTR path);
BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more);

}  // extern "C"

// ---- Errors of this area -------------------------------------------------------------------------

#define ERROR_NO_ASSOCIATION 1155L

// ---- The notification area -----------------------------------------------------------------------
// The icons are the machine's, kept by the shell for every process (the test API reads them and
// clicks them, plat/ui_test.h).

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020
#define NIF_REALTIME 0x00000040
#define NIF_SHOWTIP 0x00000080

#define NIS_HIDDEN 0x00000001
#define NIS_SHAREDICON 0x00000002

#define NIIF_NONE 0x00000000
#define NIIF_INFO 0x00000001
#define NIIF_WARNING 0x00000002
#define NIIF_ERROR 0x00000003
#define NIIF_USER 0x00000004
#define NIIF_NOSOUND 0x00000010

#define NOTIFYICON_VERSION 3
#define NOTIFYICON_VERSION_4 4

// What an icon of version 3 or later gets after a left click.
#define NIN_SELECT (WM_USER + 0)
#define NINF_KEY 0x1
#define NIN_KEYSELECT (NIN_SELECT | NINF_KEY)

struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;
// The sizes of the structure's earlier versions: the first with a 64-character tip, then before
// guidItem, then before hBalloonIcon.
#define NOTIFYICONDATAW_V1_SIZE (offsetof(NOTIFYICONDATAW, szTip) + 64 * sizeof(WCHAR))
#define NOTIFYICONDATAW_V2_SIZE offsetof(NOTIFYICONDATAW, guidItem)
#define NOTIFYICONDATAW_V3_SIZE offsetof(NOTIFYICONDATAW, hBalloonIcon)
static_assert(sizeof(NOTIFYICONDATAW) == 976 && NOTIFYICONDATAW_V1_SIZE == 168 && NOTIFYICONDATAW_V2_SIZE == 952 &&
              NOTIFYICONDATAW_V3_SIZE == 968);

// The taskbar: one bar along the bottom of the screen, 40 pixels high.
#define ABM_NEW 0x00000000
#define ABM_REMOVE 0x00000001
#define ABM_QUERYPOS 0x00000002
#define ABM_SETPOS 0x00000003
#define ABM_GETSTATE 0x00000004
#define ABM_GETTASKBARPOS 0x00000005
#define ABM_ACTIVATE 0x00000006
#define ABM_GETAUTOHIDEBAR 0x00000007
#define ABM_SETAUTOHIDEBAR 0x00000008
#define ABM_WINDOWPOSCHANGED 0x0000009
#define ABM_SETSTATE 0x0000000a

#define ABE_LEFT 0
#define ABE_TOP 1
#define ABE_RIGHT 2
#define ABE_BOTTOM 3

#define ABS_AUTOHIDE 0x0000001
#define ABS_ALWAYSONTOP 0x0000002

struct APPBARDATA {
  DWORD cbSize;
  HWND hWnd;
  UINT uCallbackMessage;
  UINT uEdge;
  RECT rc;
  LPARAM lParam;
};
using PAPPBARDATA = APPBARDATA*;
static_assert(sizeof(APPBARDATA) == 48);

// ChangeWindowMessageFilter.
#define MSGFLT_ADD 1
#define MSGFLT_REMOVE 2

extern "C" {

// NIM_ADD fails for an icon that exists (by window and id, or by guidItem with NIF_GUID) or a
// window that does not; NIM_MODIFY, NIM_DELETE, NIM_SETFOCUS and NIM_SETVERSION for one that does
// not. cbSize must be one of the four sizes above; the tip is cut to the size's tip length.
BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);
// ABM_GETTASKBARPOS, ABM_GETSTATE, ABM_GETAUTOHIDEBAR (none), ABM_ACTIVATE and ABM_WINDOWPOSCHANGED
// are answered; a program cannot register bars of its own here (ABM_NEW and the others answer FALSE).
UINT_PTR WINAPI SHAppBarMessage(DWORD dwMessage, PAPPBARDATA pData);
// Every message reaches every window here; the filter is kept for what the test reads.
BOOL WINAPI ChangeWindowMessageFilter(UINT message, DWORD dwFlag);

}  // extern "C"

// ---- Starting programs and opening documents -----------------------------------------------------

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_CLASSNAME 0x00000001
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_DDEWAIT SEE_MASK_NOASYNC
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_UNICODE 0x00004000
#define SEE_MASK_NO_CONSOLE 0x00008000
#define SEE_MASK_WAITFORINPUTIDLE 0x02000000

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;
static_assert(sizeof(SHELLEXECUTEINFOW) == 112);

extern "C" {

// A program of the machine (.exe, .com, or a name without extension that is one) is started through
// CreateProcess with "open" or "runas" (or no verb), the command line its quoted path and the
// parameters, nShowCmd as its show state; a batch file (.bat, .cmd) runs in the machine's
// command interpreter (System32\cmd.exe /c, which knows labels, goto, del, if [not] exist, echo,
// rem and exit). A web address (a scheme of two or more letters), a folder
// and a document the machine has a viewer for (.txt, .log, .ini, .htm, .html, .url, .chm, .hlp, .pdf,
// .rtf) are taken as opened. Every call is recorded for the machine (plat/ui_test.h). Above 32 is
// success; otherwise SE_ERR_FNF, SE_ERR_PNF, SE_ERR_ACCESSDENIED, ERROR_BAD_FORMAT or SE_ERR_NOASSOC
// with the last error set.
HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                               LPCWSTR lpDirectory, INT nShowCmd);
// As ShellExecuteW; hInstApp receives that answer, hProcess the started program with
// SEE_MASK_NOCLOSEPROCESS (the caller closes it). cbSize must be sizeof(SHELLEXECUTEINFOW).
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);

}  // extern "C"

// ---- HTML Help (hhctrl.ocx) ----------------------------------------------------------------------

#define HH_DISPLAY_TOPIC 0x0000
#define HH_HELP_FINDER 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_DISPLAY_SEARCH 0x0003
#define HH_KEYWORD_LOOKUP 0x000D
#define HH_DISPLAY_TEXT_POPUP 0x000E
#define HH_HELP_CONTEXT 0x000F
#define HH_TP_HELP_CONTEXTMENU 0x0010
#define HH_TP_HELP_WM_HELP 0x0011
#define HH_CLOSE_ALL 0x0012
#define HH_ALINK_LOOKUP 0x0013
#define HH_INITIALIZE 0x001C
#define HH_UNINITIALIZE 0x001D

extern "C" {

// Every call is recorded for the machine (plat/ui_test.h). The commands that show help answer the
// help window (a top-level window of class "HH Parent" titled with the file's name, one per
// thread) when the file (the part before "::" or ">") exists, else NULL with ERROR_FILE_NOT_FOUND;
// HH_CLOSE_ALL destroys the thread's help window.
HWND WINAPI HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);

}  // extern "C"
