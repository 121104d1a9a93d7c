// The shell's link object (IShellLinkW with IPersistFile) and its file format, and the item lists
// of known folders.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/links.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

// Link flags of the header.
constexpr DWORD kHasLinkTargetIdList = 0x1;
constexpr DWORD kHasLinkInfo = 0x2;
constexpr DWORD kHasName = 0x4;
constexpr DWORD kHasRelativePath = 0x8;
constexpr DWORD kHasWorkingDir = 0x10;
constexpr DWORD kHasArguments = 0x20;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kIsUnicode = 0x80;
constexpr DWORD kHeaderSize = 0x4C;
constexpr DWORD kVolumeIdAndLocalBasePath = 0x1;

class Reader {
 public:
  Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  bool Read(void* out, size_t n) {
    if (n > size_ - at_) return false;
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return true;
  }
  template <typename T>
  bool Get(T& v) {
    return Read(&v, sizeof v);
  }
  bool Skip(size_t n) {
    if (n > size_ - at_) return false;
    at_ += n;
    return true;
  }
  size_t at() const { return at_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t at_ = 0;
};

// A terminated text inside [data + offset, data + end): 8-bit (code page 1252) or UTF-16.
bool TextAt(const BYTE* data, size_t end, size_t offset, bool wide, std::u16string& out) {
  if (offset >= end) return false;
  out.clear();
  if (wide) {
    for (size_t i = offset; i + 1 < end; i += 2) {
      char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
      if (c == 0) return true;
      out.push_back(c);
    }
    return false;
  }
  std::string narrow;
  for (size_t i = offset; i < end; ++i) {
    if (data[i] == 0) {
      if (narrow.empty()) return true;
      int n = MultiByteToWideChar(1252, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
      out.resize(n > 0 ? n : 0);
      if (n > 0) MultiByteToWideChar(1252, 0, narrow.data(), static_cast<int>(narrow.size()), out.data(), n);
      return true;
    }
    narrow.push_back(static_cast<char>(data[i]));
  }
  return false;
}

template <typename T>
void Put(std::vector<BYTE>& out, T v) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

void PutAt(std::vector<BYTE>& out, size_t at, DWORD v) { std::memcpy(out.data() + at, &v, sizeof v); }

// A counted string of the string data: at most 65535 characters fit the count.
void PutCounted(std::vector<BYTE>& out, const std::u16string& s) {
  size_t n = s.size() < 0xFFFF ? s.size() : 0xFFFF;
  Put(out, static_cast<WORD>(n));
  const BYTE* p = reinterpret_cast<const BYTE*>(s.data());
  out.insert(out.end(), p, p + n * 2);
}

bool GetCounted(Reader& r, std::u16string& s) {
  WORD n = 0;
  if (!r.Get(n)) return false;
  s.resize(n);
  return r.Read(s.data(), n * sizeof(char16_t));
}

void CopyOut(const std::u16string& s, LPWSTR to, int cch) {
  if (!to || cch <= 0) return;
  size_t n = s.size() < static_cast<size_t>(cch - 1) ? s.size() : static_cast<size_t>(cch - 1);
  std::memcpy(to, s.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

std::atomic<long> g_objects{0};

class ShellLink final : public IShellLinkW, public IPersistFile {
 public:
  ShellLink() { ++g_objects; }
  ~ShellLink() { --g_objects; }

  HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IShellLinkW)) {
      *out = static_cast<IShellLinkW*>(this);
    } else if (IsEqualGUID(riid, IID_IPersistFile) || IsEqualGUID(riid, IID_IPersist)) {
      *out = static_cast<IPersistFile*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return ++refs_; }
  ULONG WINAPI Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IShellLinkW
  HRESULT WINAPI GetPath(LPWSTR file, int cch, WIN32_FIND_DATAW* found, DWORD) override {
    if (!file || cch <= 0) return E_INVALIDARG;
    CopyOut(f_.path, file, cch);
    if (found) {
      std::memset(found, 0, sizeof *found);
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (!f_.path.empty() && GetFileAttributesExW(f_.path.c_str(), GetFileExInfoStandard, &data)) {
        found->dwFileAttributes = data.dwFileAttributes;
        found->ftCreationTime = data.ftCreationTime;
        found->ftLastAccessTime = data.ftLastAccessTime;
        found->ftLastWriteTime = data.ftLastWriteTime;
        found->nFileSizeHigh = data.nFileSizeHigh;
        found->nFileSizeLow = data.nFileSizeLow;
      }
      size_t slash = f_.path.find_last_of(u'\\');
      CopyOut(slash == std::u16string::npos ? f_.path : f_.path.substr(slash + 1), found->cFileName, MAX_PATH);
    }
    return f_.path.empty() ? S_FALSE : S_OK;
  }
  HRESULT WINAPI GetIDList(PIDLIST_ABSOLUTE* pidl) override {
    if (pidl) *pidl = nullptr;
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
  HRESULT WINAPI GetDescription(LPWSTR name, int cch) override { return Get(f_.description, name, cch); }
  HRESULT WINAPI SetDescription(LPCWSTR name) override { return Set(f_.description, name); }
  HRESULT WINAPI GetWorkingDirectory(LPWSTR dir, int cch) override { return Get(f_.workingDirectory, dir, cch); }
  HRESULT WINAPI SetWorkingDirectory(LPCWSTR dir) override { return Set(f_.workingDirectory, dir); }
  HRESULT WINAPI GetArguments(LPWSTR args, int cch) override { return Get(f_.arguments, args, cch); }
  HRESULT WINAPI SetArguments(LPCWSTR args) override { return Set(f_.arguments, args); }
  HRESULT WINAPI GetHotkey(WORD* hotkey) override {
    if (!hotkey) return E_POINTER;
    *hotkey = f_.hotkey;
    return S_OK;
  }
  HRESULT WINAPI SetHotkey(WORD hotkey) override {
    f_.hotkey = hotkey;
    dirty_ = true;
    return S_OK;
  }
  HRESULT WINAPI GetShowCmd(int* show) override {
    if (!show) return E_POINTER;
    *show = f_.showCommand;
    return S_OK;
  }
  HRESULT WINAPI SetShowCmd(int show) override {
    f_.showCommand = show;
    dirty_ = true;
    return S_OK;
  }
  HRESULT WINAPI GetIconLocation(LPWSTR path, int cch, int* index) override {
    if (!index) return E_POINTER;
    *index = f_.iconIndex;
    return Get(f_.iconLocation, path, cch);
  }
  HRESULT WINAPI SetIconLocation(LPCWSTR path, int index) override {
    f_.iconIndex = index;
    return Set(f_.iconLocation, path);
  }
  HRESULT WINAPI SetRelativePath(LPCWSTR rel, DWORD) override { return Set(f_.relativePath, rel); }
  HRESULT WINAPI Resolve(HWND, DWORD) override {
    if (f_.path.empty() || GetFileAttributesW(f_.path.c_str()) == INVALID_FILE_ATTRIBUTES)
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return S_OK;
  }
  HRESULT WINAPI SetPath(LPCWSTR file) override {
    if (!file) return E_INVALIDARG;
    return Set(f_.path, file);
  }

  // IPersistFile
  HRESULT WINAPI GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT WINAPI IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT WINAPI Load(LPCOLESTR name, DWORD) override {
    if (!name) return E_INVALIDARG;
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileError();
    std::vector<BYTE> data;
    BYTE chunk[4096];
    DWORD got = 0;
    // Links are small; a file far larger than any link is not one.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0 && data.size() < (1u << 20))
      data.insert(data.end(), chunk, chunk + got);
    CloseHandle(file);
    plat::LinkFields fields;
    if (!plat::ParseLinkFile(data.data(), data.size(), fields)) return STG_E_INVALIDHEADER;
    f_ = fields;
    file_ = name;
    dirty_ = false;
    return S_OK;
  }
  HRESULT WINAPI Save(LPCOLESTR name, BOOL remember) override {
    std::u16string target = name ? std::u16string(name) : file_;
    if (target.empty()) return E_INVALIDARG;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    bool found = !f_.path.empty() && GetFileAttributesExW(f_.path.c_str(), GetFileExInfoStandard, &data);
    f_.fileAttributes = found ? data.dwFileAttributes : 0;
    f_.fileSize = found ? data.nFileSizeLow : 0;
    std::vector<BYTE> bytes = plat::FormatLinkFile(f_);
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileError();
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok || written != bytes.size()) return ok ? STG_E_WRITEFAULT : HRESULT_FROM_WIN32(error);
    if (remember || !name) {
      file_ = target;
      dirty_ = false;
    }
    return S_OK;
  }
  HRESULT WINAPI SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT WINAPI GetCurFile(LPOLESTR* name) override {
    if (!name) return E_POINTER;
    std::u16string text = file_.empty() ? std::u16string(u"*.lnk") : file_;
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!*name) return E_OUTOFMEMORY;
    std::memcpy(*name, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return file_.empty() ? S_FALSE : S_OK;
  }

 private:
  static HRESULT Get(const std::u16string& s, LPWSTR to, int cch) {
    if (!to || cch <= 0) return E_INVALIDARG;
    CopyOut(s, to, cch);
    return S_OK;
  }
  HRESULT Set(std::u16string& field, LPCWSTR value) {
    field = Text(value);
    dirty_ = true;
    return S_OK;
  }
  static HRESULT FileError() {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return STG_E_FILENOTFOUND;
    if (e == ERROR_PATH_NOT_FOUND) return STG_E_PATHNOTFOUND;
    if (e == ERROR_ACCESS_DENIED) return STG_E_ACCESSDENIED;
    return HRESULT_FROM_WIN32(e ? e : ERROR_GEN_FAILURE);
  }

  std::atomic<ULONG> refs_{1};
  plat::LinkFields f_;
  std::u16string file_;
  bool dirty_ = false;
};

class LinkFactory final : public IClassFactory {
 public:
  HRESULT WINAPI QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is one static object of the shell.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* link = new ShellLink();
    HRESULT hr = link->QueryInterface(riid, out);
    link->Release();
    return hr;
  }
  HRESULT WINAPI LockServer(BOOL) override { return S_OK; }
};

LinkFactory g_factory;

// An item list here is one item holding the folder's path as UTF-16 text, then the 0 count.
LPITEMIDLIST MakeList(const std::u16string& path) {
  size_t bytes = path.size() * sizeof(char16_t);
  size_t item = sizeof(USHORT) + bytes;
  if (item > 0xFFFF) return nullptr;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(item + sizeof(USHORT)));
  if (!block) return nullptr;
  USHORT cb = static_cast<USHORT>(item);
  std::memcpy(block, &cb, sizeof cb);
  std::memcpy(block + sizeof cb, path.data(), bytes);
  std::memset(block + item, 0, sizeof(USHORT));
  return reinterpret_cast<LPITEMIDLIST>(block);
}

}  // namespace

