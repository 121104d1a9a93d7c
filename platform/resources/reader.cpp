#include "platform/resources/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/resources/format.h"

namespace plat::res {
namespace {

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16); }
std::uint64_t Get64(const std::uint8_t* p) { return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32); }

constexpr std::uint64_t kMaxSection = 256u << 20;  // no module carries more resources than this

bool ReadId(const std::uint8_t* blob, std::uint32_t blobSize, std::uint32_t v, Id& out) {
  if (v & vxres::kNameFlag) {
    std::uint32_t off = v & ~vxres::kNameFlag;
    if (off > blobSize || blobSize - off < 2) return false;
    std::uint32_t len = Get16(blob + off);
    if ((blobSize - off - 2) / 2 < len) return false;
    out.isString = true;
    out.name.resize(len);
    for (std::uint32_t i = 0; i < len; ++i) out.name[i] = static_cast<char16_t>(Get16(blob + off + 2 + 2 * i));
    return true;
  }
  if (v > 0xFFFF) return false;
  out.id = static_cast<WORD>(v);
  return true;
}

// Parses the blobs of a section copied to base (8-byte aligned).
bool ParseSection(const std::uint8_t* base, std::uint64_t size, ResourceSet& set) {
  std::uint64_t at = 0;
  while (at < size) {
    std::uint64_t left = size - at;
    const std::uint8_t* blob = base + at;
    if (left < sizeof(vxres::BlobHeader) || std::memcmp(blob, vxres::kMagic, 4) != 0) return false;
    std::uint32_t version = Get32(blob + 4), blobSize = Get32(blob + 8), count = Get32(blob + 12);
    if (version != vxres::kVersion || blobSize < sizeof(vxres::BlobHeader) || blobSize % 8 || blobSize > left) return false;
    if ((blobSize - sizeof(vxres::BlobHeader)) / sizeof(vxres::BlobEntry) < count) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = blob + sizeof(vxres::BlobHeader) + sizeof(vxres::BlobEntry) * i;
      Entry entry;
      if (!ReadId(blob, blobSize, Get32(e), entry.type) || !ReadId(blob, blobSize, Get32(e + 4), entry.name)) return false;
      std::uint32_t lang = Get32(e + 8), off = Get32(e + 12), len = Get32(e + 16);
      if (lang > 0xFFFF || off % 8 || off > blobSize || blobSize - off < len) return false;
      entry.language = static_cast<WORD>(lang);
      entry.data = blob + off;
      entry.size = len;
      set.entries.push_back(std::move(entry));
    }
    at += blobSize;
  }
  return true;
}

}  // namespace

ParseResult ParseModuleFile(const ReadAt& read, std::uint64_t fileSize, ResourceSet& set) {
  set.entries.clear();
  set.storage.reset();
  ParseResult r;
  r.error = ERROR_BAD_EXE_FORMAT;
  std::uint8_t eh[64];
  if (fileSize < sizeof(eh) || !read(0, sizeof(eh), eh)) return r;
  if (eh[0] != 0x7F || eh[1] != 'E' || eh[2] != 'L' || eh[3] != 'F' || eh[4] != 2 /* 64-bit */ || eh[5] != 1 /* LE */)
    return r;
  std::uint16_t type = Get16(eh + 16);
  std::uint64_t shoff = Get64(eh + 0x28);
  std::uint16_t shentsize = Get16(eh + 0x3A);
  std::uint64_t shnum = Get16(eh + 0x3C);
  std::uint32_t shstrndx = Get16(eh + 0x3E);
  r.sharedObject = type == 3;
  if (type != 2 && type != 3) return r;
  if (shoff == 0) {  // no section table: a valid file without resources
    r.error = ERROR_SUCCESS;
    return r;
  }
  if (shentsize != 64 || shoff > fileSize) return r;
  std::uint8_t sh0[64];
  if (fileSize - shoff < 64 || !read(shoff, 64, sh0)) return r;
  if (shnum == 0) shnum = Get64(sh0 + 32);        // more sections than fit in the header field
  if (shstrndx == 0xFFFF) shstrndx = Get32(sh0 + 40);
  if (shnum == 0 || shnum > (fileSize - shoff) / 64 || shstrndx >= shnum) return r;

  auto section = [&](std::uint64_t i, std::uint8_t* out) { return read(shoff + 64 * i, 64, out); };
  std::uint8_t strh[64];
  if (!section(shstrndx, strh)) return r;
  std::uint64_t stroff = Get64(strh + 24), strsize = Get64(strh + 32);
  if (stroff > fileSize || strsize > fileSize - stroff || strsize > (16u << 20)) return r;
  std::vector<char> names(static_cast<size_t>(strsize));
  if (strsize && !read(stroff, static_cast<size_t>(strsize), names.data())) return r;

  const size_t nameLen = sizeof(vxres::kSectionName);  // with its terminator
  for (std::uint64_t i = 0; i < shnum; ++i) {
    std::uint8_t sh[64];
    if (!section(i, sh)) return r;
    std::uint32_t nameOff = Get32(sh);
    if (nameOff >= strsize || strsize - nameOff < nameLen ||
        std::memcmp(names.data() + nameOff, vxres::kSectionName, nameLen) != 0)
      continue;
    std::uint32_t shtype = Get32(sh + 4);
    std::uint64_t off = Get64(sh + 24), size = Get64(sh + 32);
    if (shtype == 8 /* SHT_NOBITS */ || off > fileSize || size > fileSize - off || size > kMaxSection) return r;
    r.sectionOffset = off;
    r.sectionSize = size;
    set.storage.reset(new std::uint64_t[(size + 7) / 8 + 1]());
    auto* base = reinterpret_cast<std::uint8_t*>(set.storage.get());
    if (size && !read(off, static_cast<size_t>(size), base)) return r;
    if (!ParseSection(base, size, set)) {
      set.entries.clear();
      set.storage.reset();
      return r;
    }
    r.hasSection = true;
    break;
  }
  r.error = ERROR_SUCCESS;
  return r;
}

ParseResult ParseModuleBytes(const void* data, std::size_t size, ResourceSet& set) {
  auto* bytes = static_cast<const std::uint8_t*>(data);
  return ParseModuleFile(
      [&](std::uint64_t off, std::size_t len, void* out) {
        if (off > size || len > size - off) return false;
        if (len) std::memcpy(out, bytes + off, len);
        return true;
      },
      size, set);
}

ParseResult ParseModuleHostFile(const std::filesystem::path& path, ResourceSet& set) {
  ParseResult r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.error = errno == EACCES ? ERROR_ACCESS_DENIED : errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_OPEN_FAILED;
    return r;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    r.error = ERROR_ACCESS_DENIED;
    return r;
  }
  r = ParseModuleFile(
      [fd](std::uint64_t off, std::size_t len, void* out) {
        auto* p = static_cast<char*>(out);
        while (len) {
          ssize_t n = ::pread(fd, p, len, static_cast<off_t>(off));
          if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
          }
          p += n;
          len -= static_cast<size_t>(n);
          off += static_cast<std::uint64_t>(n);
        }
        return true;
      },
      static_cast<std::uint64_t>(st.st_size), set);
  ::close(fd);
  return r;
}

}  // namespace plat::res
