// The resource compiler's preprocessor and tokenizer: #include, #define (object-like macros),
// #undef, #if/#ifdef/#ifndef/#elif/#else/#endif, #pragma code_page and #error, over a script and
// its headers. Included C headers contribute only their directives, as the Windows resource
// compiler treats them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources/rc/rc.h"

namespace vxrc {

// A located error; the compiler turns it into "file:line: error: message".
struct RcError : std::runtime_error {
  RcError(std::string file, int line, const std::string& message)
      : std::runtime_error(message), file(std::move(file)), line(line) {}
  std::string file;
  int line;
};

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;     // identifier, punctuation ("|", "||"...) or the number's spelling
  std::int64_t value = 0;
  bool isLong = false;  // a number with an L suffix: a 32-bit item in data blocks
  std::u16string str;   // a string's characters after escapes
  bool wide = false;    // L"..."
  int file = 0;         // index into Preprocessed::files
  int line = 0;
};

struct Preprocessed {
  std::vector<Token> tokens;  // ends with one Tok::End
  std::vector<std::string> files;
  std::vector<std::filesystem::path> read;  // every file opened
};

// Throws RcError.
Preprocessed Preprocess(std::string_view text, const std::filesystem::path& path, const Options& options);

// Text of a narrow string in a script: UTF-8 when it is valid UTF-8, else code page 1252, unless a
// #pragma code_page chose one.
std::u16string DecodeNarrow(std::string_view bytes, int codePage);

}  // namespace vxrc
