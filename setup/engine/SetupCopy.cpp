// The install's file copies: every source, destination and group comes from the configuration;
// this file turns its rows into paths and copies them in the install's order.
#include <string>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

constexpr const char16_t* kFlashClassKey = u"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";

bool Loaded() { return SetupConfigDocument.first_child() != nullptr; }

// A configuration text (empty when there is none); file names get "x64" for "%Systembit%".
std::u16string Config(LPCWSTR path, bool fileName = true, size_t cch = 1024) {
  WCHAR text[1024] = {};
  if (Loaded()) QueryConfigText(path, text, cch < 1024 ? cch : 1024);
  if (fileName) ReplaceSystembit(text, 1024);
  return text;
}

std::u16string ConfigByKey(LPCWSTR path, LPCWSTR key, size_t cch = 1024) {
  WCHAR text[1024] = {};
  if (Loaded()) QueryConfigTextByKey(path, key, text, cch < 1024 ? cch : 1024);
  ReplaceSystembit(text, 1024);
  return text;
}

ConfigRowList Rows(LPCWSTR path) {
  ConfigRowList rows;
  if (Loaded()) QueryConfigRows(path, nullptr, rows);
  return rows;
}

std::u16string FileName(const ConfigRow& row) {
  WCHAR text[kConfigRowChars];
  CopyCut(row.text, text, kConfigRowChars);
  ReplaceSystembit(text, kConfigRowChars);
  return text;
}

std::u16string Cut(const std::u16string& s, size_t cch) { return s.size() < cch ? s : s.substr(0, cch - 1); }

std::u16string SetupFolder() {
  WCHAR folder[1024];
  GetSetupFolder(folder, 1024);
  return folder;
}

std::u16string SystemFolder() {
  WCHAR system[1024] = {};
  UINT n = GetSystemDirectoryW(system, 1024);
  return n && n < 1024 ? std::u16string(system, n) : std::u16string();
}

// The Windows directory cut before its last backslash: "C:" for "C:\Windows".
std::u16string WindowsDrivePart() {
  WCHAR windows[1024] = {};
  UINT n = GetWindowsDirectoryW(windows, 1024);
  if (!n || n >= 1024) return {};
  std::u16string w(windows, n);
  size_t slash = w.find_last_of(u'\\');
  return slash == std::u16string::npos ? w : w.substr(0, slash);
}

// The name of the file the source path finds; false when there is none.
bool FoundName(const std::u16string& source, std::u16string& name) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(source.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  name = found.cFileName;
  return true;
}

// Copy with one retry: a second attempt, then the destination's attributes made normal so that a
// later install can replace it.
void CopyWithRetry(const std::u16string& from, const std::u16string& to) {
  if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return;
  CopyFileW(from.c_str(), to.c_str(), FALSE);
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The source's found file into folder (joined with a backslash, or directly when joined is false).
void CopyFound(const std::u16string& source, const std::u16string& folder, bool withBackslash, bool retry) {
  std::u16string name;
  if (!FoundName(source, name)) return;
  std::u16string to = folder + (withBackslash ? u"\\" : u"") + name;
  if (retry) CopyWithRetry(source, to);
  else CopyFileW(source.c_str(), to.c_str(), FALSE);
}

// One level of a folder chain: made when missing, its attributes normal.
void MakeFolder(const std::u16string& path) {
  if (!PathFileExistsW(path.c_str())) CreateDirectoryW(path.c_str(), nullptr);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

std::u16string JoinOnce(const std::u16string& folder, const std::u16string& name) {
  bool folderEnds = !folder.empty() && folder.back() == u'\\';
  bool nameStarts = !name.empty() && name.front() == u'\\';
  if (folderEnds && nameStarts) return folder + name.substr(1);
  if (folderEnds || nameStarts) return folder + name;
  return folder + u"\\" + name;
}

std::u16string ResString(UINT id) {
  WCHAR text[1024] = {};
  LoadResString(id, text);
  return text;
}

UINT ReadingOrder(LPCWSTR languageKey) {
  return std::u16string(languageKey ? languageKey : u"") == u"Arabic" ? MB_RTLREADING | MB_RIGHT : 0;
}

std::u16string DriverDirectory(DWORD bytes) {
  WCHAR dir[512] = {};
  DWORD needed = 0;
  if (bytes > sizeof dir) bytes = sizeof dir;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), bytes, &needed)) return {};
  return dir;
}

}  // namespace

void BuildProductFolder(const InstallChoices& choices, LPWSTR folder, size_t cchFolder) {
  std::u16string path = choices.programFilesFolder;
  for (const ConfigRow& row : Rows(u"/SERTUP_INFO/CreateFolder/Folder/Dir")) {
    path = Cut(path + u"\\" + row.text, cchFolder);
    MakeFolder(path);
  }
  CopyCut(path, folder, cchFolder);
}

