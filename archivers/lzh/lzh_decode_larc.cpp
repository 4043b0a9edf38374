#include "archivers/lzh/lzh_decode_larc.h"

namespace lzh::decode {

// LArc -lzs-: a 2 KiB ring, one flag bit, then an 8-bit literal or an 11-bit ring position and a
// 4-bit length (2..17).
DecodeStatus DecodeLzs(BitIn& in, Window& w) {
  constexpr uint32_t kMask = 2047;
  w.SetRingBase(static_cast<uint32_t>((2048 - 17) - (w.produced() & kMask)));
  while (!w.done()) {
    if (in.Get(1)) {
      w.Put(static_cast<uint8_t>(in.Get(8)));
    } else {
      uint32_t pos = in.Get(11);
      uint32_t len = in.Get(4) + 2;
      w.CopyRing(pos, kMask, len);
    }
    if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
    if (!w.MaybeFlush()) return DecodeStatus::kStopped;
  }
  return w.Flush() ? DecodeStatus::kOk : DecodeStatus::kStopped;
}

// LArc -lz5-: a 4 KiB ring filled with a fixed pattern, flag bytes (low bit first), literal bytes
// and two-byte references (12-bit ring position, 4-bit length 3..18).
DecodeStatus DecodeLz5(BitIn& in, Window& w) {
  constexpr uint32_t kMask = 4095;
  // The pattern goes into the ring slots 0..4095 just before the start; the first byte decoded
  // lands in slot 4096 - 18.
  uint8_t* buf = w.data();
  uint64_t start = w.produced();
  auto slot = [&](uint32_t s) -> uint8_t& {
    // ring slot s holds the byte ((4078 - s) mod 4096) positions before the start
    uint32_t back = (4078 - s) & kMask;
    if (back == 0) back = 4096;
    return buf[(start - back) & Window::kMask];
  };
  uint32_t s = 0;
  for (int i = 0; i < 256; i++)
    for (int j = 0; j < 13; j++) slot(s++) = static_cast<uint8_t>(i);
  for (int i = 0; i < 256; i++) slot(s++) = static_cast<uint8_t>(i);
  for (int i = 0; i < 256; i++) slot(s++) = static_cast<uint8_t>(255 - i);
  for (int i = 0; i < 128; i++) slot(s++) = 0;
  while (s < 4078) slot(s++) = ' ';
  while (s < 4096) slot(s++) = 0;
  w.SetRingBase(static_cast<uint32_t>((4096 - 18) - (start & kMask)));
  while (!w.done()) {
    uint32_t flags = in.Get(8);
    for (int b = 0; b < 8 && !w.done(); b++, flags >>= 1) {
      if (flags & 1) {
        w.Put(static_cast<uint8_t>(in.Get(8)));
      } else {
        uint32_t b1 = in.Get(8), b2 = in.Get(8);
        uint32_t pos = b1 | ((b2 & 0xF0) << 4);
        uint32_t len = (b2 & 0x0F) + 3;
        w.CopyRing(pos, kMask, len);
      }
    }
    if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
    if (!w.MaybeFlush()) return DecodeStatus::kStopped;
  }
  return w.Flush() ? DecodeStatus::kOk : DecodeStatus::kStopped;
}

}  // namespace lzh::decode
