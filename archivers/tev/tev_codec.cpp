/*
 * Turns raw blocks into stored bytes and back, with the returned method telling DecodeBlock which
 * path undoes the work. EncodeDataBlock picks the codec: deflate goes straight to EncodeBlock,
 * while LZMA runs only after LooksIncompressible has failed to rule the block out. Every encoder
 * falls back to a plain copy when nothing is gained, so a stored block has equal stored and raw
 * sizes. No state is kept between calls.
 */
#include "archivers/tev/tev_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>
#include <vector>

namespace arc::tev {

Method EncodeBlock(const uint8_t* raw, size_t n, int level, std::string* out) {
  out->clear();
  z_stream zs{};
  if (level > 0 && n > 0 && deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
    // Only output smaller than the input is worth keeping: give deflate exactly that much room.
    out->resize(n);
    zs.next_in = const_cast<Bytef*>(raw);
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = reinterpret_cast<Bytef*>(out->data());
    // One byte short of n, so a stream that would only break even cannot reach Z_STREAM_END and
    // the block is stored; a one-byte block gets no room at all.
    zs.avail_out = static_cast<uInt>(n - 1);
    int rc = deflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    deflateEnd(&zs);
    if (rc == Z_STREAM_END && produced < n) {
      out->resize(produced);
      out->shrink_to_fit();  // blocks wait for their turn to be written: keep only what they need
      return kDeflate;
    }
  }
  // Also reached at level 0, for empty input and when deflate cannot be set up; assign replaces
  // whatever a failed attempt left in *out.
  out->assign(reinterpret_cast<const char*>(raw), n);
  return kStored;
}

bool LooksIncompressible(const uint8_t* raw, size_t n) {
  if (n < 4096) return false;  // small blocks are cheap to simply try
  // A block of 1 MiB must promise 16384 bytes, from repeats and statistics together.
  const size_t target = n / 64;
  // Repeats: bytes covered by matches of 8 bytes or more found through a hash of every position.
  constexpr unsigned kHashBits = 18;
  std::vector<uint32_t> last(size_t{1} << kHashBits, UINT32_MAX);
  uint64_t matched = 0;
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t v;
    std::memcpy(&v, raw + i, 8);
    const size_t h = static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
    const uint32_t cand = last[h];
    last[h] = static_cast<uint32_t>(i);
    // The complement differs from v, so an empty slot can never pass for a match; a hash collision
    // is caught by the same comparison.
    uint64_t w = ~v;
    if (cand != UINT32_MAX) std::memcpy(&w, raw + cand, 8);
    if (w == v) {
      size_t len = 8;
      while (i + len < n && raw[cand + len] == raw[i + len]) ++len;
      matched += len;
      if (matched >= target) return false;
      // Positions inside the match are not hashed, which keeps long repeats cheap.
      i += len;
    } else {
      ++i;
    }
  }
  // Byte statistics: what an order-0 coder would save on 64 KiB pieces.
  constexpr size_t kPiece = 64 * 1024;
  double saved_bits = 0;
  for (size_t at = 0; at < n; at += kPiece) {
    const size_t len = std::min(kPiece, n - at);
    uint32_t count[256] = {};
    for (size_t k = 0; k < len; ++k) ++count[raw[at + k]];
    double bits = 0;
    for (uint32_t c : count) {
      // Two values equally frequent in a full piece cost 1 bit per byte: 8 KiB instead of 64,
      // saving 56 KiB.
      if (c != 0) bits -= c * std::log2(static_cast<double>(c) / static_cast<double>(len));
    }
    saved_bits += 8.0 * static_cast<double>(len) - bits;
  }
  return matched + static_cast<uint64_t>(saved_bits / 8) < target;
}

Method EncodeDataBlock(const uint8_t* raw, size_t n, const BlockCodec& codec, const LzmaProgress& progress,
                       std::string* out, bool* stopped) {
  *stopped = false;
  if (codec.method == kDeflate) return EncodeBlock(raw, n, codec.deflate_level, out);
  if (codec.method == kLzma && !LooksIncompressible(raw, n)) {
    switch (LzmaEncodeBlock(raw, n, codec.lzma, progress, out)) {
      case LzmaResult::kOk: return kLzma;
      case LzmaResult::kStopped:
        *stopped = true;
        out->clear();
        return kStored;
      // Running out of memory is raised to the caller, not hidden as a stored block.
      case LzmaResult::kNoMemory: throw std::bad_alloc();
      case LzmaResult::kNotSmaller: break;
    }
  }
  out->assign(reinterpret_cast<const char*>(raw), n);
  return kStored;
}

bool DecodeBlock(uint8_t method, const uint8_t* stored, size_t stored_size, uint8_t* raw, size_t raw_size,
                 const DecodeReady& ready) {
  if (method == kStored) {
    if (stored_size != raw_size) return false;
    std::memcpy(raw, stored, raw_size);
    return true;
  }
  if (method == kLzma) return LzmaDecodeBlock(stored, stored_size, raw, raw_size, ready);
  if (method != kDeflate) return false;
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(stored);
  zs.avail_in = static_cast<uInt>(stored_size);
  zs.next_out = raw;
  zs.avail_out = static_cast<uInt>(raw_size);
  int rc = inflate(&zs, Z_FINISH);
  // The stream must end, fill raw exactly and leave no input over; a longer one stops at avail_out
  // without Z_STREAM_END.
  bool ok = rc == Z_STREAM_END && zs.total_out == raw_size && zs.avail_in == 0;
  inflateEnd(&zs);
  return ok;
}

}  // namespace arc::tev
