// The project's resource compiler: a subset of the .rc language compiled into the binary resource
// forms Windows uses, then into the blob that is embedded in a module (see ../format.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vxrc {

// A resource type or name: an integer id or an upper-case string.
struct ResId {
  bool isString = false;
  std::uint16_t id = 0;
  std::u16string name;
  static ResId Id(std::uint16_t v) { ResId r; r.id = v; return r; }
  static ResId Name(std::u16string n) { ResId r; r.isString = true; r.name = std::move(n); return r; }
  bool operator==(const ResId&) const = default;
};

struct Resource {
  ResId type;
  ResId name;
  std::uint16_t language = 0;
  std::vector<std::uint8_t> data;
};

struct Options {
  std::vector<std::filesystem::path> includeDirs;
  std::vector<std::pair<std::string, std::string>> defines;  // name, value
  // When false, #include and file resources (BITMAP "x.bmp"...) are errors: for scripts from
  // untrusted places such as the fuzzer.
  bool allowFiles = true;
  // Language of resources before the first LANGUAGE statement (English, United States, as the
  // Windows compiler assumes).
  std::uint16_t language = 0x0409;
};

struct Result {
  bool ok = false;
  std::string error;  // "file:line: error: message" on failure
  std::vector<Resource> resources;
  std::vector<std::filesystem::path> files;  // every file read (the script, headers, bitmaps...)
};

Result CompileFile(const std::filesystem::path& script, const Options& options);
// Compiles text as though it were the file at path (for messages and relative file names).
Result CompileText(std::string_view text, const std::filesystem::path& path, const Options& options);

// The blob of a set of resources (format.h). Resources are sorted by type, name and language.
std::vector<std::uint8_t> WriteBlob(std::vector<Resource> resources);

}  // namespace vxrc
