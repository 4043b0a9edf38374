/*
 * Computes the CRC eight bytes at a time, and joins the CRCs of two adjacent blocks without their
 * data. Both ways rest on the same tables, built once on first use and only read afterwards.
 * Joining treats the effect of a zero byte as a 16 by 16 bit matrix and raises it to the length of
 * the second block.
 */
#include "archivers/lzh/lzh_crc.h"

#include <array>
#include <cstring>

namespace lzh {

namespace {

struct CrcTables {
  uint16_t t[8][256];
  CrcTables() {
    for (int i = 0; i < 256; i++) {
      uint16_t c = static_cast<uint16_t>(i);
      for (int k = 0; k < 8; k++) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
      t[0][i] = c;
    }
    // Entry t[s][i] is t[0][i] after s more zero bytes, so each table builds on the one before.
    for (int i = 0; i < 256; i++)
      for (int s = 1; s < 8; s++) t[s][i] = static_cast<uint16_t>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
  }
};

const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

using Mat16 = std::array<uint16_t, 16>;  // column i: the image of bit i

uint16_t Apply(const Mat16& m, uint16_t v) {
  uint16_t r = 0;
  for (int i = 0; v; i++, v >>= 1)
    if (v & 1) r ^= m[i];
  return r;
}

Mat16 Compose(const Mat16& a, const Mat16& b) {  // a after b
  Mat16 c{};
  for (int i = 0; i < 16; i++) c[i] = Apply(a, b[i]);
  return c;
}

}  // namespace

uint16_t Crc16(uint16_t crc, const void* data, size_t n) {
  const auto& T = Tables().t;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n >= 8) {
    // The register is 16 bits wide, so it mixes only with the first two bytes; p[0] takes T[7]
    // because seven bytes follow it.
    uint16_t a = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
    crc = static_cast<uint16_t>(T[7][a & 0xFF] ^ T[6][a >> 8] ^ T[5][p[2]] ^ T[4][p[3]] ^ T[3][p[4]] ^ T[2][p[5]] ^
                                T[1][p[6]] ^ T[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n--) crc = static_cast<uint16_t>((crc >> 8) ^ T[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

uint16_t Crc16Combine(uint16_t crc_a, uint16_t crc_b, uint64_t len_b) {
  // The CRC is linear with initial value 0: crc(A|B) = Z^len(B) (crc(A)) xor crc(B), where Z is the
  // effect of one zero byte on the register.
  const auto& T = Tables().t;
  Mat16 z;
  for (int i = 0; i < 16; i++) {
    uint16_t c = static_cast<uint16_t>(1u << i);
    z[i] = static_cast<uint16_t>((c >> 8) ^ T[0][c & 0xFF]);
  }
  uint16_t v = crc_a;
  // Here z covers 1, 2, 4, ... zero bytes in turn. For len_b = 5 (binary 101) the steps for 1 and
  // 4 are applied and 2 is skipped.
  while (len_b) {
    if (len_b & 1) v = Apply(z, v);
    len_b >>= 1;
    if (len_b) z = Compose(z, z);
  }
  return static_cast<uint16_t>(v ^ crc_b);
}

}  // namespace lzh
