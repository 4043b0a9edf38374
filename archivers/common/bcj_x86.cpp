#include "archivers/common/bcj_x86.h"

#include "archivers/common/byte_order.h"

namespace arc {
namespace {

// The operand's top byte of a near call or jump within 16 MiB either way.
bool NearTop(uint8_t b) { return b == 0x00 || b == 0xFF; }

}  // namespace

size_t X86Converter::Process(uint8_t* data, size_t n, uint64_t start) {
  if (n < 5) return 0;
  // An opcode byte that may sit inside a recent neighbour's operand is left alone, and the
  // conversion avoids results that the decoder would read differently: the same choices on both
  // sides, so decoding gives back what was encoded.
  static const bool kAllowed[8] = {true, true, true, false, true, false, false, false};
  static const unsigned kOperandByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};
  const size_t end = n - 4;  // an opcode needs its four operand bytes
  size_t i = 0;
  while (i < end) {
    if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const uint64_t pos = start + i;
    const uint64_t gap = seen_ ? pos - last_ : 4;
    seen_ = true;
    last_ = pos;
    if (gap > 3) {
      recent_ = 0;
    } else {
      recent_ = (recent_ << (gap - 1)) & 7;
      if (recent_ != 0 && (!kAllowed[recent_] || NearTop(data[i + 4 - kOperandByte[recent_]]))) {
        recent_ = ((recent_ << 1) & 7) | 1;
        ++i;
        continue;
      }
    }
    if (!NearTop(data[i + 4])) {
      recent_ = ((recent_ << 1) & 7) | 1;
      ++i;
      continue;
    }
    uint32_t src = Get32(data + i + 1);
    const uint32_t here = static_cast<uint32_t>(pos + 5);
    uint32_t dest;
    while (true) {
      dest = encode_ ? src + here : src - here;
      if (recent_ == 0) break;
      const unsigned bits = kOperandByte[recent_] * 8;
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
  return i;
}

void X86Filter(uint8_t* data, size_t n, bool encode) {
  X86Converter c(encode);
  c.Process(data, n, 0);
}

bool IsX86Code(const uint8_t* head, size_t n) {
  if (n >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[5] == 1) {
    // Little-endian ELF: an executable (2) or shared object (3); objects (1) are not linked yet and
    // their calls point nowhere.
    const unsigned type = Get16(head + 16), machine = Get16(head + 18);
    return (type == 2 || type == 3) && (machine == 3 || machine == 62);
  }
  if (n >= 64 && head[0] == 'M' && head[1] == 'Z') {
    const uint32_t pe = Get32(head + 60);
    if (pe > n - 6 || n < 6) return false;
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return false;
    const unsigned machine = Get16(head + pe + 4);
    return machine == 0x014C || machine == 0x8664;
  }
  return false;
}

}  // namespace arc
