#include "bzip2_source.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archivers/common/errors.h"

namespace tar {

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359ULL, kEndMagic = 0x177245385090ULL;
constexpr int kMaxGroups = 6, kGroupSize = 50, kMaxCodeLength = 20, kMaxAlpha = 258;
constexpr uint32_t kMaxSelectorsKept = 18002;

// The CRC bzip2 uses: polynomial 0x04C11DB7 taken most significant bit first.
struct CrcTable {
  std::array<uint32_t, 256> t{};
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
  }
};
const CrcTable kCrc;

inline uint32_t CrcByte(uint32_t crc, uint8_t b) { return (crc << 8) ^ kCrc.t[(crc >> 24) ^ b]; }

// A canonical Huffman code from its lengths, decoded a bit at a time: count[len] codes of each
// length, the symbols sorted by length then value.
struct Code {
  uint16_t count[kMaxCodeLength + 1] = {};
  uint16_t symbol[kMaxAlpha] = {};
  bool Build(const uint8_t* lengths, int n) {
    std::memset(count, 0, sizeof count);
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    // No length may be oversubscribed (more codes than its bits hold).
    int left = 1;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      left <<= 1;
      left -= count[len];
      if (left < 0) return false;
    }
    uint16_t offs[kMaxCodeLength + 2] = {};
    for (int len = 1; len <= kMaxCodeLength; ++len) offs[len + 1] = offs[len] + count[len];
    for (int i = 0; i < n; ++i) symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
  }
};

}  // namespace

bool Bzip2Source::Bits(int n, uint32_t* out) {
  while (bitcount_ < n) {
    if (pos_ == len_) {
      pos_ = 0;
      len_ = input_error_ ? 0 : in_.Read(buf_, sizeof buf_);
      if (len_ == 0) {
        if (in_.Error()) input_error_ = true;
        return false;
      }
    }
    bitbuf_ = (bitbuf_ << 8) | buf_[pos_++];
    bitcount_ += 8;
  }
  bitcount_ -= n;
  *out = static_cast<uint32_t>((bitbuf_ >> bitcount_) & ((1ULL << n) - 1));
  return true;
}

// The stream's signature "BZh1".."BZh9". kOk, kErrNotArchive (first) or a kEnd mark.
int Bzip2Source::StreamHeader(bool first) {
  // A stream begins on a byte: the bits left of the last one are its end's padding.
  bitcount_ -= bitcount_ % 8;
  uint32_t b;
  if (!Bits(8, &b)) {
    if (input_error_) return in_.Error();
    return first ? arc::kErrNotArchive : -1;
  }
  if (!first && b == 0) {
    // Zeros after the last stream (a padded file) end it.
    for (;;) {
      if (!Bits(8, &b)) return input_error_ ? in_.Error() : -1;
      if (b != 0) return arc::kErrDamaged;
    }
  }
  uint32_t z, h, level;
  if (b != 'B' || !Bits(8, &z) || z != 'Z' || !Bits(8, &h) || h != 'h' || !Bits(8, &level) || level < '1' ||
      level > '9')
    return input_error_ ? in_.Error() : (first ? arc::kErrNotArchive : arc::kErrDamaged);
  block_size_ = (level - '0') * 100000;
  combined_ = 0;
  return arc::kOk;
}

int Bzip2Source::NextBlock() {
  uint32_t hi, lo;
  if (!Bits(24, &hi) || !Bits(24, &lo)) return input_error_ ? in_.Error() : arc::kErrDamaged;
  const uint64_t magic = (static_cast<uint64_t>(hi) << 24) | lo;
  uint32_t crc;
  if (!Bits(16, &hi) || !Bits(16, &lo)) return input_error_ ? in_.Error() : arc::kErrDamaged;
  crc = (hi << 16) | lo;
  if (magic == kEndMagic) {
    if (crc != combined_) return arc::kErrCrc;
    int rc = StreamHeader(false);
    if (rc == -1) {
      state_ = State::kDone;
      return arc::kOk;
    }
    return rc;
  }
  if (magic != kBlockMagic) return arc::kErrDamaged;
  block_crc_ = crc;
  int rc = DecodeBlock();
  if (rc != arc::kOk) return rc;
  state_ = State::kOutput;
  return arc::kOk;
}

