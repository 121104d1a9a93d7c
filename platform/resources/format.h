// The resource section that the resource compiler writes into a library or program and that the
// module functions read back: one or more blobs in the ELF section ".vxrsrc", each a header, a
// table of entries and the entries' data. Every integer is little-endian; every offset is from the
// start of its blob; data and strings are 8-byte aligned so that templates can be read in place.
#pragma once

#include <cstdint>

namespace vxres {

inline constexpr char kSectionName[] = ".vxrsrc";
inline constexpr char kMagic[4] = {'V', 'X', 'R', 'S'};
inline constexpr std::uint32_t kVersion = 1;

// A type or name below 0x10000 is an integer id; one with kNameFlag set is the offset of a name:
// a 16-bit count of UTF-16 units followed by the units (upper case, as the compiler stores them).
inline constexpr std::uint32_t kNameFlag = 0x80000000u;

struct BlobHeader {
  char magic[4];
  std::uint32_t version;
  std::uint32_t size;   // of the whole blob, a multiple of 8
  std::uint32_t count;  // entries that follow the header
};

struct BlobEntry {
  std::uint32_t type;
  std::uint32_t name;
  std::uint32_t language;
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t reserved;
};

static_assert(sizeof(BlobHeader) == 16 && sizeof(BlobEntry) == 24);

}  // namespace vxres
