// Version records of files on the machine, read from the file's resources without loading it.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/resources/reader.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "win/kernel/module.h"
#include "win/kernel/sysinfo.h"

namespace {

// After the record, a buffer from GetFileVersionInfo carries this mark and the size of the room
// behind it where VerQueryValueA puts its ANSI copies of strings.
constexpr char kAnsiMark[4] = {'V', 'X', 'A', 'N'};

DWORD Align4(DWORD v) { return (v + 3) & ~3u; }
WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The file's version record (copied out), or 0 with the last error set.
bool ReadRecord(LPCWSTR path, std::vector<BYTE>& record) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto host = plat::HostPath(path);
  if (!host) return false;
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  plat::res::ResourceSet set;
  plat::res::ParseResult pr = plat::res::ParseModuleHostFile(*host, set);
  if (pr.error != ERROR_SUCCESS) {
    SetLastError(pr.error == ERROR_BAD_EXE_FORMAT ? ERROR_BAD_FORMAT : pr.error);
    return false;
  }
  if (!pr.hasSection) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  const plat::res::Entry* best = nullptr;
  int bestRank = 1 << 30;
  const WORD order[] = {0, GetUserDefaultUILanguage(), 0x400, 0x409};
  for (const plat::res::Entry& e : set.entries) {
    if (e.type.isString || e.type.id != 16) continue;
    int rank = e.name.isString || e.name.id != 1 ? 100 : 0;
    auto it = std::find(std::begin(order), std::end(order), e.language);
    rank += it == std::end(order) ? 10 : static_cast<int>(it - std::begin(order));
    if (rank < bestRank) { best = &e; bestRank = rank; }
  }
  if (!best) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  // A record that cannot even hold its own header, or claims more than it has, is refused.
  if (best->size < 6 || Get16(best->data) < 6 || Get16(best->data) > best->size) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  record.assign(best->data, best->data + Get16(best->data));
  return true;
}

DWORD SizeFor(const std::vector<BYTE>& record) {
  return Align4(static_cast<DWORD>(record.size())) * 2 + 8;
}

struct Found {
  const BYTE* value;
  WORD valueLength;
  WORD type;
};

// Walks the record at block along a path such as "\StringFileInfo\040904b0\FileVersion".
bool Walk(const BYTE* block, std::u16string_view sub, Found& found) {
  WORD total = Get16(block);
  if (total < 6) return false;
  DWORD at = 0, end = total;
  size_t pos = 0;
  auto describe = [&](DWORD node, DWORD limit, std::u16string& key, DWORD& valueAt, DWORD& childrenAt, DWORD& nodeEnd,
                      WORD& valueLength, WORD& type) {
    if (limit < node || limit - node < 6) return false;
    WORD len = Get16(block + node);
    if (len < 6 || len > limit - node) return false;
    nodeEnd = node + len;
    valueLength = Get16(block + node + 2);
    type = Get16(block + node + 4);
    key.clear();
    DWORD k = node + 6;
    for (;;) {
      if (k + 2 > nodeEnd) return false;
      WCHAR c = Get16(block + k);
      k += 2;
      if (!c) break;
      key.push_back(c);
    }
    valueAt = Align4(k);
    DWORD valueBytes = type == 1 ? valueLength * 2u : valueLength;
    if (valueAt > nodeEnd || valueBytes > nodeEnd - valueAt) {
      if (valueLength != 0) return false;
      valueAt = nodeEnd;
    }
    childrenAt = Align4(valueAt + valueBytes);
    return true;
  };
  std::u16string key;
  DWORD valueAt, childrenAt, nodeEnd;
  WORD valueLength, type;
  if (!describe(at, end, key, valueAt, childrenAt, nodeEnd, valueLength, type)) return false;
  for (;;) {
    while (pos < sub.size() && sub[pos] == u'\\') ++pos;
    if (pos >= sub.size()) {
      found = {block + valueAt, valueLength, type};
      return true;
    }
    size_t next = sub.find(u'\\', pos);
    std::u16string_view want = sub.substr(pos, next == std::u16string_view::npos ? std::u16string_view::npos : next - pos);
    pos = next == std::u16string_view::npos ? sub.size() : next;
    bool matched = false;
    for (DWORD child = childrenAt; child + 6 <= nodeEnd;) {
      std::u16string ckey;
      DWORD cv, cc, ce;
      WORD cl, ct;
      if (!describe(child, nodeEnd, ckey, cv, cc, ce, cl, ct)) return false;
      if (plat::CompareOrdinal(ckey, want, true) == 0) {
        key = ckey;
        valueAt = cv;
        childrenAt = cc;
        nodeEnd = ce;
        valueLength = cl;
        type = ct;
        matched = true;
        break;
      }
      child = Align4(ce);
    }
    if (!matched) return false;
  }
}

}  // namespace

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeExW(DWORD dwFlags, LPCWSTR lpwstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  if (dwFlags & ~static_cast<DWORD>(FILE_VER_GET_LOCALISED | FILE_VER_GET_NEUTRAL | FILE_VER_GET_PREFETCHED)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::vector<BYTE> record;
  if (!ReadRecord(lpwstrFilename, record)) return 0;
  return SizeFor(record);
}

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  return GetFileVersionInfoSizeExW(0, lptstrFilename, lpdwHandle);
}

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (!lptstrFilename) {
    if (lpdwHandle) *lpdwHandle = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string w = plat::FromAnsi(lptstrFilename);
  return GetFileVersionInfoSizeExW(0, w.c_str(), lpdwHandle);
}

