// SHA-256, to know two files for copies of one another without comparing them byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace arc {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t n);
  std::array<uint8_t, 32> Final();

 private:
  void Compress(const uint8_t* block);
  uint32_t h_[8];
  uint8_t buf_[64];
  size_t used_ = 0;
  uint64_t length_ = 0;
};

}  // namespace arc