int CopyProgramFolderFiles(LPCWSTR languageKey) {
  if (!GetModuleHandleW(nullptr)) return 3;
  const std::u16string setup = SetupFolder();

  // The stand-alone uninstaller's folder below the system directory.
  std::u16string uninstaller = SystemFolder();
  for (const ConfigRow& row : Rows(u"SERTUP_INFO/CreateFolder/Folder/Dir")) {
    uninstaller = Cut(uninstaller + u"\\" + row.text, 512);
    MakeFolder(uninstaller);
  }
  uninstaller = Cut(uninstaller + u"\\" + Config(u"SERTUP_INFO/CreateFolder/uisname", false), 512);
  MakeFolder(uninstaller);

  CopyFound(setup + u"\\" + Config(u"SERTUP_INFO/ICON/iconfile"), uninstaller, true, true);
  CopyFound(Cut(setup, 256) + u"\\" + ConfigByKey(u"SERTUP_INFO/DLL_UNSETUP/source_dll", languageKey), uninstaller,
            true, true);
  CopyFound(setup + u"\\" + Config(u"SERTUP_INFO/CreateFolder/uisexe"), uninstaller, true, true);

  // The general file groups of this system's copy style: common folders first, then 64-bit ones.
  WCHAR style[32] = {};
  GetCopyStyleFolder(style, 32);
  const std::u16string drive = WindowsDrivePart();
  for (const char16_t* part : {u"/Common", u"/x64"}) {
    ConfigRowList groups;
    if (Loaded()) QueryConfigAllRows((u"SERTUP_INFO/COPYFILES" + std::u16string(style) + part).c_str(), "ID", groups);
    for (const ConfigRow& group : groups) {
      ConfigRowList files;
      QueryConfigRowsByKey(u"SERTUP_INFO/COPYFILES/sourcefile", group.value, files);
      const std::u16string folder = drive + group.text;
      CreateFolderPath(folder.c_str());
      for (const ConfigRow& file : files) CopyFound(setup + FileName(file), folder, true, true);
    }
  }

  // The driver's help file of the chosen language, beside the driver's files.
  const std::u16string help = DriverDirectory(260) + u"\\3\\";
  CopyFound(setup + ConfigByKey(u"SERTUP_INFO/PRTCHMFILE/source_chm", languageKey), help, false, true);
  return 0;
}

void CopyTwainFiles(const InstallChoices& choices) {
  const std::u16string setup = SetupFolder(), drive = WindowsDrivePart();
  ConfigRowList destinations, files;
  if (!Loaded()) return;
  QueryConfigRowsByKey(u"SERTUP_INFO/TwainFile/DstName", choices.chosenModel, destinations);
  QueryConfigAllRows(u"SERTUP_INFO/TwainFile/sourcefile", nullptr, files);
  for (const ConfigRow& destination : destinations) {
    // The folder texts carry their own trailing backslash.
    const std::u16string folder = Cut(drive + destination.text, 512);
    CreateFolderPath(folder.c_str());
    for (const ConfigRow& file : files) CopyFound(Cut(setup + FileName(file), 512), folder, false, false);
  }
}

void CopyProgramFiles(const InstallChoices& choices) {
  const std::u16string setup = SetupFolder();
  ConfigRowList destinations;
  if (!Loaded()) return;
  QueryConfigAllRows(u"/SERTUP_INFO/Program/Dst/x64", "ID", destinations);
  OutputDebugStringW(u"Ready Copy files to Program...");
  for (const ConfigRow& destination : destinations) {
    ConfigRowList files;
    QueryConfigRowsByKey(u"/SERTUP_INFO/Program/sourcefile", destination.value, files);
    const std::u16string folder = Cut(std::u16string(choices.programFilesFolder) + destination.text, 512);
    CreateFolderPath(folder.c_str());
    for (const ConfigRow& file : files) {
      OutputDebugStringW(u"Files is checking to copy...");
      const std::u16string source = setup + FileName(file);
      OutputDebugStringW(source.c_str());
      std::u16string name;
      if (!FoundName(source, name)) continue;
      OutputDebugStringW(u"files is coping....");
      CopyWithRetry(source, folder + name);
    }
  }
}

BOOL IsFlashControlRegistered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kFlashClassKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  RegCloseKey(key);
  return TRUE;
}

int CheckFlashControlVersion(LPWSTR outPath) {
  WCHAR server[131] = {};  // 260 bytes of data and a terminator
  HKEY key = nullptr, inproc = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kFlashClassKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::u16string(kFlashClassKey) + u"\\InprocServer32").c_str(), 0,
                      KEY_READ, &inproc) == ERROR_SUCCESS) {
      DWORD type = 0, bytes = 260;
      if (RegQueryValueExW(inproc, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(server), &bytes) != ERROR_SUCCESS ||
          (type != REG_SZ && type != REG_EXPAND_SZ))
        server[0] = 0;
      server[130] = 0;
      RegCloseKey(inproc);
    }
    RegCloseKey(key);
  }
  if (server[0] && PathFileExistsW(server)) {
    DWORD handle = 0, size = GetFileVersionInfoSizeW(server, &handle);
    std::u16string block(size ? size / 2 + 1 : 0, 0);
    if (!size || !GetFileVersionInfoW(server, 0, size, block.data())) return 2;
    long major = 0;
    struct Translation {
      WORD language, codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    // A version block without a translation names no product version: it counts as version 0.
    if (VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
        translation && length >= sizeof(Translation)) {
      WCHAR query[64];
      wsprintfW(query, u"\\StringFileInfo\\%04x%04x\\ProductVersion", translation->language, translation->codePage);
      LPWSTR version = nullptr;
      UINT chars = 0;
      if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&version), &chars) && version && chars) {
        // The number before the first comma, read as a decimal: its leading digits.
        // Within the value's own length: a file's text need not end where it should.
        UINT i = 0;
        while (i < chars && version[i] == u' ') ++i;
        for (; i < chars && version[i] >= u'0' && version[i] <= u'9' && major < 100000; ++i)
          major = major * 10 + (version[i] - u'0');
      }
    }
    if (major >= 9) return 0;
  }
  CopyCut(server, outPath, 130);
  return 3;
}