int Bzip2Source::DecodeBlock() {
  auto cut = [&] { return input_error_ ? in_.Error() : arc::kErrDamaged; };
  uint32_t v;
  if (!Bit(&v)) return cut();
  if (v) return arc::kErrUnsupported;  // randomised blocks: written only by versions of the 1990s
  if (!Bits(24, &orig_ptr_)) return cut();

  // The bytes the block uses: 16 groups of 16.
  uint8_t seq_to_byte[256];
  int in_use = 0;
  uint32_t groups_used;
  if (!Bits(16, &groups_used)) return cut();
  for (int i = 0; i < 16; ++i) {
    if (!(groups_used & (0x8000u >> i))) continue;
    uint32_t bits;
    if (!Bits(16, &bits)) return cut();
    for (int j = 0; j < 16; ++j)
      if (bits & (0x8000u >> j)) seq_to_byte[in_use++] = static_cast<uint8_t>(i * 16 + j);
  }
  if (in_use == 0) return arc::kErrDamaged;
  const int alpha = in_use + 2;

  uint32_t n_groups, n_selectors;
  if (!Bits(3, &n_groups) || !Bits(15, &n_selectors)) return cut();
  if (n_groups < 2 || n_groups > kMaxGroups || n_selectors == 0) return arc::kErrDamaged;
  // The selectors, move-to-front coded in unary; those past the most a block can use are read and
  // dropped, as the reference decoder does.
  std::vector<uint8_t> selectors(std::min(n_selectors, kMaxSelectorsKept));
  uint8_t mtf_groups[kMaxGroups];
  for (int i = 0; i < kMaxGroups; ++i) mtf_groups[i] = static_cast<uint8_t>(i);
  for (uint32_t i = 0; i < n_selectors; ++i) {
    uint32_t j = 0;
    for (;;) {
      if (!Bit(&v)) return cut();
      if (!v) break;
      if (++j >= n_groups) return arc::kErrDamaged;
    }
    uint8_t g = mtf_groups[j];
    std::memmove(mtf_groups + 1, mtf_groups, j);
    mtf_groups[0] = g;
    if (i < selectors.size()) selectors[i] = g;
  }

  // The code lengths of each group, delta coded.
  Code codes[kMaxGroups];
  for (uint32_t g = 0; g < n_groups; ++g) {
    uint8_t lengths[kMaxAlpha];
    uint32_t len;
    if (!Bits(5, &len)) return cut();
    for (int s = 0; s < alpha; ++s) {
      for (;;) {
        if (len < 1 || len > kMaxCodeLength) return arc::kErrDamaged;
        if (!Bit(&v)) return cut();
        if (!v) break;
        if (!Bit(&v)) return cut();
        len += v ? -1 : 1;
      }
      lengths[s] = static_cast<uint8_t>(len);
    }
    if (!codes[g].Build(lengths, alpha)) return arc::kErrDamaged;
  }

  // The symbols: runs of the front byte (RUNA, RUNB in bijective base 2), move-to-front indexes,
  // the end of the block.
  block_.resize(block_size_);
  uint8_t mtf[256];
  for (int i = 0; i < 256; ++i) mtf[i] = static_cast<uint8_t>(i);
  uint32_t count[256] = {};
  uint32_t n = 0;
  uint32_t run = 0, run_weight = 1;
  size_t selector = 0;
  int in_group = 0;
  const Code* code = nullptr;
  const int eob = in_use + 1;
  auto flush_run = [&]() -> bool {
    if (run == 0) return true;
    if (run > block_size_ - n) return false;
    const uint8_t b = seq_to_byte[mtf[0]];
    std::memset(block_.data() + n, b, run);
    count[b] += run;
    n += run;
    run = 0;
    run_weight = 1;
    return true;
  };
  for (;;) {
    if (in_group == 0) {
      if (selector >= selectors.size()) return arc::kErrDamaged;
      code = &codes[selectors[selector++]];
      in_group = kGroupSize;
    }
    --in_group;
    // One symbol, a bit at a time through the canonical code.
    int sym = -1;
    {
      int c = 0, first = 0, index = 0;
      for (int len = 1; len <= kMaxCodeLength; ++len) {
        if (!Bit(&v)) return cut();
        c |= static_cast<int>(v);
        const int k = code->count[len];
        if (c - first < k) {
          sym = code->symbol[index + (c - first)];
          break;
        }
        index += k;
        first += k;
        first <<= 1;
        c <<= 1;
      }
    }
    if (sym < 0 || sym >= alpha) return arc::kErrDamaged;
    if (sym <= 1) {  // RUNA, RUNB
      if (run_weight > block_size_) return arc::kErrDamaged;
      run += (static_cast<uint32_t>(sym) + 1) * run_weight;
      run_weight <<= 1;
      if (run > block_size_) return arc::kErrDamaged;
      continue;
    }
    if (!flush_run()) return arc::kErrDamaged;
    if (sym == eob) break;
    const int idx = sym - 1;
    if (idx >= in_use) return arc::kErrDamaged;
    const uint8_t m = mtf[idx];
    std::memmove(mtf + 1, mtf, idx);
    mtf[0] = m;
    if (n >= block_size_) return arc::kErrDamaged;
    const uint8_t b = seq_to_byte[m];
    block_[n++] = b;
    ++count[b];
  }
  if (n == 0 || orig_ptr_ >= n) return arc::kErrDamaged;

  // The inverse transform's links: for each row sorted by its first byte, the row that follows it.
  next_.resize(n);
  uint32_t start[256];
  uint32_t sum = 0;
  for (int c = 0; c < 256; ++c) {
    start[c] = sum;
    sum += count[c];
  }
  for (uint32_t i = 0; i < n; ++i) next_[start[block_[i]]++] = i;
  pos_in_block_ = next_[orig_ptr_];
  left_in_block_ = n;
  repeat_ = 0;
  run_ = 0;
  last_ = -1;
  crc_ = 0xFFFFFFFFu;
  return arc::kOk;
}

