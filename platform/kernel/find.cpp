// FindFirstFile/FindNextFile: a sorted snapshot of a folder, matched with the Windows wildcards.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/kernel/filestate.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/pathparse.h"
#include "plat/handles.h"
#include "plat/text.h"
#include "win/kernel/files.h"

namespace fs = std::filesystem;

namespace plat {
namespace {

bool Same(char16_t a, char16_t b, bool caseSensitive) {
  return a == b || (!caseSensitive && UpcaseChar(a) == UpcaseChar(b));
}

// '*' any run, '?' one character; a closing ".*" also matches a name with no extension, a closing
// "." matches only names with no extension (and the "." and ".." entries), as the Windows find
// functions do.
bool Match(std::u16string_view pat, std::u16string_view name, bool caseSensitive) {
  if (pat.size() >= 2 && pat.substr(pat.size() - 2) == u".*") {
    std::u16string_view stem = pat.substr(0, pat.size() - 2);
    if (name.find(u'.') == std::u16string_view::npos && Match(stem, name, caseSensitive)) return true;
  }
  if (!pat.empty() && pat.back() == u'.' && pat.find_first_not_of(u'.') != std::u16string_view::npos) {
    std::u16string_view stem = pat;
    while (!stem.empty() && stem.back() == u'.') stem.remove_suffix(1);
    if (!name.empty() && name.back() == u'.') return Match(stem, name.substr(0, name.size() - 1), caseSensitive);
    return name.find(u'.') == std::u16string_view::npos && Match(stem, name, caseSensitive);
  }
  // Iterative glob with one backtrack point: linear enough for names of at most 255 characters.
  size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == u'*') {
      star = p++;
      mark = n;
    } else if (p < pat.size() && (pat[p] == u'?' || Same(pat[p], name[n], caseSensitive))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  return p == pat.size();
}

struct Entry {
  std::u16string name;
  DWORD attributes;
  FILETIME creation, access, write;
  std::uint64_t size;
};

class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  const char* Kind() const override { return "Find"; }
  const Entry* Next() {
    size_t i = next_.fetch_add(1);
    return i < entries_.size() ? &entries_[i] : nullptr;
  }

