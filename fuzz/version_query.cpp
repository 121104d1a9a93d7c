// Version records of any bytes, as GetFileVersionInfo hands them out: VerQueryValue stays inside
// the record's own length whatever its nodes claim.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "win/kernel/module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first bytes choose the query path; the rest is the record.
  std::size_t pathLen = data[0] % 64;
  if (size < 1 + pathLen + 2) return 0;
  std::u16string path;
  for (std::size_t i = 0; i < pathLen; ++i) path.push_back(data[1 + i] % 3 == 0 ? u'\\' : static_cast<char16_t>(u'A' + data[1 + i] % 26));
  std::vector<std::uint8_t> record(data + 1 + pathLen, data + size);
  WORD len;
  std::memcpy(&len, record.data(), 2);
  if (len > record.size()) return 0;  // GetFileVersionInfo never hands out a record longer than its buffer
  record.resize(len < 6 ? 6 : len);
  LPVOID p;
  UINT n;
  if (VerQueryValueW(record.data(), path.c_str(), &p, &n)) {
    auto* b = static_cast<std::uint8_t*>(p);
    if (b < record.data() || b > record.data() + record.size()) __builtin_trap();
  }
  return 0;
}