namespace plat {

HRESULT ShellClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!IsEqualGUID(clsid, CLSID_ShellLink)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

bool ParseLinkFile(const BYTE* data, size_t size, LinkFields& out) {
  Reader r(data, size);
  DWORD headerSize = 0, flags = 0, attributes = 0, fileSize = 0;
  CLSID id{};
  if (!r.Get(headerSize) || headerSize != kHeaderSize || !r.Get(id) || !IsEqualGUID(id, CLSID_ShellLink)) return false;
  if (!r.Get(flags) || !r.Get(attributes) || !r.Skip(24) || !r.Get(fileSize)) return false;
  LinkFields f;
  INT iconIndex = 0, show = 0;
  WORD hotkey = 0;
  if (!r.Get(iconIndex) || !r.Get(show) || !r.Get(hotkey) || !r.Skip(10)) return false;
  f.fileAttributes = attributes;
  f.fileSize = fileSize;
  f.iconIndex = iconIndex;
  f.showCommand = show;
  f.hotkey = hotkey;
  if (flags & kHasLinkTargetIdList) {
    WORD listSize = 0;
    if (!r.Get(listSize) || !r.Skip(listSize)) return false;
  }
  if (flags & kHasLinkInfo) {
    size_t start = r.at();
    DWORD infoSize = 0, infoHeader = 0, infoFlags = 0, volumeOffset = 0, baseOffset = 0, networkOffset = 0,
          suffixOffset = 0, baseOffsetUnicode = 0;
    if (!r.Get(infoSize) || infoSize < 0x1C || infoSize > size - start) return false;
    if (!r.Get(infoHeader) || !r.Get(infoFlags) || !r.Get(volumeOffset) || !r.Get(baseOffset) ||
        !r.Get(networkOffset) || !r.Get(suffixOffset))
      return false;
    if (infoHeader >= 0x24 && !r.Get(baseOffsetUnicode)) return false;
    const BYTE* info = data + start;
    if (infoFlags & kVolumeIdAndLocalBasePath) {
      bool read = infoHeader >= 0x24 && baseOffsetUnicode
                      ? TextAt(info, infoSize, baseOffsetUnicode, true, f.path)
                      : TextAt(info, infoSize, baseOffset, false, f.path);
      if (!read) return false;
      std::u16string suffix;
      if (suffixOffset && TextAt(info, infoSize, suffixOffset, false, suffix)) f.path += suffix;
    }
    r = Reader(data, size);
    if (!r.Skip(start + infoSize)) return false;
  }
  if (!(flags & kIsUnicode)) {
    // 8-bit string data is not written here; such a link keeps only what came before it.
    out = f;
    return !(flags & (kHasName | kHasRelativePath | kHasWorkingDir | kHasArguments | kHasIconLocation));
  }
  const std::pair<DWORD, std::u16string*> strings[] = {
      {kHasName, &f.description},        {kHasRelativePath, &f.relativePath}, {kHasWorkingDir, &f.workingDirectory},
      {kHasArguments, &f.arguments},     {kHasIconLocation, &f.iconLocation}};
  for (const auto& [bit, field] : strings)
    if ((flags & bit) && !GetCounted(r, *field)) return false;
  out = f;
  return true;
}

std::vector<BYTE> FormatLinkFile(const LinkFields& f) {
  std::vector<BYTE> out;
  DWORD flags = kIsUnicode;
  if (!f.path.empty()) flags |= kHasLinkInfo;
  if (!f.description.empty()) flags |= kHasName;
  if (!f.relativePath.empty()) flags |= kHasRelativePath;
  if (!f.workingDirectory.empty()) flags |= kHasWorkingDir;
  if (!f.arguments.empty()) flags |= kHasArguments;
  if (!f.iconLocation.empty()) flags |= kHasIconLocation;
  Put(out, kHeaderSize);
  Put(out, CLSID_ShellLink);
  Put(out, flags);
  Put(out, f.fileAttributes);
  for (int i = 0; i < 3; ++i) Put(out, static_cast<std::uint64_t>(0));  // creation, access, write times
  Put(out, f.fileSize);
  Put(out, static_cast<INT>(f.iconIndex));
  Put(out, static_cast<INT>(f.showCommand));
  Put(out, f.hotkey);
  out.resize(out.size() + 10, 0);  // reserved
  if (flags & kHasLinkInfo) {
    size_t start = out.size();
    out.resize(start + 0x24, 0);
    // Volume: a fixed drive without a label.
    size_t volume = out.size() - start;
    Put(out, static_cast<DWORD>(0x11));
    Put(out, static_cast<DWORD>(3));
    Put(out, static_cast<DWORD>(0));
    Put(out, static_cast<DWORD>(0x10));
    out.push_back(0);
    size_t base = out.size() - start;
    int n = WideCharToMultiByte(1252, 0, f.path.c_str(), static_cast<int>(f.path.size()), nullptr, 0, "?", nullptr);
    std::string narrow(n > 0 ? n : 0, '\0');
    if (n > 0)
      WideCharToMultiByte(1252, 0, f.path.c_str(), static_cast<int>(f.path.size()), narrow.data(), n, "?", nullptr);
    out.insert(out.end(), narrow.begin(), narrow.end());
    out.push_back(0);
    size_t suffix = out.size() - start;
    out.push_back(0);
    size_t baseUnicode = out.size() - start;
    const BYTE* p = reinterpret_cast<const BYTE*>(f.path.c_str());
    out.insert(out.end(), p, p + (f.path.size() + 1) * 2);
    size_t suffixUnicode = out.size() - start;
    out.push_back(0);
    out.push_back(0);
    const DWORD fields[] = {static_cast<DWORD>(out.size() - start), 0x24, kVolumeIdAndLocalBasePath,
                            static_cast<DWORD>(volume), static_cast<DWORD>(base), 0, static_cast<DWORD>(suffix),
                            static_cast<DWORD>(baseUnicode), static_cast<DWORD>(suffixUnicode)};
    for (size_t i = 0; i < 9; ++i) PutAt(out, start + i * 4, fields[i]);
  }
  for (const std::u16string* s : {&f.description, &f.relativePath, &f.workingDirectory, &f.arguments, &f.iconLocation})
    if (!s->empty()) PutCounted(out, *s);
  Put(out, static_cast<DWORD>(0));  // no extra data blocks
  return out;
}

}  // namespace plat

extern "C" {

HRESULT WINAPI SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  WCHAR path[MAX_PATH];
  HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  if (FAILED(hr)) return hr;
  *ppidl = MakeList(path);
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

BOOL WINAPI SHGetPathFromIDListW(LPCITEMIDLIST pidl, LPWSTR path) {
  if (!path) return FALSE;
  path[0] = 0;
  if (!pidl) return FALSE;
  const BYTE* p = reinterpret_cast<const BYTE*>(pidl);
  USHORT cb;
  std::memcpy(&cb, p, sizeof cb);
  if (cb <= sizeof(USHORT) || (cb - sizeof(USHORT)) % 2 != 0) return FALSE;
  size_t chars = (cb - sizeof(USHORT)) / 2;
  if (chars >= MAX_PATH) return FALSE;
  std::memcpy(path, p + sizeof cb, chars * 2);
  path[chars] = 0;
  return TRUE;
}

void WINAPI ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }

}  // extern "C"
