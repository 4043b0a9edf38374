// What every decoder reads and writes through: the bit input, canonical Huffman tables and the
// output window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "archivers/common/scratch.h"
#include "archivers/lzh/lzh_method.h"

namespace lzh::decode {

// MSB-first bit input over at most `packed` bytes; past the end it gives zero bits and counts them.
class BitIn {
 public:
  BitIn(const ReadFn& read, uint64_t packed) : read_(read), left_(packed) {}

  void Refill() {
    if (end_ - pos_ >= 8 && count_ <= 56) {
      // Whole bytes at once from the buffer.
      uint64_t v = 0;
      for (int k = 0; k < 8; k++) v = (v << 8) | buf_[pos_ + k];
      int take = (64 - count_) >> 3;
      int used = count_ + take * 8;  // <= 64
      uint64_t add = v >> count_;
      if (used < 64) add &= ~((uint64_t{1} << (64 - used)) - 1);
      bits_ |= add;
      count_ = used;
      pos_ += static_cast<size_t>(take);
      return;
    }
    while (count_ <= 56) {
      bits_ |= static_cast<uint64_t>(NextByte()) << (56 - count_);
      count_ += 8;
    }
  }
  uint32_t Peek16() {
    if (count_ < 16) Refill();
    return static_cast<uint32_t>(bits_ >> 48);
  }
  void Skip(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    if (count_ < n) Refill();
    uint32_t v = static_cast<uint32_t>(bits_ >> (64 - n));
    Skip(n);
    return v;
  }
  // True once the decoder has taken more than a few bytes beyond the member's end (damaged data).
  bool Exhausted() const { return static_cast<int64_t>(past_end_) * 8 - count_ > 64 || read_error_; }
  bool read_error() const { return read_error_; }

 private:
  uint8_t NextByte() {
    if (pos_ == end_) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(buf_), left_));
      int64_t got = want ? read_(buf_, want) : 0;
      if (got < 0) {
        read_error_ = true;
        got = 0;
      }
      left_ -= static_cast<uint64_t>(got);
      if (got == 0) {
        left_ = 0;
        past_end_++;
        return 0;
      }
      pos_ = 0;
      end_ = static_cast<size_t>(got);
    }
    return buf_[pos_++];
  }

  const ReadFn& read_;
  uint64_t left_;
  uint8_t buf_[1 << 15];
  size_t pos_ = 0, end_ = 0;
  uint64_t bits_ = 0;
  int count_ = 0;
  uint32_t past_end_ = 0;
  bool read_error_ = false;
};

// Canonical Huffman decoding: shorter codes are numerically smaller; within one length, symbols in
// index order (the convention of every LHA encoder).
class Huffman {
 public:
  static constexpr int kFast = 10;

  void SetSingle(int sym) {
    single_ = true;
    sym_ = sym;
  }
  bool Build(const uint8_t* lens, int n) {
    single_ = false;
    uint16_t count[17] = {};
    for (int i = 0; i < n; i++) {
      if (lens[i] > 16) return false;
      count[lens[i]]++;
    }
    count[0] = 0;
    int left = 1;
    for (int l = 1; l <= 16; l++) {
      left = (left << 1) - count[l];
      if (left < 0) return false;  // over-subscribed
    }
    int index = 0;
    for (int l = 1; l <= 16; l++) {
      count_[l] = count[l];
      offset_[l] = static_cast<uint16_t>(index);
      index += count[l];
    }
    first_[1] = 0;
    for (int l = 2; l <= 16; l++) first_[l] = (first_[l - 1] + count_[l - 1]) << 1;
    uint16_t next[17];
    for (int l = 1; l <= 16; l++) next[l] = offset_[l];
    for (int i = 0; i < n; i++)
      if (lens[i]) sorted_[next[lens[i]]++] = static_cast<uint16_t>(i);
    std::fill(std::begin(fast_), std::end(fast_), 0xFFFF);
    for (int l = 1; l <= kFast; l++) {
      for (int k = 0; k < count_[l]; k++) {
        uint32_t c = first_[l] + k;
        uint32_t lo = c << (kFast - l), hi = (c + 1) << (kFast - l);
        uint16_t e = static_cast<uint16_t>((l << 12) | sorted_[offset_[l] + k]);
        for (uint32_t x = lo; x < hi; x++) fast_[x] = e;
      }
    }
    return true;
  }
  // The next symbol, or -1 for a code that is not in the table.
  int Decode(BitIn& in) const {
    if (single_) return sym_;
    uint32_t peek = in.Peek16();
    uint16_t e = fast_[peek >> (16 - kFast)];
    if (e != 0xFFFF) {
      in.Skip(e >> 12);
      return e & 0xFFF;
    }
    for (int l = kFast + 1; l <= 16; l++) {
      uint32_t c = peek >> (16 - l);
      if (c - first_[l] < count_[l]) {
        in.Skip(l);
        return sorted_[offset_[l] + c - first_[l]];
      }
    }
    return -1;
  }

