// SHA-256, for the page hashes of the job record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace printersim {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t length);
  std::array<uint8_t, 32> digest();
  std::string hex();  // digest() in lower-case hexadecimal

 private:
  void block(const uint8_t* p);
  uint32_t h_[8];
  uint8_t buf_[64];
  size_t fill_ = 0;
  uint64_t total_ = 0;
};

}  // namespace printersim
