// Modules: built libraries loaded with dlopen from their place on the machine, their entry points,
// reference counts and names; libraries loaded as data files for their resources alone.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/kernel/module_table.h"
#include "plat/machine.h"
#include "plat/modules.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/text.h"
#include "win/kernel/files.h"
#include "win/kernel/module.h"
#include "win/kernel/process.h"

namespace fs = std::filesystem;

namespace plat::mod {
namespace {

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

enum class Kind { Program, Image, Data };

struct Module {
  Kind kind = Kind::Image;
  HMODULE handle = nullptr;
  std::u16string windowsPath;
  fs::path hostPath;
  dev_t dev = 0;
  ino_t ino = 0;
  void* dl = nullptr;
  EntryPoint entry = nullptr;
  bool attached = false;     // the entry point accepted DLL_PROCESS_ATTACH
  bool pinned = false;       // never unloaded (the program, linked libraries, GET_MODULE_HANDLE_EX_FLAG_PIN)
  bool threadCalls = true;
  long refs = 0;
  std::unique_ptr<std::uint64_t[]> dataAnchor;  // gives a data-file module its own handle value
  bool resourcesRead = false;
  DWORD resourceError = ERROR_SUCCESS;
  res::ResourceSet resources;
};

struct Table {
  std::recursive_mutex lock;  // the loader lock: entry points run under it
  std::vector<std::unique_ptr<Module>> modules;  // in load order
};

Table& TheTable() {
  static Table* t = new Table;  // never destroyed: libraries may be freed during exit
  return *t;
}

std::u16string BaseName(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string HostFileName(const fs::path& p) { return FromUtf8(p.filename().string()); }

// The address of the ELF header of the object that contains addr.
void* BaseOf(const void* addr) {
  Dl_info info;
  if (!addr || dladdr(addr, &info) == 0) return nullptr;
  return info.dli_fbase;
}

void* BaseOfHandle(void* dl) {
  link_map* lm = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return nullptr;
  return BaseOf(lm->l_ld);
}

Module* FindByHandle(Table& t, HMODULE h) {
  for (auto& m : t.modules) if (m->handle == h) return m.get();
  return nullptr;
}

Module* Program(Table& t) {
  for (auto& m : t.modules) if (m->kind == Kind::Program) return m.get();
  auto m = std::make_unique<Module>();
  m->kind = Kind::Program;
  m->pinned = true;
  m->dl = dlopen(nullptr, RTLD_NOW);
  m->handle = static_cast<HMODULE>(BaseOfHandle(m->dl));
  std::error_code ec;
  m->hostPath = fs::read_symlink("/proc/self/exe", ec);
  t.modules.insert(t.modules.begin(), std::move(m));
  return t.modules.front().get();
}

// A library that is in the process without having been loaded through us (linked at build time).
Module* AdoptLinked(Table& t, void* base, const fs::path& hostPath) {
  if (Module* m = FindByHandle(t, static_cast<HMODULE>(base))) return m;
  auto m = std::make_unique<Module>();
  m->kind = Kind::Image;
  m->handle = static_cast<HMODULE>(base);
  m->hostPath = hostPath;
  m->pinned = true;
  m->refs = 1;
  std::u16string win = WindowsPath(hostPath);
  m->windowsPath = win.empty() ? u"C:\\Windows\\System32\\" + HostFileName(hostPath) : win;
  struct stat st;
  if (::stat(hostPath.c_str(), &st) == 0) {
    m->dev = st.st_dev;
    m->ino = st.st_ino;
  }
  t.modules.push_back(std::move(m));
  return t.modules.back().get();
}

// Windows' own libraries are the platform itself here: a program that asks for one of them by name
// (GetModuleHandle, LoadLibrary, then GetProcAddress) finds the platform's functions.
constexpr const char16_t* kSystemLibraries[] = {
    u"kernel32.dll", u"kernelbase.dll", u"ntdll.dll", u"user32.dll", u"gdi32.dll", u"advapi32.dll",
    u"shell32.dll", u"shlwapi.dll", u"comctl32.dll", u"comdlg32.dll", u"ole32.dll", u"oleaut32.dll",
    u"version.dll", u"psapi.dll", u"wtsapi32.dll", u"userenv.dll", u"winspool.drv", u"spoolss.dll",
    u"compstui.dll", u"setupapi.dll", u"newdev.dll", u"cfgmgr32.dll", u"ws2_32.dll", u"iphlpapi.dll",
    u"icmp.dll", u"wsnmp32.dll", u"hhctrl.ocx", u"imm32.dll", u"msvcrt.dll", u"atl.dll",
};

bool IsSystemLibrary(std::u16string_view name) {
  std::u16string base = BaseName(name);
  for (const char16_t* system : kSystemLibraries)
    if (plat::NamesEqual(base, system)) return true;
  return false;
}

// The platform's library as the module of the system libraries; GetModuleFileName names it
// "C:\Windows\System32\kernel32.dll".
Module* PlatformModule(Table& t) {
  void* base = BaseOf(reinterpret_cast<const void*>(&GetModuleHandleW));
  if (Module* m = FindByHandle(t, static_cast<HMODULE>(base))) return m;
  Dl_info info;
  if (!base || dladdr(reinterpret_cast<const void*>(&GetModuleHandleW), &info) == 0) return nullptr;
  Module* m = AdoptLinked(t, base, fs::path(info.dli_fname));
  m->windowsPath = u"C:\\Windows\\System32\\kernel32.dll";
  return m;
}

struct LinkedObject {
  void* base;
  fs::path path;
};

std::vector<LinkedObject> LinkedObjects() {
  std::vector<LinkedObject> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        ElfW(Addr) low = ~ElfW(Addr)(0);
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD) low = std::min(low, info->dlpi_phdr[i].p_vaddr);
        if (low == ~ElfW(Addr)(0)) return 0;
        auto* v = static_cast<std::vector<LinkedObject>*>(data);
        v->push_back({reinterpret_cast<void*>(info->dlpi_addr + low), fs::path(info->dlpi_name)});
        return 0;
      },
      &out);
  return out;
}

