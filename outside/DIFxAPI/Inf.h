// Reading a driver package's INF: sections of lines, each a key and its comma-separated values,
// with %strings% replaced from [Strings].
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/base.h"

namespace difx {

// SetupAPI's answers for an INF it cannot read (customer bit and facility 0xE000).
inline constexpr DWORD kErrorBadSectionNameLine = 0xE0000001u;
inline constexpr DWORD kErrorSectionNameTooLong = 0xE0000002u;
inline constexpr DWORD kErrorWrongInfStyle = 0xE0000100u;

struct InfLine {
  std::u16string key;                // empty for a line without '='
  std::vector<std::u16string> values;
};

struct InfSection {
  std::u16string name;
  std::vector<InfLine> lines;
};

struct Inf {
  std::vector<InfSection> sections;
  const InfSection* Find(std::u16string_view name) const;  // case-insensitive
  // The first value of key in section, strings replaced; empty when missing.
  std::u16string Value(std::u16string_view section, std::u16string_view key) const;
  std::u16string Expand(std::u16string_view text) const;   // %name% from [Strings], %% is %
};

// One model line of a manufacturer's models section.
struct InfModel {
  std::u16string description;  // strings replaced
  std::u16string installSection;
  std::vector<std::u16string> ids;  // hardware id, then compatible ids
};

// Parses the file's bytes (UTF-16 with its byte-order mark, else single bytes). Fails with one of
// the errors above; a file without a [Version] signature of an NT INF is kErrorWrongInfStyle.
DWORD ParseInf(const std::uint8_t* data, std::size_t size, Inf* out);

// The models of every manufacturer, taken from the models section decorated for x64 when the
// manufacturer names one, else from the undecorated section.
std::vector<InfModel> Models(const Inf& inf);

bool SameText(std::u16string_view a, std::u16string_view b);

}  // namespace difx
