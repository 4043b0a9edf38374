// Numbers as every format here stores them: little-endian, read from and written to bytes of any
// alignment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arc {

inline uint16_t Get16(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const void* at) {
  const auto* p = static_cast<const uint8_t*>(at);
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

inline void Put16(void* at, uint16_t v) {
  auto* p = static_cast<uint8_t*>(at);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(void* at, uint32_t v) {
  auto* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(void* at, uint64_t v) {
  auto* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appending to the bytes of a record being built (a std::string or a std::vector<uint8_t>).
template <typename Bytes>
void Append16(Bytes* out, uint16_t v) {
  uint8_t b[2];
  Put16(b, v);
  out->insert(out->end(), b, b + 2);
}
template <typename Bytes>
void Append32(Bytes* out, uint32_t v) {
  uint8_t b[4];
  Put32(b, v);
  out->insert(out->end(), b, b + 4);
}
template <typename Bytes>
void Append64(Bytes* out, uint64_t v) {
  uint8_t b[8];
  Put64(b, v);
  out->insert(out->end(), b, b + 8);
}

}  // namespace arc
