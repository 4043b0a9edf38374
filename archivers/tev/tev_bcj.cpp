#include "archivers/tev/tev_bcj.h"

namespace arc::tev {
namespace {

// The operand's top byte of a near call or jump within 16 MiB either way.
bool NearTop(uint8_t b) { return b == 0x00 || b == 0xFF; }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void X86Filter(uint8_t* data, size_t n, bool encode) {
  if (n < 5) return;
  // `recent` has bit k set when the byte k + 1 places before the last E8/E9 looked at was an E8/E9
  // left alone. An opcode byte that may sit inside such a neighbour's operand is left alone too,
  // and the conversion avoids results that the decoder would read differently: the same choices
  // on both sides, so decoding gives back what was encoded.
  static const bool kAllowed[8] = {true, true, true, false, true, false, false, false};
  static const unsigned kOperandByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};
  unsigned recent = 0;
  size_t last = 0;
  bool seen = false;
  const size_t end = n - 4;  // an opcode needs its four operand bytes
  size_t i = 0;
  while (i < end) {
    if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const size_t gap = seen ? i - last : 4;
    seen = true;
    last = i;
    if (gap > 3) {
      recent = 0;
    } else {
      recent = (recent << (gap - 1)) & 7;
      if (recent != 0 && (!kAllowed[recent] || NearTop(data[i + 4 - kOperandByte[recent]]))) {
        recent = ((recent << 1) & 7) | 1;
        ++i;
        continue;
      }
    }
    if (!NearTop(data[i + 4])) {
      recent = ((recent << 1) & 7) | 1;
      ++i;
      continue;
    }
    uint32_t src = Le32(data + i + 1);
    const uint32_t here = static_cast<uint32_t>(i + 5);  // positions count from the block's start
    uint32_t dest;
    while (true) {
      dest = encode ? src + here : src - here;
      if (recent == 0) break;
      const unsigned bits = kOperandByte[recent] * 8;
      if (!NearTop(static_cast<uint8_t>(dest >> (24 - bits)))) break;
      src = dest ^ ((1u << (32 - bits)) - 1);
    }
    // Bit 24 decides the top byte, 00 or FF: the operand stays a near one.
    data[i + 4] = static_cast<uint8_t>(~(((dest >> 24) & 1) - 1));
    data[i + 3] = static_cast<uint8_t>(dest >> 16);
    data[i + 2] = static_cast<uint8_t>(dest >> 8);
    data[i + 1] = static_cast<uint8_t>(dest);
    i += 5;
  }
}

bool IsX86Code(const uint8_t* head, size_t n) {
  if (n >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[5] == 1) {
    // Little-endian ELF: an executable (2) or shared object (3); objects (1) are not linked yet and
    // their calls point nowhere.
    const unsigned type = head[16] | (head[17] << 8), machine = head[18] | (head[19] << 8);
    return (type == 2 || type == 3) && (machine == 3 || machine == 62);
  }
  if (n >= 64 && head[0] == 'M' && head[1] == 'Z') {
    const uint32_t pe = Le32(head + 60);
    if (pe > n - 6 || n < 6) return false;
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return false;
    const unsigned machine = head[pe + 4] | (head[pe + 5] << 8);
    return machine == 0x014C || machine == 0x8664;
  }
  return false;
}

}  // namespace arc::tev