 private:
  bool single_ = true;
  int sym_ = 0;
  uint32_t first_[17] = {};
  uint16_t count_[17] = {}, offset_[17] = {};
  uint16_t sorted_[kNC] = {};
  uint16_t fast_[1 << kFast];
};

// The window: every decoder writes through it; full halves are handed on.
class Window {
 public:
  static constexpr uint32_t kSize = 1u << 17;
  static constexpr uint32_t kMask = kSize - 1;

  Window(const WriteFn& write, uint64_t original, uint8_t fill) : write_(write), left_(original) {
    mem_.Reset(kSize + 8);
    buf_ = mem_.get();
    std::memset(buf_, fill, kSize + 8);
  }
  uint8_t* data() { return buf_; }
  bool done() const { return left_ == 0; }
  uint64_t produced() const { return pos_; }

  void Put(uint8_t c) {
    buf_[pos_ & kMask] = c;
    pos_++;
    left_--;
  }
  // Copies `len` bytes from `dist` back (dist >= 1); clipped at the member's end.
  void Copy(uint32_t dist, uint32_t len) {
    if (len > left_) len = static_cast<uint32_t>(left_);
    uint64_t from = pos_ - dist;
    uint32_t d = static_cast<uint32_t>(pos_ & kMask), f = static_cast<uint32_t>(from & kMask);
    if (dist >= 8 && d + len <= kSize && f + len <= kSize) {
      // 8 bytes at a time: with dist >= 8 no chunk reads what it writes. The last chunk may write up
      // to 7 bytes past the copy: into the slack or into slots not yet written (a window ago).
      uint8_t* dp = buf_ + d;
      const uint8_t* sp = buf_ + f;
      for (uint32_t k = 0; k < len; k += 8) std::memcpy(dp + k, sp + k, 8);
    } else {
      for (uint32_t k = 0; k < len; k++) buf_[(pos_ + k) & kMask] = buf_[(from + k) & kMask];
    }
    pos_ += len;
    left_ -= len;
  }
  // Copies from an absolute position of an LArc ring (the ring being the last `ring` bytes).
  void CopyRing(uint32_t ring_pos, uint32_t ring_mask, uint32_t len) {
    if (len > left_) len = static_cast<uint32_t>(left_);
    for (uint32_t k = 0; k < len; k++) {
      uint32_t src = (ring_pos + k) & ring_mask;
      // Position in our window of the ring slot `src`: the ring slot of pos_ is ring_base_ + pos_.
      uint32_t cur = static_cast<uint32_t>((ring_base_ + pos_) & ring_mask);
      uint32_t back = (cur - src) & ring_mask;
      if (back == 0) back = ring_mask + 1;
      buf_[pos_ & kMask] = buf_[(pos_ - back) & kMask];
      pos_++;
      left_--;
    }
  }
  void SetRingBase(uint32_t base) { ring_base_ = base; }

  bool MaybeFlush() {
    if (pos_ - flushed_ >= (1u << 15)) return Flush();
    return true;
  }
  bool Flush() {
    while (flushed_ < pos_) {
      uint32_t at = static_cast<uint32_t>(flushed_ & kMask);
      uint64_t n = std::min<uint64_t>(pos_ - flushed_, kSize - at);
      if (!write_(buf_ + at, static_cast<size_t>(n))) return false;
      flushed_ += n;
    }
    return true;
  }

 private:
  const WriteFn& write_;
  arc::Scratch mem_;  // kept for the next member: a fresh one is dear under Wine
  uint8_t* buf_ = nullptr;
  uint64_t pos_ = kSize;  // starts one window in, so that "before the start" reads the fill bytes
  uint64_t flushed_ = kSize;
  uint64_t left_;
  uint32_t ring_base_ = 0;
};

}  // namespace lzh::decode
