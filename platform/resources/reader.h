// Reading the resource section of a module file (see format.h). Every length and offset in the
// file is checked against what is really there; a damaged file is refused, never trusted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win/base.h"

namespace plat::res {

struct Id {
  bool isString = false;
  WORD id = 0;
  std::u16string name;  // upper case
};

struct Entry {
  Id type;
  Id name;
  WORD language = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
};

struct ResourceSet {
  std::vector<Entry> entries;
  std::unique_ptr<std::uint64_t[]> storage;  // 8-byte aligned copy of the section
  bool IsEntry(const void* p) const {
    if (entries.empty()) return false;
    auto* e = static_cast<const Entry*>(p);
    return e >= entries.data() && e < entries.data() + entries.size();
  }
};

// Reads len bytes at offset; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t len, void* out)>;

struct ParseResult {
  DWORD error = ERROR_SUCCESS;  // ERROR_BAD_EXE_FORMAT when the file is not a sound 64-bit ELF
  bool sharedObject = false;    // an ELF shared object (ET_DYN)
  bool hasSection = false;
  std::uint64_t sectionOffset = 0;  // where the resource section lies in the file
  std::uint64_t sectionSize = 0;
};

// Parses an ELF file of fileSize bytes into set (empty when the file has no resource section).
ParseResult ParseModuleFile(const ReadAt& read, std::uint64_t fileSize, ResourceSet& set);
// The same over bytes in memory (the fuzzer and tests).
ParseResult ParseModuleBytes(const void* data, std::size_t size, ResourceSet& set);
// The same over a host file; ERROR_FILE_NOT_FOUND / ERROR_ACCESS_DENIED when it cannot be opened.
ParseResult ParseModuleHostFile(const std::filesystem::path& path, ResourceSet& set);

}  // namespace plat::res
