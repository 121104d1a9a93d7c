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
// TRUE for a folder that holds no file or folder; FALSE for a file, a missing path or a folder
// with entries.
BOOL WINAPI PathIsDirectoryEmptyW(LPCWSTR path);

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

// ---- Shell links (.lnk) and item lists -----------------------------------------------------------
// The link object is the shell's own class: CoCreateInstance makes it on a thread with COM without
// a registration under HKEY_CLASSES_ROOT. A link file is the shell's binary link format (header,
// the target in a link-info block, then the description, relative path, working folder, arguments
// and icon location as counted UTF-16 strings).

#include "win/com.h"
#include "win/kernel.h"

// {00021401-0000-0000-C000-000000000046}
inline constexpr GUID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {000214F9-0000-0000-C000-000000000046}
inline constexpr GUID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010C-0000-0000-C000-000000000046}
inline constexpr GUID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010B-0000-0000-C000-000000000046}
inline constexpr GUID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#pragma pack(push, 1)
struct SHITEMID {
  USHORT cb;  // size of the item with this count
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;  // items follow one another; a count of 0 ends the list
};
#pragma pack(pop)
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// GetPath flags.
#define SLGP_SHORTPATH 0x1
#define SLGP_UNCPRIORITY 0x2
#define SLGP_RAWPATH 0x4
// Resolve flags.
#define SLR_NO_UI 0x1
#define SLR_UPDATE 0x4

// STGM modes of IPersistFile::Load.
#define STGM_READ 0x00000000
#define STGM_WRITE 0x00000001
#define STGM_READWRITE 0x00000002

#define STG_E_FILENOTFOUND (static_cast<HRESULT>(0x80030002u))
#define STG_E_PATHNOTFOUND (static_cast<HRESULT>(0x80030003u))
#define STG_E_ACCESSDENIED (static_cast<HRESULT>(0x80030005u))
#define STG_E_INVALIDHEADER (static_cast<HRESULT>(0x800300FBu))
#define STG_E_WRITEFAULT (static_cast<HRESULT>(0x8003001Du))

class IPersist : public IUnknown {
 public:
  virtual HRESULT WINAPI GetClassID(CLSID* pClassID) = 0;
};

class IPersistFile : public IPersist {
 public:
  // S_OK when changed since the last save or load, else S_FALSE.
  virtual HRESULT WINAPI IsDirty() = 0;
  virtual HRESULT WINAPI Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
  // pszFileName NULL saves to the current file; fRemember makes the named file the current one.
  virtual HRESULT WINAPI Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
  virtual HRESULT WINAPI SaveCompleted(LPCOLESTR pszFileName) = 0;
  // *ppszFileName is allocated with CoTaskMemAlloc; S_FALSE and the default name when none.
  virtual HRESULT WINAPI GetCurFile(LPOLESTR* ppszFileName) = 0;
};

// Texts are cut to the caller's buffer; a link whose target was never set answers S_FALSE from
// GetPath with an empty text. Item lists of links are not kept: GetIDList and SetIDList answer
// E_NOTIMPL. Resolve finds the target by its path: S_OK when it exists, else
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
class IShellLinkW : public IUnknown {
 public:
  virtual HRESULT WINAPI GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) = 0;
  virtual HRESULT WINAPI GetIDList(PIDLIST_ABSOLUTE* ppidl) = 0;
  virtual HRESULT WINAPI SetIDList(PCIDLIST_ABSOLUTE pidl) = 0;
  virtual HRESULT WINAPI GetDescription(LPWSTR pszName, int cch) = 0;
  virtual HRESULT WINAPI SetDescription(LPCWSTR pszName) = 0;
  virtual HRESULT WINAPI GetWorkingDirectory(LPWSTR pszDir, int cch) = 0;
  virtual HRESULT WINAPI SetWorkingDirectory(LPCWSTR pszDir) = 0;
  virtual HRESULT WINAPI GetArguments(LPWSTR pszArgs, int cch) = 0;
  virtual HRESULT WINAPI SetArguments(LPCWSTR pszArgs) = 0;
  virtual HRESULT WINAPI GetHotkey(WORD* pwHotkey) = 0;
  virtual HRESULT WINAPI SetHotkey(WORD wHotkey) = 0;
  virtual HRESULT WINAPI GetShowCmd(int* piShowCmd) = 0;
  virtual HRESULT WINAPI SetShowCmd(int iShowCmd) = 0;
  virtual HRESULT WINAPI GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) = 0;
  virtual HRESULT WINAPI SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;
  virtual HRESULT WINAPI SetRelativePath(LPCWSTR pszPathRel, DWORD dwReserved) = 0;
  virtual HRESULT WINAPI Resolve(HWND hwnd, DWORD fFlags) = 0;
  virtual HRESULT WINAPI SetPath(LPCWSTR pszFile) = 0;
};

extern "C" {

// The item list of a known folder (the CSIDLs of SHGetFolderPathW), freed with ILFree;
// E_INVALIDARG for an unknown CSIDL.
HRESULT WINAPI SHGetSpecialFolderLocation(HWND hwnd, int csidl, LPITEMIDLIST* ppidl);
// pszPath receives MAX_PATH characters; FALSE (and an empty text) for a list that names no file
// system folder.
BOOL WINAPI SHGetPathFromIDListW(LPCITEMIDLIST pidl, LPWSTR pszPath);
void WINAPI ILFree(LPITEMIDLIST pidl);
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
void WINAPI CoTaskMemFree(LPVOID pv);

}  // extern "C"