 private:
  std::vector<Entry> entries_;
  std::atomic<size_t> next_{0};  // FindNextFile may be called from several threads
};

Entry MakeEntry(std::u16string name, const struct stat& st) {
  Entry e{std::move(name), AttributesOf(st), {}, {}, {}, 0};
  FillTimes(st, &e.creation, &e.access, &e.write);
  e.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return e;
}

bool ValidName(std::u16string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char16_t c : name)
    if (c < 32 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
        c == u'>' || c == u'|')
      return false;
  return true;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE Start(LPCWSTR fileName, bool dirsOnly, bool caseSensitive) {
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string_view in(fileName);
  if (in.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  size_t cut = in.find_last_of(u"\\/");
  std::u16string pattern(cut == std::u16string_view::npos ? in : in.substr(cut + 1));
  if (pattern.size() >= 2 && pattern[1] == u':' && cut == std::u16string_view::npos) pattern = pattern.substr(2);
  if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  for (char16_t c : pattern)
    if (c < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u':') return Fail(ERROR_INVALID_NAME);
  // The folder part: everything before the pattern, or the current directory.
  std::u16string folder(in.substr(0, in.size() - pattern.size()));
  if (folder.empty()) folder = u".";
  auto dir = Resolve(folder.c_str());
  if (!dir) return INVALID_HANDLE_VALUE;
  if (!dir->exists || !S_ISDIR(dir->st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);

  std::vector<Entry> entries;
  DIR* d = ::opendir(dir->host.c_str());
  if (!d) return Fail(ERROR_ACCESS_DENIED);
  while (struct dirent* de = ::readdir(d)) {
    std::string raw = de->d_name;
    if (raw == "." || raw == "..") continue;
    std::u16string name = FromUtf8(raw);
    if (!ValidName(name) || !Match(pattern, name, caseSensitive)) continue;
    struct stat st;
    fs::path full = dir->host / raw;
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    if (dirsOnly && !S_ISDIR(st.st_mode)) continue;
    entries.push_back(MakeEntry(std::move(name), st));
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
      char16_t x = UpcaseChar(a.name[i]), y = UpcaseChar(b.name[i]);
      if (x != y) return x < y;
    }
    return a.name.size() < b.name.size();
  });
  // Folders other than a drive's root list themselves and their parent first.
  if (!dir->parsed.components.empty()) {
    std::vector<Entry> dots;
    struct stat parent;
    if (Match(pattern, u".", caseSensitive)) dots.push_back(MakeEntry(u".", dir->st));
    if (Match(pattern, u"..", caseSensitive) && ::stat(dir->host.parent_path().c_str(), &parent) == 0)
      dots.push_back(MakeEntry(u"..", parent));
    entries.insert(entries.begin(), dots.begin(), dots.end());
  }
  if (entries.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  return InsertHandle(std::make_shared<FindObject>(std::move(entries)));
}

template <class Data>
void Fill(const Entry& e, Data* out) {
  *out = {};
  out->dwFileAttributes = e.attributes;
  out->ftCreationTime = e.creation;
  out->ftLastAccessTime = e.access;
  out->ftLastWriteTime = e.write;
  out->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  out->nFileSizeLow = static_cast<DWORD>(e.size);
  if constexpr (sizeof(out->cFileName[0]) == 2) {
    e.name.copy(out->cFileName, std::min<size_t>(e.name.size(), MAX_PATH - 1));
  } else {
    std::string a = ToAnsi(e.name);
    a.copy(out->cFileName, std::min<size_t>(a.size(), MAX_PATH - 1));
  }
}

template <class Data>
BOOL NextInto(HANDLE find, Data* data) {
  auto obj = ReferenceHandleAs<FindObject>(find);
  if (!obj) return FALSE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Entry* e = obj->Next();
  if (!e) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Fill(*e, data);
  return TRUE;
}

}  // namespace
}  // namespace plat

extern "C" {

HANDLE WINAPI FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findData,
                               FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter, DWORD additionalFlags) {
  if (!findData || searchFilter || (infoLevel != FindExInfoStandard && infoLevel != FindExInfoBasic) ||
      (searchOp != FindExSearchNameMatch && searchOp != FindExSearchLimitToDirectories) ||
      (additionalFlags & ~(FIND_FIRST_EX_CASE_SENSITIVE | FIND_FIRST_EX_LARGE_FETCH)))
    return plat::Fail(ERROR_INVALID_PARAMETER);
  HANDLE h = plat::Start(fileName, searchOp == FindExSearchLimitToDirectories,
                         (additionalFlags & FIND_FIRST_EX_CASE_SENSITIVE) != 0);
  if (h == INVALID_HANDLE_VALUE) return h;
  plat::NextInto(h, static_cast<WIN32_FIND_DATAW*>(findData));
  return h;
}

HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  return FindFirstFileExW(fileName, FindExInfoStandard, findData, FindExSearchNameMatch, nullptr, 0);
}

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
  if (!fileName || !findData) return plat::Fail(ERROR_INVALID_PARAMETER);
  HANDLE h = plat::Start(plat::Arg(fileName).c_str(), false, false);
  if (h == INVALID_HANDLE_VALUE) return h;
  plat::NextInto(h, findData);
  return h;
}

BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) { return plat::NextInto(find, findData); }
BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData) { return plat::NextInto(find, findData); }

BOOL WINAPI FindClose(HANDLE find) {
  if (!plat::ReferenceHandleAs<plat::FindObject>(find)) return FALSE;
  return plat::RemoveHandle(find) ? TRUE : FALSE;
}

}  // extern "C"
