// CRC-16 as LHA uses it (polynomial 0x8005 reflected, initial value 0, no final xor).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzh {

uint16_t Crc16(uint16_t crc, const void* data, size_t n);
// The CRC of A followed by B, from crc(A), crc(B) and the length of B.
uint16_t Crc16Combine(uint16_t crc_a, uint16_t crc_b, uint64_t len_b);

}  // namespace lzh