// "x" and "x." name "x" without an extension only when the dot is given; otherwise ".dll" is added.
std::u16string WithExtension(std::u16string name) {
  std::u16string base = BaseName(name);
  if (!base.empty() && base.back() == u'.') {
    name.pop_back();
    return name;
  }
  if (base.find(u'.') == std::u16string::npos) name += u".dll";
  return name;
}

bool HasPath(std::u16string_view name) { return name.find_first_of(u"\\/:") != std::u16string_view::npos; }

std::u16string Folder(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

std::u16string SystemFolder(bool windowsFolder) {
  WCHAR buf[MAX_PATH];
  UINT n = windowsFolder ? GetWindowsDirectoryW(buf, MAX_PATH) : GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return windowsFolder ? u"C:\\Windows" : u"C:\\Windows\\System32";
  return std::u16string(buf, n);
}

std::vector<std::u16string> SearchFolders(DWORD flags) {
  std::vector<std::u16string> dirs;
  DWORD only = flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  bool app = !only || (only & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  bool sys = !only || (only & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  if (app) dirs.push_back(Folder(ProcessImagePath()));
  if (sys) dirs.push_back(SystemFolder(false));
  if (!only) {
    dirs.push_back(SystemFolder(true) + u"\\System");  // the 16-bit system folder, still searched
    dirs.push_back(SystemFolder(true));
    WCHAR cwd[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cwd);
    if (n && n <= MAX_PATH) dirs.emplace_back(cwd, n);
    DWORD need = GetEnvironmentVariableW(u"PATH", nullptr, 0);
    if (need) {
      std::u16string path(need, u'\0');
      DWORD got = GetEnvironmentVariableW(u"PATH", path.data(), need);
      path.resize(std::min(got, need));
      size_t start = 0;
      while (start <= path.size()) {
        size_t semi = path.find(u';', start);
        if (semi == std::u16string::npos) semi = path.size();
        std::u16string dir = path.substr(start, semi - start);
        if (!dir.empty() && dir.front() == u'"' && dir.size() >= 2 && dir.back() == u'"') dir = dir.substr(1, dir.size() - 2);
        if (!dir.empty()) dirs.push_back(dir);
        start = semi + 1;
      }
    }
  }
  return dirs;
}

struct Located {
  std::u16string windowsPath;
  fs::path hostPath;
  struct stat st;
};

std::optional<Located> Locate(std::u16string_view windowsPath) {
  auto full = FullWindowsPath(windowsPath);
  if (!full) return std::nullopt;
  auto host = HostPath(*full);
  if (!host) return std::nullopt;
  Located l;
  if (::stat(host->c_str(), &l.st) != 0 || !S_ISREG(l.st.st_mode)) return std::nullopt;
  l.windowsPath = *full;
  l.hostPath = *host;
  return l;
}

// The file a library name stands for, searched the Windows way for a bare name.
std::optional<Located> FindLibraryFile(const std::u16string& name, DWORD flags) {
  if (HasPath(name)) return Locate(name);
  for (const std::u16string& dir : SearchFolders(flags)) {
    if (dir.empty()) continue;
    std::u16string candidate = dir;
    if (candidate.back() != u'\\' && candidate.back() != u'/') candidate += u'\\';
    candidate += name;
    DWORD saved = GetLastError();
    auto l = Locate(candidate);
    SetLastError(saved);
    if (l) return l;
  }
  return std::nullopt;
}

Module* FindLoadedImage(Table& t, const struct stat& st) {
  for (auto& m : t.modules)
    if (m->kind != Kind::Data && m->dev == st.st_dev && m->ino == st.st_ino && m->ino != 0) return m.get();
  return nullptr;
}

Module* FindLoadedByName(Table& t, const std::u16string& name) {
  std::u16string base = BaseName(name);
  for (auto& m : t.modules) {
    if (m->kind == Kind::Data) continue;
    std::u16string path = m->kind == Kind::Program ? ProcessImagePath() : m->windowsPath;
    if (HasPath(name) ? NamesEqual(path, name) : NamesEqual(BaseName(path), base)) return m.get();
  }
  return nullptr;
}

void Remove(Table& t, Module* m) {
  auto it = std::find_if(t.modules.begin(), t.modules.end(), [&](auto& p) { return p.get() == m; });
  if (it != t.modules.end()) t.modules.erase(it);
}

EntryPoint FindEntry(void* dl, void* base) {
  for (const char* name : {"DllMain", "DllEntryPoint"}) {
    void* sym = dlsym(dl, name);
    if (sym && BaseOf(sym) == base) return reinterpret_cast<EntryPoint>(sym);
  }
  return nullptr;
}

HMODULE LoadAsData(Table& t, const Located& file, DWORD flags) {
  // A library already loaded as an image serves its resources from there.
  if (Module* m = FindLoadedImage(t, file.st)) {
    ++m->refs;
    return m->handle;
  }
  auto m = std::make_unique<Module>();
  m->kind = Kind::Data;
  res::ParseResult pr = res::ParseModuleHostFile(file.hostPath, m->resources);
  if (pr.error != ERROR_SUCCESS) {
    SetLastError(pr.error);
    return nullptr;
  }
  m->resourcesRead = true;
  m->resourceError = pr.hasSection ? ERROR_SUCCESS : ERROR_RESOURCE_DATA_NOT_FOUND;
  m->windowsPath = file.windowsPath;
  m->hostPath = file.hostPath;
  m->dev = file.st.st_dev;
  m->ino = file.st.st_ino;
  m->refs = 1;
  m->dataAnchor.reset(new std::uint64_t[1]);
  // As on Windows, the low bits of the handle mark a data-file mapping.
  ULONG_PTR mark = (flags & LOAD_LIBRARY_AS_IMAGE_RESOURCE) && !(flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE)) ? 2 : 1;
  m->handle = reinterpret_cast<HMODULE>(reinterpret_cast<ULONG_PTR>(m->dataAnchor.get()) | mark);
  HMODULE h = m->handle;
  t.modules.push_back(std::move(m));
  return h;
}

HMODULE LoadImage(Table& t, const Located& file, DWORD flags) {
  if (Module* m = FindLoadedImage(t, file.st)) {
    ++m->refs;
    return m->handle;
  }
  auto m = std::make_unique<Module>();
  res::ParseResult pr = res::ParseModuleHostFile(file.hostPath, m->resources);
  if (pr.error != ERROR_SUCCESS || !pr.sharedObject) {
    SetLastError(pr.error == ERROR_SUCCESS || pr.error == ERROR_BAD_EXE_FORMAT ? ERROR_BAD_EXE_FORMAT : pr.error);
    return nullptr;
  }
  m->resourcesRead = true;
  m->resourceError = pr.hasSection ? ERROR_SUCCESS : ERROR_RESOURCE_DATA_NOT_FOUND;
  void* dl = dlopen(file.hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    // A library whose own dependencies are missing fails as on Windows, with the module error.
    const char* why = dlerror();
    std::string msg = why ? why : "";
    SetLastError(msg.find("cannot open shared object file") != std::string::npos ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  void* base = BaseOfHandle(dl);
  if (!base) {
    dlclose(dl);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  if (Module* same = FindByHandle(t, static_cast<HMODULE>(base))) {  // the same object by another file
    dlclose(dl);
    ++same->refs;
    return same->handle;
  }
  m->kind = Kind::Image;
  m->handle = static_cast<HMODULE>(base);
  m->windowsPath = file.windowsPath;
  m->hostPath = file.hostPath;
  m->dev = file.st.st_dev;
  m->ino = file.st.st_ino;
  m->dl = dl;
  m->refs = 1;
  if (!(flags & DONT_RESOLVE_DLL_REFERENCES)) m->entry = FindEntry(dl, base);
  Module* mod = m.get();
  t.modules.push_back(std::move(m));
  if (mod->entry) {
    if (!mod->entry(mod->handle, DLL_PROCESS_ATTACH, nullptr)) {
      // A refused load is told so and unloaded again.
      mod->entry(mod->handle, DLL_PROCESS_DETACH, nullptr);
      Remove(t, mod);
      dlclose(dl);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    mod->attached = true;
  }
  return mod->handle;
}

HMODULE Load(const std::u16string& requested, HANDLE file, DWORD flags) {
  const DWORD known = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH |
                      LOAD_IGNORE_CODE_AUTHZ_LEVEL | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                      LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  if (file != nullptr || (flags & ~known) || requested.empty() ||
      ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) && (flags & 0x1F00))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name = WithExtension(requested);
  bool data = flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  Program(t);
  if (!HasPath(name) && !data && IsSystemLibrary(name)) {
    if (Module* m = PlatformModule(t)) {
      ++m->refs;
      return m->handle;
    }
  }
  // A bare name of a library already loaded is that library, wherever it came from.
  if (!HasPath(name) && !data) {
    if (Module* m = FindLoadedByName(t, name); m && m->kind != Kind::Data) {
      ++m->refs;
      return m->handle;
    }
  }
  auto located = FindLibraryFile(name, flags);
  if (!located) {
    DWORD e = GetLastError();
    SetLastError(e == ERROR_INVALID_NAME || e == ERROR_FILENAME_EXCED_RANGE ? e : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return data ? LoadAsData(t, *located, flags) : LoadImage(t, *located, flags);
}

Module* Lookup(Table& t, HMODULE h) {
  if (h == nullptr) return Program(t);
  Program(t);
  if (Module* m = FindByHandle(t, h)) return m;
  return nullptr;
}

// Windows path of a module as GetModuleFileName reports it.
std::u16string PathOf(const Module& m) { return m.kind == Kind::Program ? ProcessImagePath() : m.windowsPath; }

}  // namespace

const res::ResourceSet* ResourcesOf(HMODULE h) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  Module* m = Lookup(t, h);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!m->resourcesRead) {
    res::ParseResult pr = res::ParseModuleHostFile(m->hostPath, m->resources);
    m->resourcesRead = true;
    m->resourceError = pr.error != ERROR_SUCCESS ? pr.error : pr.hasSection ? ERROR_SUCCESS : ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  if (m->resourceError != ERROR_SUCCESS) {
    SetLastError(m->resourceError);
    return nullptr;
  }
  return &m->resources;
}

}  // namespace plat::mod

using namespace plat::mod;

namespace plat {

void ThreadAttachModules() {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  std::vector<std::pair<EntryPoint, HMODULE>> calls;
  for (auto& m : t.modules)
    if (m->entry && m->attached && m->threadCalls) calls.emplace_back(m->entry, m->handle);
  for (auto& [entry, h] : calls) entry(h, DLL_THREAD_ATTACH, nullptr);
}

void ThreadDetachModules() {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  std::vector<std::pair<EntryPoint, HMODULE>> calls;
  for (auto& m : t.modules)
    if (m->entry && m->attached && m->threadCalls) calls.emplace_back(m->entry, m->handle);
  for (auto& [entry, h] : calls) entry(h, DLL_THREAD_DETACH, nullptr);
}

void DetachModulesAtExit() {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  for (auto it = t.modules.rbegin(); it != t.modules.rend(); ++it) {
    Module& m = **it;
    if (m.entry && m.attached) {
      m.attached = false;
      m.entry(m.handle, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
    }
  }
}

}  // namespace plat

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (!lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(lpLibFileName, hFile, dwFlags);
}

HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (!lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(plat::FromAnsi(lpLibFileName), hFile, dwFlags);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) { return LoadLibraryExA(lpLibFileName, nullptr, 0); }

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  Table& t = TheTable();
  std::unique_lock lock(t.lock);
  Module* m = hLibModule ? FindByHandle(t, hLibModule) : nullptr;
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (m->pinned || --m->refs > 0) return TRUE;
  if (m->kind == Kind::Image && m->entry && m->attached) {
    m->attached = false;
    m->entry(m->handle, DLL_PROCESS_DETACH, nullptr);
  }
  void* dl = m->dl;
  Remove(t, m);
  if (dl) dlclose(dl);
  return TRUE;
}

void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode) {
  FreeLibrary(hLibModule);
  ExitThread(dwExitCode);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
    // Our libraries export by name only.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  Module* m = Lookup(t, hModule);
  if (!m || m->kind == Kind::Data) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* dl = m->dl;
  void* own = nullptr;
  if (!dl) {  // a linked library: open it by its path, which only adds a reference
    own = dlopen(m->hostPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    dl = own;
  }
  void* sym = dl ? dlsym(dl, lpProcName) : nullptr;
  if (own) dlclose(own);
  // dlsym also searches the library's dependencies; only the module's own exports count.
  if (!sym || BaseOf(sym) != m->handle) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

static Module* FindModuleByName(Table& t, LPCWSTR lpModuleName) {
  Program(t);
  if (!lpModuleName) return Program(t);
  std::u16string name = WithExtension(lpModuleName);
  if (Module* m = FindLoadedByName(t, name)) return m;
  if (HasPath(name)) {
    DWORD saved = GetLastError();
    auto l = Locate(name);
    SetLastError(saved);
    if (l) {
      if (Module* m = FindLoadedImage(t, l->st)) return m;
    }
    return nullptr;
  }
  if (IsSystemLibrary(name)) return PlatformModule(t);
  // Libraries linked into the process at build time are modules too.
  for (const LinkedObject& o : LinkedObjects()) {
    if (plat::NamesEqual(HostFileName(o.path), BaseName(name))) return AdoptLinked(t, o.base, o.path);
  }
  return nullptr;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  Module* m = FindModuleByName(t, lpModuleName);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return m->handle;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return GetModuleHandleW(nullptr);
  std::u16string w = plat::FromAnsi(lpModuleName);
  return GetModuleHandleW(w.c_str());
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  const DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (phModule) *phModule = nullptr;
  if (!phModule || (dwFlags & ~known) ||
      ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  Module* m = nullptr;
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Program(t);
    void* base = BaseOf(lpModuleName);
    if (base) {
      m = FindByHandle(t, static_cast<HMODULE>(base));
      if (!m) {
        Dl_info info;
        if (dladdr(lpModuleName, &info) && info.dli_fname) m = AdoptLinked(t, base, info.dli_fname);
      }
    }
  } else {
    m = FindModuleByName(t, lpModuleName);
  }
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) m->pinned = true;
  else if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) ++m->refs;
  *phModule = m->handle;
  return TRUE;
}

BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
  if (!lpModuleName || (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS))
    return GetModuleHandleExW(dwFlags, reinterpret_cast<LPCWSTR>(lpModuleName), phModule);
  std::u16string w = plat::FromAnsi(lpModuleName);
  return GetModuleHandleExW(dwFlags, w.c_str(), phModule);
}

static bool ModulePath(HMODULE hModule, std::u16string& path) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  Module* m = Lookup(t, hModule);
  if (!m || m->kind == Kind::Data) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  path = PathOf(*m);
  return true;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::u16string path;
  if (!ModulePath(hModule, path)) return 0;
  if (nSize == 0 || !lpFilename) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < nSize) {
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = 0;
    return static_cast<DWORD>(path.size());
  }
  std::copy(path.begin(), path.begin() + (nSize - 1), lpFilename);
  lpFilename[nSize - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::u16string path;
  if (!ModulePath(hModule, path)) return 0;
  std::string a = plat::ToAnsi(path);
  if (nSize == 0 || !lpFilename) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (a.size() < nSize) {
    std::copy(a.begin(), a.end(), lpFilename);
    lpFilename[a.size()] = 0;
    return static_cast<DWORD>(a.size());
  }
  std::copy(a.begin(), a.begin() + (nSize - 1), lpFilename);
  lpFilename[nSize - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  Module* m = hLibModule ? FindByHandle(t, hLibModule) : nullptr;
  if (!m || m->kind != Kind::Image) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  m->threadCalls = false;
  return TRUE;
}

}  // extern "C"