size_t Bzip2Source::Read(void* data, size_t size) {
  if (error_ || size == 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    switch (state_) {
      case State::kDone: return done;
      case State::kStart: {
        int rc = StreamHeader(true);
        if (rc != arc::kOk) return Fail(rc);
        state_ = State::kBlocks;
        break;
      }
      case State::kBlocks: {
        if (done) return done;  // give what there is before the next block is decoded
        int rc = NextBlock();
        if (rc != arc::kOk) return Fail(rc);
        break;
      }
      case State::kOutput: {
        // The final stage: four equal bytes are followed by a count of further copies.
        uint32_t crc = crc_;
        while (done < size) {
          if (repeat_) {
            out[done++] = static_cast<uint8_t>(last_);
            crc = CrcByte(crc, static_cast<uint8_t>(last_));
            --repeat_;
            continue;
          }
          if (left_in_block_ == 0) break;
          const uint8_t b = block_[pos_in_block_];
          pos_in_block_ = next_[pos_in_block_];
          --left_in_block_;
          if (run_ == 4) {
            repeat_ = b;
            run_ = 0;
            continue;
          }
          run_ = b == last_ ? run_ + 1 : 1;
          last_ = b;
          out[done++] = b;
          crc = CrcByte(crc, b);
        }
        crc_ = crc;
        if (left_in_block_ == 0 && repeat_ == 0) {
          if (~crc_ != block_crc_) return Fail(arc::kErrCrc);
          combined_ = ((combined_ << 1) | (combined_ >> 31)) ^ block_crc_;
          state_ = State::kBlocks;
          verified_ = out_ + done;
        }
        break;
      }
    }
  }
  out_ += done;
  return done;
}

}  // namespace tar
