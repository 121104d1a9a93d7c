// An INF file as SetupAPI reads it for device installation: sections of lines, each a key and its
// comma-separated values, %strings% replaced from [Strings], and the models of its manufacturers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/base.h"

namespace devices {

struct InfLine {
  std::u16string key;  // empty for a line without '='
  std::vector<std::u16string> values;
};

struct InfSection {
  std::u16string name;
  std::vector<InfLine> lines;
};

struct InfModel {
  std::u16string manufacturer;  // strings replaced
  std::u16string description;   // strings replaced
  std::u16string installSection;
  std::vector<std::u16string> ids;  // hardware id, then compatible ids
};

struct InfFile {
  std::vector<InfSection> sections;
  const InfSection* Find(std::u16string_view name) const;  // case-insensitive
  // The first value of key in section, strings replaced; empty when missing.
  std::u16string Value(std::u16string_view section, std::u16string_view key) const;
  std::u16string Expand(std::u16string_view text) const;  // %name% from [Strings], %% is %
  // Every manufacturer's models, from its section decorated for x64 when it names one.
  std::vector<InfModel> Models() const;
};

// Largest INF read.
inline constexpr std::size_t kMaxInfBytes = 8u << 20;

// Parses an INF's bytes (UTF-16 with its byte-order mark, UTF-8 with its mark, else the ANSI code
// page). Sections of the same name are one section, their lines in file order. ERROR_SUCCESS, or
// the SetupAPI error a malformed or non-NT INF gets; errorLine (when given) gets the 1-based line
// of a syntax error, else 0.
DWORD ParseInf(const std::uint8_t* data, std::size_t size, InfFile* out, unsigned* errorLine = nullptr);

// An INF file's bytes: ERROR_FILE_NOT_FOUND for a missing file or folder, ERROR_NOT_ENOUGH_MEMORY
// beyond kMaxInfBytes, else the file system's error.
DWORD ReadInfBytes(const std::u16string& path, std::vector<std::uint8_t>* out);

}  // namespace devices