void EnsureFlashPlayer(HWND page) {
  const std::u16string flash = ConfigByKey(u"SERTUP_INFO/DLL_NORMAL/source_dll", u"Flash");
  const std::u16string setup = SetupFolder(), system = SystemFolder();
  WCHAR registered[130] = {};
  if (IsFlashControlRegistered() && CheckFlashControlVersion(registered) == 0) return;

  const std::u16string source = Cut(setup + u"\\" + flash, 512);
  std::u16string name;
  FoundName(source, name);
  const std::u16string systemCopy = system + u"\\" + name;
  const std::u16string target = registered[0] ? std::u16string(registered) : systemCopy;
  if (!CopyFileExW(source.c_str(), target.c_str(), nullptr, nullptr, nullptr, COPY_FILE_RESTARTABLE)) {
    MessageBoxW(page, ResString(182).c_str(), ResString(156).c_str(), MB_OK);
    return;
  }
  SetFileAttributesW(systemCopy.c_str(), FILE_ATTRIBUTE_NORMAL);
  HMODULE control = LoadLibraryW(systemCopy.c_str());
  if (!control) return;
  using RegisterFn = HRESULT(WINAPI*)();
  auto reg = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(control, "DllRegisterServer")));
  // A registered control stays loaded for the rest of the run.
  if (!reg || FAILED(reg())) FreeLibrary(control);
}

void CopyPrintProcessorFile() {
  const std::u16string name = ConfigByKey(u"SERTUP_INFO/DLL_NORMAL/source_dll", u"Pro");
  WCHAR processors[512] = {};
  DWORD needed = 0;
  if (!GetPrintProcessorDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(processors), sizeof processors,
                                   &needed))
    processors[0] = 0;
  CopyWithRetry(DriverDirectory(1024) + u"\\" + name, std::u16string(processors) + u"\\" + name);
}

int CopyInstallFiles(const InstallChoices& choices) {
  if (!GetModuleHandleW(nullptr)) return 0;
  CopyProgramFolderFiles(choices.languageKey);
  CopyTwainFiles(choices);
  CopyProgramFiles(choices);
  if (Loaded()) CopySetupConfigToProgramFolder();
  EnsureFlashPlayer(choices.page);
  PostInstallProgress(choices, 5);

  const std::u16string setup = Cut(SetupFolder(), 1024);
  const std::u16string caption = ResString(156);
  const std::u16string inf = ConfigByKey(u"SERTUP_INFO/INF/Infinpackage", u"PRINTER");
  // The setup folder ends with its backslash; the message names the file as a user would write it.
  const std::u16string infSource = JoinOnce(setup, inf);
  std::u16string found;
  if (!FoundName(infSource, found)) {
    const std::u16string text = Cut(infSource + ResString(201), 1024);
    MessageBoxW(choices.page, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING | ReadingOrder(choices.languageKey));
    ExitProcess(1);
  }
  PostInstallProgress(choices, 10);

  WCHAR product[1024];
  BuildProductFolder(choices, product, 1024);
  const std::u16string productFolder = product;
  PostInstallProgress(choices, 15);

  // Whole package folders (the architecture's programs and libraries) into the product folder.
  for (const ConfigRow& row : Rows(u"/SERTUP_INFO/FOLDER/sourcefolder2temp")) {
    const std::u16string s = FileName(row);
    const std::u16string from = Cut(JoinOnce(setup, s), 260), to = JoinOnce(productFolder, s);
    MakeFolder(to);
    CopyFolderTree(choices.page, from.c_str(), to.c_str(), static_cast<int>(from.size() * 2 + 1), choices.languageKey);
  }
  PostInstallProgress(choices, 25);

  CopyWithRetry(infSource, productFolder + u"\\" + inf);
  for (const char16_t* list : {u"/SERTUP_INFO/CAT/catfile", u"/SERTUP_INFO/PRTCHMFILE/source_chm"})
    for (const ConfigRow& row : Rows(list)) {
      const std::u16string t = FileName(row);
      CopyWithRetry(JoinOnce(setup, t), productFolder + u"\\" + t);
    }
  return 1;
}