BOOL WINAPI GetFileVersionInfoExW(DWORD dwFlags, LPCWSTR lpwstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (!lpData || (dwFlags & ~static_cast<DWORD>(FILE_VER_GET_LOCALISED | FILE_VER_GET_NEUTRAL | FILE_VER_GET_PREFETCHED))) {
    SetLastError(lpData ? ERROR_INVALID_FLAGS : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<BYTE> record;
  if (!ReadRecord(lpwstrFilename, record)) return FALSE;
  // A record cut short would send VerQueryValue past the buffer: refuse instead.
  if (dwLen < record.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(lpData);
  std::memcpy(out, record.data(), record.size());
  DWORD markAt = Align4(static_cast<DWORD>(record.size()));
  std::memset(out + record.size(), 0, std::min<DWORD>(dwLen, markAt) - record.size());
  if (dwLen >= SizeFor(record)) {
    std::memcpy(out + markAt, kAnsiMark, 4);
    DWORD room = markAt;
    std::memcpy(out + markAt + 4, &room, 4);
  }
  return TRUE;
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  return GetFileVersionInfoExW(0, lptstrFilename, dwHandle, dwLen, lpData);
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  if (!lptstrFilename) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string w = plat::FromAnsi(lptstrFilename);
  return GetFileVersionInfoExW(0, w.c_str(), dwHandle, dwLen, lpData);
}

BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (!pBlock || !lpSubBlock || !lplpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Found f;
  if (!Walk(static_cast<const BYTE*>(pBlock), lpSubBlock, f)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *lplpBuffer = const_cast<BYTE*>(f.value);
  if (puLen) *puLen = f.valueLength;
  return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (!pBlock || !lpSubBlock || !lplpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* block = static_cast<const BYTE*>(pBlock);
  std::u16string sub = plat::FromAnsi(lpSubBlock);
  Found f;
  if (!Walk(block, sub, f)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (f.type != 1) {
    *lplpBuffer = const_cast<BYTE*>(f.value);
    if (puLen) *puLen = f.valueLength;
    return TRUE;
  }
  // Text: an ANSI copy in the room behind the record, at the same offset as the original.
  DWORD markAt = Align4(Get16(block));
  DWORD room;
  if (std::memcmp(block + markAt, kAnsiMark, 4) != 0 || (std::memcpy(&room, block + markAt + 4, 4), room != markAt)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD offset = static_cast<DWORD>(f.value - block);
  std::u16string text;
  for (WORD i = 0; i < f.valueLength; ++i) {
    WCHAR c = Get16(f.value + 2 * i);
    if (!c) break;
    text.push_back(c);
  }
  std::string a = plat::ToAnsi(text);
  BYTE* dest = const_cast<BYTE*>(block) + markAt + 8 + offset;
  std::memcpy(dest, a.c_str(), a.size() + 1);
  *lplpBuffer = dest;
  if (puLen) *puLen = static_cast<UINT>(a.size() + 1);
  return TRUE;
}

}  // extern "C"
