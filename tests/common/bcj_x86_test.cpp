// The x86 branch filter given a stream in pieces (as the 7z and xz readers give it) decodes to what
// the whole-block filter encoded, wherever the pieces end: an opcode and its operand split across
// two pieces, and neighbours within four bytes of each other that decide each other's conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "archivers/common/bcj_x86.h"

namespace {

// Code-like bytes: many E8/E9 opcodes, close together at times, with near operands (00 or FF top).
std::vector<uint8_t> CodeLike(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned r = rng() % 16;
    v[i] = r < 3 ? 0xE8 : r == 3 ? 0xE9 : r < 6 ? 0x00 : r == 6 ? 0xFF : static_cast<uint8_t>(rng());
  }
  return v;
}

// Decodes by X86Converter in pieces of the sizes `sizes` gives, each time carrying the bytes not
// final yet to the front of the next piece, as a stream reader does.
std::vector<uint8_t> DecodeInPieces(const std::vector<uint8_t>& enc, const std::function<size_t()>& sizes) {
  arc::X86Converter conv(false);
  std::vector<uint8_t> out, pending;
  size_t pos = 0;
  uint64_t start = 0;
  while (pos < enc.size()) {
    const size_t k = std::min(sizes(), enc.size() - pos);
    pending.insert(pending.end(), enc.begin() + pos, enc.begin() + pos + k);
    pos += k;
    const size_t done = conv.Process(pending.data(), pending.size(), start);
    out.insert(out.end(), pending.begin(), pending.begin() + done);
    pending.erase(pending.begin(), pending.begin() + done);
    start += done;
  }
  out.insert(out.end(), pending.begin(), pending.end());  // the stream's last bytes stay as they are
  return out;
}

TEST(X86Filter, PiecesOfAnySizeDecodeLikeTheWholeBlock) {
  const std::vector<uint8_t> plain = CodeLike(200000, 7);
  std::vector<uint8_t> enc = plain;
  arc::X86Filter(enc.data(), enc.size(), true);
  ASSERT_NE(enc, plain);
  std::mt19937 rng(11);
  const std::function<size_t()> kinds[] = {
      [] { return size_t{1}; },
      [] { return size_t{5}; },
      [] { return size_t{65536}; },
      [&rng] { return size_t{1} + rng() % 37; },
  };
  for (const auto& sizes : kinds) EXPECT_EQ(DecodeInPieces(enc, sizes), plain);
}

}  // namespace
