// The .reg text that "vxmachine reg export" writes and "reg import" reads: a header line, then
// [KEY] sections (or [-KEY] to delete a tree) each followed by "name"=data lines (@ for the default
// value; data "-" deletes the value). Data is "text", dword:XXXXXXXX, hex:bb,bb,... (REG_BINARY) or
// hex(T):bb,... for a value of type T; a line that ends in a backslash goes on in the next line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/base.h"

namespace vxmachine {

struct RegFileValue {
  std::u16string name;  // empty: the default value
  bool remove = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegFileKey {
  std::string path;  // as written, with its root name ("HKEY_LOCAL_MACHINE\SOFTWARE\...")
  bool remove = false;
  int line = 0;
  std::vector<RegFileValue> values;
};

struct RegFileError {
  int line = 0;  // 1-based; 0 for the file as a whole
  std::string message;
};

// Reads UTF-8 text (with or without a byte-order mark) or UTF-16LE text with its byte-order mark.
bool ParseRegFile(std::string_view text, std::vector<RegFileKey>& keys, RegFileError& error);

}  // namespace vxmachine
